// Reading ZIP archives: the container is parsed here, the deflate streams are
// inflated by zlib. Nothing in this module touches the platform, so the same
// code is tested and fuzzed natively and linked into the Windows program.
//
// What the common ZIP tools write is read: stored or deflated entries, data
// descriptors, ZIP64 end records and extra fields whose values fit in 32 bits,
// any other extra field (NTFS or Unix time-stamps, ...) is skipped. Refused
// with an error: encryption, split archives, other methods, and entries or
// archives beyond 4 GiB.
//
// Every archive is treated as hostile: all offsets and sizes are checked
// against the file before anything is read, memory stays bounded by what the
// file can hold, and an entry never yields more bytes than it declares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qde::zip {

// Everything wrong with an archive. The message is one English line that starts
// with `Invalid ZIP archive "<archive name>": `. A std::exception holding its
// text itself: std::runtime_error would keep it in the standard library's
// reference-counted strings, which the Windows program otherwise does without.
class ZipError : public std::exception {
public:
    explicit ZipError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// Random-access input. ReadAt must read exactly count bytes or throw.
class Source {
public:
    virtual ~Source() = default;
    virtual std::uint64_t Size() const = 0;
    virtual void ReadAt(std::uint64_t offset, void* buffer, std::size_t count) = 0;
};

class Sink {
public:
    virtual ~Sink() = default;
    virtual void Write(const void* data, std::size_t count) = 0;
};

// A source over bytes in memory, which must outlive it. The reader checks every
// range before it reads, so a read outside the bytes is a defect in the reader
// and throws std::out_of_range rather than ZipError. (In MemorySource.cpp: the
// Windows program reads files and links none of it.)
class MemorySource final : public Source {
public:
    MemorySource(const void* data, std::size_t size);
    std::uint64_t Size() const override;
    void ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override;

private:
    const unsigned char* data_;
    std::size_t size_;
};

struct Entry {
    std::string name;     // UTF-8 (converted from code page 437 when flag bit 11 is clear)
    std::string rawName;  // bytes as stored
    std::uint16_t versionMadeBy, versionNeeded, flags, method, modTime, modDate;
    std::uint32_t crc32, compressedSize, uncompressedSize, localHeaderOffset, externalAttributes;
};

class Reader {
public:
    // Reads the end record and the central directory; throws ZipError. The
    // source is used again by Extract and must outlive the reader.
    Reader(Source& source, std::string archiveName);

    const std::vector<Entry>& Entries() const;
    int IndexOf(std::string_view name) const;  // -1 when absent

    // Streams the entry's bytes to the sink in bounded chunks; throws ZipError.
    // The sink may have received part of the data when an error is thrown.
    void Extract(std::size_t index, Sink& sink) const;

private:
    struct EndRecord;
    struct Directory;

    // Opening, in the order the archive is read: from its end back to the
    // central directory, then each entry's record in it.
    EndRecord ReadEndRecord() const;
    std::optional<std::uint64_t> FindZip64EndRecord(std::uint64_t endOffset) const;
    EndRecord ReadZip64EndRecord(std::uint64_t recordOffset, const EndRecord& plain) const;
    Directory CheckDirectory(const EndRecord& end) const;
    void ReadCentralDirectory(const Directory& directory);
    Entry ReadCentralHeader(const std::vector<unsigned char>& directory, std::size_t& at, std::size_t number) const;
    void ReadZip64Extra(Entry& entry, std::uint32_t& startDisk, const unsigned char* extra,
                        std::size_t extraLength) const;
    void CheckEntriesDoNotOverlap(std::uint32_t directoryOffset);

    // Extracting one entry.
    void CheckExtractable(const Entry& entry, const std::string& name) const;
    std::uint64_t CheckLocalHeader(std::size_t index, const std::string& name) const;
    bool LocalSizesMatch(const Entry& entry, const unsigned char* header, std::uint64_t extraOffset,
                         std::size_t extraLength) const;
    std::uint32_t CopyStored(const Entry& entry, std::uint64_t dataOffset, Sink& sink) const;
    std::uint32_t Inflate(const Entry& entry, std::uint64_t dataOffset, Sink& sink, const std::string& name) const;

    [[noreturn]] void Fail(const std::string& detail) const;

    Source& source_;
    std::string archiveName_;
    std::vector<Entry> entries_;
    // Per entry: where the next entry's local header (or the central directory)
    // begins, so that nothing an entry's local header claims can reach into
    // another entry.
    std::vector<std::uint64_t> dataLimits_;
};

// Splits an entry name into path components that are safe to join under a target folder.
// Throws ZipError (naming the archive and the entry) for a name that is empty, absolute ("/x", "\\x"),
// has a drive ("C:..."), or any ":" , a ".." component, a NUL or control character; "." components and
// repeated separators are dropped; "/" and "\\" both separate. A name ending in "/" is a folder entry
// (returned with isFolder = true).
// Names that Windows would not create as written are refused too: characters it
// forbids in file names, components ending in a dot or blank (Windows strips
// those, so "x." would land on "x"), and device names such as "NUL", "con.txt",
// "CON .txt" (blanks before the extension), "COM0" or "LPT" with a superscript digit.
struct SafePath {
    std::vector<std::string> components;
    bool isFolder;
};
SafePath SafeEntryPath(const Entry& entry, const std::string& archiveName);

}  // namespace qde::zip
