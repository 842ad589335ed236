// Hooks as real processes: environment, coalescing of repeats, the time limit
// on the virtual clock (TERM, then KILL), the output cap and the refusals.
#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "hooks.h"
#include "monitordtest.h"
#include "support/tempdir.h"

namespace {

using namespace monitord;
using namespace monitordtest;

class HookTest : public testing::Test {
protected:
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
    WriteScript(dir / "record",
        "echo \"$OSTREL_EVENT|$OSTREL_CODE|$OSTREL_TIME|$OSTREL_REPEATS|$OSTREL_SUPPLY_VOLTAGE|$HOME|$#\" >> "
        "\"$0.log\"");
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
        "echo \"$OSTREL_EVENT $OSTREL_REPEATS\" >> \"$0.log\"; while [ ! -e \"$0.go\" ]; do sleep 0.01; done");
    HookRunner hooks(Options());
    hooks.Trigger({ "over_voltage", 1, "t1", {} });
    hooks.Service();
    ASSERT_TRUE(WaitUntil([&] { return ReadLines(dir / "slow.log").size() == 1; }));
    for (int i = 0; i < 3; ++i) {
        hooks.Trigger({ "over_voltage", 1, "t", {} });
        hooks.Service();
    }
    // Another event is another run, at the same time.
    hooks.Trigger({ "battery_alarm", 1, "t", {} });
    hooks.Service();
    EXPECT_EQ(hooks.Running(), 2u);
    std::ofstream(dir / "slow.go").flush();
    ASSERT_TRUE(WaitUntil([&] {
        hooks.Service();
        return ReadLines(dir / "slow.log").size() == 3 && hooks.Running() == 0;
    }));
    auto lines = ReadLines(dir / "slow.log");
    std::sort(lines.begin() + 1, lines.end());
    EXPECT_EQ(lines, (std::vector<std::string> { "over_voltage 0", "battery_alarm 0", "over_voltage 2" }));
}

TEST_F(HookTest, AHangingHookGetsTermAtItsTimeLimit)
{
    WriteScript(dir / "hang", "exec sleep 300");
    HookRunner hooks(Options());
    hooks.Trigger({ "device_lost", 0, "t", {} });
    hooks.Service();
    clock.ms = 29999;
    hooks.Service();
    EXPECT_EQ(hooks.Running(), 1u);
    EXPECT_FALSE(log.Contains("TERM"));
    clock.ms = 30000;
    hooks.Service();
    EXPECT_TRUE(log.Contains("hook hang (device_lost) still running after 30 s: sending TERM"));
    Settle(hooks);
    EXPECT_TRUE(log.Contains("hook hang (device_lost) ended by signal 15"));
}

TEST_F(HookTest, AHookThatIgnoresTermGetsKill)
{
    WriteScript(dir / "stubborn", "trap '' TERM; : > \"$0.ready\"; while :; do sleep 0.05; done");
    HookRunner hooks(Options());
    hooks.Trigger({ "daemon_stop", 0, "t", {} });
    hooks.Service();
    ASSERT_TRUE(WaitUntil([&] { return ::access((dir / "stubborn.ready").c_str(), F_OK) == 0; }));
    clock.ms = 30000;
    hooks.Service();
    ASSERT_TRUE(log.Contains("sending TERM"));
    // It outlives TERM for as long as the test looks.
    clock.ms = 34999;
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
    EXPECT_TRUE(log.Contains("hook flood (ignition_on): 99023 more bytes of output dropped"));
}

struct Refused {
    const char* name;
    mode_t mode;
    int ownerOffset; // the required owner: this process's uid plus this
    const char* reason;
};

class HookRefusedTest : public HookTest, public testing::WithParamInterface<Refused> { };

TEST_P(HookRefusedTest, IsNotRunAndSaysWhyOnce)
{
    const Refused& r = GetParam();
    WriteScript(dir / "hook", "echo ran >> \"$0.log\"", r.mode);
    HookOptions options = Options();
    if (r.ownerOffset >= 0)
        options.requiredOwner = ::getuid() + static_cast<uid_t>(r.ownerOffset);
    HookRunner hooks(options);
    for (int i = 0; i < 2; ++i) {
        hooks.Trigger({ "daemon_start", 0, "t", {} });
        hooks.Service();
    }
    Settle(hooks);
    EXPECT_TRUE(ReadLines(dir / "hook.log").empty());
    const auto lines = log.Lines();
    const std::string said = "hook " + (dir / "hook") + " refused: it " + r.reason;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.rfind(said, 0) == 0; }), 1);
}

INSTANTIATE_TEST_SUITE_P(Hooks, HookRefusedTest,
    testing::Values(Refused { "NotExecutable", 0600, -1, "is not executable" },
        Refused { "OwnedBySomeoneElse", 0700, 1, "is not owned by uid" },
        Refused { "GroupWritable", 0770, 0, "is writable by group or others" },
        Refused { "WorldWritable", 0702, 0, "is writable by group or others" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
