// The resolutions offered for the caps real webcams' v4l2src reports, through the same
// caps-to-formats path a GStreamer camera takes: opening the camera, building the offered list
// and applying each entry at 25 frames per second.

#include "CapsCamera.h"
#include "capture/core/GstOwned.h"
#include "capture/core/StreamFormats.h"

#include <gtest/gtest.h>

#include <gst/gst.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct CapsCase {
    std::string name;
    std::vector<std::string> caps;      // one structure per line, as the device monitor prints them
    std::vector<std::string> offered;   // "WIDTHxHEIGHT SUBTYPE", in list order
    std::string firstRate;              // frame rate the first entry is asked for at 25 fps (empty: any offered)
};

std::string Joined(const std::vector<std::string>& structures)
{
    std::string caps;
    for (const std::string& structure : structures)
        caps += (caps.empty() ? "" : "; ") + structure;
    return caps;
}

std::string Raw(const char* format, int width, int height, const char* rates)
{
    return "video/x-raw, format=(string)" + std::string(format) + ", width=(int)" + std::to_string(width)
        + ", height=(int)" + std::to_string(height) + ", pixel-aspect-ratio=(fraction)1/1, framerate=(fraction)"
        + rates;
}

std::string Jpeg(int width, int height, const char* rates)
{
    return "image/jpeg, width=(int)" + std::to_string(width) + ", height=(int)" + std::to_string(height)
        + ", pixel-aspect-ratio=(fraction)1/1, framerate=(fraction)" + rates;
}

constexpr const char* kUvcRates = "{ 30/1, 25/1, 20/1, 15/1, 10/1, 5/1 }";

// Test names show the camera, not the bytes of its record.
void PrintTo(const CapsCase& camera, std::ostream* out)
{
    *out << camera.name;
}

std::vector<CapsCase> Cameras()
{
    return {
        // An inexpensive 720p webcam: USB 2.0 bandwidth allows uncompressed 1280x720 only at
        // 10 fps, so that size comes as MJPG; the small sizes come uncompressed.
        {"budget720p",
         {Raw("YUY2", 1280, 720, "10/1"), Raw("YUY2", 640, 480, kUvcRates), Raw("YUY2", 640, 360, kUvcRates),
          Raw("YUY2", 352, 288, kUvcRates), Raw("YUY2", 320, 240, kUvcRates), Raw("YUY2", 176, 144, kUvcRates),
          Raw("YUY2", 160, 120, kUvcRates), Jpeg(1280, 720, kUvcRates), Jpeg(640, 480, kUvcRates),
          Jpeg(320, 240, kUvcRates)},
         {"1280x720 MJPG", "640x480 YUY2", "640x360 YUY2", "320x240 YUY2"},
         "25/1"},
        // A 1080p webcam with an H.264 output the program cannot use, uncompressed sizes that
        // drop below 25 fps as they grow, and rates listed as 30, 24, 20, ...: asked for 25,
        // it runs at 30, not at the nearer 24 that falls short.
        {"fullHdWithH264",
         {Raw("YUY2", 640, 480, "{ 30/1, 24/1, 20/1, 15/1, 10/1, 15/2, 5/1 }"),
          Raw("YUY2", 800, 600, "{ 24/1, 20/1, 15/1, 10/1, 15/2, 5/1 }"),
          Raw("YUY2", 1280, 720, "{ 10/1, 15/2, 5/1 }"), Raw("YUY2", 1920, 1080, "{ 5/1 }"),
          Jpeg(1920, 1080, "{ 30/1, 24/1, 20/1, 15/1, 10/1, 15/2, 5/1 }"),
          Jpeg(1280, 720, "{ 30/1, 24/1, 20/1, 15/1, 10/1, 15/2, 5/1 }"),
          Jpeg(800, 600, "{ 30/1, 24/1, 20/1, 15/1, 10/1, 15/2, 5/1 }"),
          "video/x-h264, stream-format=(string)byte-stream, alignment=(string)au, width=(int)1920, "
          "height=(int)1080, pixel-aspect-ratio=(fraction)1/1, framerate=(fraction){ 30/1, 24/1, 20/1 }"},
         {"1920x1080 MJPG", "1280x720 MJPG", "800x600 MJPG", "640x480 YUY2"},
         "30/1"},
        // NTSC-style rates (29.97 fps) and a camera that prefers NV12.
        {"fractionalRates",
         {Raw("NV12", 1280, 720, "{ 30000/1001, 15000/1001 }"), Raw("YUY2", 1280, 720, "{ 15000/1001 }"),
          Raw("NV12", 640, 480, "30000/1001")},
         {"1280x720 NV12", "640x480 NV12"},
         "30000/1001"},
        // Frame rates as ranges (drivers with continuous intervals), one reaching 25 and one not.
        {"rateRanges",
         {Raw("YUY2", 1024, 768, "[ 1/1, 30/1 ]"), Raw("YUY2", 1280, 960, "[ 1/1, 15/1 ]"),
          Jpeg(1280, 960, "[ 5/1, 60/1 ]")},
         {"1280x960 MJPG", "1024x768 YUY2"},
         "25/1"},
        // Sizes no preset has (FWVGA as 856 and 848 wide, 1600x1200, portrait), a zero frame
        // rate (variable rate) and a size of zero: none of them offered, the rest still are.
        {"oddSizesAndZeroRates",
         {Raw("YUY2", 856, 480, kUvcRates), Raw("YUY2", 848, 480, kUvcRates), Jpeg(1600, 1200, kUvcRates),
          Raw("YUY2", 480, 640, kUvcRates), Raw("YUY2", 640, 480, "0/1"), Jpeg(1280, 720, "0/1"),
          Raw("YUY2", 0, 0, kUvcRates), Raw("YUY2", 854, 480, "{ 30/1, 0/1 }"), Raw("UYVY", 320, 240, "[ 0/1, 30/1 ]")},
         {"854x480 YUY2", "320x240 UYVY"},
         "30/1"},
        // A camera whose every format is too slow or too odd for the presets: its own sizes
        // are offered, largest first.
        {"ownSizesOffered",
         {Raw("YUY2", 1600, 1200, "{ 5/1 }"), Raw("YUY2", 640, 480, "{ 15/1, 10/1 }")},
         {"1600x1200 YUY2", "640x480 YUY2"},
         ""},
    };
}

std::string Described(const StreamFormat& format)
{
    return std::to_string(format.width) + "x" + std::to_string(format.height) + " "
        + format.subtype.toStdString();
}

class CameraCaps : public ::testing::TestWithParam<CapsCase> {
protected:
    static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
};

TEST_P(CameraCaps, OfferTheUsableSizesAndEachAppliesAsACameraAcceptsIt)
{
    const CapsCase& camera = GetParam();
    const std::string caps = Joined(camera.caps);
    auto pin = CreateCapsPin(QString::fromStdString(caps));
    ASSERT_TRUE(pin);
    CaptureDevice device;
    device.filter = std::make_shared<CapsCamera>(pin);
    ASSERT_EQ(OpenCaptureDevice(device), kMediaOk);

    std::vector<StreamFormat> offered;
    BuildResolutionList(device, offered);
    std::vector<std::string> described;
    for (const StreamFormat& format : offered)
        described.push_back(Described(format));
    EXPECT_EQ(described, camera.offered);

    const OwnedCaps offeredCaps(gst_caps_from_string(caps.c_str()));
    ASSERT_TRUE(offeredCaps);
    for (size_t entry = 0; entry < offered.size(); ++entry) {
        SCOPED_TRACE(described[entry]);
        ASSERT_EQ(ApplyStreamFormat(device, pin.get(), offered[entry].index, 25), kMediaOk);
        const QByteArray applied = device.appliedCaps.ToString().toUtf8();
        ASSERT_TRUE(device.appliedCaps.get()) << applied.constData();
        const OwnedCaps asked(gst_caps_ref(device.appliedCaps.get()));
        // What the session asks of the camera is one exact mode the camera has.
        EXPECT_TRUE(gst_caps_is_fixed(asked.get())) << applied.constData();
        EXPECT_TRUE(gst_caps_can_intersect(asked.get(), offeredCaps.get())) << applied.constData();
        const GstStructure* structure = gst_caps_get_structure(asked.get(), 0);
        int width = 0, height = 0, numerator = 0, denominator = 1;
        EXPECT_TRUE(gst_structure_get_int(structure, "width", &width) && width == offered[entry].width);
        EXPECT_TRUE(gst_structure_get_int(structure, "height", &height) && height == offered[entry].height);
        EXPECT_TRUE(gst_structure_get_fraction(structure, "framerate", &numerator, &denominator));
        EXPECT_GT(numerator, 0);
        if (entry == 0 && !camera.firstRate.empty()) {
            EXPECT_EQ(std::to_string(numerator) + "/" + std::to_string(denominator), camera.firstRate);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Webcams, CameraCaps, ::testing::ValuesIn(Cameras()),
                         [](const ::testing::TestParamInfo<CapsCase>& info) { return info.param.name; });

TEST(CapsPin, RefusesTextThatIsNotCaps)
{
    gst_init(nullptr, nullptr);
    EXPECT_FALSE(CreateCapsPin(QStringLiteral("not caps at all, width=")));
}

}  // namespace
