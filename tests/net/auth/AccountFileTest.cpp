/*
 * Checks that sign-in data is kept per backend key in one owner-only file, and that an unusable
 * file is moved aside with its contents intact. Each test saves or damages files in its own
 * temporary folder, goes through AccountFile, then looks at the disk for contents, leftovers and
 * permission bits.
 */
#include "net/AccountFile.h"

#include "ServerFixture.h"

#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

using vexlo::net::AccountFile;
using vexlo::net::writeOwnerOnlyFile;
using vexlo::server::test::TempDir;

namespace {

// A failed stat gives 0, which matches none of the expected modes, so a missing file fails the
// test.
unsigned modeOf(std::filesystem::path const& file)
{
    struct stat info { };
    return ::stat(file.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

TEST(AccountFileTest, EachBackendKeepsItsOwnAccount)
{
    TempDir dir;
    AccountFile file(dir.path());
    ASSERT_TRUE(file.save("local", {"uid-local", "refresh-local"}));
    ASSERT_TRUE(file.save("project", {"uid-project", "refresh-project"}));
    EXPECT_EQ(file.load("local")->refreshToken, "refresh-local");
    EXPECT_EQ(file.load("project")->uid, "uid-project");
    EXPECT_FALSE(file.load("elsewhere"));

    EXPECT_TRUE(file.forget("local"));
    EXPECT_FALSE(file.load("local"));
    // A new object has to read the file again, so this shows what forget left on disk.
    EXPECT_EQ(AccountFile(dir.path()).load("project")->uid, "uid-project");
    // Nothing but the file itself is left behind by the writes.
    std::size_t entries = 0;
    for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(AccountFileTest, DamagedFilesAreSetAsideUnderNamesOfTheirOwn)
{
    TempDir dir;
    AccountFile file(dir.path());
    std::vector<std::string> const damaged = {"not json", R"({"accounts": []})", R"({"accounts": {"k": {"uid": ""}}})"};
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // load reads it. Each load moves the file away, and the suffix counts up from 1.
        std::ofstream(file.path()) << damaged[i];
        EXPECT_FALSE(file.load("k"));
        auto const aside = dir.path() / ("backend-account.json.damaged-" + std::to_string(i + 1));
        std::ifstream in(aside);
        std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(kept, damaged[i]);
    }
    EXPECT_FALSE(std::filesystem::exists(file.path()));
}

TEST(AccountFileTest, FilesAreTheOwnersAloneFromTheStart)
{
    TempDir dir;
    auto const nested = dir.path() / "new" / "folder";
    ASSERT_TRUE(writeOwnerOnlyFile(nested / "secret", "x"));
    EXPECT_EQ(modeOf(nested / "secret"), 0600u);
    EXPECT_EQ(modeOf(nested), 0700u);

    // A file someone made readable to all is closed again when read.
    AccountFile file(dir.path());
    ASSERT_TRUE(file.save("k", {"u", "r"}));
    ::chmod(file.path().c_str(), 0644);
    EXPECT_TRUE(file.load("k"));
    EXPECT_EQ(modeOf(file.path()), 0600u);
}

} // namespace
