// Catches an application title that keeps the program's folder or anything from
// the first dot on, changes its first character, or cuts a long path short. The
// lowering is the C library's towlower here (the Windows build passes the
// system's own rules).
#include <gtest/gtest.h>

#include <clocale>
#include <cwctype>
#include <string>

#include "AppTitle.h"

namespace qde {
namespace {

void LowerWithTowlower(std::wstring& text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
}

class AppTitle : public testing::Test {
protected:
    // Czech capitals lower only under a locale that knows them.
    void SetUp() override {
        previous_ = std::setlocale(LC_CTYPE, nullptr);
        if (!std::setlocale(LC_CTYPE, "C.UTF-8") && !std::setlocale(LC_CTYPE, "C.utf8"))
            GTEST_SKIP() << "no C.UTF-8 locale";
    }
    void TearDown() override { std::setlocale(LC_CTYPE, previous_.c_str()); }

private:
    std::string previous_;
};

TEST_F(AppTitle, NameWithoutFolderCutBeforeTheFirstDotRestLowered) {
    const struct {
        std::wstring path, title;
    } cases[] = {
        {L"C:\\Downloads\\SETUP.EXE", L"Setup"},
        {L"C:\\Downloads\\Setup.Full.exe", L"Setup"},
        {L"Z:\\x\\QDE_cz_v12.exe", L"Qde_cz_v12"},
        {L"noextension", L"noextension"},
        {L"\\\\server\\share\\MiXeD.Name.EXE", L"Mixed"},
        {L"C:\\a.b\\ČEŠTINA.exe", L"Čeština"},
        {L"C:/forward/slashes/APP.exe", L"App"},
        {L"C:SETUP.EXE", L"Setup"},  // drive-relative: the drive is not part of the name
        {L"lower.exe", L"lower"},    // the first character is kept, not raised
        {L"X.exe", L"X"},
        {L"X", L"X"},
        // Names with nothing before the dot, or no name at all, give an empty title.
        {L"C:\\dir\\.hidden.exe", L""},
        {L"C:\\dir\\", L""},
        {L"", L""},
        {L"ŽLUŤOUČKÝ KŮŇ.EXE", L"Žluťoučký kůň"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
        EXPECT_EQ(TitleFromProgramPath(c.path, &LowerWithTowlower), c.title);
    }
}

TEST_F(AppTitle, TheLoweringFunctionSeesOnlyTheCharactersAfterTheFirst) {
    static std::wstring seen;
    seen.clear();
    const LowerCaseFn record = [](std::wstring& text) {
        seen = text;
        text = L"~";
    };
    EXPECT_EQ(TitleFromProgramPath(L"C:\\p\\ABC.d.exe", record), L"A~");
    EXPECT_EQ(seen, L"BC");

    // A single character, or none, is never handed over.
    seen = L"untouched";
    EXPECT_EQ(TitleFromProgramPath(L"C:\\p\\A.exe", record), L"A");
    EXPECT_EQ(TitleFromProgramPath(L"C:\\p\\.exe", record), L"");
    EXPECT_EQ(seen, L"untouched");
}

TEST_F(AppTitle, LongPathsWhole) {
    const std::wstring folder = L"C:\\" + std::wstring(40000, L'd') + L"\\";
    const std::wstring name = L"N" + std::wstring(40000, L'A');
    EXPECT_EQ(TitleFromProgramPath(folder + name + L".exe", &LowerWithTowlower), L"N" + std::wstring(40000, L'a'));
}

}  // namespace
}  // namespace qde
