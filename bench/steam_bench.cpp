// Native timing of the reader of Steam's records: how long the search for the
// game spends reading them, apart from the disk. Median of many rounds for a
// large but real-shaped libraryfolders.vdf (four libraries, 400 games), a
// game's manifest, and a record of the largest size read (1 MiB of keys and
// values), beside copying the same bytes once (the floor of any reading).
//
//   g++ -O2 -std=c++17 -Icore bench/steam_bench.cpp core/steam/SteamRecords.cpp -o build/steam_bench
//   build/steam_bench [ROUNDS]     (default 201)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "steam/SteamRecords.h"
#include "BenchKit.h"

namespace {

using bench::Now;

template <typename Work>
double MedianMicroseconds(int rounds, Work work) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const double start = Now();
        work();
        times.push_back((Now() - start) * 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::string Libraries() {
    const char* paths[] = {"C:\\\\Program Files (x86)\\\\Steam", "D:\\\\Hry\\\\Steam Knihovna čeština",
                           "E:\\\\SteamLibrary", "F:\\\\Games\\\\Steam"};
    std::string text = "\"libraryfolders\"\n{\n\t\"contentstatsid\"\t\t\"-4538782317542398125\"\n";
    int app = 200000;
    for (int i = 0; i < 4; ++i) {
        text += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t\"" + paths[i] +
                "\"\n\t\t\"label\"\t\t\"\"\n\t\t\"contentid\"\t\t\"2951476138025587143\"\n"
                "\t\t\"totalsize\"\t\t\"1000202039296\"\n\t\t\"update_clean_bytes_tally\"\t\t\"48213722\"\n"
                "\t\t\"time_last_update_corruption\"\t\t\"0\"\n\t\t\"apps\"\n\t\t{\n";
        for (int k = 0; k < 100; ++k) text += "\t\t\t\"" + std::to_string(app += 137) + "\"\t\t\"5428191042\"\n";
        text += "\t\t}\n\t}\n";
    }
    return text + "}\n";
}

const char kManifest[] =
    "\"AppState\"\n{\n\t\"appid\"\t\t\"792164\"\n\t\"Universe\"\t\t\"1\"\n\t\"name\"\t\t\"Quill Dawn - Embers\"\n"
    "\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"Quill Dawn - Embers\"\n\t\"LastUpdated\"\t\t\"1700000000\"\n"
    "\t\"SizeOnDisk\"\t\t\"61234567\"\n\t\"buildid\"\t\t\"12345678\"\n\t\"UserConfig\"\n\t{\n"
    "\t\t\"language\"\t\t\"english\"\n\t}\n}\n";

std::string Largest() {
    std::string text = "\"libraryfolders\"\n{\n";
    while (text.size() + 24 < steam::kMaxRecordBytes) text += "\t\"1\"\t\t\"D:\\\\SteamLibrary\"\n";
    return text + "}\n";
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 201;
    const std::string libraries = Libraries(), manifest = kManifest, largest = Largest();
    if (steam::LibraryFolders(libraries).size() != 4 || !steam::InstallDir(manifest) ||
        steam::LibraryFolders(largest).empty()) {
        std::fprintf(stderr, "steam_bench: the samples do not read\n");
        return 1;
    }
    std::size_t sink = 0;
    const struct {
        const char* name;
        const std::string& text;
        bool libraries;
    } records[] = {
        {"libraryfolders.vdf, 4 libraries, 400 games", libraries, true},
        {"appmanifest_792164.acf", manifest, false},
        {"libraryfolders.vdf of 1 MiB", largest, true},
    };
    std::printf("%-45s %9s %10s %12s\n", "record", "bytes", "read (us)", "copy (us)");
    for (const auto& r : records) {
        const double read = MedianMicroseconds(rounds, [&] {
            sink += r.libraries ? steam::LibraryFolders(r.text).size() : steam::InstallDir(r.text)->size();
        });
        const double copy = MedianMicroseconds(rounds, [&] { sink += std::string(r.text).size(); });
        std::printf("%-45s %9zu %10.1f %12.1f\n", r.name, r.text.size(), read, copy);
    }
    return sink == 0;
}
