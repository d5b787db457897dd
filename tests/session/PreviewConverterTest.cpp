// The preview converter: its pictures match the generic converter's for every format, colour
// matrix and size it takes, and the camera's numbered frames come through it at the picture
// size, following the picture when it changes size.

#include "PreviewConverter.h"
#include "PreviewPictures.h"
#include "tests/common/SyntheticDevices.h"

#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace sessiontest;

namespace {

// One conversion case: `name` becomes the test's suffix through the instantiation's name
// generator, `format` and `colorimetry` go into the source caps, `frame` is the size fed in and
// `picture` is the BGRx size both converters must put out.
struct ConversionCase {
    const char* name;
    const char* format;
    const char* colorimetry;
    QSize frame, picture;
};

// Full colour bars through both, every format, colour matrix and range, at sizes the same,
// smaller and larger.
class PreviewConversionTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(PreviewConversionTest, MatchesTheGenericConverter)
{
    const ConversionCase& c = GetParam();
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);  // before the element registers
    RegisterPreviewConverter();
    // Both branches end in these same caps, so each converter must also scale; in Yuy2Smaller, for
    // example, 1280x720 comes in and 640x360 must go out.
    const QString bgrx = QString("video/x-raw,format=BGRx,width=%1,height=%2")
                             .arg(c.picture.width()).arg(c.picture.height());
    // The tee hands the single test-source buffer (num-buffers=1) to both branches, so the own and
    // generic converters work on the identical frame, each behind its own queue.
    const QString description =
        QString("videotestsrc pattern=smpte100 num-buffers=1 ! video/x-raw,format=%1,width=%2,height=%3,colorimetry=%4 "
                "! tee name=split ! queue ! vistrelpreviewconvert ! %5 ! appsink name=own sync=false "
                "split. ! queue ! videoconvertscale ! %5 ! appsink name=generic sync=false")
            .arg(c.format).arg(c.frame.width()).arg(c.frame.height()).arg(c.colorimetry, bgrx);
    // Besides this mean limit of 4.0 levels, the helper holds every bar's middle within 14 levels.
    ExpectOwnPictureMatchesGeneric(description, c.picture, 4.0);
}

// The cases cover each input format, several colour matrices, an odd width and height where I420's
// halved chroma planes do not divide evenly, and scaling down and up.
INSTANTIATE_TEST_SUITE_P(
    Conversions, PreviewConversionTest,
    ::testing::Values(ConversionCase{"Yuy2Bt601", "YUY2", "bt601", {640, 360}, {640, 360}},
                      ConversionCase{"Yuy2Bt709", "YUY2", "bt709", {640, 360}, {640, 360}},
                      ConversionCase{"Yuy2FullRange", "YUY2", "1:4:0:0", {640, 360}, {640, 360}},
                      ConversionCase{"Nv12Bt709", "NV12", "bt709", {640, 360}, {640, 360}},
                      ConversionCase{"I420Bt601", "I420", "bt601", {640, 360}, {640, 360}},
                      ConversionCase{"I420Bt2020", "I420", "bt2020", {640, 360}, {640, 360}},
                      ConversionCase{"OddSizeI420", "I420", "bt601", {321, 241}, {321, 241}},
                      ConversionCase{"Yuy2Smaller", "YUY2", "bt709", {1280, 720}, {640, 360}},
                      ConversionCase{"Nv12Larger", "NV12", "bt601", {640, 360}, {1280, 720}},
                      ConversionCase{"BgrxSameSize", "BGRx", "sRGB", {640, 360}, {640, 360}},
                      ConversionCase{"BgrxSmaller", "BGRx", "sRGB", {1920, 1080}, {1536, 864}}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

TEST(PreviewConverter, NumberedCameraFramesComeAtThePictureSizeAndFollowItsChanges)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("devices"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One synthetic camera that offers only YUY2 at 1280x720 and 30 fps, which is exactly what the
    // pipeline below asks for.
    file.write("camera name=Cam path=/dev/vistrel-synthetic/yuv formats=YUY2:1280x720@30\n");
    file.close();
    UseSyntheticDevicesOnly(dir.filePath("devices"), dir.filePath("registry.bin"));
    RegisterPreviewConverter();
    // With max-buffers=1 and drop=true the appsink keeps only the newest sample, so pulls see
    // current frames rather than a backlog.
    const TestPipeline pipeline(gst_parse_launch(
        "vistreltestcamsrc device-path=/dev/vistrel-synthetic/yuv ! video/x-raw,format=YUY2,width=1280,height=720 "
        "! vistrelpreviewconvert ! capsfilter name=size caps=video/x-raw,width=640,height=360 "
        "! appsink name=out sync=false max-buffers=1 drop=true",
        nullptr));
    ASSERT_TRUE(pipeline);
    ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    // Starting at -1 accepts stamp 0 but fails a frame whose stamp could not be read.
    int previous = -1;
    for (int i = 0; i < 5; ++i) {
        const OwnedSample sample = PullFrom(pipeline.get(), "out");
        ASSERT_TRUE(sample);
        EXPECT_EQ(SizeOf(sample.get()), QSize(640, 360));
        const int number = DecodeFrameStamp(BgrxImageOf(sample.get()));
        // The numbers must rise strictly: dropped samples may skip numbers, but none may repeat or
        // go back.
        EXPECT_GT(number, previous);
        previous = number;
    }
    // The window was maximised: the picture grows past the frame.
    const OwnedElement size(gst_bin_get_by_name(GST_BIN(pipeline.get()), "size"));
    // 1890x1050 is larger than the 1280x720 frame, so the converter must scale up once the
    // capsfilter is changed during playback.
    const OwnedCaps larger(gst_caps_from_string("video/x-raw,width=1890,height=1050"));
    g_object_set(size.get(), "caps", larger.get(), nullptr);
    bool grown = false;
    // Up to ten pulls are allowed because samples already on their way at the old size may come
    // first; the loop ends at the first grown one.
    for (int i = 0; i < 10 && !grown; ++i) {
        const OwnedSample sample = PullFrom(pipeline.get(), "out");
        ASSERT_TRUE(sample);
        grown = SizeOf(sample.get()) == QSize(1890, 1050);
        if (grown) {
            // The stamp still rises past the last one seen, so the camera's numbering went on
            // through the size change.
            EXPECT_GT(DecodeFrameStamp(BgrxImageOf(sample.get())), previous);
        }
    }
    EXPECT_TRUE(grown) << "the converter kept the old size";
}

}  // namespace
