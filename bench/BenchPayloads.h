#pragma once
// The installer's eight payloads as the start-up floor writes them and the
// start-up driver expects them in the temporary folder: resource name (type
// EXEFILE, from the program's own payloads.rc) and file name.
namespace bench {

struct Payload {
    const wchar_t* resource;
    const wchar_t* file;
};

constexpr Payload kPayloads[] = {
    {L"QDE_MP3", L"QDE_MainTheme.mp3"},   {L"QDE_README", L"QDE_cz_v12.rtf"},       {L"QDE_CZ_V11", L"QDE_cz_v11.zip"},
    {L"QDE_CZ_V11P", L"QDE_cz_v11p.zip"}, {L"QDE_CZ_V12", L"QDE_cz_v12.zip"},       {L"QDE_START", L"QDE_start.bat"},
    {L"QDE_STARTP", L"QDE_startp.bat"},   {L"QDE_START_V12", L"QDE_start_v12.bat"},
};

// The floor's window class, for the driver to find its main window by.
constexpr wchar_t kFloorClass[] = L"QdeStartupFloor";

}  // namespace bench
