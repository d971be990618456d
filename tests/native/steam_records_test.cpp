// Catches a reader of Steam's records that misses a library or the game's
// install folder in records as Steam writes them on Windows, on Linux and in a
// Proton prefix; or that takes something from a broken or hostile record: one
// cut short, malformed, nested past 32 levels or over the size limit, a path
// that is not valid UTF-8, an install folder that is more than one plain name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "steam/SteamRecords.h"

namespace steam {
namespace {

using Folders = std::vector<std::string>;

// Windows Steam since 2021: the root library first, every block in Steam's own
// layout (tabs, empty label, the apps each library holds).
const std::string kWindowsLibraries = R"("libraryfolders"
{
	"contentstatsid"		"-4538782317542398125"
	"0"
	{
		"path"		"C:\\Program Files (x86)\\Steam"
		"label"		""
		"contentid"		"2951476138025587143"
		"totalsize"		"0"
		"update_clean_bytes_tally"		"48213722"
		"time_last_update_corruption"		"0"
		"apps"
		{
			"228980"		"423156781"
			"250820"		"5428191042"
		}
	}
	"1"
	{
		"path"		"D:\\Hry\\Steam Knihovna čeština"
		"label"		"Hry"
		"contentid"		"7723400165520983921"
		"totalsize"		"1000202039296"
		"update_clean_bytes_tally"		"0"
		"time_last_update_corruption"		"0"
		"apps"
		{
			"792164"		"61234567"
		}
	}
}
)";

// Before 2021: paths as values, numbered from 1, the root not listed.
const std::string kOldLibraries = R"("LibraryFolders"
{
	"TimeNextStatsReport"		"1600000000"
	"ContentStatsID"		"1234567890123456789"
	"1"		"D:\\Games\\Steam Library"
	"2"		"E:\\SteamLibrary"
}
)";

// What Proton's stub steam.exe writes into a prefix (Steam launched the game):
// root key "LibraryFolders", the real libraries through Z:, blocks numbered from 0.
const std::string kProtonLibraries = R"("LibraryFolders"
{
	"0"
	{
		"path"		"Z:\\home\\deck\\.local\\share\\Steam"
	}
	"1"
	{
		"path"		"Z:\\run\\media\\deck\\SD card"
	}
}
)";

// The same stub in Proton 6.3 and older: the old value form, numbered from 1.
const std::string kOldProtonLibraries = R"("LibraryFolders"
{
	"1"		"Z:\\home\\deck\\.local\\share\\Steam"
	"2"		"Z:\\run\\media\\deck\\SD card"
}
)";

// Linux Steam on a Steam Deck: Unix paths, the SD card mounted by label.
const std::string kLinuxLibraries = R"("libraryfolders"
{
	"contentstatsid"		"-1234567890123456789"
	"0"
	{
		"path"		"/home/deck/.local/share/Steam"
		"label"		""
		"contentid"		"1111111111111111111"
		"totalsize"		"0"
		"update_clean_bytes_tally"		"0"
		"time_last_update_corruption"		"0"
		"apps"
		{
			"228980"		"123456789"
		}
	}
	"1"
	{
		"path"		"/run/media/deck/SD card"
		"label"		""
		"contentid"		"2222222222222222222"
		"totalsize"		"0"
		"mounted"		"1"
		"apps"
		{
			"792164"		"61234567"
		}
	}
}
)";

// An app manifest in Steam's layout: its root is AppState, so LibraryFolders must give nothing for
// it while InstallDir finds its installdir. Its last brace also sets how far the cut-short loop
// goes.
const std::string kManifest = R"("AppState"
{
	"appid"		"792164"
	"Universe"		"1"
	"name"		"Quill Dawn - Embers"
	"StateFlags"		"4"
	"installdir"		"Quill Dawn - Embers"
	"LastUpdated"		"1700000000"
	"SizeOnDisk"		"61234567"
	"buildid"		"12345678"
	"LastOwner"		"76561198000000000"
	"UserConfig"
	{
		"language"		"english"
	}
	"MountedDepots"
	{
		"792165"		"4815162342108"
	}
}
)";

// A library list of one block per path, numbered from 0.
std::string NewFormat(const std::vector<std::string>& quotedPaths) {
    // Builds the current library list with one block per path, keyed "0", "1" and so on. Each path
    // is passed already quoted, so escapes and invalid bytes reach the reader exactly as written.
    // For example, NewFormat({"\"/a\""}) gives a root named libraryfolders holding block "0" with
    // "path" "/a".
    std::string text = "\"libraryfolders\"\n{\n";
    for (std::size_t i = 0; i < quotedPaths.size(); ++i) {
        text += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t" + quotedPaths[i] + "\n\t}\n";
    }
    return text + "}\n";
}

std::string Manifest(const std::string& quotedInstallDir) {
    // A minimal AppState record with an appid and the given installdir. The value arrives already
    // quoted, so the escape and byte cases in OnlyAPlainFolderName reach the reader as written.
    return "\"AppState\"\n{\n\t\"appid\"\t\t\"792164\"\n\t\"installdir\"\t\t" + quotedInstallDir + "\n}\n";
}

// All five samples expect the same result: every library path in file order. This holds whether a
// library is a block with "path" or a plain value, whether the root is spelled libraryfolders or
// LibraryFolders, and whether numbering starts at 0 or 1.
TEST(LibraryFolders, BothFormatsAsSteamWritesThem) {
    const struct {
        const char* name;
        // A reference is enough because every case binds to one of the namespace-scope texts
        // above, which outlive the array.
        const std::string& text;
        Folders folders;
    } cases[] = {
        {"Windows", kWindowsLibraries, {"C:\\Program Files (x86)\\Steam", "D:\\Hry\\Steam Knihovna čeština"}},
        {"before 2021", kOldLibraries, {"D:\\Games\\Steam Library", "E:\\SteamLibrary"}},
        {"Proton", kProtonLibraries, {"Z:\\home\\deck\\.local\\share\\Steam", "Z:\\run\\media\\deck\\SD card"}},
        {"Proton 6.3 and older",
         kOldProtonLibraries,
         {"Z:\\home\\deck\\.local\\share\\Steam", "Z:\\run\\media\\deck\\SD card"}},
        {"Linux", kLinuxLibraries, {"/home/deck/.local/share/Steam", "/run/media/deck/SD card"}},
    };
    // The whole vector is compared, so a missing, extra or reordered path fails, and the label
    // names the sample.
    for (const auto& c : cases) EXPECT_EQ(LibraryFolders(c.text), c.folders) << c.name;
}

TEST(LibraryFolders, KeysNumberingEscapesAndLayout) {
    const struct {
        const char* name;
        // Held by value, not by reference as in the test above, because several texts are built on
        // the spot by NewFormat.
        std::string text;
        Folders folders;
    } cases[] = {
        {"keys in any case",
         "\"LIBRARYFOLDERS\" { \"0\" { \"PATH\" \"/a\" } \"1\" { \"Path\" \"/b\" } }",
         {"/a", "/b"}},
        {"old format numbered from 0", "\"libraryfolders\" { \"0\" \"/a\" \"1\" \"/b\" }", {"/a", "/b"}},
        {"file order, not number order", "\"libraryfolders\" { \"2\" \"/two\" \"1\" \"/one\" }", {"/two", "/one"}},
        {"both forms in one file",
         "\"libraryfolders\" { \"1\" \"/old\" \"2\" { \"path\" \"/new\" } }",
         {"/old", "/new"}},
        {"non-numeric siblings skipped",
         "\"libraryfolders\" { \"contentstatsid\" \"/x\" \"-1\" \"/y\" \"1a\" \"/z\" \"\" \"/w\" \"1\" \"/a\" }",
         {"/a"}},
        {"block without a path, empty path",
         "\"libraryfolders\" { \"0\" { \"label\" \"x\" } \"1\" { \"path\" \"\" } \"2\" \"\" \"3\" \"/a\" }",
         {"/a"}},
        {"the first path of a block",
         "\"libraryfolders\" { \"0\" { \"path\" { } \"path\" \"/a\" \"path\" \"/b\" } }",
         {"/a"}},
        {"escaped quote and backslash", NewFormat({R"("D:\\Steam \"X\"\\Lib")"}), {"D:\\Steam \"X\"\\Lib"}},
        {"\\\\n is a backslash and n", NewFormat({R"("D:\\new\\tmp")"}), {"D:\\new\\tmp"}},
        {"\\n and \\t are control characters", NewFormat({R"("D:\new")", R"("D:\tmp")", R"("/ok")"}), {"/ok"}},
        {"other escapes kept as written", NewFormat({R"("D:\Games\Steam")"}), {"D:\\Games\\Steam"}},
        {"comments", "// by hand\n\"libraryfolders\" // root\n{ // open\n\"1\" \"/a\" // one\n} // end", {"/a"}},
        {"bare tokens",
         "libraryfolders\n{\n\t0\n\t{\n\t\tpath /home/deck/Steam\n\t}\n\t1 D:\\Games\n}",
         {"/home/deck/Steam", "D:\\Games"}},
        {"a slash inside a bare token", "libraryfolders { 0 /a//b }", {"/a//b"}},
        {"Windows line ends and a byte order mark",
         "\xEF\xBB\xBF\"libraryfolders\"\r\n{\r\n\t\"1\"\t\t\"/a\"\r\n}\r\n",
         {"/a"}},
        {"no space between tokens", "\"libraryfolders\"{\"1\"{\"path\"\"/a\"}\"2\"\"/b\"}", {"/a", "/b"}},
        {"the first root of that name", "\"AppState\" { \"1\" \"/x\" } \"libraryfolders\" { \"1\" \"/a\" }", {"/a"}},
        {"a second root is not read",
         "\"libraryfolders\" { \"1\" \"/a\" } \"libraryfolders\" { \"1\" \"/b\" }",
         {"/a"}},
        {"nothing outside the root",
         "\"libraryfolders\" { \"1\" \"/a\" } \"x\" { \"2\" \"/b\" \"3\" { \"path\" \"/c\" } }",
         {"/a"}},
        {"no content", "\"libraryfolders\" { }", {}},
    };
    // Each case's label names the rule it checks, so a failure points at one rule.
    for (const auto& c : cases) EXPECT_EQ(LibraryFolders(c.text), c.folders) << c.name;
}

// Each of these byte strings is not valid UTF-8. The path holding one is expected to be dropped on
// its own, not the whole record.
TEST(LibraryFolders, PathThatIsNotValidUtf8IsLeftOutAlone) {
    for (const char* bad :
         {"\"/a\xFF\"", "\"/a\xC4\"", "\"/\xC0\xAF\"", "\"/\xED\xA0\x80\"", "\"/\xF4\x90\x80\x80\""}) {
        // The bad path sits between "/before" and a valid multibyte path. The expectation
        // therefore shows that the reader keeps the entries on both sides and does not strip or
        // replace the valid letter.
        EXPECT_EQ(LibraryFolders(NewFormat({"\"/before\"", bad, "\"/č\""})), (Folders{"/before", "/č"}))
            << testing::PrintToString(std::string(bad));
    }
    // A label that is not text harms nothing.
    EXPECT_EQ(LibraryFolders("\"libraryfolders\" { \"0\" { \"label\" \"\xFF\x01\" \"path\" \"/a\" } }"), Folders{"/a"});
}

// A text that is not whole or not KeyValues gives nothing at all.
TEST(LibraryFolders, FaultsOfFormGiveNothing) {
    // Every case here breaks the text as a whole, and the expectation is an empty list even when
    // valid paths come before the fault. For example, "unterminated string" holds a good "/a", yet
    // it must give nothing rather than a partial list.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"other record", kManifest},
        {"root is a value", "\"libraryfolders\" \"/a\""},
        {"unterminated string", "\"libraryfolders\" { \"1\" \"/a\" \"2\" \"/b }"},
        {"escaped last quote", "\"libraryfolders\" { \"1\" \"/a\\\" }"},
        {"closing brace missing", "\"libraryfolders\" { \"1\" \"/a\""},
        {"closing brace too many", "\"libraryfolders\" { \"1\" \"/a\" } }"},
        {"block without a key", "\"libraryfolders\" { { \"1\" \"/a\" } }"},
        {"key without a value", "\"libraryfolders\" { \"1\" \"/a\" \"2\" }"},
        {"opening brace first", "{ \"libraryfolders\" { \"1\" \"/a\" } }"},
        {"NUL outside a string", std::string("\"libraryfolders\" { \"1\" \"/a\" ") + '\0' + " \"/b\" }"},
        {"control byte outside a string", "\"libraryfolders\" { \"1\" \"/a\" \x01 \"/b\" }"},
        {"binary bytes", std::string("\x7F\x45\x4C\x46\x02\x01\x01\x00\x00\x00", 10)},
        {"comment hides the closing brace", "\"libraryfolders\" { \"1\" \"/a\" // }"},
    };
    // Every case is compared with an empty list.
    for (const auto& c : cases) EXPECT_EQ(LibraryFolders(c.text), Folders{}) << c.name;
}

// Every prefix of each sample that lacks its final closing brace must give nothing. ASSERT stops
// at the first failing prefix instead of reporting thousands.
TEST(SteamRecords, EveryCutShortRecordGivesNothing) {
    for (const std::string* text :
         {&kWindowsLibraries, &kOldLibraries, &kProtonLibraries, &kOldProtonLibraries, &kLinuxLibraries}) {
        // rfind gives the offset of the final '}', so substr(0, size) for size up to lastBrace
        // never includes it. For example, with the brace at offset 120, the longest prefix tried
        // is 120 bytes: everything before the brace.
        const std::size_t lastBrace = text->rfind('}');
        for (std::size_t size = 0; size <= lastBrace; ++size) {
            ASSERT_EQ(LibraryFolders(text->substr(0, size)), Folders{}) << text->substr(0, size);
        }
    }
    // The same check for the manifest, where every cut-short prefix must make InstallDir return
    // nullopt.
    for (std::size_t size = 0; size <= kManifest.rfind('}'); ++size) {
        ASSERT_EQ(InstallDir(kManifest.substr(0, size)), std::nullopt) << kManifest.substr(0, size);
    }
}

// The root counts as level 1 and nested(depth) adds depth - 1 blocks inside it. So nested(32)
// holds 31 "x" blocks, 32 levels in all, and is read. nested(33) has 33 levels, and the whole
// record gives nothing, "/a" included.
TEST(SteamRecords, NestingUpTo32Deep) {
    const auto nested = [](int depth) {
        std::string text = "\"libraryfolders\" { \"1\" \"/a\" ";
        // Blocks are opened and closed in equal numbers, so depth is the only fault nested(33)
        // has.
        for (int i = 1; i < depth; ++i) text += "\"x\" { ";
        for (int i = 1; i < depth; ++i) text += "} ";
        return text + "}";
    };
    EXPECT_EQ(LibraryFolders(nested(32)), Folders{"/a"});
    EXPECT_EQ(LibraryFolders(nested(33)), Folders{});
    // Far deeper than the reader goes, as large as a record may be.
    std::string deep = "\"libraryfolders\" { \"1\" \"/a\" ";
    while (deep.size() + 6 <= kMaxRecordBytes) deep += "\"x\" {";
    // Depth alone exceeds the limit many times over here, and the expectation is still an empty
    // list.
    EXPECT_EQ(LibraryFolders(deep), Folders{});
}

TEST(SteamRecords, RecordsLargerThanTheLimitAreNotRead) {
    // Pads text to exactly size bytes with a comment that runs to the end: two slashes plus size -
    // text.size() - 2 letters. For example, a 120-byte text padded to 200 gets "//" and 78 x's. A
    // comment does not change what is read.
    const auto padded = [](const std::string& text, std::size_t size) {
        return text + "//" + std::string(size - text.size() - 2, 'x');
    };
    // The limit is inclusive. A record of exactly kMaxRecordBytes still gives both paths, and one
    // byte more gives nothing.
    EXPECT_EQ(LibraryFolders(padded(kOldLibraries, kMaxRecordBytes)).size(), 2u);
    EXPECT_EQ(LibraryFolders(padded(kOldLibraries, kMaxRecordBytes + 1)), Folders{});
    // The same boundary applies to InstallDir.
    EXPECT_EQ(InstallDir(padded(kManifest, kMaxRecordBytes)), "Quill Dawn - Embers");
    EXPECT_EQ(InstallDir(padded(kManifest, kMaxRecordBytes + 1)), std::nullopt);
}

// Together these cases show the rules. The installdir key and the AppState root match in any case.
// Only a string value directly under the root counts, and the first one wins. A block of that name
// is passed over. The result is nullopt when the key is missing, the record is another kind, or
// the root is a value.
TEST(InstallDir, TheGamesFolderName) {
    const struct {
        const char* name;
        std::string text;
        std::optional<std::string> dir;
    } cases[] = {
        {"as Steam writes it", kManifest, "Quill Dawn - Embers"},
        {"older capitals", "\"AppState\" { \"appID\" \"792164\" \"installDir\" \"Embers\" }", "Embers"},
        {"root in other case", "\"appstate\" { \"INSTALLDIR\" \"Embers\" }", "Embers"},
        {"Czech letters", Manifest("\"Quill Dawn - Embers čeština\""), "Quill Dawn - Embers čeština"},
        {"escaped quote", Manifest(R"("Embers \"CZ\"")"), "Embers \"CZ\""},
        {"dots inside", Manifest("\"..Embers..\""), "..Embers.."},
        {"the first one", "\"AppState\" { \"installdir\" \"A\" \"installdir\" \"B\" }", "A"},
        {"a block of that name is no value", "\"AppState\" { \"installdir\" { } \"installdir\" \"A\" }", "A"},
        {"missing", "\"AppState\" { \"appid\" \"792164\" }", std::nullopt},
        {"other record", kWindowsLibraries, std::nullopt},
        {"root is a value", "\"AppState\" \"x\" \"installdir\" \"Embers\"", std::nullopt},
    };
    // Each case compares the optional itself, so a found value where nullopt is expected also
    // fails.
    for (const auto& c : cases) EXPECT_EQ(InstallDir(c.text), c.dir) << c.name;
}

// A manifest may never lead out of steamapps/common, nor name what no folder can be.
TEST(InstallDir, OnlyAPlainFolderName) {
    // Each value must be refused. The list covers: empty; only dots or spaces; either kind of
    // separator; a drive prefix; a double-backslash prefix; escaped tab and newline; control
    // bytes; bytes that are not valid UTF-8. Since "..Embers.." is accepted above, dots are
    // refused only when nothing else is there.
    for (const char* quoted : {
             R"("")",           R"(".")",
             R"("..")",         R"("...")",
             R"(". .")",        R"(".. ")",
             R"("  ")",         R"("..\\..\\Windows")",
             R"("../../etc")",  R"("a/b")",
             R"("a\\b")",       R"("C:\\Games")",
             R"("C:Games")",    R"("\\\\server\\share")",
             R"("Embers\tCZ")", R"("Embers\nCZ")",
             "\"Embers\x01\"",  "\"Embers\x7F\"",
             "\"Embers\xFF\"",  "\"Embers\xC4\"",
         }) {
        // PrintToString shows the exact bytes of a failing value in the message.
        EXPECT_EQ(InstallDir(Manifest(quoted)), std::nullopt) << testing::PrintToString(std::string(quoted));
    }
}

// Only a StateFlags that says the game is not wholly there counts; a manifest
// that says nothing of it, or nonsense, is not held against the game.
TEST(InstallIncomplete, WhatStateFlagsSay) {
    // Builds a manifest with StateFlags between appid and installdir, so only the flags value
    // changes between cases.
    const auto withFlags = [](const std::string& quoted) {
        return "\"AppState\" { \"appid\" \"792164\" \"StateFlags\" " + quoted + " \"installdir\" \"A\" }";
    };
    // By these cases, complete means a decimal value of 4, with leading zeros or the 4096 bit
    // allowed. For example, 4100 = 4096 + 4 is complete, 6 = 4 + 2 is not, and 0 lacks the 4. A
    // value that does not parse, a missing key, a nested key, a cut-short record or another kind
    // of record all give false.
    const struct {
        std::string text;
        bool incomplete;
    } cases[] = {
        {kManifest, false},
        {withFlags("\"4\""), false},
        {withFlags("\"0004\""), false},
        {withFlags("\"4100\""), false},  // 4 with a bit Steam adds that says no work under way (4096)
        {withFlags("\"6\""), true},      // update required
        {withFlags("\"1026\""), true},   // update required and started
        {withFlags("\"260\""), true},    // update running
        {withFlags("\"516\""), true},    // update paused
        {withFlags("\"2052\""), true},   // uninstalling
        {withFlags("\"1\""), true},
        {withFlags("\"0\""), true},
        {withFlags("\"\""), false},
        {withFlags("\"-4\""), false},
        {withFlags("\"4x\""), false},
        {withFlags("\"99999999999999999999999\""), false},
        {"\"AppState\" { \"stateflags\" \"2\" }", true},
        {"\"AppState\" { \"StateFlags\" \"6\"", false},  // cut short: nothing
        {"\"AppState\" { \"x\" { \"StateFlags\" \"6\" } }", false},
        {kWindowsLibraries, false},
    };
    // The record text is printed with a failure, since these cases carry no names.
    for (const auto& c : cases) EXPECT_EQ(InstallIncomplete(c.text), c.incomplete) << c.text;
}

// By these cases, Unix means a leading '/', "//server/share" included. Windows means an ASCII
// letter, a colon and either kind of separator, or two backslashes followed by a name. Everything
// else is Relative. That covers an empty string, a drive with no separator, a digit or non-ASCII
// byte before the colon, one leading backslash, a bare or tripled backslash pair, "./" and "~".
TEST(KindOf, HowAPathIsWritten) {
    const struct {
        const char* path;
        PathKind kind;
    } cases[] = {
        {"/home/deck/.local/share/Steam", PathKind::Unix},
        {"/", PathKind::Unix},
        {"//server/share", PathKind::Unix},
        {"C:\\Program Files (x86)\\Steam", PathKind::Windows},
        {"c:/program files (x86)/steam", PathKind::Windows},
        {"Z:\\home\\deck", PathKind::Windows},
        {"D:\\", PathKind::Windows},
        {"\\\\server\\share", PathKind::Windows},
        {"\\\\?\\C:\\Steam", PathKind::Windows},
        {"", PathKind::Relative},
        {"C:", PathKind::Relative},
        {"C:Steam", PathKind::Relative},
        {"1:\\Steam", PathKind::Relative},
        {"\xC4\x8C:\\Steam", PathKind::Relative},
        {"\\Steam", PathKind::Relative},
        {"\\\\", PathKind::Relative},
        {"\\\\\\server", PathKind::Relative},
        {"Steam\\Library", PathKind::Relative},
        {"steamapps", PathKind::Relative},
        {"./Steam", PathKind::Relative},
        {"~/.steam/steam", PathKind::Relative},
    };
    // The path is printed with a failure, since these cases carry no names.
    for (const auto& c : cases) EXPECT_EQ(KindOf(c.path), c.kind) << c.path;
}

}  // namespace
}  // namespace steam
