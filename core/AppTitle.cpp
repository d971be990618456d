/*
 * Derives a title from a program path: the part after the last backslash, slash or colon, cut at
 * its first dot, with every later character lowered by the supplied function.
 */
#include "AppTitle.h"

namespace qde {

std::wstring TitleFromProgramPath(const std::wstring& path, LowerCaseFn lowerCase) {
    const auto slash = path.find_last_of(L"\\/:");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const auto dot = name.find(L'.');
    if (dot != std::wstring::npos) name.erase(dot);
    // A name of zero or one character comes back as cut, and lowerCase is never called for it.
    if (name.size() > 1) {
        std::wstring rest = name.substr(1);
        lowerCase(rest);
        name = name.substr(0, 1) + rest;
    }
    return name;
}

}  // namespace qde
