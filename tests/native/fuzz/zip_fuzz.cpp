// libFuzzer target: any bytes, read as an archive and extracted entry by
// entry. Its oracle is a second reader that shares no code with ours, minizip
// (zlib's contrib unzip, as Debian ships it), over the same bytes in memory,
// besides the sanitizers and the checks that hold for any reading.
//
// What it catches: a crash, an out-of-bounds access or undefined behaviour on
// any bytes; a failure other than a ZipError whose one-line message names the
// archive; an entry that yields more than it declares, or less without an
// error; a name that passes SafeEntryPath but gives an empty, ".", ".." or
// separator-holding component, which would write outside the target folder;
// and, where minizip is asked (rule 1), an archive we accept but read other
// than minizip does: another number of entries, another field of an entry,
// other bytes, or data minizip reads whole that we refuse.
//
// What it cannot catch: a misreading both readers share; a good archive we
// refuse as a whole (refusals are not compared: the reader's table of cases and
// the ZIP writers' test in tests/native find those); a difference in an archive
// whose end is not laid out as the format has it, or in the bytes of an entry
// of more than 32 MiB (not extracted) or whose directory entry holds a ZIP64
// block; device names, streams and trailing dots in entry names
// (zip_safe_path_test); and what TZipFile then does with files on disk (the
// Windows tests under Wine).
//
// The two readers must agree, by these rules:
//
// 1. Where the end of the archive is laid out as the format has it, the
//    reader's acceptance binds minizip. Laid out so means, found here from the
//    bytes alone: the last end-record signature in the file starts an end
//    record whose comment reaches exactly to the end of the file, within the
//    last 65535 bytes (minizip looks no further back) and not at the very
//    start of the file (minizip's "not found"); the central directory
//    it names ends right where the end record begins or, when a ZIP64 locator
//    stands right before the end record (the only locator signature in the
//    file), where the ZIP64 end record it points to begins. Elsewhere minizip
//    reads differently by design (bytes before the end record are taken as
//    data prepended to the archive and every offset is shifted by them; a
//    locator anywhere in its search wins), so it is not asked.
// 2. Then minizip must open the archive and list as many entries as the
//    reader, and in directory order each entry must be the same in both: the
//    raw name, versions, flags, method, DOS time and date, CRC-32, both sizes
//    and the external attributes. minizip 1.1 never reads the ZIP64 extra
//    field (see CompareDirectory): sizes it leaves marked are read here from
//    the extra field it hands over.
// 3. Every entry the reader gives bytes for (up to 32 MiB), minizip must
//    open, its data must start where the local header at the reader's offset
//    says they start, and it must give the same bytes, as many as declared,
//    with its CRC-32 check passing; not for an entry whose central extra
//    field holds a ZIP64 block, whose offset minizip cannot take from it.
// 4. An entry of rule 3 that minizip reads whole (from the same place, as
//    many bytes as declared, CRC-32 checked) the reader must give too, unless
//    it refuses it for what it is stricter about than minizip: encryption
//    flags, patch data, a method other than stored or deflated, a stored
//    entry's two sizes, a local header that disagrees with the directory or
//    data that reach the next entry, output beyond the declared size
//    (StricterThanMiniZip). A refusal of the data themselves (corrupt,
//    truncated, shorter than declared, compressed bytes left over, CRC-32)
//    is a disagreement. minizip stops once it has the declared size, so a
//    deflated entry counts as read whole only when, besides, one zlib call
//    over the compressed bytes minizip located ends the stream exactly there. An archive the reader refuses as a
//    whole is not compared: it refuses more than minizip on purpose
//    (overlapping entries, bytes left over in the directory).
// A disagreement aborts.
#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "zip/ZipReader.h"

namespace {

using qde::zip::ZipError;

const std::string kArchive = "fuzz.zip";
const std::string kErrorPrefix = "Invalid ZIP archive \"" + kArchive + "\": ";

[[noreturn]] void Broken(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "zip_fuzz: %s %s\n", what, detail.c_str());
    std::abort();
}

void CheckMessage(const ZipError& error) {
    const std::string message = error.what();
    if (message.rfind(kErrorPrefix, 0) != 0) Broken("error without the archive prefix:", message);
    for (const char c : message) {
        if (static_cast<unsigned char>(c) < 0x20) Broken("error message with a control character:", message);
    }
}

// Compares what the reader gives, as it comes, with minizip's bytes (when
// there are any), so that no entry is held in memory twice.
class ComparingSink final : public qde::zip::Sink {
public:
    ComparingSink(std::uint32_t declared, const std::optional<std::string>& expected)
        : left_(declared), expected_(expected) {}
    void Write(const void* data, std::size_t count) override {
        if (count > left_) Broken("entry yielded more than its declared size");
        if (expected_ && expected_->compare(offset_, count, static_cast<const char*>(data), count) != 0) {
            Broken("the reader and minizip give different bytes");
        }
        left_ -= count;
        offset_ += count;
    }
    std::uint64_t left() const { return left_; }

private:
    std::uint64_t left_;
    std::size_t offset_ = 0;
    const std::optional<std::string>& expected_;
};

// --- The second reader: minizip over the bytes in memory -----------------------

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::uint32_t U16(std::size_t at) const { return data[at] | (data[at + 1] << 8); }
    std::uint32_t U32(std::size_t at) const { return U16(at) | (U16(at + 2) << 16); }
    std::uint64_t U64(std::size_t at) const { return U32(at) | (std::uint64_t{U32(at + 4)} << 32); }
    bool Signature(std::size_t at, std::uint32_t value) const { return at + 4 <= size && U32(at) == value; }
};

// Rule 1: the end of the archive as the format lays it out.
bool LaidOutAsTheFormatSays(const Input& in) {
    constexpr std::uint32_t kEnd = 0x06054b50, kLocator = 0x07064b50, kZip64End = 0x06064b50;
    if (in.size < 22) return false;
    std::size_t end = in.size - 22 + 1;
    bool found = false;
    while (end-- > 0) {
        if (in.Signature(end, kEnd)) {
            found = true;
            break;
        }
    }
    // minizip takes a signature at the very start of the file for none found.
    if (!found || end == 0 || in.size - end > 0xFFFF || end + 22 + in.U16(end + 20) != in.size) return false;
    std::size_t locators = 0;
    for (std::size_t at = 0; at + 4 <= in.size; ++at) locators += in.Signature(at, kLocator) ? 1 : 0;
    std::uint64_t directoryEnd = end;
    std::uint64_t size = in.U32(end + 12), offset = in.U32(end + 16);
    if (end > 20 && in.Signature(end - 20, kLocator)) {
        const std::uint64_t record = in.U64(end - 20 + 8);
        if (locators != 1 || in.size < 56 || record > in.size - 56 ||
            !in.Signature(static_cast<std::size_t>(record), kZip64End)) {
            return false;
        }
        directoryEnd = record;
        size = in.U64(static_cast<std::size_t>(record) + 40);
        offset = in.U64(static_cast<std::size_t>(record) + 48);
    } else if (locators != 0) {
        return false;
    }
    return offset <= directoryEnd && size == directoryEnd - offset;
}

// minizip's file functions over the input: one "file", read and seek only.
struct MemoryFile {
    const Input* in;
    std::uint64_t at = 0;
};

voidpf OpenMemory(voidpf opaque, const void*, int) {
    return opaque;
}
uLong ReadMemory(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* file = static_cast<MemoryFile*>(stream);
    const std::uint64_t left = file->at < file->in->size ? file->in->size - file->at : 0;
    const auto count = static_cast<uLong>(std::min<std::uint64_t>(left, size));
    if (count != 0) std::memcpy(buffer, file->in->data + file->at, count);
    file->at += count;
    return count;
}
uLong WriteMemory(voidpf, voidpf, const void*, uLong) {
    return 0;
}
ZPOS64_T TellMemory(voidpf, voidpf stream) {
    return static_cast<MemoryFile*>(stream)->at;
}
long SeekMemory(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* file = static_cast<MemoryFile*>(stream);
    std::uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = file->at;
    if (origin == ZLIB_FILEFUNC_SEEK_END) base = file->in->size;
    // minizip moves back by passing a negative offset in the unsigned type;
    // as with a file, a position past the end is allowed and reads nothing.
    file->at = base + offset;
    return 0;
}
int CloseMemory(voidpf, voidpf) {
    return 0;
}
int ErrorMemory(voidpf, voidpf) {
    return 0;
}

class MiniZip {
public:
    explicit MiniZip(const Input& in) : file_{&in} {
        zlib_filefunc64_def functions{OpenMemory, ReadMemory,  WriteMemory, TellMemory,
                                      SeekMemory, CloseMemory, ErrorMemory, &file_};
        handle_ = unzOpen2_64("memory", &functions);
    }
    ~MiniZip() {
        if (handle_) unzClose(handle_);
    }
    MiniZip(const MiniZip&) = delete;
    MiniZip& operator=(const MiniZip&) = delete;
    unzFile get() const { return handle_; }

private:
    MemoryFile file_;
    unzFile handle_ = nullptr;
};

// Rule 2: the central directory as minizip reads it. minizip 1.1 on a 64-bit
// system compares its fields with an all-ones 64-bit value to see a ZIP64
// marker, so it never takes a value from the ZIP64 extra field: those are
// read here from the extra field minizip hands over, as the format has it
// (the first block of tag 1, one 8-byte value for each size marked with all
// ones, the uncompressed size first). Says for each entry whether its
// central extra field holds such a block (minizip cannot then find its data).
std::vector<bool> CompareDirectory(const MiniZip& mini, const qde::zip::Reader& reader) {
    if (!mini.get()) Broken("minizip does not open an archive the reader accepts");
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(mini.get(), &global) != UNZ_OK) Broken("minizip has no global information");
    const auto& entries = reader.Entries();
    if (global.number_entry != entries.size()) {
        Broken("minizip counts another number of entries:", std::to_string(global.number_entry));
    }
    std::vector<bool> zip64(entries.size(), false);
    static char name[0x10000];
    static unsigned char extra[0x10000];
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const qde::zip::Entry& e = entries[i];
        if ((i == 0 ? unzGoToFirstFile(mini.get()) : unzGoToNextFile(mini.get())) != UNZ_OK) {
            Broken("minizip does not reach the entry", e.name);
        }
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(mini.get(), &info, name, sizeof name, extra, sizeof extra, nullptr, 0) != UNZ_OK) {
            Broken("minizip does not read the entry", e.name);
        }
        const Input field{extra, info.size_file_extra};
        std::size_t block = 0, blockSize = 0;
        for (std::size_t at = 0; field.size - at >= 4 && field.size - at - 4 >= field.U16(at + 2);
             at += 4 + field.U16(at + 2)) {
            if (field.U16(at) == 1) {
                block = at + 4;
                blockSize = field.U16(at + 2);
                zip64[i] = true;
                break;
            }
        }
        std::size_t used = 0;
        const auto full = [&](ZPOS64_T& value) {
            if (value != 0xFFFFFFFF) return;
            if (!zip64[i] || blockSize - used < 8) Broken("no ZIP64 value for a marked size of", e.name);
            value = field.U64(block + used);
            used += 8;
        };
        full(info.uncompressed_size);
        full(info.compressed_size);
        const std::uint32_t dosDate = (std::uint32_t{e.modDate} << 16) | e.modTime;
        if (std::string(name, info.size_filename) != e.rawName || info.version != e.versionMadeBy ||
            info.version_needed != e.versionNeeded || info.flag != e.flags || info.compression_method != e.method ||
            info.dosDate != dosDate || info.crc != e.crc32 || info.compressed_size != e.compressedSize ||
            info.uncompressed_size != e.uncompressedSize || info.external_fa != e.externalAttributes) {
            Broken("minizip reads another central directory entry:", e.name);
        }
    }
    return zip64;
}

// One zlib call over the compressed bytes, with room for one byte more than
// declared: the stream must end there, with the declared size.
bool StreamEndsExactly(const Input& in, std::uint64_t start, std::uint64_t packed, std::uint64_t size) {
    if (start > in.size || packed > in.size - start) return false;
    std::string out(static_cast<std::size_t>(size) + 1, '\0');
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) Broken("inflateInit2 failed");
    z.next_in = const_cast<Bytef*>(in.data + start);
    z.avail_in = static_cast<uInt>(packed);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_FINISH);
    const bool exact = status == Z_STREAM_END && z.avail_in == 0 && z.total_out == size;
    inflateEnd(&z);
    return exact;
}

// Rule 3: the entry's data as minizip reads them; nothing when it cannot.
std::optional<std::string> MiniZipBytes(const MiniZip& mini, const Input& in, const qde::zip::Entry& e,
                                        std::size_t index) {
    if (!mini.get() || unzGoToFirstFile(mini.get()) != UNZ_OK) return std::nullopt;
    for (std::size_t i = 0; i < index; ++i) {
        if (unzGoToNextFile(mini.get()) != UNZ_OK) return std::nullopt;
    }
    if (unzOpenCurrentFile(mini.get()) != UNZ_OK) return std::nullopt;
    const std::size_t local = e.localHeaderOffset;
    const bool placed = local <= in.size && in.size - local >= 30 &&
                        unzGetCurrentFileZStreamPos64(mini.get()) ==
                            std::uint64_t{local} + 30 + in.U16(local + 26) + in.U16(local + 28);
    const ZPOS64_T start = unzGetCurrentFileZStreamPos64(mini.get());
    std::string bytes;
    static char buffer[65536];
    int count;
    while ((count = unzReadCurrentFile(mini.get(), buffer, sizeof buffer)) > 0) bytes.append(buffer, count);
    const int closed = unzCloseCurrentFile(mini.get());
    if (!placed || count < 0 || closed != UNZ_OK || bytes.size() != e.uncompressedSize) return std::nullopt;
    // minizip stops once it has the declared size; whole means the deflate
    // stream also ends exactly at the end of the compressed data.
    if (e.method == 8 && !StreamEndsExactly(in, start, e.compressedSize, e.uncompressedSize)) return std::nullopt;
    return bytes;
}

void CheckPath(const qde::zip::Entry& entry) {
    try {
        const qde::zip::SafePath path = qde::zip::SafeEntryPath(entry, kArchive);
        if (path.components.empty()) Broken("no components for", entry.name);
        for (const std::string& c : path.components) {
            if (c.empty() || c == "." || c == ".." || c.find_first_of("/\\:") != std::string::npos) {
                Broken("unsafe component in", entry.name);
            }
        }
    } catch (const ZipError& error) {
        CheckMessage(error);
    }
}

// Rule 4: the refusals of an entry where the reader is stricter than minizip
// about the container; any other refusal is a verdict on the data, which
// minizip's reading of the same data must share.
bool StricterThanMiniZip(const std::string& message) {
    for (const char* stricter :
         {"is encrypted", "holds patch data", "uses compression method", "declares different compressed and",
          "does not match the central directory", "is larger than its declared size"}) {
        if (message.find(stricter) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Inflating hundreds of megabytes that an input honestly declares proves
    // nothing new and only slows the search down.
    constexpr std::uint32_t kMaxExtracted = 32u << 20;

    qde::zip::MemorySource source(data, size);
    const Input in{data, size};
    try {
        const qde::zip::Reader reader(source, kArchive);
        const MiniZip mini(in);
        const bool bound = LaidOutAsTheFormatSays(in);
        const std::vector<bool> zip64 = bound ? CompareDirectory(mini, reader) : std::vector<bool>();
        for (std::size_t i = 0; i < reader.Entries().size(); ++i) {
            const qde::zip::Entry& entry = reader.Entries()[i];
            CheckPath(entry);
            if (entry.uncompressedSize > kMaxExtracted) continue;
            const bool compared = bound && !zip64[i];
            const std::optional<std::string> second =
                compared ? MiniZipBytes(mini, in, entry, i) : std::optional<std::string>();
            ComparingSink sink(entry.uncompressedSize, second);
            try {
                reader.Extract(i, sink);
            } catch (const ZipError& error) {
                CheckMessage(error);
                if (second && !StricterThanMiniZip(error.what())) {
                    Broken("the reader refuses an entry minizip reads whole:", error.what());
                }
                continue;
            }
            if (sink.left() != 0) Broken("entry yielded less than its declared size without an error");
            if (compared && !second) Broken("minizip does not read whole an entry the reader gives:", entry.name);
        }
    } catch (const ZipError& error) {
        CheckMessage(error);
    }
    return 0;
}
