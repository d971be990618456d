// Catches a percentage in the main window's status bar written in another form
// than the shortest general one, to more than 15 significant digits or with
// another decimal separator than the user's, and whole numbers of error texts
// written wrongly. Built natively and into the Windows test program too: there
// the C runtime of the system formats, and the texts must come out the same.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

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

TEST(GeneralDecimal, ExponentsAsTheGeneralFormWritesThem) {
    const struct {
        double value;
        const wchar_t* text;
    } cases[] = {
        {1e15, L"1E+15"},
        {1e16, L"1E+16"},
        {-2.5e20, L"-2,5E+20"},
        {1e-5, L"1E-05"},
        {0.0001, L"0,0001"},
        {1e300, L"1E+300"},
        {1.7976931348623157e308, L"1,79769313486232E+308"},
        {5e-324, L"4,94065645841247E-324"},
        {123456789012345.6, L"123456789012346"},
    };
    for (const auto& c : cases) EXPECT_EQ(GeneralDecimal(c.value, L','), c.text) << c.value;
    EXPECT_EQ(GeneralDecimal(HUGE_VAL, L','), L"INF");
    EXPECT_EQ(GeneralDecimal(-HUGE_VAL, L','), L"-INF");
    EXPECT_EQ(GeneralDecimal(std::nan(""), L','), L"NAN");
}

TEST(IntegerText, EveryWholeNumber) {
    const struct {
        long long value;
        const wchar_t* text;
    } cases[] = {
        {0, L"0"},
        {7, L"7"},
        {32, L"32"},
        {-5, L"-5"},
        {1000000, L"1000000"},
        {4294967295LL, L"4294967295"},
        {9223372036854775807LL, L"9223372036854775807"},
        {-9223372036854775807LL - 1, L"-9223372036854775808"},
    };
    for (const auto& c : cases) EXPECT_EQ(IntegerText(c.value), c.text);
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

// The two numbers read back from names and records (a Steam state, a process
// id): digits only, judged against the C library's own conversion.
TEST(DecimalValue, DigitsOnlyAsTheCLibraryReadsThem) {
    for (const char* digits :
         {"0", "4", "0004", "1026", "4294967295", "4294967296", "1234567890123456789", "9999999999999999999"}) {
        EXPECT_EQ(DecimalValue(std::string_view(digits)), std::strtoull(digits, nullptr, 10)) << digits;
        const std::wstring wide(digits, digits + std::strlen(digits));
        EXPECT_EQ(DecimalValue(std::wstring_view(wide)), std::strtoull(digits, nullptr, 10)) << digits;
    }
    for (const char* text : {"", " 1", "1 ", "+1", "-1", "0x10", "1e3", "12a", "12345678901234567890", "\xd9\xa3"})
        EXPECT_EQ(DecimalValue(std::string_view(text)), std::nullopt) << text;
    // Wide digits of other scripts are not ASCII digits.
    EXPECT_EQ(DecimalValue(std::wstring_view(L"\x0663")), std::nullopt);
    EXPECT_EQ(DecimalValue(std::wstring_view(L"1\xFF11")), std::nullopt);
}

}  // namespace
}  // namespace qde
