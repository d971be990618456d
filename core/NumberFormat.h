#pragma once
#include <string>

namespace qde {

// The shortest general decimal form of a value: up to 15 significant digits, no
// fraction digits for a whole number, `decimalSeparator` between the parts.
std::wstring GeneralDecimal(double value, wchar_t decimalSeparator);

}  // namespace qde
