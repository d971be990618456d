// libFuzzer target: catches a reader of Steam's records that, on any bytes read
// as Steam's list of libraries and as a game's manifest, crashes, trips a
// sanitizer, or hands the search something it may not rely on: a library
// folder that is empty, not UTF-8 or holds a control character; an install
// folder that is not one plain name and could lead out of steamapps/common;
// anything from a record over the size limit; more output than input; or a
// result that, written back as Steam writes it (escaped, quoted), reads
// otherwise. It cannot tell a wrong but well-formed folder from a right one:
// tests/native/steam_records_test.cpp holds the records as Steam writes them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "TextChecks.h"
#include "steam/SteamRecords.h"

namespace {

[[noreturn]] void Broken(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "steam_fuzz: %s \"%.*s\"\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

bool HasControl(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    }
    return false;
}

std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

void CheckFolders(std::string_view text) {
    const std::vector<std::string> folders = steam::LibraryFolders(text);
    if (text.size() > steam::kMaxRecordBytes && !folders.empty()) Broken("folders from a record over the limit");
    std::size_t total = 0;
    std::string again = "\"libraryfolders\"\n{\n";
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const std::string& folder = folders[i];
        if (folder.empty()) Broken("an empty folder");
        if (!qde::IsValidUtf8(folder)) Broken("a folder that is not UTF-8:", folder);
        if (HasControl(folder)) Broken("a folder with a control character:", folder);
        total += folder.size();
        steam::KindOf(folder);
        // Old and new forms by turns.
        again += "\t\"" + std::to_string(i) + "\"\t\t";
        again += i % 2 ? Quoted(folder) + "\n" : "{\n\t\t\"path\"\t\t" + Quoted(folder) + "\n\t}\n";
    }
    if (total > text.size()) Broken("more folder text than input");
    if (steam::LibraryFolders(again + "}\n") != folders) Broken("folders written back read otherwise:", again);
}

void CheckInstallDir(std::string_view text) {
    const std::optional<std::string> dir = steam::InstallDir(text);
    if (!dir) return;
    if (text.size() > steam::kMaxRecordBytes) Broken("a folder from a record over the limit");
    if (dir->size() > text.size()) Broken("a folder longer than the input");
    if (dir->empty() || dir->find_first_not_of(". ") == std::string::npos) Broken("a name of dots:", *dir);
    if (dir->find_first_of("/\\:") != std::string::npos) Broken("a name with a separator:", *dir);
    if (!qde::IsValidUtf8(*dir) || HasControl(*dir)) Broken("a name that is no text:", *dir);
    const std::string again = "\"AppState\"\n{\n\t\"installdir\"\t\t" + Quoted(*dir) + "\n}\n";
    if (steam::InstallDir(again) != dir) Broken("a name written back reads otherwise:", *dir);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckFolders(text);
    CheckInstallDir(text);
    steam::KindOf(text);
    steam::InstallIncomplete(text);
    return 0;
}
