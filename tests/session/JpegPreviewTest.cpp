// The MJPEG preview decoder: the size it decodes at for a picture, its pictures against
// jpegdec's for every chroma layout and size, the numbered frames it gives at the picture's
// size in a real pipeline (and after the picture changes size), and a corrupt frame between
// good ones dropped without an error.

#include "JpegPreviewDecoder.h"
#include "PreviewConverter.h"
#include "PreviewPictures.h"
#include "tests/common/SyntheticDevices.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace sessiontest;

namespace {

struct ScaleCase {
    QSize frame, picture, decoded;
};

TEST(JpegPreviewDecoder, DecodesAtTheSmallestHalfQuarterOrEighthThatCoversThePicture)
{
    const ScaleCase cases[] = {
        {{1920, 1080}, {640, 360}, {960, 540}},     // a half
        {{3840, 2160}, {1536, 864}, {1920, 1080}},  // a 4K camera in the default window: a half
        {{3840, 2160}, {640, 360}, {960, 540}},     // a quarter
        {{3840, 2160}, {480, 270}, {480, 270}},     // exactly an eighth
        {{1920, 1080}, {1000, 300}, {1920, 1080}},  // the wider side decides: more than a half
        {{1920, 1080}, {1536, 864}, {1920, 1080}},  // no scale between a half and the whole
        {{1920, 1080}, {1920, 1080}, {1920, 1080}}, // the full size
        {{1280, 720}, {1920, 1080}, {1280, 720}},   // a picture larger than the frame
        {{1920, 1080}, {}, {1920, 1080}},           // no picture size yet
        {{641, 481}, {82, 61}, {161, 121}},         // odd sizes round up, as the decoder does
    };
    for (const ScaleCase& c : cases)
        EXPECT_EQ(JpegPreviewScaledSize(c.frame, c.picture), c.decoded)
            << c.frame.width() << "x" << c.frame.height() << " for " << c.picture.width() << "x"
            << c.picture.height();
}

struct PictureCase {
    const char* name;
    const char* encodedFrom;  // the raw format jpegenc is given: it keeps its chroma layout
    QSize frame, picture;
};

// Colour bars encoded as a camera would, through the preview's decoder and converter and
// through jpegdec and the generic converter to the same picture size: every chroma layout, at
// the frame's size, at a DCT scale, scaled between and scaled up.
class JpegPictureTest : public ::testing::TestWithParam<PictureCase> {};

TEST_P(JpegPictureTest, MatchesTheGenericDecoderAndConverter)
{
    const PictureCase& c = GetParam();
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);  // before the elements register
    RegisterJpegPreviewDecoder();
    RegisterPreviewConverter();
    const QString bgrx = QString("video/x-raw,format=BGRx,width=%1,height=%2")
                             .arg(c.picture.width()).arg(c.picture.height());
    const QString description =
        QString("videotestsrc pattern=smpte100 num-buffers=1 ! video/x-raw,format=%1,width=%2,height=%3 "
                "! jpegenc quality=95 ! tee name=split ! queue ! vistreljpegpreview name=decoder "
                "! vistrelpreviewconvert ! %4 ! appsink name=own sync=false "
                "split. ! queue ! jpegdec ! videoconvertscale ! %4 ! appsink name=generic sync=false")
            .arg(c.encodedFrom).arg(c.frame.width()).arg(c.frame.height()).arg(bgrx);
    ExpectOwnPictureMatchesGeneric(description, c.picture, 5.0, [&](GstElement* pipeline) {
        const OwnedElement decoder(gst_bin_get_by_name(GST_BIN(pipeline), "decoder"));
        SetJpegPreviewTarget(decoder.get(), c.picture);
    });
}

INSTANTIATE_TEST_SUITE_P(
    ChromaAndSizes, JpegPictureTest,
    ::testing::Values(PictureCase{"Chroma420Whole", "I420", {640, 360}, {640, 360}},
                      PictureCase{"Chroma422Whole", "Y42B", {640, 360}, {640, 360}},
                      PictureCase{"Chroma444Whole", "Y444", {640, 360}, {640, 360}},
                      PictureCase{"GreyWhole", "GRAY8", {640, 360}, {640, 360}},
                      PictureCase{"Chroma420Half", "I420", {1280, 720}, {640, 360}},
                      PictureCase{"Chroma422Between", "Y42B", {1920, 1080}, {1536, 864}},
                      PictureCase{"Chroma420OddBetween", "I420", {642, 362}, {401, 233}},
                      PictureCase{"Chroma444Between", "Y444", {1280, 720}, {1000, 560}},
                      PictureCase{"Chroma422Eighth", "Y42B", {1280, 720}, {160, 90}},
                      PictureCase{"Chroma420Larger", "I420", {640, 360}, {1280, 720}}),
    [](const ::testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

class JpegPreviewPipelineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile file(dir.filePath("devices"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("camera name=Cam path=/dev/vistrel-synthetic/jpeg formats=MJPG:1280x720@30\n");
        file.close();
        UseSyntheticDevicesOnly(dir.filePath("devices"), dir.filePath("registry.bin"));
        RegisterJpegPreviewDecoder();
    }
    OwnedElement Named(const char* name) { return OwnedElement(gst_bin_get_by_name(GST_BIN(pipeline.get()), name)); }
    // The next decoded frame, or null.
    OwnedSample Next() { return PullFrom(pipeline.get(), "out"); }

    QTemporaryDir dir;
    TestPipeline pipeline;
};

TEST_F(JpegPreviewPipelineTest, GivesNumberedFramesAtThePictureSizeAndFollowsItsChanges)
{
    pipeline = TestPipeline(gst_parse_launch("vistreltestcamsrc device-path=/dev/vistrel-synthetic/jpeg ! "
                                             "image/jpeg,width=1280,height=720 ! vistreljpegpreview name=decoder ! "
                                             "appsink name=out sync=false",
                                             nullptr));
    ASSERT_TRUE(pipeline);
    const OwnedElement decoder = Named("decoder");
    SetJpegPreviewTarget(decoder.get(), QSize(320, 180));
    ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    int previous = -1;
    for (int i = 0; i < 5; ++i) {
        const OwnedSample sample = Next();
        ASSERT_TRUE(sample);
        EXPECT_EQ(SizeOf(sample.get()), QSize(320, 180));
        const int number = DecodeFrameStamp(BgrxImageOf(sample.get()));
        EXPECT_GT(number, previous);
        previous = number;
    }
    // The window grew: the frames follow at the next size that covers it.
    SetJpegPreviewTarget(decoder.get(), QSize(700, 400));
    bool grown = false;
    for (int i = 0; i < 10 && !grown; ++i) {
        const OwnedSample sample = Next();
        ASSERT_TRUE(sample);
        grown = SizeOf(sample.get()) == QSize(1280, 720);
        if (grown) {
            EXPECT_GT(DecodeFrameStamp(BgrxImageOf(sample.get())), previous);
        }
    }
    EXPECT_TRUE(grown) << "the decoder kept the old size";
}

TEST_F(JpegPreviewPipelineTest, DropsACorruptFrameAndGoesOn)
{
    // Two good frames of the synthetic camera around a broken one, pushed by hand.
    OwnedSample good;
    {
        const TestPipeline grab(gst_parse_launch("vistreltestcamsrc device-path=/dev/vistrel-synthetic/jpeg ! "
                                                 "image/jpeg,width=1280,height=720 ! appsink name=grab sync=false",
                                                 nullptr));
        ASSERT_TRUE(grab);
        ASSERT_NE(gst_element_set_state(grab.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
        good = PullFrom(grab.get(), "grab");
    }
    ASSERT_TRUE(good);

    pipeline = TestPipeline(gst_parse_launch("appsrc name=in format=time ! vistreljpegpreview name=decoder ! "
                                             "appsink name=out sync=false",
                                             nullptr));
    ASSERT_TRUE(pipeline);
    const OwnedElement in = Named("in");
    g_object_set(in.get(), "caps", gst_sample_get_caps(good.get()), nullptr);
    ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    GstBuffer* goodBuffer = gst_sample_get_buffer(good.get());
    GstMapInfo map;
    ASSERT_TRUE(gst_buffer_map(goodBuffer, &map, GST_MAP_READ));
    // A frame that lost its start: what a camera sends when its USB link hiccups.
    GstBuffer* broken = gst_buffer_new_allocate(nullptr, map.size, nullptr);
    gst_buffer_fill(broken, 0, map.data + map.size / 3, map.size - map.size / 3);
    gst_buffer_memset(broken, map.size - map.size / 3, 0, map.size / 3);
    gst_buffer_unmap(goodBuffer, &map);
    for (GstBuffer* buffer : {gst_buffer_copy(goodBuffer), broken, gst_buffer_copy(goodBuffer)})
        ASSERT_EQ(gst_app_src_push_buffer(GST_APP_SRC(in.get()), buffer), GST_FLOW_OK);  // takes the buffer
    gst_app_src_end_of_stream(GST_APP_SRC(in.get()));
    good.reset();

    int frames = 0;
    while (const OwnedSample sample = Next()) {
        EXPECT_EQ(SizeOf(sample.get()), QSize(1280, 720));
        ++frames;
    }
    EXPECT_EQ(frames, 2);
    const OwnedBus bus(gst_element_get_bus(pipeline.get()));
    const OwnedMessage error(gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR));
    EXPECT_FALSE(error) << "a corrupt frame stopped the preview";
}

}  // namespace
