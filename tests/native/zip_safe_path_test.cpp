// Catches a ZIP entry name that would write outside the target folder (climbing
// out, naming a root, a share or a drive), or into something other than the
// file it names: a stream, a device (NUL, con.txt, COM¹), a name Windows would
// change (trailing dots and blanks); and refusals that do not name the archive
// and the entry.
#include <gtest/gtest.h>

#include "zip/ZipReader.h"

namespace qde::zip {
namespace {

const std::string kArchive = "C:\\Temp\\QDE_cz_v11.zip";

Entry Named(std::string name) {
    Entry entry{};
    entry.rawName = name;
    entry.name = std::move(name);
    return entry;
}

TEST(SafeEntryPath, SplitsNamesIntoComponents) {
    struct Case {
        std::string name;
        std::vector<std::string> components;
        bool isFolder;
    };
    const Case cases[] = {
        {"QDE_cz_v11.exe", {"QDE_cz_v11.exe"}, false},
        {"dir/", {"dir"}, true},
        {"dir\\", {"dir"}, true},
        {"dir/sub/file.exe", {"dir", "sub", "file.exe"}, false},
        {"dir\\sub/file", {"dir", "sub", "file"}, false},
        {"./a//b/./c", {"a", "b", "c"}, false},
        {"a/b/", {"a", "b"}, true},
        {"..a/a..b/.hidden", {"..a", "a..b", ".hidden"}, false},
        {"\xC4\x8D"
         "e\xC5\xA1tina.txt",
         {"\xC4\x8D"
          "e\xC5\xA1tina.txt"},
         false},
        {"console.txt", {"console.txt"}, false},  // only the device names themselves are devices
        {"COM10.txt", {"COM10.txt"}, false},
        {"LPT\xE2\x81\xB4", {"LPT\xE2\x81\xB4"}, false},  // superscript four is no port
        {"COM\xC2\xB9x", {"COM\xC2\xB9x"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SafePath path = SafeEntryPath(Named(c.name), kArchive);
        EXPECT_EQ(path.components, c.components);
        EXPECT_EQ(path.isFolder, c.isFolder);
    }
}

TEST(SafeEntryPath, RefusesNamesThatEscapeOrMislead) {
    const std::string leaves = "leaves the target folder";
    const std::string control = "contains a control character";
    const std::string forbidden = "contains a character Windows does not allow in file names";
    const std::string trailing = "has a part ending in a dot or blank";
    const std::string device = "names a Windows device";
    const std::string nothing = "names no file or folder";
    const struct {
        std::string name;
        std::string why;  // the message after `entry name "<name>" `
    } cases[] = {
        {"../x", leaves},
        {"..", leaves},
        {"a/../../x", leaves},
        {"a\\..\\..\\x", leaves},
        {"a/..", leaves},
        {"/x", leaves},
        {"\\x", leaves},
        {"//server/share/x", leaves},
        {"\\\\?\\C:\\x", leaves},
        {"C:x", leaves},
        {"C:\\x", leaves},
        {"c:/x", leaves},
        {"x:y", leaves},  // drive X, its current folder
        {"file:stream", "contains \":\""},
        {"dir/file:stream", "contains \":\""},
        {std::string("a\0b", 3), control},
        {std::string("a\0", 2), control},
        {"a\nb", control},
        {"a\x7F", control},
        {"a?b", forbidden},
        {"dir/*", forbidden},
        {"a<b>", forbidden},
        {"a|b", forbidden},
        {"a\"b", forbidden},
        {"x.", trailing},
        {"dir /x", trailing},
        {"...", trailing},
        {"a/.../b", trailing},
        {"NUL", device},
        {"con.txt", device},
        {"dir/Lpt1", device},
        {"aux.tar.gz", device},
        // Blanks between the device and the extension are dropped by Windows.
        {"CON .txt", device},
        {"NUL..x", device},
        {"COM1 .exe", device},
        {"dir/prn  .log", device},
        {"COM0", device},
        {"lpt0.txt", device},
        // Superscript one, two and three count as digits of a port.
        {"COM\xC2\xB9", device},
        {"com\xC2\xB2.txt", device},
        {"COM\xC2\xB3 .x", device},
        {"LPT\xC2\xB9", device},
        {"dir/LPT\xC2\xB2.log", device},
        {"lpt\xC2\xB3", device},
        {".", nothing},
        {"./", nothing},
        {".//./", nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.name));
        try {
            SafeEntryPath(Named(c.name), kArchive);
            ADD_FAILURE() << "accepted";
        } catch (const ZipError& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.rfind("Invalid ZIP archive \"" + kArchive + "\": entry name \"", 0), 0u) << message;
            EXPECT_EQ(message.size() - message.rfind(c.why), c.why.size()) << message;
            for (const char ch : message) EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << message;
        }
    }
}

TEST(SafeEntryPath, MessagesNameTheArchiveAndTheEntry) {
    const auto messageFor = [](const std::string& name) {
        try {
            SafeEntryPath(Named(name), kArchive);
        } catch (const ZipError& error) {
            return std::string(error.what());
        }
        return std::string("accepted");
    };
    EXPECT_EQ(messageFor("../x"),
              "Invalid ZIP archive \"C:\\Temp\\QDE_cz_v11.zip\": entry name \"../x\" leaves the target folder");
    EXPECT_EQ(messageFor(std::string("a\0b", 3)),
              "Invalid ZIP archive \"C:\\Temp\\QDE_cz_v11.zip\": entry name \"a\\x00b\" contains a control character");
    EXPECT_EQ(messageFor(""), "Invalid ZIP archive \"C:\\Temp\\QDE_cz_v11.zip\": entry name is empty");
}

}  // namespace
}  // namespace qde::zip
