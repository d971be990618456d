// A small ZIP writer for tests and fuzz seeds: builds archives from a list of
// files (deflated with zlib or stored) and reports where every record landed,
// so that a test can damage exactly the field it is about.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qde::zip::testing {

// Field offsets inside the records, for tests that patch a field.
namespace local {
// Offsets from the local header's signature. kSize is the fixed part, so an entry's name starts at
// local + 30, and its extra field follows the name.
constexpr std::size_t kFlags = 6, kMethod = 8, kCrc = 14, kCompressedSize = 18, kUncompressedSize = 22,
                      kNameLength = 26, kExtraLength = 28, kSize = 30;
}
namespace central {
// Offsets from a central entry's signature. The fixed part is 46 bytes, followed by the name, the
// extra field and the comment.
constexpr std::size_t kFlags = 8, kMethod = 10, kCrc = 16, kCompressedSize = 20, kUncompressedSize = 24,
                      kNameLength = 28, kExtraLength = 30, kCommentLength = 32, kStartDisk = 34,
                      kLocalHeaderOffset = 42, kSize = 46;
}
namespace end {
// Offsets from the end record's signature. Its fixed part is 22 bytes, followed by the archive
// comment.
constexpr std::size_t kDisk = 4, kDirectoryDisk = 6, kEntriesOnDisk = 8, kEntries = 10, kDirectorySize = 12,
                      kDirectoryOffset = 16, kCommentLength = 20, kSize = 22;
}

// Method and flag values as they appear in the headers. Bit 3 moves the CRC and sizes after the
// data, and bit 11 marks names as UTF-8.
constexpr std::uint16_t kStored = 0, kDeflated = 8;
constexpr std::uint16_t kFlagDataDescriptor = 1u << 3, kFlagUtf8 = 1u << 11;

// One entry to write. The extra fields are copied verbatim into the local header or the central
// entry, so a test can put ZIP64 blocks or other fields in one of them and not the other.
struct FileSpec {
    FileSpec(std::string name, std::string content, std::uint16_t method = kDeflated, std::uint16_t flags = 0,
             std::string localExtra = {}, std::string centralExtra = {})
        : name(std::move(name)),
          content(std::move(content)),
          method(method),
          flags(flags),
          localExtra(std::move(localExtra)),
          centralExtra(std::move(centralExtra)) {}

    std::string name;
    std::string content;
    std::uint16_t method;  // other methods than deflate store the content as it is
    std::uint16_t flags;   // with kFlagDataDescriptor the sizes follow the data
    // The local and central extras may differ; each header writes only its own length.
    std::string localExtra;
    std::string centralExtra;
};

// The archive bytes, plus where each record starts, so a test can patch a field by offset.
// entries[i] follows the order of the files given. directory is where the central directory
// starts, and end is where the end record starts.
struct BuiltZip {
    struct Offsets {
        std::size_t local, data, central;
    };
    std::string bytes;
    std::vector<Offsets> entries;
    std::size_t directory = 0, end = 0;
};

// Writes the low 16 bits little-endian; higher bits are dropped. For example, 0x58A1 becomes the
// bytes A1 58. at() throws std::out_of_range rather than writing past the string.
inline void Put16(std::string& bytes, std::size_t at, std::uint32_t value) {
    bytes.at(at) = static_cast<char>(value & 0xFF);
    bytes.at(at + 1) = static_cast<char>((value >> 8) & 0xFF);
}

// The low half goes first, so 0x06054b50 is written as 50 4b 05 06.
inline void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    Put16(bytes, at, value & 0xFFFF);
    Put16(bytes, at + 2, value >> 16);
}

// Reads four bytes little-endian. The loop runs i from 3 down to 0, so the highest byte is shifted
// in first. For example, 50 4b 05 06 gives 0x06054b50.
inline std::uint32_t Get32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

// Produces raw deflate, with no zlib header or checksum because of the negative window bits, which
// is what a ZIP entry holds. The buffer is sized by deflateBound, so the single Z_FINISH call can
// finish the stream; anything short of Z_STREAM_END throws.
inline std::string Deflate(std::string_view data, int level = Z_BEST_COMPRESSION) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    // total_out is the byte count actually produced, and it is read before deflateEnd releases the
    // stream.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) throw std::runtime_error("deflate failed");
    return out;
}

// The CRC-32 a ZIP header stores, always taken over the uncompressed content. It starts from
// zlib's initial value, crc32(0, Z_NULL, 0).
inline std::uint32_t Crc32(std::string_view data) {
    return static_cast<std::uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Writes every local header and its data first, then the central entries in the same order, then
// the end record, recording the offsets as it goes. Counts and sizes are cut to 16 or 32 bits, no
// ZIP64 records are written, and the archive is always a single disk.
inline BuiltZip BuildZip(const std::vector<FileSpec>& files, std::string_view archiveComment = {}) {
    BuiltZip zip;
    std::string& out = zip.bytes;
    const auto append16 = [&](std::uint32_t v) { out.append(2, '\0'), Put16(out, out.size() - 2, v); };
    const auto append32 = [&](std::uint32_t v) { out.append(4, '\0'), Put32(out, out.size() - 4, v); };
    // Writes the fields the local header and the central entry share, from version needed through
    // name length. With zeroSizes, the CRC and both sizes are written as zero, as bit 3 requires
    // in a local header. The caller writes the extra length because the two headers' extras
    // differ.
    const auto common = [&](const FileSpec& f, std::uint32_t crc, std::size_t packed, bool zeroSizes) {
        append16(20);  // version needed: 2.0
        append16(f.flags);
        append16(f.method);
        append16(0x6000);  // 12:00:00
        append16(0x58A1);  // 2024-05-01
        append32(zeroSizes ? 0 : crc);
        append32(zeroSizes ? 0 : static_cast<std::uint32_t>(packed));
        append32(zeroSizes ? 0 : static_cast<std::uint32_t>(f.content.size()));
        append16(static_cast<std::uint32_t>(f.name.size()));
    };

    // Keeps each entry's stored bytes so the central pass writes the same compressed size without
    // deflating again.
    std::vector<std::string> packedData;
    for (const FileSpec& f : files) {
        // Only kDeflated compresses. Every other method stores the content unchanged, which lets a
        // test mark stored bytes with another method afterwards.
        const std::string packed = f.method == kDeflated ? Deflate(f.content) : f.content;
        const std::uint32_t crc = Crc32(f.content);
        const bool descriptor = (f.flags & kFlagDataDescriptor) != 0;
        // The local offset is taken before the signature is appended; the data offset is filled in
        // once the name and extra have been written.
        BuiltZip::Offsets offsets{out.size(), 0, 0};
        append32(0x04034b50);
        common(f, crc, packed.size(), descriptor);
        append16(static_cast<std::uint32_t>(f.localExtra.size()));
        out += f.name;
        out += f.localExtra;
        // The data starts right after the name and the local extra. For a 5-byte name with no
        // extra, that is 30 + 5 = 35 bytes past the local header.
        offsets.data = out.size();
        out += packed;
        // With the descriptor flag, 16 bytes follow the data: a signature, the CRC, the compressed
        // size and the uncompressed size. They leave a gap between this entry's data and whatever
        // comes next.
        if (descriptor) {
            append32(0x08074b50);
            append32(crc);
            append32(static_cast<std::uint32_t>(packed.size()));
            append32(static_cast<std::uint32_t>(f.content.size()));
        }
        zip.entries.push_back(offsets);
        packedData.push_back(packed);
    }

    zip.directory = out.size();
    for (std::size_t i = 0; i < files.size(); ++i) {
        const FileSpec& f = files[i];
        zip.entries[i].central = out.size();
        append32(0x02014b50);
        append16(20);  // made by: DOS/Windows, 2.0
        // The central entry always carries the real CRC and sizes, even when the local header has
        // zeros.
        common(f, Crc32(f.content), packedData[i].size(), false);
        append16(static_cast<std::uint32_t>(f.centralExtra.size()));
        append16(0);                                                     // comment
        append16(0);                                                     // start disk
        append16(0);                                                     // internal attributes
        append32(f.name.empty() || f.name.back() != '/' ? 0x20 : 0x10);  // archive / directory
        append32(static_cast<std::uint32_t>(zip.entries[i].local));
        out += f.name;
        out += f.centralExtra;
    }

    zip.end = out.size();
    append32(0x06054b50);
    append16(0);
    append16(0);
    append16(static_cast<std::uint32_t>(files.size()));
    append16(static_cast<std::uint32_t>(files.size()));
    // The directory size is the distance from its first central entry to the end record.
    append32(static_cast<std::uint32_t>(zip.end - zip.directory));
    append32(static_cast<std::uint32_t>(zip.directory));
    append16(static_cast<std::uint32_t>(archiveComment.size()));
    out += archiveComment;
    return zip;
}

// Writes the low 32 bits first, then the high 32 bits.
inline void Put64(std::string& bytes, std::size_t at, std::uint64_t value) {
    Put32(bytes, at, static_cast<std::uint32_t>(value));
    Put32(bytes, at + 4, static_cast<std::uint32_t>(value >> 32));
}

// A ZIP64 extra-field block (tag 1) holding these 64-bit values.
inline std::string Zip64Extra(const std::vector<std::uint64_t>& values) {
    // Tag 1, then the data length, then each value as 8 bytes. For example, two values give a
    // 20-byte block: 4 header bytes and 16 bytes of values. The reader decides from which header
    // fields are marked which values it expects.
    std::string block(4 + 8 * values.size(), '\0');
    Put16(block, 0, 1);
    Put16(block, 2, static_cast<std::uint32_t>(8 * values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) Put64(block, 4 + 8 * i, values[i]);
    return block;
}

// Puts a ZIP64 end record and its locator before the end record, with the
// same values; with `mark` the end record holds all-ones markers instead.
inline void AddZip64End(BuiltZip& zip, bool mark) {
    // Insertion happens after the central directory, so every entry offset and the directory
    // offset stay valid; only zip.end moves.
    std::string& b = zip.bytes;
    // The entry count field is 16 bits, so the 32-bit read is masked to its low half.
    const std::uint64_t entries = Get32(b, zip.end + end::kEntriesOnDisk) & 0xFFFF;
    std::string record(56, '\0');
    Put32(record, 0, 0x06064b50);
    // The record's size counts the bytes after this field: 56 - 12 = 44.
    Put64(record, 4, 44);
    Put16(record, 12, 45);
    Put16(record, 14, 45);
    // The disk fields at offsets 16 and 20 stay zero, so the record claims a single disk.
    Put64(record, 24, entries);
    Put64(record, 32, entries);
    Put64(record, 40, Get32(b, zip.end + end::kDirectorySize));
    Put64(record, 48, Get32(b, zip.end + end::kDirectoryOffset));
    std::string locator(20, '\0');
    Put32(locator, 0, 0x07064b50);
    // The locator points at the old zip.end, which is exactly where the record will begin once it
    // is inserted. The locator's last field says there is one disk in total.
    Put64(locator, 8, zip.end);
    Put32(locator, 16, 1);
    b.insert(zip.end, record + locator);
    // zip.end moves past the 56-byte record and the 20-byte locator, 76 bytes in all.
    zip.end += record.size() + locator.size();
    // With mark set, every field the ZIP64 record repeats is set to its all-ones marker, so the
    // reader must take those values from the ZIP64 record.
    if (mark) {
        Put16(b, zip.end + end::kEntriesOnDisk, 0xFFFF);
        Put16(b, zip.end + end::kEntries, 0xFFFF);
        Put32(b, zip.end + end::kDirectorySize, 0xFFFFFFFF);
        Put32(b, zip.end + end::kDirectoryOffset, 0xFFFFFFFF);
    }
}

}  // namespace qde::zip::testing
