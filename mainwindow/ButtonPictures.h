#pragma once
// Cutting the main window's pictures out of the skin sheets: the looks of the eight buttons
// (sheets 131 and 139), the two sound-list icons, the ten resolution badges (sheet 138) and
// the shutter picture (136). A sheet that cannot be loaded leaves its slots empty.

#include "mainwindow/MainWindowState.h"

#include <QPoint>
#include <QSize>

#include <vector>

namespace mainwindow {

inline constexpr int kButtonSheet = 131;
inline constexpr int kAboutSheet = 139;
inline constexpr int kBadgeSheet = 138;
inline constexpr int kShutterPicture = 136;

// One look of a button: which cell of which sheet it is cut from.
struct ButtonLook {
    ButtonIndex button;
    int state;
    int sheet;
    QPoint cell;
    QSize size;
};
// Every look of every button, in the order they are cut.
const std::vector<ButtonLook>& ButtonLookTable();

// Fills the buttons' pictures, the sound icons, the badges and the shutter picture.
void CutMainWindowPictures(MainWindowState& state);

}  // namespace mainwindow
