#pragma once
// Where Steam keeps the game when its uninstall entry does not lead to it: under
// Wine and Proton (the Steam client is a Linux program there and writes no such
// entry) and on Windows after the player moved the game to another library.
// Steam's own records are read: the roots it names in the registry or, under
// Wine, the Linux Steam folders of the player's home; the libraries each root's
// libraryfolders.vdf lists; the game's appmanifest_792164.acf in each library;
// and what the launcher that started us says (the game's folder, the library of
// the prefix it runs in). Every copy of the game found counts, and then one is
// chosen: the one the player plays.
//
// Nothing here raises or shows a box, and nothing waits on a library that does
// not answer (a sleeping NAS, a mapped drive that is gone, an NFS mount whose
// server is down): the file-system probes run on worker threads
// (SteamSearch.h), and whatever has not answered when kSearchDeadlineMs has
// passed counts as absent. The calling thread meanwhile still answers the
// messages sent to its windows and repaints them; input waits for the
// search's end.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qde {

// How long a search waits for the file system, in all. The search of a machine
// with a handful of libraries takes milliseconds (docs/performance.md), also
// under Wine with 32-bit code emulated; a library that has not answered in this
// time is a network share or a disk that is not there.
constexpr DWORD kSearchDeadlineMs = 3000;

// Turns a Unix path (UTF-8) into the Windows path Wine gives it (Z:\home\...);
// empty when it cannot.
using UnixToWindows = std::function<std::wstring(const std::string&)>;

// Where the search starts: Steam roots and libraries, each a folder that may
// hold steamapps\ (and config\) with Steam's records. SteamPlacesOfThisSystem()
// gathers them from the registry, the launcher's variables and, under Wine,
// from the home; a test or a benchmark gives its own.
struct SteamPlaces {
    // By Windows path, in the order they are tried (forward slashes allowed, as
    // Steam writes SteamPath).
    std::vector<std::wstring> windowsRoots;
    // By Unix path, tried after those: the Linux Steam folders of the home,
    // STEAM_COMPAT_CLIENT_INSTALL_PATH, the libraries of STEAM_COMPAT_LIBRARY_PATHS.
    std::vector<std::string> unixRoots;
    // Those of unixRoots through which Steam's launcher reaches the Steam that
    // runs or ran last (~/.steam/root, ~/.steam/steam): their libraries are
    // preferred to those of an older install.
    std::vector<std::string> currentUnixRoots;
    // The launcher's word, Unix or Windows paths: the game's folder it named
    // (STEAM_COMPAT_INSTALL_PATH, STEAM_APP_PATH), and the library of the prefix
    // it runs the program in (from STEAM_COMPAT_DATA_PATH or the prefix's own path).
    std::vector<std::string> launcherGames;
    std::vector<std::string> launcherLibraries;
    // Empty outside Wine: Unix paths, here and in the records, are then passed over.
    UnixToWindows toWindows;
};

SteamPlaces SteamPlacesOfThisSystem();

// Every Steam library the places lead to, in the order of the search (the
// launcher's libraries, then each root followed by what its records list),
// each once (also when reached by two paths, as the Linux roots are symlinks of
// each other), present folders only. Windows paths without a final backslash.
std::vector<std::wstring> SteamLibraries(const SteamPlaces& places);

// The game folder (without a final backslash) of the copy the player plays,
// among every folder that holds QD_Embers.exe: the one the launcher named;
// then one whose executable is of the known build's size; then one of the
// Steam that runs or ran last before an older install's; then one whose
// manifest says it is whole before one mid-update; then the first in the
// order of the search. Nothing when no folder holds the executable.
std::optional<std::wstring> GameInSteamLibraries(const SteamPlaces& places);

// steamapps\common of the first library that has one (where the browse dialog
// starts when the path field names no folder); nothing when there is none.
std::optional<std::wstring> SteamCommonFolder(const SteamPlaces& places);

// Running under Wine: ntdll exports wine_get_version, which Windows' does not.
bool RunningUnderWine();

}  // namespace qde
