// The main window's initialisation and camera choice, driven through the window itself with an
// in-memory media platform whose cameras produce real GStreamer test pictures.
#include "app/CVistrelDlg.h"
#include "mainwindow/ControlBandLayout.h"
#include "capture/core/StreamFormats.h"

#include "PatternPlatform.h"
#include "WindowParts.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QTest>

#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

using namespace mainwindow;

namespace {

class MainWindowStart : public testing::Test {
protected:
    // Runs once before the suite's first test, so the state folder is redirected before any window
    // exists. GStreamer is initialised only if another suite in the same process has not already
    // done it.
    static void SetUpTestSuite()
    {
        UseTemporaryStateFolder();
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
    }

    // Initialises the window and waits until its camera start (if any) has ended.
    void Start()
    {
        // Any window left from an earlier call is destroyed when the new one replaces it.
        dlg = std::make_unique<CVistrelDlg>();
        dlg->OnInitDialog();
        // OnInitDialog can return while the camera start is still running, with the state at
        // CaptureIdle. A failed wait ends only this helper, not the calling test.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->CurrentState() != CaptureIdle; }, 5000));
    }

    // The screen size from which the tests compute the expected fitted window with FitResolution.
    QSize ScreenSize() const { return Parts(dlg).selection.screenGeometry().size(); }

    PatternPlatform platform;
    ScopedMediaBackend installed{platform};
    std::unique_ptr<CVistrelDlg> dlg;
};

}  // namespace

// Each case rebuilds the platform's devices and makes a fresh window. In the table, the camera
// button is -1 with fewer than two cameras and 0 with two. The settings and resolution buttons are
// -1 only when the camera fails to open. There is one sound row per microphone plus the no-sound
// row.
TEST_F(MainWindowStart, InitialStateByDevicesFound)
{
    struct Case {
        const char* name;
        int cameras;
        bool firstOpens;
        bool firstStreams;
        int microphones;
        int captureState, currentCamera, currentSound;
        int soundButton, cameraButton, settingsButton, resolutionButton;
        int soundRows, soundSelected, cameraRows;
    };
    const Case cases[] = {
        {"no device", 0, true, true, 0, CaptureNoCamera, -1, -1, 6, -1, 0, 0, 1, -1, 0},
        {"no camera, a microphone", 0, true, true, 1, CaptureNoCamera, -1, 0, 0, -1, 0, 0, 2, 1, 0},
        {"one camera opens", 1, true, true, 0, CapturePreview, 0, -1, 6, -1, 0, 0, 1, -1, 1},
        {"two cameras, two microphones", 2, true, true, 2, CapturePreview, 0, 0, 0, 0, 0, 0, 3, 1, 2},
        {"camera fails to open", 2, false, true, 1, CaptureNoSignal, 0, 0, 0, 0, -1, -1, 2, 1, 2},
        {"pipeline cannot start", 1, true, false, 1, CaptureNoSignal, 0, 0, 0, -1, 0, 0, 2, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The platform lives for the whole test, so both lists are emptied per case. Because
        // AddCamera numbers cameras by the list size, the names restart at 0.
        platform.cameras.clear();
        platform.microphones.microphones.clear();
        for (int i = 0; i < c.cameras; ++i)
            platform.AddCamera();
        // A count of 0 adds nothing.
        platform.AddMicrophones(c.microphones);
        // Only the first camera varies. With opens false its Bind fails; with broken set its
        // filter gives no source element, so the pipeline cannot start.
        if (c.cameras > 0) {
            platform.cameras[0]->opens = c.firstOpens;
            platform.cameras[0]->filter->broken = !c.firstStreams;
        }
        Start();
        EXPECT_EQ(dlg->CurrentState(), c.captureState);
        // The current camera stays 0 even when it fails to open or stream; it is -1 only when
        // there is no camera.
        EXPECT_EQ(Parts(dlg).selection.CurrentCamera(), c.currentCamera);
        EXPECT_EQ(Parts(dlg).selection.CurrentSound(), c.currentSound);
        EXPECT_EQ(Parts(dlg).buttons[soundButton].state, c.soundButton);
        EXPECT_EQ(Parts(dlg).buttons[cameraButton].state, c.cameraButton);
        EXPECT_EQ(Parts(dlg).buttons[settingsButton].state, c.settingsButton);
        EXPECT_EQ(Parts(dlg).buttons[resolutionButton].state, c.resolutionButton);
        EXPECT_EQ(Parts(dlg).soundMenu.rowCount, c.soundRows);
        // Row 0 is the no-sound row in every case, including the case with no microphone.
        EXPECT_EQ(Parts(dlg).soundMenu.itemTexts.value(0), QStringLiteral("Без звука"));
        EXPECT_EQ(Parts(dlg).soundMenu.selectedItem, c.soundSelected);
        EXPECT_EQ(Parts(dlg).cameraMenu.rowCount, c.cameraRows);
        // The camera menu selects its first row whenever it has one.
        EXPECT_EQ(Parts(dlg).cameraMenu.selectedItem, c.cameraRows > 0 ? 0 : -1);
        EXPECT_TRUE(Parts(dlg).workflow.VideoFolder().endsWith('/'));
        EXPECT_TRUE(Parts(dlg).workflow.PhotoFolder().endsWith('/'));
        // The window is destroyed before the next case changes the device lists it was built from.
        dlg.reset();
    }
}

// AddCamera offers 640 x 480, 1280 x 720 and 333 x 222, all YUY2 at 30.
TEST_F(MainWindowStart, OpenedCameraShowsItsLargestResolutionInAFittedWindow)
{
    platform.AddCamera();
    Start();
    ASSERT_EQ(dlg->CurrentState(), CapturePreview);
    // 333 x 222 is no preset size: two resolutions, the largest first.
    ASSERT_EQ(Parts(dlg).selection.ResolutionList().size(), 2u);
    EXPECT_EQ(Parts(dlg).resolutionMenu.itemTexts.value(0), QStringLiteral("1280 x 720 (16:9), 720p"));
    EXPECT_NE(Parts(dlg).resolutionMenu.itemIcons.at(0), nullptr);
    EXPECT_EQ(Parts(dlg).resolutionMenu.selectedItem, 0);
    EXPECT_EQ(Parts(dlg).selection.CurrentResolution(), 0);
    // The window must take exactly the size FitResolution computes for the largest resolution on
    // this screen, and the preview the picture size from the same fit.
    const Fit fit = FitResolution(1280, 720, ScreenSize());
    EXPECT_EQ(dlg->size(), fit.window.size());
    EXPECT_EQ(Parts(dlg).selection.PreviewSize(), fit.picture);
    // The settings panel points at the opened camera's own entry in the selection.
    EXPECT_EQ(Parts(dlg).settingsPanel.pictureDevice, &Parts(dlg).selection.Cameras()[0]);

    // Frames arrive already scaled to the picture area.
    const QSize area = PictureArea(dlg->size()).size();
    // On a timeout, the message gives the last frame's size beside the expected picture area.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Parts(dlg).previewHost->latestFrame().size() == area; }, 5000))
        << Parts(dlg).previewHost->latestFrame().width() << "x" << Parts(dlg).previewHost->latestFrame().height() << " for "
        << area.width() << "x" << area.height();
}

TEST_F(MainWindowStart, ResolutionChosenInTheMenuResizesWindowAndPicture)
{
    platform.AddCamera();
    Start();
    ASSERT_EQ(dlg->CurrentState(), CapturePreview);
    // Row 1 is 640 x 480 because the list holds the largest first. Setting the row and polling
    // stands in for a user's choice in the menu.
    Parts(dlg).resolutionMenu.selectedItem = 1;  // 640 x 480
    Parts(dlg).menuPolling.PollMenus();
    EXPECT_EQ(Parts(dlg).selection.CurrentResolution(), 1);
    const Fit fit = FitResolution(640, 480, ScreenSize());
    EXPECT_EQ(dlg->size(), fit.window.size());
    const QSize area = PictureArea(dlg->size()).size();
    // The new area is smaller than the 1280 x 720 one, so a frame of its size can only come after
    // the change.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return dlg->CurrentState() == CapturePreview && Parts(dlg).previewHost->latestFrame().size() == area;
    }, 5000));
}

TEST_F(MainWindowStart, NewCameraThatFailsForgetsThePreviousOne)
{
    platform.AddCamera();
    // AddCamera returns the camera, so the second one can be made to fail its Bind directly.
    platform.AddCamera()->opens = false;
    Start();
    ASSERT_EQ(dlg->CurrentState(), CapturePreview);
    // The first camera must really stream before the switch, or the frozen frame count proves
    // nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Parts(dlg).previewHost->framesStored() > 0; }, 5000));

    Parts(dlg).cameraMenu.selectedItem = 1;
    Parts(dlg).menuPolling.PollMenus();
    // The switch leaves the state idle while the second camera starts; the test waits until it
    // settles.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->CurrentState() != CaptureIdle; }, 5000));
    EXPECT_EQ(dlg->CurrentState(), CaptureNoSignal);
    EXPECT_EQ(Parts(dlg).selection.CurrentCamera(), 1);
    EXPECT_TRUE(Parts(dlg).selection.ResolutionList().empty());
    EXPECT_EQ(Parts(dlg).resolutionMenu.rowCount, 0);
    EXPECT_EQ(Parts(dlg).selection.CurrentResolution(), -1);
    EXPECT_EQ(Parts(dlg).settingsPanel.pictureDevice, nullptr);
    EXPECT_EQ(Parts(dlg).buttons[settingsButton].state, -1);
    EXPECT_TRUE(Parts(dlg).previewHost->latestFrame().isNull());
    // The first camera's pipeline no longer runs.
    const uint64_t stored = Parts(dlg).previewHost->framesStored();
    QTest::qWait(300);  // long enough for frames to arrive, were it still running
    EXPECT_EQ(Parts(dlg).previewHost->framesStored(), stored);

    // The camera button still works: the first camera can be chosen again.
    Parts(dlg).cameraMenu.selectedItem = 0;
    Parts(dlg).menuPolling.PollMenus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->CurrentState() == CapturePreview; }, 5000));
    EXPECT_EQ(Parts(dlg).selection.ResolutionList().size(), 2u);
}

TEST_F(MainWindowStart, WaitingForPicturePropertiesKeepsTheWindowResponsive)
{
    // Without controls, QueryPictureControls answers kMediaNoInterface, which makes the start
    // probe for them.
    platform.AddCamera(false);  // a camera without picture controls
    // Start() is not used here, because it would wait through the probe before the timing is
    // measured.
    dlg = std::make_unique<CVistrelDlg>();
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // A 20 ms ticker counts how often the event loop runs during the probe.
    ticker.start(20);
    QElapsedTimer clock;
    clock.start();
    dlg->OnInitDialog();
    // Waiting for the probes would take 1.5 s; a slow (sanitizer) build needs some 300 ms anyway.
    EXPECT_LT(clock.elapsed(), 1000) << "initialisation waited for the camera";
    EXPECT_EQ(dlg->CurrentState(), CaptureIdle);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->CurrentState() != CaptureIdle; }, 5000));
    const qint64 took = clock.elapsed();
    // Five probes of 300 ms give 1500 ms; 50 ms is allowed for timer slack, so the bound is 1450.
    EXPECT_GE(took, 5 * 300 - 50) << "five probes of 300 ms";
    // For example, a probe that took 1500 ms allows 75 ticks of 20 ms; more than 37 of them, half
    // of that, must have fired.
    EXPECT_GT(ticks, took / 20 / 2) << "the event loop stood still while probing";
    EXPECT_EQ(dlg->CurrentState(), CapturePreview);
    // A camera without picture controls leaves the settings button at -1.
    EXPECT_EQ(Parts(dlg).buttons[settingsButton].state, -1);
}

TEST_F(MainWindowStart, StartWhileAStartIsUnderWayChangesNothing)
{
    // The first camera has no controls, so its probe keeps the start under way long enough to ask
    // for camera 1.
    platform.AddCamera(false);
    platform.AddCamera();
    dlg = std::make_unique<CVistrelDlg>();
    dlg->OnInitDialog();
    ASSERT_EQ(dlg->CurrentState(), CaptureIdle);
    // A second start during the first returns Busy, and the first start's camera stays current.
    EXPECT_EQ(dlg->StartCamera(1).result, ChoiceResult::Busy);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->CurrentState() != CaptureIdle; }, 5000));
    EXPECT_EQ(Parts(dlg).selection.CurrentCamera(), 0);
}

// Menu rows are the sound sources shifted by one, since row 0 is no sound. So row 2 is source 1,
// and row 0 gives -1 with sound button look 3.
TEST_F(MainWindowStart, SoundChoiceIsWhatTheNextPipelineAndRecordingTake)
{
    platform.AddCamera();
    platform.AddMicrophones(2);
    Start();
    ASSERT_EQ(Parts(dlg).selection.CurrentSound(), 0);
    // The filter the next pipeline and recording take is the selected source's filter, or null
    // with no sound.
    EXPECT_EQ(Parts(dlg).selection.CurrentSoundFilter(), Parts(dlg).selection.SoundSources()[0].filter);
    Parts(dlg).soundMenu.selectedItem = 0;  // "Без звука"
    Parts(dlg).menuPolling.PollMenus();
    EXPECT_EQ(Parts(dlg).selection.CurrentSound(), -1);
    EXPECT_EQ(Parts(dlg).buttons[soundButton].state, 3);
    EXPECT_EQ(Parts(dlg).selection.CurrentSoundFilter(), nullptr);
    Parts(dlg).soundMenu.selectedItem = 2;
    Parts(dlg).menuPolling.PollMenus();
    EXPECT_EQ(Parts(dlg).selection.CurrentSound(), 1);
    EXPECT_EQ(Parts(dlg).buttons[soundButton].state, 0);
    EXPECT_EQ(Parts(dlg).selection.CurrentSoundFilter(), Parts(dlg).selection.SoundSources()[1].filter);
    // For index 7, out of range, and for -1, the reported current choice is -1.
    EXPECT_EQ(dlg->SelectSound(7).result, ChoiceResult::NoSuchChoice);
    EXPECT_EQ(dlg->SelectSound(7).current, -1);
    EXPECT_EQ(dlg->SelectSound(-1).current, -1);
}

// The looks a user meets, from the artwork: each is there at its size, shows something, and
// differs from the button's other looks (hover, press, greyed, blinking, no sound, no device);
// a greyed button has lost its colour.
TEST_F(MainWindowStart, EveryButtonLookIsItsOwnPicture)
{
    // No device is added, so the window settles in the no-camera state; the artwork is loaded all
    // the same.
    Start();
    // Each button's looks that the test checks, and their pixel size; only the about button is not
    // 32 x 32.
    struct Looks { ButtonIndex button; std::vector<int> states; QSize size; };
    const Looks looks[] = {
        {closeButton, {0, 1, 2}, {32, 32}},
        {settingsButton, {0, 1, 2}, {32, 32}},
        {cameraButton, {0, 1, 2}, {32, 32}},
        {resolutionButton, {0, 1, 2}, {32, 32}},
        {soundButton, {0, 1, 2, 3, 4, 5, 6}, {32, 32}},
        {photoButton, {0, 1, 2}, {32, 32}},
        {recordButton, {0, 1, 2, 3, 4}, {32, 32}},
        {aboutButton, {0, 1, 2}, {42, 36}},
    };
    const auto opaque = [](const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += qAlpha(image.pixel(x, y)) > 60;  // pressed looks are half transparent
        return n;
    };
    // Pixels are unpremultiplied first, so saturation and value come from the true colour and not
    // from its alpha-darkened form. A pixel counts when it is nearly opaque, strongly saturated
    // (over 120 of 255) and not dark.
    const auto coloured = [](const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = QColor::fromRgba(qUnpremultiply(image.pixel(x, y)));
                n += c.alpha() > 200 && c.hsvSaturation() > 120 && c.value() > 80;
            }
        }
        return n;
    };
    for (const Looks& l : looks) {
        for (size_t i = 0; i < l.states.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "button " << l.button << " look " << l.states[i]);
            const QImage* image = Parts(dlg).buttons[l.button].stateImages[l.states[i]].get();
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->size(), l.size);
            EXPECT_GT(opaque(*image), 40) << "an empty picture";
            // Each look is compared with every earlier look of the same button, so each pair is
            // checked once.
            for (size_t j = 0; j < i; ++j) {
                const QImage* other = Parts(dlg).buttons[l.button].stateImages[l.states[j]].get();
                ASSERT_NE(other, nullptr);
                EXPECT_NE(*image, *other) << "the same picture as look " << l.states[j];
            }
        }
    }
    // Greyed photo and record: their normal looks have colour, the greyed ones none.
    for (ButtonIndex b : {photoButton, recordButton}) {
        SCOPED_TRACE(b);
        // Look 0 is the normal look and look 2 the greyed one.
        EXPECT_GT(coloured(*Parts(dlg).buttons[b].stateImages[0]), 20);
        EXPECT_LT(coloured(*Parts(dlg).buttons[b].stateImages[2]), 5);
    }
    // No look beyond those the program uses.
    EXPECT_EQ(Parts(dlg).buttons[photoButton].stateImages[3], nullptr);
    // The shutter and the menus' pictures.
    ASSERT_NE(Parts(dlg).pictures.shutterImage, nullptr);
    EXPECT_EQ(Parts(dlg).pictures.shutterImage->size(), QSize(1000, 1000));
    // One badge per preset size.
    for (size_t row = 0; row < std::size(kResolutionPresets); ++row) {
        ASSERT_NE(Parts(dlg).pictures.resolutionBadges[row], nullptr) << row;
        EXPECT_GT(opaque(*Parts(dlg).pictures.resolutionBadges[row]), 40) << row;
    }
    ASSERT_NE(Parts(dlg).pictures.soundIcons[0], nullptr);
    ASSERT_NE(Parts(dlg).pictures.soundIcons[1], nullptr);
    EXPECT_NE(*Parts(dlg).pictures.soundIcons[0], *Parts(dlg).pictures.soundIcons[1]) << "muted and plain microphone look alike";
}

// Only the about window may move; no popup may be resized, and all of them start hidden.
TEST_F(MainWindowStart, PopupsAreCreatedHiddenAndOnlyTheAboutWindowMoves)
{
    Start();
    EXPECT_FALSE(Parts(dlg).aboutWindow.isVisible());
    EXPECT_TRUE(Parts(dlg).aboutWindow.m_bMovable);
    EXPECT_FALSE(Parts(dlg).aboutWindow.m_bResizable);
    for (CPNGDialog* popup : std::initializer_list<CPNGDialog*>{
             &Parts(dlg).settingsPanel, &Parts(dlg).cameraMenu, &Parts(dlg).soundMenu, &Parts(dlg).resolutionMenu}) {
        EXPECT_FALSE(popup->isVisible());
        EXPECT_FALSE(popup->m_bMovable);
        EXPECT_FALSE(popup->m_bResizable);
    }
    // Destroying the window drops its preview host.
    EXPECT_TRUE(dlg->DestroyWindow());
    EXPECT_EQ(Parts(dlg).previewHost, nullptr);
}

// Needs no window: it checks only the hit test of one button. With rect {10, 20, 42, 52}, hits lie
// at x 11 to 41 and y 21 to 51.
TEST(MainWindowButtons, HitIsStrictlyInsideAndOnlyForStatesZeroToEight)
{
    SkinButton b;
    b.rect = {10, 20, 42, 52};
    struct Case { int state; int x, y; bool hit; };
    const Case cases[] = {
        // The edges themselves do not count, on any side.
        {0, 11, 21, true},  {0, 41, 51, true},  {0, 10, 30, false}, {0, 20, 20, false},
        {0, 42, 30, false}, {0, 20, 52, false}, {0, 9, 30, false},
        {2, 20, 30, true},  {8, 20, 30, true},  {9, 20, 30, false}, {-1, 20, 30, false},
    };
    for (const Case& c : cases) {
        // The table's plain ints, including 9 and -1, are cast to the look type.
        b.state = ButtonLook(c.state);
        EXPECT_EQ(b.Hit(c.x, c.y), c.hit) << "state " << c.state << " at " << c.x << "," << c.y;
    }
}
