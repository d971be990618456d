/*
 * Opens a ZIP archive through a Win32 handle, hands it to the portable reader through FileSource,
 * and unpacks entries into folders on disk. Open must come before FileCount, FileName or Extract;
 * without it FileCount returns 0 and the other two throw. Extract finds the entry, checks its
 * stored path with SafeEntryPath, builds an absolute target, creates the folders, refuses a
 * read-only file, and writes through a ".part" file that is renamed at the end. Errors from the
 * ZIP library are rethrown as EZipException.
 */
#include "ZipFile.h"

#include <windows.h>

#include "Exceptions.h"
#include "FileIO.h"
#include "Handles.h"
#include "SysUtils.h"
#include "zip/ZipReader.h"

namespace vcl {

namespace {

// Reads at explicit OVERLAPPED offsets, so no shared file position is involved. The size is taken
// once at construction; if GetFileSizeEx fails it stays 0.
class FileSource final : public qde::zip::Source {
public:
    explicit FileSource(HANDLE file) : file_(file) {
        LARGE_INTEGER size{};
        GetFileSizeEx(file_, &size);
        size_ = static_cast<std::uint64_t>(size.QuadPart);
    }
    std::uint64_t Size() const override { return size_; }
    void ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override {
        auto* out = static_cast<unsigned char*>(buffer);
        while (count > 0) {
            OVERLAPPED at{};
            at.Offset = static_cast<DWORD>(offset);
            at.OffsetHigh = static_cast<DWORD>(offset >> 32);
            DWORD read = 0;
            // ReadFile takes a DWORD count, so each call asks for at most 1 GiB; a 3 GiB request
            // takes three passes.
            const DWORD chunk = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
            // A read of 0 bytes means the file ended before `count` bytes arrived; without this
            // check the loop would never finish.
            if (!ReadFile(file_, out, chunk, &read, &at) || read == 0)
                throw qde::zip::ZipError("read error at offset " + std::to_string(offset));
            out += read;
            offset += read;
            count -= read;
        }
    }

private:
    HANDLE file_;
    std::uint64_t size_ = 0;
};

class StreamSink final : public qde::zip::Sink {
public:
    explicit StreamSink(TFileStream& stream) : stream_(stream) {}
    void Write(const void* data, std::size_t count) override { stream_.WriteBuffer(data, count); }

private:
    TFileStream& stream_;
};

// Adds a backslash unless the folder already ends in a separator or a drive colon: "C:" with
// "a.txt" gives "C:a.txt".
std::wstring JoinFolder(const std::wstring& folder, const std::wstring& tail) {
    if (folder.empty() || folder.back() == L'\\' || folder.back() == L'/' || folder.back() == L':')
        return folder + tail;
    return folder + L'\\' + tail;
}

void ForceDirectories(const std::wstring& path) {
    if (path.empty() || DirectoryExists(path)) return;
    // The search starts at size-2 so that a trailing separator is not taken as the cut. Recursion
    // stops above a drive root: for "C:\a" the cut is at index 2, the character before it is ':',
    // so nothing is recursed.
    const auto cut = path.find_last_of(L"\\/", path.size() - 2);
    if (cut != std::wstring::npos && cut > 0 && path[cut - 1] != L':') ForceDirectories(path.substr(0, cut));
    std::wstring folder = path;
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    if (!folder.empty() && !DirectoryExists(folder) && !CreateDirectoryW(folder.c_str(), nullptr)) {
        const DWORD code = GetLastError();
        // ERROR_ALREADY_EXISTS is accepted because the folder may appear between the existence
        // check and the create.
        if (code != ERROR_ALREADY_EXISTS)
            throw EFCreateError(L"Cannot create folder \"" + folder + L"\". " + SysErrorMessage(code));
    }
}

// The entry's path under the target folder, with its folders or, when they
// are not made, its file name alone.
std::wstring RelativePath(const qde::zip::SafePath& safe, bool createSubdirs) {
    std::wstring relative;
    for (size_t i = 0; i < safe.components.size(); ++i) {
        // Without subfolders only the last component is kept: "docs/readme.txt" becomes
        // "readme.txt".
        if (!createSubdirs && i + 1 < safe.components.size()) continue;
        if (!relative.empty()) relative += L'\\';
        relative += Utf8ToWide(safe.components[i]);
    }
    return relative;
}

// A rename replaces a read-only file on some systems (Wine) but not on
// others; creating the file in place never does. Refused everywhere, up
// front, as creating it would be.
void RefuseReadOnly(const std::wstring& target) {
    const DWORD existing = GetFileAttributesW(target.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY))
        throw EFCreateError(L"Cannot create file \"" + target + L"\". " + SysErrorMessage(ERROR_ACCESS_DENIED));
}

}  // namespace

// Members are destroyed in reverse order, so the reader goes before the source it reads from, and
// both go before the handle is closed.
struct TZipFile::Impl {
    std::wstring fileName;
    FileHandle file;
    std::unique_ptr<FileSource> source;
    std::unique_ptr<qde::zip::Reader> reader;

    [[noreturn]] void Rethrow(const qde::zip::ZipError& e) const { throw EZipException(Utf8ToWide(e.what())); }
    qde::zip::SafePath SafePathOf(const qde::zip::Entry& entry) const;
    void ExtractThroughWorkingFile(size_t index, const std::wstring& target) const;
};

qde::zip::SafePath TZipFile::Impl::SafePathOf(const qde::zip::Entry& entry) const {
    try {
        return qde::zip::SafeEntryPath(entry, WideToUtf8(fileName));
    } catch (const qde::zip::ZipError& e) {
        // Rethrow is [[noreturn]], so no value is needed after it.
        Rethrow(e);
    }
}

// Written under a working name first, so a file of the final name is either
// the old one or the complete new one, never a torn mixture.
void TZipFile::Impl::ExtractThroughWorkingFile(size_t index, const std::wstring& target) const {
    const std::wstring part = target + L".part";
    try {
        {
            TFileStream stream(part, fmCreate);
            StreamSink sink(stream);
            reader->Extract(index, sink);
        }
        if (!MoveFileExW(part.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            const DWORD code = GetLastError();
            throw EFCreateError(L"Cannot create file \"" + target + L"\". " + SysErrorMessage(code));
        }
    } catch (const qde::zip::ZipError& e) {
        DeleteFileW(part.c_str());
        Rethrow(e);
    } catch (const EFCreateError& e) {
        DeleteFileW(part.c_str());
        // Name the file the player knows, not the working name.
        std::wstring text = e.Message();
        // Only the first occurrence of the working path is replaced.
        const auto at = text.find(part);
        if (at != std::wstring::npos) text.replace(at, part.size(), target);
        throw EFCreateError(text);
    } catch (...) {
        DeleteFileW(part.c_str());
        throw;
    }
}

TZipFile::TZipFile() : impl_(std::make_unique<Impl>()) {}
TZipFile::~TZipFile() = default;

void TZipFile::Open(const std::wstring& name, TZipMode mode) {
    // Any earlier archive is released first; if any step below fails, the object is left closed.
    Close();
    const std::wstring fileName = ExpandFileName(name);
    if (mode != zmRead && mode != zmReadWrite) throw EZipException(L"Only reading ZIP archives is supported");
    const DWORD access = mode == zmReadWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    // zmReadWrite opens the file exclusively; zmRead lets others read it at the same time.
    const DWORD share = mode == zmReadWrite ? 0 : FILE_SHARE_READ;
    HANDLE h = CreateFileW(fileName.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        throw EFOpenError(L"Cannot open file \"" + fileName + L"\". " + SysErrorMessage(code));
    }
    impl_->file.reset(h);
    impl_->fileName = fileName;
    impl_->source = std::make_unique<FileSource>(h);
    try {
        impl_->reader = std::make_unique<qde::zip::Reader>(*impl_->source, WideToUtf8(fileName));
    } catch (const qde::zip::ZipError& e) {
        // Closing here keeps a half-opened object out of use, so FileCount then returns 0.
        Close();
        impl_->Rethrow(e);
    }
}

void TZipFile::Close() {
    impl_->reader.reset();
    impl_->source.reset();
    impl_->file.reset();
}

int TZipFile::FileCount() const {
    return impl_->reader ? static_cast<int>(impl_->reader->Entries().size()) : 0;
}

std::wstring TZipFile::FileName(int index) const {
    if (!impl_->reader || index < 0 || index >= FileCount()) throw EZipException(L"ZIP entry index out of range");
    return Utf8ToWide(impl_->reader->Entries()[static_cast<size_t>(index)].name);
}

void TZipFile::Extract(const std::wstring& fileName, const std::wstring& path, bool createSubdirs) {
    if (!impl_->reader) throw EZipException(L"The ZIP archive is not open");
    const int index = impl_->reader->IndexOf(WideToUtf8(fileName));
    if (index < 0)
        throw EZipException(L"File \"" + fileName + L"\" not found in ZIP archive \"" + impl_->fileName + L"\"");
    // SafePathOf throws for an entry whose name would leave `path`, before any folder or file is
    // made.
    const qde::zip::SafePath safe = impl_->SafePathOf(impl_->reader->Entries()[static_cast<size_t>(index)]);

    // Made absolute up front, so that every error names the same file, whatever
    // the working file's error says.
    const std::wstring target = ExpandFileName(JoinFolder(path, RelativePath(safe, createSubdirs)));
    if (safe.isFolder) {
        ForceDirectories(target);
        return;
    }
    const auto lastSeparator = target.find_last_of(L'\\');
    // The folder is passed with its trailing backslash; ForceDirectories strips it before creating
    // the folder.
    if (createSubdirs && lastSeparator != std::wstring::npos) ForceDirectories(target.substr(0, lastSeparator + 1));
    RefuseReadOnly(target);
    impl_->ExtractThroughWorkingFile(static_cast<size_t>(index), target);
}

}  // namespace vcl
