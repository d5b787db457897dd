#include "capture/core/V4l2PictureControls.h"

#include "capture/core/PictureProperties.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

int Retry(int fd, unsigned long request, void* argument)
{
    int result;
    do
        result = ioctl(fd, request, argument);
    while (result < 0 && errno == EINTR);
    return result;
}

class V4l2Controls final : public PictureControls {
public:
    explicit V4l2Controls(int fd) : fd(fd) {}
    ~V4l2Controls() override { close(fd); }

    bool GetRange(int id, int32_t& minimum, int32_t& maximum, int32_t& step, int32_t& defaultValue) override
    {
        const ControlMap map = MapOf(id);
        v4l2_queryctrl query{};
        if (!map.control || !Query(map.control, query))
            return false;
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
        v4l2_control control{};
        control.id = map.control;
        if (!map.control || Retry(fd, VIDIOC_G_CTRL, &control) < 0)
            return false;
        value = map.inverted ? (control.value ? 0 : 1) : control.value;
        return true;
    }

    bool Set(int id, int32_t value, int flags) override
    {
        const ControlMap map = MapOf(id);
        if (!map.control)
            return false;
        v4l2_queryctrl query{};
        const bool hasAuto = map.automatic && Query(map.automatic, query);
        if (flags & FlagsAuto) {
            // Put the value back while still manual, then hand the control to the driver.
            if (hasAuto)
                Write(map.automatic, 0);
            const bool written = Write(map.control, map.inverted ? (value ? 0 : 1) : value);
            return hasAuto ? Write(map.automatic, 1) : written;
        }
        if (hasAuto)
            Write(map.automatic, 0);
        return Write(map.control, map.inverted ? (value ? 0 : 1) : value);
    }

private:
    bool Query(uint32_t id, v4l2_queryctrl& query)
    {
        query = v4l2_queryctrl{};
        query.id = id;
        return Retry(fd, VIDIOC_QUERYCTRL, &query) == 0 && !(query.flags & V4L2_CTRL_FLAG_DISABLED);
    }
    bool Write(uint32_t id, int32_t value)
    {
        v4l2_control control{};
        control.id = id;
        control.value = value;
        return Retry(fd, VIDIOC_S_CTRL, &control) == 0;
    }

    int fd;
};

}  // namespace

std::shared_ptr<PictureControls> OpenV4l2PictureControls(const QString& path)
{
    const QByteArray node = path.toLocal8Bit();
    struct stat info {};
    if (node.isEmpty() || stat(node.constData(), &info) != 0 || !S_ISCHR(info.st_mode))
        return nullptr;
    const int fd = open(node.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    v4l2_capability capability{};
    if (Retry(fd, VIDIOC_QUERYCAP, &capability) < 0) {
        close(fd);
        return nullptr;
    }
    return std::make_shared<V4l2Controls>(fd);
}
