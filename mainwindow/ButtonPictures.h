#pragma once
// Cutting the main window's pictures out of the skin sheets: the looks of the eight buttons
// (sheets 131 and 139), the two sound-list icons, the ten resolution badges (sheet 138) and
// the shutter picture (136). A sheet that cannot be loaded leaves its slots empty.

#include "mainwindow/SkinButton.h"

#include <QImage>
#include <QPoint>
#include <QSize>

#include <array>
#include <memory>
#include <vector>

namespace mainwindow {

inline constexpr int kButtonSheet = 131;
inline constexpr int kAboutSheet = 139;
inline constexpr int kBadgeSheet = 138;
inline constexpr int kShutterPicture = 136;

// The pictures the window draws besides its buttons' looks.
struct MainWindowPictures {
    std::unique_ptr<QImage> shutterImage;                       // shown while a photo is taken
    std::array<std::unique_ptr<QImage>, 10> resolutionBadges;   // one per resolution preset row
    std::array<std::unique_ptr<QImage>, 2> soundIcons;          // "Без звука", a sound source
};

// One look of a button: which cell of which sheet it is cut from.
struct LookCell {
    ButtonIndex button;
    int state;
    int sheet;
    QPoint cell;
    QSize size;
};
// Every look of every button, in the order they are cut.
const std::vector<LookCell>& ButtonLookTable();

// Fills the buttons' pictures, the sound icons, the badges and the shutter picture.
void CutMainWindowPictures(SkinButtons& buttons, MainWindowPictures& pictures);

}  // namespace mainwindow
