#pragma once
// One search of Steam's places, bounded by its deadline. Every place is
// probed on a worker thread, since any call to the disk may hang (a sleeping
// NAS, a network share whose server is gone); what has not answered when the
// deadline has passed counts as absent, and the calling thread meanwhile
// answers the messages sent to its windows and repaints them. What a probe
// asks of the disk is the caller's (SteamLibraries.cpp reads Steam's records).
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "SteamLibraries.h"

namespace qde {

// What a place is to the search: a Steam root (a library whose records list
// more), a library, or a game folder the launcher named.
enum class PlaceKind { Root, Library, LauncherGame };

// A place to probe and, once probed, what the disk said. The order of the
// search: first the launcher's places, then each root followed by what its
// records list (`order`, compared as a pair).
struct Place {
    Place(PlaceKind kind_, std::string utf8_, std::wstring windows_, std::pair<std::size_t, std::size_t> order_ = {},
          bool current_ = false, bool launcher_ = false)
        : kind(kind_),
          utf8(std::move(utf8_)),
          windows(std::move(windows_)),
          order(order_),
          current(current_),
          launcher(launcher_) {}

    PlaceKind kind;
    std::string utf8;      // as a record or a variable writes it
    std::wstring windows;  // or as a Windows path already
    std::pair<std::size_t, std::size_t> order;
    bool current = false;   // reached through the Steam that runs or ran last
    bool launcher = false;  // named by the launcher

    bool probed = false;
    bool present = false;
    std::wstring folder, identity;
    std::vector<std::string> listed;  // a root's libraries
    bool common = false;              // holds steamapps\common
    std::wstring game, gameIdentity;  // the game's folder when it holds QD_Embers.exe
    std::optional<std::int64_t> exeSize;
    bool incomplete = false;  // its manifest says an install or update is under way
};

// Fills in what a place tells (present, folder, listed libraries...), asking
// the disk; runs on a worker, may hang, and may throw (the place then counts
// as absent). It is given the search's own copy of the places, which lives as
// long as any worker does.
using ProbePlace = std::function<void(Place&, const SteamPlaces&)>;

// Windows path, backslashes only, no final backslash (but a drive root keeps its own).
std::wstring Normalised(std::wstring path);

// The places of one search: the launcher's, then the roots, then every
// library a probed root lists, each spelling once (a place that is a root by
// one road and a library by another is probed as a root). Returned in the
// order of the search when all are probed or `deadlineMs` has passed,
// whichever comes first; a place not probed by then has `probed` false.
// Throws nothing but std::bad_alloc.
std::vector<Place> ProbedWithin(const SteamPlaces& places, ProbePlace probe, DWORD deadlineMs);

}  // namespace qde
