#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace qde {

// A whole number in decimal digits, a minus sign before a negative one: the
// numbers in error texts ("I/O error 32"). Without the C library's formatted
// output, which the program would otherwise carry only for this.
std::wstring IntegerText(long long value);

// The shortest general decimal form of a value: up to 15 significant digits, no
// fraction digits for a whole number, `decimalSeparator` between the parts.
std::wstring GeneralDecimal(double value, wchar_t decimalSeparator);

// The value of 1 to 19 decimal digits and nothing else (no sign, no spaces);
// nothing for any other text. Without the C library's conversions, which the
// program would otherwise carry for two short numbers.
template <typename Char>
std::optional<unsigned long long> DecimalValue(std::basic_string_view<Char> digits) {
    if (digits.empty() || digits.size() > 19) return std::nullopt;
    unsigned long long value = 0;
    for (const Char c : digits) {
        if (c < Char('0') || c > Char('9')) return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - Char('0'));
    }
    return value;
}

}  // namespace qde
