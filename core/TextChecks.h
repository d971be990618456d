#pragma once
// Checks on text that arrives from outside the program (archive entry names,
// Steam's records): portable, byte by byte, independent of any locale.
#include <string_view>

namespace qde {

// Well-formed UTF-8 only: no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsValidUtf8(std::string_view text);

// Equal when only the case of the ASCII letters differs (other bytes compare exactly).
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace qde
