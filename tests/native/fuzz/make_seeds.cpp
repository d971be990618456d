// Writes hand-made seed archives for zip_fuzz into a folder: a few good ones
// in the shape of the installer's payloads and the hostile kinds the reader
// must refuse, so that the fuzzer starts next to every check and a fault near
// one is met in the first seconds, not after hours if at all.
//   zip_make_seeds <folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "zip_builder.h"

namespace {

using namespace qde::zip::testing;

// Repeats one fixed line until the text holds at least size bytes, then cuts it to exactly size,
// so the cut may fall inside a line and a size of 0 gives an empty text.
std::string Text(std::size_t size) {
    std::string text;
    while (text.size() < size) text += "QDE_cz_v11.exe resources.assets resourcesCZ.assets\r\n";
    text.resize(size);
    return text;
}

// An NTFS time-stamp extra field, as the payload archives carry.
const std::string kNtfsExtra = std::string("\x0A\x00\x20\x00", 4) + std::string(4, '\0') +
                               std::string("\x01\x00\x18\x00", 4) + std::string(24, '\x11');

// The archive comes in by value and only that copy is patched and returned, so a shared archive
// such as mixed stays as built for the other seeds made from it.
BuiltZip Patched(BuiltZip zip, const std::function<void(BuiltZip&)>& patch) {
    patch(zip);
    return zip;
}

// Good seeds are built whole; each hostile one is first built well-formed and then has a few
// fields overwritten at the offsets BuiltZip records (an entry's local, central and data starts,
// the directory and the end record), so little else departs from a valid archive.
std::vector<std::pair<std::string, std::string>> Seeds() {
    // Reused by most hostile seeds below, so each of them differs from good-payload.zip only in
    // what its patch changes.
    const FileSpec payload{"QDE_cz_v12.exe", Text(5000), kDeflated, 0, kNtfsExtra, kNtfsExtra};
    // Five entries: a folder, a stored file, an empty deflated file and one written with a data
    // descriptor, plus an archive comment; the count patch below depends on there being five.
    const BuiltZip mixed = BuildZip({payload,
                                     {"dir/", "", kStored, 0},
                                     {"dir/stored.txt", Text(300), kStored, 0},
                                     {"dir/empty", "", kDeflated, 0},
                                     {"streamed.bin", Text(700), kDeflated, kFlagDataDescriptor}},
                                    "comment");
    // Writes the same uncompressed size into the local and the central header, so the two headers
    // agree and only the size against the real data is false: 4 MiB of zeros declared as 1000
    // bytes for zip-bomb.zip, 0xFFFFFFF0 bytes for huge-declared-size.zip.
    const auto bothSizes = [](BuiltZip& z, std::size_t entry, std::uint32_t size) {
        Put32(z.bytes, z.entries[entry].local + local::kUncompressedSize, size);
        Put32(z.bytes, z.entries[entry].central + central::kUncompressedSize, size);
    };

    // Each name becomes a file name in the folder, and main writes the seeds in this order.
    std::vector<std::pair<std::string, std::string>> seeds = {
        {"good-payload.zip", BuildZip({payload}).bytes},
        {"good-mixed.zip", mixed.bytes},
        {"good-empty-archive.zip", BuildZip({}).bytes},
        {"good-names.zip", BuildZip({{"\x80\x9B\xE1.txt", "cp437"},
                                     {"\xC4\x8D"
                                      "e\xC5\xA1tina.txt",
                                      "utf-8", kStored, kFlagUtf8}})
                               .bytes},
        {"path-escapes.zip", BuildZip({{"../x", "1"},
                                       {"a/../../x", "2"},
                                       {"/x", "3"},
                                       {"\\x", "4"},
                                       {"C:\\x", "5"},
                                       {"x:y", "6"},
                                       {std::string("a\0b", 3), "7"},
                                       {"a\\..\\..\\x", "8"},
                                       {"NUL", "9"},
                                       {"", "10"}})
                                 .bytes},
        {"huge-declared-size.zip",
         Patched(BuildZip({payload}), [&](BuiltZip& z) { bothSizes(z, 0, 0xFFFFFFF0); }).bytes},
        {"overlapping-entries.zip",
         Patched(BuildZip({payload, {"second", Text(100)}}),
                 [](BuiltZip& z) { Put32(z.bytes, z.entries[1].central + central::kLocalHeaderOffset, 0); })
             .bytes},
        {"zip-bomb.zip",
         Patched(BuildZip({{"bomb.bin", std::string(4u << 20, '\0')}}), [&](BuiltZip& z) { bothSizes(z, 0, 1000); })
             .bytes},
        // A bomb that declares what it yields (about 1000 : 1), and one that
        // multiplies one stretch of data through many directory entries.
        {"zip-bomb-honest.zip", BuildZip({{"honest.bin", std::string(8u << 20, '\0')}}).bytes},
        {"zip-bomb-overlapped.zip", Patched(BuildZip({{"a.bin", std::string(1u << 20, '\0')},
                                                      {"b.bin", std::string(1u << 20, '\0')},
                                                      {"c.bin", std::string(1u << 20, '\0')}}),
                                            [](BuiltZip& z) {
                                                // Starts at 1, so entry 0 keeps its own offset and
                                                // the other two directory entries point at its local
                                                // header, reading the same 1 MiB stretch three
                                                // times.
                                                for (std::size_t i = 1; i < z.entries.size(); ++i)
                                                    Put32(z.bytes, z.entries[i].central + central::kLocalHeaderOffset,
                                                          0);
                                            })
                                        .bytes},
        {"bad-crc.zip", Patched(BuildZip({payload}),
                                [](BuiltZip& z) {
                                    // The same wrong CRC goes into both headers, so they still
                                    // agree with each other and only the check against the
                                    // inflated data can fail.
                                    Put32(z.bytes, z.entries[0].local + local::kCrc, 0xDEADBEEF);
                                    Put32(z.bytes, z.entries[0].central + central::kCrc, 0xDEADBEEF);
                                })
                            .bytes},
        {"truncated-directory.zip", mixed.bytes.substr(0, mixed.directory + 60) + mixed.bytes.substr(mixed.end)},
        // The end record intact, the archive cut inside the data it points past.
        {"truncated-data.zip", mixed.bytes.substr(0, mixed.entries[0].data + 100) + mixed.bytes.substr(mixed.end)},
        // The directory one entry short of what the end record counts.
        {"truncated-directory-count.zip", Patched(mixed,
                                                  [](BuiltZip& z) {
                                                      // mixed holds five entries; 6 is written into both
                                                      // counts so the two counts still agree and only the
                                                      // directory falls short of them.
                                                      Put16(z.bytes, z.end + end::kEntries, 6);
                                                      Put16(z.bytes, z.end + end::kEntriesOnDisk, 6);
                                                  })
                                              .bytes},
        {"zip64-markers.zip",
         Patched(BuildZip({payload}), [](BuiltZip& z) { Put32(z.bytes, z.end + end::kDirectoryOffset, 0xFFFFFFFF); })
             .bytes},
        // Sizes and offset in the central ZIP64 extra field, the sizes in the
        // local one, as tools write them when they stream.
        {"zip64-extra.zip",
         Patched(BuildZip({{"QDE_cz_v12.exe", Text(5000), kDeflated, 0, Zip64Extra({5000, Deflate(Text(5000)).size()}),
                            Zip64Extra({5000, Deflate(Text(5000)).size(), 0})}}),
                 [](BuiltZip& z) {
                     // 0xFFFFFFFF in each 32-bit field sends a reader to the central ZIP64 extra,
                     // which holds the true sizes and the offset 0.
                     for (const std::size_t field :
                          {central::kUncompressedSize, central::kCompressedSize, central::kLocalHeaderOffset}) {
                         Put32(z.bytes, z.entries[0].central + field, 0xFFFFFFFF);
                     }
                     // The local extra carries only the two sizes, so only these two local fields
                     // are marked.
                     Put32(z.bytes, z.entries[0].local + local::kUncompressedSize, 0xFFFFFFFF);
                     Put32(z.bytes, z.entries[0].local + local::kCompressedSize, 0xFFFFFFFF);
                 })
             .bytes},
        {"encrypted.zip", Patched(BuildZip({payload}),
                                  [](BuiltZip& z) {
                                      // Sets general-purpose bit 0, the encryption flag, in both
                                      // headers alike.
                                      Put16(z.bytes, z.entries[0].local + local::kFlags, 1);
                                      Put16(z.bytes, z.entries[0].central + central::kFlags, 1);
                                  })
                              .bytes},
        {"comment-too-long.zip",
         Patched(BuildZip({payload}), [](BuiltZip& z) { Put16(z.bytes, z.end + end::kCommentLength, 0x4000); }).bytes},
    };
    return seeds;
}

}  // namespace

// Exits with 2 on a wrong argument count, with 1 at the first seed that cannot be written (seeds
// already written stay), and with 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zip_make_seeds <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    // Succeeds when the folder already exists and throws when it cannot be made.
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : Seeds()) {
        // Truncating lets a rerun overwrite seeds of the same name.
        std::ofstream file(folder / name, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Checked after the write, so a file that failed to open and a write that failed both end
        // here.
        if (!file) {
            std::fprintf(stderr, "zip_make_seeds: cannot write %s\n", (folder / name).string().c_str());
            return 1;
        }
    }
    return 0;
}
