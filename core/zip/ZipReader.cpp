#include "ZipReader.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <numeric>
#include <optional>
#include <utility>

#include "TextChecks.h"

namespace qde::zip {
namespace {

// --- Record layouts ---------------------------------------------------------

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndRecordSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndRecordSignature = 0x06064b50;

constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndRecordSize = 56;  // without its extensible data
constexpr std::size_t kMaxCommentSize = 0xFFFF;

// General-purpose flag bits.
constexpr std::uint16_t kFlagEncrypted = 1u << 0;
constexpr std::uint16_t kFlagDataDescriptor = 1u << 3;
constexpr std::uint16_t kFlagPatchedData = 1u << 5;
constexpr std::uint16_t kFlagStrongEncryption = 1u << 6;
constexpr std::uint16_t kFlagUtf8Name = 1u << 11;
constexpr std::uint16_t kFlagMaskedHeaders = 1u << 13;  // central directory encryption
constexpr std::uint16_t kEncryptionFlags = kFlagEncrypted | kFlagStrongEncryption | kFlagMaskedHeaders;

constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;
constexpr std::uint16_t kMethodAes = 99;  // WinZip AES; the data are encrypted

// ZIP64 marks a field that did not fit with all ones and gives its value in an
// extra-field block of this tag (or in the ZIP64 end record).
constexpr std::uint16_t kZip64ExtraTag = 0x0001;
constexpr std::uint16_t kMarker16 = 0xFFFF;
constexpr std::uint32_t kMarker32 = 0xFFFFFFFF;

// Inflate works in chunks of this size on both sides, whatever the entry's size.
constexpr std::size_t kChunkSize = 64 * 1024;

// Code page 437, bytes 0x80 to 0xFF; the lower half is ASCII.
// clang-format off
constexpr std::array<char16_t, 128> kCodePage437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

// Names Windows opens as devices, with or without an extension. Besides the
// digits 0 to 9 it reserves the superscript digits 1, 2 and 3 (UTF-8 here).
// clang-format off
constexpr std::array<std::string_view, 30> kWindowsDeviceNames = {
    "CON", "PRN", "AUX", "NUL",
    "COM0", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9",
    "COM\xC2\xB9", "COM\xC2\xB2", "COM\xC2\xB3",
    "LPT0", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",
    "LPT\xC2\xB9", "LPT\xC2\xB2", "LPT\xC2\xB3",
};
// clang-format on

// Printable characters that Windows refuses in a file name (":" and the
// separators are dealt with on their own).
constexpr std::string_view kWindowsForbiddenCharacters = "<>\"|?*";

// --- Small helpers ----------------------------------------------------------

std::uint16_t Get16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Get32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t Get64(const unsigned char* p) {
    return Get32(p) | (std::uint64_t{Get32(p + 4)} << 32);
}

// The data of the first extra-field block with this tag. A block that claims
// more bytes than are left ends the search, as does the end of the field.
struct ExtraBlock {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    bool found = false;
};

ExtraBlock FindExtra(const unsigned char* extra, std::size_t length, std::uint16_t tag) {
    std::size_t at = 0;
    while (length - at >= 4) {
        const std::size_t size = Get16(extra + at + 2);
        if (length - at - 4 < size) break;
        if (Get16(extra + at) == tag) return {extra + at + 4, size, true};
        at += 4 + size;
    }
    return {};
}

[[noreturn]] void Throw(const std::string& archiveName, const std::string& detail) {
    throw ZipError("Invalid ZIP archive \"" + archiveName + "\": " + detail);
}

// A name quoted for an error message, which must stay one printable line
// whatever bytes the archive holds.
std::string Quoted(std::string_view name, bool escapeNonAscii = false) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || (escapeNonAscii && byte >= 0x80)) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string FromCodePage437(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (const char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        AppendUtf8(out, byte < 0x80 ? byte : kCodePage437High[byte - 0x80]);
    }
    return out;
}

// Windows takes the part before the first dot, less any blanks that end it,
// as the device: "CON .txt" and "NUL..x" open CON and NUL.
bool IsWindowsDeviceName(std::string_view component) {
    std::string_view stem = component.substr(0, component.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    return std::any_of(kWindowsDeviceNames.begin(), kWindowsDeviceNames.end(),
                       [stem](std::string_view device) { return EqualsIgnoringAsciiCase(stem, device); });
}

class InflateStream {
public:
    InflateStream() {
        // Negative window bits: raw deflate data, as ZIP entries hold them.
        if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
    }
    ~InflateStream() { inflateEnd(&stream_); }
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    z_stream* operator->() { return &stream_; }
    z_stream* get() { return &stream_; }

private:
    z_stream stream_{};
};

// An entry's stored or compressed data, read in chunks of at most kChunkSize
// bytes into one buffer.
class EntryData {
public:
    EntryData(Source& source, std::uint64_t offset, std::uint32_t size)
        : source_(source), chunk_(std::min<std::size_t>(kChunkSize, size)), offset_(offset), left_(size) {}

    // Reads the next chunk; returns its length.
    std::size_t ReadChunk() {
        const std::size_t count = std::min<std::size_t>(chunk_.size(), left_);
        source_.ReadAt(offset_, chunk_.data(), count);
        offset_ += count;
        left_ -= static_cast<std::uint32_t>(count);
        return count;
    }
    unsigned char* Chunk() { return chunk_.data(); }
    std::uint32_t Left() const { return left_; }

private:
    Source& source_;
    std::vector<unsigned char> chunk_;
    std::uint64_t offset_;
    std::uint32_t left_;
};

}  // namespace

// --- Reader -----------------------------------------------------------------

// What an end record says about the central directory, in ZIP64's widths.
struct Reader::EndRecord {
    std::uint32_t diskNumber, directoryDisk;
    std::uint64_t entriesOnDisk, entryCount, directorySize, directoryOffset;
    std::uint64_t offset;  // where the record begins: the central directory ends before it

    // The plain record marks the values that did not fit with all ones.
    bool HasZip64Markers() const {
        return diskNumber == kMarker16 || directoryDisk == kMarker16 || entriesOnDisk == kMarker16 ||
               entryCount == kMarker16 || directorySize == kMarker32 || directoryOffset == kMarker32;
    }
};

// The central directory as the reader takes it: within 4 GiB, one disk, at
// most 65535 entries, and inside the file.
struct Reader::Directory {
    std::uint16_t entryCount;
    std::uint32_t size, offset;
};

Reader::Reader(Source& source, std::string archiveName) : source_(source), archiveName_(std::move(archiveName)) {
    EndRecord end = ReadEndRecord();
    // Info-ZIP writes ZIP64 records whenever it cannot know the sizes in
    // advance, also for small archives.
    if (const auto zip64Offset = FindZip64EndRecord(end.offset)) {
        end = ReadZip64EndRecord(*zip64Offset, end);
    } else if (end.HasZip64Markers()) {
        Fail("ZIP64 end record not found");
    }
    const Directory directory = CheckDirectory(end);
    ReadCentralDirectory(directory);
    CheckEntriesDoNotOverlap(directory.offset);
}

// The end record sits at the very end, followed only by the archive comment of
// at most 65535 bytes; nearest to the end wins.
Reader::EndRecord Reader::ReadEndRecord() const {
    const std::uint64_t fileSize = source_.Size();
    if (fileSize < kEndRecordSize) Fail("end of central directory not found");

    const std::uint64_t tailSize = std::min<std::uint64_t>(fileSize, kEndRecordSize + kMaxCommentSize);
    const std::uint64_t tailStart = fileSize - tailSize;
    std::vector<unsigned char> tail(static_cast<std::size_t>(tailSize));
    source_.ReadAt(tailStart, tail.data(), tail.size());

    const unsigned char* end = nullptr;
    bool signatureSeen = false;
    for (std::size_t at = tail.size() - kEndRecordSize + 1; at-- > 0;) {
        if (Get32(&tail[at]) != kEndRecordSignature) continue;
        signatureSeen = true;
        if (Get16(&tail[at + 20]) <= tail.size() - at - kEndRecordSize) {
            end = &tail[at];
            break;
        }
    }
    if (!end) {
        Fail(signatureSeen ? "archive comment runs past the end of the file" : "end of central directory not found");
    }
    const std::uint64_t endOffset = tailStart + static_cast<std::uint64_t>(end - tail.data());
    return {Get16(end + 4),  Get16(end + 6),  Get16(end + 8), Get16(end + 10),
            Get32(end + 12), Get32(end + 16), endOffset};
}

// A ZIP64 archive puts a locator right before the end record, pointing to a
// ZIP64 end record with the full values. Nothing when there is no locator.
std::optional<std::uint64_t> Reader::FindZip64EndRecord(std::uint64_t endOffset) const {
    if (endOffset < kZip64LocatorSize) return std::nullopt;
    const std::uint64_t locatorOffset = endOffset - kZip64LocatorSize;
    unsigned char locator[kZip64LocatorSize];
    source_.ReadAt(locatorOffset, locator, sizeof locator);
    if (Get32(locator) != kZip64LocatorSignature) return std::nullopt;

    const std::uint64_t recordOffset = Get64(locator + 8);
    if (Get32(locator + 4) != 0 || Get32(locator + 16) > 1) Fail("multi-disk (split) archives are unsupported");
    if (locatorOffset < kZip64EndRecordSize || recordOffset > locatorOffset - kZip64EndRecordSize) {
        Fail("ZIP64 end record lies outside the file");
    }
    return recordOffset;
}

// The ZIP64 end record's values, which stand for the plain record's.
Reader::EndRecord Reader::ReadZip64EndRecord(std::uint64_t recordOffset, const EndRecord& plain) const {
    const std::uint64_t locatorOffset = plain.offset - kZip64LocatorSize;
    unsigned char record[kZip64EndRecordSize];
    source_.ReadAt(recordOffset, record, sizeof record);
    // The record runs up to the locator (its size counts what follows the size field).
    if (Get32(record) != kZip64EndRecordSignature || Get64(record + 4) != locatorOffset - recordOffset - 12) {
        Fail("ZIP64 end record is damaged");
    }
    const EndRecord full{Get32(record + 16), Get32(record + 20), Get64(record + 24), Get64(record + 32),
                         Get64(record + 40), Get64(record + 48), recordOffset};
    // A value the plain record holds must be the same in both.
    const auto agrees = [](std::uint64_t plainValue, std::uint64_t marker, std::uint64_t fullValue) {
        return plainValue == marker || plainValue == fullValue;
    };
    if (!agrees(plain.diskNumber, kMarker16, full.diskNumber) ||
        !agrees(plain.directoryDisk, kMarker16, full.directoryDisk) ||
        !agrees(plain.entriesOnDisk, kMarker16, full.entriesOnDisk) ||
        !agrees(plain.entryCount, kMarker16, full.entryCount) ||
        !agrees(plain.directorySize, kMarker32, full.directorySize) ||
        !agrees(plain.directoryOffset, kMarker32, full.directoryOffset)) {
        Fail("ZIP64 end record does not match the end record");
    }
    return full;
}

Reader::Directory Reader::CheckDirectory(const EndRecord& end) const {
    if (end.diskNumber != 0 || end.directoryDisk != 0 || end.entriesOnDisk != end.entryCount) {
        Fail("multi-disk (split) archives are unsupported");
    }
    if (end.entryCount > kMarker16) Fail("archives of more than 65535 entries are unsupported");
    if (end.directoryOffset > kMarker32 || end.directorySize > kMarker32 ||
        end.directoryOffset + end.directorySize > kMarker32) {
        Fail("archives larger than 4 GiB are unsupported");
    }
    const Directory directory{static_cast<std::uint16_t>(end.entryCount), static_cast<std::uint32_t>(end.directorySize),
                              static_cast<std::uint32_t>(end.directoryOffset)};
    if (std::uint64_t{directory.offset} + directory.size > end.offset) Fail("central directory lies outside the file");
    if (std::uint64_t{directory.entryCount} * kCentralHeaderSize > directory.size) {
        Fail("central directory is too small for its " + std::to_string(directory.entryCount) + " entries");
    }
    return directory;
}

void Reader::ReadCentralDirectory(const Directory& directory) {
    std::vector<unsigned char> bytes(directory.size);
    source_.ReadAt(directory.offset, bytes.data(), bytes.size());

    entries_.reserve(directory.entryCount);
    std::size_t at = 0;
    for (std::size_t number = 1; number <= directory.entryCount; ++number) {
        Entry entry = ReadCentralHeader(bytes, at, number);
        // Local header, the same name and the data, before the central directory;
        // the local extra field is not known yet and is checked on extraction.
        if (std::uint64_t{entry.localHeaderOffset} + kLocalHeaderSize + entry.rawName.size() + entry.compressedSize >
            directory.offset) {
            Fail("entry " + Quoted(entry.name) + " lies outside the file");
        }
        entries_.push_back(std::move(entry));
    }
    if (at != bytes.size()) Fail("central directory size does not match its entries");
}

// The central directory's record of one entry, which begins at `at`; `at` is
// moved past it. `number` counts from 1, for the error messages.
Entry Reader::ReadCentralHeader(const std::vector<unsigned char>& directory, std::size_t& at,
                                std::size_t number) const {
    const auto failEntry = [&](const char* why) {
        Fail("central directory entry " + std::to_string(number) + " " + why);
    };
    if (directory.size() - at < kCentralHeaderSize) failEntry("is truncated");
    const unsigned char* header = &directory[at];
    if (Get32(header) != kCentralHeaderSignature) failEntry("is damaged");

    Entry entry{};
    entry.versionMadeBy = Get16(header + 4);
    entry.versionNeeded = Get16(header + 6);
    entry.flags = Get16(header + 8);
    entry.method = Get16(header + 10);
    entry.modTime = Get16(header + 12);
    entry.modDate = Get16(header + 14);
    entry.crc32 = Get32(header + 16);
    entry.compressedSize = Get32(header + 20);
    entry.uncompressedSize = Get32(header + 24);
    const std::size_t nameLength = Get16(header + 28);
    const std::size_t extraLength = Get16(header + 30);
    const std::size_t commentLength = Get16(header + 32);
    std::uint32_t startDisk = Get16(header + 34);
    entry.externalAttributes = Get32(header + 38);
    entry.localHeaderOffset = Get32(header + 42);

    const std::size_t recordSize = kCentralHeaderSize + nameLength + extraLength + commentLength;
    if (directory.size() - at < recordSize) failEntry("is truncated");
    entry.rawName.assign(reinterpret_cast<const char*>(header + kCentralHeaderSize), nameLength);
    at += recordSize;

    if (entry.flags & kFlagUtf8Name) {
        if (!IsValidUtf8(entry.rawName)) Fail("entry name " + Quoted(entry.rawName, true) + " is not valid UTF-8");
        entry.name = entry.rawName;
    } else {
        entry.name = FromCodePage437(entry.rawName);
    }
    ReadZip64Extra(entry, startDisk, header + kCentralHeaderSize + nameLength, extraLength);
    if (startDisk != 0) Fail("multi-disk (split) archives are unsupported");
    return entry;
}

// Values marked as too large for their field are in the ZIP64 extra field, in
// this order, each only when marked.
void Reader::ReadZip64Extra(Entry& entry, std::uint32_t& startDisk, const unsigned char* extra,
                            std::size_t extraLength) const {
    if (entry.uncompressedSize != kMarker32 && entry.compressedSize != kMarker32 &&
        entry.localHeaderOffset != kMarker32 && startDisk != kMarker16) {
        return;
    }
    const ExtraBlock zip64 = FindExtra(extra, extraLength, kZip64ExtraTag);
    std::size_t used = 0;
    const auto nextValue = [&](std::size_t width) -> std::uint64_t {
        if (!zip64.found || zip64.size - used < width) {
            Fail("ZIP64 extra field of entry " + Quoted(entry.name) + " is missing or incomplete");
        }
        used += width;
        return width == 8 ? Get64(zip64.data + used - 8) : Get32(zip64.data + used - 4);
    };
    const auto replaceMarked = [&](std::uint32_t& field, const char* tooLarge) {
        if (field != kMarker32) return;
        const std::uint64_t value = nextValue(8);
        if (value > kMarker32) Fail("entry " + Quoted(entry.name) + " " + tooLarge + ", which is unsupported");
        field = static_cast<std::uint32_t>(value);
    };
    replaceMarked(entry.uncompressedSize, "is larger than 4 GiB");
    replaceMarked(entry.compressedSize, "is larger than 4 GiB");
    replaceMarked(entry.localHeaderOffset, "lies beyond 4 GiB");
    if (startDisk == kMarker16) startDisk = static_cast<std::uint32_t>(nextValue(4));
}

// Entries in file order may not overlap: one stretch of compressed data shared
// by many entries is how the worst zip bombs multiply their output. Each
// entry's data limit is where the next one begins.
void Reader::CheckEntriesDoNotOverlap(std::uint32_t directoryOffset) {
    std::vector<std::size_t> order(entries_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
        return entries_[a].localHeaderOffset < entries_[b].localHeaderOffset;
    });
    dataLimits_.assign(entries_.size(), directoryOffset);
    for (std::size_t k = 0; k + 1 < order.size(); ++k) {
        const Entry& current = entries_[order[k]];
        const Entry& next = entries_[order[k + 1]];
        const std::uint64_t currentEnd = std::uint64_t{current.localHeaderOffset} + kLocalHeaderSize +
                                         current.rawName.size() + current.compressedSize;
        if (currentEnd > next.localHeaderOffset) {
            Fail("entries " + Quoted(current.name) + " and " + Quoted(next.name) + " overlap");
        }
        dataLimits_[order[k]] = next.localHeaderOffset;
    }
}

const std::vector<Entry>& Reader::Entries() const {
    return entries_;
}

int Reader::IndexOf(std::string_view name) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

void Reader::Extract(std::size_t index, Sink& sink) const {
    const Entry& entry = entries_.at(index);
    const std::string name = Quoted(entry.name);
    CheckExtractable(entry, name);
    const std::uint64_t dataOffset = CheckLocalHeader(index, name);
    const std::uint32_t crc =
        entry.method == kMethodStored ? CopyStored(entry, dataOffset, sink) : Inflate(entry, dataOffset, sink, name);
    if (crc != entry.crc32) Fail("CRC-32 mismatch in entry " + name);
}

void Reader::CheckExtractable(const Entry& entry, const std::string& name) const {
    if ((entry.flags & kEncryptionFlags) || entry.method == kMethodAes) Fail("entry " + name + " is encrypted");
    if (entry.flags & kFlagPatchedData) Fail("entry " + name + " holds patch data, which is unsupported");
    if (entry.method != kMethodStored && entry.method != kMethodDeflated) {
        Fail("entry " + name + " uses compression method " + std::to_string(entry.method) + ", which is unsupported");
    }
    if (entry.method == kMethodStored && entry.compressedSize != entry.uncompressedSize) {
        Fail("stored entry " + name + " declares different compressed and uncompressed sizes");
    }
}

// The local header must repeat what the central directory says, and the data
// must end before the next entry begins. Returns where the data begin.
std::uint64_t Reader::CheckLocalHeader(std::size_t index, const std::string& name) const {
    const Entry& entry = entries_[index];
    const std::string mismatch = "local header of entry " + name + " does not match the central directory";
    unsigned char header[kLocalHeaderSize];
    source_.ReadAt(entry.localHeaderOffset, header, sizeof header);
    if (Get32(header) != kLocalHeaderSignature) Fail("local header of entry " + name + " is damaged");
    const std::size_t nameLength = Get16(header + 26);
    const std::size_t extraLength = Get16(header + 28);
    const std::uint64_t dataOffset =
        std::uint64_t{entry.localHeaderOffset} + kLocalHeaderSize + nameLength + extraLength;
    if (nameLength != entry.rawName.size() || dataOffset + entry.compressedSize > dataLimits_[index]) Fail(mismatch);

    std::string localName(nameLength, '\0');
    source_.ReadAt(std::uint64_t{entry.localHeaderOffset} + kLocalHeaderSize, localName.data(), nameLength);
    const std::uint16_t localFlags = Get16(header + 6);
    // With a data descriptor the local header may leave CRC and sizes zero (or
    // marked as ZIP64); the central directory's values are the ones used
    // either way.
    const bool sizesFollowData = (entry.flags & kFlagDataDescriptor) != 0;
    const bool sizesMatch = sizesFollowData || LocalSizesMatch(entry, header, dataOffset - extraLength, extraLength);
    if (localName != entry.rawName || Get16(header + 8) != entry.method ||
        ((localFlags ^ entry.flags) & (kEncryptionFlags | kFlagDataDescriptor | kFlagPatchedData)) != 0 ||
        !sizesMatch) {
        Fail(mismatch);
    }
    return dataOffset;
}

// CRC and sizes of a local header without a data descriptor against the
// central directory's. Sizes marked as ZIP64 are in the local extra field
// (which begins at extraOffset), uncompressed first.
bool Reader::LocalSizesMatch(const Entry& entry, const unsigned char* header, std::uint64_t extraOffset,
                             std::size_t extraLength) const {
    std::uint64_t localPacked = Get32(header + 18), localSize = Get32(header + 22);
    if (localPacked == kMarker32 || localSize == kMarker32) {
        std::vector<unsigned char> extra(extraLength);
        source_.ReadAt(extraOffset, extra.data(), extraLength);
        const ExtraBlock zip64 = FindExtra(extra.data(), extra.size(), kZip64ExtraTag);
        if (!zip64.found || zip64.size < 16) {
            Fail("local header of entry " + Quoted(entry.name) + " does not match the central directory");
        }
        if (localSize == kMarker32) localSize = Get64(zip64.data);
        if (localPacked == kMarker32) localPacked = Get64(zip64.data + 8);
    }
    return Get32(header + 14) == entry.crc32 && localPacked == entry.compressedSize &&
           localSize == entry.uncompressedSize;
}

// Both copy the entry's data to the sink and return its CRC-32.
std::uint32_t Reader::CopyStored(const Entry& entry, std::uint64_t dataOffset, Sink& sink) const {
    EntryData input(source_, dataOffset, entry.compressedSize);
    uLong crc = ::crc32(0L, Z_NULL, 0);
    while (input.Left() > 0) {
        const std::size_t count = input.ReadChunk();
        crc = ::crc32(crc, input.Chunk(), static_cast<uInt>(count));
        sink.Write(input.Chunk(), count);
    }
    return static_cast<std::uint32_t>(crc);
}

std::uint32_t Reader::Inflate(const Entry& entry, std::uint64_t dataOffset, Sink& sink, const std::string& name) const {
    EntryData input(source_, dataOffset, entry.compressedSize);
    InflateStream stream;
    std::vector<unsigned char> output(kChunkSize);
    std::uint32_t outputLeft = entry.uncompressedSize;
    uLong crc = ::crc32(0L, Z_NULL, 0);
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (stream->avail_in == 0 && input.Left() > 0) {
            stream->avail_in = static_cast<uInt>(input.ReadChunk());
            stream->next_in = input.Chunk();
        }
        // Ask for at most one byte more than the entry may still yield:
        // output past the declared size is caught at once, before it
        // reaches the sink, and a bomb costs no more than it declares.
        // Counted in 64 bits: a declared size of 0xFFFFFFFF plus one is
        // zero in a 32-bit size_t.
        const auto room =
            static_cast<std::size_t>(std::min<std::uint64_t>(output.size(), std::uint64_t{outputLeft} + 1));
        stream->next_out = output.data();
        stream->avail_out = static_cast<uInt>(room);
        const uInt inputBefore = stream->avail_in;
        status = inflate(stream.get(), Z_NO_FLUSH);
        if (status == Z_MEM_ERROR) throw std::bad_alloc();
        if (status == Z_NEED_DICT || status == Z_DATA_ERROR || status == Z_STREAM_ERROR) {
            Fail("compressed data of entry " + name + " is corrupt");
        }
        const std::size_t produced = room - stream->avail_out;
        // All input used up is not the end yet: inflate may still hold
        // output that did not fit last time. Only a call that can make no
        // progress at all shows that the data stop short.
        if (produced == 0 && stream->avail_in == inputBefore && status != Z_STREAM_END) {
            Fail("compressed data of entry " + name + " is truncated");
        }
        if (produced > outputLeft) Fail("entry " + name + " is larger than its declared size");
        outputLeft -= static_cast<std::uint32_t>(produced);
        crc = ::crc32(crc, output.data(), static_cast<uInt>(produced));
        sink.Write(output.data(), produced);
    }
    if (stream->avail_in != 0 || input.Left() != 0)
        Fail("compressed size of entry " + name + " does not match its data");
    if (outputLeft != 0) Fail("entry " + name + " is smaller than its declared size");
    return static_cast<std::uint32_t>(crc);
}

void Reader::Fail(const std::string& detail) const {
    Throw(archiveName_, detail);
}

// --- SafeEntryPath ----------------------------------------------------------

SafePath SafeEntryPath(const Entry& entry, const std::string& archiveName) {
    const std::string& name = entry.name;
    const auto fail = [&](const std::string& why) { Throw(archiveName, "entry name " + Quoted(name) + " " + why); };

    if (name.empty()) Throw(archiveName, "entry name is empty");
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) fail("contains a control character");
    }
    // "/x", "\x", "C:x" and "C:\x" all reach outside the target folder; any other
    // colon would address an alternate data stream.
    const bool hasDrive = name.size() >= 2 && name[1] == ':' &&
                          ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    if (name[0] == '/' || name[0] == '\\' || hasDrive) fail("leaves the target folder");
    if (name.find(':') != std::string::npos) fail("contains \":\"");

    SafePath path{{}, name.back() == '/' || name.back() == '\\'};
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t stop = std::min(name.find_first_of("/\\", start), name.size());
        const std::string_view component(name.data() + start, stop - start);
        start = stop + 1;
        if (component.empty() || component == ".") continue;
        if (component == "..") fail("leaves the target folder");
        if (component.find_first_of(kWindowsForbiddenCharacters) != std::string_view::npos) {
            fail("contains a character Windows does not allow in file names");
        }
        if (component.back() == '.' || component.back() == ' ') fail("has a part ending in a dot or blank");
        if (IsWindowsDeviceName(component)) fail("names a Windows device");
        path.components.emplace_back(component);
    }
    if (path.components.empty()) fail("names no file or folder");
    return path;
}

}  // namespace qde::zip
