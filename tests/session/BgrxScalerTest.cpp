// The preview's bilinear scaler against a straightforward floating-point bilinear scaling of
// the same picture (pixel centres aligned, edges clamped), on noise: every neighbour differs,
// so a wrong pixel pick or weight shows at once.

#include "BgrxScaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int kPadding = 64;      // bytes after each row, on both sides
constexpr uint8_t kGuard = 0xA5;  // what the picture's row padding holds and must keep

struct Picture {
    int width, height, stride;
    std::vector<uint8_t> bytes;
    Picture(int w, int h, uint8_t fill) : width(w), height(h), stride(w * 4 + kPadding), bytes(size_t(stride) * h, fill) {}
    uint8_t* Row(int y) { return bytes.data() + size_t(y) * stride; }
    const uint8_t* Row(int y) const { return bytes.data() + size_t(y) * stride; }
};

Picture Noise(int width, int height)
{
    Picture p(width, height, 0);
    std::mt19937 random(uint32_t(width * 7919 + height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 4; ++x)
            p.Row(y)[x] = uint8_t(random());
    return p;
}

double ReferenceAt(const Picture& from, double x, double y, int channel)
{
    const auto at = [&](int px, int py) { return double(from.Row(py)[px * 4 + channel]); };
    x = std::clamp(x, 0.0, double(from.width - 1));
    y = std::clamp(y, 0.0, double(from.height - 1));
    const int x0 = int(x), y0 = int(y);
    const int x1 = std::min(x0 + 1, from.width - 1), y1 = std::min(y0 + 1, from.height - 1);
    const double fx = x - x0, fy = y - y0;
    const double top = at(x0, y0) * (1 - fx) + at(x1, y0) * fx;
    const double bottom = at(x0, y1) * (1 - fx) + at(x1, y1) * fx;
    return top * (1 - fy) + bottom * fy;
}

struct ScaleCase {
    const char* name;
    int fromWidth, fromHeight, toWidth, toHeight;
    bool ownPasses;  // on a CPU with AVX2; otherwise libyuv scales them all
};

class BgrxScalerTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(BgrxScalerTest, MatchesExactBilinearScaling)
{
    const ScaleCase& c = GetParam();
    const Picture from = Noise(c.fromWidth, c.fromHeight);
    Picture to(c.toWidth, c.toHeight, kGuard);
    BgrxScaler scaler;
    ASSERT_TRUE(scaler.Prepare(c.fromWidth, c.fromHeight, c.toWidth, c.toHeight));
    if (c.ownPasses && !__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "without AVX2 libyuv scales, which places its samples a little differently";
    EXPECT_EQ(scaler.UsesOwnPasses(), c.ownPasses);
    ASSERT_TRUE(scaler.Scale(from.bytes.data(), from.stride, to.bytes.data(), to.stride));

    double largest = 0, sum = 0;
    for (int y = 0; y < c.toHeight; ++y) {
        for (int x = 0; x < c.toWidth; ++x) {
            for (int channel = 0; channel < 4; ++channel) {
                const double expected = ReferenceAt(from, (x + 0.5) * c.fromWidth / c.toWidth - 0.5,
                                                    (y + 0.5) * c.fromHeight / c.toHeight - 0.5, channel);
                const double difference = std::abs(to.Row(y)[x * 4 + channel] - expected);
                largest = std::max(largest, difference);
                sum += difference;
            }
        }
        for (int i = c.toWidth * 4; i < to.stride; ++i)
            ASSERT_EQ(to.Row(y)[i], kGuard) << "row " << y << " written past its end";
    }
    // Weights of 1/128 and 1/256 and rounding: at most two levels off, one in three on average.
    EXPECT_LE(largest, 2.0);
    EXPECT_LE(sum / (double(c.toWidth) * c.toHeight * 4), 0.45);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, BgrxScalerTest,
    ::testing::Values(ScaleCase{"DefaultWindowOfA1080pCamera", 1920, 1080, 1536, 864, true},
                      ScaleCase{"MaximisedWindow", 1920, 1080, 1890, 1050, true},
                      ScaleCase{"SmallCameraInALargeWindow", 1280, 720, 1890, 1050, true},
                      ScaleCase{"OddSizesWithATail", 1001, 333, 517, 201, true},
                      ScaleCase{"NarrowerThanOneStep", 12, 7, 5, 3, true},
                      ScaleCase{"OnePixelWide", 1, 9, 4, 4, true},
                      ScaleCase{"SameSize", 64, 48, 64, 48, true},
                      // Eight picture pixels reach over more than sixteen of the frame.
                      ScaleCase{"AThirdOfTheFrame", 1920, 1080, 640, 360, false}),
    [](const ::testing::TestParamInfo<ScaleCase>& info) { return std::string(info.param.name); });

TEST(BgrxScaler, EmptySizesAreRefused)
{
    BgrxScaler scaler;
    uint8_t pixel[4] = {};
    EXPECT_FALSE(scaler.Scale(pixel, 4, pixel, 4)) << "nothing prepared";
    for (const auto& [fw, fh, tw, th] : {std::tuple{0, 10, 10, 10}, {10, 0, 10, 10}, {10, 10, 0, 10}, {10, 10, 10, -1}}) {
        EXPECT_FALSE(scaler.Prepare(fw, fh, tw, th)) << fw << "x" << fh << " to " << tw << "x" << th;
        EXPECT_FALSE(scaler.Scale(pixel, 4, pixel, 4));
    }
}

}  // namespace
