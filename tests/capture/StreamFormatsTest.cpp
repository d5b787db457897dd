// Formats, presets and the open sequence against the in-memory platform.

#include "CapsCamera.h"

#include "capture/core/DeviceEnumeration.h"
#include "capture/core/FakeMediaBackend.h"
#include "capture/core/PictureProperties.h"
#include "capture/core/StreamFormats.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Each row gives a GStreamer media type and format, the subtype it maps to, that subtype's display
// name and its rank. A lower rank wins when the resolution list picks between subtypes at one size
// (YUY2 at 2 beats MJPG at 7 below). An unknown raw format keeps its format as subtype and another
// media type keeps the media type. Both get an empty name and rank 10.
TEST(Subtypes, MapGStreamerFormatsAndRankThem)
{
    const struct {
        const char* mediaType;
        const char* format;
        const char* subtype;
        const char* name;
        int preference;
    } cases[] = {
        {"video/x-raw", "UYVY", "UYVY", "UYVY", 1},
        {"video/x-raw", "YUY2", "YUY2", "YUY2", 2},
        {"video/x-raw", "YV12", "YV12", "YV12", 3},
        {"video/x-raw", "I420", "IYUV", "IYUV", 4},
        {"video/x-raw", "BGRx", "RGB32", "RGB32", 5},
        {"video/x-raw", "xRGB", "RGB32", "RGB32", 5},
        {"video/x-raw", "BGR", "RGB24", "RGB24", 6},
        {"image/jpeg", "", "MJPG", "MJPG", 7},
        {"video/mpeg", "", "MPEG2", "MPEG2", 8},
        {"video/x-raw", "NV12", "NV12", "", 10},
        {"video/x-raw", "RGB", "RGB", "", 10},
        {"video/x-h264", "", "video/x-h264", "", 10},
    };
    for (const auto& c : cases) {
        const QString subtype = SubtypeOfMediaType(c.mediaType, c.format);
        EXPECT_EQ(subtype, QString::fromLatin1(c.subtype)) << c.mediaType << " " << c.format;
        EXPECT_EQ(SubtypeNameOf(subtype), QString::fromLatin1(c.name)) << c.subtype;
        EXPECT_EQ(SubtypePreference(subtype), c.preference) << c.subtype;
    }
}

// MakeVideoCapability takes format, width, height, fastest rate and optionally slowest rate. The
// rows below also set its frame intervals directly, in the 100 ns units that ApplyFormat's
// 10,000,000/interval arithmetic shows.
TEST(Capabilities, BecomeStreamFormatsOrAreSkippedWhenTheyWouldDivideByZero)
{
    StreamFormat format;
    ASSERT_TRUE(StreamFormatOfCapability(MakeVideoCapability("YUY2", 1280, 720, 30, 5), 3, format));
    EXPECT_EQ(format.index, 3);
    EXPECT_EQ(format.width, 1280);
    EXPECT_EQ(format.height, 720);
    EXPECT_EQ(format.minRate, 5);
    EXPECT_EQ(format.maxRate, 30);
    // YUY2 holds two bytes per pixel, so 1280*720*2 = 1,843,200 bytes a frame.
    EXPECT_EQ(format.frameBytes, 1280 * 720 * 2);
    EXPECT_EQ(format.subtype, QStringLiteral("YUY2"));
    // The caps stored with a format are compared without a framerate field. The caps set by
    // ApplyStreamFormat carry one.
    EXPECT_TRUE(CapsAre(format.caps, "video/x-raw,format=YUY2,width=1280,height=720"));

    MediaCapability notVideo = MakeVideoCapability("YUY2", 640, 480, 30);
    notVideo.videoInfo = false;
    MediaCapability failed = MakeVideoCapability("YUY2", 640, 480, 30);
    failed.result = kMediaFalse;
    MediaCapability zeroMaxInterval = MakeVideoCapability("YUY2", 640, 480, 30);
    zeroMaxInterval.maxFrameInterval = 0;
    MediaCapability slowerThanOneFps = MakeVideoCapability("YUY2", 640, 480, 30);
    // 20,000,000 units per frame is two seconds, half a frame per second.
    slowerThanOneFps.minFrameInterval = 20'000'000;
    slowerThanOneFps.maxFrameInterval = 20'000'000;
    // At four bytes a pixel, 65535 x 65535 would be 17,178,820,100 bytes a frame.
    MediaCapability absurdFrame = MakeVideoCapability("BGRx", 65535, 65535, 30);
    const MediaCapability skipped[] = {
        notVideo, failed, zeroMaxInterval, slowerThanOneFps, absurdFrame,
        MakeVideoCapability("YUY2", 0, 0, 30), MakeVideoCapability("YUY2", 640, 0, 30),
        MakeVideoCapability("YUY2", 640, 480, 0),  // zero frame interval
    };
    for (const MediaCapability& capability : skipped)
        EXPECT_FALSE(StreamFormatOfCapability(capability, 0, format))
            << capability.width << "x" << capability.height << " " << capability.minFrameInterval;
}

// A camera record with formats made from capabilities, as EnumerateStreamFormats makes them.
CaptureDevice CameraWith(std::initializer_list<MediaCapability> capabilities)
{
    // Each accepted capability's index is the number of formats already kept. Rejected
    // capabilities leave no gap, and index always equals the position in formats, which the
    // entry.index lookups below rely on.
    CaptureDevice camera;
    for (const MediaCapability& capability : capabilities) {
        StreamFormat format;
        if (StreamFormatOfCapability(capability, int32_t(camera.formats.size()), format))
            camera.formats.push_back(format);
    }
    return camera;
}

// Each label joins ResolutionLabel's size, aspect and preset name with the subtype, so a row shows
// both which size and which format won.
std::vector<QString> Labels(const std::vector<StreamFormat>& list)
{
    std::vector<QString> labels;
    for (const StreamFormat& format : list)
        labels.push_back(ResolutionLabel(format) + " " + format.subtype);
    return labels;
}

// A preset size is offered when one of its formats reaches 25 fps (24 does not). Each size appears
// once, with the lowest-ranked qualifying subtype and the earlier one on a tie. Only when no
// preset qualifies are the camera's own sizes offered, each with its best format, preferring one
// that reaches 25 fps and then by rank. The list runs wider first, then taller. Zero sizes never
// appear. A size's label carries its preset name whichever path offered it.
TEST(ResolutionList, OffersPresetSizesReaching25FpsOncePreferredSubtypeFirst)
{
    const struct {
        const char* what;
        CaptureDevice camera;
        std::vector<QString> offered;
    } cases[] = {
        {"slow YUY2 dropped before subtypes compete",
         CameraWith({MakeVideoCapability("YUY2", 1280, 720, 10), MakeVideoCapability("MJPG", 1280, 720, 30)}),
         {"1280 x 720 (16:9), 720p MJPG"}},
        {"YUY2 beats MJPG listed first",
         CameraWith({MakeVideoCapability("MJPG", 640, 480, 30), MakeVideoCapability("YUY2", 640, 480, 30)}),
         {"640 x 480 (4:3), VGA YUY2"}},
        {"YUY2 beats MJPG listed second",
         CameraWith({MakeVideoCapability("YUY2", 640, 480, 30), MakeVideoCapability("MJPG", 640, 480, 30)}),
         {"640 x 480 (4:3), VGA YUY2"}},
        {"equal preference keeps the first",
         CameraWith({MakeVideoCapability("BGRx", 640, 480, 30), MakeVideoCapability("xRGB", 640, 480, 30)}),
         {"640 x 480 (4:3), VGA RGB32"}},
        {"sizes outside the table and at 24 fps are not offered",
         CameraWith({MakeVideoCapability("I420", 1600, 1200, 30), MakeVideoCapability("YUY2", 853, 480, 30),
                     MakeVideoCapability("YUY2", 800, 600, 24), MakeVideoCapability("YUY2", 800, 600, 25)}),
         {"800 x 600 (4:3), SVGA YUY2"}},
        {"no preset: the camera's own sizes, largest first, one format each",
         CameraWith({MakeVideoCapability("MJPG", 1280, 1024, 30), MakeVideoCapability("YUY2", 1600, 1200, 5),
                     MakeVideoCapability("MJPG", 1600, 1200, 30), MakeVideoCapability("YUY2", 1366, 768, 10),
                     MakeVideoCapability("MJPG", 1366, 768, 30), MakeVideoCapability("YUY2", 0, 0, 30)}),
         {"1600 x 1200 (4:3) MJPG", "1366 x 768 MJPG", "1280 x 1024 (5:4) MJPG"}},
        {"no preset: among slow formats the subtype decides",
         CameraWith({MakeVideoCapability("MJPG", 1600, 1200, 15), MakeVideoCapability("YUY2", 1600, 1200, 10)}),
         {"1600 x 1200 (4:3) YUY2"}},
        {"a preset size too slow for the presets is still the camera's own",
         CameraWith({MakeVideoCapability("MJPG", 1280, 720, 15)}), {"1280 x 720 (16:9), 720p MJPG"}},
        {"one preset format hides the camera's other sizes",
         CameraWith({MakeVideoCapability("MJPG", 1600, 1200, 30), MakeVideoCapability("YUY2", 640, 480, 30)}),
         {"640 x 480 (4:3), VGA YUY2"}},
        {"nothing usable", CameraWith({MakeVideoCapability("YUY2", 0, 0, 30)}), {}},
        {"near misses of the presets are the camera's own sizes, never named as one",
         CameraWith({MakeVideoCapability("YUY2", 853, 480, 30), MakeVideoCapability("YUY2", 480, 640, 30),
                     MakeVideoCapability("YUY2", 856, 480, 30)}),
         {"856 x 480 YUY2", "853 x 480 YUY2", "480 x 640 (3:4) YUY2"}},
        {"wider first, then taller",
         CameraWith({MakeVideoCapability("YUY2", 320, 240, 30), MakeVideoCapability("YUY2", 640, 360, 30),
                     MakeVideoCapability("MJPG", 1920, 1080, 30), MakeVideoCapability("YUY2", 854, 480, 30),
                     MakeVideoCapability("YUY2", 640, 480, 30), MakeVideoCapability("MJPG", 1280, 720, 30),
                     MakeVideoCapability("YUY2", 1024, 768, 30), MakeVideoCapability("MJPG", 1280, 960, 30),
                     MakeVideoCapability("YUY2", 800, 600, 30)}),
         {"1920 x 1080 (16:9), 1080p MJPG", "1280 x 960 (4:3), SXGA MJPG", "1280 x 720 (16:9), 720p MJPG",
          "1024 x 768 (4:3), XGA YUY2", "854 x 480 (16:9), 480p YUY2", "800 x 600 (4:3), SVGA YUY2",
          "640 x 480 (4:3), VGA YUY2", "640 x 360 (16:9), 360p YUY2", "320 x 240 (4:3), QVGA YUY2"}},
    };
    for (const auto& c : cases) {
        std::vector<StreamFormat> list(2);  // whatever was there before goes
        BuildResolutionList(c.camera, list);
        EXPECT_EQ(Labels(list), c.offered) << c.what;
        for (const StreamFormat& entry : list)  // entries are whole copies with their own index
            EXPECT_EQ(c.camera.formats[entry.index].subtype, entry.subtype) << c.what;
    }
}

// The rate is held to the format's range: 60 and 0 both give the fastest, 30, while 1 and -3 are
// raised to the slowest, 5. The interval is 10,000,000 / rate truncated, so 30 gives 333333 and 15
// gives 666666.
TEST(ApplyFormat, ClampsTheRateAndAsksThePinForTheFormat)
{
    CaptureDevice camera = CameraWith({MakeVideoCapability("YUY2", 1280, 720, 30, 5),
                                       MakeVideoCapability("MJPG", 1920, 1080, 30, 15)});
    const struct {
        int index, rate;
        int64_t interval;
        const char* caps;
    } cases[] = {
        {0, 25, 400000, "video/x-raw,format=YUY2,width=1280,height=720,framerate=25/1"},
        {0, 60, 333333, "video/x-raw,format=YUY2,width=1280,height=720,framerate=30/1"},
        {0, 0, 333333, "video/x-raw,format=YUY2,width=1280,height=720,framerate=30/1"},
        {0, 1, 2000000, "video/x-raw,format=YUY2,width=1280,height=720,framerate=5/1"},
        {0, -3, 2000000, "video/x-raw,format=YUY2,width=1280,height=720,framerate=5/1"},
        {1, 5, 666666, "image/jpeg,width=1920,height=1080,framerate=15/1"},
    };
    for (const auto& c : cases) {
        FakeMediaPin pin;
        ASSERT_EQ(ApplyStreamFormat(camera, &pin, c.index, c.rate), kMediaOk);
        ASSERT_EQ(pin.setRequests.size(), 1u);
        const MediaFormatRequest& sent = pin.setRequests.front();
        const StreamFormat& format = camera.formats[c.index];
        // The rate is worked back from the sent interval: 10,000,000 / 333333 = 30. The bit rate
        // for 1280x720 YUY2 at 30 is then 1,843,200 * 30 * 8 = 442,368,000.
        const int64_t rate = 10'000'000 / c.interval;
        EXPECT_EQ(sent.avgTimePerFrame, c.interval) << c.rate;
        EXPECT_EQ(sent.bitRate, int64_t(format.frameBytes) * rate * 8);
        EXPECT_EQ(sent.width, format.width);
        EXPECT_EQ(sent.height, format.height);
        // bitCount is 16 in both rows, the MJPG one included.
        EXPECT_EQ(sent.bitCount, 16);
        EXPECT_EQ(sent.sampleSize, format.frameBytes);
        EXPECT_EQ(sent.subtype, format.subtype);
        EXPECT_TRUE(CapsAre(camera.appliedCaps, c.caps));
    }
}

TEST(ApplyFormat, RejectsBadIndexesAndKeepsTheLastGoodCapsOnFailure)
{
    CaptureDevice camera = CameraWith({MakeVideoCapability("YUY2", 640, 480, 30)});
    FakeMediaPin pin;
    // A null pin and each index outside formats, including INT_MIN, give kMediaFalse without
    // sending any request.
    EXPECT_EQ(ApplyStreamFormat(camera, nullptr, 0, 25), kMediaFalse);
    for (int index : {-1, 1, std::numeric_limits<int>::min()})
        EXPECT_EQ(ApplyStreamFormat(camera, &pin, index, 25), kMediaFalse) << index;
    EXPECT_TRUE(pin.setRequests.empty());

    ASSERT_EQ(ApplyStreamFormat(camera, &pin, 0, 25), kMediaOk);
    const SharedCaps good = camera.appliedCaps;
    // A failed set leaves appliedCaps pointing at the same caps object as the last success.
    pin.setFormatResult = kMediaFail;
    EXPECT_EQ(ApplyStreamFormat(camera, &pin, 0, 30), kMediaFail);
    EXPECT_EQ(camera.appliedCaps.get(), good.get());
    // When reading the current format fails, no set is sent. The count stays at two: the
    // successful request and the one whose set failed.
    pin.getFormatResult = kMediaFail;
    EXPECT_EQ(ApplyStreamFormat(camera, &pin, 0, 30), kMediaFail);
    EXPECT_EQ(pin.setRequests.size(), 2u);

    // A pin whose current format is not video info is reported as ok without any set request.
    FakeMediaPin otherFormatType;
    otherFormatType.current.videoInfo = false;
    EXPECT_EQ(ApplyStreamFormat(camera, &otherFormatType, 0, 30), kMediaOk);
    EXPECT_TRUE(otherFormatType.setRequests.empty());
}

// A camera's one output pin carries its picture; a camera without one cannot stream.
TEST(OutputPins, TheCamerasOutputCarriesThePictureAndNoOutputIsNoCamera)
{
    auto output = std::make_shared<FakeMediaPin>();
    // The same pin object is reused in both passes. With it, the filter's only pin becomes
    // mainPin. Without it, mainPin stays null and the result is kMediaFalse.
    for (const bool withPin : {true, false}) {
        auto filter = std::make_shared<FakeMediaFilter>();
        if (withPin)
            filter->pins = {output};
        CaptureDevice camera;
        camera.filter = filter;
        EXPECT_EQ(ClassifyOutputPins(camera), withPin ? kMediaOk : kMediaFalse);
        EXPECT_EQ(camera.mainPin, withPin ? std::static_pointer_cast<MediaPin>(output) : nullptr);
    }
    // A camera with no filter at all also gives kMediaFalse.
    CaptureDevice unbound;
    EXPECT_EQ(ClassifyOutputPins(unbound), kMediaFalse);
}

// The fake camera's one pin offers 640x480 YUY2, a zero-size capability and 720p MJPG. Only
// brightness has a picture control. installed is declared after platform, so it is constructed
// after the backend it refers to and destroyed before it.
class OpenSequence : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = platform.AddCamera(QStringLiteral("Cam"), QStringLiteral("/dev/video0"));
        pin = device->filter->pins.front();
        pin->capabilities = {MakeVideoCapability("YUY2", 640, 480, 30), MakeVideoCapability("YUY2", 0, 0, 30),
                             MakeVideoCapability("MJPG", 1280, 720, 30)};
        controls = std::make_shared<FakeMediaControls>();
        controls->Add(PictureIdBrightness, 0, 255, 1, 128, 100);
        device->filter->pictureControls = controls;
        // Enumeration must find exactly this one camera. Each test then opens cameras[0].
        ASSERT_EQ(EnumerateVideoDevices(cameras), 1);
    }

    FakeMediaBackend platform;
    ScopedMediaBackend installed{platform};
    std::shared_ptr<FakeMediaDevice> device;
    std::shared_ptr<FakeMediaPin> pin;
    std::shared_ptr<FakeMediaControls> controls;
    std::vector<CaptureDevice> cameras;
};

TEST_F(OpenSequence, BindsFindsPinsReadsFormatsAndPropertiesOnceOnly)
{
    CaptureDevice& camera = cameras[0];
    ASSERT_EQ(OpenCaptureDevice(camera), kMediaOk);
    EXPECT_TRUE(camera.opened);
    EXPECT_TRUE(camera.filter);
    EXPECT_EQ(camera.mainPin, std::static_pointer_cast<MediaPin>(pin));
    ASSERT_EQ(camera.formats.size(), 2u);  // the zero-size capability left no gap
    EXPECT_EQ(camera.formats[1].index, 1);
    EXPECT_EQ(camera.formats[1].subtype, QStringLiteral("MJPG"));
    EXPECT_TRUE(camera.properties[0].available);
    EXPECT_EQ(camera.properties[0].value, 100);
    EXPECT_FALSE(camera.properties[1].available);

    // Opening again touches nothing.
    controls->controls[PictureIdBrightness].value = 7;
    EXPECT_EQ(OpenCaptureDevice(camera), kMediaOk);
    EXPECT_EQ(device->binds, 1);
    EXPECT_EQ(device->filter->pinEnumerations, 1);
    EXPECT_EQ(pin->capabilityReads, 1);
    EXPECT_EQ(camera.properties[0].value, 100);
    EXPECT_EQ(platform.listings, 1);  // bound through its own entry, no second search
}

TEST_F(OpenSequence, ACameraWithoutPictureControlsStillOpens)
{
    // With pictureControls removed, pictureAmp stays null and every slot is unavailable, yet the
    // open succeeds with the same formats.
    device->filter->pictureControls.reset();
    CaptureDevice& camera = cameras[0];
    ASSERT_EQ(OpenCaptureDevice(camera), kMediaOk);
    EXPECT_FALSE(camera.pictureAmp);
    for (const PictureProperty& property : camera.properties)
        EXPECT_FALSE(property.available);
    EXPECT_EQ(camera.formats.size(), 2u);
}

TEST_F(OpenSequence, FailuresLeaveTheCameraClosedAndCanBeRetried)
{
    CaptureDevice& camera = cameras[0];
    // A failed capability read fails the open before the picture controls are taken, so pictureAmp
    // stays unset. Once reading works, a second open succeeds with the same two formats.
    pin->capabilitiesResult = kMediaFail;
    EXPECT_EQ(OpenCaptureDevice(camera), kMediaFail);
    EXPECT_FALSE(camera.opened);
    EXPECT_FALSE(camera.pictureAmp);

    pin->capabilitiesResult = kMediaOk;
    EXPECT_EQ(OpenCaptureDevice(camera), kMediaOk);
    EXPECT_TRUE(camera.opened);
    EXPECT_TRUE(camera.pictureAmp);
    EXPECT_EQ(camera.formats.size(), 2u);

    // A filter whose only pin is an input has no output to carry the picture, so the open gives
    // kMediaFalse.
    CaptureDevice inputOnly;
    auto filter = std::make_shared<FakeMediaFilter>();
    filter->pins = {std::make_shared<FakeMediaPin>()};
    filter->pins[0]->direction = PinDirection::Input;
    inputOnly.filter = filter;
    EXPECT_EQ(OpenCaptureDevice(inputOnly), kMediaFalse);
    EXPECT_FALSE(inputOnly.opened);
}

TEST_F(OpenSequence, AnUnbindableCameraDoesNotOpen)
{
    // A bind that reports the device gone gives kMediaFalse and leaves filter unset.
    device->bindResult = kMediaDeviceGone;
    EXPECT_EQ(OpenCaptureDevice(cameras[0]), kMediaFalse);
    EXPECT_FALSE(cameras[0].opened);
    EXPECT_FALSE(cameras[0].filter);
}

TEST_F(OpenSequence, OneUnreadableCapabilityDoesNotSpoilTheOthers)
{
    MediaCapability unreadable = MakeVideoCapability("YUY2", 320, 240, 30);
    unreadable.result = kMediaFail;
    // Pushed after the three readable capabilities, the failing one is skipped, and the open still
    // succeeds with two formats.
    pin->capabilities.push_back(unreadable);  // the last one fails
    ASSERT_EQ(OpenCaptureDevice(cameras[0]), kMediaOk);
    EXPECT_EQ(cameras[0].formats.size(), 2u);

    // These call EnumerateStreamFormats directly on a mainPin without opening. It fails when every
    // capability fails to read, and succeeds with an empty list when there are none.
    CaptureDevice allBad;
    allBad.mainPin = std::make_shared<FakeMediaPin>();
    static_cast<FakeMediaPin&>(*allBad.mainPin).capabilities = {unreadable, unreadable};
    EXPECT_EQ(EnumerateStreamFormats(allBad), kMediaFail);

    CaptureDevice noCapabilities;
    noCapabilities.mainPin = std::make_shared<FakeMediaPin>();
    EXPECT_EQ(EnumerateStreamFormats(noCapabilities), kMediaOk);
    EXPECT_TRUE(noCapabilities.formats.empty());
}

// Both kept formats are presets that reach 25 fps, so both are offered, with the larger 1280x720
// MJPG first. It is applied at the 25 fps asked for.
TEST_F(OpenSequence, CameraStartOffersTheLargestSizeAndAppliesIt)
{
    CaptureDevice& camera = cameras[0];
    ASSERT_EQ(OpenCaptureDevice(camera), kMediaOk);
    std::vector<StreamFormat> offered;
    BuildResolutionList(camera, offered);
    ASSERT_EQ(offered.size(), 2u);
    ASSERT_EQ(ApplyStreamFormat(camera, camera.mainPin.get(), offered[0].index, 25), kMediaOk);
    EXPECT_TRUE(CapsAre(camera.appliedCaps, "image/jpeg,width=1280,height=720,framerate=25/1"));
}

}  // namespace
