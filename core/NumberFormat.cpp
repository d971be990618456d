#include "NumberFormat.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qde {

std::wstring GeneralDecimal(double value, wchar_t decimalSeparator) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15G", value);
    // %G switches to an exponent for large and small magnitudes, as the general
    // form does; trailing zeros of the fraction are already gone.
    std::wstring out;
    for (const char* p = buffer; *p; ++p) out += (*p == '.') ? decimalSeparator : static_cast<wchar_t>(*p);
    return out;
}

}  // namespace qde
