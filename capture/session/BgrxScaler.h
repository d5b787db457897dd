#pragma once
// Bilinear scaling of BGRx preview pictures, pixel centres aligned, edges clamped.
// Each picture row is a blend of two frame rows followed by a horizontal pass. Where the CPU
// has AVX2, that pass picks the two neighbours of eight picture pixels out of sixteen frame
// pixels loaded at once instead of fetching each pair on its own: about half of what libyuv's
// scaler costs, which is most of the preview's own work after decoding. Other CPUs, and
// ratios whose eight pixels reach over more than sixteen (a picture under about half the
// frame), go to libyuv.
//
// Thread contract: one scaler serves one thread at a time (the preview's streaming thread).

#include <cstdint>
#include <vector>

class BgrxScaler {
public:
    // Sets the sizes for the following Scale calls; false for an empty one.
    bool Prepare(int fromWidth, int fromHeight, int toWidth, int toHeight);

    // Scales a frame of the prepared size into a picture of the prepared size (rows of the
    // given strides in bytes); false when nothing is prepared or libyuv refuses.
    bool Scale(const uint8_t* from, int fromStride, uint8_t* to, int toStride);

    // Whether Scale uses its own passes rather than libyuv's (for tests).
    bool UsesOwnPasses() const { return !rowAbove.empty(); }

    // One step of eight picture pixels: where their frame pixels start, which of the sixteen
    // from there each blends, and the weights, ordered for the byte interleave of the pass.
    struct Block {
        int32_t first;
        int32_t left[8];
        int32_t right[8];
        uint8_t weightsLow[32];
        uint8_t weightsHigh[32];
    };

private:
    int fromWidth = 0, fromHeight = 0, toWidth = 0, toHeight = 0;
    std::vector<Block> blocks;
    std::vector<int32_t> tailLeft;    // the pixels after the last whole block
    std::vector<uint8_t> tailWeight;  // of the right neighbour, in 128ths
    std::vector<int32_t> rowAbove;    // per picture row: the upper frame row (empty: libyuv scales)
    std::vector<uint8_t> rowWeight;   // and the lower one's weight, in 256ths
    std::vector<uint8_t> blended;     // one frame row blended from two
};
