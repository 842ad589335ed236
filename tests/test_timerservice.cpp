// What every timer service must do, checked on the virtual clock the page
// tests run on and on the program's own service on Qt's timers alike, so the
// double is held to what the program really gets. Nothing here waits a fixed
// time: a test waits for what it expects, up to a generous limit, and shows
// that something does not happen by waiting for a later timer first.
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include "framework/services.h"
#include "tests/support/virtualclock.h"

namespace {

class Recorder final : public fw::TimerTarget {
public:
    void DispatchTimer(uint32_t id) override
    {
        ticks.push_back(id);
        if (onTick)
            onTick(id);
    }
    int Count(uint32_t id) const { return static_cast<int>(std::count(ticks.begin(), ticks.end(), id)); }
    std::vector<uint32_t> ticks;
    std::function<void(uint32_t)> onTick;
};

// A timer service and a way to let its time pass until something holds.
class Backend {
public:
    virtual ~Backend() = default;
    virtual fw::TimerService& Service() = 0;
    // False if the condition still fails when the limit (in the service's time) is reached.
    virtual bool WaitUntil(const std::function<bool()>& condition, int limitMs) = 0;
};

class VirtualBackend final : public Backend {
public:
    fw::TimerService& Service() override { return m_clock; }
    bool WaitUntil(const std::function<bool()>& condition, int limitMs) override
    {
        for (int ms = 0; ms <= limitMs; ++ms) {
            if (condition())
                return true;
            m_clock.Advance(1);
        }
        return condition();
    }

private:
    VirtualClock m_clock;
};

class QtBackend final : public Backend {
public:
    fw::TimerService& Service() override { return *fw::DefaultServices().timers; }
    bool WaitUntil(const std::function<bool()>& condition, int limitMs) override
    {
        // Real time may run slow under a sanitizer on a busy machine: the limit is a
        // ceiling, never what a test expects to take.
        const QDeadlineTimer deadline(limitMs * 10);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
        return true;
    }
};

struct BackendCase {
    const char* name;
    std::function<std::unique_ptr<Backend>()> make;
};

void PrintTo(const BackendCase& c, std::ostream* os)
{
    *os << c.name;
}

class TimerContract : public ::testing::TestWithParam<BackendCase> {
protected:
    void SetUp() override { backend = GetParam().make(); }
    void TearDown() override
    {
        for (Recorder* r : { &target, &other, &sentinel })
            Service().KillAllTimers(r);
    }

    fw::TimerService& Service() { return backend->Service(); }
    bool WaitUntil(const std::function<bool()>& condition, int limitMs = 2000)
    {
        return backend->WaitUntil(condition, limitMs);
    }
    // Arms a timer elsewhere and waits for its tick: whatever was due well before has had its chance.
    void LetPass(int ms)
    {
        const int before = sentinel.Count(9);
        Service().SetTimer(&sentinel, 9, static_cast<uint32_t>(ms));
        ASSERT_TRUE(WaitUntil([&] { return sentinel.Count(9) > before; }, ms * 4 + 1000));
        Service().KillTimer(&sentinel, 9);
    }

    std::unique_ptr<Backend> backend;
    Recorder target;
    Recorder other;
    Recorder sentinel;
};

TEST_P(TimerContract, ZeroPeriodTicksSoonButNeverWhileArming)
{
    Service().SetTimer(&target, 1, 0);
    EXPECT_TRUE(target.ticks.empty());
    EXPECT_TRUE(WaitUntil([&] { return !target.ticks.empty(); }));
}

TEST_P(TimerContract, RepeatsUntilKilledAndThenNeverAgain)
{
    Service().SetTimer(&target, 1, 10);
    ASSERT_TRUE(WaitUntil([&] { return target.Count(1) >= 3; }));
    Service().KillTimer(&target, 1);
    const size_t ticked = target.ticks.size();
    LetPass(100);
    EXPECT_EQ(target.ticks.size(), ticked);
}

TEST_P(TimerContract, ShorterPeriodTicksFirstAndOftener)
{
    Service().SetTimer(&target, 2, 300);
    Service().SetTimer(&target, 1, 20);
    ASSERT_TRUE(WaitUntil([&] { return target.Count(2) >= 1; }));
    ASSERT_FALSE(target.ticks.empty());
    EXPECT_EQ(target.ticks.front(), 1u);
    const auto firstTwo = std::find(target.ticks.begin(), target.ticks.end(), 2u);
    EXPECT_GE(std::count(target.ticks.begin(), firstTwo, 1u), 5) << "about fifteen 20 ms ticks in 300 ms";
}

TEST_P(TimerContract, ArmingAnArmedTimerReplacesItsPendingTick)
{
    // Re-armed longer: the old, earlier tick never comes.
    Service().SetTimer(&target, 1, 30);
    Service().SetTimer(&target, 1, 60000);
    LetPass(200);
    EXPECT_TRUE(target.ticks.empty());

    // Re-armed shorter: it ticks at the new period, long before the old one.
    const int sentinelTicks = sentinel.Count(9);
    Service().SetTimer(&target, 1, 10);
    Service().SetTimer(&sentinel, 9, 1000);
    ASSERT_TRUE(WaitUntil([&] { return !target.ticks.empty() || sentinel.Count(9) > sentinelTicks; }));
    EXPECT_EQ(target.Count(1), 1);
    EXPECT_EQ(sentinel.Count(9), sentinelTicks);
}

TEST_P(TimerContract, TimersAreKeptApartByTargetAndNumber)
{
    Service().SetTimer(&target, 1, 10);
    Service().SetTimer(&target, 2, 10);
    Service().SetTimer(&other, 1, 10);
    Service().KillTimer(&target, 1);
    ASSERT_TRUE(WaitUntil([&] { return target.Count(2) >= 3 && other.Count(1) >= 3; }));
    EXPECT_EQ(target.Count(1), 0);

    Service().KillAllTimers(&target);
    const size_t ticked = target.ticks.size();
    const int otherTicked = other.Count(1);
    LetPass(100);
    EXPECT_EQ(target.ticks.size(), ticked);
    EXPECT_GT(other.Count(1), otherTicked) << "another target's timer goes on";
}

// The pages' pattern: each tick stops its timer and arms the next one.
TEST_P(TimerContract, ATickMayStopItsTimerAndArmAnother)
{
    target.onTick = [this](uint32_t id) {
        Service().KillTimer(&target, id);
        if (target.ticks.size() < 4)
            Service().SetTimer(&target, id == 1 ? 2 : 1, id == 1 ? 20 : 0);
    };
    Service().SetTimer(&target, 1, 0);
    ASSERT_TRUE(WaitUntil([&] { return target.ticks.size() >= 4; }));
    LetPass(100);
    EXPECT_EQ(target.ticks, (std::vector<uint32_t> { 1, 2, 1, 2 }));
}

INSTANTIATE_TEST_SUITE_P(Services, TimerContract,
    ::testing::Values(BackendCase { "VirtualClock", [] { return std::make_unique<VirtualBackend>(); } },
        BackendCase { "QtTimers", [] { return std::make_unique<QtBackend>(); } }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
