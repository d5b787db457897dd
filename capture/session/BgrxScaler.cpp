#include "BgrxScaler.h"

#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VISTREL_SCALER_AVX2 1
#endif

namespace {

constexpr int kBlock = 8;   // picture pixels per step
constexpr int kReach = 16;  // frame pixels loaded per step

// Where picture position `at` (of `to`) samples the frame (of `from`): the nearer-left frame
// pixel and the right neighbour's weight in `unit`ths, pixel centres aligned and the edges
// clamped. A weight that rounds up to a whole unit moves on to the next pixel.
std::pair<int, int> SampleOf(int at, int from, int to, int unit)
{
    const double position = std::clamp((at + 0.5) * from / to - 0.5, 0.0, double(from - 1));
    int left = int(position);
    int weight = int(std::lround((position - left) * unit));
    if (weight == unit) {
        ++left;
        weight = 0;
    }
    if (left >= from - 1)
        return {from - 1, 0};
    return {left, weight};
}

bool CpuHasAvx2()
{
#ifdef VISTREL_SCALER_AVX2
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

// One picture pixel from its two frame neighbours; a weight of 0 takes the left one alone.
void BlendPixel(const uint8_t* row, int left, int weight, uint8_t* out)
{
    const uint8_t* l = row + left * 4;
    const uint8_t* r = weight ? l + 4 : l;
    for (int c = 0; c < 4; ++c)
        out[c] = uint8_t((l[c] * (128 - weight) + r[c] * weight + 64) >> 7);
}

#ifdef VISTREL_SCALER_AVX2
// Eight pixels out of sixteen: each index picks from the first eight or, with bit 3 set, the
// next eight.
__attribute__((target("avx2"))) __m256i PickPixels(__m256i first, __m256i next, const int32_t* indices)
{
    const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(indices));
    const __m256 fromNext = _mm256_castsi256_ps(_mm256_slli_epi32(index, 28));
    return _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(first, index)),
                                                _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(next, index)),
                                                fromNext));
}

__attribute__((target("avx2"))) void ScaleBlocksAvx2(const uint8_t* row, const BgrxScaler::Block* blocks,
                                                      size_t count, uint8_t* out)
{
    const __m256i round = _mm256_set1_epi16(64);
    for (size_t i = 0; i < count; ++i, out += kBlock * 4) {
        const BgrxScaler::Block& b = blocks[i];
        const uint8_t* from = row + size_t(b.first) * 4;
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32));
        const __m256i left = PickPixels(first, next, b.left);
        const __m256i right = PickPixels(first, next, b.right);
        // Bytes of each pixel's two neighbours side by side, times their weights, summed.
        __m256i low = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(left, right),
                                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.weightsLow)));
        __m256i high = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(left, right),
                                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.weightsHigh)));
        low = _mm256_srli_epi16(_mm256_add_epi16(low, round), 7);
        high = _mm256_srli_epi16(_mm256_add_epi16(high, round), 7);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_packus_epi16(low, high));
    }
}
#endif

}  // namespace

bool BgrxScaler::Prepare(int fromW, int fromH, int toW, int toH)
{
    fromWidth = fromH > 0 && fromW > 0 && toW > 0 && toH > 0 ? fromW : 0;
    fromHeight = fromH;
    toWidth = toW;
    toHeight = toH;
    blocks.clear();
    tailLeft.clear();
    tailWeight.clear();
    rowAbove.clear();
    rowWeight.clear();
    if (!fromWidth || !CpuHasAvx2())
        return fromWidth != 0;

    std::vector<int> left(toWidth), weight(toWidth);
    for (int x = 0; x < toWidth; ++x)
        std::tie(left[x], weight[x]) = SampleOf(x, fromWidth, toWidth, 128);
    int x = 0;
    for (; x + kBlock <= toWidth; x += kBlock) {
        Block b{};
        b.first = left[x];
        if (b.first + kReach > fromWidth)
            break;  // the rest of the row is blended pixel by pixel
        for (int k = 0; k < kBlock; ++k) {
            b.left[k] = left[x + k] - b.first;
            b.right[k] = b.left[k] + (weight[x + k] ? 1 : 0);
            if (b.right[k] >= kReach) {
                blocks.clear();  // a picture this much smaller than the frame goes to libyuv
                return true;
            }
        }
        // The interleave takes pixels 0, 1, 4, 5 into the first half and 2, 3, 6, 7 into the
        // second. A weight of 0 blends the left pixel with itself: 128 does not fit a byte.
        const auto setWeights = [&](uint8_t* weights, int pixel) {
            const int w = weight[x + pixel];
            for (int c = 0; c < 4; ++c) {
                weights[c * 2] = uint8_t(w ? 128 - w : 64);
                weights[c * 2 + 1] = uint8_t(w ? w : 64);
            }
        };
        for (int j = 0; j < 4; ++j) {
            setWeights(b.weightsLow + j * 8, j < 2 ? j : j + 2);
            setWeights(b.weightsHigh + j * 8, j < 2 ? j + 2 : j + 4);
        }
        blocks.push_back(b);
    }
    tailLeft.assign(left.begin() + x, left.end());
    tailWeight.assign(weight.begin() + x, weight.end());
    for (int y = 0; y < toHeight; ++y) {
        const auto [above, below] = SampleOf(y, fromHeight, toHeight, 256);
        rowAbove.push_back(above);
        rowWeight.push_back(uint8_t(below));
    }
    blended.resize(size_t(fromWidth) * 4);
    return true;
}

bool BgrxScaler::Scale(const uint8_t* from, int fromStride, uint8_t* to, int toStride)
{
    if (!fromWidth)
        return false;
    if (rowAbove.empty())
        return libyuv::ARGBScale(from, fromStride, fromWidth, fromHeight, to, toStride, toWidth, toHeight,
                                 libyuv::kFilterBilinear) == 0;
    for (int y = 0; y < toHeight; ++y) {
        const uint8_t* row = from + size_t(rowAbove[y]) * fromStride;
        if (rowWeight[y]) {
            libyuv::ARGBInterpolate(row, 0, row + fromStride, 0, blended.data(), 0, fromWidth, 1, rowWeight[y]);
            row = blended.data();
        }
        uint8_t* out = to + size_t(y) * toStride;
#ifdef VISTREL_SCALER_AVX2
        ScaleBlocksAvx2(row, blocks.data(), blocks.size(), out);
#endif
        out += blocks.size() * kBlock * 4;
        for (size_t i = 0; i < tailLeft.size(); ++i, out += 4)
            BlendPixel(row, tailLeft[i], tailWeight[i], out);
    }
    return true;
}
