// Catches a ZIP reader that refuses, or gives back other bytes from, archives
// that real writers make: Info-ZIP's zip at every level and from a pipe (data
// descriptors, ZIP64 sizes), 7-Zip, bsdtar and Python's zipfile with each of
// zlib's strategies; and inflate output that goes wrong where it crosses the
// reader's 64 KiB chunks. Every writer below makes archives at test time from
// files of known content, and the reader must give back exactly those bytes,
// as Info-ZIP's `unzip -p` does for the same archive.
//
// Sizes: 0, 1, 64 KiB + 1, 128 KiB + 1, 1 MiB + 1 in one-file archives (the
// payloads' shape), and every size from 64 KiB - 8 to 64 KiB + 600 and from
// 128 KiB - 8 to 128 KiB + 600, where inflate's output crosses the reader's
// 64 KiB chunks. Those are sampled so that the test stays short: the 17 sizes
// nearest each boundary go to every writer; each further size goes to one of
// the writers in turn, so together they cover every size for every content.
// A writer that takes many files puts a boundary's sizes into one archive.
// One 20 MiB file per writer, of the content its row names. Two writers run at
// a time.
//
// Needs zip, unzip, 7z (p7zip-full), bsdtar (libarchive-tools) and python3.
// With QDE_ZIP_CORPUS set to a folder, the archives of at most 128 KiB are
// kept there (fuzzing seeds).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "zip/ZipReader.h"

namespace qde::zip {
namespace {

namespace fs = std::filesystem;

enum class Content { kText, kRandom, kZeros, kExecutable };
constexpr Content kContents[] = {Content::kText, Content::kRandom, Content::kZeros, Content::kExecutable};
const char* NameOf(Content c) {
    switch (c) {
        case Content::kText: return "text";
        case Content::kRandom: return "random";
        case Content::kZeros: return "zeros";
        case Content::kExecutable: return "executable";
    }
    return "?";
}

// %A is the archive, %F the input files; the command runs in the work folder.
struct Writer {
    const char* label;
    const char* command;
    bool manyFiles;  // one archive may hold a whole boundary's sizes
    Content large;   // content of its 20 MiB file (7-Zip's best levels are slow on text)
};

// The Python rows set zlib's strategy through zipfile's compressor factory.
const Writer kWriters[] = {
    {"zip -0", "zip -q -X -0 %A %F", true, Content::kRandom},
    {"zip -1", "zip -q -X -1 %A %F", true, Content::kText},
    {"zip -6", "zip -q -X -6 %A %F", true, Content::kRandom},
    {"zip -9", "zip -q -X -9 %A %F", true, Content::kText},
    // From standard input: into a pipe (data descriptor, ZIP64 local sizes) and
    // into a file (ZIP64 local sizes and end record).
    {"zip - - | cat", "zip -q - - <%F | cat >%A", false, Content::kExecutable},
    {"zip - - >file", "zip -q - - <%F >%A", false, Content::kZeros},
    {"7z -mx=0", "7z a -tzip -mx=0 -bd -bso0 -bsp0 %A %F", true, Content::kText},
    {"7z -mx=1", "7z a -tzip -mx=1 -bd -bso0 -bsp0 %A %F", true, Content::kRandom},
    {"7z -mx=5", "7z a -tzip -mx=5 -bd -bso0 -bsp0 %A %F", true, Content::kExecutable},
    {"7z -mx=9", "7z a -tzip -mx=9 -bd -bso0 -bsp0 %A %F", true, Content::kZeros},
    {"bsdtar", "bsdtar --format zip -cf %A %F", true, Content::kText},
    {"python zipfile", "python3 writer.py DEFAULT_STRATEGY %A %F", true, Content::kExecutable},
    {"python zipfile, filtered", "python3 writer.py FILTERED %A %F", true, Content::kText},
    {"python zipfile, Huffman only", "python3 writer.py HUFFMAN_ONLY %A %F", true, Content::kRandom},
    {"python zipfile, RLE", "python3 writer.py RLE %A %F", true, Content::kZeros},
    {"python zipfile, fixed", "python3 writer.py FIXED %A %F", true, Content::kExecutable},
};

const char kPythonWriter[] = R"(import os, sys, zipfile, zlib
strategy = getattr(zlib, 'Z_' + sys.argv[1])
zipfile._get_compressor = lambda kind, level=None: zlib.compressobj(
    zlib.Z_DEFAULT_COMPRESSION if level is None else level, zlib.DEFLATED, -15, 8, strategy)
with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as archive:
    for name in sys.argv[3:]:
        archive.write(name, os.path.basename(name))
)";

constexpr std::size_t kLargest = 20u << 20;
constexpr std::size_t kBoundaries[] = {64u << 10, 128u << 10};
constexpr std::size_t kBelow = 8, kAbove = 600, kNear = 8;
constexpr std::size_t kKeptForFuzzing = 128u << 10;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string Capture(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Beginnings of one long text and one long noise, so every size is a prefix.
class Contents {
public:
    Contents() {
        std::mt19937 random(20240501);
        std::vector<std::string> words;
        for (int i = 0; i < 4000; ++i) {
            std::string word(2 + random() % 9, ' ');
            for (char& c : word) c = static_cast<char>('a' + random() % 26);
            words.push_back(word);
        }
        while (text_.size() < kLargest) {
            for (int i = 0; i < 11; ++i) text_ += words[random() % words.size()] + ' ';
            text_ += words[random() % words.size()] + "\r\n";
        }
        noise_.resize(kLargest);
        for (char& c : noise_) c = static_cast<char>(random() & 0xFF);
        executable_ = ReadFile(QDE_TEST_PE);
    }

    bool HasExecutable() const { return executable_.size() > 4096 && executable_.compare(0, 2, "MZ") == 0; }

    // An executable is the program followed by zero padding: here the real
    // one cut to three quarters of the size at most, then zeros.
    std::string Make(Content content, std::size_t size) const {
        switch (content) {
            case Content::kText: return text_.substr(0, size);
            case Content::kRandom: return noise_.substr(0, size);
            case Content::kZeros: return std::string(size, '\0');
            case Content::kExecutable: {
                std::string bytes = executable_.substr(0, std::min(executable_.size(), size - size / 4));
                bytes.resize(size, '\0');
                return bytes;
            }
        }
        return {};
    }

private:
    std::string text_, noise_, executable_;
};

struct Archive {
    std::vector<std::size_t> sizes;  // one file of each
};

// The archives one writer makes of one content.
std::vector<Archive> PlanFor(std::size_t writer, Content content) {
    const std::size_t writers = std::size(kWriters);
    const bool manyFiles = kWriters[writer].manyFiles;
    std::vector<Archive> plan;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{(64u << 10) + 1},
                                   std::size_t{(128u << 10) + 1}, std::size_t{(1u << 20) + 1}}) {
        plan.push_back({{size}});
    }
    if (kWriters[writer].large == content) plan.push_back({{kLargest}});
    for (const std::size_t boundary : kBoundaries) {
        Archive sweep;
        for (std::size_t size = boundary - kBelow; size <= boundary + kAbove; ++size) {
            const bool near = size <= boundary + kNear;
            // The streamed writers take only the nearest: their archives hold one file each.
            const bool share = manyFiles && (size + static_cast<std::size_t>(content)) % writers == writer;
            if (near || share) sweep.sizes.push_back(size);
        }
        if (manyFiles) {
            plan.push_back(sweep);
        } else {
            for (const std::size_t size : sweep.sizes) plan.push_back({{size}});
        }
    }
    return plan;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A fresh folder under /tmp, removed with everything in it.
class WorkFolder {
public:
    WorkFolder() {
        char pattern[] = "/tmp/qde-zip-writers-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~WorkFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

class CollectingSink final : public Sink {
public:
    void Write(const void* data, std::size_t count) override { bytes.append(static_cast<const char*>(data), count); }
    std::string bytes;
};

// Empty when the reader gives back exactly the files given, in the order that
// unzip -p gives them too; what differs otherwise.
std::string Compare(const fs::path& archive, const std::map<std::string, std::string>& given, std::size_t& files) {
    const std::string bytes = ReadFile(archive);
    std::string ours;
    try {
        MemorySource source(bytes.data(), bytes.size());
        const Reader reader(source, archive.filename().string());
        if (reader.Entries().size() != given.size()) return "entries differ from the files given";
        for (std::size_t i = 0; i < reader.Entries().size(); ++i) {
            CollectingSink sink;
            reader.Extract(i, sink);
            ++files;
            const auto found = given.find(reader.Entries()[i].name);
            if (found == given.end() || sink.bytes != found->second) {
                return "entry \"" + reader.Entries()[i].name + "\" differs from the file given";
            }
            ours += sink.bytes;
        }
    } catch (const ZipError& e) {
        return e.what();
    }
    if (Capture("unzip -p '" + archive.string() + "'") != ours) return "unzip -p gives other bytes";
    return {};
}

struct Totals {
    std::atomic<std::size_t> archives{0}, files{0}, failures{0};
};

// Every archive of one writer, made in a folder of its own.
void RunWriter(std::size_t w, const Contents& contents, const char* keep, Totals& totals) {
    const Writer& writer = kWriters[w];
    const WorkFolder folder;
    const fs::path& work = folder.path();
    WriteFile(work / "writer.py", kPythonWriter);
    for (const Content content : kContents) {
        for (const Archive& archive : PlanFor(w, content)) {
            if (totals.failures >= 20) return;
            // Input files, named by their size ("-" when streamed).
            std::map<std::string, std::string> given;
            std::string list;
            for (const std::size_t size : archive.sizes) {
                const std::string file = "f" + std::to_string(size);
                const std::string& bytes = given[writer.manyFiles ? file : "-"] = contents.Make(content, size);
                WriteFile(work / file, bytes);
                list += (list.empty() ? "" : " ") + file;
            }
            const std::string label = std::string(writer.label) + ", " + NameOf(content) + ", " +
                                      std::to_string(archive.sizes.size()) + " file(s) from " +
                                      std::to_string(archive.sizes.front()) + " bytes";
            const std::string command = Replace(Replace(writer.command, "%A", "out.zip"), "%F", list);
            fs::remove(work / "out.zip");
            const int status = std::system(("cd '" + work.string() + "' && " + command).c_str());
            for (const std::size_t size : archive.sizes) fs::remove(work / ("f" + std::to_string(size)));
            ++totals.archives;

            std::size_t files = 0;
            const std::string error =
                status != 0 ? "the writer failed: " + command : Compare(work / "out.zip", given, files);
            totals.files += files;
            if (!error.empty()) {
                ++totals.failures;
                ADD_FAILURE() << label << ": " << error;
            }
            if (keep && status == 0 && fs::file_size(work / "out.zip") <= kKeptForFuzzing) {
                std::string name = std::string(writer.label) + "-" + NameOf(content) + "-" +
                                   std::to_string(archive.sizes.front()) + ".zip";
                for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) || c == '.' ? c : '-';
                fs::copy_file(work / "out.zip", fs::path(keep) / name, fs::copy_options::overwrite_existing);
            }
        }
    }
}

TEST(ZipWriters, EveryArchiveGivesBackExactlyItsFiles) {
    const auto started = std::chrono::steady_clock::now();
    const Contents contents;
    ASSERT_TRUE(contents.HasExecutable()) << "no Windows program at " << QDE_TEST_PE;
    const char* keep = std::getenv("QDE_ZIP_CORPUS");
    if (keep) fs::create_directories(keep);

    // Two writers at a time: most of the time goes to the writers' own work.
    Totals totals;
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t w; (w = next++) < std::size(kWriters);) RunWriter(w, contents, keep, totals);
    };
    std::thread other(work);
    work();
    other.join();

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << totals.archives << " archives from " << std::size(kWriters) << " writers, " << totals.files
              << " files checked in " << static_cast<int>(seconds) << " s\n";
}

}  // namespace
}  // namespace qde::zip
