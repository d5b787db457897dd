#pragma once
// What the main window's units may ask of the window itself: repaints, its place on screen,
// the pointer's look, and an owner for the message boxes they show. The window implements it;
// the units never see the window's class.
//
// Thread contract: UI thread only.

#include <QRect>
#include <QRegion>
#include <QSize>

class QWidget;

namespace mainwindow {

class WindowSurface {
public:
    // Repaints the whole window, or only `area`, at the next paint.
    virtual void Repaint() = 0;
    virtual void Repaint(const QRegion& area) = 0;
    // Composes and shows the window at once, so a look is on screen before a wait.
    virtual void RepaintNow() = 0;
    // Moves and sizes the window; its next look goes on screen first, so a resized window
    // never shows the old picture cut off.
    virtual void PlaceWindow(const QRect& geometry) = 0;
    virtual QRect WindowGeometry() const = 0;
    virtual QSize WindowSize() const = 0;
    // The buttons' places follow a change that moves them (the controls come back, the
    // resolution button hides or shows).
    virtual void LayOutControls() = 0;
    // The pointer over a button that acts, and the pointer hidden while the controls are.
    virtual void ShowHandCursor() = 0;
    virtual void HideCursor() = 0;
    // The owner of the message boxes the units show.
    virtual QWidget* NoticeOwner() = 0;

protected:
    ~WindowSurface() = default;
};

}  // namespace mainwindow
