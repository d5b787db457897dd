#pragma once
#include <QImage>

#include <array>
#include <cstdint>
#include <memory>

// Hit rectangle of a button in window coordinates; right and bottom are exclusive.
struct SkinRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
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
    // Hit tests accept only the states a button can be drawn in.
    bool Hit(int x, int y) const { return state >= 0 && state <= 8 && rect.Contains(x, y); }
    const QImage* Image() const
    {
        return state >= 0 && state < kStates ? stateImages[state].get() : nullptr;
    }
};
