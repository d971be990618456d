// Catches TZipFile, on real files under Wine, writing outside the target folder
// for an entry name that climbs out of it or names a drive, leaving a working
// file behind, or replacing an existing file with less than a complete entry;
// and an error that does not name the archive. Also the program's own archives
// unpacked whole, entries in folders, and damaged or hostile archives.
#include <gtest/gtest.h>

#include <functional>

#include "../../native/zip_builder.h"
#include "Exceptions.h"
#include "Payloads.h"
#include "SysUtils.h"
#include "TestKit.h"
#include "ZipFile.h"

using namespace testkit;
namespace zt = qde::zip::testing;

namespace {

std::string Narrow(const std::wstring& text) {
    return vcl::WideToUtf8(text);
}

// Text of a moderately compressible kind, so a deflated entry spans several
// of the reader's chunks and part of it is written before a late failure.
std::string SampleText(std::size_t size, unsigned seed) {
    std::string text;
    unsigned state = seed;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        text += "slovo" + std::to_string((state >> 16) % 977) + ((state >> 8) % 7 == 0 ? "\r\n" : " ");
    }
    text.resize(size);
    return text;
}

// Every file and folder below `folder`, as relative paths, sorted.
std::vector<std::wstring> Tree(const std::wstring& folder, const std::wstring& prefix = L"") {
    std::vector<std::wstring> all;
    for (const std::wstring& name : ListFolder(folder)) {
        all.push_back(prefix + name);
        const std::wstring full = folder + (folder.back() == L'\\' ? L"" : L"\\") + name;
        if (GetFileAttributesW(full.c_str()) & FILE_ATTRIBUTE_DIRECTORY) {
            for (const std::wstring& inner : Tree(full, prefix + name + L"\\")) all.push_back(inner);
        }
    }
    std::sort(all.begin(), all.end());
    return all;
}

template <typename F>
std::wstring ErrorOf(F&& work) {
    try {
        work();
    } catch (const vcl::Exception& e) {
        return e.Message();
    }
    return L"(nothing raised)";
}

}  // namespace

// The three archives the program carries, opened and unpacked the way the
// installation does it; the archive files are left exactly as they were.
TEST(ZipFile, UnpacksTheProgramsOwnArchives) {
    TempFolder dir;
    const std::wstring target = dir / L"QD_Embers_Data\\";
    MakeFolder(target);
    for (const wchar_t* name : {L"QDE_cz_v11", L"QDE_cz_v11p", L"QDE_cz_v12"}) {
        SCOPED_TRACE(Narrow(name));
        const std::wstring archive = dir / (std::wstring(name) + L".zip");
        qde::ExtractRes(L"EXEFILE", name, archive);
        const std::string before = ReadFileBytes(archive);
        // An older, longer file of the entry's name is replaced.
        WriteFileBytes(target + name + L".exe", std::string(2 * 1024 * 1024, 'x'));

        vcl::TZipFile zip;
        zip.Open(archive, vcl::zmReadWrite);
        ASSERT_EQ(zip.FileCount(), 1);
        EXPECT_EQ(zip.FileName(0), std::wstring(name) + L".exe");
        for (int i = 0; i < zip.FileCount(); ++i) zip.Extract(zip.FileName(i), target, true);
        zip.Close();

        const std::string program = ReadFileBytes(target + name + L".exe");
        EXPECT_EQ(program.substr(0, 2), "MZ");
        EXPECT_NE(program.find(std::string("QDE-CZ substitute patch")), std::string::npos) << "a patcher";
        EXPECT_EQ(ReadFileBytes(archive), before) << "nothing is written to the archive";
    }
    EXPECT_EQ(ListFolder(target),
              (std::vector<std::wstring>{L"QDE_cz_v11.exe", L"QDE_cz_v11p.exe", L"QDE_cz_v12.exe"}));
}

// Entries in folders land in folders ("/" and "\" both separate), missing
// folders are made, names keep their letters, and without sub-folders only
// the file name is used.
TEST(ZipFile, ExtractsIntoFoldersAndReplacesFiles) {
    TempFolder dir;
    const std::string big = SampleText(300 * 1024, 7);
    const std::vector<zt::FileSpec> files = {
        {"top.txt", "short new content"},
        {"sub/dir/deep.bin", big, zt::kStored},
        {"sub\\other.txt", big.substr(0, 1000)},
        {"empty.txt", ""},
        {"folder/", ""},
        {"\xC4\x8D"
         "e\xC5\xA1tina.txt",
         "utf-8 name", zt::kDeflated, zt::kFlagUtf8},
        {"\x82t\x82.txt", "code page 437 name"},
    };
    WriteFileBytes(dir / L"archive.zip", zt::BuildZip(files).bytes);

    // With and without the target's trailing separator.
    for (const std::wstring& target : {dir / L"a\\", dir / L"b"}) {
        SCOPED_TRACE(Narrow(target));
        MakeFolder(target);
        const std::wstring folder = target.back() == L'\\' ? target : target + L"\\";
        WriteFileBytes(folder + L"top.txt", std::string(100000, 'o'));  // older and longer

        vcl::TZipFile zip;
        zip.Open(dir / L"archive.zip", vcl::zmRead);
        for (int i = 0; i < zip.FileCount(); ++i) zip.Extract(zip.FileName(i), target, true);

        EXPECT_EQ(Tree(folder),
                  (std::vector<std::wstring>{L"empty.txt", L"folder", L"sub", L"sub\\dir", L"sub\\dir\\deep.bin",
                                             L"sub\\other.txt", L"top.txt", L"été.txt", L"čeština.txt"}));
        EXPECT_EQ(ReadFileBytes(folder + L"top.txt"), "short new content");
        EXPECT_EQ(ReadFileBytes(folder + L"sub\\dir\\deep.bin"), big);
        EXPECT_EQ(ReadFileBytes(folder + L"sub\\other.txt"), big.substr(0, 1000));
        EXPECT_EQ(FileSizeOf(folder + L"empty.txt"), 0);
        EXPECT_EQ(ReadFileBytes(folder + L"čeština.txt"), "utf-8 name");
        EXPECT_EQ(ReadFileBytes(folder + L"été.txt"), "code page 437 name");
    }

    const std::wstring flat = dir / L"flat\\";
    MakeFolder(flat);
    vcl::TZipFile zip;
    zip.Open(dir / L"archive.zip", vcl::zmRead);
    zip.Extract(L"sub/dir/deep.bin", flat, false);
    EXPECT_EQ(Tree(flat), (std::vector<std::wstring>{L"deep.bin"}));
    EXPECT_EQ(ReadFileBytes(flat + L"deep.bin"), big);
}

namespace {

struct HostileCase {
    const char* what;
    std::function<std::string()> archive;  // the archive's bytes
    bool openFails;                        // refused when opened, else when the entry is extracted
    std::string why;                       // a piece of the error's text
};

// An archive of one entry whose bytes are damaged by `damage` (offsets of its records given).
std::string Damaged(const std::string& name, const std::function<void(zt::BuiltZip&)>& damage,
                    std::uint16_t flags = 0) {
    zt::BuiltZip zip = zt::BuildZip({{name, SampleText(400 * 1024, 3), zt::kDeflated, flags}});
    damage(zip);
    return zip.bytes;
}

std::string Named(const std::string& name) {
    return zt::BuildZip({{name, "escaped!"}}).bytes;
}

}  // namespace

TEST(ZipFile, RefusesDamagedAndHostileArchivesWithoutWritingAnything) {
    // Names that would reach the drive's root, another drive or the folder above.
    const std::string escapee = "qde-escape-" + std::to_string(GetCurrentProcessId()) + ".txt";
    const std::string leaves = "leaves the target folder";
    const auto none = [](zt::BuiltZip&) {};
    const HostileCase cases[] = {
        {"../x", [] { return Named("../sentinel.txt"); }, false, leaves},
        {"..\\x", [] { return Named("..\\sentinel.txt"); }, false, leaves},
        {"a/../../x", [] { return Named("a/../../sentinel.txt"); }, false, leaves},
        {"C:\\x", [&] { return Named("C:\\" + escapee); }, false, leaves},
        {"C:x", [&] { return Named("C:" + escapee); }, false, leaves},
        {"\\x", [&] { return Named("\\" + escapee); }, false, leaves},
        {"/x", [&] { return Named("/" + escapee); }, false, leaves},
        {"x::$DATA", [] { return Named("victim.bin::$DATA"); }, false, "contains \":\""},
        {"encrypted", [&] { return Damaged("victim.bin", none, 1); }, false, "is encrypted"},
        {"wrong CRC-32 (found after all the data)",
         [] {
             return Damaged("victim.bin", [](zt::BuiltZip& z) {
                 zt::Put32(z.bytes, z.entries[0].local + zt::local::kCrc, 0x12345678);
                 zt::Put32(z.bytes, z.entries[0].central + zt::central::kCrc, 0x12345678);
             });
         },
         false, "CRC-32 mismatch"},
        {"corrupt compressed data halfway",
         [] {
             return Damaged("victim.bin", [](zt::BuiltZip& z) {
                 const std::size_t middle = (z.entries[0].data + z.directory) / 2;
                 for (std::size_t i = 0; i < 64; ++i) z.bytes[middle + i] = static_cast<char>(0xFF);
             });
         },
         false, "victim.bin"},
        {"truncated at the end", [] { return Damaged("victim.bin", [](zt::BuiltZip& z) { z.bytes.pop_back(); }); },
         true, "end of central directory not found"},
        {"truncated halfway",
         [] { return Damaged("victim.bin", [](zt::BuiltZip& z) { z.bytes.resize(z.bytes.size() / 2); }); }, true,
         "end of central directory not found"},
        {"empty file", [] { return std::string(); }, true, "end of central directory not found"},
        {"central directory pointing past the file",
         [] {
             return Damaged("victim.bin", [](zt::BuiltZip& z) {
                 zt::Put32(z.bytes, z.end + zt::end::kDirectoryOffset, static_cast<std::uint32_t>(z.bytes.size()));
             });
         },
         true, "central directory lies outside the file"},
    };

    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        // box\archive.zip, box\sentinel.txt, box\target\victim.bin: the target
        // folder and what lies beside it.
        TempFolder box(L"box");
        const std::wstring archive = box / L"archive.zip";
        const std::wstring target = box / L"target\\";
        MakeFolder(target);
        WriteFileBytes(box / L"sentinel.txt", "sentinel");
        WriteFileBytes(target + L"victim.bin", "old content");
        WriteFileBytes(archive, c.archive());
        const std::vector<std::wstring> before = Tree(box.Path());

        std::wstring text;
        {
            vcl::TZipFile zip;
            text = ErrorOf([&] {
                zip.Open(archive, vcl::zmReadWrite);
                ASSERT_FALSE(c.openFails) << "opened";
                for (int i = 0; i < zip.FileCount(); ++i) zip.Extract(zip.FileName(i), target, true);
            });
        }
        EXPECT_EQ(text.rfind(L"Invalid ZIP archive \"" + archive + L"\": ", 0), 0u) << Narrow(text);
        EXPECT_NE(Narrow(text).find(c.why), std::string::npos) << Narrow(text);
        EXPECT_EQ(Tree(box.Path()), before) << "nothing added, no working file left";
        EXPECT_EQ(ReadFileBytes(target + L"victim.bin"), "old content");
        EXPECT_EQ(ReadFileBytes(box / L"sentinel.txt"), "sentinel");
        for (const std::wstring& outside : {L"C:\\" + vcl::Utf8ToWide(escapee), L"\\" + vcl::Utf8ToWide(escapee)})
            EXPECT_FALSE(Exists(outside)) << Narrow(outside);
    }
}

// What the installation relies on: an archive it can't open for reading and
// writing is an error naming the file, and so is a name the archive lacks.
TEST(ZipFile, OpenErrorsNameTheFile) {
    TempFolder dir;
    const std::string bytes = zt::BuildZip({{"a.txt", "a"}}).bytes;
    for (const wchar_t* name : {L"readonly.zip", L"held.zip", L"good.zip"}) WriteFileBytes(dir / name, bytes);
    SetReadOnly(dir / L"readonly.zip", true);
    HeldFile held(dir / L"held.zip", FILE_SHARE_READ | FILE_SHARE_WRITE);

    const struct {
        std::wstring archive;
        vcl::TZipMode mode;
    } refused[] = {
        {dir / L"missing.zip", vcl::zmRead},
        {dir / L"readonly.zip", vcl::zmReadWrite},
        {dir / L"held.zip", vcl::zmReadWrite},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(Narrow(c.archive));
        vcl::TZipFile zip;
        const std::wstring text = ErrorOf([&] { zip.Open(c.archive, c.mode); });
        const std::wstring start = L"Cannot open file \"" + c.archive + L"\". ";
        EXPECT_EQ(text.rfind(start, 0), 0u) << Narrow(text);
        EXPECT_GT(text.size(), start.size()) << "the system's reason follows";
    }

    vcl::TZipFile zip;
    zip.Open(dir / L"readonly.zip", vcl::zmRead);  // reading alone is allowed
    EXPECT_EQ(zip.FileCount(), 1);
    zip.Open(dir / L"good.zip", vcl::zmReadWrite);
    EXPECT_EQ(ErrorOf([&] { zip.Extract(L"b.txt", dir.Path(), true); }),
              L"File \"b.txt\" not found in ZIP archive \"" + (dir / L"good.zip") + L"\"");
    // A target that can't be replaced keeps its content and leaves no working file.
    MakeFolder(dir / L"out\\");
    WriteFileBytes(dir / L"out\\a.txt", "old");
    SetReadOnly(dir / L"out\\a.txt", true);
    const std::wstring text = ErrorOf([&] { zip.Extract(L"a.txt", dir / L"out\\", true); });
    EXPECT_EQ(text.rfind(L"Cannot create file \"" + (dir / L"out\\a.txt") + L"\". ", 0), 0u) << Narrow(text);
    EXPECT_EQ(ReadFileBytes(dir / L"out\\a.txt"), "old");
    EXPECT_EQ(ListFolder(dir / L"out\\"), (std::vector<std::wstring>{L"a.txt"}));
    SetReadOnly(dir / L"out\\a.txt", false);
    SetReadOnly(dir / L"readonly.zip", false);

    // Relative names are reported by their full path, and never by the name
    // the entry is written under before it is complete.
    wchar_t previous[MAX_PATH] = L"";
    GetCurrentDirectoryW(MAX_PATH, previous);
    SetCurrentDirectoryW(dir.Path().c_str());
    MakeFolder(dir / L"rel\\a.txt\\");  // a folder where the file should go
    const std::wstring relative = ErrorOf([&] { zip.Extract(L"a.txt", L"rel", true); });
    EXPECT_EQ(relative.rfind(L"Cannot create file \"" + (dir / L"rel\\a.txt") + L"\". ", 0), 0u) << Narrow(relative);
    EXPECT_EQ(ListFolder(dir / L"rel\\"), (std::vector<std::wstring>{L"a.txt"}));
    const std::wstring missing = ErrorOf([] { vcl::TZipFile().Open(L"nothing.zip", vcl::zmRead); });
    EXPECT_EQ(missing.rfind(L"Cannot open file \"" + (dir / L"nothing.zip") + L"\". ", 0), 0u) << Narrow(missing);
    SetCurrentDirectoryW(previous);
}
