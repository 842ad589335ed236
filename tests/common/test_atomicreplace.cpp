// The atomic replacement with a mode: the daemon's textfile is read by another
// user's collector, the state files by no one else.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/statefiles.h"
#include "tests/support/tempdir.h"

namespace {

namespace fs = std::filesystem;

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

mode_t ModeOf(const std::string& path)
{
    struct stat status { };
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

class AtomicMode : public ::testing::TestWithParam<mode_t> { };

// The mode asked for, whatever the umask says, on a new file and on one replaced.
TEST_P(AtomicMode, TheFileGetsTheModeAskedFor)
{
    TempDir dir;
    const mode_t oldMask = ::umask(077);
    std::string whyNot;
    const bool first = ostrel::state::WriteFileAtomically(dir / "ostrel.prom", "one\n", whyNot, GetParam());
    ::umask(oldMask);
    ASSERT_TRUE(first) << whyNot;
    EXPECT_EQ(ModeOf(dir / "ostrel.prom"), GetParam());
    ASSERT_TRUE(ostrel::state::WriteFileAtomically(dir / "ostrel.prom", "two\n", whyNot, GetParam())) << whyNot;
    EXPECT_EQ(ModeOf(dir / "ostrel.prom"), GetParam());
    EXPECT_EQ(Slurp(dir / "ostrel.prom"), "two\n");
}

INSTANTIATE_TEST_SUITE_P(
    Modes, AtomicMode, ::testing::Values(mode_t(0600), mode_t(0644), mode_t(0640)), [](const auto& info) {
        char name[16];
        std::snprintf(name, sizeof name, "Mode0%o", unsigned(info.param));
        return std::string(name);
    });

// A write that fails half way (here: the file size limit, which even root
// meets) leaves the old file whole and no temporary file beside it.
TEST(AtomicReplace, AFailedWriteLeavesTheOldFileAsItWas)
{
    TempDir dir;
    std::string whyNot;
    ASSERT_TRUE(ostrel::state::WriteFileAtomically(dir / "ostrel.prom", "old\n", whyNot, 0644)) << whyNot;

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit { 16, 16 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string why;
        const bool ok = ostrel::state::WriteFileAtomically(dir / "ostrel.prom", std::string(4096, 'n'), why, 0644);
        ::_exit(!ok && errno == EFBIG && why == "cannot be written (File too large)" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's write did not fail as expected";

    EXPECT_EQ(Slurp(dir / "ostrel.prom"), "old\n");
    EXPECT_EQ(ModeOf(dir / "ostrel.prom"), 0644u);
    size_t names = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path()))
        ++names;
    EXPECT_EQ(names, 1u);
}

} // namespace
