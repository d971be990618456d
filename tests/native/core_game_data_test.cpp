// Catches a game asset size that picks the wrong batch file or expects the wrong
// patched size; a size one byte off a build's, or wrapped past 4 GiB, that
// matches a row; a game's own file taken for a patched one or the other way
// round; and patcher names the payloads, the unpacked programs and the batch
// lines do not agree on.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <set>
#include <string>

#include "GameData.h"

namespace qde {
namespace {

TEST(BuildTable, EachKnownSizePicksItsRow) {
    const struct {
        std::int32_t size;
        const wchar_t* batch;
        Launch launch;
        std::int32_t expected;
    } cases[] = {
        {58648744, L"QDE_start.bat", Launch::start_bat, 58645520},
        {59083808, L"QDE_start_v12.bat", Launch::start_bat_v12, 59086048},
        {58643208, L"QDE_startp.bat", Launch::start_batp, 58645520},
    };
    for (const auto& c : cases) {
        const auto row = FindBuild(c.size);
        ASSERT_TRUE(row) << c.size;
        EXPECT_EQ(row->assetSize, c.size);
        EXPECT_EQ(std::wstring(row->batchFile()), c.batch);
        EXPECT_TRUE(row->launch == c.launch) << c.size;
        EXPECT_EQ(row->expectedSize, c.expected);
    }
}

// The names the payload store, the temporary folder, the unpacked programs and
// the batch lines must agree on, as they are spelled there.
TEST(Patchers, NamesAsTheFilesHaveThem) {
    const struct {
        const wchar_t *archivePayload, *archiveFile, *program, *batchPayload, *batchFile;
        Launch launch;
    } cases[] = {
        {L"QDE_cz_v11", L"QDE_cz_v11.zip", L"QDE_cz_v11.exe", L"QDE_start", L"QDE_start.bat", Launch::start_bat},
        {L"QDE_cz_v11p", L"QDE_cz_v11p.zip", L"QDE_cz_v11p.exe", L"QDE_startp", L"QDE_startp.bat", Launch::start_batp},
        {L"QDE_cz_v12", L"QDE_cz_v12.zip", L"QDE_cz_v12.exe", L"QDE_start_v12", L"QDE_start_v12.bat",
         Launch::start_bat_v12},
    };
    ASSERT_EQ(kPatchers.size(), std::size(cases));
    for (std::size_t i = 0; i < kPatchers.size(); ++i) {
        const Patcher& p = kPatchers[i];
        EXPECT_EQ(std::wstring(p.archivePayload), cases[i].archivePayload);
        EXPECT_EQ(std::wstring(p.archiveFile), cases[i].archiveFile);
        EXPECT_EQ(std::wstring(p.program), cases[i].program);
        EXPECT_EQ(std::wstring(p.batchPayload), cases[i].batchPayload);
        EXPECT_EQ(std::wstring(p.batchFile), cases[i].batchFile);
        EXPECT_TRUE(p.launch == cases[i].launch) << i;
        EXPECT_EQ(&PatcherFor(p.launch), &p);
    }
}

TEST(BuildTable, NothingElseMatches) {
    const std::int32_t sizes[] = {
        58648743,
        58648745,
        59083807,
        59083809,
        58643207,
        58643209,  // one byte off a build
        58645520,
        59086048,  // already patched
        0,
        -1,
        -58648744,  // a file of 4 GiB and more measures negative or wrapped
        std::numeric_limits<std::int32_t>::min(),
        std::numeric_limits<std::int32_t>::max(),
    };
    for (const std::int32_t size : sizes) EXPECT_FALSE(FindBuild(size)) << size;
}

TEST(BuildTable, PatchedSizes) {
    EXPECT_TRUE(IsPatchedSize(58645520));
    EXPECT_TRUE(IsPatchedSize(59086048));
    for (const std::int32_t size : {58645519, 58645521, 59086047, 59086049, 58648744, 59083808, 58643208, 0, -1})
        EXPECT_FALSE(IsPatchedSize(size)) << size;
}

// What the procedure relies on: a game's own file is never taken for a
// patched one and the other way round, the patched file of every build
// (58,645,520 bytes for 1.1 and 1.1p, 59,086,048 for 1.2) is taken for a
// patched one, so a second run reports "already installed", and no two rows
// compete. The sizes are the builds' own, not read back from the table.
TEST(BuildTable, RowsAreConsistent) {
    std::set<std::int32_t> assetSizes;
    std::set<std::wstring> batchFiles;
    std::set<int> launches;
    for (const BuildRow& row : kBuildTable) {
        EXPECT_TRUE(assetSizes.insert(row.assetSize).second) << row.assetSize;
        EXPECT_TRUE(batchFiles.insert(row.batchFile()).second);
        EXPECT_TRUE(launches.insert(static_cast<int>(row.launch)).second);
        EXPECT_GT(row.assetSize, 0);
    }
    for (const std::int32_t own : {58648744, 59083808, 58643208}) {
        EXPECT_FALSE(IsPatchedSize(own)) << own;
        EXPECT_TRUE(FindBuild(own)) << own;
    }
    for (const std::int32_t patched : {58645520, 59086048}) {
        EXPECT_TRUE(IsPatchedSize(patched)) << patched;
        EXPECT_FALSE(FindBuild(patched)) << patched;
    }
    EXPECT_EQ(kKnownExecutableSize, 20789248);
    EXPECT_EQ(std::wstring(kKnownVersionText), L"5.3.0.9440");
}

}  // namespace
}  // namespace qde
