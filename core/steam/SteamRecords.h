#pragma once
// Steam's own records of where its libraries and games lie, read so that the
// game is found where no uninstall entry names it (Steam under Wine or Proton,
// a library the player moved). Both files are Valve's KeyValues text: quoted
// keys and values, { } blocks, // comments, the escapes \\ \" \n \t, UTF-8.
//   <library>/steamapps/libraryfolders.vdf (also <root>/config/): the libraries
//   <library>/steamapps/appmanifest_<appid>.acf: one installed game
// They come from outside the program: any text may arrive, and whatever is not
// what it should be is ignored, never trusted. A text with a fault of form (cut
// short, an unterminated string, unbalanced braces, blocks nested more than 32
// deep, a binary byte outside a string) gives nothing at all. Only the first
// top-level block of the record's root name is looked at. Reading takes time in
// proportion to the text and keeps only what it returns.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace steam {

// The game's Steam application id: its manifest is appmanifest_792164.acf.
constexpr const char kAppId[] = "792164";

// A record larger than this is not one Steam wrote: it is not read at all.
constexpr std::size_t kMaxRecordBytes = std::size_t{1} << 20;

// The library folders a libraryfolders.vdf lists, in the file's order, exactly
// as written (UTF-8, escapes resolved). Both formats: the old one (root key
// "LibraryFolders", numeric keys whose values are paths) and the one since 2021
// (root key "libraryfolders", numeric keys whose blocks hold "path"). Keys
// compare without regard to case; non-numeric keys are skipped. A path that is
// not valid UTF-8 or holds a control character is left out alone, the other
// libraries still count. Empty when the text is not such a file.
std::vector<std::string> LibraryFolders(std::string_view text);

// The "installdir" of an appmanifest_<appid>.acf (root key "AppState"; keys
// compare without regard to case). Only a plain folder name counts: empty, "."
// and "..", names of dots and spaces alone (Windows trims those to "." or ".."),
// names holding a path separator, a drive colon or a control character, and
// invalid UTF-8 give nothing, so a manifest can never lead out of steamapps/common.
std::optional<std::string> InstallDir(std::string_view text);

// Whether an appmanifest_<appid>.acf says its game is not wholly there: a
// "StateFlags" (root "AppState", key compared without regard to case) that is a
// number without the "fully installed" bit 4, or with a bit of an install,
// update or removal under way (1 uninstalled, 2 update required, 256/512/1024
// update running/paused/started, 2048 uninstalling). A manifest without the
// key, with a value that is not a number, or a text that is not a manifest says
// nothing: false.
bool InstallIncomplete(std::string_view text);

// How a path in a record is written. Linux Steam writes Unix paths, Windows
// Steam drive or UNC paths ("C:\..." or "C:/...", "\\server\share"); anything
// else (a relative path, "C:" alone, "\Games") is ignored.
enum class PathKind { Unix, Windows, Relative };
PathKind KindOf(std::string_view path);

}  // namespace steam
