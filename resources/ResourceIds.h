// Numeric ids of the program's PNG resources and where they live in the resource tree.
#pragma once

#include <QString>

namespace resources {

inline constexpr int kMainSkin = 129;          // 800 x 600, frame margins 15, centre not drawn
inline constexpr int kButtonSheet = 131;       // 416 x 96, 13 x 3 cells of 32 x 32
inline constexpr int kSettingsSkin = 133;      // 300 x 300, margins 50, 20, 15, 15
inline constexpr int kMenuSkin = 135;          // 300 x 300, margins 50, 15, 15, 32
inline constexpr int kShutter = 136;           // 1000 x 1000
inline constexpr int kResolutionBadges = 138;  // 480 x 32, cells of 32 x 32
inline constexpr int kAboutButton = 139;       // 42 x 108, three looks of 42 x 36
inline constexpr int kAboutBackground = 140;   // 420 x 320
inline constexpr int kSettingsIcons = 143;     // 224 x 64, plain and highlighted rows
inline constexpr int kAppIcon = 128;

inline constexpr int kPngIds[] = {kMainSkin,        kButtonSheet, kSettingsSkin,
                                  kMenuSkin,        kShutter,     kResolutionBadges,
                                  kAboutButton,     kAboutBackground, kSettingsIcons};

// ":/png/<id>"
QString PngPath(int id);
// ":/icon/128"
QString AppIconPath();

}  // namespace resources
