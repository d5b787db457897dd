// A real webcam and the synthetic camera with the same modes behave the same: the same
// formats, the same offered resolutions, the same caps asked of the camera for each of them.
// The real one is the caps its v4l2src reports; the synthetic one is found by the device
// monitor like any camera.

#include "CapsCamera.h"
#include "tests/common/SyntheticDevices.h"
#include "capture/core/DeviceEnumeration.h"
#include "capture/core/GstCapsFormats.h"
#include "capture/core/GstMediaBackend.h"
#include "capture/core/StreamFormats.h"

#include <gst/gst.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

namespace {

// The modes of a typical 720p webcam, in the synthetic camera's description...
constexpr const char* kSyntheticDescription =
    "camera name=\"Webcam\" path=/dev/vistrel-synthetic/cam0 formats=YUY2:1280x720@10,YUY2:640x480@30/20/15,"
    "YUY2:320x240@30/15,YUY2:176x144@30,MJPG:1280x720@30/25/15,MJPG:640x480@30,UYVY:800x600@5-30\n";

// ...and as v4l2src reports them for the real camera.
constexpr const char* kV4l2srcCaps =
    "video/x-raw, format=(string)YUY2, width=(int)1280, height=(int)720, pixel-aspect-ratio=(fraction)1/1, "
    "framerate=(fraction)10/1; "
    "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, pixel-aspect-ratio=(fraction)1/1, "
    "framerate=(fraction){ 30/1, 20/1, 15/1 }; "
    "video/x-raw, format=(string)YUY2, width=(int)320, height=(int)240, pixel-aspect-ratio=(fraction)1/1, "
    "framerate=(fraction){ 30/1, 15/1 }; "
    "video/x-raw, format=(string)YUY2, width=(int)176, height=(int)144, pixel-aspect-ratio=(fraction)1/1, "
    "framerate=(fraction)30/1; "
    "image/jpeg, width=(int)1280, height=(int)720, pixel-aspect-ratio=(fraction)1/1, "
    "framerate=(fraction){ 30/1, 25/1, 15/1 }; "
    "image/jpeg, width=(int)640, height=(int)480, pixel-aspect-ratio=(fraction)1/1, framerate=(fraction)30/1; "
    "video/x-raw, format=(string)UYVY, width=(int)800, height=(int)600, pixel-aspect-ratio=(fraction)1/1, "
    "framerate=(fraction)[ 5/1, 30/1 ]";

// What the user and the session see of a camera: its formats, the offered list, and for each
// offered entry the caps the camera is asked for.
std::vector<QString> Behaviour(CaptureDevice& camera)
{
    std::vector<QString> seen;
    if (OpenCaptureDevice(camera) != kMediaOk)
        return {QStringLiteral("does not open")};
    for (const StreamFormat& f : camera.formats)
        seen.push_back(QStringLiteral("format %1 %2x%3 %4-%5 fps %6 bytes")
                           .arg(f.subtype).arg(f.width).arg(f.height).arg(f.minRate).arg(f.maxRate).arg(f.frameBytes));
    std::vector<StreamFormat> offered;
    BuildResolutionList(camera, offered);
    for (const StreamFormat& entry : offered) {
        const MediaResult applied = ApplyStreamFormat(camera, camera.mainPin.get(), entry.index, 25);
        seen.push_back(ResolutionLabel(entry) + QStringLiteral(" -> ")
                       + (applied == kMediaOk ? camera.appliedCaps.ToString() : QStringLiteral("refused")));
    }
    return seen;
}

TEST(RealAndSyntheticCamera, WithTheSameModesBehaveTheSame)
{
    static QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("devices"));
    std::ofstream(file.toStdString()) << kSyntheticDescription;
    sessiontest::UseSyntheticDevicesOnly(file, dir.filePath(QStringLiteral("registry.bin")));
    InstallMediaBackend(GstreamerMediaBackend());

    std::vector<CaptureDevice> cameras;
    ASSERT_EQ(EnumerateVideoDevices(cameras), 1);
    const std::vector<QString> synthetic = Behaviour(cameras[0]);

    CaptureDevice real;
    auto pin = CreateCapsPin(QString::fromUtf8(kV4l2srcCaps));
    ASSERT_TRUE(pin);
    real.filter = std::make_shared<CapsCamera>(pin);
    const std::vector<QString> fromV4l2src = Behaviour(real);

    EXPECT_EQ(fromV4l2src, synthetic);
    // And what both do: 720p as MJPG at 25, QVGA uncompressed at 30 (its rate nearest 25).
    ASSERT_FALSE(synthetic.empty());
    EXPECT_EQ(synthetic.back().toStdString(),
              "320 x 240 (4:3), QVGA -> video/x-raw, format=(string)YUY2, width=(int)320, height=(int)240, "
              "framerate=(fraction)30/1");
    const QString& hd = synthetic[synthetic.size() - 4];
    EXPECT_TRUE(hd.startsWith(QStringLiteral("1280 x 720 (16:9), 720p -> image/jpeg")) && hd.endsWith(QStringLiteral("25/1")))
        << hd.toStdString();
}

}  // namespace
