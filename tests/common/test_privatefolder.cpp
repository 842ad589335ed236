// The one private-folder creation and check under the state files and the journal.
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/privatefolder.h"
#include "tests/support/tempdir.h"

namespace {

namespace fs = std::filesystem;
using ostrel::folder::Problem;

// Looks at the entry itself, not at what a link leads to. The mask drops the file type and keeps
// the permission, setuid, setgid and sticky bits, so a stray special bit also breaks a comparison
// with 0700.
mode_t ModeOf(const std::string& path)
{
    struct stat status { };
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// One folder to check: make builds it at a path where nothing exists yet, and problem is the
// verdict expected for it.
struct CheckCase {
    const char* name;
    void (*make)(const std::string& path);
    Problem problem;
};

void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << c.name;
}

// The mode is set in a second step because a folder is created with whatever the umask leaves;
// this way it is exactly 0700.
void Private(const std::string& path)
{
    fs::create_directory(path);
    fs::permissions(path, fs::perms::owner_all);
}

class FolderCheck : public ::testing::TestWithParam<CheckCase> { };

TEST_P(FolderCheck, AcceptsOnlyARealFolderOfOursThatNoOneElseCanWrite)
{
    TempDir dir;
    const std::string path = dir / "state";
    GetParam().make(path);
    const ostrel::folder::Verdict verdict = ostrel::folder::Check(path);
    EXPECT_EQ(verdict.problem, GetParam().problem);
    EXPECT_EQ(bool(verdict), GetParam().problem == Problem::None);
}

INSTANTIATE_TEST_SUITE_P(Folders, FolderCheck,
    ::testing::Values(CheckCase { "Private", Private, Problem::None },
        CheckCase { "ReadableByOthers",
            [](const std::string& path) {
                Private(path);
                fs::permissions(path,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
                        | fs::perms::others_exec);
            },
            Problem::None },
        CheckCase { "WritableByTheGroup",
            [](const std::string& path) {
                // Starts from an accepted folder, so the added group bits (0770) are the one thing
                // left to refuse.
                Private(path);
                fs::permissions(path, fs::perms::owner_all | fs::perms::group_all);
            },
            Problem::WritableByOthers },
        CheckCase { "WritableByAll",
            [](const std::string& path) {
                // Gives 0702: the write bit alone is enough for a refusal, without read or search
                // permission.
                Private(path);
                fs::permissions(path, fs::perms::owner_all | fs::perms::others_write);
            },
            Problem::WritableByOthers },
        CheckCase { "LinkToAPrivateFolder",
            [](const std::string& path) {
                // The target would pass on its own, so the refusal can only come from the link.
                Private(path + ".real");
                fs::create_directory_symlink(path + ".real", path);
            },
            Problem::Link },
        CheckCase {
            "DanglingLink", [](const std::string& path) { fs::create_symlink(path + ".gone", path); }, Problem::Link },
        CheckCase { "RegularFile", [](const std::string& path) { std::ofstream(path) << "x"; }, Problem::NotFolder },
        CheckCase { "Missing", [](const std::string&) {}, Problem::CannotExamine }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FolderCheck, RefusesAFolderOfAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    TempDir dir;
    // Mode 0700 first, so that the owner is the only reason left for a refusal.
    Private(dir / "state");
    ASSERT_EQ(::chown((dir / "state").c_str(), 65534, 65534), 0);
    EXPECT_EQ(ostrel::folder::Check(dir / "state").problem, Problem::OtherUser);
}

TEST(FolderCreate, MakesEveryMissingFolderPrivateAndLeavesExistingOnesAlone)
{
    TempDir dir;
    // Mode 0750 differs from the 0700 of new folders, so a Create that also changed the existing
    // folder would show below.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    // With an empty mask nothing trims the modes, so 0700 must come from Create itself. The mask
    // belongs to the whole process and is put back before the first ASSERT, which could leave the
    // test early.
    const mode_t oldMask = ::umask(0);
    const ostrel::folder::Verdict made = ostrel::folder::Create(dir / "a/b/c");
    ::umask(oldMask);
    ASSERT_TRUE(made) << made.where;
    EXPECT_EQ(ModeOf(dir.path()), 0750u);
    for (const char* made : { "a", "a/b", "a/b/c" })
        EXPECT_EQ(ModeOf(dir / made), 0700u) << made;
    EXPECT_TRUE(ostrel::folder::Create(dir / "a/b/c"));
}

TEST(FolderCreate, NamesTheFolderThatCannotBeMade)
{
    TempDir dir;
    std::ofstream(dir / "file") << "x";
    // A regular file cannot hold folders, so the first step below it, file/sub, already fails with
    // ENOTDIR. The verdict names that step, not the full path asked for.
    const ostrel::folder::Verdict made = ostrel::folder::Create(dir / "file/sub/deeper");
    EXPECT_EQ(made.problem, Problem::CannotCreate);
    EXPECT_EQ(made.where, dir / "file/sub");
    EXPECT_EQ(made.error, ENOTDIR);
}

} // namespace
