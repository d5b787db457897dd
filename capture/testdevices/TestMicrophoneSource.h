#pragma once
// vistreltestmicsrc: a live synthetic microphone that produces a sine tone as S16LE.

#include <gst/gst.h>

G_BEGIN_DECLS
#define VISTREL_TYPE_TEST_MICROPHONE_SOURCE (vistrel_test_microphone_source_get_type())
G_DECLARE_FINAL_TYPE(VistrelTestMicrophoneSource, vistrel_test_microphone_source, VISTREL, TEST_MICROPHONE_SOURCE,
                     GstBin)
G_END_DECLS
