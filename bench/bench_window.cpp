// How long building the main window with its six pages takes, and how fast
// the event log takes lines once it holds its 100.
#include <cstdlib>

#include <benchmark/benchmark.h>

#include <QApplication>

#include "framework/app.h"
#include "framework/callbackbridge.h"
#include "pages/devicecallbacks.h"
#include "res/resource.h"
#include "res/resources.h"
#include "tests/fakedevice/fakedevice.h"
#include "ui/ostrel_utilitydlg.h"

namespace {

void BM_CreateMainWindow(benchmark::State& state)
{
    fakedev::Reset();
    for (auto _ : state) {
        COstrel_UtilityDlg dlg;
        dlg.Create(IDD_OSTREL_UTILITY_DIALOG, nullptr);
        dlg.DestroyWindow();
        fakedev::ClearCalls();
    }
}
BENCHMARK(BM_CreateMainWindow)->Unit(benchmark::kMillisecond);

void BM_EventLogAtCapacity(benchmark::State& state)
{
    fakedev::Reset();
    fw::CallbackBridge bridge;
    bridge.Subscribe(&pages::DeliverDeviceCallbacks);
    CDialogConfigTab6 page;
    page.Create(IDD_DIALOG_CONFIG_TAB6, nullptr);
    const OstrelCallback callback = fakedev::SystemAlarmCallback();
    for (auto _ : state) {
        if (callback)
            callback(0x0F);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_EventLogAtCapacity);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", OSTREL_BENCH_PLATFORM, 0);
    QApplication app(argc, argv);
    res::RegisterResources();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
