// Catches a window centred by rounding instead of truncating toward zero, a DPI
// rescale that does not give every length back after a round trip between the
// usual DPIs, and an overflow in the rescale's product.
#include <gtest/gtest.h>

#include "Geometry.h"

namespace qde {
namespace {

TEST(CentredOrigin, TruncatesTowardZeroBothWays) {
    const struct {
        int screen, window, origin;
    } cases[] = {
        {800, 600, 100}, {801, 600, 100}, {800, 601, 99},   {800, 817, -8},  // -8.5 -> -8, not -9
        {800, 818, -9},  {1024, 1025, 0}, {1024, 1024, 0},  {0, 0, 0},
        {0, 1, 0},       {0, 3, -1},      {1920, 806, 557}, {3840, 2160, 840},
    };
    for (const auto& c : cases) EXPECT_EQ(CentredOrigin(c.screen, c.window), c.origin) << c.screen << " " << c.window;
}

TEST(ScaleLength, RoundsHalfAwayFromZero) {
    EXPECT_EQ(ScaleLength(1, 3, 2), 2);    // 1.5
    EXPECT_EQ(ScaleLength(-1, 3, 2), -2);  // -1.5
    EXPECT_EQ(ScaleLength(5, 5, 4), 6);    // 6.25
    EXPECT_EQ(ScaleLength(7, 5, 4), 9);    // 8.75
    EXPECT_EQ(ScaleLength(0, 144, 96), 0);
    EXPECT_EQ(ScaleLength(800, 144, 96), 1200);
    EXPECT_EQ(ScaleLength(-800, 144, 96), -1200);
}

// Every length a window of this program can have, at every DPI step Windows
// offers, scaled up and back: the same length again.
TEST(ScaleLength, RoundTripsBetweenTheUsualDpis) {
    const int dpis[] = {96, 120, 144, 168, 192, 240, 288};
    for (const int dpi : dpis) {
        for (int length = -2000; length <= 2000; ++length) {
            const int there = ScaleLength(length, dpi, 96);
            ASSERT_EQ(ScaleLength(there, 96, dpi), length) << length << " at " << dpi;
        }
    }
}

// A product that no longer fits an int is still computed exactly.
TEST(ScaleLength, NoOverflowInTheProduct) {
    EXPECT_EQ(ScaleLength(2000000000, 96, 192), 1000000000);
    EXPECT_EQ(ScaleLength(-2000000000, 96, 192), -1000000000);
    EXPECT_EQ(ScaleLength(1000000000, 2, 2), 1000000000);
}

}  // namespace
}  // namespace qde
