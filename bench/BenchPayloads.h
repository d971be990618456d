#pragma once
// The installer's eight payloads as the start-up floor writes them and the
// start-up driver expects them in the temporary folder: resource name (type
// EXEFILE, from the program's own payloads.rc; found whatever the letter
// case) and file name, in the order the program writes them.
#include "GameData.h"

namespace bench {

struct Payload {
    const wchar_t* resource;
    const wchar_t* file;
};

constexpr Payload kPayloads[] = {
    {qde::kMusicPayload, qde::kMusicFile},
    {qde::kReadmePayload, qde::kReadmeFile},
    {qde::kPatchers[0].archivePayload, qde::kPatchers[0].archiveFile},
    {qde::kPatchers[1].archivePayload, qde::kPatchers[1].archiveFile},
    {qde::kPatchers[2].archivePayload, qde::kPatchers[2].archiveFile},
    {qde::kPatchers[0].batchPayload, qde::kPatchers[0].batchFile},
    {qde::kPatchers[1].batchPayload, qde::kPatchers[1].batchFile},
    {qde::kPatchers[2].batchPayload, qde::kPatchers[2].batchFile},
};

// The floors' main window classes, for the driver to find them by: the
// minimal floor's, and the one that makes the installer's three windows.
constexpr wchar_t kFloorClass[] = L"QdeStartupFloor";
constexpr wchar_t kWindowsFloorClass[] = L"QdeStartupFloorWindows";

}  // namespace bench
