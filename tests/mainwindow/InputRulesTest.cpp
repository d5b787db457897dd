// The main window's input rules on a window of 670 x 510 laid out as the paint lays it out:
// what a press does at each point and state, hover looks, double clicks, and the timer's
// recording and auto-hide duties.
#include "mainwindow/ControlBandLayout.h"
#include "mainwindow/InputRules.h"

#include <gtest/gtest.h>

#include <functional>

using namespace mainwindow;

namespace {

// Every point in the click, double-click and hover tables is chosen against the rectangles this
// size yields, listed above ClickTable; another size would move the buttons off those points.
const QSize kWindow(670, 510);

// Buttons laid out for a 670 x 510 window, previewing with two cameras, a resolution list and
// a sound device chosen.
struct Window {
    // The base state is a preview with a camera choice, which the `preview` setup leaves as it is.
    Window()
    {
        // The buttons are laid out before the view is set. The setups below then change single
        // looks or the capture state on top of this layout.
        LayOutButtons(buttons, kWindow, false);
        view.captureState = CapturePreview;
        view.cameraChoice = true;
    }
    SkinButtons buttons;
    ControlsView view;
};

// Button rectangles at 670 x 510 (left, top, right, bottom):
// about 22,452-54,484; photo 528,454-560,486; record 580,454-612,486; close 617,23-649,55;
// settings 29,23-61,55; camera 380,456-412,488; resolution 420,456-452,488; sound 460,456-492,488.
TEST(InputRules, ClickTable)
{
    using Setup = std::function<void(Window&)>;
    const Setup preview = [](Window&) {};
    const Setup recording = [](Window& w) { w.view.captureState = CaptureRecording; };
    const Setup hidden = [](Window& w) { w.view.controlsHidden = true; };
    // Clears the camera choice as well as setting the state, so "without camera" means no camera
    // at all.
    const Setup noCamera = [](Window& w) { w.view.captureState = CaptureNoCamera; w.view.cameraChoice = false; };
    const Setup noSignal = [](Window& w) { w.view.captureState = CaptureNoSignal; };
    const Setup idle = [](Window& w) { w.view.captureState = CaptureIdle; };
    // These four setups change one button's look rather than the view. They decide whether that
    // button is drawn and hit at all.
    const Setup noSoundDevice = [](Window& w) { w.buttons[soundButton].state = LookNoSoundDevice; };
    const Setup soundOff = [](Window& w) { w.buttons[soundButton].state = LookNoSound; };
    const Setup noResolution = [](Window& w) { w.buttons[resolutionButton].state = LookHidden; };
    const Setup oneCamera = [](Window& w) { w.buttons[cameraButton].state = LookHidden; };
    // The shutter flag alone: the capture state stays the preview, so the photo cases show the
    // shutter does not block the buttons.
    const Setup photo = [](Window& w) { w.view.snapshotInProgress = true; };
    struct Case {
        const char* name;
        Setup setup;
        QPoint point;
        ClickAction action;
    };
    // The edge cases pin the hit test for the record rectangle 580,454-612,486. The points at 580,
    // 612, 454 and 486 pass on, while 581 and 611,485 record. A point counts only strictly inside
    // all four sides.
    const Case cases[] = {
        {"record centre", preview, {596, 470}, ClickAction::Record},
        {"record left edge", preview, {580, 470}, ClickAction::PassOn},
        {"record first pixel inside", preview, {581, 470}, ClickAction::Record},
        {"record last pixel inside", preview, {611, 485}, ClickAction::Record},
        {"record right edge", preview, {612, 470}, ClickAction::PassOn},
        {"record bottom edge", preview, {596, 486}, ClickAction::PassOn},
        {"record top edge", preview, {596, 454}, ClickAction::PassOn},
        {"record while recording", recording, {596, 470}, ClickAction::Record},
        {"record without camera", noCamera, {596, 470}, ClickAction::PassOn},
        {"record without signal", noSignal, {596, 470}, ClickAction::PassOn},
        {"record while a start is under way", idle, {596, 470}, ClickAction::Record},
        {"record with controls hidden", hidden, {596, 470}, ClickAction::Record},
        {"photo", preview, {544, 470}, ClickAction::Photo},
        {"photo while recording", recording, {544, 470}, ClickAction::Photo},
        {"photo with controls hidden", hidden, {544, 470}, ClickAction::Photo},
        {"photo without camera", noCamera, {544, 470}, ClickAction::PassOn},
        // The shutter covers the buttons for a moment only: a press takes the next photo.
        {"photo while the shutter shows", photo, {544, 470}, ClickAction::Photo},
        {"record while the shutter shows", photo, {596, 470}, ClickAction::Record},
        {"about", preview, {38, 468}, ClickAction::OpenAbout},
        {"about without camera", noCamera, {38, 468}, ClickAction::OpenAbout},
        {"about with controls hidden", hidden, {38, 468}, ClickAction::OpenAbout},
        {"close", preview, {633, 39}, ClickAction::Close},
        {"close while recording", recording, {633, 39}, ClickAction::Close},
        {"close without camera", noCamera, {633, 39}, ClickAction::Close},
        {"close with controls hidden drags", hidden, {633, 39}, ClickAction::PassOn},
        {"close left edge", preview, {617, 39}, ClickAction::PassOn},
        {"settings", preview, {45, 39}, ClickAction::Settings},
        {"settings without signal", noSignal, {45, 39}, ClickAction::PassOn},
        {"settings with controls hidden", hidden, {45, 39}, ClickAction::PassOn},
        {"camera", preview, {396, 472}, ClickAction::Camera},
        {"camera while recording is not drawn", recording, {396, 472}, ClickAction::PassOn},
        {"camera without signal, two cameras", noSignal, {396, 472}, ClickAction::Camera},
        {"camera with one camera", oneCamera, {396, 472}, ClickAction::PassOn},
        {"resolution", preview, {436, 472}, ClickAction::Resolution},
        {"resolution while recording is not drawn", recording, {436, 472}, ClickAction::PassOn},
        {"resolution hidden", noResolution, {436, 472}, ClickAction::PassOn},
        {"sound", preview, {476, 472}, ClickAction::Sound},
        {"sound showing no sound", soundOff, {476, 472}, ClickAction::Sound},
        {"sound without a device", noSoundDevice, {476, 472}, ClickAction::PassOn},
        {"sound while recording is not drawn", recording, {476, 472}, ClickAction::PassOn},
        {"sound with controls hidden", hidden, {476, 472}, ClickAction::PassOn},
        {"empty picture", preview, {300, 200}, ClickAction::PassOn},
        {"between photo and record", preview, {570, 470}, ClickAction::PassOn},
    };
    // A fresh Window per case keeps one setup's changes from leaking into the next case.
    for (const Case& c : cases) {
        Window w;
        c.setup(w);
        EXPECT_EQ(ClickActionAt(w.buttons, w.view, c.point), c.action) << c.name;
    }
}

// Presses that would act a second time (record, photo, close, settings, camera, sound) swallow the
// double click's second press. About, resolution and the bare picture let it through. So does the
// record edge at x 580, which the exclusive hit test puts outside the button.
TEST(InputRules, SecondClickOfADoubleClick)
{
    Window w;
    struct Case {
        const char* name;
        QPoint point;
        bool swallowed;
    };
    const Case cases[] = {
        {"record", {596, 470}, true},   {"photo", {544, 470}, true},      {"close", {633, 39}, true},
        {"settings", {45, 39}, true},   {"camera", {396, 472}, true},     {"sound", {476, 472}, true},
        {"about", {38, 468}, false},    {"resolution", {436, 472}, false}, {"picture", {300, 200}, false},
        {"record edge", {580, 470}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SecondClickSwallowed(w.buttons, w.view, c.point), c.swallowed) << c.name;
}

TEST(InputRules, HoverLooks)
{
    Window w;
    SkinButtons& s = w.buttons;
    bool hand = false;
    // UpdateHover returns whether any look changed, which is when a repaint is needed, and sets
    // `hand` for the pointer shape. Moving one pixel within the same button changes nothing, so
    // the next call returns false.
    EXPECT_TRUE(UpdateHover(s, w.view, {596, 470}, false, hand));
    EXPECT_TRUE(hand);
    EXPECT_EQ(s[recordButton].state, 1);
    EXPECT_FALSE(UpdateHover(s, w.view, {596, 471}, false, hand)) << "no change, no repaint";
    EXPECT_TRUE(UpdateHover(s, w.view, {300, 200}, false, hand));
    EXPECT_FALSE(hand);
    EXPECT_EQ(s[recordButton].state, 0);

    // With the left button held the looks stay, except About and close, which always drop.
    s[closeButton].state = LookPressed;
    s[cameraButton].state = LookPressed;
    UpdateHover(s, w.view, {300, 200}, true, hand);
    EXPECT_EQ(s[closeButton].state, 0);
    EXPECT_EQ(s[cameraButton].state, 2);
    // Back over the pressed camera the hand returns, but the pressed look is not replaced by the
    // hover look.
    UpdateHover(s, w.view, {396, 472}, true, hand);
    EXPECT_TRUE(hand);
    EXPECT_EQ(s[cameraButton].state, 2);

    // The crossed-out microphone lights up as 4 and returns to 3.
    s[soundButton].state = LookNoSound;
    UpdateHover(s, w.view, {476, 472}, false, hand);
    EXPECT_EQ(s[soundButton].state, 4);
    UpdateHover(s, w.view, {300, 200}, false, hand);
    EXPECT_EQ(s[soundButton].state, 3);
    // No sound device: no hand, no look change.
    s[soundButton].state = LookNoSoundDevice;
    UpdateHover(s, w.view, {476, 472}, false, hand);
    EXPECT_FALSE(hand);
    EXPECT_EQ(s[soundButton].state, 6);

    // Without a picture the record button neither lights up nor shows the hand.
    w.view.captureState = CaptureNoSignal;
    UpdateHover(s, w.view, {596, 470}, false, hand);
    EXPECT_FALSE(hand);
    EXPECT_EQ(s[recordButton].state, 0);
    // A button that is not drawn (camera while recording) does not light up.
    w.view.captureState = CaptureRecording;
    // The camera look is reset because the held-button steps above left it at 2.
    s[cameraButton].state = LookNormal;
    UpdateHover(s, w.view, {396, 472}, false, hand);
    EXPECT_FALSE(hand);
    EXPECT_EQ(s[cameraButton].state, 0);
}

// Starting from LookBlinkDark, ticks 1 to 4 keep look 3, tick 5 flips it to 4, and tick 10 flips
// it back to 3, giving the blink string. Each tick either blinks or watches the disk, never both
// and never neither, and the counter counts all 20 ticks.
TEST(InputRules, RecordingTicksBlinkEveryFifthAndWatchTheDiskOnTheOthers)
{
    SkinButton record;
    record.state = LookBlinkDark;
    uint32_t recordTicks = 0;
    std::string looks;
    std::string watched;
    for (int tick = 1; tick <= 20; ++tick) {
        const RecordingTick result = CountRecordingTick(recordTicks, record);
        EXPECT_NE(result.blinked, result.watchDisk) << tick;
        looks += char('0' + record.state);
        watched += result.watchDisk ? 'w' : 'b';
    }
    EXPECT_EQ(looks, "33334444433333444443");
    EXPECT_EQ(watched, "wwwwbwwwwbwwwwbwwwwb");
    EXPECT_EQ(recordTicks, 20u);
}

// Each tick counts as 100 ms, by the case comments. A resting pointer inside hides the controls on
// tick 21, the first past 2000 ms. A pointer outside hides them on the first tick. An open popup
// never hides them and keeps the idle time at 0.
TEST(InputRules, ControlsHideAfterTwoSecondsAtRest)
{
    struct Case {
        const char* name;
        bool popupOpen;
        bool pointerInside;
        int ticksUntilHidden;   // 0: never within 40 ticks
    };
    const Case cases[] = {
        {"pointer resting inside", false, true, 21},    // 2100 ms > 2000 ms
        {"pointer outside", false, false, 1},
        {"a menu open", true, true, 0},
        {"a menu open, pointer outside", true, false, 0},
    };
    for (const Case& c : cases) {
        AutoHide w;
        int hiddenAt = 0;
        for (int tick = 1; tick <= 40 && !hiddenAt; ++tick) {
            const bool repaint = AutoHideTick(w, c.popupOpen, [&] { return c.pointerInside; });
            // The return value must equal controlsHidden on every tick. No tick repaints before
            // the hide, and the loop stops on the hiding tick.
            EXPECT_EQ(repaint, w.controlsHidden) << c.name << " tick " << tick;
            if (w.controlsHidden)
                hiddenAt = tick;
        }
        EXPECT_EQ(hiddenAt, c.ticksUntilHidden) << c.name;
        if (c.popupOpen) {
            EXPECT_EQ(w.idleTime, 0u) << c.name;
        }
    }
    // Once hidden, the controls stay away without a paint or a look at the pointer on every
    // later tick; only the tick that hides them repaints.
    for (const bool resting : {true, false}) {
        // Already hidden, whether the idle time has run out or not: the ticks neither repaint nor
        // call the pointer test. The counter in the lambda proves the test is never called.
        AutoHide w;
        w.idleTime = resting ? 2100 : 0;
        w.controlsHidden = true;
        int pointerLooks = 0;
        for (int tick = 0; tick < 10; ++tick)
            EXPECT_FALSE(AutoHideTick(w, false, [&] { return ++pointerLooks, false; })) << tick;
        EXPECT_EQ(pointerLooks, 0);
        EXPECT_TRUE(w.controlsHidden);
    }
}

}  // namespace
