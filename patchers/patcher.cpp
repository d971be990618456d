// Stand-in patcher: turns the game's asset file into a "translated" one of the size
// the installer expects, so that the whole installation can be exercised end to end.
//
//   QDE_cz_v11.exe resources.assets resourcesCZ.assets
//
// The output is the input's bytes, cut or padded to the translated size, with a marker
// block at a fixed offset that says which patcher wrote it. One source, built once per
// patcher version; QDE_PATCHER selects the row of the table below.
//
// The output appears under its final name only when it is complete and flushed: it is
// written under a temporary name in the same folder and renamed at the end, and the
// temporary file is removed on any failure. A wrong or missing input writes nothing.
//
// Plain Win32 and fixed buffers, no exceptions and no heap: the program stays a few
// dozen kilobytes, which matters because the installer carries three of them.

#include <windows.h>

#include <cstddef>
#include <cstdint>

#ifndef QDE_PATCHER
#error "QDE_PATCHER must name the patcher version (0 = 1.1, 1 = 1.1p, 2 = 1.2)"
#endif

namespace {

struct PatcherVersion {
    const wchar_t* program;  // the name the batch line runs
    const char* version;
    int64_t input_size;   // the game build it serves, by the size of resources.assets
    int64_t output_size;  // the size the installer checks after the swap
};

constexpr PatcherVersion kVersions[] = {
    {L"QDE_cz_v11.exe", "1.1", 58648744, 58645520},
    {L"QDE_cz_v11p.exe", "1.1p", 58643208, 58645520},
    {L"QDE_cz_v12.exe", "1.2", 59083808, 59086048},
};
static_assert(QDE_PATCHER >= 0 && QDE_PATCHER < sizeof kVersions / sizeof kVersions[0], "QDE_PATCHER out of range");
constexpr const PatcherVersion& kThis = kVersions[QDE_PATCHER];

constexpr int64_t kMarkerOffset = 0x1000;
constexpr size_t kMarkerSize = 64;
constexpr DWORD kChunk = 1 << 20;
constexpr unsigned char kPadByte = 0xCC;  // fills the tail when the output is longer

// --- Text ----------------------------------------------------------------------

// A bounded line of text; what does not fit is cut off, which is fine for messages.
template <typename Char, size_t N>
class Line {
public:
    Line& operator<<(const Char* s) {
        while (*s && len_ + 1 < N) buf_[len_++] = *s++;
        buf_[len_] = 0;
        return *this;
    }
    Line& operator<<(int64_t v) {
        Char digits[24];
        size_t n = 0;
        uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        do digits[n++] = static_cast<Char>('0' + u % 10);
        while ((u /= 10) != 0);
        if (v < 0) digits[n++] = '-';
        Char text[24];
        for (size_t i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
        text[n] = 0;
        return *this << text;
    }
    const Char* c_str() const { return buf_; }
    size_t size() const { return len_; }

private:
    Char buf_[N] = {};
    size_t len_ = 0;
};

using Message = Line<wchar_t, 2048>;

// Console or redirected: WriteConsoleW keeps Czech file names intact on a console,
// UTF-8 goes to pipes and files.
void say(DWORD which, const Message& m) {
    const HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    Message line = m;
    line << L"\r\n";
    DWORD mode, done;
    if (GetConsoleMode(h, &mode)) {
        WriteConsoleW(h, line.c_str(), static_cast<DWORD>(line.size()), &done, nullptr);
        return;
    }
    static char utf8[3 * 2048];
    const int n = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), utf8, sizeof utf8,
                                      nullptr, nullptr);
    if (n > 0) WriteFile(h, utf8, static_cast<DWORD>(n), &done, nullptr);
}

// Appends ": " and the system's text for the last error, without its line end and full stop.
void add_reason(Message& m) {
    const DWORD code = GetLastError();
    wchar_t text[512];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, 512,
                             nullptr);
    while (n > 0 && (text[n - 1] == L'\n' || text[n - 1] == L'\r' || text[n - 1] == L' ' || text[n - 1] == L'.')) --n;
    text[n] = 0;
    m << L": ";
    if (n > 0)
        m << text;
    else
        m << L"system error " << static_cast<int64_t>(code);
}

// --- Handles -------------------------------------------------------------------

class File {
public:
    File(const wchar_t* path, DWORD access, DWORD share, DWORD disposition)
        : h_(CreateFileW(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                         nullptr)) {}
    ~File() { close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool is_open() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }
    bool close() {
        const bool ok = !is_open() || CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE h_;
};

// The output under construction: deleted again unless it was renamed into place.
class TemporaryOutput {
public:
    explicit TemporaryOutput(const wchar_t* path) : path_(path), file_(path, GENERIC_WRITE, 0, CREATE_ALWAYS) {}
    ~TemporaryOutput() {
        if (!committed_ && file_.is_open()) {
            file_.close();
            DeleteFileW(path_);
        }
    }
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;

    File& file() { return file_; }

    bool commit_as(const wchar_t* final_path, Message& why) {
        if (!FlushFileBuffers(file_.get())) {
            add_reason(why << L"cannot flush " << path_);
            return false;
        }
        // Closed here, not by the destructor: a rename of an open file fails on Windows.
        if (!file_.close()) {
            add_reason(why << L"cannot close " << path_);
            DeleteFileW(path_);
            return false;
        }
        if (!MoveFileExW(path_, final_path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            add_reason(why << L"cannot rename " << path_ << L" to " << final_path);
            DeleteFileW(path_);
            return false;
        }
        committed_ = true;
        return true;
    }

private:
    const wchar_t* path_;
    File file_;
    bool committed_ = false;
};

// --- Patching ------------------------------------------------------------------

bool write_all(File& out, const wchar_t* name, const unsigned char* data, DWORD size, Message& why) {
    while (size > 0) {
        DWORD done = 0;
        if (!WriteFile(out.get(), data, size, &done, nullptr)) {
            add_reason(why << L"cannot write " << name);
            return false;
        }
        if (done == 0) {
            why << L"cannot write " << name << L": no progress";
            return false;
        }
        data += done;
        size -= done;
    }
    return true;
}

// Reads exactly `size` bytes; the input was measured, so less means it changed under us.
bool read_exactly(File& in, const wchar_t* name, unsigned char* data, DWORD size, Message& why) {
    while (size > 0) {
        DWORD done = 0;
        if (!ReadFile(in.get(), data, size, &done, nullptr)) {
            add_reason(why << L"cannot read " << name);
            return false;
        }
        if (done == 0) {
            why << name << L" ended early";
            return false;
        }
        data += done;
        size -= done;
    }
    return true;
}

// "QDE-CZ substitute patch <version> <in>><out>", then '#' up to the block's end:
// easy to spot in a dump of the patched file.
void fill_marker(unsigned char (&marker)[kMarkerSize]) {
    Line<char, kMarkerSize + 1> head;
    head << "QDE-CZ substitute patch " << kThis.version << " " << kThis.input_size << ">" << kThis.output_size;
    for (size_t i = 0; i < kMarkerSize; ++i)
        marker[i] = static_cast<unsigned char>(i < head.size() ? head.c_str()[i] : '#');
}

bool patch(const wchar_t* input, const wchar_t* output, Message& why) {
    File in(input, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (!in.is_open()) {
        add_reason(why << L"cannot open " << input);
        return false;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(in.get(), &size)) {
        add_reason(why << L"cannot measure " << input);
        return false;
    }
    if (size.QuadPart != kThis.input_size) {
        why << input << L" has " << static_cast<int64_t>(size.QuadPart) << L" bytes; " << kThis.program
            << L" patches only " << kThis.input_size;
        return false;
    }

    // A suffix on the output's own path keeps it in the same folder, so the final rename
    // is a rename and never a copy.
    Line<wchar_t, 32768 + 32> tmp_path;
    tmp_path << output << L"." << static_cast<int64_t>(GetCurrentProcessId()) << L".tmp";
    TemporaryOutput tmp(tmp_path.c_str());
    if (!tmp.file().is_open()) {
        add_reason(why << L"cannot create " << tmp_path.c_str());
        return false;
    }

    unsigned char marker[kMarkerSize];
    fill_marker(marker);
    static unsigned char chunk[kChunk];
    const int64_t copied = kThis.input_size < kThis.output_size ? kThis.input_size : kThis.output_size;
    for (int64_t at = 0; at < kThis.output_size;) {
        const int64_t left = kThis.output_size - at;
        const DWORD n = left < kChunk ? static_cast<DWORD>(left) : kChunk;
        const int64_t input_left = copied > at ? copied - at : 0;
        const DWORD from_input = input_left < n ? static_cast<DWORD>(input_left) : n;
        if (!read_exactly(in, input, chunk, from_input, why)) return false;
        for (DWORD i = from_input; i < n; ++i) chunk[i] = kPadByte;
        for (size_t i = 0; i < kMarkerSize; ++i) {
            const int64_t pos = kMarkerOffset + static_cast<int64_t>(i);
            if (pos >= at && pos < at + n) chunk[pos - at] = marker[i];
        }
        if (!write_all(tmp.file(), tmp_path.c_str(), chunk, n, why)) return false;
        at += n;
    }
    in.close();
    return tmp.commit_as(output, why);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    Message m;
    m << kThis.program << L": ";
    if (argc != 3) {
        say(STD_ERROR_HANDLE, m << L"usage: " << kThis.program << L" INPUT OUTPUT");
        return 2;
    }
    if (!patch(argv[1], argv[2], m)) {
        say(STD_ERROR_HANDLE, m);
        return 1;
    }
    say(STD_OUTPUT_HANDLE, m << L"wrote " << argv[2]);
    return 0;
}
