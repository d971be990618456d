#pragma once
#include <string>

namespace qde {

// A whole number in decimal digits, a minus sign before a negative one: the
// numbers in error texts ("I/O error 32"). Without the C library's formatted
// output, which the program would otherwise carry only for this.
std::wstring IntegerText(long long value);

// The shortest general decimal form of a value: up to 15 significant digits, no
// fraction digits for a whole number, `decimalSeparator` between the parts.
std::wstring GeneralDecimal(double value, wchar_t decimalSeparator);

}  // namespace qde
