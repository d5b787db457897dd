// The synthetic camera and microphone in real GStreamer pipelines: what the device monitor
// lists, that every advertised format really plays, the numbered frames, the colour
// balance, the tone, the unplugged device and bad description files.

#include "FrameStamp.h"
#include "SyntheticGst.h"

#include <gtest/gtest.h>

#include <gst/audio/audio.h>
#include <gst/video/colorbalance.h>
#include <gst/video/video.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>

using namespace synthetic;

namespace {

// Cameras and microphones interleaved, so the order of the file is visible; odd
// capabilities included: zero rates, 1600x1200, a zero size, a size in two formats, a range.
const QByteArray kDescription = R"(# two cameras, two microphones
camera name="Камера один" path=/dev/vistrel-synthetic/cam0 formats=YUY2:640x480@30/15,MJPG:1280x720@30,YUY2:1280x720@10,I420:1600x1200@30,YUY2:0x0@30,MJPG:640x480@0,UYVY:320x240@5-30

microphone name="Микрофон A" path=/dev/vistrel-synthetic/mic0 freq=1000 rate=44100 channels=2
camera name="Cam Two" path=/dev/vistrel-synthetic/cam1 formats=BGRx:320x240@30,RGB:320x240@15,xRGB:160x120@30,BGR:320x240@30,YV12:320x240@30,I420:352x288@25,YUY2:320x240@0,YUY2:320x240@5-30
microphone name="Mic B" path=/dev/vistrel-synthetic/mic1
)";

// Each test built on this fixture calls StartGStreamer, which only acts the first time. It then
// points the description variable at a fresh copy of kDescription and probes every device class,
// so `devices` holds the monitor's list in its order before the test body runs.
struct CamerasFixture : ::testing::Test {
    void SetUp() override
    {
        StartGStreamer();
        UseDescription(kDescription);
        devices = ProbeDevices();
    }
    // Looks the device up by display name and creates an element named "camera". It returns null
    // when no device has that name, so callers assert on the result before using it.
    OwnedElement CreateSource(const std::string& name)
    {
        GstDevice* device = FindDevice(devices, name);
        return device ? AdoptFloating(gst_device_create_element(device, "camera")) : nullptr;
    }
    // These references are owned by the fixture, so the raw GstDevice pointers that FindDevice
    // returns stay valid until the test ends.
    std::vector<OwnedDevice> devices;
};

// Counts only the devices whose "device.api" property reads "vistrel-synthetic". A probe may also
// list devices from providers that were not ranked out, and those must not count.
int SyntheticDevicesIn(const std::vector<OwnedDevice>& devices)
{
    int count = 0;
    for (const OwnedDevice& device : devices)
        if (DeviceProperty(device.get(), "device.api") == "vistrel-synthetic")
            ++count;
    return count;
}

// A new source element named `name` for `device`.
OwnedElement CreateElement(const OwnedDevice& device, const char* name)
{
    return AdoptFloating(gst_device_create_element(device.get(), name));
}

// ToImage returns a null image for anything but BGRx, so a pipeline must end in BGRx caps for this
// to decode a frame number.
int FrameNumber(const OwnedSample& sample)
{
    return DecodeFrameStamp(ToImage(sample.get()));
}

// Used only to print caps in failure messages; a null conversion gives an empty string instead of
// a crash.
std::string CapsText(const GstCaps* caps)
{
    const OwnedString text(gst_caps_to_string(caps));
    return text ? text.get() : "";
}

}  // namespace

// Index i of the probe must match entry i of the table, so this checks file order as well as
// content; cameras and microphones alternate in the file.
TEST_F(CamerasFixture, MonitorListsDescribedDevicesInFileOrder)
{
    struct Expected {
        const char* name;
        const char* deviceClass;
        const char* path;
    };
    const Expected expected[] = {
        {"Камера один", "Video/Source", "/dev/vistrel-synthetic/cam0"},
        {"Микрофон A", "Audio/Source", "/dev/vistrel-synthetic/mic0"},
        {"Cam Two", "Video/Source", "/dev/vistrel-synthetic/cam1"},
        {"Mic B", "Audio/Source", "/dev/vistrel-synthetic/mic1"},
    };
    // Stops the test before the loop indexes `devices[i]` out of range when the count is wrong.
    ASSERT_EQ(devices.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        GstDevice* device = devices[i].get();
        EXPECT_EQ(DisplayName(device), expected[i].name);
        EXPECT_EQ(DeviceClass(device), expected[i].deviceClass);
        EXPECT_EQ(DeviceProperty(device, "device.path"), expected[i].path);
        // DeviceProperty serialises values that are not strings, so a boolean property reads as
        // "true" here just as a string would.
        EXPECT_EQ(DeviceProperty(device, "api.vistrel.synthetic"), "true");
    }
    // A class filter keeps the order too.
    const auto cameras = ProbeDevices("Video/Source");
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(DisplayName(cameras[0].get()), "Камера один");
    EXPECT_EQ(DisplayName(cameras[1].get()), "Cam Two");
}

// Compares structure by structure at the same index, not as sets. This checks that the device
// lists its formats in file order and keeps the odd entries (0x0, a 0/1 rate, a rate range) as
// written.
TEST_F(CamerasFixture, DeviceCapsAreExactlyTheDescribedOnes)
{
    GstDevice* camera = FindDevice(devices, "Камера один");
    ASSERT_NE(camera, nullptr);
    const OwnedCaps caps(gst_device_get_caps(camera));
    const OwnedCaps expected(gst_caps_from_string(
        "video/x-raw, format=YUY2, width=640, height=480, framerate={ 30/1, 15/1 }, pixel-aspect-ratio=1/1; "
        "image/jpeg, width=1280, height=720, framerate=30/1, pixel-aspect-ratio=1/1; "
        "video/x-raw, format=YUY2, width=1280, height=720, framerate=10/1, pixel-aspect-ratio=1/1; "
        "video/x-raw, format=I420, width=1600, height=1200, framerate=30/1, pixel-aspect-ratio=1/1; "
        "video/x-raw, format=YUY2, width=0, height=0, framerate=30/1, pixel-aspect-ratio=1/1; "
        "image/jpeg, width=640, height=480, framerate=0/1, pixel-aspect-ratio=1/1; "
        "video/x-raw, format=UYVY, width=320, height=240, framerate=[ 5/1, 30/1 ], pixel-aspect-ratio=1/1"));
    // Equal sizes are asserted first so that index i is valid in both caps inside the loop.
    ASSERT_EQ(gst_caps_get_size(caps.get()), gst_caps_get_size(expected.get()));
    for (guint i = 0; i < gst_caps_get_size(caps.get()); ++i) {
        SCOPED_TRACE(i);
        const GstStructure* structure = gst_caps_get_structure(caps.get(), i);
        EXPECT_TRUE(gst_structure_is_equal(structure, gst_caps_get_structure(expected.get(), i)))
            << OwnedString(gst_structure_to_string(structure)).get();
    }
    // The element offers the same caps on its pad before it runs.
    const OwnedElement source = CreateSource("Камера один");
    ASSERT_NE(source, nullptr);
    const OwnedPad pad(gst_element_get_static_pad(source.get(), "src"));
    const OwnedCaps padCaps(gst_pad_query_caps(pad.get(), nullptr));
    // Strict equality also compares structure by structure in order, so the pad must offer the
    // device caps in the same order, not merely the same set.
    EXPECT_TRUE(gst_caps_is_strictly_equal(padCaps.get(), caps.get()));

    GstDevice* microphone = FindDevice(devices, "Микрофон A");
    ASSERT_NE(microphone, nullptr);
    const OwnedCaps micCaps(gst_device_get_caps(microphone));
    const OwnedCaps micExpected(
        gst_caps_from_string("audio/x-raw, format=S16LE, layout=interleaved, rate=44100, channels=2"));
    // Set equality is enough for the single microphone structure: S16LE interleaved at the
    // described rate and channel count.
    EXPECT_TRUE(gst_caps_is_equal(micCaps.get(), micExpected.get()));
}

// Every advertised format negotiates and delivers numbered frames of that format and size.
struct FormatCase {
    // Display name of a camera in kDescription, resolved through CreateSource.
    const char* camera;
    const char* caps;       // what the consumer asks for
    const char* format;     // expected negotiated format ("" for JPEG)
    int width, height;
    // 0 stands for a variable rate, which negotiates as framerate 0/1.
    int rateNumerator;      // expected negotiated rate
};

// Combines the fixture's probed devices with one FormatCase per instance.
class FormatsTest : public CamerasFixture, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatsTest, NegotiatesAndDeliversNumberedFrames)
{
    const FormatCase& c = GetParam();
    // `rfind(..., 0) == 0` is a prefix test: only caps that begin with "image/jpeg" select the
    // JPEG decoding path and the structure-name check.
    const bool jpeg = std::string(c.caps).rfind("image/jpeg", 0) == 0;
    // The consumer's caps, then a decoder/converter to BGRx, scaled to 320 px wide as the
    // smallest preview would be.
    const std::string tail = std::string(c.caps) + " ! identity name=negotiated ! " + (jpeg ? "jpegdec ! " : "")
        + "videoconvert ! videoscale ! video/x-raw,format=BGRx,width=320";
    // WithSource returns null both for a null source (an unknown camera name) and for a tail that
    // fails to parse.
    auto pipeline = Pipeline::WithSource(CreateSource(c.camera), tail);
    ASSERT_NE(pipeline, nullptr);
    ASSERT_TRUE(pipeline->Play());

    std::vector<int> numbers;
    // Six frames are pulled before the caps are read, which also makes sure negotiation has
    // finished on the identity pad.
    for (int i = 0; i < 6; ++i) {
        const OwnedSample sample = pipeline->Pull();
        ASSERT_NE(sample, nullptr) << "no frame " << i;
        numbers.push_back(FrameNumber(sample));
    }
    const OwnedElement identity = pipeline->Element("negotiated");
    const OwnedPad pad(gst_element_get_static_pad(identity.get(), "src"));
    const OwnedCaps caps(gst_pad_get_current_caps(pad.get()));
    ASSERT_NE(caps, nullptr);
    const GstStructure* s = gst_caps_get_structure(caps.get(), 0);
    // rateN starts at -1 so that a missing framerate field cannot pass for the expected 0 of the
    // variable-rate cases.
    int width = 0, height = 0, rateN = -1, rateD = 0;
    gst_structure_get_int(s, "width", &width);
    gst_structure_get_int(s, "height", &height);
    gst_structure_get_fraction(s, "framerate", &rateN, &rateD);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(rateN, c.rateNumerator);
    if (jpeg) {
        EXPECT_TRUE(gst_structure_has_name(s, "image/jpeg"));
    } else {
        EXPECT_STREQ(gst_structure_get_string(s, "format"), c.format);
    }

    // Numbering must start at 0 on each start and go up by one per frame with no gaps, e.g.
    // 0,1,2,3,4,5.
    for (size_t i = 0; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i], static_cast<int>(i)) << "frame " << i;
}

// Test names use the case index, because camera names contain spaces and non-ASCII letters, which
// gtest does not accept in parameter names.
INSTANTIATE_TEST_SUITE_P(
    EveryAdvertisedFormat, FormatsTest,
    ::testing::Values(
        FormatCase{"Камера один", "video/x-raw,format=YUY2,width=640,height=480,framerate=15/1", "YUY2", 640, 480, 15},
        FormatCase{"Камера один", "image/jpeg,width=1280,height=720", "", 1280, 720, 30},
        FormatCase{"Камера один", "video/x-raw,format=YUY2,width=1280,height=720", "YUY2", 1280, 720, 10},
        FormatCase{"Камера один", "video/x-raw,format=I420,width=1600,height=1200", "I420", 1600, 1200, 30},
        // A rate of 0 is offered and honoured (frames still flow).
        FormatCase{"Камера один", "image/jpeg,width=640,height=480", "", 640, 480, 0},
        // A range settles on 30 unless the consumer asks for a rate.
        FormatCase{"Камера один", "video/x-raw,format=UYVY", "UYVY", 320, 240, 30},
        FormatCase{"Камера один", "video/x-raw,format=UYVY,framerate=7/1", "UYVY", 320, 240, 7},
        FormatCase{"Cam Two", "video/x-raw,format=BGRx", "BGRx", 320, 240, 30},
        FormatCase{"Cam Two", "video/x-raw,format=RGB", "RGB", 320, 240, 15},
        FormatCase{"Cam Two", "video/x-raw,format=xRGB", "xRGB", 160, 120, 30},
        FormatCase{"Cam Two", "video/x-raw,format=BGR", "BGR", 320, 240, 30},
        FormatCase{"Cam Two", "video/x-raw,format=YV12", "YV12", 320, 240, 30},
        FormatCase{"Cam Two", "video/x-raw,format=I420", "I420", 352, 288, 25},
        // Asked for by its rate, the variable one too; a size listed at a variable rate and at
        // a range of rates gives either.
        FormatCase{"Камера один", "image/jpeg,width=640,height=480,framerate=0/1", "", 640, 480, 0},
        FormatCase{"Cam Two", "video/x-raw,format=YUY2,framerate=0/1", "YUY2", 320, 240, 0},
        FormatCase{"Cam Two", "video/x-raw,format=YUY2,framerate=20/1", "YUY2", 320, 240, 20}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return "case" + std::to_string(info.index); });

// With only an identity before the appsink nothing is constrained. The source must pick its first
// listed structure (YUY2 640x480) at the first rate of its list, {30, 15}, so 30/1. A subset check
// allows the extra fields in the sample caps, such as pixel-aspect-ratio.
TEST_F(CamerasFixture, ConsumerWithoutWishesGetsTheFirstUsableFormat)
{
    auto pipeline = Pipeline::WithSource(CreateSource("Камера один"), "identity name=negotiated");
    ASSERT_NE(pipeline, nullptr);
    ASSERT_TRUE(pipeline->Play());
    const OwnedSample sample = pipeline->Pull();
    ASSERT_NE(sample, nullptr);
    const OwnedCaps expected(gst_caps_from_string("video/x-raw,format=YUY2,width=640,height=480,framerate=30/1"));
    EXPECT_TRUE(gst_caps_is_subset(gst_sample_get_caps(sample.get()), expected.get()))
        << CapsText(gst_sample_get_caps(sample.get()));
}

TEST_F(CamerasFixture, FramesCountWithoutGapsAtASteadyRate)
{
    auto pipeline = Pipeline::WithSource(CreateSource("Камера один"),
                                         "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1 ! "
                                         "videoconvert ! video/x-raw,format=BGRx");
    ASSERT_NE(pipeline, nullptr);
    ASSERT_TRUE(pipeline->Play());
    // NONE marks that there is no previous frame yet, so the first frame skips the spacing check.
    GstClockTime previous = GST_CLOCK_TIME_NONE;
    for (int i = 0; i < 45; ++i) {
        const OwnedSample sample = pipeline->Pull();
        ASSERT_NE(sample, nullptr) << "frame " << i;
        EXPECT_EQ(FrameNumber(sample), i);
        const GstClockTime pts = GST_BUFFER_PTS(gst_sample_get_buffer(sample.get()));
        ASSERT_TRUE(GST_CLOCK_TIME_IS_VALID(pts));
        if (GST_CLOCK_TIME_IS_VALID(previous)) {
            const double step = static_cast<double>(pts - previous) / GST_MSECOND;
            EXPECT_NEAR(step, 1000.0 / 30, 1.0) << "frame " << i;
        }
        previous = pts;
    }
}

// The capsfilter "wish" first allows 640x480. The raw sink side rules out MJPG, so YUY2 is
// negotiated. It is then changed while the pipeline is in READY, which stops streaming but keeps
// the elements. After the restart the only raw 1280x720 entry (YUY2 @10) is used, and its first
// frame must be numbered 0 again.
TEST_F(CamerasFixture, StoppingAndRestartingWithOtherCapsRestartsNumberingAtTheNewSize)
{
    auto pipeline = Pipeline::WithSource(CreateSource("Камера один"),
                                         "capsfilter name=wish caps=video/x-raw,width=640,height=480 ! "
                                         "videoconvert ! video/x-raw,format=BGRx");
    ASSERT_NE(pipeline, nullptr);
    ASSERT_TRUE(pipeline->Play());
    // These samples are discarded; they only show the first configuration was streaming before the
    // stop.
    for (int i = 0; i < 3; ++i)
        pipeline->Pull();
    gst_element_set_state(pipeline->Get(), GST_STATE_READY);
    const OwnedElement wish = pipeline->Element("wish");
    const OwnedCaps caps(gst_caps_from_string("video/x-raw,width=1280,height=720"));
    g_object_set(wish.get(), "caps", caps.get(), nullptr);
    ASSERT_TRUE(pipeline->Play());
    const OwnedSample sample = pipeline->Pull();
    ASSERT_NE(sample, nullptr);
    const QImage image = ToImage(sample.get());
    EXPECT_EQ(image.size(), QSize(1280, 720));
    EXPECT_EQ(DecodeFrameStamp(image), 0);
}

// Each colour-balance channel visibly changes the picture; brightness raises the luma, and
// the frame stamp survives every change.
TEST_F(CamerasFixture, ColourBalanceChannelsChangeThePicture)
{
    // The element stays owned by the test until it is moved into the pipeline below; `balance` is
    // a raw pointer into it.
    OwnedElement source = CreateSource("Cam Two");
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(GST_IS_COLOR_BALANCE(source.get()));
    // The pipeline below takes the camera and keeps it for the rest of the test.
    GstColorBalance* balance = GST_COLOR_BALANCE(source.get());
    std::vector<std::string> names;
    // The channel list belongs to the element and is not freed here.
    for (const GList* item = gst_color_balance_list_channels(balance); item; item = item->next) {
        auto* channel = GST_COLOR_BALANCE_CHANNEL(item->data);
        names.push_back(channel->label);
        EXPECT_EQ(channel->min_value, -1000);
        EXPECT_EQ(channel->max_value, 1000);
        EXPECT_EQ(gst_color_balance_get_value(balance, channel), 0);
    }
    // The order is checked too: the brightness test below takes the first channel of the list.
    EXPECT_EQ(names, (std::vector<std::string>{"BRIGHTNESS", "CONTRAST", "HUE", "SATURATION"}));

    auto pipeline = Pipeline::WithSource(std::move(source), "video/x-raw,format=BGRx,width=320,height=240");
    ASSERT_NE(pipeline, nullptr);
    ASSERT_TRUE(pipeline->Play());
    // Pulls four samples and keeps the last one, so that frames queued before a value change are
    // skipped. It returns a null image on a pull timeout, and the assertions below turn that into
    // a failure instead of a crash.
    auto nextImage = [&] {
        // Skip frames already queued before the change.
        QImage image;
        for (int i = 0; i < 4; ++i) {
            const OwnedSample sample = pipeline->Pull();
            if (!sample)
                return QImage();
            image = ToImage(sample.get());
        }
        return image;
    };
    // Returns the channel with that label, or null if none matches; the caller asserts on the
    // result.
    auto channelNamed = [&](const char* name) -> GstColorBalanceChannel* {
        for (const GList* item = gst_color_balance_list_channels(balance); item; item = item->next)
            if (std::string(GST_COLOR_BALANCE_CHANNEL(item->data)->label) == name)
                return GST_COLOR_BALANCE_CHANNEL(item->data);
        return nullptr;
    };
    // How far two pictures differ below the stamp, as a mean absolute difference per channel.
    auto difference = [](const QImage& a, const QImage& b) {
        const int top = framestamp::BandHeight(a.height()) + 1;
        double sum = 0;
        int count = 0;
        for (int y = top; y < a.height(); y += 3)
            for (int x = 0; x < a.width(); x += 3) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
                count += 3;
            }
        return sum / count;
    };
    struct ChannelCase {
        const char* channel;
        int value;
    };
    // All four values are inside the channel range of -1000..1000; the value above that range is
    // checked separately below.
    const ChannelCase cases[] = {{"BRIGHTNESS", 500}, {"CONTRAST", -700}, {"HUE", 500}, {"SATURATION", -1000}};
    for (const ChannelCase& c : cases) {
        SCOPED_TRACE(c.channel);
        GstColorBalanceChannel* channel = channelNamed(c.channel);
        ASSERT_NE(channel, nullptr);
        // Compare with the unchanged picture of the same moment: the bars scroll, so take
        // the reference right before the change and allow for the motion of a few frames.
        gst_color_balance_set_value(balance, channel, 0);
        const QImage before = nextImage();
        const QImage beforeAgain = nextImage();
        gst_color_balance_set_value(balance, channel, c.value);
        EXPECT_EQ(gst_color_balance_get_value(balance, channel), c.value);
        const QImage after = nextImage();
        ASSERT_FALSE(before.isNull());
        ASSERT_FALSE(after.isNull());
        // `motion` is how much two unchanged pictures differ purely from the scrolling bars. The
        // change must exceed that by more than 15 per channel.
        const double motion = difference(before, beforeAgain);
        EXPECT_GT(difference(beforeAgain, after), motion + 15) << "motion alone differs by " << motion;
        // The stamp must still decode to a frame number (zero or more) after the colour change.
        EXPECT_GE(DecodeFrameStamp(after), 0);
        if (std::string(c.channel) == "BRIGHTNESS") {
            // Brightness +500 must raise the mean luma below the stamp by more than 60 levels out
            // of 255.
            EXPECT_GT(MeanLumaBelowStamp(after), MeanLumaBelowStamp(beforeAgain) + 60);
        }
        // Reset so the next channel is measured against an otherwise neutral picture.
        gst_color_balance_set_value(balance, channel, 0);
    }
    // Values beyond the range are clamped.
    gst_color_balance_set_value(balance, channelNamed("BRIGHTNESS"), 5000);
    EXPECT_EQ(gst_color_balance_get_value(balance, channelNamed("BRIGHTNESS")), 1000);
}

// Each call of `luma` builds its own source, sets brightness before any pipeline exists, and plays
// only then. Its first frame therefore shows whether the value applies from the start.
TEST_F(CamerasFixture, BrightnessSetBeforeStartAppliesFromTheFirstFrame)
{
    ASSERT_NE(FindDevice(devices, "Cam Two"), nullptr);
    auto luma = [&](int brightness) {
        OwnedElement source = CreateSource("Cam Two");
        GstColorBalance* balance = GST_COLOR_BALANCE(source.get());
        // Takes the first listed channel, which the colour-balance test shows is BRIGHTNESS.
        auto* channel = GST_COLOR_BALANCE_CHANNEL(gst_color_balance_list_channels(balance)->data);
        gst_color_balance_set_value(balance, channel, brightness);
        auto pipeline = Pipeline::WithSource(std::move(source), "video/x-raw,format=BGRx,width=320,height=240");
        EXPECT_TRUE(pipeline->Play());
        const OwnedSample sample = pipeline->Pull();
        EXPECT_NE(sample, nullptr);
        // A missing sample is recorded as a failure by the EXPECT above and scored 0. The pipeline
        // is torn down when the lambda returns.
        return sample ? MeanLumaBelowStamp(ToImage(sample.get())) : 0;
    };
    // Raising brightness must add more than 60 to the luma, and lowering it must take away more
    // than 40.
    EXPECT_GT(luma(500), luma(0) + 60);
    EXPECT_LT(luma(-500), luma(0) - 40);
}

// Collects at least half a second of the left channel (22050 samples at 44100 Hz) and checks that
// it is loud and has the described 1000 Hz frequency.
TEST_F(CamerasFixture, MicrophoneProducesTheDescribedTone)
{
    GstDevice* device = FindDevice(devices, "Микрофон A");
    ASSERT_NE(device, nullptr);
    auto pipeline = Pipeline::WithSource(AdoptFloating(gst_device_create_element(device, "mic")),
                                         "audio/x-raw,format=S16LE,rate=44100,channels=2");
    ASSERT_NE(pipeline, nullptr);
    ASSERT_TRUE(pipeline->Play());
    std::vector<int16_t> left;
    while (left.size() < 44100 / 2) {
        const OwnedSample sample = pipeline->Pull();
        ASSERT_NE(sample, nullptr);
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample.get());
        ASSERT_TRUE(gst_buffer_map(buffer, &map, GST_MAP_READ));
        const auto* samples = reinterpret_cast<const int16_t*>(map.data);
        // Interleaved stereo S16: map.size/2 is the number of int16 values, and a step of 2 takes
        // each left sample. `i + 1 <` keeps only complete left/right pairs.
        for (size_t i = 0; i + 1 < map.size / 2; i += 2)
            left.push_back(samples[i]);
        gst_buffer_unmap(buffer, &map);
    }
    double energy = 0;
    int crossings = 0;
    for (size_t i = 0; i < left.size(); ++i) {
        energy += double(left[i]) * left[i];
        // Counts sign changes between neighbouring samples; zero counts as non-negative.
        if (i && (left[i - 1] < 0) != (left[i] < 0))
            ++crossings;
    }
    const double rms = std::sqrt(energy / left.size());
    EXPECT_GT(rms, 3000.0);
    // A 1000 Hz sine crosses zero about 2000 times a second.
    const double seconds = double(left.size()) / 44100;
    EXPECT_NEAR(crossings / seconds, 2000.0, 100.0);
}

TEST(SyntheticDevices, UnpluggedCameraStopsWithAnErrorAndNoEos)
{
    // This test does not use the fixture, so it starts GStreamer and sets its own one-camera
    // description.
    StartGStreamer();
    UseDescription("camera name=Flaky path=/dev/vistrel-synthetic/flaky formats=YUY2:320x240@30 fail-after=5\n");
    const auto devices = ProbeDevices();
    ASSERT_EQ(devices.size(), 1u);
    auto pipeline = Pipeline::WithSource(CreateElement(devices[0], "camera"), "videoconvert ! video/x-raw,format=BGRx");
    ASSERT_NE(pipeline, nullptr);
    ASSERT_TRUE(pipeline->Play());
    // fail-after=5 allows exactly frames 0 to 4 before the device reports itself disconnected.
    for (int i = 0; i < 5; ++i) {
        const OwnedSample sample = pipeline->Pull();
        ASSERT_NE(sample, nullptr) << "frame " << i;
        EXPECT_EQ(FrameNumber(sample), i);
    }
    const OwnedError error = pipeline->WaitForError(3000);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(g_error_matches(error.get(), GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ));
    EXPECT_STREQ(error->message, "Device has been disconnected");
    // After the error no further sample may arrive within 500 ms, and neither the bus nor the
    // appsink may report end of stream.
    EXPECT_EQ(pipeline->Pull(500), nullptr);
    EXPECT_FALSE(pipeline->SawEos());
}

// A camera described with a start delay holds its first frame back that long after every
// start, as a USB camera does, and then delivers at its rate from frame 0.
TEST(SyntheticDevices, ACameraWithAStartDelayHoldsItsFirstFrameBackAfterEveryStart)
{
    StartGStreamer();
    UseDescription("camera name=Slow path=/dev/vistrel-synthetic/slow formats=YUY2:320x240@30 start-delay-ms=400\n");
    const auto devices = ProbeDevices();
    ASSERT_EQ(devices.size(), 1u);
    auto pipeline = Pipeline::WithSource(CreateElement(devices[0], "camera"), "videoconvert ! video/x-raw,format=BGRx");
    ASSERT_NE(pipeline, nullptr);
    // Runs twice. The second run stops to READY and plays again, so the start delay must apply to
    // a restart as well, not only to the first start.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "restart");
        if (start > 0) {
            ASSERT_NE(gst_element_set_state(pipeline->Get(), GST_STATE_READY), GST_STATE_CHANGE_FAILURE);
        }
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(pipeline->Play());
        const OwnedSample first = pipeline->Pull(3000);
        const auto waited = std::chrono::steady_clock::now() - started;
        ASSERT_NE(first, nullptr);
        // 390 ms leaves 10 ms of slack against the 400 ms delay; 1500 ms is the upper bound for a
        // loaded machine.
        EXPECT_GE(waited, std::chrono::milliseconds(390));
        EXPECT_LT(waited, std::chrono::milliseconds(1500));
        EXPECT_EQ(FrameNumber(first), 0);
        // Then the frames come at the camera's rate, not in a burst of held-back ones: frame 15
        // is due 500 ms after frame 0, a burst would bring it at once. The margin is for a
        // loaded machine, where this thread may take the first frame late.
        const auto afterFirst = std::chrono::steady_clock::now();
        for (int i = 1; i <= 15; ++i) {
            const OwnedSample sample = pipeline->Pull(1000);
            ASSERT_NE(sample, nullptr);
            EXPECT_EQ(FrameNumber(sample), i);
        }
        // At 30 fps, frames 1 to 15 take 500 ms, so a burst of held-back frames would finish far
        // below the 250 ms threshold.
        EXPECT_GE(std::chrono::steady_clock::now() - afterFirst, std::chrono::milliseconds(250));
    }
}

// In MJPG replay mode the camera sends a loop of frames encoded once: they decode, their
// stamps go round the loop, their true numbers (in the buffer offset) keep counting, and they
// keep coming at the camera's rate past the end of the loop; a fixed and a variable rate alike.
TEST(SyntheticDevices, AnMjpgReplayCameraSendsItsLoopRoundAndRoundWithCountingNumbers)
{
    StartGStreamer();
    UseDescription("camera name=Replay path=/dev/vistrel-synthetic/replay formats=MJPG:640x360@30,MJPG:320x240@0 "
                   "mjpg-replay=4\n");
    const auto devices = ProbeDevices();
    ASSERT_EQ(devices.size(), 1u);
    // The same loop is checked at a fixed rate (640x360@30) and at a variable one (320x240@0).
    // Both must deliver frames about 33.3 ms apart.
    for (const char* caps : {"image/jpeg,width=640,height=360", "image/jpeg,width=320,height=240"}) {
        SCOPED_TRACE(caps);
        auto pipeline = Pipeline::WithSource(CreateElement(devices[0], "camera"),
                                             std::string(caps) + " ! identity name=numbers ! jpegdec ! videoconvert "
                                             "! video/x-raw,format=BGRx");
        ASSERT_NE(pipeline, nullptr);
        std::vector<guint64> offsets;
        const OwnedElement numbers = pipeline->Element("numbers");
        const OwnedPad pad(gst_element_get_static_pad(numbers.get(), "src"));
        // The probe records each buffer's offset as it passes the identity, before decoding. The
        // captureless lambda converts to a plain callback, with `offsets` passed as its data.
        gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            static_cast<std::vector<guint64>*>(data)->push_back(GST_BUFFER_OFFSET(GST_PAD_PROBE_INFO_BUFFER(info)));
            return GST_PAD_PROBE_OK;
        }, &offsets, nullptr);
        ASSERT_TRUE(pipeline->Play());
        GstClockTime previous = GST_CLOCK_TIME_NONE;
        for (int i = 0; i < 10; ++i) {
            const OwnedSample sample = pipeline->Pull(3000);
            ASSERT_NE(sample, nullptr) << "no frame " << i;
            // mjpg-replay=4 loops four encoded frames, so the stamps run 0,1,2,3,0,1,… while the
            // offsets keep counting.
            EXPECT_EQ(FrameNumber(sample), i % 4) << "frame " << i;
            const GstClockTime pts = GST_BUFFER_PTS(gst_sample_get_buffer(sample.get()));
            if (GST_CLOCK_TIME_IS_VALID(previous)) {
                EXPECT_NEAR(double(pts - previous) / GST_MSECOND, 1000.0 / 30, 1.0) << "frame " << i;
            }
            previous = pts;
        }
        // Stopped first: the probe writes from the streaming thread.
        ASSERT_NE(gst_element_set_state(pipeline->Get(), GST_STATE_NULL), GST_STATE_CHANGE_FAILURE);
        // The probe may have seen more buffers than were pulled, because the appsink queues up to
        // 200. Only the first 10 are checked, and they must be 0 to 9.
        ASSERT_GE(offsets.size(), 10u);
        for (size_t i = 0; i < 10; ++i)
            EXPECT_EQ(offsets[i], i);
    }
}

TEST(SyntheticDevices, UnpluggedMicrophoneStopsWithAnError)
{
    // A microphone that fails after 200 ms. The empty tail connects it straight to the appsink,
    // and the test only waits on the bus.
    StartGStreamer();
    UseDescription("microphone name=Flaky path=/dev/vistrel-synthetic/flaky fail-after-ms=200\n");
    const auto devices = ProbeDevices();
    ASSERT_EQ(devices.size(), 1u);
    auto pipeline = Pipeline::WithSource(CreateElement(devices[0], "mic"), "");
    ASSERT_NE(pipeline, nullptr);
    ASSERT_TRUE(pipeline->Play());
    const OwnedError error = pipeline->WaitForError(3000);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(g_error_matches(error.get(), GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ));
    EXPECT_STREQ(error->message, "Device has been disconnected");
    EXPECT_FALSE(pipeline->SawEos());
}

// The element can be used by name in any pipeline description, as gst-launch-1.0 would.
TEST(SyntheticDevices, ElementWorksByNameInAPipelineDescription)
{
    StartGStreamer();
    UseDescription(kDescription);
    struct Case {
        const char* description;
        bool plays;
    };
    const Case cases[] = {
        {"vistreltestcamsrc device-name=\"Cam Two\" ! video/x-raw,format=BGRx ! appsink name=sink", true},
        {"vistreltestcamsrc device-path=/dev/vistrel-synthetic/cam0 ! image/jpeg ! jpegdec ! videoconvert ! "
         "video/x-raw,format=BGRx ! appsink name=sink",
         true},
        {"vistreltestcamsrc formats=MJPG:320x240@30 ! jpegdec ! videoconvert ! video/x-raw,format=BGRx ! "
         "appsink name=sink",
         true},
        // Without a name or formats: a default camera.
        {"vistreltestcamsrc ! videoconvert ! video/x-raw,format=BGRx ! appsink name=sink", true},
        {"vistreltestcamsrc device-name=\"No such camera\" ! appsink name=sink", false},
        // Only a zero size: nothing can be produced.
        {"vistreltestcamsrc formats=YUY2:0x0@30 ! appsink name=sink", false},
        {"vistreltestcamsrc formats=garbage ! appsink name=sink", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        GError* parseError = nullptr;
        OwnedElement element = AdoptFloating(gst_parse_launch(c.description, &parseError));
        // The parse error is freed whatever it holds; only the returned element matters here.
        const OwnedError ignoredParseError(parseError);
        ASSERT_NE(element, nullptr);
        Pipeline pipeline(std::move(element));
        const bool started = pipeline.Play();
        // A pipeline that fails to start is not pulled from; its error must still reach the bus.
        const OwnedSample sample = started ? pipeline.Pull(5000) : nullptr;
        if (c.plays) {
            ASSERT_NE(sample, nullptr);
            EXPECT_EQ(FrameNumber(sample), 0);
        } else {
            EXPECT_EQ(sample, nullptr);
            const OwnedError error = pipeline.WaitForError(2000);
            EXPECT_NE(error, nullptr);
            if (error) {
                // A failure must come with a non-empty message, not just an error code.
                EXPECT_NE(std::string(error->message), "");
            }
        }
    }
}

// A description that cannot be used gives one clear message and no devices, never a crash.
struct BadFileCase {
    const char* label;
    const char* text;        // nullptr: the file does not exist
    const char* message;     // part of the expected message
};

class BadDescriptionTest : public ::testing::TestWithParam<BadFileCase> {};

// A bad description must leave no synthetic devices over two probes and print its message only
// once.
TEST_P(BadDescriptionTest, GivesAMessageAndNoDevices)
{
    StartGStreamer();
    const BadFileCase& c = GetParam();
    std::string path;
    if (c.text) {
        path = UseDescription(c.text);
    } else {
        // A path that is never created, so the provider meets an unreadable file.
        path = "/nonexistent/vistrel/devices.txt";
        UseDescriptionPath(path);
    }
    ::testing::internal::CaptureStderr();
    const auto devices = ProbeDevices();
    const auto again = ProbeDevices();
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // Other providers' devices (a GPU's Vulkan device, say) stay on show beside an unusable file.
    EXPECT_EQ(SyntheticDevicesIn(devices), 0);
    EXPECT_EQ(SyntheticDevicesIn(again), 0);
    // The message must name the file that was used, so UseDescription's returned path is searched
    // for.
    EXPECT_NE(printed.find(path), std::string::npos) << printed;
    EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
    // Said once, not at every probe.
    EXPECT_EQ(printed.find(c.message), printed.rfind(c.message)) << printed;
}

// Labels are plain identifiers, so they serve directly as gtest parameter names.
INSTANTIATE_TEST_SUITE_P(
    MissingEmptyMalformed, BadDescriptionTest,
    ::testing::Values(
        BadFileCase{"missing", nullptr, "cannot read the file"},
        BadFileCase{"empty", "", "describes no devices"},
        BadFileCase{"comments_only", "# nothing here\n\n", "describes no devices"},
        BadFileCase{"unknown_format", "camera name=A formats=ZZZZ:640x480@30\n", "line 1: unknown format"},
        BadFileCase{"bad_size", "camera name=A formats=YUY2:640by480@30\n", "line 1: bad frame size"},
        BadFileCase{"bad_rate", "camera name=A formats=YUY2:640x480@30-5\n", "line 1: bad frame rates"},
        BadFileCase{"unterminated_quote", "microphone name=\"Mic\n", "line 1: unterminated quote"},
        BadFileCase{"unknown_kind", "# fine\nspeaker name=A\n", "line 2: unknown device kind"},
        // One bad line spoils the whole file: a half-read set would hide the typo.
        BadFileCase{"one_bad_line", "camera name=A formats=YUY2:640x480@30\nmicrophone name=B freq=loud\n",
                    "line 2: bad value of freq"},
        BadFileCase{"binary_garbage", "\x01\x02\xff\xfe camera\n", "line 1: unknown device kind"}),
    [](const ::testing::TestParamInfo<BadFileCase>& info) { return std::string(info.param.label); });

// With the variable unset and the real providers ranked out by StartGStreamer, the monitor must
// list nothing and stay silent.
TEST(SyntheticDevices, NoDescriptionAndNoRealProvidersGivesAnEmptyMonitor)
{
    StartGStreamer();
    UseNoDescription();
    ::testing::internal::CaptureStderr();
    const auto devices = ProbeDevices();
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(devices.empty());
    // An unset variable is not a fault: nothing is printed.
    EXPECT_EQ(printed.find("Vistrel synthetic devices"), std::string::npos) << printed;
}
