// Discovery against the in-memory platform: names, keys, order, binding.

#include "capture/core/DeviceEnumeration.h"
#include "capture/core/FakeMediaBackend.h"
#include "capture/core/StreamFormats.h"

#include <gtest/gtest.h>

namespace {

// The cases set the key rule. After a "USB#" marker that is not at the very start, the key is the
// lower-cased text up to the next "#", or up to the end if none follows. A marker at position 0,
// or one with nothing after it, leaves the whole path as the key, lower-cased.
TEST(DeviceKey, FollowsTheUsbRuleAndOtherwiseKeepsTheWholeLowerCasedPath)
{
    const struct {
        const char* path;
        const char* key;
    } cases[] = {
        {R"(\\?\USB#VID_1234&PID_5678&MI_00#7&1A2B3C4D&0&0000#{65e8773d}\global)", "vid_1234&pid_5678&mi_00"},
        {R"(\\?\usb#VID_AB&PID_CD)", "vid_ab&pid_cd"},           // no "#" after the start
        {R"(\USB#VID_1#x)", R"(\usb#vid_1#x)"},                   // marker at position 0
        {R"(\\?\root\USB#)", R"(\\?\root\usb#)"},                 // nothing follows the marker
        {"/dev/video0", "/dev/video0"},
        {"/dev/Vistrel-Synthetic/CAM0", "/dev/vistrel-synthetic/cam0"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeriveDeviceKey(QString::fromUtf8(c.path)), QString::fromUtf8(c.key)) << c.path;
}

// Names of up to 30 characters are kept whole. A longer name keeps its first 30 characters and
// gets "..." appended. Characters are counted, not UTF-8 bytes or UTF-16 units.
TEST(DeviceName, IsCutAfterThirtyCharactersCountingCharactersNotBytes)
{
    const QString latin30 = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
    // Each of these letters takes two bytes in UTF-8, so a count in bytes would cut this name at
    // 15 characters.
    const QString cyrillic30 = QStringLiteral("Камера видеонаблюдения для дом");  // 30 characters
    ASSERT_EQ(cyrillic30.size(), 30);
    const QString x29 = QString(29, QLatin1Char('x'));
    // 29 'x' plus this one character is 30 characters but 31 UTF-16 units. The name must therefore
    // stay whole, and with a second such character the cut must fall after the first pair, not
    // inside it.
    const QString camera = QString::fromUtf8("\xF0\x9F\x93\xB7");  // one character, two UTF-16 units

    const struct {
        QString name;
        QString shown;
    } cases[] = {
        {latin30, latin30},
        {latin30 + "4", latin30 + "..."},
        {latin30 + "456", latin30 + "..."},
        {cyrillic30, cyrillic30},
        {cyrillic30 + QStringLiteral("а"), cyrillic30 + "..."},
        {cyrillic30 + QStringLiteral("ашн"), cyrillic30 + "..."},
        {x29 + camera, x29 + camera},                  // 30 characters though 31 units
        {x29 + camera + camera, x29 + camera + "..."},  // never cut inside the pair
        {QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortDeviceName(c.name), c.shown) << c.name.toStdString();
}

// The members are built in the order they are declared, so platform exists before installed takes
// it. They are destroyed in reverse order, so platform also outlives installed.
class Discovery : public ::testing::Test {
protected:
    FakeMediaBackend platform;
    ScopedMediaBackend installed{platform};
};

// Cameras keep the platform's order (/dev/video2 before /dev/video0), not an order sorted by path.
// A non-USB path becomes its own key, and clsidText carries the fake backend's source kind.
TEST_F(Discovery, ListsCamerasInPlatformOrderUnboundWithNamesPathsAndKeys)
{
    platform.AddCamera(QStringLiteral("Rear Camera"), QStringLiteral("/dev/video2"));
    platform.AddCamera(QStringLiteral("Очень длинное название веб-камеры"), QStringLiteral("/dev/video0"));
    auto nameless = platform.AddCamera(QString(), QStringLiteral("/dev/video4"));
    auto pathless = platform.AddCamera(QStringLiteral("No path"), QString());
    // With the path cleared, the camera is still listed, but with an empty devicePath and
    // deviceKey (checked on the fourth entry).
    pathless->path.reset();

    // The three default records must be replaced, not added to: the list ends with exactly four
    // entries.
    std::vector<CaptureDevice> cameras(3);  // stale content must go
    ASSERT_EQ(EnumerateVideoDevices(cameras), 4);
    ASSERT_EQ(cameras.size(), 4u);
    EXPECT_EQ(cameras[0].friendlyName, QStringLiteral("Rear Camera"));
    EXPECT_EQ(cameras[0].devicePath, QStringLiteral("/dev/video2"));
    EXPECT_EQ(cameras[0].deviceKey, QStringLiteral("/dev/video2"));
    EXPECT_EQ(cameras[0].clsidText, QStringLiteral("fakecamerasrc"));
    EXPECT_EQ(cameras[1].friendlyName, QStringLiteral("Очень длинное название веб-кам..."));
    EXPECT_TRUE(cameras[2].friendlyName.isEmpty());  // listed even without a name
    EXPECT_TRUE(cameras[3].devicePath.isEmpty());
    EXPECT_TRUE(cameras[3].deviceKey.isEmpty());
    for (const CaptureDevice& camera : cameras) {
        EXPECT_FALSE(camera.filter);  // cameras bind when first opened
        EXPECT_FALSE(camera.opened);
        // Every listed camera starts at 25 fps and at format index 0.
        EXPECT_EQ(camera.frameRate, 25);
        EXPECT_EQ(camera.formatIndex, 0);
    }
    // Listing a camera never binds it: the fake counts no bind for the nameless one.
    EXPECT_EQ(nameless->binds, 0);
}

// Microphones are bound during listing. Mic B fails to bind and Mic D fails to open; both are
// dropped, and the two that remain keep their relative order.
TEST_F(Discovery, BindsSoundSourcesAtOnceAndLeavesOutThoseThatCannotBeBound)
{
    platform.AddMicrophone(QStringLiteral("Mic A"), QStringLiteral("alsa_input.a"));
    platform.AddMicrophone(QStringLiteral("Mic B"), QStringLiteral("alsa_input.b"))->bindResult = kMediaFail;
    platform.AddMicrophone(QStringLiteral("Mic C"), QStringLiteral("alsa_input.c"));
    platform.AddMicrophone(QStringLiteral("Mic D"), QStringLiteral("alsa_input.d"))->openResult = kMediaFail;

    std::vector<DeviceInfo> sources;
    ASSERT_EQ(EnumerateAudioDevices(sources), 2);
    EXPECT_EQ(sources[0].friendlyName, QStringLiteral("Mic A"));
    EXPECT_EQ(sources[1].friendlyName, QStringLiteral("Mic C"));
    EXPECT_TRUE(sources[0].filter);
    EXPECT_TRUE(sources[1].filter);
}

// An empty platform and a platform whose listing fails both give 0 and empty the pre-filled
// vectors. In the second case a camera is registered, but it is still not listed.
TEST_F(Discovery, NoDevicesOrAFailingPlatformGiveEmptyLists)
{
    std::vector<CaptureDevice> cameras(2);
    std::vector<DeviceInfo> sources(2);
    EXPECT_EQ(EnumerateVideoDevices(cameras), 0);
    EXPECT_EQ(EnumerateAudioDevices(sources), 0);
    EXPECT_TRUE(cameras.empty());
    EXPECT_TRUE(sources.empty());

    platform.AddCamera(QStringLiteral("Cam"), QStringLiteral("/dev/video0"));
    platform.listResult = kMediaFail;
    EXPECT_EQ(EnumerateVideoDevices(cameras), 0);
    EXPECT_TRUE(cameras.empty());
}

// Other's key differs, and Unreadable's path cannot be read because its open fails. Broken and
// Wanted both lower-case to paths that begin with the key. Broken is tried once and fails, and
// Wanted is taken.
TEST_F(Discovery, BindByKeyTakesTheFirstMatchingPathAndRewritesTheRecord)
{
    platform.AddCamera(QStringLiteral("Other"), QStringLiteral("/dev/video1"));
    platform.AddCamera(QStringLiteral("Unreadable"), QStringLiteral("/dev/video0"))->openResult = kMediaFail;
    auto broken = platform.AddCamera(QStringLiteral("Broken"), QStringLiteral("/dev/VIDEO0-broken"));
    broken->bindResult = kMediaFail;
    auto wanted = platform.AddCamera(QStringLiteral("Wanted"), QStringLiteral("/dev/VIDEO0-real"));

    CaptureDevice camera;
    camera.friendlyName = QStringLiteral("stale");
    // Binding overwrites the record's stale name and path with Wanted's.
    EXPECT_EQ(BindVideoDeviceByKey(camera, QStringLiteral("/dev/video0")), kMediaOk);
    EXPECT_EQ(camera.filter, std::static_pointer_cast<MediaFilter>(wanted->filter));
    EXPECT_EQ(camera.friendlyName, QStringLiteral("Wanted"));
    EXPECT_EQ(camera.devicePath, QStringLiteral("/dev/VIDEO0-real"));
    EXPECT_EQ(broken->binds, 1);

    CaptureDevice missing;
    // When no camera matches, the result is kMediaFalse rather than a failure, and no filter is
    // set.
    EXPECT_EQ(BindVideoDeviceByKey(missing, QStringLiteral("/dev/video9")), kMediaFalse);
    EXPECT_FALSE(missing.filter);

    // An empty key matches the first camera whose path can be read.
    CaptureDevice any;
    EXPECT_EQ(BindVideoDeviceByKey(any, QString()), kMediaOk);
    EXPECT_EQ(any.friendlyName, QStringLiteral("Other"));
}

// Both cameras share one key, so only each record's own device entry tells them apart.
TEST_F(Discovery, TwoIdenticalCamerasEachOpenTheirOwnDevice)
{
    // Same model, same key: binding by key alone would give both entries the first camera.
    auto first = platform.AddCamera(QStringLiteral("USB Camera"), QStringLiteral(R"(\\?\usb#vid_1&pid_2#port1#{x})"));
    auto second = platform.AddCamera(QStringLiteral("USB Camera"), QStringLiteral(R"(\\?\usb#vid_1&pid_2#port2#{x})"));
    // Both report the same single format, so nothing about their formats distinguishes them
    // either.
    for (auto& device : {first, second})
        device->filter->pins.front()->capabilities = {MakeVideoCapability("YUY2", 640, 480, 30)};

    std::vector<CaptureDevice> cameras;
    ASSERT_EQ(EnumerateVideoDevices(cameras), 2);
    ASSERT_EQ(cameras[0].deviceKey, cameras[1].deviceKey);
    // The second record is opened first. If binding went by key, it would get the first camera's
    // filter.
    ASSERT_EQ(OpenCaptureDevice(cameras[1]), kMediaOk);
    ASSERT_EQ(OpenCaptureDevice(cameras[0]), kMediaOk);
    EXPECT_EQ(cameras[0].filter, std::static_pointer_cast<MediaFilter>(first->filter));
    EXPECT_EQ(cameras[1].filter, std::static_pointer_cast<MediaFilter>(second->filter));
}

// The record's own entry reports kMediaDeviceGone. Opening tries that entry once, then binds the
// camera found again under the same key.
TEST_F(Discovery, ACameraWhoseOwnDeviceFailsFallsBackToItsKey)
{
    auto replugged = platform.AddCamera(QStringLiteral("Cam"), QStringLiteral("/dev/video0"));
    replugged->filter->pins.front()->capabilities = {MakeVideoCapability("YUY2", 640, 480, 30)};

    CaptureDevice camera;
    camera.deviceKey = QStringLiteral("/dev/video0");
    auto gone = std::make_shared<FakeMediaDevice>();
    gone->bindResult = kMediaDeviceGone;
    camera.deviceEntry = gone;
    EXPECT_EQ(OpenCaptureDevice(camera), kMediaOk);
    EXPECT_EQ(gone->binds, 1);
    EXPECT_EQ(camera.filter, std::static_pointer_cast<MediaFilter>(replugged->filter));
}

}  // namespace

// One entry per device: the same camera or microphone reached two ways (directly and through
// PipeWire, or through the sound server) is listed once, in the place of its first listing,
// by the way that records with the most control.
TEST_F(Discovery, ADeviceListedTwiceIsShownOnceByItsBestWay)
{
    // One row of what the fake platform lists: display name, source kind and the hardware
    // underneath.
    struct Listed {
        const char* name;
        const char* kind;
        const char* hardware;  // nullptr: the device does not say
    };
    // In each case, the winner of a merged group takes the position of the group's first listing.
    // For video, v4l2src replaces pipewiresrc. For sound, pulsesrc wins over both alsasrc and
    // pipewiresrc.
    const struct {
        const char* what;
        bool video;
        std::vector<Listed> listed;
        std::vector<std::pair<const char*, const char*>> shown;  // name and kind, in order
    } cases[] = {
        {"PipeWire's camera first, the V4L2 one kept in its place", true,
         {{"Камера PW", "pipewiresrc", "/dev/video0"}, {"USB", "v4l2src", "/dev/video2"},
          {"Камера V4L2", "v4l2src", "/dev/video0"}},
         {{"Камера V4L2", "v4l2src"}, {"USB", "v4l2src"}}},
        {"a PipeWire-only camera stays", true,
         {{"Камера V4L2", "v4l2src", "/dev/video0"}, {"Только PW", "pipewiresrc", "/dev/video4"}},
         {{"Камера V4L2", "v4l2src"}, {"Только PW", "pipewiresrc"}}},
        {"devices that do not say what they are are never merged", true,
         {{"Синтетическая", "vistreltestcamsrc", nullptr}, {"Синтетическая", "vistreltestcamsrc", nullptr}},
         {{"Синтетическая", "vistreltestcamsrc"}, {"Синтетическая", "vistreltestcamsrc"}}},
        {"one sound card through ALSA, PipeWire and the sound server", false,
         {{"ALSA", "alsasrc", "alsa:0,0"}, {"PW", "pipewiresrc", "alsa:0,0"}, {"Pulse", "pulsesrc", "alsa:0,0"},
          {"USB", "pulsesrc", "alsa:1,0"}},
         {{"Pulse", "pulsesrc"}, {"USB", "pulsesrc"}}},
        {"two cards stay two", false,
         {{"PW 0", "pipewiresrc", "alsa:0,0"}, {"PW 1", "pipewiresrc", "alsa:0,1"}},
         {{"PW 0", "pipewiresrc"}, {"PW 1", "pipewiresrc"}}},
    };
    // The same platform is reused for every case, so both device lists are cleared first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform.cameras.clear();
        platform.microphones.clear();
        for (const Listed& l : c.listed) {
            // All cameras get the same path, "/dev/x", and all microphones the same "x". Merging
            // can therefore only come from the hardware field, not from the path.
            auto device = c.video ? platform.AddCamera(QString::fromUtf8(l.name), "/dev/x")
                                  : platform.AddMicrophone(QString::fromUtf8(l.name), "x");
            // The kind set here is what comes back as clsidText and is compared below.
            device->clsid = QString::fromUtf8(l.kind);
            // A null hardware leaves the field unset. The two same-named synthetic cameras then
            // both stay listed.
            if (l.hardware)
                device->hardware = QString::fromUtf8(l.hardware);
        }
        std::vector<std::pair<QString, QString>> shown;
        if (c.video) {
            std::vector<CaptureDevice> cameras;
            // The count returned must equal the number of entries left after merging.
            EXPECT_EQ(EnumerateVideoDevices(cameras), int(c.shown.size()));
            for (const auto& camera : cameras)
                shown.emplace_back(camera.friendlyName, camera.clsidText);
        } else {
            std::vector<DeviceInfo> sources;
            EXPECT_EQ(EnumerateAudioDevices(sources), int(c.shown.size()));
            for (const auto& source : sources)
                shown.emplace_back(source.friendlyName, source.clsidText);
        }
        std::vector<std::pair<QString, QString>> expected;
        for (const auto& [name, kind] : c.shown)
            expected.emplace_back(QString::fromUtf8(name), QString::fromUtf8(kind));
        // Names and kinds are compared pair by pair, so both the choice of winner and its position
        // count.
        EXPECT_EQ(shown, expected);
    }
}
