// Catches a resampled picture shifted by half a pixel, darkened or wrapped at
// its edges, a channel bleeding into its neighbour, and rounding that drifts:
// against the same bilinear rule computed in floating point, channel by channel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Resample.h"

namespace qde {
namespace {

std::vector<std::uint32_t> Picture(int width, int height) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width * height));
    std::uint32_t seed = 12345;
    for (std::uint32_t& p : pixels) {
        seed = seed * 1103515245u + 12345u;
        p = seed ^ (seed >> 13);
    }
    return pixels;
}

// One channel of the target pixel (x, y), by the definition: the target
// pixel's centre mapped onto the source, clamped to the outer pixels' centres,
// and the four source pixels around it weighted by their distance.
double Expected(const std::vector<std::uint32_t>& source, int sw, int sh, int tw, int th, int x, int y, int shift) {
    const auto place = [](int i, int sourceLength, int targetLength) {
        const double p = (i + 0.5) * sourceLength / targetLength - 0.5;
        return std::fmin(std::fmax(p, 0.0), sourceLength - 1.0);
    };
    const double px = place(x, sw, tw), py = place(y, sh, th);
    const int x0 = static_cast<int>(px), y0 = static_cast<int>(py);
    const int x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
    const double fx = px - x0, fy = py - y0;
    const auto at = [&](int sx, int sy) { return static_cast<double>((source[sy * sw + sx] >> shift) & 0xFF); };
    return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
}

TEST(ResampleBilinear, EveryChannelFollowsTheBilinearRule) {
    const struct {
        int sw, sh, tw, th;
    } cases[] = {
        {1, 1, 3, 2},  {2, 2, 5, 5},   {7, 5, 11, 8},    // uneven factors
        {8, 4, 12, 6}, {8, 4, 20, 10}, {16, 9, 40, 23},  // 150 %, 250 %, fitted
        {5, 5, 5, 5},  {9, 3, 18, 3},                    // one axis unchanged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " -> " + std::to_string(c.tw) + "x" +
                     std::to_string(c.th));
        const std::vector<std::uint32_t> source = Picture(c.sw, c.sh);
        std::vector<std::uint32_t> target(static_cast<std::size_t>(c.tw * c.th));
        ResampleBilinear(source.data(), c.sw, c.sh, target.data(), c.tw, c.th);
        int worst = 0;
        for (int y = 0; y < c.th; ++y)
            for (int x = 0; x < c.tw; ++x)
                for (int shift = 0; shift < 32; shift += 8) {
                    const int got = static_cast<int>((target[y * c.tw + x] >> shift) & 0xFF);
                    const double want = Expected(source, c.sw, c.sh, c.tw, c.th, x, y, shift);
                    worst = std::max(worst, static_cast<int>(std::ceil(std::fabs(got - want))));
                }
        // Weights in 1/256 and two roundings: at most 2 off.
        EXPECT_LE(worst, 2);
    }
}

TEST(ResampleBilinear, TheSameSizeIsACopyAndAPlainColourStaysPlain) {
    const std::vector<std::uint32_t> source = Picture(6, 4);
    std::vector<std::uint32_t> same(source.size());
    ResampleBilinear(source.data(), 6, 4, same.data(), 6, 4);
    EXPECT_EQ(same, source);

    const std::vector<std::uint32_t> plain(12, 0xFFFFFFFFu);
    std::vector<std::uint32_t> larger(10 * 7);
    ResampleBilinear(plain.data(), 4, 3, larger.data(), 10, 7);
    for (std::uint32_t p : larger) EXPECT_EQ(p, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace qde
