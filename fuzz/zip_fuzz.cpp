// libFuzzer target: any bytes, read as an archive and extracted entry by
// entry. The only allowed failure is a ZipError with a proper one-line message;
// an entry may never yield more than it declares, and a name that passes
// SafeEntryPath must give components that stay inside the target folder.
//
// Every entry is also read a second way and the two must agree: the entry's
// local header is read again here and its data inflated in one call to zlib
// (the reader streams them in chunks). Whenever that second reading finds the
// entry whole (sizes and CRC-32 as declared) and in the form the reader
// accepts, the reader must give the same bytes; whenever the reader gives
// bytes, the second reading must give them too. A disagreement aborts.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// Compares what the reader gives, as it comes, with the second reading's
// bytes (when there are any), so that no entry is held in memory twice.
class ComparingSink final : public qde::zip::Sink {
public:
    ComparingSink(std::uint32_t declared, const std::optional<std::string>& expected)
        : left_(declared), expected_(expected) {}
    void Write(const void* data, std::size_t count) override {
        if (count > left_) Broken("entry yielded more than its declared size");
        if (expected_ && expected_->compare(offset_, count, static_cast<const char*>(data), count) != 0) {
            Broken("the two readings give different bytes");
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

// --- The second reading ------------------------------------------------------

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    bool Has(std::uint64_t at, std::uint64_t count) const { return at <= size && count <= size - at; }
    std::uint32_t U16(std::uint64_t at) const { return data[at] | (data[at + 1] << 8); }
    std::uint32_t U32(std::uint64_t at) const { return U16(at) | (U16(at + 2) << 16); }
    std::uint64_t U64(std::uint64_t at) const { return U32(at) | (std::uint64_t{U32(at + 4)} << 32); }
};

// Where the central directory begins, from the end record (or the ZIP64 end
// record it points to); only asked after the reader has accepted the archive.
std::optional<std::uint64_t> DirectoryOffset(const Input& in) {
    if (in.size < 22) return std::nullopt;
    for (std::size_t at = in.size - 22 + 1; at-- > 0 && in.size - at <= 22 + 0xFFFF;) {
        if (in.U32(at) != 0x06054b50 || in.U16(at + 20) > in.size - at - 22) continue;
        const std::uint32_t offset = in.U32(at + 16);
        if (offset != 0xFFFFFFFF) return offset;
        if (at < 20 || in.U32(at - 20) != 0x07064b50) return std::nullopt;
        const std::uint64_t record = in.U64(at - 20 + 8);
        if (!in.Has(record, 56)) return std::nullopt;
        return in.U64(record + 48);
    }
    return std::nullopt;
}

// The entry's bytes when it is whole and of the accepted form; nothing otherwise.
std::optional<std::string> ReadSecondWay(const Input& in, const qde::zip::Reader& reader, std::size_t index,
                                         std::uint64_t directory) {
    const qde::zip::Entry& e = reader.Entries()[index];
    constexpr std::uint16_t kEncryption = 0x0001 | 0x0040 | 0x2000, kPatched = 0x0020, kDescriptor = 0x0008;
    if ((e.flags & (kEncryption | kPatched)) != 0 || (e.method != 0 && e.method != 8)) return std::nullopt;

    // Nothing of the entry may reach the next entry's local header or the directory.
    std::uint64_t limit = directory;
    for (const qde::zip::Entry& other : reader.Entries()) {
        if (other.localHeaderOffset > e.localHeaderOffset)
            limit = std::min<std::uint64_t>(limit, other.localHeaderOffset);
    }
    const std::uint64_t local = e.localHeaderOffset;
    if (!in.Has(local, 30) || in.U32(local) != 0x04034b50) return std::nullopt;
    const std::uint32_t nameLength = in.U16(local + 26), extraLength = in.U16(local + 28);
    const std::uint64_t data = local + 30 + nameLength + extraLength;
    if (nameLength != e.rawName.size() || data + e.compressedSize > limit || !in.Has(data, e.compressedSize)) {
        return std::nullopt;
    }
    if (e.rawName.compare(0, nameLength, reinterpret_cast<const char*>(in.data + local + 30), nameLength) != 0 ||
        in.U16(local + 8) != e.method ||
        ((in.U16(local + 6) ^ e.flags) & (kEncryption | kPatched | kDescriptor)) != 0) {
        return std::nullopt;
    }
    if ((e.flags & kDescriptor) == 0) {
        std::uint64_t packed = in.U32(local + 18), size = in.U32(local + 22);
        if (packed == 0xFFFFFFFF || size == 0xFFFFFFFF) {
            // The ZIP64 block of the local extra field: uncompressed size, then compressed.
            std::optional<std::uint64_t> block;
            for (std::uint64_t at = local + 30 + nameLength, end = data; end - at >= 4;) {
                const std::uint32_t blockSize = in.U16(at + 2);
                if (end - at - 4 < blockSize) break;
                if (in.U16(at) == 1) {
                    if (blockSize >= 16) block = at + 4;
                    break;
                }
                at += 4 + blockSize;
            }
            if (!block) return std::nullopt;
            if (size == 0xFFFFFFFF) size = in.U64(*block);
            if (packed == 0xFFFFFFFF) packed = in.U64(*block + 8);
        }
        if (in.U32(local + 14) != e.crc32 || packed != e.compressedSize || size != e.uncompressedSize) {
            return std::nullopt;
        }
    }

    std::string bytes;
    if (e.method == 0) {
        if (e.compressedSize != e.uncompressedSize) return std::nullopt;
        bytes.assign(reinterpret_cast<const char*>(in.data + data), e.compressedSize);
    } else {
        // One call with all the compressed bytes and room for one byte more
        // than declared: the stream must end exactly there.
        bytes.resize(std::size_t{e.uncompressedSize} + 1);
        z_stream z{};
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) Broken("inflateInit2 failed");
        z.next_in = const_cast<Bytef*>(in.data + data);
        z.avail_in = e.compressedSize;
        z.next_out = reinterpret_cast<Bytef*>(bytes.data());
        z.avail_out = static_cast<uInt>(bytes.size());
        const int status = inflate(&z, Z_FINISH);
        const bool whole = status == Z_STREAM_END && z.avail_in == 0 && z.total_out == e.uncompressedSize;
        inflateEnd(&z);
        if (!whole) return std::nullopt;
        bytes.resize(e.uncompressedSize);
    }
    const auto crc =
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    if (crc != e.crc32) return std::nullopt;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Inflating hundreds of megabytes that an input honestly declares proves
    // nothing new and only slows the search down.
    constexpr std::uint32_t kMaxExtracted = 32u << 20;

    qde::zip::MemorySource source(data, size);
    const Input in{data, size};
    try {
        const qde::zip::Reader reader(source, kArchive);
        const std::optional<std::uint64_t> directory = DirectoryOffset(in);
        if (!directory) Broken("the reader accepted an archive without a readable end record");
        for (std::size_t i = 0; i < reader.Entries().size(); ++i) {
            const qde::zip::Entry& entry = reader.Entries()[i];
            CheckPath(entry);
            if (entry.uncompressedSize > kMaxExtracted) continue;
            const std::optional<std::string> second = ReadSecondWay(in, reader, i, *directory);
            ComparingSink sink(entry.uncompressedSize, second);
            try {
                reader.Extract(i, sink);
                if (sink.left() != 0) Broken("entry yielded less than its declared size without an error");
                if (!second) Broken("the reader gave bytes the second reading does not:", entry.name);
            } catch (const ZipError& error) {
                CheckMessage(error);
                if (second) Broken("the reader refused an entry read whole the second way:", error.what());
            }
        }
    } catch (const ZipError& error) {
        CheckMessage(error);
    }
    return 0;
}
