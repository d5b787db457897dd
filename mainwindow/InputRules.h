#pragma once
// The main window's input rules as plain functions of the button table and the few facts
// they depend on: what a press does, which buttons light up under the pointer, what a double
// click swallows, and the duties of the interface timer. MainWindowInput carries them out.

#include "mainwindow/ButtonRules.h"

#include <QPoint>

#include <functional>

#include <cstdint>

namespace mainwindow {

enum class ClickAction {
    PassOn,         // no button: the press drags or resizes the window
    OpenAbout,
    Photo,
    Record,
    Settings,       // open or close the settings panel
    Camera,         // open or close the camera menu
    Resolution,
    Sound,
    Close,
};

// The button a press at `point` acts on, by the order of the button table: About, photo,
// record, then (controls shown) settings, camera, resolution, sound, close. A button is hit
// only strictly inside its rectangle of the last paint and only while it is drawn, so a
// hidden or undrawn button (camera, sound and resolution while recording) is never clicked.
ClickAction ClickActionAt(const SkinButtons& buttons, const ControlsView& view, QPoint point);
// Photo and record act and then still pass the press on to the window (drag); the others end it.
bool PassesOnAfter(ClickAction action);

// The second press of a double click on the close, settings, photo, record, camera or sound
// button does nothing (so a quick double click on record starts or stops once).
bool SecondClickSwallowed(const SkinButtons& buttons, const ControlsView& view, QPoint point);

// Hover looks for a pointer at `point`; true when a look changed. `overHotButton` tells
// whether the hand cursor belongs there.
bool UpdateHover(SkinButtons& buttons, const ControlsView& view, QPoint point, bool leftDown,
                 bool& overHotButton);

// The look a button returns to when its popup is closed by a press (`currentSound` −1: no
// sound is chosen).
ButtonLook LookAfterPopupClosed(ButtonIndex button, int currentSound);

// Recording duties of one timer message: counts the tick; every fifth flips the record button's
// blinking look (the clock is refreshed with it); the other ticks watch the free space.
struct RecordingTick {
    bool blinked = false;
    bool watchDisk = false;
};
RecordingTick CountRecordingTick(uint32_t& recordTicks, SkinButton& recordButton);

// The controls' auto-hide: how long the pointer has rested, where it was last seen on screen,
// and whether the controls are hidden.
struct AutoHide {
    uint32_t idleTime = 0;
    QPoint lastCursorPos;
    bool controlsHidden = false;
};

// Auto-hide of the controls on an interface tick; true when they have just been hidden and
// the window must be repainted (hidden ones stay so without a paint on every later tick).
// `popupOpen`: the settings panel or a list menu is shown (the controls then never hide).
// `pointerInside` is asked only while the controls show: it costs a round trip to the X server.
inline constexpr uint32_t kIdleHideMs = 2000;
inline constexpr uint32_t kTickMs = 100;
bool AutoHideTick(AutoHide& state, bool popupOpen, const std::function<bool()>& pointerInside);

}  // namespace mainwindow
