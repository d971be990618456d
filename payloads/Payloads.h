#pragma once
// The embedded payloads and the two operations every window uses to place one.
#include <string>

namespace qde {

// Resource type of every payload.
constexpr const wchar_t* kPayloadType = L"EXEFILE";

// The user's temporary folder exactly as the system reports it (ending in a
// backslash); asked for afresh at every call. A path the 260-character buffer
// cannot hold is an error, not a silently empty result.
std::wstring GetTempDirectory();

// Writes the whole payload `ResName` of type `ResType` to `ResNewName`,
// replacing any file of that name. Raises "Resource %s not found" (the target
// is then left untouched), "Cannot create file ..." or "Stream write error".
void ExtractRes(const std::wstring& ResType, const std::wstring& ResName, const std::wstring& ResNewName);

}  // namespace qde
