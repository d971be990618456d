#include "Payloads.h"

#include <windows.h>

#include "Exceptions.h"
#include "NumberFormat.h"
#include "ResourceStream.h"
#include "SysUtils.h"

namespace qde {

std::wstring GetTempDirectory() {
    wchar_t tempFolder[261] = {};
    const DWORD length = GetTempPathW(260, tempFolder);
    if (length == 0) {
        const DWORD code = GetLastError();
        throw vcl::EOSError(code, L"The temporary folder could not be determined: " + vcl::SysErrorMessage(code));
    }
    // With its terminating NUL the path no longer fits the buffer: the system
    // then fills nothing and reports the length it would need.
    if (length >= 260)
        throw vcl::EOSError(ERROR_BUFFER_OVERFLOW, L"The temporary folder path is too long (" +
                                                       qde::IntegerText(length - 1) +
                                                       L" characters, at most 259 are supported)");
    return std::wstring(tempFolder);
}

void ExtractRes(const std::wstring& ResType, const std::wstring& ResName, const std::wstring& ResNewName) {
    const vcl::TResourceStream stream(vcl::MainInstance(), ResName, ResType);
    stream.SaveToFile(ResNewName);
}

}  // namespace qde
