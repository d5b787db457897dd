// vistreltestcamsrc itself: its properties, its instance's life and its state changes. The
// described caps, the inner chain, the stamp and the colour balance live in files of their own.

#include "TestCameraSource.h"

#include "TestCameraBalance.h"
#include "TestCameraChain.h"
#include "TestCameraOffer.h"
#include "TestCameraState.h"

#include <new>
#include <string>

// Registered in class_init; TestCameraState.h makes it the default debug category for the camera's
// other files.
GST_DEBUG_CATEGORY(vistrel_test_camera_debug);

namespace {

// Property ids for the specs installed in class_init; GObject does not accept id 0, so PROP_0 only
// keeps the real ids above zero.
enum {
    PROP_0,
    PROP_DEVICE_NAME,
    PROP_DEVICE_PATH,
    PROP_FORMATS,
    PROP_FAIL_AFTER,
    PROP_START_DELAY_MS,
    PROP_MJPG_REPLAY,
    PROP_FLASH,
};

// The template allows any raw video or JPEG; the caps the pad really offers come from GhostQuery,
// which answers from the described caps.
GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw; image/jpeg"));

}  // namespace

// The type registers GstColorBalance with InitColorBalance as its interface init, so every
// instance answers the colour balance calls.
G_DEFINE_TYPE_WITH_CODE(VistrelTestCameraSource, vistrel_test_camera_source, GST_TYPE_BIN,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_COLOR_BALANCE, testcamera::InitColorBalance))

static void vistrel_test_camera_source_set_property(GObject* object, guint id, const GValue* value, GParamSpec* spec)
{
    auto* self = VISTREL_TEST_CAMERA_SOURCE(object);
    testcamera::CameraState& camera = self->state;
    // Every field is written under the object lock, which OfferedCaps and StampProbe also take
    // before reading these fields.
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_DEVICE_NAME:
        // g_value_dup_string gives the OwnedString its own copy, and a NULL value clears the name;
        // the cached caps are dropped so the next OfferedCaps resolves them from the new name.
        camera.deviceName.reset(g_value_dup_string(value));
        testcamera::ForgetOfferedLocked(self);
        break;
    case PROP_DEVICE_PATH:
        camera.devicePath.reset(g_value_dup_string(value));
        testcamera::ForgetOfferedLocked(self);
        break;
    case PROP_FORMATS:
        // formats overrides the description file, so a new value also drops the cached caps.
        camera.formats.reset(g_value_dup_string(value));
        testcamera::ForgetOfferedLocked(self);
        break;
    case PROP_FAIL_AFTER:
        // StampProbe reads failAfter under the lock on every frame, so a change here applies from
        // the next frame; -1 never fails.
        camera.failAfter = g_value_get_int(value);
        break;
    case PROP_START_DELAY_MS:
        camera.startDelayMs = g_value_get_int(value);
        break;
    case PROP_MJPG_REPLAY:
        camera.mjpgReplay = g_value_get_int(value);
        break;
    case PROP_FLASH:
        // StampProbe also reads flash per frame: any value above 0 paints the flash picture.
        camera.flash = g_value_get_int(value);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
    GST_OBJECT_UNLOCK(self);
}

static void vistrel_test_camera_source_get_property(GObject* object, guint id, GValue* value, GParamSpec* spec)
{
    auto* self = VISTREL_TEST_CAMERA_SOURCE(object);
    const testcamera::CameraState& camera = self->state;
    // g_value_set_string copies each string into the GValue; an unset one comes back as NULL.
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_DEVICE_NAME:
        g_value_set_string(value, camera.deviceName.get());
        break;
    case PROP_DEVICE_PATH:
        g_value_set_string(value, camera.devicePath.get());
        break;
    case PROP_FORMATS:
        g_value_set_string(value, camera.formats.get());
        break;
    case PROP_FAIL_AFTER:
        g_value_set_int(value, camera.failAfter);
        break;
    case PROP_START_DELAY_MS:
        g_value_set_int(value, camera.startDelayMs);
        break;
    case PROP_MJPG_REPLAY:
        g_value_set_int(value, camera.mjpgReplay);
        break;
    case PROP_FLASH:
        g_value_set_int(value, camera.flash);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
    GST_OBJECT_UNLOCK(self);
}

static void vistrel_test_camera_source_finalize(GObject* object)
{
    // The state was built by placement new in instance_init, so its destructor is called by hand
    // before the parent frees the memory; this drops the ghost pad reference, the channel list and
    // any chain elements still held.
    VISTREL_TEST_CAMERA_SOURCE(object)->state.~CameraState();
    G_OBJECT_CLASS(vistrel_test_camera_source_parent_class)->finalize(object);
}

static GstStateChangeReturn vistrel_test_camera_source_change_state(GstElement* element, GstStateChange transition)
{
    auto* self = VISTREL_TEST_CAMERA_SOURCE(element);
    // Checking the description here makes a missing or unusable one fail the first state change,
    // with the reason from OfferedCaps as the error's debug text.
    if (transition == GST_STATE_CHANGE_NULL_TO_READY) {
        std::string problem;
        if (!testcamera::OfferedCaps(self, &problem)) {
            GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("Synthetic camera is not described"), ("%s", problem.c_str()));
            return GST_STATE_CHANGE_FAILURE;
        }
    } else if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) {
        // The chain is built before the bin's own handler runs, so the new children are in the bin
        // when it moves them to PAUSED.
        if (!testcamera::BuildChain(self))
            return GST_STATE_CHANGE_FAILURE;
    }
    GstStateChangeReturn result =
        GST_ELEMENT_CLASS(vistrel_test_camera_source_parent_class)->change_state(element, transition);
    // Teardown follows the parent's change, once the children are back in READY; a READY_TO_PAUSED
    // that failed in the bin also tears down the chain just built, so a retry starts from an empty
    // bin.
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY
        || (transition == GST_STATE_CHANGE_READY_TO_PAUSED && result == GST_STATE_CHANGE_FAILURE))
        testcamera::TearDownChain(self);
    return result;
}

static void vistrel_test_camera_source_init(VistrelTestCameraSource* self)
{
    // GObject zeroes the instance without running C++ constructors, so CameraState is constructed
    // in place here and destroyed in finalize.
    testcamera::CameraState& camera = *new (&self->state) testcamera::CameraState();
    camera.channels = testcamera::NewBalanceChannels();
    GstPadTemplate* templ = gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(self), "src");
    // The ghost pad starts with no target; its query function answers caps and accept-caps from
    // the described caps.
    GstPad* ghost = gst_ghost_pad_new_no_target_from_template("src", templ);
    gst_pad_set_query_function(ghost, testcamera::GhostQuery);
    // The element takes the new pad; the camera keeps a reference of its own.
    camera.ghost.reset(GST_PAD(gst_object_ref(ghost)));
    gst_element_add_pad(GST_ELEMENT(self), ghost);
    // Flagged as a source, since the bin holds no source element of its own until the chain is
    // built.
    GST_OBJECT_FLAG_SET(self, GST_ELEMENT_FLAG_SOURCE);
}

static void vistrel_test_camera_source_class_init(VistrelTestCameraSourceClass* klass)
{
    GST_DEBUG_CATEGORY_INIT(vistrel_test_camera_debug, "vistreltestcamsrc", 0, "Synthetic camera");
    auto* objectClass = G_OBJECT_CLASS(klass);
    objectClass->set_property = vistrel_test_camera_source_set_property;
    objectClass->get_property = vistrel_test_camera_source_get_property;
    objectClass->finalize = vistrel_test_camera_source_finalize;
    // Every property is readable and writable at any time; the names and blurbs are string
    // literals, hence G_PARAM_STATIC_STRINGS.
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(
        objectClass, PROP_DEVICE_NAME,
        g_param_spec_string("device-name", "Device name", "Name of the camera in the description file", nullptr, flags));
    g_object_class_install_property(
        objectClass, PROP_DEVICE_PATH,
        g_param_spec_string("device-path", "Device path", "Path of the camera in the description file", nullptr, flags));
    g_object_class_install_property(
        objectClass, PROP_FORMATS,
        g_param_spec_string("formats", "Formats",
                            "FORMAT:WIDTHxHEIGHT@RATES,... (overrides the description file)", nullptr, flags));
    g_object_class_install_property(
        objectClass, PROP_FAIL_AFTER,
        g_param_spec_int("fail-after", "Fail after",
                         "Frames after which the camera behaves as unplugged (-1: never)", -1, G_MAXINT, -1, flags));
    // Like CameraState's defaults, -1 for start-delay-ms, mjpg-replay and flash means the value is
    // taken as described.
    g_object_class_install_property(
        objectClass, PROP_START_DELAY_MS,
        g_param_spec_int("start-delay-ms", "Start delay",
                         "How long after each start the first frame comes, in ms (-1: as described)", -1,
                         G_MAXINT, -1, flags));
    g_object_class_install_property(
        objectClass, PROP_MJPG_REPLAY,
        g_param_spec_int("mjpg-replay", "MJPG replay",
                         "MJPG: frames encoded once and replayed in a loop (-1: as described, 0: none)", -1, 300,
                         -1, flags));
    g_object_class_install_property(
        objectClass, PROP_FLASH,
        g_param_spec_int("flash", "Flash",
                         "1: a dark picture, white for the first 100 ms of every second of the clock (-1: as "
                         "described, 0: moving bars)",
                         -1, 1, -1, flags));

    auto* elementClass = GST_ELEMENT_CLASS(klass);
    elementClass->change_state = vistrel_test_camera_source_change_state;
    gst_element_class_add_static_pad_template(elementClass, &src_template);
    gst_element_class_set_static_metadata(elementClass, "Vistrel synthetic camera", "Source/Video",
                                          "A live camera that numbers its frames, described by a text file",
                                          "Vistrel developers");
}
