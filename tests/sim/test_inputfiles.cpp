// The files the simulated device reads: the flash and a scenario must be
// regular files of a sane size; anything else is refused with one line,
// without blocking and without reading it.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/sim/simtest.h"

namespace {

using simtest::SimTest;
using simtest::Value;
namespace fs = std::filesystem;

enum class Kind { Regular, Folder, Fifo, Device, Oversized, LinkElsewhere, Unreadable, OtherUsers, InOthersFolder };

// Any uid but ours; only root can give a file away.
constexpr uid_t kOtherUser = 12345;

struct InputCase {
    const char* name;
    Kind kind;
    // What follows the file's name on the line; nullptr: the file is used.
    const char* flashReason;
    const char* scenarioReason;
};

void PrintTo(const InputCase& c, std::ostream* os)
{
    *os << c.name;
}

class InputFile : public SimTest, public ::testing::WithParamInterface<InputCase> {
protected:
    // Puts the kind of file under test at path, holding content where it
    // holds any; nullopt, or the reason to skip.
    std::optional<std::string> Make(const std::string& path, const std::string& content, std::size_t limit)
    {
        fs::remove(path);
        switch (GetParam().kind) {
        case Kind::Regular:
            std::ofstream(path) << content;
            break;
        case Kind::Folder:
            fs::create_directory(path);
            break;
        case Kind::Fifo:
            // Opening it to read would wait for a writer that never comes.
            EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
            break;
        case Kind::Device:
            // An endless file: reading it whole would never end.
            fs::create_symlink("/dev/zero", path);
            break;
        case Kind::Oversized:
            std::ofstream(path) << content << std::string(limit, '\n');
            break;
        case Kind::LinkElsewhere:
            fs::create_directory(dir / "elsewhere");
            std::ofstream(dir / "elsewhere/file") << content;
            fs::create_symlink(dir / "elsewhere/file", path);
            break;
        case Kind::Unreadable:
            if (::geteuid() == 0)
                return std::string("root reads files whatever their mode");
            std::ofstream(path) << content;
            fs::permissions(path, fs::perms::none);
            break;
        case Kind::OtherUsers:
        case Kind::InOthersFolder: {
            if (::geteuid() != 0)
                return std::string("giving a file to another user needs root");
            std::ofstream(path) << content;
            // A shared folder such as /tmp: someone else put it there, or owns where it lies.
            const std::string owned = GetParam().kind == Kind::OtherUsers ? path : dir.string();
            EXPECT_EQ(::chown(owned.c_str(), kOtherUser, kOtherUser), 0);
            break;
        }
        }
        return std::nullopt;
    }
};

TEST_P(InputFile, FlashIsUsedOnlyWhenARegularFileOfSaneSize)
{
    const std::string saved = "ostrel-sim-flash 1\naudioVolume=2\n";
    if (auto skip = Make(flashPath, saved, sim::kMaxFlashBytes))
        GTEST_SKIP() << *skip;

    testing::internal::CaptureStderr();
    Restart();
    const std::string err = testing::internal::GetCapturedStderr();

    ASSERT_EQ(Connect(), 1);
    if (GetParam().flashReason) {
        EXPECT_EQ(
            err, "ostrel-sim: flash file " + flashPath + " " + GetParam().flashReason + "; using factory settings\n");
        EXPECT_EQ(Value(GetAudioVolume), 5); // factory setting
    } else {
        EXPECT_EQ(err, "");
        EXPECT_EQ(Value(GetAudioVolume), 2);
    }
}

TEST_P(InputFile, ScenarioIsUsedOnlyWhenARegularFileOfSaneSize)
{
    const std::string path = (dir / "scenario.json").string();
    if (GetParam().kind == Kind::InOthersFolder)
        GTEST_SKIP() << "the flash shares the folder: only the flash is refused there";
    if (auto skip = Make(path, R"({"settings": {"audioVolume": 2}})", 4 << 20))
        GTEST_SKIP() << *skip;

    testing::internal::CaptureStderr();
    Restart(path);
    const std::string err = testing::internal::GetCapturedStderr();

    if (GetParam().scenarioReason) {
        EXPECT_EQ(err, "ostrel-sim: scenario " + path + " refused: " + GetParam().scenarioReason + "\n");
        EXPECT_EQ(Connect(), 0);
    } else {
        EXPECT_EQ(err, "");
        ASSERT_EQ(Connect(), 1);
        EXPECT_EQ(Value(GetAudioVolume), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, InputFile,
    ::testing::Values(InputCase { "RegularFile", Kind::Regular, nullptr, nullptr },
        InputCase { "Folder", Kind::Folder, "is a folder, not a regular file", "is a folder, not a regular file" },
        InputCase { "Fifo", Kind::Fifo, "is a FIFO, not a regular file", "is a FIFO, not a regular file" },
        InputCase {
            "DeviceFile", Kind::Device, "is a symbolic link, not a regular file", "is a device, not a regular file" },
        InputCase { "Oversized", Kind::Oversized, "is larger than 256 KiB", "is larger than 4 MiB" },
        // The library never makes its flash a link, so one found there was planted;
        // a scenario is the user's own choice and may well be a link.
        InputCase { "LinkToElsewhere", Kind::LinkElsewhere, "is a symbolic link, not a regular file", nullptr },
        InputCase { "Unreadable", Kind::Unreadable, "cannot be read (Permission denied)",
            "cannot be read (Permission denied)" },
        // The library writes its flash only into a folder of the user's; a
        // scenario is the user's choice, wherever it lies.
        InputCase { "OtherUsersFile", Kind::OtherUsers, "belongs to another user", nullptr },
        InputCase { "InOtherUsersFolder", Kind::InOthersFolder, "is in a folder of another user", nullptr }),
    [](const auto& info) { return std::string(info.param.name); });

class FlashFolder : public SimTest {
protected:
    // Sets or clears one variable for the test's duration.
    void Set(const char* name, const char* value)
    {
        if (const char* old = std::getenv(name))
            saved.emplace_back(name, old);
        else
            saved.emplace_back(name, std::nullopt);
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    void TearDown() override
    {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
            it->second ? ::setenv(it->first.c_str(), it->second->c_str(), 1) : ::unsetenv(it->first.c_str());
        SimTest::TearDown();
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

// Which file is the flash: OSTREL_SIM_FLASH, else the state folder from
// XDG_STATE_HOME, else from HOME, else none. Names are below the test's folder.
struct FlashPathCase {
    const char* name;
    const char* simFlash;
    const char* stateHome;
    const char* home;
    const char* expected; // nullptr: no file, settings in memory
};

void PrintTo(const FlashPathCase& c, std::ostream* os)
{
    *os << c.name;
}

class FlashPathChoice : public FlashFolder, public ::testing::WithParamInterface<FlashPathCase> { };

TEST_P(FlashPathChoice, FollowsTheEnvironmentInItsOrder)
{
    const FlashPathCase& c = GetParam();
    auto below = [this](const char* name) -> std::string {
        if (!name)
            return {};
        return *name ? (dir / name).string() : std::string();
    };
    const std::string simFlash = below(c.simFlash), stateHome = below(c.stateHome), home = below(c.home);
    Set("OSTREL_SIM_FLASH", c.simFlash ? simFlash.c_str() : nullptr);
    Set("XDG_STATE_HOME", c.stateHome ? stateHome.c_str() : nullptr);
    Set("HOME", c.home ? home.c_str() : nullptr);
    testing::internal::CaptureStderr();
    const sim::Options options = sim::OptionsFromEnvironment();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(options.flashPath, c.expected ? (dir / c.expected).string() : std::string());
}

INSTANTIATE_TEST_SUITE_P(Environment, FlashPathChoice,
    ::testing::Values(FlashPathCase { "OwnFileFirst", "own/flash", "state", "home", "own/flash" },
        FlashPathCase { "EmptyOwnFileCountsAsUnset", "", "state", "home", "state/ostrel-utility/simulated-flash" },
        FlashPathCase { "StateFolderBeforeHome", nullptr, "state", "home", "state/ostrel-utility/simulated-flash" },
        FlashPathCase {
            "HomeWithoutStateFolder", nullptr, nullptr, "home", "home/.local/state/ostrel-utility/simulated-flash" },
        FlashPathCase { "NoFolderAtAll", nullptr, nullptr, nullptr, nullptr }),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing exists yet on the way to the flash: the first Save makes the folders, private.
TEST_F(FlashFolder, FirstSaveCreatesTheMissingStateFolder)
{
    flashPath = (dir / "state/ostrel-utility/simulated-flash").string();
    testing::internal::CaptureStderr();
    Restart();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "ostrel-sim: flash file " + flashPath + " does not exist yet; using factory settings\n");
    ASSERT_FALSE(fs::exists(dir / "state"));

    ASSERT_EQ(Connect(), 1);
    ASSERT_EQ(SetAudioVolume(2), 1);
    EXPECT_EQ(SetFlashUpdate(), 1);
    EXPECT_EQ(fs::status(dir / "state").permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(dir / "state/ostrel-utility").permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(flashPath).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    Restart();
    ASSERT_EQ(Connect(), 1);
    EXPECT_EQ(Value(GetAudioVolume), 2);
}

TEST_F(FlashFolder, LivesInThePrivateStateFolder)
{
    Set("OSTREL_SIM_FLASH", nullptr);
    Set("XDG_STATE_HOME", (dir / "state").c_str());
    EXPECT_EQ(sim::OptionsFromEnvironment().flashPath, (dir / "state/ostrel-utility/simulated-flash").string());
    EXPECT_EQ(fs::status(dir / "state/ostrel-utility").permissions(), fs::perms::owner_all);
}

TEST_F(FlashFolder, WithoutStateOrHomeFolderSettingsAreKeptInMemory)
{
    Set("OSTREL_SIM_FLASH", nullptr);
    Set("XDG_STATE_HOME", nullptr);
    Set("HOME", nullptr);
    testing::internal::CaptureStderr();
    const sim::Options options = sim::OptionsFromEnvironment();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "ostrel-sim: no folder for the simulated flash (neither XDG_STATE_HOME nor HOME names a folder); settings are "
        "kept in memory only\n");
    EXPECT_EQ(options.flashPath, "");

    flashPath = options.flashPath;
    testing::internal::CaptureStderr();
    Restart();
    ASSERT_EQ(Connect(), 1);
    ASSERT_EQ(SetAudioVolume(2), 1);
    EXPECT_EQ(SetFlashUpdate(), 1);
    ASSERT_EQ(SetAudioVolume(4), 1);
    ASSERT_EQ(SetLoadDefault(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(Value(GetAudioVolume), 5); // factory setting
}

// Two programs on one flash file, saving at the same moments: every save
// succeeds, and the file holds one of them whole.
TEST_F(FlashFolder, TwoProgramsSavingAtOnceNeverFail)
{
    ASSERT_EQ(Connect(), 1);
    pid_t programs[2];
    for (int p = 0; p < 2; ++p) {
        programs[p] = ::fork();
        ASSERT_GE(programs[p], 0);
        if (programs[p] == 0) {
            int failed = 0;
            SetAudioVolume(p == 0 ? 1 : 9);
            for (int i = 0; i < 100; ++i)
                failed += SetFlashUpdate() != 1;
            ::_exit(failed > 100 ? 100 : failed);
        }
    }
    for (pid_t program : programs) {
        int status = 0;
        ASSERT_EQ(::waitpid(program, &status, 0), program);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "saves reported as failed";
    }
    Restart();
    ASSERT_EQ(Connect(), 1);
    const int32_t volume = Value(GetAudioVolume);
    EXPECT_TRUE(volume == 1 || volume == 9) << volume;
}

} // namespace
