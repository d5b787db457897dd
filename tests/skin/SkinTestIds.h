#pragma once
// Ids of the small images the skin tests bring as resources.
inline constexpr int kPatternPng = 9001;  // 100 x 80, red = x, green = y, blue = 0x40
inline constexpr int kBrokenPng = 9002;   // PNG signature followed by garbage
inline constexpr int kEmptyPng = 9003;    // zero bytes
inline constexpr int kMissingPng = 9099;  // no such resource
inline constexpr int kPatternWidth = 100;
inline constexpr int kPatternHeight = 80;
