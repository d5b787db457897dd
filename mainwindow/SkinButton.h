#pragma once
#include <QImage>
#include <QRect>

#include <array>
#include <cstdint>
#include <memory>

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

// One main-window button: a picture per state, the hit rectangle of the last paint and the
// current state. 0 normal, 1 hover, 2 pressed; the sound button also uses 3..5 (no sound
// chosen) and 6 (no sound device); the record button 3 and 4 while blinking. Negative: hidden.
struct SkinButton {
    static constexpr int kStates = 8;
    std::array<std::unique_ptr<QImage>, kStates> stateImages;
    SkinRect rect;
    int32_t state = 0;

    bool IsShown() const { return state >= 0; }
    // Hit tests accept only states 0..8, and only points strictly inside the rectangle.
    bool Hit(int x, int y) const { return state >= 0 && state <= 8 && rect.ContainsStrictly(x, y); }
    // The picture of a state, or null when the state has none (or hides the button).
    const QImage* ImageOf(int32_t look) const
    {
        return look >= 0 && look < kStates ? stateImages[look].get() : nullptr;
    }
    const QImage* Image() const { return ImageOf(state); }
};
