// The percentage in the main window's status bar: the shortest general form
// of a value, with the user's decimal separator.
#include <gtest/gtest.h>

#include "NumberFormat.h"

namespace qde {
namespace {

TEST(GeneralDecimal, WholeNumbersWithoutFraction) {
    EXPECT_EQ(GeneralDecimal(100.0, L','), L"100");
    EXPECT_EQ(GeneralDecimal(0.0, L','), L"0");
    EXPECT_EQ(GeneralDecimal(50.0, L'.'), L"50");
    EXPECT_EQ(GeneralDecimal(1.0 / 1.0 * 100, L','), L"100");
    EXPECT_EQ(GeneralDecimal(123456789012345.0, L','), L"123456789012345");
}

TEST(GeneralDecimal, FractionsToFifteenSignificantDigitsWithTheUsersSeparator) {
    EXPECT_EQ(GeneralDecimal(12.5, L','), L"12,5");
    EXPECT_EQ(GeneralDecimal(12.5, L'.'), L"12.5");
    EXPECT_EQ(GeneralDecimal(0.5, L','), L"0,5");
    EXPECT_EQ(GeneralDecimal(1.0 / 3.0 * 100, L','), L"33,3333333333333");
    EXPECT_EQ(GeneralDecimal(2.0 / 3.0 * 100, L','), L"66,6666666666667");
    EXPECT_EQ(GeneralDecimal(-2.25, L','), L"-2,25");
    // Binary noise beyond the fifteenth digit does not show.
    EXPECT_EQ(GeneralDecimal(0.1 + 0.2, L','), L"0,3");
}

// Whatever the value, the text stays short and holds no other separator.
TEST(GeneralDecimal, AnyValueGivesAShortText) {
    const double values[] = {1e300, -1e300, 1e-300, 5e-324, 1.7976931348623157e308, 1e15, 1e16, 1e-5};
    for (const double v : values) {
        const std::wstring text = GeneralDecimal(v, L',');
        EXPECT_FALSE(text.empty());
        EXPECT_LE(text.size(), 24u) << v;
        EXPECT_EQ(text.find(L'.'), std::wstring::npos) << v;
    }
}

}  // namespace
}  // namespace qde
