/*
 * Checks how state files are read and saved, and how the folder that holds them is found, made and
 * refused. The tests build real files, links and folders in a TempDir, call into ostrel::state,
 * and then compare the result, the wording of the refusal and what is left on disk. Umask and
 * environment belong to the whole process, so tests that change them put them back. Cases that
 * depend on being root, or on not being root, are skipped otherwise.
 */
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/statefiles.h"
#include "tests/support/tempdir.h"

namespace fs = std::filesystem;
using ostrel::state::Links;

namespace {

// Reads byte for byte, line ends included. A file that cannot be opened gives an empty string, so
// comparing with non-empty text also proves that the file is there.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary that is closed at the end of the statement, so the text is in the file
// before the next line runs. It writes through links, as an ordinary open does.
void Spit(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Uses lstat, so a link would show its own mode and not that of its target. The mask removes the
// file type and leaves bits that compare directly with 0600 or 0700.
mode_t ModeOf(const std::string& path)
{
    struct stat status { };
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Asks for the effective user, the one that decides whether chown is allowed and whether file
// modes are enforced.
bool IsRoot()
{
    return ::geteuid() == 0;
}

// Every file an input may turn out to be, and what reading it must give.
struct InputCase {
    const char* name;
    // Makes the file at path inside dir; returns false to skip with a reason.
    bool (*make)(const TempDir& dir, const std::string& path, std::string& skip);
    Links links;
    bool read;
    const char* whyNot; // the start of the refusal
};

void PrintTo(const InputCase& c, std::ostream* os)
{
    *os << c.name;
}

// Not a multiple of 1024, so the refusal names it in plain bytes: "is larger than 1000 bytes".
constexpr std::size_t kLimit = 1000;

// The fixture is built anew for each case, so no case finds the input file of another.
class ReadRegularFile : public ::testing::TestWithParam<InputCase> {
protected:
    TempDir dir;
};

TEST_P(ReadRegularFile, ReadsOnlyRegularFilesOfBoundedSize)
{
    const std::string path = dir / "input";
    std::string skip;
    if (!GetParam().make(dir, path, skip))
        GTEST_SKIP() << skip;

    // Starts non-empty to show that a refused read clears the old contents and a successful one
    // replaces them instead of appending.
    std::string contents = "stale";
    std::string whyNot;
    const bool read = ostrel::state::ReadRegularFile(path, kLimit, contents, whyNot, GetParam().links);

    EXPECT_EQ(read, GetParam().read) << whyNot;
    if (GetParam().read) {
        EXPECT_EQ(contents, "settings=1\n");
    } else {
        EXPECT_EQ(contents, "");
        // Searching backwards from position 0 can only match at the very start, so this asks
        // whether the refusal begins with the expected words.
        EXPECT_EQ(whyNot.rfind(GetParam().whyNot, 0), 0u) << whyNot;
        EXPECT_EQ(whyNot.find('\n'), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, ReadRegularFile,
    ::testing::Values(InputCase { "RegularFile",
                          [](const TempDir&, const std::string& p, std::string&) {
                              Spit(p, "settings=1\n");
                              return true;
                          },
                          Links::Refuse, true, "" },
        InputCase { "Missing", [](const TempDir&, const std::string&, std::string&) { return true; }, Links::Follow,
            false, "does not exist" },
        InputCase { "Folder",
            [](const TempDir&, const std::string& p, std::string&) { return fs::create_directory(p); }, Links::Follow,
            false, "is a folder, not a regular file" },
        // Opening a FIFO for reading waits for a writer: this must not hang.
        InputCase { "Fifo",
            [](const TempDir&, const std::string& p, std::string&) { return ::mkfifo(p.c_str(), 0600) == 0; },
            Links::Follow, false, "is a FIFO, not a regular file" },
        InputCase { "DeviceFile",
            [](const TempDir&, const std::string& p, std::string&) {
                // The link is followed here, so it is the device behind it that must be refused.
                // Reading /dev/zero never reaches an end, and making a device node in the folder
                // would need root.
                fs::create_symlink("/dev/zero", p);
                return true;
            },
            Links::Follow, false, "is a device, not a regular file" },
        InputCase { "Oversized",
            [](const TempDir&, const std::string& p, std::string&) {
                // One byte over the limit, 1001 against 1000; a file of exactly 1000 bytes is
                // tested on its own below.
                Spit(p, std::string(kLimit + 1, 'x'));
                return true;
            },
            Links::Follow, false, "is larger than 1000 bytes" },
        InputCase { "LinkToFileElsewhereWhereLinksAreFine",
            [](const TempDir& d, const std::string& p, std::string&) {
                fs::create_directory(d / "elsewhere");
                Spit(d / "elsewhere/file", "settings=1\n");
                fs::create_symlink(d / "elsewhere/file", p);
                return true;
            },
            Links::Follow, true, "" },
        InputCase { "LinkToFileElsewhereWhereLinksAreNot",
            [](const TempDir& d, const std::string& p, std::string&) {
                // The target holds the same text that other cases read successfully, so only the
                // link can cause the refusal.
                Spit(d / "other", "settings=1\n");
                fs::create_symlink(d / "other", p);
                return true;
            },
            Links::Refuse, false, "is a symbolic link, not a regular file" },
        InputCase { "LinkToFifo",
            [](const TempDir& d, const std::string& p, std::string&) {
                // The link may come before its target exists. By the time of the read it leads to
                // the FIFO, so the type has to be judged after following the link.
                fs::create_symlink(d / "fifo", p);
                return ::mkfifo((d / "fifo").c_str(), 0600) == 0;
            },
            Links::Follow, false, "is a FIFO, not a regular file" },
        InputCase { "Unreadable",
            [](const TempDir&, const std::string& p, std::string& skip) {
                if (IsRoot()) {
                    skip = "root reads files whatever their mode";
                    return false;
                }
                // The text goes in first, because the file cannot be opened for writing once its
                // mode is 0.
                Spit(p, "settings=1\n");
                fs::permissions(p, fs::perms::none);
                return true;
            },
            Links::Follow, false, "cannot be read (Permission denied)" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadRegularFileLimit, AFileOfExactlyTheLimitIsRead)
{
    TempDir dir;
    Spit(dir / "f", std::string(kLimit, 'x'));
    std::string contents, whyNot;
    EXPECT_TRUE(ostrel::state::ReadRegularFile(dir / "f", kLimit, contents, whyNot)) << whyNot;
    EXPECT_EQ(contents.size(), kLimit);
}

TEST(ReadRegularFileLimit, MissingFileSetsEnoent)
{
    TempDir dir;
    std::string contents, whyNot;
    // Cleared so that an ENOENT left by an earlier call cannot pass for the one expected below.
    errno = 0;
    EXPECT_FALSE(ostrel::state::ReadRegularFile(dir / "none", kLimit, contents, whyNot));
    EXPECT_EQ(errno, ENOENT);
}

TEST(ReadRegularFileLimit, SizesAreNamedInKibAndMib)
{
    TempDir dir;
    // At 2049 bytes the file exceeds both limits. The limit of 2048 is reported as 2 KiB, while 1
    // stays in bytes, with the plural kept.
    Spit(dir / "f", std::string(2048 + 1, 'x'));
    std::string contents, whyNot;
    EXPECT_FALSE(ostrel::state::ReadRegularFile(dir / "f", 2048, contents, whyNot));
    EXPECT_EQ(whyNot, "is larger than 2 KiB");
    EXPECT_FALSE(ostrel::state::ReadRegularFile(dir / "f", 1, contents, whyNot));
    EXPECT_EQ(whyNot, "is larger than 1 bytes");
}

class WriteFileAtomically : public ::testing::Test {
protected:
    // Names in the folder besides the given ones: leftover temporary files.
    std::vector<std::string> Leftovers(std::initializer_list<std::string> expected)
    {
        std::vector<std::string> extra;
        // Lists only the top level: a file inside a folder, such as flash/keep below, is not
        // counted.
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename();
            if (std::find(expected.begin(), expected.end(), name) == expected.end())
                extra.push_back(name);
        }
        return extra;
    }

    TempDir dir;
};

TEST_F(WriteFileAtomically, WritesAPrivateFileAndLeavesNothingElse)
{
    // With an empty mask the mode 0600 has to come from the writer itself. The old mask is back
    // before any check can end the test.
    const mode_t oldMask = ::umask(0);
    std::string whyNot;
    const bool written = ostrel::state::WriteFileAtomically(dir / "flash", "one\ntwo\n", whyNot);
    ::umask(oldMask);
    ASSERT_TRUE(written) << whyNot;
    EXPECT_EQ(Slurp(dir / "flash"), "one\ntwo\n");
    EXPECT_EQ(ModeOf(dir / "flash"), 0600u);
    EXPECT_TRUE(Leftovers({ "flash" }).empty());

    // The second text is shorter than the first, 6 bytes against 8. Overwriting in place without
    // cutting the file would leave "three\no\n".
    ASSERT_TRUE(ostrel::state::WriteFileAtomically(dir / "flash", "three\n", whyNot)) << whyNot;
    EXPECT_EQ(Slurp(dir / "flash"), "three\n");
}

TEST_F(WriteFileAtomically, ReplacesLinksInsteadOfWritingThroughThem)
{
    // Every link in this test leads to this file, so a write through any of them would change its
    // text.
    Spit(dir / "victim", "precious\n");
    fs::create_symlink(dir / "victim", dir / "flash");
    // Where a writer with a fixed temporary name would have written.
    fs::create_symlink(dir / "victim", dir / "flash.tmp");
    fs::create_symlink(dir / "victim", dir / ".flash.tmp");

    std::string whyNot;
    ASSERT_TRUE(ostrel::state::WriteFileAtomically(dir / "flash", "new\n", whyNot)) << whyNot;

    EXPECT_EQ(Slurp(dir / "victim"), "precious\n");
    // symlink_status does not follow links. Asking about the path directly would also say "regular
    // file" for a link that still leads to victim.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "flash")));
    EXPECT_EQ(Slurp(dir / "flash"), "new\n");
}

TEST_F(WriteFileAtomically, FailureSaysWhyAndLeavesNoTemporaryFile)
{
    // A folder stands where the file should go, and the file kept inside it means that it cannot
    // be removed as an empty folder either.
    fs::create_directory(dir / "flash");
    Spit(dir / "flash/keep", "x");
    std::string whyNot;
    EXPECT_FALSE(ostrel::state::WriteFileAtomically(dir / "flash", "new\n", whyNot));
    EXPECT_EQ(whyNot.rfind("cannot be written (", 0), 0u) << whyNot;
    EXPECT_TRUE(Leftovers({ "flash" }).empty());

    // The parent folder does not exist, and the writer reports that instead of making it.
    EXPECT_FALSE(ostrel::state::WriteFileAtomically(dir / "missing/flash", "new\n", whyNot));
    EXPECT_EQ(whyNot, "cannot be written (No such file or directory)");
}

// Two programs saving the same file at once: every save succeeds and the file
// always holds one of them whole.
TEST_F(WriteFileAtomically, TwoProgramsSavingAtOnceBothSucceed)
{
    const std::string path = dir / "flash";
    // The texts differ in letter and in length, so a mixture shows: 3000 times a followed by 2000
    // times b equals neither of them.
    const std::string first(3000, 'a');
    const std::string second(5000, 'b');
    // Counts failures instead of using EXPECT, because it runs in a child process whose test
    // results the parent would not see.
    const auto saveMany = [&](const std::string& contents) {
        int failures = 0;
        for (int i = 0; i < 200; ++i) {
            std::string whyNot;
            if (!ostrel::state::WriteFileAtomically(path, contents, whyNot))
                ++failures;
        }
        return failures;
    };
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = ::fork();
        ASSERT_GE(writers[w], 0);
        // The child leaves through _exit, so it neither goes on with the copied test nor runs its
        // destructors. Its exit status carries the number of failed saves, capped at 100, because
        // only eight bits reach the parent.
        if (writers[w] == 0)
            ::_exit(std::min(saveMany(w == 0 ? first : second), 100));
    }
    for (pid_t writer : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        // A child killed by a signal has no exit status to read, so this must hold before the next
        // check means anything.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "failed saves";
    }
    const std::string last = Slurp(path);
    EXPECT_TRUE(last == first || last == second) << last.size() << " bytes";
    EXPECT_TRUE(Leftovers({ "flash" }).empty());
}

// Runs each test without XDG_STATE_HOME and HOME, so that a test sees only what it sets itself and
// does not touch the real state folder of whoever runs it.
class StateDirectory : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The value is copied into saved before the variable is removed, since the pointer from
        // getenv need not stay valid after that. A variable that was not set gets no entry.
        for (const char* name : { "XDG_STATE_HOME", "HOME" }) {
            if (const char* value = std::getenv(name))
                saved.emplace_back(name, value);
            ::unsetenv(name);
        }
    }
    // Clears both variables before restoring, so one that was unset before the test is unset
    // again, whatever the test set. It also runs after a failed ASSERT in the test body.
    void TearDown() override
    {
        ::unsetenv("XDG_STATE_HOME");
        ::unsetenv("HOME");
        for (const auto& [name, value] : saved)
            ::setenv(name.c_str(), value.c_str(), 1);
    }

    std::vector<std::pair<std::string, std::string>> saved;
    TempDir dir;
};

TEST_F(StateDirectory, IsMadePrivateUnderXdgStateHomeEvenWithAnOpenUmask)
{
    ::setenv("XDG_STATE_HOME", (dir / "state/deeper").c_str(), 1);
    ::setenv("HOME", (dir / "home").c_str(), 1);
    const mode_t oldMask = ::umask(0);
    const std::optional<std::string> folder = ostrel::state::StateDirectory();
    ::umask(oldMask);

    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, dir / "state/deeper/ostrel-utility");
    EXPECT_EQ(ModeOf(*folder), 0700u);
    // The folders on the way are missing too, and they must come out as private as the last one.
    EXPECT_EQ(ModeOf(dir / "state"), 0700u);
    EXPECT_EQ(ModeOf(dir / "state/deeper"), 0700u);
    // HOME is set but must stay untouched while XDG_STATE_HOME gives a usable path.
    EXPECT_FALSE(fs::exists(dir / "home"));
}

TEST_F(StateDirectory, FallsBackToHomeWhenXdgStateHomeIsUnsetOrRelative)
{
    ::setenv("HOME", (dir / "home").c_str(), 1);
    EXPECT_EQ(ostrel::state::StateDirectory(), dir / "home/.local/state/ostrel-utility");
    ::setenv("XDG_STATE_HOME", "relative/state", 1);
    // A relative value counts as unset. Using it would make the folder depend on the directory the
    // program was started in.
    EXPECT_EQ(ostrel::state::StateDirectory(), dir / "home/.local/state/ostrel-utility");
}

TEST_F(StateDirectory, IsNoneWithoutStateOrHomeFolder)
{
    std::string whyNot;
    EXPECT_EQ(ostrel::state::StateDirectory(&whyNot), std::nullopt);
    EXPECT_EQ(whyNot, "neither XDG_STATE_HOME nor HOME names a folder");
}

TEST_F(StateDirectory, RefusesALinkToElsewhere)
{
    fs::create_directories(dir / "state");
    fs::create_directories(dir / "elsewhere");
    // The link leads to an existing folder of the same user, so it is refused for being a link and
    // not for where it leads.
    fs::create_directory_symlink(dir / "elsewhere", dir / "state/ostrel-utility");
    ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    std::string whyNot;
    EXPECT_EQ(ostrel::state::StateDirectory(&whyNot), std::nullopt);
    // The slash operator only joins text here: the right side is the folder's path followed by the
    // reason, which is the whole message.
    EXPECT_EQ(whyNot, dir / "state/ostrel-utility is a link, not a folder");
}

TEST_F(StateDirectory, TightensAnOwnFolderThatOthersCouldWrite)
{
    fs::create_directories(dir / "state/ostrel-utility");
    // Mode 0777 on a folder of our own is repaired, not refused. MakePrivateDirectory below
    // refuses such a folder as "is writable by others", so the two must not be taken for the same
    // check.
    fs::permissions(dir / "state/ostrel-utility", fs::perms::all);
    ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    ASSERT_TRUE(ostrel::state::StateDirectory());
    EXPECT_EQ(ModeOf(dir / "state/ostrel-utility"), 0700u);
}

TEST_F(StateDirectory, RefusesAFolderOfAnotherUser)
{
    if (!IsRoot())
        GTEST_SKIP() << "only root can give a folder to another user";
    fs::create_directories(dir / "state/ostrel-utility");
    ASSERT_EQ(::chown((dir / "state/ostrel-utility").c_str(), 65534, 65534), 0);
    ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    std::string whyNot;
    EXPECT_EQ(ostrel::state::StateDirectory(&whyNot), std::nullopt);
    EXPECT_EQ(whyNot, dir / "state/ostrel-utility belongs to another user");
}

// A folder found in place is checked as one just made: a real folder of ours
// that no one else may write to.
struct FolderCase {
    const char* name;
    bool needsRoot;
    std::function<void(const fs::path& path)> prepare;
    const char* whyNot; // empty: accepted
};

class MakePrivateFolder : public ::testing::TestWithParam<FolderCase> { };

TEST_P(MakePrivateFolder, AcceptsOnlyAFolderOfOursThatOthersCannotWrite)
{
    const FolderCase& c = GetParam();
    if (c.needsRoot && !IsRoot())
        GTEST_SKIP() << "only root can give a folder to another user";
    TempDir dir;
    // Neither a nor b exists yet. The "Missing" case therefore also covers making the parent, and
    // the other cases create it themselves in prepare.
    const fs::path path = fs::path(dir.path()) / "a" / "b";
    c.prepare(path);
    std::string whyNot;
    // An empty whyNot starts with the terminating zero, so !*c.whyNot is true exactly for the
    // cases that must be accepted. The next check also wants the reason to stay empty on success.
    EXPECT_EQ(ostrel::state::MakePrivateDirectory(path, whyNot), !*c.whyNot) << whyNot;
    EXPECT_EQ(whyNot, c.whyNot);
    if (!*c.whyNot) {
        EXPECT_EQ(ModeOf(path), 0700u);
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, MakePrivateFolder,
    ::testing::Values(FolderCase { "Missing", false, [](const fs::path&) {}, "" },
        FolderCase { "OursAndPrivate", false,
            [](const fs::path& path) {
                fs::create_directories(path);
                fs::permissions(path, fs::perms::owner_all);
            },
            "" },
        FolderCase { "WritableByOthers", false,
            [](const fs::path& path) {
                fs::create_directories(path);
                // Mode 01777: the sticky bit limits who may delete entries, but others can still
                // add their own, so the folder is refused all the same.
                fs::permissions(path, fs::perms::all | fs::perms::sticky_bit);
            },
            "is writable by others" },
        FolderCase { "LinkToOurFolder", false,
            [](const fs::path& path) {
                fs::create_directories(path.parent_path() / "real");
                // The target is private and ours, which leaves the link as the only reason for the
                // refusal.
                fs::permissions(path.parent_path() / "real", fs::perms::owner_all);
                fs::create_directory_symlink(path.parent_path() / "real", path);
            },
            "is a symbolic link, not a folder" },
        FolderCase { "OfAnotherUser", true,
            [](const fs::path& path) {
                fs::create_directories(path);
                fs::permissions(path, fs::perms::owner_all);
                EXPECT_EQ(::chown(path.c_str(), 65534, 65534), 0);
            },
            "belongs to another user" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MakePrivateDirectory, RefusesAFileInTheWay)
{
    TempDir dir;
    Spit(dir / "file", "");
    std::string whyNot;
    EXPECT_FALSE(ostrel::state::MakePrivateDirectory(dir / "file", whyNot));
    EXPECT_EQ(whyNot, "is a regular file, not a folder");
    // The path now leads through a regular file, so the folder cannot be made at all. The reason
    // must replace the one left in whyNot by the call before, and only its start is compared
    // because the system's error text follows.
    EXPECT_FALSE(ostrel::state::MakePrivateDirectory(dir / "file/sub", whyNot));
    EXPECT_EQ(whyNot.rfind("cannot be created (", 0), 0u) << whyNot;
}

} // namespace
