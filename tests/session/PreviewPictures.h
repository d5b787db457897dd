#pragma once
// The preview's pictures as tests read them from an appsink, and how far two pictures of colour
// bars lie apart: the preview's own converters are checked against GStreamer's generic ones.

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <QImage>

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace sessiontest {

// The next sample of the appsink `name` in `pipeline` (a new reference), or nullptr after 5 s.
inline GstSample* PullFrom(GstElement* pipeline, const char* name)
{
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), name);
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND);
    gst_object_unref(sink);
    return sample;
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
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    ASSERT_NE(pipeline, nullptr) << (error ? error->message : "");
    if (prepare)
        prepare(pipeline);
    ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    GstSample* own = PullFrom(pipeline, "own");
    GstSample* generic = PullFrom(pipeline, "generic");
    EXPECT_NE(own, nullptr);
    EXPECT_NE(generic, nullptr);
    if (own && generic) {
        EXPECT_EQ(SizeOf(own), picture);
        const QImage ownPicture = BgrxImageOf(own), genericPicture = BgrxImageOf(generic);
        EXPECT_LE(LargestDifferenceInTheBars(ownPicture, genericPicture), 14);
        EXPECT_LT(MeanDifference(ownPicture, genericPicture), meanLimit);
    }
    if (own)
        gst_sample_unref(own);
    if (generic)
        gst_sample_unref(generic);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}

}  // namespace sessiontest
