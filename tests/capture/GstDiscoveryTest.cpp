// Discovery, formats and picture properties on real GStreamer with the synthetic devices.

#include "CapsCamera.h"

#include "capture/core/DeviceEnumeration.h"
#include "capture/core/GstCapsFormats.h"
#include "capture/core/GstDeviceListing.h"
#include "capture/core/GstMediaBackend.h"
#include "capture/core/GstOwned.h"
#include "capture/core/PictureProperties.h"
#include "capture/core/StreamFormats.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

// Each test process gets its own registry and device file before GStreamer starts.
class SyntheticDevices : public ::testing::Test {
protected:
    static void Describe(const char* text)
    {
        static QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("devices"));
        std::ofstream(file.toStdString()) << text;
        setenv("VISTREL_SYNTHETIC_DEVICES", file.toUtf8().constData(), 1);
        setenv("GST_REGISTRY_1_0", dir.filePath(QStringLiteral("registry.bin")).toUtf8().constData(), 1);
        setenv("GST_PLUGIN_FEATURE_RANK",
               "v4l2deviceprovider:NONE,pulsedeviceprovider:NONE,alsadeviceprovider:NONE,"
               "pipewiredeviceprovider:NONE,avfdeviceprovider:NONE",
               1);
        const char* binary = std::getenv("VISTREL_BINARY_DIR");
        const std::string plugins = binary ? std::string(binary) + "/capture/testdevices" : VISTREL_TEST_PLUGIN_DIR;
        setenv("GST_PLUGIN_PATH", plugins.c_str(), 1);
        gst_init(nullptr, nullptr);
        InstallMediaBackend(GstreamerMediaBackend());
    }
};

constexpr const char* kTwoOfEach = R"(# two cameras, two microphones
camera name="Синтетическая камера с очень длинным именем" path=/dev/vistrel-synthetic/cam0 formats=YUY2:640x480@30/15,MJPG:1280x720@30,YUY2:1280x720@10,I420:1600x1200@30,YUY2:0x0@30,MJPG:640x480@30,UYVY:320x240@5-30
microphone name="Mic One" path=/dev/vistrel-synthetic/mic0
camera name="Second Camera" path=/dev/vistrel-synthetic/CAM1 formats=YUY2:640x480@30
microphone name="Микрофон" path=/dev/vistrel-synthetic/mic1 freq=880
)";

TEST_F(SyntheticDevices, AreFoundFormattedAndAdjustable)
{
    Describe(kTwoOfEach);

    std::vector<CaptureDevice> cameras;
    ASSERT_EQ(EnumerateVideoDevices(cameras), 2);
    EXPECT_EQ(cameras[0].friendlyName, QStringLiteral("Синтетическая камера с очень д..."));
    EXPECT_EQ(cameras[0].devicePath, QStringLiteral("/dev/vistrel-synthetic/cam0"));
    EXPECT_EQ(cameras[0].deviceKey, QStringLiteral("/dev/vistrel-synthetic/cam0"));
    EXPECT_EQ(cameras[1].friendlyName, QStringLiteral("Second Camera"));
    EXPECT_EQ(cameras[1].deviceKey, QStringLiteral("/dev/vistrel-synthetic/cam1"));
    EXPECT_FALSE(cameras[0].filter);

    std::vector<DeviceInfo> sources;
    ASSERT_EQ(EnumerateAudioDevices(sources), 2);
    EXPECT_EQ(sources[0].friendlyName, QStringLiteral("Mic One"));
    EXPECT_EQ(sources[1].friendlyName, QStringLiteral("Микрофон"));
    EXPECT_EQ(sources[1].devicePath, QStringLiteral("/dev/vistrel-synthetic/mic1"));
    ASSERT_TRUE(sources[0].filter);
    const OwnedElement microphone = AdoptFloating(sources[0].filter->CreateSourceElement("mic"));
    ASSERT_TRUE(microphone);

    // Formats: the zero-size capability is skipped, the rest keep their order.
    CaptureDevice& camera = cameras[0];
    ASSERT_EQ(OpenCaptureDevice(camera), kMediaOk);
    std::vector<QString> formats;
    for (const StreamFormat& f : camera.formats)
        formats.push_back(QStringLiteral("%1 %2x%3 %4-%5").arg(f.subtype).arg(f.width).arg(f.height)
                              .arg(f.minRate).arg(f.maxRate));
    EXPECT_EQ(formats, (std::vector<QString>{"YUY2 640x480 15-30", "MJPG 1280x720 30-30", "YUY2 1280x720 10-10",
                                             "IYUV 1600x1200 30-30", "MJPG 640x480 30-30", "UYVY 320x240 5-30"}));
    EXPECT_EQ(camera.formats[0].frameBytes, 640 * 480 * 2);

    std::vector<StreamFormat> offered;
    BuildResolutionList(camera, offered);
    std::vector<QString> labels;
    for (const StreamFormat& f : offered)
        labels.push_back(ResolutionLabel(f) + " " + f.subtype);
    EXPECT_EQ(labels, (std::vector<QString>{"1280 x 720 (16:9), 720p MJPG", "640 x 480 (4:3), VGA YUY2",
                                            "320 x 240 (4:3), QVGA UYVY"}));

    // 25 fps is not among 30/15: the camera is asked for the nearest rate it has.
    ASSERT_EQ(ApplyStreamFormat(camera, camera.mainPin.get(), offered[1].index, 25), kMediaOk);
    EXPECT_TRUE(CapsAre(camera.appliedCaps, "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1"));
    ASSERT_EQ(ApplyStreamFormat(camera, camera.mainPin.get(), offered[2].index, 25), kMediaOk);
    const QString applied = camera.appliedCaps.ToString();
    EXPECT_TRUE(applied.contains(QStringLiteral("framerate=(fraction)25/1"))) << applied.toStdString();

    // Picture properties come from the colour balance channels.
    const int brightness = PictureSlotOfKind(PictureBrightness);
    ASSERT_TRUE(camera.properties[brightness].available);
    EXPECT_EQ(camera.properties[brightness].minimum, -1000);
    EXPECT_EQ(camera.properties[brightness].maximum, 1000);
    EXPECT_EQ(camera.properties[brightness].defaultValue, 0);
    EXPECT_TRUE(camera.properties[PictureSlotOfKind(PictureSaturation)].available);
    EXPECT_FALSE(camera.properties[PictureSlotOfKind(PictureSharpness)].available);
}

// Mean luma of a few frames of a running source made from the camera's filter.
double MeanLuma(const CaptureDevice& camera, bool raiseMidway, CaptureDevice* adjust)
{
    const OwnedElement pipeline = AdoptFloating(gst_pipeline_new("probe"));
    const OwnedElement source = AdoptFloating(camera.filter->CreateSourceElement("camera"));
    const OwnedElement filter = AdoptFloating(gst_element_factory_make("capsfilter", nullptr));
    const OwnedElement convert = AdoptFloating(gst_element_factory_make("videoconvert", nullptr));
    const OwnedElement sink = AdoptFloating(gst_element_factory_make("appsink", nullptr));
    g_object_set(filter.get(), "caps", camera.appliedCaps.get(), nullptr);
    const OwnedCaps gray(gst_caps_from_string("video/x-raw,format=GRAY8"));
    g_object_set(sink.get(), "caps", gray.get(), "sync", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline.get()), source.get(), filter.get(), convert.get(), sink.get(), nullptr);
    gst_element_link_many(source.get(), filter.get(), convert.get(), sink.get(), nullptr);
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    if (raiseMidway)
        SetPictureProperty(*adjust, PictureBrightness, 800);  // acts on the live element
    double mean = -1;
    for (int frame = 0; frame < 5; ++frame) {
        const OwnedSample sample(gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 5 * GST_SECOND));
        if (!sample)
            break;
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample.get());
        if (frame == 4 && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            uint64_t sum = 0;
            for (gsize i = 0; i < map.size; ++i)
                sum += map.data[i];
            mean = double(sum) / map.size;
            gst_buffer_unmap(buffer, &map);
        }
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return mean;
}

TEST_F(SyntheticDevices, BrightnessChangesThePictureOfTheRunningCameraAndLasts)
{
    Describe(kTwoOfEach);
    std::vector<CaptureDevice> cameras;
    ASSERT_EQ(EnumerateVideoDevices(cameras), 2);
    CaptureDevice& camera = cameras[1];
    ASSERT_EQ(OpenCaptureDevice(camera), kMediaOk);
    ASSERT_EQ(ApplyStreamFormat(camera, camera.mainPin.get(), 0, 30), kMediaOk);

    const double plain = MeanLuma(camera, false, nullptr);
    ASSERT_GE(plain, 0);
    const double raised = MeanLuma(camera, true, &camera);
    EXPECT_GT(raised, plain + 20) << plain << " -> " << raised;
    // A fresh source (the pipeline is rebuilt after a recording) keeps the setting.
    const double again = MeanLuma(camera, false, nullptr);
    EXPECT_GT(again, plain + 20) << plain << " -> " << again;

    ASSERT_TRUE(ResetPictureProperties(camera));
    const double reset = MeanLuma(camera, false, nullptr);
    EXPECT_NEAR(reset, plain, 5);
}

TEST_F(SyntheticDevices, ASizeWithAVariableAndARangedRateRunsAtTheRateAskedFor)
{
    Describe("camera name=\"Both\" path=/dev/vistrel-synthetic/cam0 formats=YUY2:320x240@0,YUY2:320x240@5-30\n");
    std::vector<CaptureDevice> cameras;
    ASSERT_EQ(EnumerateVideoDevices(cameras), 1);
    CaptureDevice& camera = cameras[0];
    ASSERT_EQ(OpenCaptureDevice(camera), kMediaOk);
    std::vector<StreamFormat> offered;
    BuildResolutionList(camera, offered);
    ASSERT_EQ(offered.size(), 1u);
    for (const int rate : {30, 10}) {
        ASSERT_EQ(ApplyStreamFormat(camera, camera.mainPin.get(), offered[0].index, rate), kMediaOk);
        const QString applied = camera.appliedCaps.ToString();
        EXPECT_TRUE(applied.contains(QString("framerate=(fraction)%1/1").arg(rate))) << applied.toStdString();
        EXPECT_GE(MeanLuma(camera, false, nullptr), 0) << "no picture in " << applied.toStdString();
    }
}

TEST_F(SyntheticDevices, WithoutDescribedDevicesNoSyntheticOneIsListed)
{
    // The provider decides what it hides when it is made, once in a process: first without any
    // description, where the machine's devices are hidden too.
    Describe("# nothing here\n");
    const std::string emptyDescription = std::getenv("VISTREL_SYNTHETIC_DEVICES");
    unsetenv("VISTREL_SYNTHETIC_DEVICES");
    std::vector<CaptureDevice> cameras(1);
    std::vector<DeviceInfo> sources(1);
    EXPECT_EQ(EnumerateVideoDevices(cameras), 0);
    EXPECT_EQ(EnumerateAudioDevices(sources), 0);
    CaptureDevice ghost;
    ghost.deviceKey = QStringLiteral("/dev/vistrel-synthetic/cam0");
    EXPECT_EQ(OpenCaptureDevice(ghost), kMediaFalse);

    // A description without devices (which leaves the machine's own on show, a desktop's
    // microphone, say, when it comes first): none of the synthetic ones is listed.
    setenv("VISTREL_SYNTHETIC_DEVICES", emptyDescription.c_str(), 1);
    EnumerateVideoDevices(cameras);
    EnumerateAudioDevices(sources);
    for (const CaptureDevice& camera : cameras)
        EXPECT_FALSE(camera.devicePath.startsWith(QStringLiteral("/dev/vistrel-synthetic")))
            << camera.devicePath.toStdString();
    for (const DeviceInfo& source : sources)
        EXPECT_FALSE(source.devicePath.startsWith(QStringLiteral("/dev/vistrel-synthetic")))
            << source.devicePath.toStdString();
}

}  // namespace

namespace {

TEST(CapsSizes, ARangeGivesItsEndsAndEveryOfferedSizeInsideIt)
{
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    const struct {
        const char* caps;
        std::vector<std::pair<int, int>> sizes;
    } cases[] = {
        {"video/x-raw,width=640,height=480", {{640, 480}}},
        {"video/x-raw,width={640,1280},height={480,720}", {{640, 480}, {1280, 720}}},
        {"video/x-raw,width=[160,1280],height=[120,720]",
         {{160, 120}, {320, 240}, {640, 360}, {640, 480}, {800, 600}, {854, 480}, {1280, 720}}},
        // Sizes in steps of 4: the 854-wide preset does not fit.
        {"video/x-raw,width=[320,1024,4],height=[240,768,4]",
         {{320, 240}, {640, 360}, {640, 480}, {800, 600}, {1024, 768}}},
        {"video/x-raw,width=[100,200],height=[100,200]", {{100, 100}, {200, 200}}},
    };
    for (const auto& c : cases) {
        const OwnedCaps caps(gst_caps_from_string(c.caps));
        ASSERT_TRUE(caps) << c.caps;
        EXPECT_EQ(FrameSizesOfCaps(gst_caps_get_structure(caps.get(), 0)), c.sizes) << c.caps;
    }
}

// What a device is underneath, from the properties the device providers give: the V4L2 node
// that also serves a PipeWire camera's picture controls, the sound card behind a source.
TEST(DeviceProperties, NameTheV4l2NodeOrSoundCardUnderneath)
{
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    QTemporaryDir dir;
    const QString link = dir.filePath("by-id-camera");
    ASSERT_TRUE(QFile::link("/dev/null", link));
    const struct {
        std::string properties;  // a GstStructure as text
        bool video;
        QString hardware;
    } cases[] = {
        // GStreamer's V4L2 provider.
        {"p, device.path=/dev/video0, api.v4l2.path=/dev/video0", true, "/dev/video0"},
        {"p, device.path=/dev/video2", true, "/dev/video2"},
        // PipeWire's camera from its V4L2 plugin: its node names the device it reads.
        {"p, object.path=v4l2:/dev/video4, node.name=v4l2_input.pci-0000_00_14.0-usb-0_1_1.0, "
         "api.v4l2.path=/dev/video4", true, "/dev/video4"},
        {"p, object.path=v4l2:/dev/video6, node.name=v4l2_input", true, "/dev/video6"},
        // A link to a node is the node.
        {"p, api.v4l2.path=" + link.toStdString(), true, "/dev/null"},
        // A PipeWire camera made by a program, or libcamera's: no V4L2 node, no controls.
        {"p, object.path=libcamera:/base/soc/camera, node.name=libcamera_input", true, ""},
        {"p, node.name=vistrel-test-camera-1, media.class=Video/Source", true, ""},
        {"p, device.path=/dev/vistrel-synthetic/cam0", true, ""},
        // Sound: PulseAudio's and PipeWire's names for the card and device.
        {"p, alsa.card=0, alsa.device=0, device.string=front:0", false, "alsa:0,0"},
        {"p, api.alsa.pcm.card=1, api.alsa.pcm.device=0, api.alsa.path=hw:1", false, "alsa:1,0"},
        {"p, alsa.card=2", false, "alsa:2,0"},
        // A sound server's source without a card (a virtual microphone): its node, named alike
        // by PipeWire's provider and, through pipewire-pulse, by PulseAudio's.
        {"p, node.name=vistrel-test-microphone-2", false, "node:vistrel-test-microphone-2"},
    };
    for (const auto& c : cases) {
        const OwnedStructure properties(gst_structure_from_string(c.properties.c_str(), nullptr));
        ASSERT_TRUE(properties) << c.properties;
        EXPECT_EQ(HardwareOfDevice(properties.get(), c.video), c.hardware) << c.properties;
        if (c.video) {
            EXPECT_EQ(V4l2NodeOf(properties.get()), c.hardware) << c.properties;
        }
    }
}

}  // namespace
