// Renders the Live Readings window during a scenario of the simulated device
// to a PNG, headless. The device's clock and the window's reads advance
// together, 250 ms a step, so the picture does not depend on the machine.
//
//   livereadings_screenshot scenarios/engine-crank.json docs/live-readings.png
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <stdlib.h>

#include <QApplication>
#include <QDateTime>
#include <QPixmap>

#include "device/ostrel.h"
#include "devicesim/device.h"
#include "ui/livereadings.h"

namespace {

// Ticks arrive only when this program dispatches them.
class SteppedTimers final : public fw::TimerService {
public:
    void SetTimer(fw::TimerTarget*, uint32_t, uint32_t) override { }
    void KillTimer(fw::TimerTarget*, uint32_t) override { }
    void KillAllTimers(fw::TimerTarget*) override { }
};

std::mutex g_lock;
std::vector<LiveReadingsEvent> g_arrived;
int64_t g_nowMs = 0;

void Arrived(LiveReadingsEvent::Kind kind, uint32_t code)
{
    std::lock_guard lock(g_lock);
    g_arrived.push_back({ g_nowMs, kind, code });
}

void OnSystemEvent(uint32_t code)
{
    Arrived(LiveReadingsEvent::Kind::SystemEvent, code);
}

void OnBatteryAlarm(uint32_t code)
{
    Arrived(LiveReadingsEvent::Kind::BatteryAlarm, code);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SCENARIO.json OUTPUT.png\n", argv[0]);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);

    // A flash of its own that nothing keeps: the scenario alone decides.
    std::string folder = std::filesystem::temp_directory_path().string() + "/ostrel-screenshot-XXXXXX";
    if (!mkdtemp(folder.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string flash = folder + "/flash";
    setenv("OSTREL_SIM_FLASH", flash.c_str(), 1);
    sim::Options options;
    options.flashPath = flash;
    options.scenarioPath = argv[1];
    options.ownClock = false;
    options.trace = [](const std::string&) {};
    sim::Device::Instance().Reset(options);
    RegisterSystemAlarmCallBackFunction(&OnSystemEvent);
    RegisterBatteryCallBackFunction(&OnBatteryAlarm);
    if (Connect() != 1) {
        std::fprintf(stderr, "the simulated device did not connect (scenario %s)\n", argv[1]);
        std::filesystem::remove_all(folder);
        return 1;
    }

    // A fixed morning, so that the time axis reads the same every run.
    const int64_t base = QDateTime(QDate(2024, 5, 14), QTime(7, 58, 0)).toMSecsSinceEpoch();
    SteppedTimers timers;
    CLiveReadingsDlg dlg;
    dlg.SetServices(fw::Services { &timers, nullptr });
    dlg.SetWallClock([&] {
        std::lock_guard lock(g_lock);
        return g_nowMs;
    });
    g_nowMs = base;
    dlg.Create();
    dlg.SetSpanMinutes(1);
    dlg.GetSafeHwnd()->resize(1000, 720);
    dlg.Open();

    constexpr int64_t kRunMs = 56000;
    for (int64_t ms = 0; ms < kRunMs; ms += CLiveReadingsDlg::kReadPeriodMs) {
        {
            std::lock_guard lock(g_lock);
            g_nowMs = base + ms + CLiveReadingsDlg::kReadPeriodMs;
        }
        sim::Device::Instance().Step(CLiveReadingsDlg::kReadPeriodMs);
        std::vector<LiveReadingsEvent> arrived;
        {
            std::lock_guard lock(g_lock);
            arrived.swap(g_arrived);
        }
        if (!arrived.empty())
            dlg.AddEvents(arrived);
        dlg.DispatchTimer(CLiveReadingsDlg::kReadTimer);
    }
    Disconnect();
    std::filesystem::remove_all(folder);

    QApplication::processEvents();
    if (!dlg.GetSafeHwnd()->grab().save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
