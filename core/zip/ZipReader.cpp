#include "ZipReader.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <numeric>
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

}  // namespace

// --- MemorySource -----------------------------------------------------------

MemorySource::MemorySource(const void* data, std::size_t size)
    : data_(static_cast<const unsigned char*>(data)), size_(size) {}

std::uint64_t MemorySource::Size() const {
    return size_;
}

void MemorySource::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) {
    if (offset > size_ || count > size_ - offset) throw std::out_of_range("MemorySource: read past the end");
    if (count != 0) std::memcpy(buffer, data_ + offset, count);
}

// --- Reader -----------------------------------------------------------------

Reader::Reader(Source& source, std::string archiveName) : source_(source), archiveName_(std::move(archiveName)) {
    const std::uint64_t fileSize = source_.Size();
    if (fileSize < kEndRecordSize) Fail("end of central directory not found");

    // The end record sits at the very end, followed only by the archive comment
    // of at most 65535 bytes; nearest to the end wins.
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

    std::uint32_t diskNumber = Get16(end + 4);
    std::uint32_t directoryDisk = Get16(end + 6);
    std::uint64_t entriesOnDisk = Get16(end + 8);
    std::uint64_t entryCount64 = Get16(end + 10);
    std::uint64_t directorySize64 = Get32(end + 12);
    std::uint64_t directoryOffset64 = Get32(end + 16);
    // The central directory ends where the ZIP64 end record or the end record begins.
    std::uint64_t directoryLimit = endOffset;

    // A ZIP64 archive puts a locator right before the end record, pointing to
    // a ZIP64 end record with the full values; Info-ZIP writes one whenever it
    // cannot know the sizes in advance, also for small archives. The plain
    // record marks the values that did not fit with all ones.
    const bool marked = diskNumber == kMarker16 || directoryDisk == kMarker16 || entriesOnDisk == kMarker16 ||
                        entryCount64 == kMarker16 || directorySize64 == kMarker32 || directoryOffset64 == kMarker32;
    unsigned char locator[kZip64LocatorSize];
    const bool hasLocator =
        endOffset >= kZip64LocatorSize && (source_.ReadAt(endOffset - kZip64LocatorSize, locator, sizeof locator),
                                           Get32(locator) == kZip64LocatorSignature);
    if (hasLocator) {
        const std::uint64_t locatorOffset = endOffset - kZip64LocatorSize;
        const std::uint64_t recordOffset = Get64(locator + 8);
        if (Get32(locator + 4) != 0 || Get32(locator + 16) > 1) Fail("multi-disk (split) archives are unsupported");
        if (locatorOffset < kZip64EndRecordSize || recordOffset > locatorOffset - kZip64EndRecordSize) {
            Fail("ZIP64 end record lies outside the file");
        }
        unsigned char record[kZip64EndRecordSize];
        source_.ReadAt(recordOffset, record, sizeof record);
        // The record runs up to the locator (its size counts what follows the size field).
        if (Get32(record) != kZip64EndRecordSignature || Get64(record + 4) != locatorOffset - recordOffset - 12) {
            Fail("ZIP64 end record is damaged");
        }
        const std::uint32_t fullDisk = Get32(record + 16), fullDirectoryDisk = Get32(record + 20);
        const std::uint64_t fullOnDisk = Get64(record + 24), fullCount = Get64(record + 32);
        const std::uint64_t fullSize = Get64(record + 40), fullOffset = Get64(record + 48);
        // A value the plain record holds must be the same in both.
        const auto agrees = [](std::uint64_t plain, std::uint64_t marker, std::uint64_t full) {
            return plain == marker || plain == full;
        };
        if (!agrees(diskNumber, kMarker16, fullDisk) || !agrees(directoryDisk, kMarker16, fullDirectoryDisk) ||
            !agrees(entriesOnDisk, kMarker16, fullOnDisk) || !agrees(entryCount64, kMarker16, fullCount) ||
            !agrees(directorySize64, kMarker32, fullSize) || !agrees(directoryOffset64, kMarker32, fullOffset)) {
            Fail("ZIP64 end record does not match the end record");
        }
        diskNumber = fullDisk;
        directoryDisk = fullDirectoryDisk;
        entriesOnDisk = fullOnDisk;
        entryCount64 = fullCount;
        directorySize64 = fullSize;
        directoryOffset64 = fullOffset;
        directoryLimit = recordOffset;
    } else if (marked) {
        Fail("ZIP64 end record not found");
    }
    if (diskNumber != 0 || directoryDisk != 0 || entriesOnDisk != entryCount64) {
        Fail("multi-disk (split) archives are unsupported");
    }
    if (entryCount64 > kMarker16) Fail("archives of more than 65535 entries are unsupported");
    if (directoryOffset64 > kMarker32 || directorySize64 > kMarker32 ||
        directoryOffset64 + directorySize64 > kMarker32) {
        Fail("archives larger than 4 GiB are unsupported");
    }
    const auto entryCount = static_cast<std::uint16_t>(entryCount64);
    const auto directorySize = static_cast<std::uint32_t>(directorySize64);
    const auto directoryOffset = static_cast<std::uint32_t>(directoryOffset64);
    if (std::uint64_t{directoryOffset} + directorySize > directoryLimit)
        Fail("central directory lies outside the file");
    if (std::uint64_t{entryCount} * kCentralHeaderSize > directorySize) {
        Fail("central directory is too small for its " + std::to_string(entryCount) + " entries");
    }

    std::vector<unsigned char> directory(directorySize);
    source_.ReadAt(directoryOffset, directory.data(), directory.size());

    entries_.reserve(entryCount);
    std::size_t at = 0;
    for (std::uint16_t i = 0; i < entryCount; ++i) {
        const auto failEntry = [&](const char* why) {
            Fail("central directory entry " + std::to_string(i + 1) + " " + why);
        };
        if (directory.size() - at < kCentralHeaderSize) failEntry("is truncated");
        const unsigned char* h = &directory[at];
        if (Get32(h) != kCentralHeaderSignature) failEntry("is damaged");

        Entry e{};
        e.versionMadeBy = Get16(h + 4);
        e.versionNeeded = Get16(h + 6);
        e.flags = Get16(h + 8);
        e.method = Get16(h + 10);
        e.modTime = Get16(h + 12);
        e.modDate = Get16(h + 14);
        e.crc32 = Get32(h + 16);
        e.compressedSize = Get32(h + 20);
        e.uncompressedSize = Get32(h + 24);
        const std::size_t nameLength = Get16(h + 28);
        const std::size_t extraLength = Get16(h + 30);
        const std::size_t commentLength = Get16(h + 32);
        std::uint32_t startDisk = Get16(h + 34);
        e.externalAttributes = Get32(h + 38);
        e.localHeaderOffset = Get32(h + 42);

        const std::size_t recordSize = kCentralHeaderSize + nameLength + extraLength + commentLength;
        if (directory.size() - at < recordSize) failEntry("is truncated");
        e.rawName.assign(reinterpret_cast<const char*>(h + kCentralHeaderSize), nameLength);
        at += recordSize;

        if (e.flags & kFlagUtf8Name) {
            if (!IsValidUtf8(e.rawName)) Fail("entry name " + Quoted(e.rawName, true) + " is not valid UTF-8");
            e.name = e.rawName;
        } else {
            e.name = FromCodePage437(e.rawName);
        }
        // Values marked as too large for their field are in the ZIP64 extra
        // field, in this order, each only when marked.
        if (e.uncompressedSize == kMarker32 || e.compressedSize == kMarker32 || e.localHeaderOffset == kMarker32 ||
            startDisk == kMarker16) {
            const ExtraBlock zip64 = FindExtra(h + kCentralHeaderSize + nameLength, extraLength, kZip64ExtraTag);
            std::size_t used = 0;
            const auto full = [&](std::size_t width) -> std::uint64_t {
                if (!zip64.found || zip64.size - used < width) {
                    Fail("ZIP64 extra field of entry " + Quoted(e.name) + " is missing or incomplete");
                }
                used += width;
                return width == 8 ? Get64(zip64.data + used - 8) : Get32(zip64.data + used - 4);
            };
            const auto fit = [&](std::uint32_t& field, const char* tooLarge) {
                if (field != kMarker32) return;
                const std::uint64_t value = full(8);
                if (value > kMarker32) Fail("entry " + Quoted(e.name) + " " + tooLarge + ", which is unsupported");
                field = static_cast<std::uint32_t>(value);
            };
            fit(e.uncompressedSize, "is larger than 4 GiB");
            fit(e.compressedSize, "is larger than 4 GiB");
            fit(e.localHeaderOffset, "lies beyond 4 GiB");
            if (startDisk == kMarker16) startDisk = static_cast<std::uint32_t>(full(4));
        }
        if (startDisk != 0) Fail("multi-disk (split) archives are unsupported");
        // Local header, the same name and the data, before the central directory;
        // the local extra field is not known yet and is checked on extraction.
        if (std::uint64_t{e.localHeaderOffset} + kLocalHeaderSize + nameLength + e.compressedSize > directoryOffset) {
            Fail("entry " + Quoted(e.name) + " lies outside the file");
        }
        entries_.push_back(std::move(e));
    }
    if (at != directory.size()) Fail("central directory size does not match its entries");

    // Entries in file order may not overlap: one stretch of compressed data
    // shared by many entries is how the worst zip bombs multiply their output.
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
    const Entry& e = entries_.at(index);
    const std::string name = Quoted(e.name);

    if ((e.flags & kEncryptionFlags) || e.method == kMethodAes) Fail("entry " + name + " is encrypted");
    if (e.flags & kFlagPatchedData) Fail("entry " + name + " holds patch data, which is unsupported");
    if (e.method != kMethodStored && e.method != kMethodDeflated) {
        Fail("entry " + name + " uses compression method " + std::to_string(e.method) + ", which is unsupported");
    }
    if (e.method == kMethodStored && e.compressedSize != e.uncompressedSize) {
        Fail("stored entry " + name + " declares different compressed and uncompressed sizes");
    }

    const std::uint64_t limit = dataLimits_[index];
    unsigned char h[kLocalHeaderSize];
    source_.ReadAt(e.localHeaderOffset, h, sizeof h);
    if (Get32(h) != kLocalHeaderSignature) Fail("local header of entry " + name + " is damaged");
    const std::size_t nameLength = Get16(h + 26);
    const std::size_t extraLength = Get16(h + 28);
    const std::uint64_t dataOffset = std::uint64_t{e.localHeaderOffset} + kLocalHeaderSize + nameLength + extraLength;
    if (nameLength != e.rawName.size() || dataOffset + e.compressedSize > limit) {
        Fail("local header of entry " + name + " does not match the central directory");
    }
    std::string localName(nameLength, '\0');
    source_.ReadAt(std::uint64_t{e.localHeaderOffset} + kLocalHeaderSize, localName.data(), nameLength);
    const std::uint16_t localFlags = Get16(h + 6);
    const bool sizesFollowData = (e.flags & kFlagDataDescriptor) != 0;
    // With a data descriptor the local header may leave CRC and sizes zero (or
    // marked as ZIP64); the central directory's values are the ones used
    // either way. Without one, sizes marked as ZIP64 are in the local extra
    // field, uncompressed first.
    bool sizesMatch = true;
    if (!sizesFollowData) {
        std::uint64_t localPacked = Get32(h + 18), localSize = Get32(h + 22);
        if (localPacked == kMarker32 || localSize == kMarker32) {
            std::vector<unsigned char> extra(extraLength);
            source_.ReadAt(dataOffset - extraLength, extra.data(), extraLength);
            const ExtraBlock zip64 = FindExtra(extra.data(), extra.size(), kZip64ExtraTag);
            if (!zip64.found || zip64.size < 16) {
                Fail("local header of entry " + name + " does not match the central directory");
            }
            if (localSize == kMarker32) localSize = Get64(zip64.data);
            if (localPacked == kMarker32) localPacked = Get64(zip64.data + 8);
        }
        sizesMatch = Get32(h + 14) == e.crc32 && localPacked == e.compressedSize && localSize == e.uncompressedSize;
    }
    if (localName != e.rawName || Get16(h + 8) != e.method ||
        ((localFlags ^ e.flags) & (kEncryptionFlags | kFlagDataDescriptor | kFlagPatchedData)) != 0 || !sizesMatch) {
        Fail("local header of entry " + name + " does not match the central directory");
    }

    std::vector<unsigned char> input(std::min<std::size_t>(kChunkSize, e.compressedSize));
    std::uint64_t inputOffset = dataOffset;
    std::uint32_t inputLeft = e.compressedSize;
    const auto readInput = [&]() -> std::size_t {
        const std::size_t count = std::min<std::size_t>(input.size(), inputLeft);
        source_.ReadAt(inputOffset, input.data(), count);
        inputOffset += count;
        inputLeft -= static_cast<std::uint32_t>(count);
        return count;
    };

    uLong crc = ::crc32(0L, Z_NULL, 0);
    if (e.method == kMethodStored) {
        while (inputLeft > 0) {
            const std::size_t count = readInput();
            crc = ::crc32(crc, input.data(), static_cast<uInt>(count));
            sink.Write(input.data(), count);
        }
    } else {
        InflateStream stream;
        std::vector<unsigned char> output(kChunkSize);
        std::uint32_t outputLeft = e.uncompressedSize;
        int status = Z_OK;
        while (status != Z_STREAM_END) {
            if (stream->avail_in == 0 && inputLeft > 0) {
                stream->avail_in = static_cast<uInt>(readInput());
                stream->next_in = input.data();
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
        if (stream->avail_in != 0 || inputLeft != 0) {
            Fail("compressed size of entry " + name + " does not match its data");
        }
        if (outputLeft != 0) Fail("entry " + name + " is smaller than its declared size");
    }
    if (crc != e.crc32) Fail("CRC-32 mismatch in entry " + name);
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
