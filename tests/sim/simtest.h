// Fixture for the simulated device's tests: the real library, reset before
// each test to a flash file of its own, a manual clock, and recorders for the
// trace, the latency waits and the callbacks.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "device/ostrel.h"
#include "devicesim/device.h"
#include "tests/support/tempdir.h"

namespace simtest {

// One callback as it arrived: which of the two kinds, its code, and the thread that delivered it.
struct Delivered {
    enum class Kind { BatteryAlarm, SystemEvent };
    Kind kind;
    uint32_t code;
    std::thread::id thread;
    // The thread is left out of the comparison, so a received alarm 2 equals Alarm(2) whichever
    // thread brought it. Tests that care about the thread compare that field themselves.
    bool operator==(const Delivered& o) const { return kind == o.kind && code == o.code; }
};

// Builds an expected value; its thread id stays empty, which equality ignores.
inline Delivered Alarm(uint32_t code)
{
    return { Delivered::Kind::BatteryAlarm, code, {} };
}

inline Delivered Event(uint32_t code)
{
    return { Delivered::Kind::SystemEvent, code, {} };
}

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in Delivered's
// namespace. A failed comparison then shows Alarm(2) instead of raw bytes.
inline void PrintTo(const Delivered& d, std::ostream* os)
{
    *os << (d.kind == Delivered::Kind::BatteryAlarm ? "Alarm(" : "Event(") << d.code << ")";
}

// The callbacks take no context: what they receive goes to this one recorder.
class Deliveries {
public:
    // One recorder serves the whole process, so deliveries carry over from test to test unless
    // SetUp clears them.
    static Deliveries& Instance()
    {
        static Deliveries deliveries;
        return deliveries;
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_received.clear();
    }
    void Add(Delivered d)
    {
        {
            // The inner block frees the mutex before the notification, so a woken waiter does not
            // run straight into a held lock.
            std::lock_guard lock(m_mutex);
            m_received.push_back(d);
        }
        m_changed.notify_all();
    }
    // Returns a copy, so a test can walk through it while other threads go on adding.
    std::vector<Delivered> Received()
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }
    // Waits for the library's own thread; a generous limit, never a timing assertion.
    bool WaitFor(size_t count, std::chrono::seconds limit = std::chrono::seconds(20))
    {
        std::unique_lock lock(m_mutex);
        // The count is the total since the last Clear, not the number of new arrivals: after
        // WaitFor(1), the next callback is awaited with WaitFor(2). The condition is tested before
        // sleeping, so earlier deliveries count at once. The result is false when the limit passes
        // first.
        return m_changed.wait_for(lock, limit, [&] { return m_received.size() >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Delivered> m_received;
};

// Runs on whichever thread the library calls back from, and get_id records that thread.
inline void RecordBatteryAlarm(uint32_t code)
{
    Deliveries::Instance().Add({ Delivered::Kind::BatteryAlarm, code, std::this_thread::get_id() });
}

inline void RecordSystemEvent(uint32_t code)
{
    Deliveries::Instance().Add({ Delivered::Kind::SystemEvent, code, std::this_thread::get_id() });
}

class SimTest : public ::testing::Test {
protected:
    // A derived fixture that changes ownClock has to do so before calling this, because Restart at
    // the end passes the flag to the device.
    void SetUp() override
    {
        temp = std::make_unique<TempDir>("ostrel-sim");
        dir = temp->path();
        flashPath = (dir / "flash").string();
        // A flash holding only factory settings, so no test sees the "missing flash" line.
        std::ofstream(flashPath) << "ostrel-sim-flash 1\n";
        // Only SetUp clears the deliveries. A test that calls Restart or Start later keeps what it
        // has received so far.
        Deliveries::Instance().Clear();
        Restart();
    }

    void TearDown() override
    {
        Disconnect();
        // The reset drops the test's scenario. The directory is released last, since these options
        // still name the flash file inside it.
        device().Reset(Options());
        temp.reset();
    }

    // All tests share one device, which is why each begins and ends with a Reset.
    static sim::Device& device() { return sim::Device::Instance(); }

    // Manual clock, recorded trace and waits; scenario as given.
    sim::Options Options(const std::string& scenarioPath = {})
    {
        sim::Options options;
        options.flashPath = flashPath;
        options.scenarioPath = scenarioPath;
        // When false, time moves only when a test calls Step.
        options.ownClock = ownClock;
        // Records the wait instead of sleeping, so a scripted latency of ten seconds costs the
        // test no time. The throw comes before the recording, so a failed wait leaves no entry.
        options.wait = [this](std::chrono::milliseconds ms) {
            if (failWaits)
                throw std::runtime_error("bus gone");
            std::lock_guard lock(recordMutex);
            waits.push_back(ms.count());
        };
        options.trace = [this](const std::string& line) {
            std::lock_guard lock(recordMutex);
            trace.push_back(line);
        };
        return options;
    }

    // As the library would start in a new process: flash reloaded, callbacks forgotten.
    void Restart(const std::string& scenarioPath = {})
    {
        // The lists are cleared after the reset, so lines or waits from the reset itself do not
        // show up in a test's expectations.
        device().Reset(Options(scenarioPath));
        {
            // The lock ends with this block because the registrations below may wait or trace, and
            // both lambdas take the same non-recursive mutex.
            std::lock_guard lock(recordMutex);
            trace.clear();
            waits.clear();
        }
        // Reset forgets the callbacks, so they are registered again each time. A test that wants
        // its own callback has to register it after Restart or Start.
        RegisterBatteryCallBackFunction(&RecordBatteryAlarm);
        RegisterSystemAlarmCallBackFunction(&RecordSystemEvent);
    }

    std::string WriteScenario(const std::string& json, const std::string& file = "scenario.json")
    {
        const std::string path = (dir / file).string();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is handed out. A second scenario under the same name replaces the first.
        std::ofstream(path) << json;
        return path;
    }

    // Restarts with the scenario and connects.
    void Start(const std::string& json)
    {
        Restart(WriteScenario(json));
        // A failed ASSERT leaves only this function; the test that called Start carries on.
        ASSERT_EQ(Connect(), 1);
    }

    // Copies under the lock, as storm threads or the library's clock may still be adding lines.
    std::vector<std::string> Trace()
    {
        std::lock_guard lock(recordMutex);
        return trace;
    }

    // Milliseconds, one entry per completed wait, in the order they happened.
    std::vector<int64_t> Waits()
    {
        std::lock_guard lock(recordMutex);
        return waits;
    }

    static std::vector<Delivered> Received() { return Deliveries::Instance().Received(); }

    std::unique_ptr<TempDir> temp;
    std::filesystem::path dir;
    std::string flashPath;
    // Read only when Options builds a new set, so a change takes effect at the next Restart.
    bool ownClock = false;
    // Every latency wait throws, as a broken bus driver would.
    std::atomic<bool> failWaits = false;

    // Guards trace and waits, which the library's threads can write while the test reads them.
    std::mutex recordMutex;
    std::vector<std::string> trace;
    std::vector<int64_t> waits;
};

// Each of the library's functions, called with valid arguments.
struct NamedCall {
    // Also used as the scenario's function name, the expected error text and the test's parameter
    // name, so it has to match the library's spelling.
    const char* name;
    int32_t (*call)();
};

inline void PrintTo(const NamedCall& c, std::ostream* os)
{
    *os << c.name;
}

inline const std::vector<NamedCall>& EveryFunction()
{
    // Static, so that lambdas without captures can use them and still convert to plain function
    // pointers. All entries share these variables, so only one thread at a time may run the calls.
    static int32_t a, b, c, d;
    static char16_t bios[32];
    static const std::vector<NamedCall> calls {
        { "Connect", [] { return Connect(); } },
        { "Disconnect", [] { return Disconnect(); } },
        { "Get_DLL_Version", [] { return Get_DLL_Version(&a, &b); } },
        { "GetHWVersion", [] { return GetHWVersion(&a); } },
        { "GetDTPVersion", [] { return GetDTPVersion(&a); } },
        { "GetBLVersion", [] { return GetBLVersion(&a); } },
        { "SetLoadDefault", [] { return SetLoadDefault(); } },
        { "SetFlashUpdate", [] { return SetFlashUpdate(); } },
        { "Get_BIOS_Version_W", [] { return static_cast<int32_t>(Get_BIOS_Version_W(bios, 32)); } },
        { "GetMCUVersion", [] { return GetMCUVersion(&a); } },
        { "GetIgnitionStatus", [] { return GetIgnitionStatus(&a); } },
        { "GetSupplyVoltage", [] { return GetSupplyVoltage(&a); } },
        { "GetInputFrequency", [] { return GetInputFrequency(&a); } },
        { "GetPowerType", [] { return GetPowerType(&a); } },
        { "GetStartupShutdownOption", [] { return GetStartupShutdownOption(&a); } },
        { "SetStartupShutdownOption", [] { return SetStartupShutdownOption(2); } },
        { "GetDelayTimeOption", [] { return GetDelayTimeOption(&a, &b, &c, &d); } },
        { "SetDelayTimeOption", [] { return SetDelayTimeOption(5, 1, 2, 0); } },
        { "GetRTCStatus", [] { return GetRTCStatus(&a); } },
        { "SetRTCControl", [] { return SetRTCControl(1); } },
        { "GetAlarmTimer", [] { return GetAlarmTimer(&a, &b, &c); } },
        { "SetAlarmTimer", [] { return SetAlarmTimer(7, 8, 9); } },
        { "SetRTCTimer", [] { return SetRTCTimer(10, 11, 12); } },
        { "GetWatchdogConfig", [] { return GetWatchdogConfig(&a, &b); } },
        { "SetWatchdogControl", [] { return SetWatchdogControl(1); } },
        { "SetWatchdogTimer", [] { return SetWatchdogTimer(30); } },
        { "GetMDOStatus", [] { return GetMDOStatus(&a, &b); } },
        { "SetMDOControl", [] { return SetMDOControl(0, 1); } },
        { "GetMDIStatus", [] { return GetMDIStatus(&a, &b); } },
        { "GetWakeOnLanStatus", [] { return GetWakeOnLanStatus(&a); } },
        { "SetWakeOnLanControl", [] { return SetWakeOnLanControl(1); } },
        { "GetPanelBrightness", [] { return GetPanelBrightness(&a); } },
        { "SetPanelBrightness", [] { return SetPanelBrightness(4); } },
        { "GetAutoBacklightStatus", [] { return GetAutoBacklightStatus(&a); } },
        { "SetAutoBacklightControl", [] { return SetAutoBacklightControl(1); } },
        { "GetAudioVolume", [] { return GetAudioVolume(&a); } },
        { "SetAudioVolume", [] { return SetAudioVolume(6); } },
        { "GetAudioMuteStatus", [] { return GetAudioMuteStatus(&a); } },
        { "SetAudioMuteControl", [] { return SetAudioMuteControl(1); } },
        { "GetWWANStatus", [] { return GetWWANStatus(&a, &b); } },
        { "SetWWANControl", [] { return SetWWANControl(0, 1); } },
        { "GetSIMCardStatus", [] { return GetSIMCardStatus(&a); } },
        { "SetSIMCardSelect", [] { return SetSIMCardSelect(1); } },
        { "GetWiFiStatus", [] { return GetWiFiStatus(&a, &b, &c, &d); } },
        { "SetWiFiControl", [] { return SetWiFiControl(0, 1, 0, 1); } },
        { "GetBTStatus", [] { return GetBTStatus(&a); } },
        { "SetBTControl", [] { return SetBTControl(0); } },
        { "GetGPSStatus", [] { return GetGPSStatus(&a); } },
        { "SetGPSControl", [] { return SetGPSControl(0); } },
        { "RegisterBatteryCallBackFunction", [] { return RegisterBatteryCallBackFunction(&RecordBatteryAlarm); } },
        { "GetBackupBatteryStatus", [] { return GetBackupBatteryStatus(&a); } },
        { "GetBackupBatteryVoltage", [] { return GetBackupBatteryVoltage(&a); } },
        { "GetBackupBatteryTemperature", [] { return GetBackupBatteryTemperature(&a); } },
        { "RegisterSystemAlarmCallBackFunction",
            [] { return RegisterSystemAlarmCallBackFunction(&RecordSystemEvent); } },
    };
    return calls;
}

// The value a one-value Get delivers; a failed read fails the test.
inline int32_t Value(int32_t (*get)(int32_t*))
{
    // An unlikely reading: if the read fails without writing, the caller's comparison fails as
    // well instead of matching by chance.
    int32_t value = -12345;
    EXPECT_EQ(get(&value), 1);
    return value;
}

} // namespace simtest
