// libFuzzer target: any bytes, read as an archive and extracted entry by
// entry. The only allowed failure is a ZipError with a proper one-line message;
// an entry may never yield more than it declares, and a name that passes
// SafeEntryPath must give components that stay inside the target folder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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

class DiscardingSink final : public qde::zip::Sink {
public:
    explicit DiscardingSink(std::uint32_t declared) : left_(declared) {}
    void Write(const void*, std::size_t count) override {
        if (count > left_) Broken("entry yielded more than its declared size");
        left_ -= count;
    }
    std::uint64_t left() const { return left_; }

private:
    std::uint64_t left_;
};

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
    try {
        const qde::zip::Reader reader(source, kArchive);
        for (std::size_t i = 0; i < reader.Entries().size(); ++i) {
            const qde::zip::Entry& entry = reader.Entries()[i];
            CheckPath(entry);
            if (entry.uncompressedSize > kMaxExtracted) continue;
            DiscardingSink sink(entry.uncompressedSize);
            try {
                reader.Extract(i, sink);
                if (sink.left() != 0) Broken("entry yielded less than its declared size without an error");
            } catch (const ZipError& error) {
                CheckMessage(error);
            }
        }
    } catch (const ZipError& error) {
        CheckMessage(error);
    }
    return 0;
}
