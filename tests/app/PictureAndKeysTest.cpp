// What the main window shows around camera starts and photos, and what its keys and presses do
// with popups open: through the window itself, offscreen, with the in-memory platform's
// test-picture cameras.
#include "app/CVistrelDlg.h"
#include "mainwindow/ControlBandLayout.h"

#include "PatternPlatform.h"
#include "WindowParts.h"
#include "tests/common/WaitUntil.h"

#include <gtest/gtest.h>

#include <QTest>

#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <climits>
#include <functional>
#include <optional>
#include <memory>

using namespace mainwindow;

namespace {

class MainWindowPicture : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        UseTemporaryStateFolder();
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
    }

    // Starts the window with its first camera previewing; the tests give the timer's ticks
    // themselves (the pointer of an offscreen test is outside the window and would hide the
    // controls).
    void Start()
    {
        dlg = std::make_unique<CVistrelDlg>();
        dlg->OnInitDialog();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->CurrentState() == CapturePreview; }, 5000));
        dlg->KillTimer(CVistrelDlg::kUiTimerId);
        Parts(dlg).input.RevealControls();
        Parts(dlg).workflow.SetPhotoFolder(folders.filePath("Pictures") + "/");
        Parts(dlg).workflow.SetVideoFolder(folders.filePath("Videos") + "/");
        Parts(dlg).workflow.freeSpace = [](const QString&) { return std::optional<uint64_t>(uint64_t(1) << 40); };
        Parts(dlg).workflow.SetJournalFolder(folders.filePath("state"));
        Parts(dlg).workflow.SetRevealer(
            std::make_unique<FileRevealer>(QDBusConnection(QStringLiteral("no-bus")), nullptr));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Parts(dlg).previewHost->framesStored() > 2; }, 5000));
    }

    // The picture area of a fresh composition.
    QImage Picture()
    {
        dlg->UpdateLayered();
        return dlg->BackBuffer().copy(PictureArea(dlg->size()));
    }

    // Sampled pixels of the area that are opaque and clearly lit: none means a black (or
    // empty) area. (The test picture is a white ball on black.)
    static int LitPixels(const QImage& area)
    {
        int lit = 0;
        for (int y = 0; y < area.height(); y += 3)
            for (int x = 0; x < area.width(); x += 3)
                lit += qAlpha(area.pixel(x, y)) > 200 && qGray(area.pixel(x, y)) > 60;
        return lit;
    }

    // Lets time pass with the event loop running: a pace, or a while in which nothing may
    // happen. Never a wait for something that tells when it has happened.
    void RunFor(int ms) { QTest::qWait(ms); }

    QPoint Centre(ButtonIndex b)
    {
        // The buttons are laid out whenever the window changes, without a paint.
        const SkinRect& r = Parts(dlg).buttons[b].rect;
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }

    PatternPlatform platform;
    ScopedMediaBackend installed{platform};
    std::unique_ptr<CVistrelDlg> dlg;
    QTemporaryDir folders;
};

// Between the switch and the new camera's first frame the old camera's last picture stays,
// scaled into the (resized) picture area: never a black or empty area.
TEST_F(MainWindowPicture, CameraSwitchKeepsTheOldPictureUntilTheNewCamerasFirstFrame)
{
    platform.AddCamera();
    platform.AddCamera();
    Start();
    ASSERT_TRUE(WaitUntil([&] { return LitPixels(Picture()) > 20; }, "the test picture to show its ball"));

    Parts(dlg).cameraMenu.selectedItem = 1;
    Parts(dlg).menuPolling.PollMenus();
    int leastLit = INT_MAX;
    int samples = 0;
    bool heldSeen = false;
    QElapsedTimer clock;
    clock.start();
    while (dlg->CurrentState() != CapturePreview || Parts(dlg).previewHost->latestFrame().isNull()) {
        ASSERT_LT(clock.elapsed(), 5000);
        heldSeen |= !Parts(dlg).selection.HeldPicture().isNull();
        leastLit = std::min(leastLit, LitPixels(Picture()));
        ++samples;
        RunFor(3);  // the pace of the samples
    }
    EXPECT_EQ(Parts(dlg).selection.CurrentCamera(), 1);
    EXPECT_TRUE(heldSeen) << "the switch never held the old picture";
    EXPECT_GT(leastLit, 5) << "the picture area went black during the switch (" << samples << " samples)";
    ASSERT_TRUE(QTest::qWaitFor([&] { return Parts(dlg).selection.HeldPicture().isNull(); }, 2000)) << "the held picture outlived the new frames";
}

// The first camera of a run has no picture before it: the colour bars show until its first
// frame, never a black area.
TEST_F(MainWindowPicture, FirstCameraStartShowsTheBarsUntilItsFirstFrame)
{
    platform.AddCamera(false);  // no picture controls: the start waits for them 1.5 s
    dlg = std::make_unique<CVistrelDlg>();
    dlg->OnInitDialog();
    ASSERT_EQ(dlg->CurrentState(), CaptureIdle);
    const QImage starting = Picture();
    EXPECT_GT(LitPixels(starting), 1000);
    EXPECT_GT(qRed(starting.pixel(20, 100)), 150) << "the first, white bar";
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->CurrentState() == CapturePreview; }, 5000));
}

// The camera being left fails while the next one is still probed for its controls: the new
// camera's preview runs, and the state follows it instead of staying at no signal.
TEST_F(MainWindowPicture, OldCameraFailingDuringTheSwitchLeavesTheNewOnePreviewing)
{
    platform.AddCamera();
    platform.AddCamera(false);  // probed for 1.5 s
    Start();
    Parts(dlg).cameraMenu.selectedItem = 1;
    Parts(dlg).menuPolling.PollMenus();
    ASSERT_EQ(dlg->CurrentState(), CaptureIdle);
    RunFor(200);  // the probe of the new camera is under way; the old one still streams
    ASSERT_TRUE(platform.cameras[0]->filter->FailStream());
    RunFor(200);  // the old camera's failure is handled while the probe still runs
    ASSERT_TRUE(QTest::qWaitFor([&] { return Parts(dlg).selection.CurrentCamera() == 1 && Parts(dlg).previewHost->framesStored() > 0 &&
                                     !Parts(dlg).previewHost->latestFrame().isNull(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->CurrentState() == CapturePreview; }, 3000))
        << "state " << dlg->CurrentState() << " while the new camera streams";
    RunFor(300);  // the state must stay
    EXPECT_EQ(dlg->CurrentState(), CapturePreview);
    EXPECT_EQ(Parts(dlg).selection.CurrentCamera(), 1);
}

// After a photo the frozen, darkened picture stays under the shutter for 400 ms while the
// window keeps running, in the preview and during a recording; then the live picture returns.
TEST_F(MainWindowPicture, PhotoShowsTheFrozenPictureUnderTheShutterFor400Ms)
{
    platform.AddCamera();
    Start();
    for (const bool recording : {false, true}) {
        SCOPED_TRACE(recording ? "recording" : "preview");
        if (recording) {
            ASSERT_EQ(dlg->ToggleRecording().state, CaptureRecording);
        }
        const uint64_t storedBefore = Parts(dlg).previewHost->framesStored();
        ASSERT_TRUE(WaitUntil([&] { return Parts(dlg).previewHost->framesStored() > storedBefore + 2; },
                              "the camera's frames before the photo"));
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(10);
        QElapsedTimer clock;
        clock.start();
        const bool taken = dlg->TakePhoto() == PhotoStart::UnderWay;
        EXPECT_LT(clock.elapsed(), 200) << "the photo blocked the window";
        EXPECT_TRUE(taken);
        const uint64_t storedAtPhoto = Parts(dlg).previewHost->framesStored();
        RunFor(100);  // an early look, 100 ms into the shutter's 400 ms, the event loop ticking
        ASSERT_TRUE(Parts(dlg).workflow.SnapshotInProgress());
        const QImage early = Picture();
        RunFor(200);  // 300 ms after the photo; frames keep arriving
        ASSERT_TRUE(Parts(dlg).workflow.SnapshotInProgress());
        EXPECT_GT(Parts(dlg).previewHost->framesStored(), storedAtPhoto + 3) << "the camera stood still";
        const QImage late = Picture();
        EXPECT_EQ(early, late) << "the picture moved under the shutter";
        // Darkened: the frozen frame under black of alpha 0x50, the shutter in the middle.
        const QImage frozen = Parts(dlg).workflow.FrozenFrame();
        ASSERT_FALSE(frozen.isNull());
        const QPoint probe(8, 8);  // outside the shutter's disc
        EXPECT_NEAR(qGray(late.pixel(probe)), qGray(frozen.pixel(probe)) * 175 / 255, 3);
        // The shutter picture where it is opaque.
        const QRect shutter = ShutterRect(dlg->size()).translated(-PictureArea(dlg->size()).topLeft());
        const QImage blades = Parts(dlg).pictures.shutterImage->scaled(shutter.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
        int opaque = 0, shown = 0;
        for (int y = 0; y < blades.height(); y += 9) {
            for (int x = 0; x < blades.width(); x += 9) {
                if (qAlpha(blades.pixel(x, y)) < 255)
                    continue;
                ++opaque;
                const QRgb want = blades.pixel(x, y);
                const QRgb got = late.pixel(shutter.topLeft() + QPoint(x, y));
                shown += std::abs(qRed(got) - qRed(want)) <= 3 && std::abs(qBlue(got) - qBlue(want)) <= 3;
            }
        }
        EXPECT_GT(opaque, 100);
        EXPECT_GT(shown, opaque * 95 / 100) << "the shutter is not on the picture";
        EXPECT_GT(ticks, 20) << "the event loop stood still during the shutter";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Parts(dlg).workflow.SnapshotInProgress(); }, 2000));
        EXPECT_GE(clock.elapsed(), 390);
        // It ends by itself: at most twice its time when the photo is slow to write, plus what a
        // loaded machine adds to the timers.
        EXPECT_LT(clock.elapsed(), 1500);
        EXPECT_TRUE(WaitUntil([&] { return Picture() != late; }, "the live picture to return"));
        EXPECT_EQ(dlg->CurrentState(), recording ? CaptureRecording : CapturePreview);
    }
    ASSERT_EQ(dlg->ToggleRecording().state, CaptureIdle);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->CurrentState() == CapturePreview; }, 5000));

    // A second press on the photo button while the shutter shows takes the next photo.
    const QPoint photo = Centre(photoButton);
    const auto photos = [&] { return QDir(folders.filePath("Pictures")).entryList(QDir::Files).size(); };
    const auto before = photos();
    dlg->OnLButtonDown(photo);
    RunFor(100);  // the second press comes a while into the shutter
    ASSERT_TRUE(Parts(dlg).workflow.SnapshotInProgress());
    dlg->OnLButtonDown(photo);
    EXPECT_EQ(photos(), before + 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Parts(dlg).workflow.SnapshotInProgress(); }, 1000));
}

// Enter or Escape with a popup open closes the popup, resets its button and leaves the
// window running; with no popup open they end the window.
TEST_F(MainWindowPicture, EnterAndEscapeCloseAnOpenPopupAndTheWindowRunsOn)
{
    platform.AddCamera();
    platform.AddCamera();
    platform.AddMicrophones(1);
    Start();
    dlg->show();
    const auto key = [&](int k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(dlg.get(), &press);
    };
    struct Popup {
        const char* name;
        ButtonIndex button;
        std::function<bool()> open;
    };
    const Popup popups[] = {
        {"settings", settingsButton, [&] { return Parts(dlg).settingsPanel.panelShown; }},
        {"camera menu", cameraButton, [&] { return Parts(dlg).cameraMenu.panelShown; }},
        {"resolution menu", resolutionButton, [&] { return Parts(dlg).resolutionMenu.panelShown; }},
        {"sound menu", soundButton, [&] { return Parts(dlg).soundMenu.panelShown; }},
        {"About window", aboutButton, [&] { return Parts(dlg).aboutWindow.panelShown; }},
    };
    for (const Popup& p : popups) {
        for (const int k : {int(Qt::Key_Escape), int(Qt::Key_Return)}) {
            SCOPED_TRACE(std::string(p.name) + (k == Qt::Key_Escape ? " Escape" : " Enter"));
            dlg->OnLButtonDown(Centre(p.button));
            ASSERT_TRUE(p.open());
            key(k);
            EXPECT_FALSE(p.open()) << "the popup stayed open";
            EXPECT_TRUE(dlg->isVisible()) << "the key ended the window";
            if (p.button != aboutButton) {
                EXPECT_LE(Parts(dlg).buttons[p.button].state, 1) << "the button kept its pressed look";
            }
            RunFor(50);  // a late end of the window would show here
            EXPECT_TRUE(dlg->isVisible());
        }
    }
    // Closed with "Без звука" chosen, the sound button shows the crossed-out microphone again.
    dlg->SelectSound(-1);
    dlg->OnLButtonDown(Centre(soundButton));
    ASSERT_TRUE(Parts(dlg).soundMenu.panelShown);
    key(Qt::Key_Escape);
    EXPECT_EQ(Parts(dlg).buttons[soundButton].state, 3);

    EXPECT_EQ(dlg->CurrentState(), CapturePreview);
    key(Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg->isVisible(); }, 2000)) << "with nothing open Escape ends the window";
}

// A press on the photo or record button acts and then still drags the window, as a press on
// the picture does; the other buttons only act.
TEST_F(MainWindowPicture, PhotoAndRecordPressesStillDragTheWindowOtherButtonsDoNot)
{
    platform.AddCamera();
    platform.AddCamera();
    platform.AddMicrophones(1);
    Start();
    dlg->SelectSound(-1);  // the platform's microphones give no sound to record
    dlg->show();
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(at), QPointF(dlg->mapToGlobal(at)), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(dlg.get(), &e);
    };
    struct Case {
        const char* name;
        ButtonIndex button;  // kButtonCount: the picture
        bool drags;
        std::function<bool()> acted;
    };
    const Case cases[] = {
        {"picture", kButtonCount, true, [] { return true; }},
        {"photo", photoButton, true, [&] { return Parts(dlg).workflow.SnapshotInProgress(); }},
        {"record", recordButton, true, [&] { return dlg->CurrentState() == CaptureRecording; }},
        {"settings", settingsButton, false, [&] { return Parts(dlg).settingsPanel.panelShown; }},
        {"camera", cameraButton, false, [&] { return Parts(dlg).cameraMenu.panelShown; }},
        {"sound", soundButton, false, [&] { return Parts(dlg).soundMenu.panelShown; }},
        {"about", aboutButton, false, [&] { return Parts(dlg).aboutWindow.panelShown; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parts(dlg).aboutWindow.ClosePanel();
        const QPoint at = c.button == kButtonCount ? PictureArea(dlg->size()).center() : Centre(c.button);
        const QPoint before = dlg->pos();
        send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        EXPECT_TRUE(c.acted());
        send(QEvent::MouseMove, at + QPoint(30, 20), Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, at + QPoint(30, 20), Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(dlg->pos() != before, c.drags) << "moved from " << before.x() << "," << before.y() << " to "
                                                 << dlg->pos().x() << "," << dlg->pos().y();
        if (dlg->CurrentState() == CaptureRecording) {
            dlg->ToggleRecording().state;
            ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->CurrentState() == CapturePreview; }, 5000));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Parts(dlg).workflow.SnapshotInProgress(); }, 2000));
        dlg->OnLButtonDown(PictureArea(dlg->size()).center());  // closes any popup
        send(QEvent::MouseButtonRelease, PictureArea(dlg->size()).center(), Qt::LeftButton, Qt::NoButton);
    }
}

// Presses find the buttons where the window's present size puts them, also before the window
// has been painted at that size.
TEST_F(MainWindowPicture, PressesFindTheButtonsOfTheNewSizeBeforeItIsPainted)
{
    platform.AddCamera();
    Start();
    dlg->SelectSound(-1);  // the platform's microphones give no sound to record
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get(), kGenerousWaitMs));
    for (const QSize size : {QSize(900, 700), QSize(700, 520)}) {
        SCOPED_TRACE(size.width());
        dlg->resize(size);   // the paint at this size waits for the event loop
        ASSERT_EQ(dlg->size(), size);
        const SkinRect record = ButtonRect(recordButton, size, true);
        EXPECT_EQ(Parts(dlg).buttons[recordButton].rect, record);
        dlg->OnLButtonDown(QPoint((record.left + record.right) / 2, (record.top + record.bottom) / 2));
        ASSERT_EQ(dlg->CurrentState(), CaptureRecording);
        dlg->ToggleRecording().state;
        ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->CurrentState() == CapturePreview; }, 5000));
    }
}

// The pointer: a hand over a button that acts, and none while the controls rest hidden.
TEST_F(MainWindowPicture, HandOverActiveButtonsAndNoPointerWhileTheControlsRest)
{
    platform.AddCamera();
    Start();
    const QPoint picture = PictureArea(dlg->size()).center();
    dlg->OnMouseMove(Qt::NoButton, Centre(recordButton));
    EXPECT_EQ(dlg->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(Parts(dlg).buttons[recordButton].state, LookHover);

    // The offscreen pointer lies outside the window: the next tick hides the controls, and a
    // mouse message without movement then takes the pointer away too.
    dlg->OnTimer(CVistrelDlg::kUiTimerId);
    ASSERT_TRUE(Parts(dlg).input.ControlsHidden());
    dlg->OnMouseMove(Qt::NoButton, picture);
    EXPECT_EQ(dlg->cursor().shape(), Qt::BlankCursor);
    EXPECT_EQ(Parts(dlg).buttons[recordButton].state, LookNormal);
}

}  // namespace
