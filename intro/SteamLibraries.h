#pragma once
// Where Steam keeps the game when its uninstall entry does not lead to it: under
// Wine and Proton (the Steam client is a Linux program there and writes no such
// entry) and on Windows after the player moved the game to another library.
// Steam's own records are read: the roots it names in the registry or, under
// Wine, the Linux Steam folders of the player's home; the libraries each root's
// libraryfolders.vdf lists; the game's appmanifest_792164.acf in each library.
// Nothing here raises, shows a box or waits on a missing drive: whatever cannot
// be read is passed over and the search goes on with the next source.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qde {

// Turns a Unix path (UTF-8) into the Windows path Wine gives it (Z:\home\...);
// empty when it cannot.
using UnixToWindows = std::function<std::wstring(const std::string&)>;

// Where the search starts: Steam roots and libraries, each a folder that may
// hold steamapps\ (and config\) with Steam's records. SteamPlacesOfThisSystem()
// gathers them from the registry and, under Wine, from the home and Proton's
// variables; a test or a benchmark gives its own.
struct SteamPlaces {
    // By Windows path, in the order they are tried (forward slashes allowed, as
    // Steam writes SteamPath).
    std::vector<std::wstring> windowsRoots;
    // By Unix path, tried after those: the Linux Steam folders of the home,
    // STEAM_COMPAT_CLIENT_INSTALL_PATH, the libraries of STEAM_COMPAT_LIBRARY_PATHS.
    std::vector<std::string> unixRoots;
    // Empty outside Wine: Unix paths, here and in the records, are then passed over.
    UnixToWindows toWindows;
};

SteamPlaces SteamPlacesOfThisSystem();

// Every Steam library the places lead to, in the order of the search, each
// once (also when reached by two paths, as the Linux roots are symlinks of each
// other), present folders only. Windows paths without a final backslash.
std::vector<std::wstring> SteamLibraries(const SteamPlaces& places);

// The game folder (without a final backslash) of the first library whose
// manifest names a folder that holds QD_Embers.exe; nothing when none does.
std::optional<std::wstring> GameInSteamLibraries(const SteamPlaces& places);

// steamapps\common of the first library that has one (where the browse dialog
// starts when the path field names no folder); nothing when there is none.
std::optional<std::wstring> SteamCommonFolder(const SteamPlaces& places);

// Running under Wine: ntdll exports wine_get_version, which Windows' does not.
bool RunningUnderWine();

}  // namespace qde
