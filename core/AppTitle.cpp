#include "AppTitle.h"

#include <cwctype>

namespace qde {

std::wstring TitleFromProgramPath(const std::wstring& path) {
    const auto slash = path.find_last_of(L"\\/:");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const auto dot = name.find(L'.');
    if (dot != std::wstring::npos) name.erase(dot);
    for (std::wstring::size_type i = 1; i < name.size(); ++i)
        name[i] = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(name[i])));
    return name;
}

}  // namespace qde
