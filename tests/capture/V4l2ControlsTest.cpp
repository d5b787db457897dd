// Picture properties of V4L2 cameras: the control tables real UVC webcams report, answered by
// a scripted driver behind the controls' ioctl calls, read and set through the same calls the
// settings panel makes.

#include "capture/core/PictureProperties.h"
#include "capture/core/V4l2PictureControls.h"

#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <QTemporaryFile>

#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct ScriptedControl {
    uint32_t id = 0;
    uint32_t type = V4L2_CTRL_TYPE_INTEGER;
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t step = 1;
    int32_t defaultValue = 0;
    int32_t value = 0;
    uint32_t flags = 0;    // READ_ONLY, DISABLED, GRABBED as the driver reports them
    uint32_t master = 0;   // the automatic mode that makes this control inactive while on
    int readError = 0;     // errno of every G_CTRL
    int writeError = 0;    // errno of every S_CTRL
};

ScriptedControl Integer(uint32_t id, int32_t minimum, int32_t maximum, int32_t step, int32_t defaultValue,
                        int32_t value)
{
    ScriptedControl control;
    control.id = id;
    control.minimum = minimum;
    control.maximum = maximum;
    control.step = step;
    control.defaultValue = defaultValue;
    control.value = value;
    return control;
}

ScriptedControl Boolean(uint32_t id, bool defaultValue, bool value)
{
    ScriptedControl control = Integer(id, 0, 1, 1, defaultValue, value);
    control.type = V4L2_CTRL_TYPE_BOOLEAN;
    return control;
}

ScriptedControl Menu(uint32_t id, int32_t maximum, int32_t defaultValue)
{
    ScriptedControl control = Integer(id, 0, maximum, 1, defaultValue, defaultValue);
    control.type = V4L2_CTRL_TYPE_MENU;
    return control;
}

ScriptedControl Under(ScriptedControl control, uint32_t master)
{
    control.master = master;
    return control;
}

ScriptedControl With(ScriptedControl control, uint32_t flags, int readError = 0, int writeError = 0)
{
    control.flags |= flags;
    control.readError = readError;
    control.writeError = writeError;
    return control;
}

// A camera's driver as the control ioctls see it. Like the UVC driver, it refuses to set a
// control while its automatic mode is on (EACCES), unless it is one of the drivers that
// keep the value of an inactive control for later.
class ScriptedCamera {
public:
    ScriptedCamera(std::vector<ScriptedControl> table, bool keepsInactiveValues, uint32_t deviceCaps)
        : keepsInactiveValues(keepsInactiveValues), deviceCaps(deviceCaps)
    {
        for (const ScriptedControl& control : table)
            controls[control.id] = control;
    }

    int Ioctl(unsigned long request, void* argument)
    {
        if (unplugged)
            return Fail(ENODEV);
        if (interruptions > 0) {
            --interruptions;
            return Fail(EINTR);
        }
        switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* capability = static_cast<v4l2_capability*>(argument);
            *capability = v4l2_capability{};
            capability->capabilities = deviceCaps | V4L2_CAP_DEVICE_CAPS;
            capability->device_caps = deviceCaps;
            return 0;
        }
        case VIDIOC_QUERYCTRL: {
            auto* query = static_cast<v4l2_queryctrl*>(argument);
            const ScriptedControl* control = Find(query->id);
            if (!control)
                return Fail(EINVAL);
            query->type = control->type;
            query->minimum = control->minimum;
            query->maximum = control->maximum;
            query->step = control->step;
            query->default_value = control->defaultValue;
            query->flags = control->flags | (Inactive(*control) ? V4L2_CTRL_FLAG_INACTIVE : 0);
            return 0;
        }
        case VIDIOC_G_CTRL: {
            auto* value = static_cast<v4l2_control*>(argument);
            const ScriptedControl* control = Find(value->id);
            if (!control)
                return Fail(EINVAL);
            if (control->readError)
                return Fail(control->readError);
            value->value = control->value;
            return 0;
        }
        case VIDIOC_S_CTRL: {
            const auto* value = static_cast<const v4l2_control*>(argument);
            ScriptedControl* control = Find(value->id);
            if (!control)
                return Fail(EINVAL);
            writes.push_back(value->id);
            if (control->flags & V4L2_CTRL_FLAG_READ_ONLY)
                return Fail(EACCES);
            if (control->flags & V4L2_CTRL_FLAG_GRABBED)
                return Fail(EBUSY);
            if (control->writeError)
                return Fail(control->writeError);
            if (Inactive(*control) && !keepsInactiveValues)
                return Fail(EACCES);
            if (value->value < control->minimum || value->value > control->maximum)
                return Fail(ERANGE);
            control->value = value->value;
            return 0;
        }
        default:
            return Fail(ENOTTY);
        }
    }

    ScriptedControl* Find(uint32_t id)
    {
        const auto found = controls.find(id);
        return found == controls.end() ? nullptr : &found->second;
    }
    bool Inactive(const ScriptedControl& control)
    {
        const ScriptedControl* master = control.master ? Find(control.master) : nullptr;
        return master && master->value != 0;
    }
    // The value the picture is made with right now: none while the automatic mode decides.
    bool InEffect(uint32_t id, int32_t value)
    {
        const ScriptedControl* control = Find(id);
        return control && control->value == value && !Inactive(*control);
    }

    std::map<uint32_t, ScriptedControl> controls;
    std::vector<uint32_t> writes;
    int interruptions = 0;
    bool unplugged = false;

private:
    static int Fail(int error)
    {
        errno = error;
        return -1;
    }
    bool keepsInactiveValues;
    uint32_t deviceCaps;
};

constexpr uint32_t kCaptureNode = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;

// The V4L2 control behind each property slot, as a camera names it.
constexpr uint32_t kSlotControls[kPicturePropertySlots] = {
    V4L2_CID_BRIGHTNESS, V4L2_CID_CONTRAST, V4L2_CID_HUE, V4L2_CID_SATURATION, V4L2_CID_SHARPNESS,
    V4L2_CID_GAMMA, V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_GAIN, V4L2_CID_BACKLIGHT_COMPENSATION,
    V4L2_CID_COLOR_KILLER,
};

// A camera with a result to expect for a set of each panel property.
struct CameraCase {
    std::string name;
    std::vector<ScriptedControl> table;
    bool keepsInactiveValues = false;
    std::set<int> panelKindsOffered;  // kinds that get a slider after opening
    std::set<int> panelKindsRefused;  // kinds whose set must fail (and say so)
};

// Test names show the camera, not the bytes of its record.
void PrintTo(const CameraCase& camera, std::ostream* out)
{
    *out << camera.name;
}

std::vector<CameraCase> Cameras()
{
    std::vector<CameraCase> cameras;

    // A typical inexpensive 720p UVC webcam: signed brightness, every property with a range,
    // white balance temperature inactive under automatic white balance.
    cameras.push_back({"budget720p",
                       {Integer(V4L2_CID_BRIGHTNESS, -64, 64, 1, 0, 0),
                        Integer(V4L2_CID_CONTRAST, 0, 64, 1, 32, 32),
                        Integer(V4L2_CID_SATURATION, 0, 128, 1, 64, 64),
                        Integer(V4L2_CID_HUE, -40, 40, 1, 0, 0),
                        Integer(V4L2_CID_GAMMA, 72, 500, 1, 100, 100),
                        Integer(V4L2_CID_GAIN, 0, 100, 1, 0, 0),
                        Menu(V4L2_CID_POWER_LINE_FREQUENCY, 2, 1),
                        Boolean(V4L2_CID_AUTO_WHITE_BALANCE, true, true),
                        Under(Integer(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 2800, 6500, 1, 4600, 4600),
                              V4L2_CID_AUTO_WHITE_BALANCE),
                        Integer(V4L2_CID_SHARPNESS, 0, 6, 1, 3, 3),
                        Integer(V4L2_CID_BACKLIGHT_COMPENSATION, 0, 2, 1, 1, 1),
                        Menu(V4L2_CID_EXPOSURE_AUTO, 3, 3)},
                       false,
                       {PictureBrightness, PictureContrast, PictureSaturation, PictureSharpness, PictureGamma,
                        PictureWhiteBalance},
                       {}});

    // A 1080p webcam with 0..255 scales, no hue and no gamma, and a white balance range that
    // starts at 2000 K; the user has left it in manual mode at 5000 K.
    cameras.push_back({"fullHd",
                       {Integer(V4L2_CID_BRIGHTNESS, 0, 255, 1, 128, 140),
                        Integer(V4L2_CID_CONTRAST, 0, 255, 1, 128, 128),
                        Integer(V4L2_CID_SATURATION, 0, 255, 1, 128, 128),
                        Boolean(V4L2_CID_AUTO_WHITE_BALANCE, true, false),
                        Under(Integer(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 2000, 6500, 1, 4000, 5000),
                              V4L2_CID_AUTO_WHITE_BALANCE),
                        Integer(V4L2_CID_SHARPNESS, 0, 255, 1, 128, 128),
                        Integer(V4L2_CID_BACKLIGHT_COMPENSATION, 0, 1, 1, 0, 0),
                        Integer(V4L2_CID_GAIN, 0, 255, 1, 0, 31),
                        Menu(V4L2_CID_POWER_LINE_FREQUENCY, 2, 2),
                        Menu(V4L2_CID_EXPOSURE_AUTO, 3, 3),
                        Boolean(V4L2_CID_FOCUS_AUTO, true, true)},
                       false,
                       {PictureBrightness, PictureContrast, PictureSaturation, PictureSharpness, PictureWhiteBalance},
                       {}});

    // A camera with automatic hue and automatic gain: hue and gain are inactive at start, and
    // white balance moves in steps of 10 K.
    cameras.push_back({"autoHueAutoGain",
                       {Integer(V4L2_CID_BRIGHTNESS, 0, 100, 1, 50, 50),
                        Integer(V4L2_CID_CONTRAST, 0, 100, 1, 50, 50),
                        Integer(V4L2_CID_SATURATION, 0, 100, 1, 50, 50),
                        Boolean(V4L2_CID_HUE_AUTO, true, true),
                        Under(Integer(V4L2_CID_HUE, -180, 180, 1, 0, 0), V4L2_CID_HUE_AUTO),
                        Boolean(V4L2_CID_AUTOGAIN, true, true),
                        Under(Integer(V4L2_CID_GAIN, 0, 255, 1, 16, 16), V4L2_CID_AUTOGAIN),
                        Boolean(V4L2_CID_AUTO_WHITE_BALANCE, true, true),
                        Under(Integer(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 2500, 7500, 10, 6500, 6500),
                              V4L2_CID_AUTO_WHITE_BALANCE),
                        Integer(V4L2_CID_GAMMA, 100, 300, 1, 220, 220)},
                       false,
                       {PictureBrightness, PictureContrast, PictureSaturation, PictureGamma, PictureWhiteBalance},
                       {}});

    // Another program holds brightness (EBUSY), automatic white balance cannot be switched off
    // right now (EBUSY), and sharpness is read-only on this model.
    cameras.push_back({"heldByAnotherProgram",
                       {With(Integer(V4L2_CID_BRIGHTNESS, 0, 255, 1, 128, 128), V4L2_CTRL_FLAG_GRABBED),
                        Integer(V4L2_CID_CONTRAST, 0, 255, 1, 128, 128),
                        Integer(V4L2_CID_SATURATION, 0, 255, 1, 128, 128),
                        With(Boolean(V4L2_CID_AUTO_WHITE_BALANCE, true, true), 0, 0, EBUSY),
                        Under(Integer(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 2800, 6500, 1, 4600, 4600),
                              V4L2_CID_AUTO_WHITE_BALANCE),
                        With(Integer(V4L2_CID_SHARPNESS, 0, 7, 1, 2, 2), V4L2_CTRL_FLAG_READ_ONLY)},
                       false,
                       {PictureBrightness, PictureContrast, PictureSaturation, PictureSharpness, PictureWhiteBalance},
                       {PictureBrightness, PictureWhiteBalance, PictureSharpness}});

    // A driver that keeps values of inactive controls (the kernel's control framework does):
    // it takes the temperature while automatic white balance runs, which would not change the
    // picture, so the program must still switch the automatic mode off.
    cameras.push_back({"keepsInactiveValues",
                       {Integer(V4L2_CID_BRIGHTNESS, -255, 255, 1, 0, 0),
                        Boolean(V4L2_CID_AUTO_WHITE_BALANCE, true, true),
                        Under(Integer(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 2800, 10000, 100, 5000, 5000),
                              V4L2_CID_AUTO_WHITE_BALANCE),
                        Integer(V4L2_CID_COLOR_KILLER, 0, 1, 1, 0, 0)},
                       true,
                       {PictureBrightness, PictureWhiteBalance},
                       {}});

    // A temperature the camera only reports (read-only) while the user had switched automatic
    // white balance off: the slider cannot set it, the reset still switches the automatic
    // mode back on.
    cameras.push_back({"readOnlyTemperature",
                       {Integer(V4L2_CID_BRIGHTNESS, 0, 255, 1, 128, 128),
                        Boolean(V4L2_CID_AUTO_WHITE_BALANCE, true, false),
                        With(Under(Integer(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 2800, 6500, 1, 4600, 5200),
                                   V4L2_CID_AUTO_WHITE_BALANCE),
                             V4L2_CTRL_FLAG_READ_ONLY)},
                       false,
                       {PictureBrightness, PictureWhiteBalance},
                       {PictureWhiteBalance}});

    // The same kind of driver while another program holds automatic white balance on: the
    // temperature would be taken and ignored, so the set has to fail.
    cameras.push_back({"keepsInactiveValuesAutomaticHeld",
                       {Integer(V4L2_CID_BRIGHTNESS, -255, 255, 1, 0, 0),
                        With(Boolean(V4L2_CID_AUTO_WHITE_BALANCE, true, true), 0, 0, EBUSY),
                        Under(Integer(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 2800, 10000, 100, 5000, 5000),
                              V4L2_CID_AUTO_WHITE_BALANCE)},
                       true,
                       {PictureBrightness, PictureWhiteBalance},
                       {PictureWhiteBalance}});

    // Quirks: a gain that cannot be read (EIO), a disabled gamma, a contrast whose range is
    // reported upside down, a temperature that answers EINVAL while automatic mode runs, a
    // saturation whose values the driver refuses (EINVAL).
    cameras.push_back({"quirky",
                       {Integer(V4L2_CID_BRIGHTNESS, 0, 15, 1, 8, 8),
                        With(Integer(V4L2_CID_SATURATION, 0, 100, 1, 50, 50), 0, 0, EINVAL),
                        Integer(V4L2_CID_CONTRAST, 10, 0, 1, 5, 5),
                        With(Integer(V4L2_CID_GAMMA, 1, 10, 1, 5, 5), V4L2_CTRL_FLAG_DISABLED),
                        With(Integer(V4L2_CID_GAIN, 0, 63, 1, 0, 0), 0, EIO),
                        Boolean(V4L2_CID_AUTO_WHITE_BALANCE, true, true),
                        With(Under(Integer(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 2800, 6500, 1, 4600, 4600),
                                   V4L2_CID_AUTO_WHITE_BALANCE),
                             0, EINVAL)},
                       false,
                       {PictureBrightness, PictureSaturation},
                       {PictureSaturation}});
    return cameras;
}

struct OpenedCamera {
    std::shared_ptr<ScriptedCamera> driver;
    CaptureDevice device;
};

// A character device stands in for the node; every ioctl goes to the scripted driver.
OpenedCamera Open(const CameraCase& camera)
{
    OpenedCamera opened;
    opened.driver = std::make_shared<ScriptedCamera>(camera.table, camera.keepsInactiveValues, kCaptureNode);
    auto driver = opened.driver;
    opened.device.pictureAmp = OpenV4l2PictureControls(
        QStringLiteral("/dev/null"), [driver](int, unsigned long request, void* argument) {
            return driver->Ioctl(request, argument);
        });
    if (opened.device.pictureAmp)
        ReadPictureProperties(opened.device);
    return opened;
}

class V4l2Cameras : public ::testing::TestWithParam<CameraCase> {};

TEST_P(V4l2Cameras, ReadsWhatTheDriverReports)
{
    const CameraCase& camera = GetParam();
    OpenedCamera opened = Open(camera);
    ASSERT_TRUE(opened.device.pictureAmp);
    for (int slot = 0; slot < kPicturePropertySlots; ++slot) {
        SCOPED_TRACE(slot);
        const PictureProperty& property = opened.device.properties[slot];
        const int kind = kPictureSlots[slot].kind;
        if (kind >= PictureBrightness && kind <= PictureWhiteBalance) {
            EXPECT_EQ(property.available, camera.panelKindsOffered.count(kind) == 1);
        }
        if (!property.available)
            continue;
        const ScriptedControl* control = opened.driver->Find(kSlotControls[slot]);
        ASSERT_TRUE(control);
        if (kSlotControls[slot] == V4L2_CID_COLOR_KILLER) {
            // Colour enable is the opposite of the colour killer.
            EXPECT_EQ(property.value, control->value ? 0 : 1);
            EXPECT_EQ(property.defaultValue, control->defaultValue ? 0 : 1);
            continue;
        }
        EXPECT_EQ(property.minimum, control->minimum);
        EXPECT_EQ(property.maximum, control->maximum);
        EXPECT_EQ(property.step, control->step);
        EXPECT_EQ(property.defaultValue, control->defaultValue);
        EXPECT_EQ(property.value, control->value);
    }
}

// Each panel slider at three quarters of its travel: either the picture now uses the value
// and the record says so, or the set fails and neither the camera nor the record changed.
TEST_P(V4l2Cameras, ASetIsInEffectOrFailsWithoutChangingAnything)
{
    const CameraCase& camera = GetParam();
    OpenedCamera opened = Open(camera);
    ASSERT_TRUE(opened.device.pictureAmp);
    for (int kind : camera.panelKindsOffered) {
        SCOPED_TRACE(kind);
        const int slot = PictureSlotOfKind(PictureKind(kind));
        PictureProperty& property = opened.device.properties[slot];
        const uint32_t id = kSlotControls[slot];
        const int32_t before = opened.driver->Find(id)->value;
        const int32_t recordBefore = property.value;
        const int32_t wanted = SliderToPropertyValue(property, 150);
        const int32_t sent = SnapPropertyValue(property, wanted);
        ASSERT_NE(sent, before) << "pick a case whose slider moves the value";

        const bool taken = SetPictureProperty(opened.device, PictureKind(kind), wanted);
        EXPECT_EQ(taken, camera.panelKindsRefused.count(kind) == 0);
        if (taken) {
            EXPECT_TRUE(opened.driver->InEffect(id, sent));
            EXPECT_EQ(property.value, sent);
        } else {
            EXPECT_EQ(opened.driver->Find(id)->value, before);
            EXPECT_EQ(property.value, recordBefore);
        }
    }
}

// The reset puts every available property back to its default and automatic modes back on,
// and leaves controls the program does not show (menus such as the mains frequency) alone.
TEST_P(V4l2Cameras, ResetRestoresDefaultsAndAutomaticModes)
{
    const CameraCase& camera = GetParam();
    OpenedCamera opened = Open(camera);
    ASSERT_TRUE(opened.device.pictureAmp);
    for (int kind : camera.panelKindsOffered)
        SetPictureProperty(opened.device, PictureKind(kind),
                           opened.device.properties[PictureSlotOfKind(PictureKind(kind))].maximum);
    opened.driver->writes.clear();

    EXPECT_TRUE(ResetPictureProperties(opened.device));
    const std::set<uint32_t> own = {std::begin(kSlotControls), std::end(kSlotControls)};
    const std::set<uint32_t> modes = {V4L2_CID_AUTO_WHITE_BALANCE, V4L2_CID_HUE_AUTO, V4L2_CID_AUTOGAIN};
    for (uint32_t id : opened.driver->writes)
        EXPECT_TRUE(own.count(id) || modes.count(id)) << "wrote control " << std::hex << id;
    for (int slot = 0; slot < kPicturePropertySlots; ++slot) {
        if (!opened.device.properties[slot].available)
            continue;
        SCOPED_TRACE(slot);
        const ScriptedControl* control = opened.driver->Find(kSlotControls[slot]);
        if (control->master) {
            const ScriptedControl* master = opened.driver->Find(control->master);
            if (!master->writeError) {
                EXPECT_EQ(master->value, 1) << "automatic mode back on";
            }
        }
        if (!(control->flags & (V4L2_CTRL_FLAG_GRABBED | V4L2_CTRL_FLAG_READ_ONLY))) {
            EXPECT_EQ(control->value, control->defaultValue);  // nobody can put the others back
        }
    }
}

INSTANTIATE_TEST_SUITE_P(UvcWebcams, V4l2Cameras, ::testing::ValuesIn(Cameras()),
                         [](const ::testing::TestParamInfo<CameraCase>& info) { return info.param.name; });

// Nodes that are not capture nodes give no controls: the metadata node every UVC camera has
// beside its video node, an output node, a node that does not answer, and plain files.
TEST(V4l2Node, OnlyCaptureNodesGiveControls)
{
    const struct {
        uint32_t caps;
        bool answers;
        bool controls;
    } nodes[] = {
        {kCaptureNode, true, true},
        {V4L2_CAP_VIDEO_CAPTURE_MPLANE | V4L2_CAP_STREAMING, true, true},
        {V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING, true, false},
        {V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING, true, false},
        {kCaptureNode, false, false},
    };
    for (const auto& node : nodes) {
        SCOPED_TRACE(node.caps);
        auto driver = std::make_shared<ScriptedCamera>(std::vector<ScriptedControl>{}, false, node.caps);
        const bool answers = node.answers;
        auto controls = OpenV4l2PictureControls(QStringLiteral("/dev/null"),
                                                [driver, answers](int, unsigned long request, void* argument) {
                                                    if (!answers) {
                                                        errno = ENOTTY;
                                                        return -1;
                                                    }
                                                    return driver->Ioctl(request, argument);
                                                });
        EXPECT_EQ(controls != nullptr, node.controls);
    }

    QTemporaryFile plain;
    ASSERT_TRUE(plain.open());
    auto never = [](int, unsigned long, void*) {
        ADD_FAILURE() << "a plain file is never asked";
        return -1;
    };
    EXPECT_FALSE(OpenV4l2PictureControls(plain.fileName(), never));
    EXPECT_FALSE(OpenV4l2PictureControls(QStringLiteral("/nonexistent/video0"), never));
    EXPECT_FALSE(OpenV4l2PictureControls(QString(), never));
}

// A camera unplugged while the program runs answers every call with ENODEV: sets fail, the
// reset still succeeds (it has controls to talk to), nothing changes in the records.
TEST(V4l2Node, AnUnpluggedCameraFailsEverySetAndKeepsItsRecords)
{
    OpenedCamera opened = Open(Cameras().front());
    ASSERT_TRUE(opened.device.pictureAmp);
    const auto before = opened.device.properties;
    auto driver = opened.driver;
    driver->unplugged = true;
    for (int kind = PictureBrightness; kind <= PictureGain; ++kind)
        EXPECT_FALSE(SetPictureProperty(opened.device, PictureKind(kind), 1)) << kind;
    for (int slot = 0; slot < kPicturePropertySlots; ++slot)
        EXPECT_EQ(opened.device.properties[slot].value, before[slot].value) << slot;
    EXPECT_TRUE(ResetPictureProperties(opened.device));
    ReadPictureProperties(opened.device);
    for (int slot = 0; slot < kPicturePropertySlots; ++slot)
        EXPECT_FALSE(opened.device.properties[slot].available) << slot;
}

// A signal arriving during a driver call repeats the call instead of losing the property.
TEST(V4l2Node, InterruptedCallsAreRepeated)
{
    CameraCase camera{"interrupted", {Integer(V4L2_CID_BRIGHTNESS, 0, 255, 1, 128, 100)}, false, {}, {}};
    OpenedCamera opened = Open(camera);
    ASSERT_TRUE(opened.device.pictureAmp);
    opened.driver->interruptions = 1;
    ReadPictureProperties(opened.device);
    EXPECT_TRUE(opened.device.properties[0].available);
    EXPECT_EQ(opened.device.properties[0].value, 100);
    opened.driver->interruptions = 1;
    EXPECT_TRUE(SetPictureProperty(opened.device, PictureBrightness, 200));
    EXPECT_EQ(opened.driver->Find(V4L2_CID_BRIGHTNESS)->value, 200);
}

}  // namespace
