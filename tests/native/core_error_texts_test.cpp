// Catches a wrong text for a checked-file-access code, an error box text that
// gains a full stop it must not have or lacks one it must, and a system message
// whose trailing line break, full stops and blanks are not trimmed. Native, so
// the sanitizers watch every edge.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "ErrorTexts.h"

namespace qde {
namespace {

TEST(InOutErrorText, NamedCodesAndTheRest) {
    const struct {
        int code;
        const wchar_t* text;
    } cases[] = {
        {2, L"The specified file was not found"},
        {3, L"Invalid file name - %s"},  // the placeholder stays, nothing is put in its place
        {4, L"Too many open files"},
        {5, L"File access denied"},
        {100, L"Read beyond end of file"},
        {101, L"Disk full"},
        {106, L"Invalid numeric input"},
        // Everything else, the sharing violation of a running game included, by number.
        {32, L"I/O error 32"},
        {103, L"I/O error 103"},
        {0, L"I/O error 0"},
        {1, L"I/O error 1"},
        {-1, L"I/O error -1"},
        {INT_MAX, L"I/O error 2147483647"},
        {INT_MIN, L"I/O error -2147483648"},
    };
    for (const auto& c : cases) EXPECT_EQ(InOutErrorText(c.code), c.text) << c.code;
}

TEST(ErrorBoxText, AFullStopUnlessTheLastCharacterSortsAtOrBelowIt) {
    const struct {
        std::wstring in, out;
    } cases[] = {
        {L"", L""},
        {L"Disk full", L"Disk full."},
        {L"Done.", L"Done."},
        {L"...", L"..."},
        // Below '.' (0x2E): kept as they are.
        {L"Really!", L"Really!"},
        {L"(x)", L"(x)"},
        {L"dash-", L"dash-"},
        {L"comma,", L"comma,"},
        {L"blank ", L"blank "},
        {L"line\r\n", L"line\r\n"},
        {L"quoted \"C:\\x\"", L"quoted \"C:\\x\""},
        {std::wstring(1, L'\0'), std::wstring(1, L'\0')},
        // Above it: a full stop follows.
        {L"slash/", L"slash/."},
        {L"9", L"9."},
        {L"Why?", L"Why?."},
        {L"a:", L"a:."},
        {L"Soubor nenalezen: č", L"Soubor nenalezen: č."},
        {L"\xFFFF", L"\xFFFF."},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorBoxText(c.in), c.out);

    // Long texts go through whole; nothing is cut to a buffer.
    const std::wstring longText(100000, L'x');
    EXPECT_EQ(ErrorBoxText(longText), longText + L".");
}

TEST(TrimSystemMessage, CutsTheTrailingLineBreakFullStopsAndBlanks) {
    const struct {
        std::wstring in, out;
    } cases[] = {
        {L"Access denied.\r\n", L"Access denied"},
        {L"The system cannot find the file specified. \r\n", L"The system cannot find the file specified"},
        {L"Ends in dots...", L"Ends in dots"},
        {L"A. B.\r\n", L"A. B"},  // only the end is trimmed
        {L"tab\t", L"tab"},
        {L"  leading kept", L"  leading kept"},
        {L"", L""},
        {L".", L""},
        {L" . \r\n.\t", L""},
        {std::wstring(L"nul\0", 4), L"nul"},
        {L"!", L"!"},
    };
    for (const auto& c : cases) EXPECT_EQ(TrimSystemMessage(c.in), c.out);
}

// What the launch error and the error box make of the system's text together:
// one full stop, no line break.
TEST(TrimSystemMessage, ThenTheErrorBoxEndsInExactlyOneFullStop) {
    for (const std::wstring system :
         {L"File not found.\r\n", L"File not found\r\n", L"File not found..", L"File not found"})
        EXPECT_EQ(ErrorBoxText(TrimSystemMessage(system)), L"File not found.");
}

}  // namespace
}  // namespace qde
