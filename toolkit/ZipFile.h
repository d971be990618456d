#pragma once
// ZIP archives opened from files; the container parsing is the portable
// qde::zip::Reader, this class adds the files on disk.
#include <memory>
#include <string>

namespace qde::zip {
class Reader;
}

namespace vcl {

enum TZipMode { zmClosed, zmRead, zmReadWrite, zmWrite };

class TZipFile {
public:
    TZipFile();
    ~TZipFile();
    TZipFile(const TZipFile&) = delete;
    TZipFile& operator=(const TZipFile&) = delete;

    // zmRead and zmReadWrite open an existing archive ("Cannot open file ..."
    // when the file can't be opened that way; EZipException when it is not a
    // sound archive). Nothing is ever written to an archive. Errors name files
    // by their full path.
    void Open(const std::wstring& fileName, TZipMode mode);
    void Close();

    int FileCount() const;
    std::wstring FileName(int index) const;

    // Writes the entry into `path` joined with its stored path ("/" is a
    // separator), creating missing folders and replacing a file of that name.
    // An entry whose name would leave `path` is refused before anything of it
    // is written. The file appears under its name only once it is complete; a
    // read-only file of that name is not replaced ("Cannot create file ...").
    void Extract(const std::wstring& fileName, const std::wstring& path, bool createSubdirs = true);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vcl
