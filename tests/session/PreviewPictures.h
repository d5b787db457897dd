#pragma once
// The preview's pictures as tests read them from an appsink, and how far two pictures of colour
// bars lie apart: the preview's own converters are checked against GStreamer's generic ones.

#include "capture/core/GstOwned.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <QImage>

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

namespace sessiontest {

// A test's pipeline (taken from its floating reference): stopped and let go however the test ends.
class TestPipeline {
public:
    TestPipeline() = default;
    explicit TestPipeline(GstElement* floating) : pipeline(AdoptFloating(floating)) {}
    TestPipeline(TestPipeline&&) = default;
    TestPipeline& operator=(TestPipeline&& other)
    {
        Stop();
        pipeline = std::move(other.pipeline);
        return *this;
    }
    ~TestPipeline() { Stop(); }

    GstElement* get() const { return pipeline.get(); }
    explicit operator bool() const { return pipeline != nullptr; }

private:
    void Stop()
    {
        if (pipeline)
            gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    }

    OwnedElement pipeline;
};

// The next sample of the appsink `name` in `pipeline`, or null after 5 s.
inline OwnedSample PullFrom(GstElement* pipeline, const char* name)
{
    const OwnedElement sink(gst_bin_get_by_name(GST_BIN(pipeline), name));
    return OwnedSample(gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 5 * GST_SECOND));
}

inline QSize SizeOf(GstSample* sample)
{
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample)))
        return {};
    return QSize(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
}

// A sample's BGRx picture, copied.
inline QImage BgrxImageOf(GstSample* sample)
{
    GstVideoInfo info;
    GstVideoFrame frame;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample))
        || !gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ))
        return {};
    QImage image = QImage(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)), GST_VIDEO_INFO_WIDTH(&info),
                          GST_VIDEO_INFO_HEIGHT(&info), GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), QImage::Format_RGB32)
                       .copy();
    gst_video_frame_unmap(&frame);
    return image;
}

// The mean difference per channel over the whole picture.
inline double MeanDifference(const QImage& a, const QImage& b)
{
    qint64 sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(qRed(pa[x]) - qRed(pb[x])) + std::abs(qGreen(pa[x]) - qGreen(pb[x]))
                + std::abs(qBlue(pa[x]) - qBlue(pb[x]));
    }
    return double(sum) / (3.0 * a.width() * a.height());
}

// The largest difference of one channel in the middle of each of the seven colour bars
// (videotestsrc pattern=smpte100), away from the edges where converters' chroma filters differ.
inline int LargestDifferenceInTheBars(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int bar = 0; bar < 7; ++bar) {
        const QPoint at((2 * bar + 1) * a.width() / 14, a.height() / 2);
        const QRgb pa = a.pixel(at), pb = b.pixel(at);
        largest = std::max({largest, std::abs(qRed(pa) - qRed(pb)), std::abs(qGreen(pa) - qGreen(pb)),
                            std::abs(qBlue(pa) - qBlue(pb))});
    }
    return largest;
}

// Plays `description`, whose appsinks "own" and "generic" each get one picture of colour bars
// (after `prepare` has seen the pipeline), and checks the own picture against the generic one:
// the size `picture`, every bar's middle within 14 levels (libyuv's fixed-point coefficients
// stay within 12 on the most saturated colours; a wrong matrix or range shifts some bars by 16
// to 22), and the whole picture within `meanLimit` on average.
inline void ExpectOwnPictureMatchesGeneric(const QString& description, QSize picture, double meanLimit,
                                           const std::function<void(GstElement*)>& prepare = {})
{
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    GError* rawError = nullptr;
    const TestPipeline pipeline(gst_parse_launch(description.toUtf8().constData(), &rawError));
    const OwnedError error(rawError);
    ASSERT_TRUE(pipeline) << (error ? error->message : "");
    if (prepare)
        prepare(pipeline.get());
    ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    const OwnedSample own = PullFrom(pipeline.get(), "own");
    const OwnedSample generic = PullFrom(pipeline.get(), "generic");
    EXPECT_TRUE(own);
    EXPECT_TRUE(generic);
    if (own && generic) {
        EXPECT_EQ(SizeOf(own.get()), picture);
        const QImage ownPicture = BgrxImageOf(own.get()), genericPicture = BgrxImageOf(generic.get());
        EXPECT_LE(LargestDifferenceInTheBars(ownPicture, genericPicture), 14);
        EXPECT_LT(MeanDifference(ownPicture, genericPicture), meanLimit);
    }
}

}  // namespace sessiontest
