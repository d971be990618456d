// mkzip: writes and checks the patcher archives that the installer carries.
//
//   mkzip OUT.zip FILE...          one deflated entry per FILE, at the archive root
//   mkzip --check FILE.zip NAME    accept an archive that the installer can unpack
//                                  and that gives it NAME at the archive root
//
// The layout written is method 8 (raw deflate, level 9), general-purpose flags
// 0, version needed 2.0, made by version 2.0 on host 0 (DOS/Windows), an NTFS
// time-stamp extra field (tag 0x000A) in both headers, no data descriptor, no
// comment, no ZIP64. Time-stamps are fixed so that the same inputs always give
// the same bytes.
//
// --check decides with the installer's own ZIP reader (core/zip, compiled in):
// the archive must open, every entry must unpack (its name safe, its data
// whole), and NAME must be among the entries. That is all the installer relies
// on; where the archive differs from the layout above in other ways (another
// writer's host system or version, missing extra fields, more entries, ...)
// each difference is printed as a warning and the archive is accepted.
//
// Host tool: built with the native compiler during the cross build.

#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "zip/ZipReader.h"

namespace {

using Bytes = std::vector<unsigned char>;

// --- Fixed layout ----------------------------------------------------------

constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;

constexpr uint16_t kVersionNeeded = 20;  // 2.0: deflate
constexpr uint16_t kVersionMadeBy = 20;  // 2.0, host 0 (DOS/Windows) in the high byte
constexpr uint16_t kMethodDeflate = 8;
constexpr uint32_t kExternalArchive = 0x20;  // FILE_ATTRIBUTE_ARCHIVE

constexpr uint16_t kNtfsTag = 0x000A;
constexpr uint16_t kNtfsDataSize = 32;  // reserved 4 + attribute tag 2 + size 2 + 3 FILETIMEs
constexpr uint16_t kNtfsAttrTag = 0x0001;
constexpr uint16_t kNtfsAttrSize = 24;
constexpr uint16_t kExtraSize = 4 + kNtfsDataSize;

// 2017-06-15 12:00:00 as a DOS date/time and as a FILETIME (100 ns since 1601-01-01 UTC).
constexpr uint16_t kDosTime = (12 << 11) | (0 << 5) | (0 / 2);
constexpr uint16_t kDosDate = ((2017 - 1980) << 9) | (6 << 5) | 15;
constexpr uint64_t kUnixTime = 1497528000;  // 2017-06-15T12:00:00Z
constexpr uint64_t kFileTime = (kUnixTime + 11644473600ULL) * 10000000ULL;

// --- Little-endian helpers -------------------------------------------------

void put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
    put16(b, static_cast<uint16_t>(v));
    put16(b, static_cast<uint16_t>(v >> 16));
}
void put64(Bytes& b, uint64_t v) {
    put32(b, static_cast<uint32_t>(v));
    put32(b, static_cast<uint32_t>(v >> 32));
}
uint16_t get16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// --- Files -----------------------------------------------------------------

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string reason() {
    return std::strerror(errno);
}

Bytes read_file(const std::string& path) {
    std::FILE* raw = std::fopen(path.c_str(), "rb");
    if (!raw) throw std::runtime_error("cannot open " + path + ": " + reason());
    std::unique_ptr<std::FILE, FileCloser> f(raw);
    Bytes data;
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) data.insert(data.end(), buf, buf + n);
    if (std::ferror(f.get())) throw std::runtime_error("cannot read " + path + ": " + reason());
    return data;
}

// Writes beside the target and renames, so a failed run never leaves a truncated archive
// that a later build step would take for a finished one.
void write_file(const std::string& path, const Bytes& data) {
    const std::string tmp = path + ".tmp";
    std::FILE* raw = std::fopen(tmp.c_str(), "wb");
    if (!raw) throw std::runtime_error("cannot create " + tmp + ": " + reason());
    std::unique_ptr<std::FILE, FileCloser> f(raw);
    const bool ok = std::fwrite(data.data(), 1, data.size(), f.get()) == data.size() && std::fflush(f.get()) == 0;
    f.reset();
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        const std::string why = reason();
        std::remove(tmp.c_str());
        throw std::runtime_error("cannot write " + path + ": " + why);
    }
}

std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// --- Deflate ---------------------------------------------------------------

struct Deflater {
    z_stream z{};
    Deflater() {
        // Negative window bits: raw deflate, as a ZIP entry holds it (no zlib wrapper).
        if (deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("deflateInit2 failed");
    }
    ~Deflater() { deflateEnd(&z); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
};

Bytes deflate_raw(const Bytes& in) {
    Deflater d;
    Bytes out(deflateBound(&d.z, in.size()));
    d.z.next_in = const_cast<Bytef*>(in.data());
    d.z.avail_in = static_cast<uInt>(in.size());
    d.z.next_out = out.data();
    d.z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&d.z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate failed");
    out.resize(d.z.total_out);
    return out;
}

// --- Writing ---------------------------------------------------------------

void put_ntfs_extra(Bytes& b) {
    put16(b, kNtfsTag);
    put16(b, kNtfsDataSize);
    put32(b, 0);  // reserved
    put16(b, kNtfsAttrTag);
    put16(b, kNtfsAttrSize);
    put64(b, kFileTime);  // modified
    put64(b, kFileTime);  // accessed
    put64(b, kFileTime);  // created
}

// The fields that local and central headers share, from "version needed" to the extra length.
void put_common(Bytes& b, uint32_t crc, uint32_t packed, uint32_t size, const std::string& name) {
    put16(b, kVersionNeeded);
    put16(b, 0);  // flags: no encryption, no data descriptor, no UTF-8 name
    put16(b, kMethodDeflate);
    put16(b, kDosTime);
    put16(b, kDosDate);
    put32(b, crc);
    put32(b, packed);
    put32(b, size);
    put16(b, static_cast<uint16_t>(name.size()));
    put16(b, kExtraSize);
}

uint32_t checked32(size_t v, const std::string& what) {
    if (v >= 0xFFFFFFFFu) throw std::runtime_error(what + " is too large for a plain ZIP");
    return static_cast<uint32_t>(v);
}

int make_zip(const std::string& out_path, const std::vector<std::string>& inputs) {
    Bytes zip, central;
    for (const std::string& path : inputs) {
        const std::string name = base_name(path);
        if (name.empty() || name.size() > 0xFFFF) throw std::runtime_error("bad entry name: " + path);
        const Bytes data = read_file(path);
        const Bytes packed = deflate_raw(data);
        const uint32_t crc =
            static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), data.data(), static_cast<uInt>(data.size())));
        const uint32_t size = checked32(data.size(), path);
        const uint32_t packed_size = checked32(packed.size(), path);
        const uint32_t offset = checked32(zip.size(), out_path);

        put32(zip, kLocalSig);
        put_common(zip, crc, packed_size, size, name);
        zip.insert(zip.end(), name.begin(), name.end());
        put_ntfs_extra(zip);
        zip.insert(zip.end(), packed.begin(), packed.end());

        put32(central, kCentralSig);
        put16(central, kVersionMadeBy);
        put_common(central, crc, packed_size, size, name);
        put16(central, 0);  // comment length
        put16(central, 0);  // disk number start
        put16(central, 0);  // internal attributes
        put32(central, kExternalArchive);
        put32(central, offset);
        central.insert(central.end(), name.begin(), name.end());
        put_ntfs_extra(central);
    }
    const uint32_t central_offset = checked32(zip.size(), out_path);
    zip.insert(zip.end(), central.begin(), central.end());
    put32(zip, kEndSig);
    put16(zip, 0);  // this disk
    put16(zip, 0);  // disk with the central directory
    put16(zip, static_cast<uint16_t>(inputs.size()));
    put16(zip, static_cast<uint16_t>(inputs.size()));
    put32(zip, checked32(central.size(), out_path));
    put32(zip, central_offset);
    put16(zip, 0);  // comment length
    write_file(out_path, zip);
    return 0;
}

// --- Checking --------------------------------------------------------------

// Counts what an entry unpacks to; the reader checks size and CRC-32 itself.
class CountingSink final : public qde::zip::Sink {
public:
    void Write(const void*, size_t count) override { bytes += count; }
    uint64_t bytes = 0;
};

int check_zip(const std::string& path, const std::string& want_name) {
    const Bytes zip = read_file(path);
    try {
        qde::zip::MemorySource source(zip.data(), zip.size());
        const qde::zip::Reader reader(source, path);
        // The installer unpacks every entry; one that fails stops the installation.
        for (size_t i = 0; i < reader.Entries().size(); ++i) {
            qde::zip::SafeEntryPath(reader.Entries()[i], path);
            CountingSink sink;
            reader.Extract(i, sink);
        }
        if (reader.IndexOf(want_name) < 0) {
            std::string names;
            for (const auto& e : reader.Entries()) names += (names.empty() ? "\"" : ", \"") + e.name + "\"";
            throw qde::zip::ZipError("Invalid ZIP archive \"" + path + "\": no entry \"" + want_name +
                                     "\" at the archive root (entries: " + (names.empty() ? "none" : names) + ")");
        }

        // Details the installer does not rely on: reported, not refused.
        std::vector<std::string> notes;
        const auto note = [&](bool ok, const std::string& what, unsigned want, unsigned got) {
            if (!ok) notes.push_back(what + " expected " + std::to_string(want) + ", got " + std::to_string(got));
        };
        note(reader.Entries().size() == 1, "entry count", 1, static_cast<unsigned>(reader.Entries().size()));
        const qde::zip::Entry& e = reader.Entries()[static_cast<size_t>(reader.IndexOf(want_name))];
        note(e.versionMadeBy >> 8 == 0, "host system", 0, e.versionMadeBy >> 8);
        note((e.versionMadeBy & 0xFF) == kVersionMadeBy, "version made by", kVersionMadeBy, e.versionMadeBy & 0xFF);
        note(e.versionNeeded == kVersionNeeded, "version needed", kVersionNeeded, e.versionNeeded);
        note(e.flags == 0, "general-purpose flags", 0, e.flags);
        note(e.method == kMethodDeflate, "method", kMethodDeflate, e.method);
        const unsigned local_extra = get16(zip, e.localHeaderOffset + 28);
        note(local_extra == kExtraSize, "local header extra field length", kExtraSize, local_extra);
        // The end record the reader took: the last one whose comment fits.
        for (size_t at = zip.size() - 22 + 1; at-- > 0;) {
            if (get16(zip, at) != 0x4b50 || get16(zip, at + 2) != 0x0605) continue;
            const size_t comment = get16(zip, at + 20);
            if (comment > zip.size() - at - 22) continue;
            note(comment == 0, "archive comment length", 0, static_cast<unsigned>(comment));
            if (const size_t after = zip.size() - at - 22 - comment; after != 0) {
                notes.push_back(std::to_string(after) + " byte(s) after the end record");
            }
            break;
        }
        for (const std::string& n : notes)
            std::fprintf(stderr, "mkzip --check: %s: warning: %s\n", path.c_str(), n.c_str());
        return 0;
    } catch (const qde::zip::ZipError& error) {
        std::fprintf(stderr, "mkzip --check: %s\n", error.what());
        return 1;
    }
}

int usage() {
    std::fputs("usage: mkzip OUT.zip FILE...\n       mkzip --check FILE.zip NAME\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc >= 2 && std::strcmp(argv[1], "--check") == 0) return argc == 4 ? check_zip(argv[2], argv[3]) : usage();
        if (argc < 3 || argv[1][0] == '-') return usage();
        if (argc - 2 > 0xFFFF) throw std::runtime_error("too many entries");
        return make_zip(argv[1], std::vector<std::string>(argv + 2, argv + argc));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkzip: %s\n", e.what());
        return 1;
    }
}
