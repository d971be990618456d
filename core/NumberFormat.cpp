#include "NumberFormat.h"

#include <cmath>
#include <cstdio>

namespace qde {

std::wstring IntegerText(long long value) {
    // Digits from the last; the magnitude as unsigned, so the smallest value has one too.
    unsigned long long magnitude =
        value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    wchar_t digits[24];
    wchar_t* first = digits + 24;
    do {
        *--first = static_cast<wchar_t>(L'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--first = L'-';
    return std::wstring(first, digits + 24);
}

std::wstring GeneralDecimal(double value, wchar_t decimalSeparator) {
    if (std::isnan(value)) return L"NAN";
    if (std::isinf(value)) return value < 0 ? L"-INF" : L"INF";
    char buffer[64] = {};
#ifdef _WIN32
    // The system's C runtime formats it (msvcrt.dll): the program then carries
    // no formatted-output code of its own. It writes the exponent with at
    // least three digits ("1E+015"); below it goes back to the usual two.
    _snprintf(buffer, sizeof buffer - 1, "%.15G", value);
#else
    std::snprintf(buffer, sizeof buffer, "%.15G", value);
#endif
    // %G switches to an exponent for large and small magnitudes, as the general
    // form does; trailing zeros of the fraction are already gone.
    std::wstring out;
    for (const char* p = buffer; *p; ++p) {
        out += (*p == '.') ? decimalSeparator : static_cast<wchar_t>(*p);
        if (*p == '+' || *p == '-') {
            // In the exponent: no leading zeros beyond two digits.
            if (p != buffer && (p[-1] == 'E'))
                while (p[1] == '0' && p[2] >= '0' && p[2] <= '9' && p[3] >= '0' && p[3] <= '9') ++p;
        }
    }
    return out;
}

}  // namespace qde
