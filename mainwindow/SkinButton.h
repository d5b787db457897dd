#pragma once
#include <QImage>
#include <QRect>

#include <array>
#include <cstdint>
#include <memory>

// The eight buttons of the main window, in the order of the button table.
enum ButtonIndex : int {
    aboutButton, closeButton, settingsButton, photoButton,
    cameraButton, soundButton, resolutionButton, recordButton,
    kButtonCount
};

// The look a button shows: the index of its picture. Negative hides the button. The values are
// fixed: each names a picture slot of the button sheets.
enum ButtonLook : int32_t {
    LookHidden = -1,
    LookNormal = 0,
    LookHover = 1,
    LookPressed = 2,                // also the greyed photo and record buttons
    // The sound button: no sound chosen (crossed-out microphone), and no sound device at all.
    LookNoSound = 3,
    LookNoSoundHover = 4,
    LookNoSoundPressed = 5,
    LookNoSoundDevice = 6,
    // The record button while recording: its two blinking looks.
    LookBlinkDark = 3,
    LookBlinkBright = 4,
};

// A rectangle in window coordinates (left, top, right, bottom).
struct SkinRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    // Strictly inside: the edges themselves do not count.
    bool ContainsStrictly(int x, int y) const { return left < x && x < right && top < y && y < bottom; }
    bool operator==(const SkinRect&) const = default;
    // The pixels it covers: right and bottom lie just outside.
    QRect ToQRect() const { return QRect(left, top, right - left, bottom - top); }
};

// One main-window button: a picture per look, the hit rectangle of the last layout and the
// current look.
struct SkinButton {
    static constexpr int kStates = 8;
    std::array<std::unique_ptr<QImage>, kStates> stateImages;
    SkinRect rect;
    ButtonLook state = LookNormal;

    bool IsShown() const { return state >= 0; }
    // Hit tests accept only looks 0..8, and only points strictly inside the rectangle.
    bool Hit(int x, int y) const { return state >= 0 && state <= 8 && rect.ContainsStrictly(x, y); }
    // The picture of a look, or null when the look has none (or hides the button).
    const QImage* ImageOf(int32_t look) const
    {
        return look >= 0 && look < kStates ? stateImages[look].get() : nullptr;
    }
    const QImage* Image() const { return ImageOf(state); }
};

// The window's button table, indexed by ButtonIndex.
using SkinButtons = std::array<SkinButton, kButtonCount>;
