#include "capture/core/V4l2PictureControls.h"

#include "capture/core/CaptureLog.h"
#include "capture/core/PictureProperties.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

struct ControlMap {
    uint32_t control;
    uint32_t automatic;  // 0: the control has no automatic mode
    bool inverted;       // colour enable is the opposite of the colour killer
};

ControlMap MapOf(int id)
{
    switch (id) {
    case PictureIdBrightness: return {V4L2_CID_BRIGHTNESS, 0, false};
    case PictureIdContrast: return {V4L2_CID_CONTRAST, 0, false};
    case PictureIdHue: return {V4L2_CID_HUE, V4L2_CID_HUE_AUTO, false};
    case PictureIdSaturation: return {V4L2_CID_SATURATION, 0, false};
    case PictureIdSharpness: return {V4L2_CID_SHARPNESS, 0, false};
    case PictureIdGamma: return {V4L2_CID_GAMMA, 0, false};
    case PictureIdColorEnable: return {V4L2_CID_COLOR_KILLER, 0, true};
    case PictureIdWhiteBalance: return {V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_AUTO_WHITE_BALANCE, false};
    case PictureIdBacklightCompensation: return {V4L2_CID_BACKLIGHT_COMPENSATION, 0, false};
    case PictureIdGain: return {V4L2_CID_GAIN, V4L2_CID_AUTOGAIN, false};
    default: return {0, 0, false};
    }
}

// Types whose value is one 32-bit position on a scale; 64-bit, string, button and class
// entries cannot be shown as a slider.
bool IsScalarType(uint32_t type)
{
    return type == V4L2_CTRL_TYPE_INTEGER || type == V4L2_CTRL_TYPE_BOOLEAN || type == V4L2_CTRL_TYPE_MENU
        || type == V4L2_CTRL_TYPE_INTEGER_MENU;
}

int SystemIoctl(int fd, unsigned long request, void* argument)
{
    return ioctl(fd, request, argument);
}

// One driver call, repeated when a signal interrupted it.
int CallDriver(const V4l2IoctlFunction& driver, int fd, unsigned long request, void* argument)
{
    int result;
    do
        result = driver(fd, request, argument);
    while (result < 0 && errno == EINTR);
    return result;
}

QString ControlName(uint32_t id)
{
    return QStringLiteral("control 0x%1").arg(id, 8, 16, QLatin1Char('0'));
}

class V4l2Controls final : public PictureControls {
public:
    V4l2Controls(int fd, V4l2IoctlFunction driver) : fd(fd), driver(std::move(driver)) {}
    ~V4l2Controls() override { close(fd); }

    bool GetRange(int id, int32_t& minimum, int32_t& maximum, int32_t& step, int32_t& defaultValue) override
    {
        const ControlMap map = MapOf(id);
        v4l2_queryctrl query{};
        if (!map.control || !Query(map.control, query))
            return false;
        if (!IsScalarType(query.type) || query.minimum > query.maximum) {
            qCInfo(lcCapture) << ControlName(map.control) << "has no usable range: type" << query.type
                               << "from" << query.minimum << "to" << query.maximum;
            return false;
        }
        if (map.inverted) {
            minimum = 0;
            maximum = 1;
            step = 1;
            defaultValue = query.default_value ? 0 : 1;
        } else {
            minimum = query.minimum;
            maximum = query.maximum;
            step = query.step;
            defaultValue = query.default_value;
        }
        return true;
    }

    bool Get(int id, int32_t& value) override
    {
        const ControlMap map = MapOf(id);
        int32_t raw = 0;
        if (!map.control || !Read(map.control, raw))
            return false;
        value = map.inverted ? (raw ? 0 : 1) : raw;
        return true;
    }

    bool Set(int id, int32_t value, int flags) override
    {
        const ControlMap map = MapOf(id);
        v4l2_queryctrl query{};
        if (!map.control || !Query(map.control, query))
            return false;
        const bool writable = !(query.flags & V4L2_CTRL_FLAG_READ_ONLY);
        const int32_t raw = map.inverted ? (value ? 0 : 1) : value;
        v4l2_queryctrl automaticQuery{};
        const bool hasAuto = map.automatic && Query(map.automatic, automaticQuery)
            && !(automaticQuery.flags & V4L2_CTRL_FLAG_READ_ONLY);
        if (hasAuto && (flags & FlagsAuto)) {
            // Drivers that keep no value for an inactive control (UVC) refuse it while the
            // automatic mode runs: put the default back in manual mode, then hand it over.
            if (writable) {
                SwitchAutomatic(map.automatic, false);
                Write(map.control, raw);
            }
            return SwitchAutomatic(map.automatic, true);
        }
        if (!writable) {
            qCInfo(lcCapture) << ControlName(map.control) << "is read-only";
            return false;
        }
        // While the automatic mode runs, a value the driver accepts would not be used: when
        // the mode cannot be switched off, the set fails instead of pretending.
        if (hasAuto && !SwitchAutomatic(map.automatic, false))
            return false;
        return Write(map.control, raw);
    }

private:
    int Call(unsigned long request, void* argument) { return CallDriver(driver, fd, request, argument); }

    bool Query(uint32_t id, v4l2_queryctrl& query)
    {
        query = v4l2_queryctrl{};
        query.id = id;
        if (Call(VIDIOC_QUERYCTRL, &query) != 0)
            return false;  // EINVAL: the camera does not have it
        return !(query.flags & V4L2_CTRL_FLAG_DISABLED);
    }

    bool Read(uint32_t id, int32_t& value)
    {
        v4l2_control control{};
        control.id = id;
        if (Call(VIDIOC_G_CTRL, &control) < 0) {
            qCInfo(lcCapture) << "cannot read" << ControlName(id) << ":" << std::strerror(errno);
            return false;
        }
        value = control.value;
        return true;
    }

    bool Write(uint32_t id, int32_t value)
    {
        v4l2_control control{};
        control.id = id;
        control.value = value;
        if (Call(VIDIOC_S_CTRL, &control) < 0) {
            // EBUSY: another program holds the control; EACCES: inactive or read-only;
            // ERANGE/EINVAL: the driver refuses the value.
            qCInfo(lcCapture) << "cannot set" << ControlName(id) << "to" << value << ":" << std::strerror(errno);
            return false;
        }
        return true;
    }

    // Writes the automatic mode only when it differs, so a slider drag costs one write.
    bool SwitchAutomatic(uint32_t id, bool on)
    {
        int32_t current = 0;
        if (Read(id, current) && (current != 0) == on)
            return true;
        return Write(id, on ? 1 : 0);
    }

    int fd;
    V4l2IoctlFunction driver;
};

// A node that captures video (not a metadata or output node of the same camera).
bool CapturesVideo(const v4l2_capability& capability)
{
    const uint32_t caps =
        (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
    return caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE);
}

}  // namespace

std::shared_ptr<PictureControls> OpenV4l2PictureControls(const QString& path)
{
    return OpenV4l2PictureControls(path, SystemIoctl);
}

std::shared_ptr<PictureControls> OpenV4l2PictureControls(const QString& path, V4l2IoctlFunction ioctlFunction)
{
    const QByteArray node = path.toLocal8Bit();
    struct stat info {};
    if (!ioctlFunction || node.isEmpty() || stat(node.constData(), &info) != 0 || !S_ISCHR(info.st_mode))
        return nullptr;
    const int fd = open(node.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        qCInfo(lcCapture) << "cannot open" << path << "for its controls:" << std::strerror(errno);
        return nullptr;
    }
    v4l2_capability capability{};
    if (CallDriver(ioctlFunction, fd, VIDIOC_QUERYCAP, &capability) < 0 || !CapturesVideo(capability)) {
        qCInfo(lcCapture) << path << "is not a V4L2 capture node";
        close(fd);
        return nullptr;
    }
    return std::make_shared<V4l2Controls>(fd, std::move(ioctlFunction));
}
