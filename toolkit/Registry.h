#pragma once
// Read access to the registry, in the view the access mask asks for.
#include <windows.h>

#include <string>

#include "Handles.h"

namespace vcl {

class TRegistry {
public:
    explicit TRegistry(REGSAM access) : access_(access) {}
    HKEY RootKey = HKEY_CURRENT_USER;

    // A leading "\" makes the path absolute from the root key. False when the
    // key can't be opened.
    bool OpenKeyReadOnly(const std::wstring& key);
    void CloseKey() { key_.reset(); }

    // A plain or expandable string, as stored (nothing expanded), cut at the
    // first NUL; empty when no key is open or the value does not exist. Another
    // type raises ERegistryException "Invalid data type for '<name>'".
    std::wstring ReadString(const std::wstring& name) const;

private:
    REGSAM access_;
    RegKey key_;
};

}  // namespace vcl
