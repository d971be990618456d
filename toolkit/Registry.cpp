/*
 * Opens one key under the reader's root key for reading and reads string values from it. The open
 * key stays held by the reader until CloseKey or the next open, and ReadString returns empty text
 * until an open has succeeded.
 */
#include "Registry.h"

#include <vector>

#include "Exceptions.h"

namespace vcl {

bool TRegistry::OpenKeyReadOnly(const std::wstring& key) {
    // Whatever key was open is closed first, so a failed open leaves no key open at all.
    CloseKey();
    // RegOpenKeyExW takes a path relative to the root key, so a leading backslash is dropped:
    // "\Software\X" becomes "Software\X".
    const std::wstring path = !key.empty() && key.front() == L'\\' ? key.substr(1) : key;
    HKEY opened = nullptr;
    // Read access alone, in the view the reader was made for.
    const REGSAM access = KEY_READ | (access_ & (KEY_WOW64_64KEY | KEY_WOW64_32KEY));
    if (RegOpenKeyExW(RootKey, path.c_str(), 0, access, &opened) != ERROR_SUCCESS) return false;
    key_.reset(opened);
    return true;
}

std::wstring TRegistry::ReadString(const std::wstring& name) const {
    if (!key_) return {};
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(key_.get(), name.c_str(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return {};
    if (type != REG_SZ && type != REG_EXPAND_SZ) throw ERegistryException(L"Invalid data type for '" + name + L"'");
    // Two zeroed wide characters past the reported size: a stored string need not end in NUL, so
    // the copy always does. For 10 bytes that is 5 + 2 = 7 characters.
    std::vector<wchar_t> data(bytes / sizeof(wchar_t) + 2, L'\0');
    DWORD size = bytes;
    LONG status =
        RegQueryValueExW(key_.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    if (status == ERROR_MORE_DATA) {  // the value grew in between
        data.assign(size / sizeof(wchar_t) + 2, L'\0');
        status =
            RegQueryValueExW(key_.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    }
    if (status != ERROR_SUCCESS) return {};
    // Checked again because the value may have been replaced with another type between the two
    // queries.
    if (type != REG_SZ && type != REG_EXPAND_SZ) throw ERegistryException(L"Invalid data type for '" + name + L"'");
    return std::wstring(data.data());  // up to the first NUL
}

}  // namespace vcl
