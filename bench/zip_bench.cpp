// Native timing of our ZIP reader against Info-ZIP's unzip on the same
// archives in the same run: every round extracts every entry of an archive into
// an empty folder, once with qde::zip::Reader (files written with POSIX calls)
// and once with `unzip -qq -o ARCHIVE -d FOLDER`. unzip runs as a process of its
// own, so the start of an empty process is timed too, to show that share.
//
//   zip_bench WORK_FOLDER ROUNDS ARCHIVE...      (bench/run-zip builds and runs it)
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zip/ZipReader.h"
#include "BenchKit.h"

// Passed to posix_spawnp so that the spawned unzip and true run with this process's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace {

using bench::Median;
using bench::Now;

// Gives the reader random access to an archive through one read-only descriptor, whose size is
// taken once when it is built.
class FileSource final : public qde::zip::Source {
public:
    explicit FileSource(const std::string& path) : fd_(open(path.c_str(), O_RDONLY)) {
        if (fd_ < 0) throw std::runtime_error("cannot open " + path);
        struct stat st {};
        fstat(fd_, &st);
        size_ = static_cast<std::uint64_t>(st.st_size);
    }
    ~FileSource() override { close(fd_); }
    // Copying is deleted so that only one object ever closes the descriptor.
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    std::uint64_t Size() const override { return size_; }
    // Loops because pread may return fewer bytes than asked; a zero return at end of file or an
    // error throws ZipError, so a read past the end fails instead of coming back short.
    void ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override {
        auto* out = static_cast<char*>(buffer);
        while (count > 0) {
            const ssize_t n = pread(fd_, out, count, static_cast<off_t>(offset));
            if (n <= 0) throw qde::zip::ZipError("read error");
            out += n;
            offset += static_cast<std::uint64_t>(n);
            count -= static_cast<std::size_t>(n);
        }
    }

private:
    int fd_;
    std::uint64_t size_ = 0;
};

// Creates or truncates the target with mode 0644; the extracted bytes go straight to the
// descriptor.
class FileSink final : public qde::zip::Sink {
public:
    explicit FileSink(const std::string& path) : fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)) {
        if (fd_ < 0) throw std::runtime_error("cannot create " + path);
    }
    ~FileSink() override { close(fd_); }
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;
    // Loops over partial writes; a failed or zero-byte write throws, which unwinds out of the
    // timed extraction.
    void Write(const void* data, std::size_t count) override {
        const char* in = static_cast<const char*>(data);
        while (count > 0) {
            const ssize_t n = write(fd_, in, count);
            if (n <= 0) throw std::runtime_error("write error");
            in += n;
            count -= static_cast<std::size_t>(n);
        }
    }

private:
    int fd_;
};

// Extracts everything, with folders, the way TZipFile lays entries out.
std::uint64_t ExtractWithOurReader(const std::string& archive, const fs::path& folder) {
    FileSource source(archive);
    qde::zip::Reader reader(source, archive);
    std::uint64_t bytes = 0;
    for (size_t i = 0; i < reader.Entries().size(); ++i) {
        // Each entry becomes path components through SafeEntryPath, and the target is joined from
        // those components rather than from the raw entry name.
        const qde::zip::SafePath safe = qde::zip::SafeEntryPath(reader.Entries()[i], archive);
        fs::path target = folder;
        for (const std::string& part : safe.components) target /= part;
        if (safe.isFolder) {
            fs::create_directories(target);
            continue;
        }
        // Parent folders are made even when the archive holds no folder entry for them.
        fs::create_directories(target.parent_path());
        // The sink lives only in this loop pass, so each file is closed before the next entry is
        // opened.
        FileSink sink(target.string());
        reader.Extract(i, sink);
        // Sums the sizes the entries declare; main turns this total into MB/s.
        bytes += reader.Entries()[i].uncompressedSize;
    }
    return bytes;
}

std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Times from the spawn to the reaping, so process start-up is in the figure. The arguments are
// taken by value because argv needs writable char pointers into them. A failed start or a non-zero
// exit ends the whole program with status 1.
double TimeProcess(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const double start = Now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = Now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        std::exit(1);
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: zip_bench WORK_FOLDER ROUNDS ARCHIVE...\n");
        return 2;
    }
    const fs::path work = argv[1];
    const int rounds = std::max(1, std::atoi(argv[2]));

    std::vector<std::string> results;
    std::vector<double> spawn;
    // The median of spawning `true` is printed at the end as the share of unzip's times spent only
    // on starting a process.
    for (int r = 0; r < rounds; ++r) spawn.push_back(TimeProcess({"true"}));

    std::printf("ZIP extraction, native, %d rounds (milliseconds, median; MB/s of unpacked data)\n", rounds);
    std::printf("  %-28s %10s %10s %9s %9s %9s\n", "archive", "unpacked", "ours", "unzip", "ours MB/s", "unzip MB/s");
    for (int a = 3; a < argc; ++a) {
        const std::string archive = argv[a];
        std::vector<double> ours, theirs;
        std::uint64_t bytes = 0;
        for (int r = 0; r < rounds; ++r) {
            // Alternate who goes first, so neither always meets a warm cache alone.
            for (int turn = 0; turn < 2; ++turn) {
                // The two tests agree on even rounds at turn 0 and on odd rounds at turn 1, so
                // ours runs first in rounds 0, 2, 4 and unzip runs first in rounds 1, 3, 5.
                const bool oursNow = (turn == 0) == (r % 2 == 0);
                const fs::path out = work / (oursNow ? "ours" : "unzip");
                // Each run starts in an empty folder, so neither extractor finds an earlier run's
                // files.
                fs::remove_all(out);
                fs::create_directories(out);
                if (oursNow) {
                    const double start = Now();
                    bytes = ExtractWithOurReader(archive, out);
                    ours.push_back(Now() - start);
                } else {
                    theirs.push_back(TimeProcess({"unzip", "-qq", "-o", archive, "-d", out.string()}));
                }
            }
        }
        // Both must have produced the same files, byte for byte.
        for (const auto& entry : fs::recursive_directory_iterator(work / "ours")) {
            // Only regular files under ours are compared, against the same relative path under
            // unzip; both folders hold the last round's output.
            if (!entry.is_regular_file()) continue;
            const fs::path other = work / "unzip" / fs::relative(entry.path(), work / "ours");
            if (!fs::exists(other) || Contents(other) != Contents(entry.path())) {
                std::fprintf(stderr, "outputs differ at %s\n", other.c_str());
                return 1;
            }
        }
        // MB means 10^6 bytes and the medians are in seconds, so 50 MB unpacked in 0.25 s prints
        // 200 MB/s.
        const double mb = static_cast<double>(bytes) / 1e6;
        std::printf("  %-28s %8.2fMB %10.2f %9.2f %9.0f %9.0f\n", fs::path(archive).filename().c_str(), mb,
                    Median(ours) * 1000, Median(theirs) * 1000, mb / Median(ours), mb / Median(theirs));
        results.push_back("#result\tzip_" + fs::path(archive).stem().string() + "_ms\t" +
                          std::to_string(Median(ours) * 1000) + "\t" + std::to_string(Median(theirs) * 1000));
    }
    std::printf("  (starting an empty process: %.2f ms, included in unzip's times)\n", Median(spawn) * 1000);
    // Machine-readable: figure, ours, unzip (medians, milliseconds).
    for (const std::string& line : results) std::printf("%s\n", line.c_str());
    // Only the two output folders are removed; the work folder itself stays.
    fs::remove_all(work / "ours");
    fs::remove_all(work / "unzip");
    return 0;
}
