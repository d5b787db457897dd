#pragma once
// The frame-number stamp of the synthetic camera, without any toolkit: the layout of the
// stamp and how it is drawn into one plane of a raw picture.
//
// The top band of the picture (one twelfth of its height) is split into kFrameStampCells
// equal cells across the full width. Every cell is either light or dark:
//   cell 0 light, cell 1 dark                  start pattern
//   cells 2..17                                the 16 low bits of the frame number, most
//                                              significant first, light = 1
//   cell 18 = parity of those bits, cell 19 = its inverse
// Big cells and a two-level picture survive JPEG compression and scaling down to 320 px.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace framestamp {

inline constexpr int kCells = 20;
inline constexpr int kDataBits = 16;
inline constexpr int kFirstDataCell = 2;
inline constexpr int kParityCell = kFirstDataCell + kDataBits;

// Rows of the band in a picture (or plane) of the given height.
inline int BandHeight(int height)
{
    return height <= 0 ? 0 : std::max(1, height / 12);
}

// First column of a cell; CellLeft(kCells, width) == width.
inline int CellLeft(int cell, int width)
{
    return static_cast<int>(static_cast<int64_t>(cell) * width / kCells);
}

inline bool DataBit(int number, int bit)  // bit 0 is the most significant
{
    return (static_cast<uint32_t>(number) >> (kDataBits - 1 - bit)) & 1u;
}

inline bool Parity(int number)
{
    uint32_t v = static_cast<uint32_t>(number) & 0xFFFFu;
    bool odd = false;
    for (; v; v &= v - 1)
        odd = !odd;
    return odd;
}

// Whether a cell of the stamp of this number is light.
inline bool CellIsLight(int cell, int number)
{
    if (cell == 0)
        return true;
    if (cell == 1)
        return false;
    if (cell < kParityCell)
        return DataBit(number, cell - kFirstDataCell);
    if (cell == kParityCell)
        return Parity(number);
    return !Parity(number);
}

// Draws the stamp into one 8-bit plane (for example the luma plane of I420 with dark 16
// and light 235, or a chroma plane with 128 for both, which keeps the band grey).
// `step` is the distance in bytes between neighbouring samples of the plane (1 for planar
// formats, 2 for the luma of YUY2, ...).
inline void DrawPlane(uint8_t* plane, int stride, int width, int height, int number,
                      uint8_t dark, uint8_t light, int step = 1)
{
    if (!plane || width <= 0 || height <= 0)
        return;
    const int rows = BandHeight(height);
    for (int cell = 0; cell < kCells; ++cell) {
        const uint8_t value = CellIsLight(cell, number) ? light : dark;
        const int left = CellLeft(cell, width);
        const int right = CellLeft(cell + 1, width);
        for (int y = 0; y < rows; ++y) {
            uint8_t* row = plane + static_cast<std::ptrdiff_t>(y) * stride;
            if (step == 1) {
                std::memset(row + left, value, static_cast<size_t>(right - left));
            } else {
                for (int x = left; x < right; ++x)
                    row[static_cast<std::ptrdiff_t>(x) * step] = value;
            }
        }
    }
}

// Decodes the stamp from the mean lightness of each cell (any scale); -1 when the cells
// do not form a valid stamp. The threshold adapts to the picture, so a brighter or
// darker picture still decodes.
inline int DecodeCells(const double (&cellMean)[kCells])
{
    double lo = cellMean[0], hi = cellMean[0];
    for (double m : cellMean) {
        lo = std::min(lo, m);
        hi = std::max(hi, m);
    }
    const double contrast = hi - lo;
    if (contrast < 40.0)  // a flat band: no stamp at all
        return -1;
    const double middle = (lo + hi) / 2;
    bool light[kCells];
    for (int cell = 0; cell < kCells; ++cell) {
        // A cell near the middle is neither light nor dark: not our stamp.
        if (std::abs(cellMean[cell] - middle) < contrast / 5)
            return -1;
        light[cell] = cellMean[cell] > middle;
    }
    if (!light[0] || light[1])
        return -1;
    int number = 0;
    for (int bit = 0; bit < kDataBits; ++bit)
        number = (number << 1) | (light[kFirstDataCell + bit] ? 1 : 0);
    if (light[kParityCell] != Parity(number) || light[kParityCell + 1] == light[kParityCell])
        return -1;
    return number;
}

}  // namespace framestamp
