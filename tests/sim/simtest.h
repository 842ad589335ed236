// Fixture for the simulated device's tests: the real library, reset before
// each test to a flash file of its own, a manual clock, and recorders for the
// trace, the latency waits and the callbacks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "device/ostrel.h"
#include "devicesim/device.h"
#include "support/tempdir.h"

namespace simtest {

struct Delivered {
    enum class Kind { BatteryAlarm, SystemEvent };
    Kind kind;
    uint32_t code;
    std::thread::id thread;
    bool operator==(const Delivered& o) const { return kind == o.kind && code == o.code; }
};

inline Delivered Alarm(uint32_t code)
{
    return { Delivered::Kind::BatteryAlarm, code, {} };
}

inline Delivered Event(uint32_t code)
{
    return { Delivered::Kind::SystemEvent, code, {} };
}

inline void PrintTo(const Delivered& d, std::ostream* os)
{
    *os << (d.kind == Delivered::Kind::BatteryAlarm ? "Alarm(" : "Event(") << d.code << ")";
}

// The callbacks take no context: what they receive goes to this one recorder.
class Deliveries {
public:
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
            std::lock_guard lock(m_mutex);
            m_received.push_back(d);
        }
        m_changed.notify_all();
    }
    std::vector<Delivered> Received()
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }
    // Waits for the library's own thread; a generous limit, never a timing assertion.
    bool WaitFor(size_t count, std::chrono::seconds limit = std::chrono::seconds(20))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_received.size() >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Delivered> m_received;
};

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
    void SetUp() override
    {
        temp = std::make_unique<TempDir>("ostrel-sim");
        dir = temp->path();
        flashPath = (dir / "flash").string();
        // A flash holding only factory settings, so no test sees the "missing flash" line.
        std::ofstream(flashPath) << "ostrel-sim-flash 1\n";
        Deliveries::Instance().Clear();
        Restart();
    }

    void TearDown() override
    {
        Disconnect();
        device().Reset(Options());
        temp.reset();
    }

    static sim::Device& device() { return sim::Device::Instance(); }

    // Manual clock, recorded trace and waits; scenario as given.
    sim::Options Options(const std::string& scenarioPath = {})
    {
        sim::Options options;
        options.flashPath = flashPath;
        options.scenarioPath = scenarioPath;
        options.ownClock = ownClock;
        options.wait = [this](std::chrono::milliseconds ms) {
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
        device().Reset(Options(scenarioPath));
        {
            std::lock_guard lock(recordMutex);
            trace.clear();
            waits.clear();
        }
        RegisterBatteryCallBackFunction(&RecordBatteryAlarm);
        RegisterSystemAlarmCallBackFunction(&RecordSystemEvent);
    }

    std::string WriteScenario(const std::string& json, const std::string& file = "scenario.json")
    {
        const std::string path = (dir / file).string();
        std::ofstream(path) << json;
        return path;
    }

    // Restarts with the scenario and connects.
    void Start(const std::string& json)
    {
        Restart(WriteScenario(json));
        ASSERT_EQ(Connect(), 1);
    }

    std::vector<std::string> Trace()
    {
        std::lock_guard lock(recordMutex);
        return trace;
    }

    std::vector<int64_t> Waits()
    {
        std::lock_guard lock(recordMutex);
        return waits;
    }

    static std::vector<Delivered> Received() { return Deliveries::Instance().Received(); }

    std::unique_ptr<TempDir> temp;
    std::filesystem::path dir;
    std::string flashPath;
    bool ownClock = false;

    std::mutex recordMutex;
    std::vector<std::string> trace;
    std::vector<int64_t> waits;
};

// The value a one-value Get delivers; a failed read fails the test.
inline int32_t Value(int32_t (*get)(int32_t*))
{
    int32_t value = -12345;
    EXPECT_EQ(get(&value), 1);
    return value;
}

} // namespace simtest
