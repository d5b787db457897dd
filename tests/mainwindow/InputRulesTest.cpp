// The main window's input rules on a window of 670 x 510 laid out as the paint lays it out:
// what a press does at each point and state, hover looks, double clicks, and the timer's
// recording and auto-hide duties.
#include "mainwindow/ControlBandLayout.h"
#include "mainwindow/InputRules.h"

#include <gtest/gtest.h>

#include <functional>

using namespace mainwindow;

namespace {

const QSize kWindow(670, 510);

// A state whose buttons stand where a paint of a 670 x 510 window puts them, previewing with
// two cameras, a resolution list and a sound device chosen.
struct Window {
    Window()
    {
        for (int b = 0; b < kButtonCount; ++b)
            state.buttons[b].rect = ButtonRect(ButtonIndex(b), kWindow, true);
        state.captureState = CapturePreview;
        state.cameras.resize(2);
    }
    MainWindowState state;
};

// Button rectangles at 670 x 510 (left, top, right, bottom):
// about 22,452-54,484; photo 528,454-560,486; record 580,454-612,486; close 617,23-649,55;
// settings 29,23-61,55; camera 380,456-412,488; resolution 420,456-452,488; sound 460,456-492,488.
TEST(InputRules, ClickTable)
{
    using Setup = std::function<void(MainWindowState&)>;
    const Setup preview = [](MainWindowState&) {};
    const Setup recording = [](MainWindowState& s) { s.captureState = CaptureRecording; };
    const Setup hidden = [](MainWindowState& s) { s.controlsHidden = true; };
    const Setup noCamera = [](MainWindowState& s) { s.captureState = CaptureNoCamera; s.cameras.clear(); };
    const Setup noSignal = [](MainWindowState& s) { s.captureState = CaptureNoSignal; };
    const Setup idle = [](MainWindowState& s) { s.captureState = CaptureIdle; };
    const Setup noSoundDevice = [](MainWindowState& s) { s.buttons[soundButton].state = 6; };
    const Setup soundOff = [](MainWindowState& s) { s.buttons[soundButton].state = 3; };
    const Setup noResolution = [](MainWindowState& s) { s.buttons[resolutionButton].state = -1; };
    const Setup oneCamera = [](MainWindowState& s) { s.buttons[cameraButton].state = -1; };
    const Setup photo = [](MainWindowState& s) { s.snapshotInProgress = true; };
    struct Case {
        const char* name;
        Setup setup;
        QPoint point;
        ClickAction action;
    };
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
    for (const Case& c : cases) {
        Window w;
        c.setup(w.state);
        EXPECT_EQ(ClickActionAt(w.state, c.point), c.action) << c.name;
    }
}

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
        EXPECT_EQ(SecondClickSwallowed(w.state, c.point), c.swallowed) << c.name;
}

TEST(InputRules, HoverLooks)
{
    Window w;
    MainWindowState& s = w.state;
    bool hand = false;
    EXPECT_TRUE(UpdateHover(s, {596, 470}, false, hand));
    EXPECT_TRUE(hand);
    EXPECT_EQ(s.buttons[recordButton].state, 1);
    EXPECT_FALSE(UpdateHover(s, {596, 471}, false, hand)) << "no change, no repaint";
    EXPECT_TRUE(UpdateHover(s, {300, 200}, false, hand));
    EXPECT_FALSE(hand);
    EXPECT_EQ(s.buttons[recordButton].state, 0);

    // With the left button held the looks stay, except About and close, which always drop.
    s.buttons[closeButton].state = 2;
    s.buttons[cameraButton].state = 2;
    UpdateHover(s, {300, 200}, true, hand);
    EXPECT_EQ(s.buttons[closeButton].state, 0);
    EXPECT_EQ(s.buttons[cameraButton].state, 2);
    UpdateHover(s, {396, 472}, true, hand);
    EXPECT_TRUE(hand);
    EXPECT_EQ(s.buttons[cameraButton].state, 2);

    // The crossed-out microphone lights up as 4 and returns to 3.
    s.buttons[soundButton].state = 3;
    UpdateHover(s, {476, 472}, false, hand);
    EXPECT_EQ(s.buttons[soundButton].state, 4);
    UpdateHover(s, {300, 200}, false, hand);
    EXPECT_EQ(s.buttons[soundButton].state, 3);
    // No sound device: no hand, no look change.
    s.buttons[soundButton].state = 6;
    UpdateHover(s, {476, 472}, false, hand);
    EXPECT_FALSE(hand);
    EXPECT_EQ(s.buttons[soundButton].state, 6);

    // Without a picture the record button neither lights up nor shows the hand.
    s.captureState = CaptureNoSignal;
    UpdateHover(s, {596, 470}, false, hand);
    EXPECT_FALSE(hand);
    EXPECT_EQ(s.buttons[recordButton].state, 0);
    // A button that is not drawn (camera while recording) does not light up.
    s.captureState = CaptureRecording;
    s.buttons[cameraButton].state = 0;
    UpdateHover(s, {396, 472}, false, hand);
    EXPECT_FALSE(hand);
    EXPECT_EQ(s.buttons[cameraButton].state, 0);
}

TEST(InputRules, RecordingTicksBlinkEveryFifthAndWatchTheDiskOnTheOthers)
{
    Window w;
    w.state.captureState = CaptureRecording;
    w.state.buttons[recordButton].state = 3;
    std::string looks;
    std::string watched;
    for (int tick = 1; tick <= 20; ++tick) {
        const RecordingTick result = CountRecordingTick(w.state);
        EXPECT_NE(result.blinked, result.watchDisk) << tick;
        looks += char('0' + w.state.buttons[recordButton].state);
        watched += result.watchDisk ? 'w' : 'b';
    }
    EXPECT_EQ(looks, "33334444433333444443");
    EXPECT_EQ(watched, "wwwwbwwwwbwwwwbwwwwb");
    EXPECT_EQ(w.state.recordTicks, 20u);
}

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
        Window w;
        int hiddenAt = 0;
        for (int tick = 1; tick <= 40 && !hiddenAt; ++tick) {
            const bool repaint = AutoHideTick(w.state, c.popupOpen, c.pointerInside);
            EXPECT_EQ(repaint, w.state.controlsHidden) << c.name << " tick " << tick;
            if (w.state.controlsHidden)
                hiddenAt = tick;
        }
        EXPECT_EQ(hiddenAt, c.ticksUntilHidden) << c.name;
        if (c.popupOpen) {
            EXPECT_EQ(w.state.idleTime, 0u) << c.name;
        }
    }
    // Once hidden, every further tick repaints, as the controls stay away.
    Window w;
    w.state.idleTime = 2100;
    w.state.controlsHidden = true;
    EXPECT_TRUE(AutoHideTick(w.state, false, true));
}

}  // namespace
