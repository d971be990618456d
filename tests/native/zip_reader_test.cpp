// Catches a ZIP reader that misreads a good archive (built here with zlib, made
// by Info-ZIP, ZIP64 records, no entries, the longest comment, code page 437
// names, an entry of 4 GiB - 1 bytes) or that, given a damaged, truncated or
// hostile one, crashes, delivers damaged content or more than an entry
// declares, reads into another entry's bytes, or fails with anything but a
// ZipError naming the archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <utility>

#include "zip/ZipReader.h"
#include "zip_builder.h"

namespace qde::zip {
namespace {

using testing::AddZip64End;
using testing::BuildZip;
using testing::BuiltZip;
using testing::FileSpec;
using testing::Put16;
using testing::Put32;
using testing::Put64;
namespace local = testing::local;
namespace central = testing::central;
namespace end = testing::end;

// This path appears only in error messages. Every ZipError text must begin with kErrorPrefix,
// which names it.
const std::string kArchive = "C:\\Temp\\QDE_cz_v11.zip";
const std::string kErrorPrefix = "Invalid ZIP archive \"" + kArchive + "\": ";

// Collects an entry's bytes and fails the test the moment they exceed what the
// entry declares: a bomb must be stopped before its output reaches the sink.
class BoundedSink final : public Sink {
public:
    // The bound is the entry's declared uncompressed size, taken from the reader's own Entry.
    explicit BoundedSink(std::uint32_t declared) : declared_(declared) {}
    void Write(const void* data, std::size_t count) override {
        bytes_.append(static_cast<const char*>(data), count);
        // The bytes are appended before the check, so the failure reports the size actually
        // delivered. ASSERT in a void function only returns from Write, but it still fails the
        // test.
        ASSERT_LE(bytes_.size(), declared_) << "the sink received more than the entry declares";
    }
    const std::string& bytes() const { return bytes_; }

private:
    std::uint32_t declared_;
    std::string bytes_;
};

// Remembers every range read, to check what an extraction touches.
class RecordingSource final : public Source {
public:
    // The string's bytes are not copied, so the string must outlive the source.
    explicit RecordingSource(const std::string& bytes) : inner_(bytes.data(), bytes.size()) {}
    std::uint64_t Size() const override { return inner_.Size(); }
    void ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override {
        // Each read is recorded as the half-open range [offset, offset + count).
        reads.emplace_back(offset, offset + count);
        inner_.ReadAt(offset, buffer, count);
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reads;

private:
    MemorySource inner_;
};

// Name and content of every entry, in directory order; throws ZipError.
std::vector<std::pair<std::string, std::string>> ReadAll(const std::string& bytes) {
    MemorySource source(bytes.data(), bytes.size());
    Reader reader(source, kArchive);
    std::vector<std::pair<std::string, std::string>> files;
    for (std::size_t i = 0; i < reader.Entries().size(); ++i) {
        BoundedSink sink(reader.Entries()[i].uncompressedSize);
        reader.Extract(i, sink);
        files.emplace_back(reader.Entries()[i].name, sink.bytes());
    }
    return files;
}

// The same seed always gives the same bytes, so failures repeat. The output is random, which makes
// it nearly incompressible.
std::string RandomBytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// The labels "empty-stored" and "empty-deflated" rely on Repeated giving an empty string when
// times is 0.
std::string Repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// --- Good archives -----------------------------------------------------------

TEST(ZipReader, ReadsEveryKindOfEntryItWasGiven) {
    // Larger than several 64 KiB chunks on both sides of inflate, and partly
    // incompressible so that input chunks end in the middle of blocks.
    const std::string big = Repeated("resources.assets ", 20000) + RandomBytes(150000, 1) + Repeated("x", 70000);
    // The first entry has an extra field in its local header only, so its data starts further from
    // the header than the central entry alone would suggest. The reader must use the local extra
    // length.
    const std::vector<FileSpec> files = {
        {"QDE_cz_v11.exe", big, testing::kDeflated, 0,
         std::string("\x0A\x00\x04\x00"
                     "abcd",
                     8),
         ""},
        // Inflate ends holding output for a second call after the last input.
        {"padded.exe", std::string((64u << 10) + 1, '\0')},
        {"readme.txt", "plain text, stored", testing::kStored, 0},
        {"empty-stored", "", testing::kStored, 0},
        {"empty-deflated", "", testing::kDeflated, 0},
        {"dir/", "", testing::kStored, 0},
        {"dir/streamed.bin", RandomBytes(1000, 2), testing::kDeflated, testing::kFlagDataDescriptor},
        {"dir/random-stored.bin", RandomBytes(200000, 3), testing::kStored, 0},
    };
    // The archive comment means the end record does not sit at the very end of the file.
    const BuiltZip zip = BuildZip(files, "archive comment");

    MemorySource source(zip.bytes.data(), zip.bytes.size());
    Reader reader(source, kArchive);
    // Every field below must mirror what BuildZip wrote, including its fixed time 0x6000 and date
    // 0x58A1.
    ASSERT_EQ(reader.Entries().size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Entry& e = reader.Entries()[i];
        SCOPED_TRACE(files[i].name);
        EXPECT_EQ(e.name, files[i].name);
        EXPECT_EQ(e.rawName, files[i].name);
        EXPECT_EQ(e.method, files[i].method);
        EXPECT_EQ(e.flags, files[i].flags);
        EXPECT_EQ(e.uncompressedSize, files[i].content.size());
        EXPECT_EQ(e.crc32, testing::Crc32(files[i].content));
        EXPECT_EQ(e.localHeaderOffset, zip.entries[i].local);
        EXPECT_EQ(e.modTime, 0x6000);
        EXPECT_EQ(e.modDate, 0x58A1);
        EXPECT_EQ(reader.IndexOf(files[i].name), static_cast<int>(i));

        BoundedSink sink(e.uncompressedSize);
        reader.Extract(i, sink);
        // This is EXPECT_TRUE rather than EXPECT_EQ, so a mismatch does not print contents
        // hundreds of kilobytes long.
        EXPECT_TRUE(sink.bytes() == files[i].content);
    }
    EXPECT_EQ(reader.IndexOf("missing"), -1);
    // IndexOf compares names exactly, so a different case of an existing name gives -1.
    EXPECT_EQ(reader.IndexOf("DIR/"), -1);  // names compare exactly
}

// Written by Info-ZIP 3.0 (zip -X -9, with an archive comment): a deflated
// file, a folder entry and an empty stored file, Unix host.
// clang-format off
const unsigned char kInfoZipArchive[] = {
    0x50, 0x4b, 0x03, 0x04, 0x14, 0x00, 0x02, 0x00, 0x08, 0x00, 0x00, 0x60, 0xa1, 0x58, 0x8b, 0xcb,
    0x44, 0xbb, 0x18, 0x00, 0x00, 0x00, 0x31, 0x02, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x68, 0x65,
    0x6c, 0x6c, 0x6f, 0x2e, 0x74, 0x78, 0x74, 0x73, 0xcc, 0xc8, 0xcf, 0xd2, 0x51, 0x28, 0x2e, 0x3b,
    0x32, 0xbb, 0x24, 0x55, 0x51, 0xc1, 0x71, 0x94, 0x37, 0xca, 0xc3, 0xcb, 0xe3, 0x02, 0x00, 0x50,
    0x4b, 0x03, 0x04, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x60, 0xa1, 0x58, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x64, 0x69, 0x72,
    0x2f, 0x50, 0x4b, 0x03, 0x04, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x60, 0xa1, 0x58, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0d, 0x00, 0x00, 0x00, 0x64,
    0x69, 0x72, 0x2f, 0x65, 0x6d, 0x70, 0x74, 0x79, 0x2e, 0x74, 0x78, 0x74, 0x50, 0x4b, 0x01, 0x02,
    0x1e, 0x03, 0x14, 0x00, 0x02, 0x00, 0x08, 0x00, 0x00, 0x60, 0xa1, 0x58, 0x8b, 0xcb, 0x44, 0xbb,
    0x18, 0x00, 0x00, 0x00, 0x31, 0x02, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x00, 0x00, 0xa4, 0x81, 0x00, 0x00, 0x00, 0x00, 0x68, 0x65, 0x6c, 0x6c, 0x6f, 0x2e,
    0x74, 0x78, 0x74, 0x50, 0x4b, 0x01, 0x02, 0x1e, 0x03, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x60, 0xa1, 0x58, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0xed, 0x41, 0x3f, 0x00, 0x00,
    0x00, 0x64, 0x69, 0x72, 0x2f, 0x50, 0x4b, 0x01, 0x02, 0x1e, 0x03, 0x0a, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x60, 0xa1, 0x58, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x0d, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xa4, 0x81, 0x61,
    0x00, 0x00, 0x00, 0x64, 0x69, 0x72, 0x2f, 0x65, 0x6d, 0x70, 0x74, 0x79, 0x2e, 0x74, 0x78, 0x74,
    0x50, 0x4b, 0x05, 0x06, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x03, 0x00, 0xa4, 0x00, 0x00, 0x00,
    0x8c, 0x00, 0x00, 0x00, 0x10, 0x00, 0x6d, 0x61, 0x64, 0x65, 0x20, 0x62, 0x79, 0x20, 0x49, 0x6e,
    0x66, 0x6f, 0x2d, 0x5a, 0x49, 0x50,
};
// clang-format on

TEST(ZipReader, ReadsAnArchiveMadeByInfoZip) {
    // The byte table is copied into a string so ReadAll can read it like any built archive.
    const std::string bytes(reinterpret_cast<const char*>(kInfoZipArchive), sizeof kInfoZipArchive);
    const auto files = ReadAll(bytes);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"hello.txt", Repeated("Ahoj, sv\xC4\x9Bte! ", 40) + "\n"},
        {"dir/", ""},
        {"dir/empty.txt", ""},
    };
    EXPECT_EQ(files, expected);
}

// ZIP64 records as Info-ZIP writes them when it streams (the sizes unknown in
// advance), with values that fit in 32 bits: read like the plain forms.
TEST(ZipReader, ReadsZip64RecordsWhoseValuesFit) {
    // 3000 repeats of a 17-byte piece make 51000 bytes. They are deflated here with the same
    // function BuildZip uses, so the ZIP64 blocks state the real compressed size.
    const std::string content = Repeated("resources.assets ", 3000);
    const std::uint64_t packed = testing::Deflate(content).size();
    // Marks the first entry's central sizes and local offset. The matching central ZIP64 block
    // lists the uncompressed size, the compressed size and the offset, in that order. The offset
    // is 0 because the first entry starts the file.
    const auto markCentral = [](BuiltZip& z) {
        Put32(z.bytes, z.entries[0].central + central::kUncompressedSize, 0xFFFFFFFF);
        Put32(z.bytes, z.entries[0].central + central::kCompressedSize, 0xFFFFFFFF);
        Put32(z.bytes, z.entries[0].central + central::kLocalHeaderOffset, 0xFFFFFFFF);
    };
    // Marks only the local sizes. The local ZIP64 block then holds the two sizes, uncompressed
    // first.
    const auto markLocal = [](BuiltZip& z) {
        Put32(z.bytes, z.entries[0].local + local::kUncompressedSize, 0xFFFFFFFF);
        Put32(z.bytes, z.entries[0].local + local::kCompressedSize, 0xFFFFFFFF);
    };
    const std::string sizes = testing::Zip64Extra({content.size(), packed});
    // This extra block comes before the ZIP64 one, so the reader has to step past another block to
    // find tag 1.
    const std::string ntfs = std::string(
        "\x0A\x00\x04\x00"
        "abcd",
        8);
    const struct {
        const char* label;
        std::uint16_t flags;
        std::string localExtra, centralExtra;
        std::function<void(BuiltZip&)> change;
    } cases[] = {
        {"ZIP64 end record beside a complete end record", 0, "", "", [](BuiltZip& z) { AddZip64End(z, false); }},
        {"ZIP64 end record, end record marked", 0, "", "", [](BuiltZip& z) { AddZip64End(z, true); }},
        {"sizes and offset in the central extra field", 0, "", ntfs + testing::Zip64Extra({content.size(), packed, 0}),
         markCentral},
        {"sizes in the local extra field", 0, ntfs + sizes, "", markLocal},
        {"data descriptor, local sizes marked", testing::kFlagDataDescriptor, sizes, "",
         [&](BuiltZip& z) {
             markLocal(z);
             AddZip64End(z, false);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        BuiltZip zip = BuildZip({{"QDE_cz_v12.exe", content, testing::kDeflated, c.flags, c.localExtra, c.centralExtra},
                                 {"readme.txt", "text", testing::kStored, 0}});
        // Each change is applied after building, so the same two entries appear in every case.
        c.change(zip);
        const std::vector<std::pair<std::string, std::string>> expected = {{"QDE_cz_v12.exe", content},
                                                                           {"readme.txt", "text"}};
        // The second, unmarked entry must also read correctly, which shows the first entry's ZIP64
        // values were used for its own bounds.
        EXPECT_EQ(ReadAll(zip.bytes), expected);
    }
}

TEST(ZipReader, ReadsAnArchiveWithoutEntries) {
    // An archive with no entries is just the 22-byte end record, with zero counts and a directory
    // offset of 0.
    EXPECT_TRUE(ReadAll(BuildZip({}).bytes).empty());
}

TEST(ZipReader, FindsTheEndRecordBehindTheLongestComment) {
    // The comment is the longest allowed: 65505 + 4 + 26 = 65535 bytes. A fake end signature sits
    // 30 bytes before the file's end. Its comment length field would land on 'c' bytes, which
    // don't match the 8 bytes left after it. A backward search meets it first and must pass over
    // it to the real record, 65535 + 22 bytes from the end.
    const std::string comment = std::string(65535 - 30, 'c') + "PK\x05\x06" + std::string(26, 'c');
    const auto files = ReadAll(BuildZip({{"a", "b"}}, comment).bytes);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].second, "b");
}

TEST(ZipReader, ConvertsNamesFromCodePage437UnlessMarkedUtf8) {
    // These names lack the UTF-8 flag, so each byte is converted by code page 437, while rawName
    // keeps the bytes.
    const std::string cp437 = "\x80\x9B\xE1\xFF.txt";  // Ç ¢ ß and a no-break space
    const std::string utf8 =
        "\xC4\x8D"
        "e\xC5\xA1tina.txt";  // čeština
    const std::vector<FileSpec> files = {{cp437, "1"}, {utf8, "2", testing::kDeflated, testing::kFlagUtf8}};
    const BuiltZip zip = BuildZip(files);
    MemorySource source(zip.bytes.data(), zip.bytes.size());
    Reader reader(source, kArchive);
    // The four converted characters take two UTF-8 bytes each; ".txt" is unchanged.
    EXPECT_EQ(reader.Entries()[0].name, "\xC3\x87\xC2\xA2\xC3\x9F\xC2\xA0.txt");
    EXPECT_EQ(reader.Entries()[0].rawName, cp437);
    EXPECT_EQ(reader.Entries()[1].name, utf8);
    EXPECT_EQ(reader.IndexOf(utf8), 1);
}

// --- Damaged and hostile archives -----------------------------------------------

// Two deflated files around a stored one; the last carries a data descriptor,
// which leaves a gap after its data.
const std::string kText = Repeated("Quill Dawn - Embers ", 50);
// kBinary is 300 random bytes, stored; the "stored sizes differ" case claims 299.
const std::string kBinary = RandomBytes(300, 7);

// Three entries cover both methods and a data descriptor. The descriptor's 16 bytes lie between
// c.txt's data and the central directory.
BuiltZip Baseline() {
    return BuildZip({{"a.txt", kText},
                     {"b.bin", kBinary, testing::kStored, 0},
                     {"c.txt", kText, testing::kDeflated, testing::kFlagDataDescriptor}});
}

// Sets a 16-bit or 32-bit field in the local header and the central entry alike.
void PutBoth16(BuiltZip& zip, std::size_t entry, std::size_t localField, std::size_t centralField, std::uint32_t v) {
    Put16(zip.bytes, zip.entries[entry].local + localField, v);
    Put16(zip.bytes, zip.entries[entry].central + centralField, v);
}
void PutBoth32(BuiltZip& zip, std::size_t entry, std::size_t localField, std::size_t centralField, std::uint32_t v) {
    Put32(zip.bytes, zip.entries[entry].local + localField, v);
    Put32(zip.bytes, zip.entries[entry].central + centralField, v);
}
// Reads a field from the central entry, where sizes are always filled in, even for entries with a
// data descriptor.
std::uint32_t CentralField32(const BuiltZip& zip, std::size_t entry, std::size_t field) {
    return testing::Get32(zip.bytes, zip.entries[entry].central + field);
}

// Raw deflate data of `count` zero bytes from a fresh stream, ending in a full
// flush (byte-aligned, nothing referred back) or in the final block.
std::string DeflateZeros(std::size_t count, int flush) {
    const std::string zeros(count, '\0');
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    std::string out(deflateBound(&stream, static_cast<uLong>(count)) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    stream.avail_in = static_cast<uInt>(count);
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, flush);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != (flush == Z_FINISH ? Z_STREAM_END : Z_OK) || stream.avail_in != 0) {
        throw std::runtime_error("deflate failed");
    }
    return out;
}

// The largest size a 32-bit field can hold, given through ZIP64 as the tools
// write it: the entry is whole and is read whole, in 32-bit builds too (where
// one more than the size no longer fits in a size_t).
TEST(ZipReader, ReadsAnEntryOfFourGiBLessOneByte) {
    // 0xFFFFFFFF / 2^20 = 4095 with a remainder of 1048575, which is exactly kChunk - 1.
    constexpr std::uint32_t kSize = 0xFFFFFFFF;
    constexpr std::size_t kChunk = 1u << 20;
    const std::size_t chunks = std::size_t{kSize / kChunk};  // 4095 whole ones, then one a byte short
    const std::string whole = DeflateZeros(kChunk, Z_FULL_FLUSH);
    const std::string last = DeflateZeros(kChunk - 1, Z_FINISH);
    // The repeats and the short last chunk join into one stream that inflates to 4095 * 1048576 +
    // 1048575 = 0xFFFFFFFF zero bytes.
    std::string packed = Repeated(whole, chunks) + last;

    const std::string zeros(kChunk, '\0');
    const auto crcOf = [](const std::string& data, std::size_t count) {
        return crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(count));
    };
    // crc32_combine(a, b, len) gives the CRC of two pieces joined, where len is the second piece's
    // length. Folding in 4094 more whole chunks and then the short one yields the CRC of all 4 GiB
    // - 1 bytes without running over them.
    uLong crc = crcOf(zeros, kChunk);
    for (std::size_t i = 1; i < chunks; ++i) crc = crc32_combine(crc, crcOf(zeros, kChunk), kChunk);
    crc = crc32_combine(crc, crcOf(zeros, kChunk - 1), kChunk - 1);

    // Stored as given, then marked deflated with the size in the ZIP64 fields.
    BuiltZip zip = BuildZip({{"resources.assets", packed, testing::kStored, 0,
                              testing::Zip64Extra({kSize, packed.size()}), testing::Zip64Extra({kSize})}});
    PutBoth16(zip, 0, local::kMethod, central::kMethod, testing::kDeflated);
    PutBoth32(zip, 0, local::kCrc, central::kCrc, static_cast<std::uint32_t>(crc));
    // Both uncompressed fields get the marker. The local compressed field does too, matching its
    // two-value ZIP64 block, while the central compressed size stays the real one.
    PutBoth32(zip, 0, local::kUncompressedSize, central::kUncompressedSize, 0xFFFFFFFF);
    Put32(zip.bytes, zip.entries[0].local + local::kCompressedSize, 0xFFFFFFFF);

    // Only counts bytes, so 4 GiB of output is never held in memory.
    class CountingSink final : public Sink {
    public:
        void Write(const void*, std::size_t count) override { total += count; }
        std::uint64_t total = 0;
    } sink;
    MemorySource source(zip.bytes.data(), zip.bytes.size());
    // Extract is called on a const Reader.
    const Reader reader(source, kArchive);
    ASSERT_EQ(reader.Entries()[0].uncompressedSize, kSize);
    reader.Extract(0, sink);
    // The total is 64-bit, so a count of 0xFFFFFFFF is compared exactly.
    EXPECT_EQ(sink.total, kSize);
}

// One damaged archive and the exact text its ZipError must carry after kErrorPrefix.
struct BadArchive {
    const char* label;
    std::function<void(BuiltZip&)> damage;  // applied to the baseline, or replacing it
    std::string error;                      // the message after the archive prefix

    // Each call builds a new baseline, so no damage carries over from one case to another.
    std::string Make() const {
        BuiltZip zip = Baseline();
        damage(zip);
        return zip.bytes;
    }
};

// A static local is built once on first use; both tests that go through these cases share it.
const std::vector<BadArchive>& BadArchives() {
    // The cases are grouped by where the damage sits: the end record and directory, the local
    // headers, what an entry declares, and the data.
    static const std::vector<BadArchive> cases = {
        // The end record and the central directory.
        {"empty file", [](BuiltZip& z) { z.bytes.clear(); }, "end of central directory not found"},
        {"no end record", [](BuiltZip& z) { z.bytes.resize(z.end); }, "end of central directory not found"},
        {"end record cut short", [](BuiltZip& z) { z.bytes.pop_back(); }, "end of central directory not found"},
        {"comment longer than the file", [](BuiltZip& z) { Put16(z.bytes, z.end + end::kCommentLength, 1); },
         "archive comment runs past the end of the file"},
        {"second disk", [](BuiltZip& z) { Put16(z.bytes, z.end + end::kDisk, 1); },
         "multi-disk (split) archives are unsupported"},
        {"directory on another disk", [](BuiltZip& z) { Put16(z.bytes, z.end + end::kDirectoryDisk, 1); },
         "multi-disk (split) archives are unsupported"},
        {"entries spread over disks", [](BuiltZip& z) { Put16(z.bytes, z.end + end::kEntriesOnDisk, 2); },
         "multi-disk (split) archives are unsupported"},
        {"entry starting on another disk",
         [](BuiltZip& z) { Put16(z.bytes, z.entries[1].central + central::kStartDisk, 1); },
         "multi-disk (split) archives are unsupported"},
        {"ZIP64 markers without a ZIP64 end record",
         [](BuiltZip& z) {
             // Both counts carry the ZIP64 marker, but there is no ZIP64 end record.
             Put16(z.bytes, z.end + end::kEntries, 0xFFFF);
             Put16(z.bytes, z.end + end::kEntriesOnDisk, 0xFFFF);
         },
         "ZIP64 end record not found"},
        {"ZIP64 directory offset without a ZIP64 end record",
         [](BuiltZip& z) { Put32(z.bytes, z.end + end::kDirectoryOffset, 0xFFFFFFFF); }, "ZIP64 end record not found"},
        {"ZIP64 locator pointing nowhere",
         [](BuiltZip& z) { z.bytes.insert(z.end, "PK\x06\x07" + std::string(16, '\0')); },
         "ZIP64 end record is damaged"},
        {"ZIP64 end record on another disk",
         [](BuiltZip& z) {
             testing::AddZip64End(z, true);
             // The locator is the 20 bytes just before the end record. Offset 4 in it is the disk
             // holding the ZIP64 end record, set here to 1.
             Put32(z.bytes, z.end - 20 + 4, 1);
         },
         "multi-disk (split) archives are unsupported"},
        {"ZIP64 end record that disagrees with the end record",
         [](BuiltZip& z) {
             testing::AddZip64End(z, false);
             // z.end - 20 - 56 is the start of the ZIP64 record, and offset 32 is its total entry
             // count, set to 4 while the end record says 3.
             Put64(z.bytes, z.end - 20 - 56 + 32, 4);
         },
         "ZIP64 end record does not match the end record"},
        {"ZIP64 directory beyond 4 GiB",
         [](BuiltZip& z) {
             testing::AddZip64End(z, true);
             // Offset 48 is the ZIP64 record's directory offset, set to 2^32.
             Put64(z.bytes, z.end - 20 - 56 + 48, 0x100000000);
         },
         "archives larger than 4 GiB are unsupported"},
        {"ZIP64 sizes in an entry without the extra field",
         [](BuiltZip& z) { Put32(z.bytes, z.entries[0].central + central::kUncompressedSize, 0xFFFFFFFF); },
         "ZIP64 extra field of entry \"a.txt\" is missing or incomplete"},
        {"entry over 4 GiB",
         [](BuiltZip& z) {
             // The ZIP64 block holds an uncompressed size of 2^32 + 1 and a compressed size of 1.
             // Both central size fields are marked so the reader takes them from it.
             z = BuildZip({{"big.bin", "x", testing::kStored, 0, "", testing::Zip64Extra({0x100000001, 1})}});
             Put32(z.bytes, z.entries[0].central + central::kUncompressedSize, 0xFFFFFFFF);
             Put32(z.bytes, z.entries[0].central + central::kCompressedSize, 0xFFFFFFFF);
         },
         "entry \"big.bin\" is larger than 4 GiB, which is unsupported"},
        {"entry beyond 4 GiB",
         [](BuiltZip& z) {
             // Only the offset field is marked, so the ZIP64 block holds that one value: 2^32.
             z = BuildZip({{"far.bin", "x", testing::kStored, 0, "", testing::Zip64Extra({0x100000000})}});
             Put32(z.bytes, z.entries[0].central + central::kLocalHeaderOffset, 0xFFFFFFFF);
         },
         "entry \"far.bin\" lies beyond 4 GiB, which is unsupported"},
        {"directory past the end record",
         [](BuiltZip& z) { Put32(z.bytes, z.end + end::kDirectoryOffset, static_cast<std::uint32_t>(z.end)); },
         "central directory lies outside the file"},
        {"directory size past the end record",
         [](BuiltZip& z) {
             // One byte more than the real size makes the directory run into the end record.
             Put32(z.bytes, z.end + end::kDirectorySize, static_cast<std::uint32_t>(z.end - z.directory + 1));
         },
         "central directory lies outside the file"},
        {"more entries than the directory holds",
         [](BuiltZip& z) {
             // 50 entries need at least 50 * 46 = 2300 bytes, far more than the baseline
             // directory's 3 * 46 + 15 = 153.
             Put16(z.bytes, z.end + end::kEntries, 50);
             Put16(z.bytes, z.end + end::kEntriesOnDisk, 50);
         },
         "central directory is too small for its 50 entries"},
        {"fewer entries than the directory holds",
         [](BuiltZip& z) {
             // Two entries leave the third central entry's bytes unaccounted for within the
             // declared size.
             Put16(z.bytes, z.end + end::kEntries, 2);
             Put16(z.bytes, z.end + end::kEntriesOnDisk, 2);
         },
         "central directory size does not match its entries"},
        {"central signature damaged", [](BuiltZip& z) { z.bytes[z.entries[1].central] = 'X'; },
         "central directory entry 2 is damaged"},
        {"central name longer than the directory",
         [](BuiltZip& z) { Put16(z.bytes, z.entries[2].central + central::kNameLength, 200); },
         "central directory entry 3 is truncated"},
        {"invalid UTF-8 name",
         [](BuiltZip& z) {
             // The UTF-8 flag makes the reader check the name instead of converting it from code
             // page 437. The message shows each invalid byte as \xNN.
             z = BuildZip({{"a\xC0\xAF", "x", testing::kStored, testing::kFlagUtf8}});
         },
         "entry name \"a\\xC0\\xAF\" is not valid UTF-8"},
        {"overlong UTF-8 slash in a name",
         [](BuiltZip& z) {
             z = BuildZip({{"\xE0\x80\xAF", "x", testing::kStored, testing::kFlagUtf8}});
         },
         "entry name \"\\xE0\\x80\\xAF\" is not valid UTF-8"},
        {"UTF-8 surrogate in a name",
         [](BuiltZip& z) {
             z = BuildZip({{"\xED\xA0\x80", "x", testing::kStored, testing::kFlagUtf8}});
         },
         "entry name \"\\xED\\xA0\\x80\" is not valid UTF-8"},
        {"local header past the data",
         [](BuiltZip& z) {
             // b.bin's local header is pointed at the first byte of the central directory; by the
             // expected text, the reader counts that as outside the file.
             Put32(z.bytes, z.entries[1].central + central::kLocalHeaderOffset,
                   static_cast<std::uint32_t>(z.directory));
         },
         "entry \"b.bin\" lies outside the file"},
        {"data past the central directory",
         [](BuiltZip& z) { Put32(z.bytes, z.entries[2].central + central::kCompressedSize, 0x7FFFFFFF); },
         "entry \"c.txt\" lies outside the file"},
        {"two entries on one local header",
         [](BuiltZip& z) {
             // b.bin now claims a.txt's local header, so the two entries' ranges coincide.
             Put32(z.bytes, z.entries[1].central + central::kLocalHeaderOffset,
                   static_cast<std::uint32_t>(z.entries[0].local));
         },
         "entries \"a.txt\" and \"b.bin\" overlap"},
        {"data running into the next entry",
         [](BuiltZip& z) {
             // One more compressed byte makes a.txt's data reach the first byte of b.bin's local
             // header.
             Put32(z.bytes, z.entries[0].central + central::kCompressedSize,
                   CentralField32(z, 0, central::kCompressedSize) + 1);
         },
         "entries \"a.txt\" and \"b.bin\" overlap"},

        // Local headers.
        {"local signature damaged", [](BuiltZip& z) { z.bytes[z.entries[1].local + 1] = 'X'; },
         "local header of entry \"b.bin\" is damaged"},
        {"local name differs", [](BuiltZip& z) { z.bytes[z.entries[0].local + local::kSize] = 'A'; },
         "local header of entry \"a.txt\" does not match the central directory"},
        {"local name length differs", [](BuiltZip& z) { Put16(z.bytes, z.entries[0].local + local::kNameLength, 4); },
         "local header of entry \"a.txt\" does not match the central directory"},
        {"local extra field runs into the next entry",
         [](BuiltZip& z) { Put16(z.bytes, z.entries[0].local + local::kExtraLength, 1000); },
         "local header of entry \"a.txt\" does not match the central directory"},
        {"local method differs", [](BuiltZip& z) { Put16(z.bytes, z.entries[1].local + local::kMethod, 8); },
         "local header of entry \"b.bin\" does not match the central directory"},
        {"local sizes differ", [](BuiltZip& z) { Put32(z.bytes, z.entries[0].local + local::kUncompressedSize, 1); },
         "local header of entry \"a.txt\" does not match the central directory"},
        {"encryption only in the local header",
         [](BuiltZip& z) { Put16(z.bytes, z.entries[0].local + local::kFlags, 1); },
         "local header of entry \"a.txt\" does not match the central directory"},

        // What an entry declares.
        {"encrypted", [](BuiltZip& z) { PutBoth16(z, 0, local::kFlags, central::kFlags, 1); },
         "entry \"a.txt\" is encrypted"},
        {"strongly encrypted", [](BuiltZip& z) { PutBoth16(z, 1, local::kFlags, central::kFlags, 0x41); },
         "entry \"b.bin\" is encrypted"},
        {"AES method", [](BuiltZip& z) { PutBoth16(z, 1, local::kMethod, central::kMethod, 99); },
         "entry \"b.bin\" is encrypted"},
        {"bzip2 method", [](BuiltZip& z) { PutBoth16(z, 1, local::kMethod, central::kMethod, 12); },
         "entry \"b.bin\" uses compression method 12, which is unsupported"},
        {"patch data", [](BuiltZip& z) { PutBoth16(z, 0, local::kFlags, central::kFlags, 0x20); },
         "entry \"a.txt\" holds patch data, which is unsupported"},
        {"stored sizes differ",
         [](BuiltZip& z) { PutBoth32(z, 1, local::kUncompressedSize, central::kUncompressedSize, 299); },
         "stored entry \"b.bin\" declares different compressed and uncompressed sizes"},

        // The data.
        {"stored byte changed", [](BuiltZip& z) { z.bytes[z.entries[1].data + 100] ^= 1; },
         "CRC-32 mismatch in entry \"b.bin\""},
        {"CRC changed", [](BuiltZip& z) { PutBoth32(z, 0, local::kCrc, central::kCrc, 0x12345678); },
         "CRC-32 mismatch in entry \"a.txt\""},
        {"reserved deflate block type", [](BuiltZip& z) { z.bytes[z.entries[0].data] = 0x07; },
         "compressed data of entry \"a.txt\" is corrupt"},
        {"declared larger than the data",
         [](BuiltZip& z) {
             // One byte more than the content: inflate ends early, and the shortfall must be
             // reported.
             PutBoth32(z, 0, local::kUncompressedSize, central::kUncompressedSize,
                       static_cast<std::uint32_t>(kText.size() + 1));
         },
         "entry \"a.txt\" is smaller than its declared size"},
        {"declared 4 GiB less one byte by ZIP64, the data shorter",
         [](BuiltZip& z) {
             // The descriptor flag leaves the local sizes zero. The central ZIP64 block declares
             // 0xFFFFFFFF, while kText inflates to only 1000 bytes.
             z = BuildZip({{"a.txt", kText, testing::kDeflated, testing::kFlagDataDescriptor, "",
                            testing::Zip64Extra({0xFFFFFFFF})}});
             // Only the central uncompressed size carries the marker, so the ZIP64 block holds
             // that single value.
             Put32(z.bytes, z.entries[0].central + central::kUncompressedSize, 0xFFFFFFFF);
         },
         "entry \"a.txt\" is smaller than its declared size"},
        {"declared smaller than the data",
         [](BuiltZip& z) {
             // One byte less than the content: the reader must stop at the declared size, and
             // BoundedSink confirms nothing more arrived.
             PutBoth32(z, 0, local::kUncompressedSize, central::kUncompressedSize,
                       static_cast<std::uint32_t>(kText.size() - 1));
         },
         "entry \"a.txt\" is larger than its declared size"},
        {"compressed size too small",
         [](BuiltZip& z) {
             // With one compressed byte missing, inflate runs out of input before the final block
             // ends.
             PutBoth32(z, 0, local::kCompressedSize, central::kCompressedSize,
                       CentralField32(z, 0, central::kCompressedSize) - 1);
         },
         "compressed data of entry \"a.txt\" is truncated"},
        {"compressed size too large",  // into the data descriptor's gap
         [](BuiltZip& z) {
             // Only the central size is changed, because the descriptor leaves the local size at
             // zero. The extra byte is the first byte of the descriptor, which inflate does not
             // consume after the stream ends.
             Put32(z.bytes, z.entries[2].central + central::kCompressedSize,
                   CentralField32(z, 2, central::kCompressedSize) + 1);
         },
         "compressed size of entry \"c.txt\" does not match its data"},
        {"zip bomb",
         [](BuiltZip& z) {
             // 50 MiB of zeros deflates to a small stream that is declared to inflate to only 1000
             // bytes. BoundedSink fails the test if more than 1000 bytes reach it.
             z = BuildZip({{"bomb.bin", std::string(50u << 20, '\0')}});
             PutBoth32(z, 0, local::kUncompressedSize, central::kUncompressedSize, 1000);
         },
         "entry \"bomb.bin\" is larger than its declared size"},
    };
    // The vector is returned by reference to the static, so every caller sees the same elements.
    return cases;
}

// Each case must throw a ZipError with exactly the expected text. No exception at all is reported
// as a failure, and any other exception type fails the test as well.
TEST(ZipReader, RejectsEveryDamagedOrHostileArchive) {
    for (const BadArchive& bad : BadArchives()) {
        SCOPED_TRACE(bad.label);
        try {
            ReadAll(bad.Make());
            ADD_FAILURE() << "no error";
        } catch (const ZipError& error) {
            EXPECT_EQ(error.what(), kErrorPrefix + bad.error);
        }
    }
}

// An extraction reads the local header, the name and the declared compressed
// bytes, and nothing beyond them, also when the data lie about their size.
TEST(ZipReader, ExtractionReadsOnlyItsOwnEntry) {
    // These three cases have sizes that disagree with the data, where a reader could read past the
    // entry.
    for (const char* label : {"zip bomb", "compressed size too small", "compressed size too large"}) {
        SCOPED_TRACE(label);
        // BadArchives returns the same static vector each time, so begin and end come from one
        // object.
        const auto found = std::find_if(BadArchives().begin(), BadArchives().end(),
                                        [label](const BadArchive& bad) { return std::string(bad.label) == label; });
        ASSERT_NE(found, BadArchives().end());
        const std::string bytes = found->Make();
        RecordingSource source(bytes);
        Reader reader(source, kArchive);
        for (std::size_t i = 0; i < reader.Entries().size(); ++i) {
            const Entry& e = reader.Entries()[i];
            // Reads are cleared for each entry, so only that entry's extraction is checked, not
            // the directory reads done when the Reader was built.
            source.reads.clear();
            BoundedSink sink(e.uncompressedSize);
            // The damaged entry is expected to throw; only the ranges it read matter here.
            try {
                reader.Extract(i, sink);
            } catch (const ZipError&) {
            }
            // The end of the data is the header offset plus 30 bytes, the raw name and the
            // declared compressed size. Baseline entries have no local extra. For a.txt at offset
            // 0, that is 35 plus its compressed size.
            const std::uint64_t dataEnd = e.localHeaderOffset + local::kSize + e.rawName.size() + e.compressedSize;
            for (const auto& [from, to] : source.reads) {
                EXPECT_GE(from, e.localHeaderOffset) << e.name;
                EXPECT_LE(to, dataEnd) << e.name;
            }
        }
    }
}

// Cut anywhere, with or without the end record put back: always a ZipError.
TEST(ZipReader, RejectsEveryTruncation) {
    // endRecord is the baseline's end record with no comment after it.
    const BuiltZip zip = Baseline();
    const std::string endRecord = zip.bytes.substr(zip.end);
    for (std::size_t cut = 0; cut < zip.bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        // Every prefix shorter than the whole file must throw ZipError.
        EXPECT_THROW(ReadAll(zip.bytes.substr(0, cut)), ZipError);
        if (cut < zip.end) {
            // When the cut falls before the end record, that record is put back. The reader then
            // finds an end record whose offsets point into bytes that are missing or belong to
            // other records.
            EXPECT_THROW(ReadAll(zip.bytes.substr(0, cut) + endRecord), ZipError);
        }
    }
}

// Any single damaged byte is either harmless (a time stamp, an attribute) or
// found; it never yields different content.
TEST(ZipReader, NeverDeliversDamagedContent) {
    // Every byte is flipped with three masks in turn.
    const BuiltZip zip = Baseline();
    const auto original = ReadAll(zip.bytes);
    for (std::size_t at = 0; at < zip.bytes.size(); ++at) {
        for (const unsigned char mask : {0x01, 0x80, 0xFF}) {
            std::string damaged = zip.bytes;
            damaged[at] = static_cast<char>(damaged[at] ^ mask);
            try {
                // Damage that goes unnoticed must leave every name and content exactly as before.
                EXPECT_EQ(ReadAll(damaged), original) << "byte " << at << " ^ " << int{mask};
            } catch (const ZipError& error) {
                // rfind(kErrorPrefix, 0) == 0 checks that the message starts with the prefix, so
                // every error names the archive.
                EXPECT_EQ(std::string(error.what()).rfind(kErrorPrefix, 0), 0u) << error.what();
            }
        }
    }
}

}  // namespace
}  // namespace qde::zip
