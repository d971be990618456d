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

TEST(ClampDpi, OutsideTheRangeTakesItsNearestEnd) {
    const struct {
        int reported, used;
    } cases[] = {{0, 96}, {-144, 96}, {72, 96}, {95, 96}, {96, 96}, {144, 144}, {480, 480}, {481, 480}, {960, 480}};
    for (const auto& c : cases) EXPECT_EQ(ClampDpi(c.reported), c.used) << c.reported;
}

// The main window (800 x 450, with a frame of 16 x 39) on work areas of
// several sizes; the last two rows are the range's ends.
TEST(FittedDpi, TheLargestDpiThatFitsTheWorkAreaNeverBelow96) {
    const struct {
        int dpi, client[2], frame[2], work[2], fitted;
    } cases[] = {
        {192, {800, 450}, {16, 39}, {2560, 1600}, 192},  // fits as it is
        {192, {800, 450}, {16, 39}, {1024, 768}, 121},   // 1008 + 16 = 1024; at 122, 1017 + 16
        {192, {600, 500}, {16, 39}, {1024, 768}, 140},   // the height decides: 500 * 140 / 96 + 39 = 768
        {240, {800, 450}, {16, 39}, {2000, 1200}, 238},  // 1983 + 16 = 1999; at 239, 1992 + 16
        {192, {800, 450}, {16, 39}, {640, 480}, 96},     // not even 96 fits: 96
        {600, {100, 100}, {0, 0}, {10000, 10000}, 480},  // above the range
        {0, {100, 100}, {0, 0}, {1000, 1000}, 96},       // no DPI reported
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FittedDpi(c.dpi, c.client[0], c.client[1], c.frame[0], c.frame[1], c.work[0], c.work[1]), c.fitted)
            << c.dpi << " on " << c.work[0] << " x " << c.work[1];
        // The rule itself: what it gives fits (above 96), one more does not.
        const int f = c.fitted;
        if (f > 96) {
            EXPECT_LE(ScaleLength(c.client[0], f, 96) + c.frame[0], c.work[0]);
            EXPECT_LE(ScaleLength(c.client[1], f, 96) + c.frame[1], c.work[1]);
        }
        if (f < ClampDpi(c.dpi)) {
            EXPECT_TRUE(ScaleLength(c.client[0], f + 1, 96) + c.frame[0] > c.work[0] ||
                        ScaleLength(c.client[1], f + 1, 96) + c.frame[1] > c.work[1]);
        }
    }
}

}  // namespace
}  // namespace qde
