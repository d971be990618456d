// mkzip: writes and checks the patcher archives that the installer carries.
//
//   mkzip OUT.zip FILE...          one deflated entry per FILE, at the archive root
//   mkzip --check FILE.zip NAME    accept only an archive of that same layout whose
//                                  single root entry is NAME
//
// The layout is the one the installer's ZIP reader is built and tested against:
// method 8 (raw deflate, level 9), general-purpose flags 0, version needed 2.0,
// made by version 2.0 on host 0 (DOS/Windows), an NTFS time-stamp extra field
// (tag 0x000A) in both headers, no data descriptor, no comment, no ZIP64.
// Time-stamps are fixed so that the same inputs always give the same bytes.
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

constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kEndSize = 22;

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
uint32_t get32(const Bytes& b, size_t at) {
    return get16(b, at) | (static_cast<uint32_t>(get16(b, at + 2)) << 16);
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

struct Inflater {
    z_stream z{};
    Inflater() {
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw std::runtime_error("inflateInit2 failed");
    }
    ~Inflater() { inflateEnd(&z); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

// Inflates exactly `packed` bytes; false when the stream is broken, ends early or late.
bool inflate_raw(const unsigned char* packed, size_t packed_size, Bytes& out) {
    Inflater inf;
    inf.z.next_in = const_cast<Bytef*>(packed);
    inf.z.avail_in = static_cast<uInt>(packed_size);
    unsigned char buf[65536];
    int rc;
    do {
        inf.z.next_out = buf;
        inf.z.avail_out = sizeof buf;
        rc = inflate(&inf.z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) return false;
        out.insert(out.end(), buf, buf + (sizeof buf - inf.z.avail_out));
        if (rc == Z_OK && inf.z.avail_in == 0 && inf.z.avail_out != 0) return false;  // truncated
    } while (rc != Z_STREAM_END);
    return inf.z.avail_in == 0;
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

// Collects every deviation so that one run names all of them.
struct Findings {
    std::vector<std::string> problems;
    std::string joined() const {
        std::string all;
        for (const auto& p : problems) all += (all.empty() ? "" : "; ") + p;
        return all;
    }
    void expect(bool ok, const std::string& what) {
        if (!ok) problems.push_back(what);
    }
    template <typename T>
    void expect_eq(T got, T want, const std::string& what) {
        if (got != want)
            problems.push_back(what + ": expected " + std::to_string(want) + ", got " + std::to_string(got));
    }
};

// Validates an NTFS extra field of exactly one tag-0x000A block with one attribute 1.
void check_extra(const Bytes& zip, size_t at, uint16_t len, const char* where, Findings& f) {
    const std::string w = where;
    f.expect_eq<unsigned>(len, kExtraSize, w + " extra field length");
    if (len != kExtraSize) return;
    f.expect_eq<unsigned>(get16(zip, at), kNtfsTag, w + " extra field tag");
    f.expect_eq<unsigned>(get16(zip, at + 2), kNtfsDataSize, w + " NTFS extra field size");
    f.expect_eq<unsigned>(get16(zip, at + 8), kNtfsAttrTag, w + " NTFS attribute tag");
    f.expect_eq<unsigned>(get16(zip, at + 10), kNtfsAttrSize, w + " NTFS attribute size");
}

int check_zip(const std::string& path, const std::string& want_name) {
    const Bytes zip = read_file(path);
    Findings f;
    auto fail = [&](const std::string& why) {
        std::fprintf(stderr, "mkzip --check: %s: %s\n", path.c_str(), why.c_str());
        return 1;
    };
    // No archive comment: the end record is exactly the last 22 bytes.
    if (zip.size() < kLocalHeaderSize + kCentralHeaderSize + kEndSize)
        return fail("too short to be a ZIP archive (" + std::to_string(zip.size()) + " bytes)");
    const size_t end = zip.size() - kEndSize;
    if (get32(zip, end) != kEndSig)
        return fail("no end-of-central-directory record in the last 22 bytes (archive comment or not a ZIP)");
    f.expect_eq<unsigned>(get16(zip, end + 4), 0, "disk number (split archive)");
    f.expect_eq<unsigned>(get16(zip, end + 6), 0, "central directory disk (split archive)");
    f.expect_eq<unsigned>(get16(zip, end + 8), 1, "entries on this disk");
    f.expect_eq<unsigned>(get16(zip, end + 10), 1, "entries in total");
    f.expect_eq<unsigned>(get16(zip, end + 20), 0, "archive comment length");
    const uint32_t cd_size = get32(zip, end + 12);
    const uint32_t cd_offset = get32(zip, end + 16);
    f.expect(cd_offset <= end && cd_size == end - cd_offset && cd_size >= kCentralHeaderSize,
             "central directory does not end where the end record starts");
    if (!f.problems.empty()) return fail(f.joined());

    // Central directory entry.
    const size_t c = cd_offset;
    f.expect_eq<uint32_t>(get32(zip, c), kCentralSig, "central header signature");
    const uint16_t made_by = get16(zip, c + 4);
    f.expect_eq<unsigned>(made_by >> 8, 0, "central header: host system (0 = DOS/Windows)");
    f.expect_eq<unsigned>(made_by & 0xFF, kVersionMadeBy, "central header: version made by");
    f.expect_eq<unsigned>(get16(zip, c + 6), kVersionNeeded, "central header: version needed");
    f.expect_eq<unsigned>(get16(zip, c + 8), 0, "central header: general-purpose flags");
    f.expect_eq<unsigned>(get16(zip, c + 10), kMethodDeflate, "central header: method");
    const uint32_t crc = get32(zip, c + 16);
    const uint32_t packed = get32(zip, c + 20);
    const uint32_t size = get32(zip, c + 24);
    const uint16_t name_len = get16(zip, c + 28);
    const uint16_t extra_len = get16(zip, c + 30);
    f.expect_eq<unsigned>(get16(zip, c + 32), 0, "central header: entry comment length");
    f.expect_eq<unsigned>(get16(zip, c + 34), 0, "central header: disk number start");
    const uint32_t local = get32(zip, c + 42);
    if (kCentralHeaderSize + name_len + extra_len != cd_size)
        return fail("central directory holds more or less than one entry");
    const std::string name(zip.begin() + c + 46, zip.begin() + c + 46 + name_len);
    f.expect(name == want_name, "entry name: expected \"" + want_name + "\", got \"" + name + "\"");
    f.expect(name.find_first_of("/\\") == std::string::npos, "entry is not at the archive root");
    check_extra(zip, c + 46 + name_len, extra_len, "central header", f);

    // Local header and data.
    if (local != 0 || kLocalHeaderSize > cd_offset) {
        f.expect(false, "the entry's local header is not at the start of the archive");
    } else {
        f.expect_eq<uint32_t>(get32(zip, 0), kLocalSig, "local header signature");
        f.expect_eq<unsigned>(get16(zip, 4), kVersionNeeded, "local header: version needed");
        f.expect_eq<unsigned>(get16(zip, 6), 0, "local header: general-purpose flags");
        f.expect_eq<unsigned>(get16(zip, 8), kMethodDeflate, "local header: method");
        f.expect_eq<uint32_t>(get32(zip, 14), crc, "local header CRC differs from central");
        f.expect_eq<uint32_t>(get32(zip, 18), packed, "local header compressed size differs from central");
        f.expect_eq<uint32_t>(get32(zip, 22), size, "local header size differs from central");
        const uint16_t lname = get16(zip, 26);
        const uint16_t lextra = get16(zip, 28);
        const size_t data_at = kLocalHeaderSize + lname + lextra;
        if (data_at > cd_offset) {
            f.expect(false, "local header runs into the central directory");
        } else {
            f.expect(std::string(zip.begin() + 30, zip.begin() + 30 + lname) == name,
                     "local header name differs from central");
            check_extra(zip, 30 + lname, lextra, "local header", f);
            f.expect_eq<size_t>(cd_offset - data_at, packed,
                                "compressed bytes between local header and central directory");
            if (cd_offset - data_at == packed) {
                Bytes data;
                if (!inflate_raw(zip.data() + data_at, packed, data)) {
                    f.expect(false, "entry data is not a complete raw deflate stream");
                } else {
                    f.expect_eq<size_t>(data.size(), size, "inflated size");
                    const uint32_t got =
                        static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), data.data(), static_cast<uInt>(data.size())));
                    f.expect_eq<uint32_t>(got, crc, "CRC-32 of the inflated data");
                }
            }
        }
    }

    return f.problems.empty() ? 0 : fail(f.joined());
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
