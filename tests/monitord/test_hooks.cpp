// Hooks as real processes: environment, coalescing of repeats, the time limit
// on the virtual clock (TERM, then KILL), the output cap and the refusals;
// as root, what another user could change is refused, the configuration too.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <variant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "monitord/config.h"
#include "monitord/health.h"
#include "monitord/hooks.h"
#include "tests/monitord/monitordtest.h"
#include "tests/support/tempdir.h"

namespace {

using namespace monitord;
using namespace monitordtest;

// Each HookRunner is a local of its test, so it is gone before the folder, clock and log that its
// options lead to. The time limits follow the virtual clock, which only the tests move, while the
// scripts themselves run and end in real time.
class HookTest : public testing::Test {
protected:
    // Gives fresh options at each call, so a test can change one field, such as outputLimit,
    // before it builds its runner, with no effect on other tests.
    HookOptions Options()
    {
        HookOptions options;
        options.directory = dir.path();
        options.log = log.Sink();
        options.now = clock.Source();
        return options;
    }
    // Services until nothing runs; real processes end in real time.
    void Settle(HookRunner& hooks)
    {
        // Service comes before each look at Running, so each round judges a state just brought up
        // to date. A failed ASSERT here returns from Settle only: the test is marked as failed,
        // but its body goes on with the lines after the call.
        ASSERT_TRUE(WaitUntil([&] {
            hooks.Service();
            return hooks.Running() == 0;
        }));
    }

    TempDir dir;
    VirtualClock clock;
    LogRecorder log;
};

TEST_F(HookTest, RunsWithoutAShellWithTheEventInItsEnvironment)
{
    // The bars keep an empty field visible: an unset HOME leaves nothing between two of them, and
    // $# gives the number of arguments, 0. OSTREL_HOOK holds the script's own path, so the record
    // lands beside the script as record.log.
    WriteScript(dir / "record",
        "echo \"$OSTREL_EVENT|$OSTREL_CODE|$OSTREL_TIME|$OSTREL_REPEATS|$OSTREL_SUPPLY_VOLTAGE|$HOME|$#\" >> "
        "\"$OSTREL_HOOK.log\"");
    HookRunner hooks(Options());
    hooks.Trigger({ "lower_voltage", 2, "2024-05-14T07:58:06.250+02:00", { { "OSTREL_SUPPLY_VOLTAGE", "8.000" } } });
    hooks.Service();
    Settle(hooks);
    // Only what the daemon passes: no HOME of the daemon's, no arguments.
    EXPECT_EQ(ReadLines(dir / "record.log"),
        std::vector<std::string> { "lower_voltage|2|2024-05-14T07:58:06.250+02:00|0|8.000||0" });
}

TEST_F(HookTest, TheSameEventWhileRunningIsCountedAndPassedToTheNextRun)
{
    // Each run records itself, then waits until the test opens the gate.
    WriteScript(dir / "slow",
        "echo \"$OSTREL_EVENT $OSTREL_REPEATS\" >> \"$OSTREL_HOOK.log\"; while [ ! -e \"$OSTREL_HOOK.go\" ]; do sleep "
        "0.01; done");
    HookRunner hooks(Options());
    hooks.Trigger({ "over_voltage", 1, "t1", {} });
    hooks.Service();
    // The first run must have written its line before any repeat is triggered. That puts it surely
    // at the gate, so the repeats meet a running hook, and it fixes which line comes first for the
    // sort below.
    ASSERT_TRUE(WaitUntil([&] { return ReadLines(dir / "slow.log").size() == 1; }));
    // The three triggers lead to one further run, not three. That run stands for the first of them
    // and carries the other two as its repeats, hence "over_voltage 2" at the end.
    for (int i = 0; i < 3; ++i) {
        hooks.Trigger({ "over_voltage", 1, "t", {} });
        hooks.Service();
    }
    // Another event is another run, at the same time.
    hooks.Trigger({ "battery_alarm", 1, "t", {} });
    hooks.Service();
    // The two are the first over_voltage run and the battery_alarm run. The held repeats are not
    // running yet and so do not count.
    EXPECT_EQ(hooks.Running(), 2u);
    // The file's mere existence opens the gate, for the runs now waiting and for the one still to
    // come, which finds it open and ends at once.
    std::ofstream(dir / "slow.go").flush();
    // Both conditions are needed. Running can be 0 for a moment between the end of the first runs
    // and the start of the held one, and the third line alone would not show that its run has
    // ended.
    ASSERT_TRUE(WaitUntil([&] {
        hooks.Service();
        return ReadLines(dir / "slow.log").size() == 3 && hooks.Running() == 0;
    }));
    auto lines = ReadLines(dir / "slow.log");
    // The battery_alarm run and the second over_voltage run may write in either order, so those
    // lines are sorted. The first line stays where it is, because it was waited for.
    std::sort(lines.begin() + 1, lines.end());
    EXPECT_EQ(lines, (std::vector<std::string> { "over_voltage 0", "battery_alarm 0", "over_voltage 2" }));
}

TEST_F(HookTest, AHangingHookGetsTermAtItsTimeLimit)
{
    // With exec, sleep takes the shell's place, so the hook is a single process and the signal
    // reported at the end is the one that ended the sleep.
    WriteScript(dir / "hang", "exec sleep 300");
    HookRunner hooks(Options());
    hooks.Trigger({ "device_lost", 0, "t", {} });
    hooks.Service();
    // The run began at virtual time 0, so 29999 is the last millisecond within its 30 s: nothing
    // may be sent yet. At 30000 the limit is reached and the same call to Service sends TERM.
    clock.ms = 29999;
    hooks.Service();
    EXPECT_EQ(hooks.Running(), 1u);
    EXPECT_FALSE(log.Contains("TERM"));
    clock.ms = 30000;
    hooks.Service();
    EXPECT_TRUE(log.Contains("hook hang (device_lost) still running after 30 s: sending TERM"));
    // The clock stays at 30000 while the process dies in real time, so the later step to KILL
    // cannot come due and signal 15 has to be the cause.
    Settle(hooks);
    EXPECT_TRUE(log.Contains("hook hang (device_lost) ended by signal 15"));
}

TEST_F(HookTest, AHookThatIgnoresTermGetsKill)
{
    // The ready file is written after the trap is set. Without it TERM could reach the shell
    // before the trap and simply end it. An ignored signal stays ignored in child processes, so
    // the short sleeps do not die of it either.
    WriteScript(dir / "stubborn", "trap '' TERM; : > \"$OSTREL_HOOK.ready\"; while :; do sleep 0.05; done");
    HookRunner hooks(Options());
    hooks.Trigger({ "daemon_stop", 0, "t", {} });
    hooks.Service();
    ASSERT_TRUE(WaitUntil([&] { return ::access((dir / "stubborn.ready").c_str(), F_OK) == 0; }));
    clock.ms = 30000;
    hooks.Service();
    ASSERT_TRUE(log.Contains("sending TERM"));
    // It outlives TERM for as long as the test looks.
    clock.ms = 34999;
    // TERM went out at 30000 and KILL follows 5 s later, at 35000. One millisecond before that the
    // hook must still be running and left alone.
    hooks.Service();
    EXPECT_EQ(hooks.Running(), 1u);
    clock.ms = 35000;
    hooks.Service();
    EXPECT_TRUE(log.Contains("ignored TERM: sending KILL"));
    Settle(hooks);
    EXPECT_TRUE(log.Contains("hook stubborn (daemon_stop) ended by signal 9"));
}

TEST_F(HookTest, OutputGoesToTheLogUpToTheCap)
{
    // The first line goes to standard output and the second to standard error, to show that both
    // reach the log. tr turns the zero bytes into 100000 letters without a line feed, so the cap
    // falls in the middle of a line.
    WriteScript(dir / "flood", "echo first line; echo second line >&2; head -c 100000 /dev/zero | tr '\\0' a");
    HookOptions options = Options();
    options.outputLimit = 1000;
    HookRunner hooks(options);
    hooks.Trigger({ "ignition_on", 1, "t", {} });
    hooks.Service();
    Settle(hooks);
    EXPECT_TRUE(log.Contains("hook flood (ignition_on): first line"));
    EXPECT_TRUE(log.Contains("hook flood (ignition_on): second line"));
    // 1000 bytes kept: 11 + 12 of the two lines with their line feeds, 977 of the flood.
    EXPECT_TRUE(log.Contains("hook flood (ignition_on): " + std::string(977, 'a')));
    // The hook wrote 11 + 12 + 100000 = 100023 bytes and 1000 were kept, which leaves 99023. The
    // rest is counted although it is not logged.
    EXPECT_TRUE(log.Contains("hook flood (ignition_on): 99023 more bytes of output dropped"));
}

// Each hook's runs by how they ended, for every hook in the folder and no other.
TEST_F(HookTest, RunsAreCountedByHowTheyEnded)
{
    // One hook for each way a run can end: exit 0 is ok, exit 3 failed, the long sleep runs into
    // its time limit, and plain, with mode 0600, is refused because it cannot be executed.
    WriteScript(dir / "good", "exit 0");
    WriteScript(dir / "bad", "exit 3");
    WriteScript(dir / "hang", "exec sleep 300");
    WriteScript(dir / "plain", "exit 0", 0600);
    HookRunner hooks(Options());
    hooks.Trigger({ "lower_voltage", 2, "t", {} });
    hooks.Service();
    // One left running means that good and bad have ended and only hang remains, since plain never
    // starts. The clock moves only after that, so neither of the two can be counted as a timeout
    // in this round.
    ASSERT_TRUE(WaitUntil([&] {
        hooks.Service();
        return hooks.Running() == 1;
    }));
    clock.ms = 30000;
    Settle(hooks);
    hooks.Trigger({ "over_voltage", 1, "t", {} });
    hooks.Service();
    // The second round began at 30000, so hang reaches its 30 s limit at 60000.
    clock.ms = 60000;
    Settle(hooks);
    const auto runs = [&] {
        std::vector<std::string> rows;
        // The rows are compared in the order RunCounts gives them, which the expected lists show
        // to be by hook name.
        for (const HookRuns& r : hooks.RunCounts())
            rows.push_back(r.hook + " " + std::to_string(r.results[0]) + " " + std::to_string(r.results[1]) + " "
                + std::to_string(r.results[2]) + " " + std::to_string(r.results[3]));
        return rows;
    };
    // ok failed timeout refused
    EXPECT_EQ(runs(), (std::vector<std::string> { "bad 0 2 0 0", "good 2 0 0 0", "hang 0 0 2 0", "plain 0 0 0 2" }));
    HealthSources sources;
    sources.hooks = &hooks;
    const std::string m = RenderHealth(sources);
    // The block is searched for as one piece, which fixes the order of the results within a hook
    // and shows that results which never occurred still have a series with 0.
    EXPECT_NE(m.find("# TYPE ostrel_hook_runs_total counter\n"
                     "ostrel_hook_runs_total{hook=\"bad\",result=\"ok\"} 0\n"
                     "ostrel_hook_runs_total{hook=\"bad\",result=\"failed\"} 2\n"
                     "ostrel_hook_runs_total{hook=\"bad\",result=\"timeout\"} 0\n"
                     "ostrel_hook_runs_total{hook=\"bad\",result=\"refused\"} 0\n"
                     "ostrel_hook_runs_total{hook=\"good\",result=\"ok\"} 2\n"),
        std::string::npos)
        << m;
    EXPECT_NE(m.find("ostrel_hook_runs_total{hook=\"hang\",result=\"timeout\"} 2\n"), std::string::npos);
    EXPECT_NE(m.find("ostrel_hook_runs_total{hook=\"plain\",result=\"refused\"} 2\n"), std::string::npos);

    // Taken out of the folder, a hook drops out at the next event.
    std::filesystem::remove(dir / "hang");
    std::filesystem::remove(dir / "plain");
    hooks.Trigger({ "over_voltage", 1, "t", {} });
    hooks.Service();
    Settle(hooks);
    // The counts of the hooks that stayed go on from where they were, 2 + 1 = 3, while the removed
    // ones lose their rows altogether.
    EXPECT_EQ(runs(), (std::vector<std::string> { "bad 0 3 0 0", "good 3 0 0 0" }));
}

// One way for a hook file to be unacceptable. The name becomes the test's suffix, and the reason
// is the part of the log line that follows "refused: it ".
struct Refused {
    const char* name;
    mode_t mode;
    // A negative value leaves requiredOwner as Options gave it. With 1 the file is owned by this
    // process but the next uid is asked for, so a wrong owner can be tested without root.
    int ownerOffset; // the required owner: this process's uid plus this
    const char* reason;
};

class HookRefusedTest : public HookTest, public testing::WithParamInterface<Refused> { };

TEST_P(HookRefusedTest, IsNotRunAndSaysWhyOnce)
{
    const Refused& r = GetParam();
    WriteScript(dir / "hook", "echo ran >> \"$OSTREL_HOOK.log\"", r.mode);
    HookOptions options = Options();
    if (r.ownerOffset >= 0)
        options.requiredOwner = ::getuid() + static_cast<uid_t>(r.ownerOffset);
    HookRunner hooks(options);
    // Two events, so that a refusal logged at each attempt would show up as two lines in the count
    // below.
    for (int i = 0; i < 2; ++i) {
        hooks.Trigger({ "daemon_start", 0, "t", {} });
        hooks.Service();
    }
    Settle(hooks);
    EXPECT_TRUE(ReadLines(dir / "hook.log").empty());
    const auto lines = log.Lines();
    const std::string said = "hook " + (dir / "hook") + " refused: it " + r.reason;
    // Only the start of the line is compared, because a reason in the table may stop before the
    // line does: "is not owned by uid" leaves the number open.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.rfind(said, 0) == 0; }), 1);
}

// The two writable cases ask for the file's real owner, with offset 0, so the ownership holds and
// the mode alone is left as the cause.
INSTANTIATE_TEST_SUITE_P(Hooks, HookRefusedTest,
    testing::Values(Refused { "NotExecutable", 0600, -1, "is not executable" },
        Refused { "OwnedBySomeoneElse", 0700, 1, "is not owned by uid" },
        Refused { "GroupWritable", 0770, 0, "is writable by group or others" },
        Refused { "WorldWritable", 0702, 0, "is writable by group or others" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HookTest, InheritsNoDescriptorOfTheDaemonsBeyondItsOutput)
{
    // As the daemon may have got it from whoever started it: without close-on-exec.
    const int leaked = ::open((dir / "leaked").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(leaked, 0);
    // $$ is the shell's own process id, so the listing shows the descriptors the hook was given,
    // each with the file it leads to. The redirection belongs to ls and does not change the
    // shell's own.
    WriteScript(dir / "list", "ls -l /proc/$$/fd > \"$OSTREL_HOOK.fds\"");
    HookRunner hooks(Options());
    hooks.Trigger({ "daemon_start", 0, "t", {} });
    hooks.Service();
    Settle(hooks);
    ::close(leaked);
    std::ifstream in(dir / "list.fds");
    const std::string listing((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Finding /dev/null proves that the listing was really made. Without this check an empty or
    // absent file would pass the test for "leaked" too.
    EXPECT_NE(listing.find("/dev/null"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("leaked"), std::string::npos) << listing;
}

// As root, in a temporary folder: what a user other than root could change does not run.
constexpr uid_t kNobody = 65534;

class RootHookTest : public HookTest {
protected:
    // Skipping in SetUp keeps the test body from running at all, so an ordinary user's run never
    // gets to the calls that need root, such as chown.
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root";
    }
    // The required owner is fixed at uid 0, and the hooks folder is a separate one, often below
    // the test's own folder, so that the path leading to it can be tested as well.
    HookOptions RootOptions(const std::string& folder)
    {
        HookOptions options = Options();
        options.directory = folder;
        options.requiredOwner = 0;
        return options;
    }
    // A root-owned program outside the hooks folder that says it ran.
    std::string Program(const std::string& name)
    {
        WriteScript(dir / name, "echo " + name + " >> " + (dir / "ran.log"), 0755);
        return dir / name;
    }
    // Compares whole lines, so a test states the full refusal, path included, and a count of 1
    // shows that it was said and not repeated.
    size_t Said(const std::string& text)
    {
        const auto lines = log.Lines();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
    }
};

// The cases hold functions because the temporary folder's path is known only once the test runs:
// make builds the situation there, and said turns the path it returns into the expected line.
struct Untrusted {
    const char* name;
    // Makes the hooks folder under the test's folder and returns it.
    std::function<std::string(const TempDir&)> make;
    // The refusal, {} standing for the folder made.
    std::function<std::string(const std::string&)> said;
};

void PrintTo(const Untrusted& u, std::ostream* os)
{
    *os << u.name;
}

class RootHookRefusedTest : public RootHookTest, public testing::WithParamInterface<Untrusted> { };

TEST_P(RootHookRefusedTest, NothingRunsAndTheLogSaysWhereAndWhyOnce)
{
    const std::string folder = GetParam().make(dir);
    // The program is made after the case's folder, so the link in LinkToARootOwnedProgram points
    // at nothing until this line. It must exist before the check below, since access follows links
    // and would report a dangling one as missing.
    Program("program");
    // Cases about the folder need an otherwise good hook inside it, so that only the folder can be
    // the reason. The link case brings its own entry and gets no second one, which would run and
    // write to ran.log.
    if (::access((folder + "/hook").c_str(), F_OK) != 0 && ::access((folder + "/link").c_str(), F_OK) != 0)
        WriteScript(folder + "/hook", "echo hook >> " + (dir / "ran.log"), 0700);
    HookRunner hooks(RootOptions(folder));
    for (int i = 0; i < 2; ++i) {
        hooks.Trigger({ "daemon_start", 0, "t", {} });
        hooks.Service();
        Settle(hooks);
    }
    EXPECT_TRUE(ReadLines(dir / "ran.log").empty());
    EXPECT_EQ(Said(GetParam().said(folder)), 1u) << testing::PrintToString(log.Lines());
}

// Each case has a single flaw, so the logged reason is unambiguous. The first sets 0770 with chmod
// after mkdir, because the umask takes bits away from mkdir's mode but not from chmod's.
INSTANTIATE_TEST_SUITE_P(Hooks, RootHookRefusedTest,
    testing::Values(Untrusted { "GroupWritableFolder",
                        [](const TempDir& d) {
                            ::mkdir((d / "hooks").c_str(), 0700);
                            ::chmod((d / "hooks").c_str(), 0770);
                            return d / "hooks";
                        },
                        [](const std::string& f) {
                            return "hooks folder " + f + " refused: " + f + " is writable by group or others";
                        } },
        Untrusted { "ParentNotRoots",
            [](const TempDir& d) {
                ::mkdir((d / "parent").c_str(), 0755);
                ::mkdir((d / "parent/hooks").c_str(), 0755);
                // The hooks folder itself is root's and closed to others, but the owner of its
                // parent could rename it and put another in its place. EXPECT is used because
                // ASSERT does not compile in a function that returns a value.
                EXPECT_EQ(::chown((d / "parent").c_str(), kNobody, kNobody), 0);
                return d / "parent/hooks";
            },
            [](const std::string& f) {
                const std::string parent = f.substr(0, f.rfind('/'));
                return "hooks folder " + f + " refused: " + parent + " is not owned by root";
            } },
        Untrusted { "LinkToARootOwnedProgram",
            [](const TempDir& d) {
                ::mkdir((d / "hooks").c_str(), 0755);
                EXPECT_EQ(::symlink((d / "program").c_str(), (d / "hooks/link").c_str()), 0);
                return d / "hooks";
            },
            [](const std::string& f) { return "hook " + f + "/link refused: it is a symbolic link"; } },
        Untrusted { "FolderReachedByAnotherUsersLink",
            [](const TempDir& d) {
                ::mkdir((d / "hooks").c_str(), 0755);
                EXPECT_EQ(::symlink((d / "hooks").c_str(), (d / "via").c_str()), 0);
                // lchown changes the link itself. chown would follow it and give away the hooks
                // folder instead, and the refusal would then be for another reason.
                EXPECT_EQ(::lchown((d / "via").c_str(), kNobody, kNobody), 0);
                return d / "via";
            },
            [](const std::string& f) {
                return "hooks folder " + f + " refused: " + f + " is a link not owned by root";
            } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RootHookTest, RunsWhatOnlyRootCanChangeEvenThroughRootsOwnLink)
{
    ::mkdir((dir / "hooks").c_str(), 0755);
    WriteScript(dir / "hooks/hook", "echo \"$OSTREL_HOOK\" >> " + (dir / "ran.log"), 0700);
    // The link's target is relative and is resolved from the folder the link lies in. The link is
    // root's own, unlike the one in the refused case, so going through it is allowed.
    ASSERT_EQ(::symlink("hooks", (dir / "via").c_str()), 0);
    HookRunner hooks(RootOptions(dir / "via"));
    hooks.Trigger({ "daemon_start", 0, "t", {} });
    hooks.Service();
    Settle(hooks);
    // The hook sees the path as it was configured, through via, and not the folder the link leads
    // to.
    EXPECT_EQ(ReadLines(dir / "ran.log"), std::vector<std::string> { dir / "via/hook" });
    EXPECT_TRUE(log.Lines().empty()) << testing::PrintToString(log.Lines());
}

TEST_F(RootHookTest, AHookSwappedForALinkWhileItRunsIsRefusedAtItsNextRun)
{
    ::mkdir((dir / "hooks").c_str(), 0755);
    const std::string hook = dir / "hooks/slow";
    WriteScript(
        hook, "echo slow >> " + (dir / "ran.log") + "; while [ ! -e " + (dir / "go") + " ]; do sleep 0.01; done", 0700);
    const std::string program = Program("program");
    HookRunner hooks(RootOptions(dir / "hooks"));
    hooks.Trigger({ "over_voltage", 1, "t1", {} });
    hooks.Service();
    // The first run has to be under way before the next event, or that event would not be held
    // back and the swap would come too late for it.
    ASSERT_TRUE(WaitUntil([&] { return ReadLines(dir / "ran.log").size() == 1; }));
    // Repeats wait for the run to end; meanwhile the hook becomes a link.
    hooks.Trigger({ "over_voltage", 1, "t2", {} });
    hooks.Service();
    ASSERT_EQ(::symlink(program.c_str(), (dir / "hooks/.new").c_str()), 0);
    // The link is made under another name and renamed over the hook, so the path exists at each
    // moment and changes in one step. The running script is not disturbed, since its process no
    // longer needs the name.
    ASSERT_EQ(::rename((dir / "hooks/.new").c_str(), hook.c_str()), 0);
    std::ofstream(dir / "go").flush();
    Settle(hooks);
    // Settle can return in the gap after the first run's end, before the held event has had its
    // turn. The extra Service gives it that turn, and the second Settle would wait for a run if
    // one had started.
    hooks.Service();
    Settle(hooks);
    // One line shows two things: the script did not run a second time, and the linked program,
    // which would have written "program", did not run either.
    EXPECT_EQ(ReadLines(dir / "ran.log"), std::vector<std::string> { "slow" });
    EXPECT_EQ(Said("hook " + hook + " refused: it is a symbolic link"), 1u) << testing::PrintToString(log.Lines());
}

struct ConfigFile {
    const char* name;
    uid_t owner;
    mode_t mode;
    const char* reason; // empty: loads
};

void PrintTo(const ConfigFile& c, std::ostream* os)
{
    *os << c.name;
}

class RootConfigTest : public RootHookTest, public testing::WithParamInterface<ConfigFile> { };

TEST_P(RootConfigTest, IsReadOnlyWhenOnlyRootCanChangeIt)
{
    const ConfigFile& c = GetParam();
    const std::string path = dir / "monitord.toml";
    // The stream is a temporary and closes at the end of the statement, so the text is in the file
    // before its owner and mode are changed and before it is loaded.
    std::ofstream(path) << "hooks_directory = \"/tmp\"\n";
    ASSERT_EQ(::chown(path.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    const ConfigResult result = LoadConfig(path);
    if (*c.reason == '\0') {
        EXPECT_TRUE(std::holds_alternative<Config>(result));
        return;
    }
    ASSERT_TRUE(std::holds_alternative<ConfigError>(result));
    // The path appears twice: first as the file being loaded, then as the thing that was found
    // wanting.
    EXPECT_EQ(std::get<ConfigError>(result).Describe(), path + ": refused as root: " + path + " " + c.reason);
}

INSTANTIATE_TEST_SUITE_P(Config, RootConfigTest,
    testing::Values(ConfigFile { "RootsOwn", 0, 0644, "" },
        ConfigFile { "AnotherUsers", kNobody, 0644, "is not owned by root" },
        ConfigFile { "WorldWritable", 0, 0666, "is writable by group or others" },
        ConfigFile { "GroupWritable", 0, 0664, "is writable by group or others" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
