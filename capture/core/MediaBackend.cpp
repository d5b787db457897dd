#include "capture/core/MediaBackend.h"

#include "capture/core/GstMediaBackend.h"

namespace {
MediaBackend* installedBackend = nullptr;
}

MediaBackend& CurrentMediaBackend()
{
    return installedBackend ? *installedBackend : GstreamerMediaBackend();
}

ScopedMediaBackend::ScopedMediaBackend(MediaBackend& backend) : previous(installedBackend)
{
    installedBackend = &backend;
}

ScopedMediaBackend::~ScopedMediaBackend()
{
    installedBackend = previous;
}
