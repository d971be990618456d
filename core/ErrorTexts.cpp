/*
 * Builds the texts the player sees on failure: a fixed text for each known I/O code with a
 * numbered fallback, a full stop added for the error box, and trailing blanks and dots cut from
 * system messages.
 */
#include "ErrorTexts.h"

#include "NumberFormat.h"

namespace qde {

std::wstring InOutErrorText(int code) {
    switch (code) {
        case 2: return L"The specified file was not found";
        // The "%s" stands in the text literally: nothing is ever put in its place.
        case 3: return L"Invalid file name - %s";
        case 4: return L"Too many open files";
        case 5: return L"File access denied";
        case 100: return L"Read beyond end of file";
        case 101: return L"Disk full";
        case 106: return L"Invalid numeric input";
        default: return L"I/O error " + IntegerText(code);
    }
}

std::wstring ErrorBoxText(const std::wstring& message) {
    // Compares code units: '!' and ')' sort below '.' and keep no added stop, while letters and
    // digits sort above it and get one.
    if (!message.empty() && message.back() > L'.') return message + L".";
    return message;
}

std::wstring TrimSystemMessage(const std::wstring& text) {
    std::wstring::size_type end = text.size();
    while (end > 0 && (text[end - 1] <= L' ' || text[end - 1] == L'.')) --end;
    return text.substr(0, end);
}

}  // namespace qde
