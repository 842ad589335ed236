// In-process measurements on the real main window and the real simulated
// library: the cost of one Get call, and callback storms (system events and
// battery alarms fired from four threads) while a prober clicks the tabs.
// Prints "key value" lines for ostrel-bench.
//
//   ostrel-bench-storm get
//   ostrel-bench-storm events [rate/s] [seconds]
//   ostrel-bench-storm alarms [rate/s] [seconds]
//
// The program registers its callbacks through the two library functions; this
// executable defines them too, so the shell's calls land here first: the
// callbacks are kept for the storm threads and handed on to the library.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QTabBar>
#include <QTimer>

#include "bench/residentmemory.h"
#include "catalogue/events.h"
#include "device/ostrel.h"
#include "framework/app.h"
#include "res/resource.h"
#include "res/resources.h"
#include "ui/ostrel_utilitydlg.h"

namespace {

// The Event page's words for event bit t.
QString EventText(int t)
{
    // The index is not checked, so t must lie inside the event table; the callers here pass 0 to
    // 3. The length goes to fromUtf8 with the pointer because a string_view need not end in a
    // zero.
    const std::string_view text = catalogue::kSystemEvents[static_cast<size_t>(t)].text;
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The Battery page's display for an alarm code.
QString AlarmText(int code)
{
    // A code the catalogue does not know gives a null QString, so a caller comparing display text
    // must pass known codes; RunAlarms uses 1 to 3.
    const catalogue::BatteryAlarm* alarm = catalogue::FindBatteryAlarm(static_cast<uint32_t>(code));
    return alarm ? QString::fromUtf8(alarm->text.data(), static_cast<qsizetype>(alarm->text.size())) : QString();
}

using Clock = std::chrono::steady_clock;

// Both pointers stay null until the shell registers its callbacks while it opens, so each storm
// run checks its pointer after Shell::Open. They are atomic because the storm's driver thread
// loads them too.
std::atomic<OstrelCallback> g_systemCallback { nullptr };
std::atomic<OstrelCallback> g_batteryCallback { nullptr };

using RegisterFn = int32_t (*)(OstrelCallback);

int32_t ForwardRegistration(const char* name, OstrelCallback callback)
{
    // RTLD_NEXT starts the search after this executable. A plain lookup by name could find the
    // executable's own definition and call it without end. When no further definition exists the
    // registration reports 0.
    auto next = reinterpret_cast<RegisterFn>(dlsym(RTLD_NEXT, name));
    return next ? next(callback) : 0;
}

// Takes its values by copy because it sorts them. No samples give -1, which no measured duration
// can be, so an empty series stands out in the printed lines.
double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    // Picks the nearest rank, without interpolating. With 21 values and p = 50 the index is 20 *
    // 0.5 + 0.5 = 10.5, cut to 10, the middle one; p = 100 gives the last index, so it serves as
    // the maximum.
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p / 100.0 * (values.size() - 1) + 0.5));
    return values[index];
}

long ResidentKb()
{
    // The leading :: is needed: inside this namespace the name without it means this parameterless
    // function, which hides the global one.
    return ::ResidentKb("/proc/self/status");
}

// CPU time of the calling thread so far.
double ThreadCpuMs()
{
    timespec ts {};
    // The clock belongs to whichever thread asks. The runs call this on the UI thread before and
    // after a storm, so the difference leaves out the storm, prober and memory threads.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double MsSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Runs the UI thread's event loop as the program's would, sleeping while
// there is nothing to do; a 5 ms timer lets it look at the clock and `done`.
template <class Pred> bool PumpUntil(Pred done, int timeoutMs)
{
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // WaitForMoreEvents blocks until something arrives. Without this timer an idle queue would
    // keep the loop from testing `done` or the deadline; with it both are looked at about every 5
    // ms.
    QTimer tick;
    tick.start(5);
    while (!done()) {
        // The deadline is tested only between rounds of event handling, so one long handler can
        // overrun it. `done` comes first in the loop, so a condition that already holds succeeds
        // even with a timeout of 0.
        if (Clock::now() >= until)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void Pump(int ms)
{
    // A predicate that is never true makes the timeout the normal way out, so the result carries
    // no news and is dropped.
    PumpUntil([] { return false; }, ms);
}

// "yyyy/MM/dd HH:mm:ss:zzz" at the start of a line, read without the cost of
// QDateTime::fromString, which would load the UI thread being measured.
QDateTime LineStamp(const QString& line)
{
    // The stamp fills characters 0 to 22, so a shorter line cannot hold one. Returning here also
    // keeps the fixed positions below inside the string.
    if (line.size() < 23)
        return {};
    auto number = [&line](int at, int digits) {
        int value = 0;
        for (int i = at; i < at + digits; ++i) {
            const int d = line.at(i).unicode() - '0';
            // One character that is not a digit makes the whole field -1. True fields cannot be
            // negative, so a single test of the smallest field finds a bad one.
            if (d < 0 || d > 9)
                return -1;
            value = value * 10 + d;
        }
        return value;
    };
    // Only the digits are checked, not the separators between them. "2024/03/05 14:07:09:250"
    // gives year 2024 at 0, month 3 at 5, and so on to 250 ms at 20.
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2), ms = number(20, 3);
    if (std::min({ year, month, day, hour, minute, second, ms }) < 0)
        return {};
    // Fields that are digits but no real date or time, such as month 13, give an invalid
    // QDateTime, so callers still have to test isValid().
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms));
}

QWidget* FindByProperty(QWidget* root, const char* property, int value)
{
    // Searches all descendants but not root itself, and the first match wins. The isValid test
    // matters: a widget without the property would convert to 0 and match a search for 0.
    for (QWidget* w : root->findChildren<QWidget*>()) {
        const QVariant v = w->property(property);
        if (v.isValid() && v.toInt() == value)
            return w;
    }
    return nullptr;
}

QWidget* ControlOfPage(QWidget* root, int templateId, int controlId)
{
    // Goes through the page first, so a control id only has to be unique within its page, not in
    // the whole window.
    QWidget* page = FindByProperty(root, "templateId", templateId);
    return page ? FindByProperty(page, "controlId", controlId) : nullptr;
}

// Clicks tabs from another thread, as input arriving during a storm would:
// every period a click is queued to the UI thread; the latency is from
// queueing to the end of the tab switch it causes.
class TabProber : public QObject {
public:
    // The bar is borrowed and must outlive the prober. The tab list must not be empty, since the
    // thread takes a remainder by its size. The prober must be created on the UI thread, because
    // its clicks are delivered to the thread it belongs to.
    TabProber(QTabBar* bar, std::vector<int> tabs)
        : m_bar(bar)
        , m_tabs(std::move(tabs))
    {
    }

    void Start(std::chrono::milliseconds period)
    {
        // Set before the thread starts, or its loop could see false and end at once.
        m_running = true;
        m_thread = std::thread([this, period] {
            int n = 0;
            auto next = Clock::now();
            while (m_running) {
                const int tab = m_tabs[static_cast<size_t>(n++) % m_tabs.size()];
                const Clock::time_point queued = Clock::now();
                // With `this` as the receiver and a queued connection, Click runs on the UI thread
                // when that thread gets to it. The time is taken before queueing, so a busy UI
                // thread shows up as latency.
                QMetaObject::invokeMethod(
                    this, [this, tab, queued] { Click(tab, queued); }, Qt::QueuedConnection);
                // The next time is counted from the last planned one, not from now, so clicks keep
                // their rate however slow the UI is. A prober that waited for each click would
                // hide the worst delays.
                next += period;
                std::this_thread::sleep_until(next);
            }
        });
    }

    void Stop()
    {
        // Must run before the prober is destroyed, since destroying a joinable std::thread ends
        // the program. Clicks already queued are not taken back: they still run when the event
        // loop is next pumped.
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
    }

    std::vector<double> Latencies() const { return m_latencies; }
    // The part of each latency spent in the switch itself, not waiting for it.
    std::vector<double> Handling() const { return m_handling; }
    int Switches() const { return m_switches; }

private:
    void Click(int tab, Clock::time_point queued)
    {
        // The position is looked up at click time, on the UI thread, because widgets may not be
        // touched from the prober's thread and the layout may have changed since queueing.
        const QPoint at = m_bar->tabRect(tab).center();
        const QPointF global = m_bar->mapToGlobal(QPointF(at));
        QMouseEvent press(
            QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(
            QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        const int before = m_bar->currentIndex();
        const Clock::time_point handling = Clock::now();
        // sendEvent delivers directly and returns when the handlers are done, so the times taken
        // below cover the tab switch those handlers make.
        QCoreApplication::sendEvent(m_bar, &press);
        QCoreApplication::sendEvent(m_bar, &release);
        if (m_bar->currentIndex() != before)
            ++m_switches;
        // Both series grow together, one value per click, including clicks on a tab that is
        // already in front. Taking the second time later adds only the cost of one push_back.
        m_latencies.push_back(MsSince(queued));
        m_handling.push_back(MsSince(handling));
    }

    QTabBar* m_bar;
    std::vector<int> m_tabs;
    // The only member both threads use while clicks are running. The result vectors are filled and
    // read on the UI thread, so they need no lock.
    std::atomic<bool> m_running { false };
    std::thread m_thread;
    std::vector<double> m_latencies;
    std::vector<double> m_handling;
    int m_switches = 0;
};

// Samples the resident set from its own thread.
class MemoryWatch {
public:
    void Start()
    {
        m_running = true;
        m_thread = std::thread([this] {
            while (m_running) {
                // Only this thread writes the peak, so the separate load and store cannot lose an
                // update. A rise that comes and goes within the 20 ms between two samples can be
                // missed.
                m_peak = std::max(m_peak.load(), ResidentKb());
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    long Stop()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
        // Read after the join, so the last sample is in it.
        return m_peak;
    }

private:
    std::atomic<bool> m_running { false };
    std::atomic<long> m_peak { 0 };
    std::thread m_thread;
};

struct StormResult {
    long fired = 0;
    double seconds = 0;
    std::vector<double> callbackUs; // how long each callback took to return (sampled)
    std::vector<Clock::time_point> lastFire; // per thread, just before its last call
};

// Fires callback(code(thread, n)) from four threads at `rate` calls per second
// in total for `seconds`; pacing catches up in bursts when a thread falls behind.
template <class CodeFn, class OnFire>
StormResult Storm(OstrelCallback callback, int rate, double seconds, CodeFn code, OnFire onFire)
{
    // Four threads match the event bits 0 to 3 and the four slots RunEvents keeps for them;
    // changing the number means changing those too.
    constexpr int kThreads = 4;
    StormResult result;
    result.lastFire.resize(kThreads);
    // Each thread writes only its own slot of these vectors, and the slots are read after the
    // joins, so no lock disturbs the calls being timed.
    std::vector<std::vector<double>> durations(kThreads);
    std::vector<long> fired(kThreads, 0);
    std::vector<std::thread> threads;
    // The start lies 5 ms ahead so that all threads exist and begin together, rather than the
    // first one storming alone while the others are created.
    const auto start = Clock::now() + std::chrono::milliseconds(5);
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    const double perThread = rate / double(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::this_thread::sleep_until(start);
            long n = 0;
            for (;;) {
                const auto now = Clock::now();
                if (now >= end)
                    break;
                // Counts the calls that should have been made by now, the first falling at time 0.
                // At 10000 calls per second each thread has 2500; 10 ms after the start 25 + 1 =
                // 26 are due, and the loop below makes the missing ones without a pause.
                const long due = static_cast<long>(std::chrono::duration<double>(now - start).count() * perThread) + 1;
                while (n < due) {
                    const uint32_t c = code(t, n);
                    const auto before = Clock::now();
                    // Runs before the callback so that whatever time it records is no later than
                    // the event. Were it called afterwards, the UI could handle the event before
                    // its time was stored.
                    onFire(t, c, before);
                    result.lastFire[static_cast<size_t>(t)] = before;
                    callback(c);
                    // Timing one call in 16 keeps the sample vectors small at high rates; n = 0 is
                    // always sampled, so each thread that fires gives at least one value.
                    if (n % 16 == 0)
                        durations[static_cast<size_t>(t)].push_back(
                            std::chrono::duration<double, std::micro>(Clock::now() - before).count());
                    ++n;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            fired[static_cast<size_t>(t)] = n;
        });
    }
    for (auto& th : threads)
        th.join();
    // The real length including the last burst, which may run past `end`, so the printed rate is
    // the one achieved and not the one asked for.
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (int t = 0; t < kThreads; ++t) {
        result.fired += fired[static_cast<size_t>(t)];
        result.callbackUs.insert(result.callbackUs.end(), durations[static_cast<size_t>(t)].begin(),
            durations[static_cast<size_t>(t)].end());
    }
    return result;
}

void Print(const char* key, double value)
{
    std::printf("%s %.3f\n", key, value);
}

// The shell as the program builds it, shown, connected to the simulated device.
struct Shell {
    CWinAppEx app;
    COstrel_UtilityDlg dlg;
    QWidget* window = nullptr;
    QTabBar* tabs = nullptr;

    bool Open()
    {
        res::RegisterResources();
        // The dialog is made the main window before it is created, and Open registers the
        // resources before either step. The destructor goes the other way: window first, then the
        // pointer.
        app.m_pMainWnd = &dlg;
        if (!dlg.Create(IDD_OSTREL_UTILITY_DIALOG, nullptr))
            return false;
        window = dlg.GetSafeHwnd();
        window->show();
        tabs = window->findChild<QTabBar*>();
        // Gives the event loop time to finish showing and laying out the window, so that start-up
        // work does not land in the first measurements.
        Pump(300);
        return tabs != nullptr;
    }
    ~Shell()
    {
        dlg.DestroyWindow();
        app.m_pMainWnd = nullptr;
    }
};

// Click latency with nothing else going on: the floor of the storm figures.
std::vector<double> QuietClicks(QTabBar* tabs, std::vector<int> order, int ms)
{
    TabProber prober(tabs, std::move(order));
    prober.Start(std::chrono::milliseconds(20));
    // At one click every 20 ms, the 2000 ms both runs pass give about 100 clicks.
    Pump(ms);
    prober.Stop();
    // Clicks queued just before Stop are still waiting; this lets them run and be counted while
    // the prober exists.
    PumpUntil([] { return false; }, 50);
    return prober.Latencies();
}

int RunEvents(int rate, double seconds)
{
    Shell shell;
    if (!shell.Open() || !g_systemCallback.load()) {
        std::fprintf(stderr, "storm: no main window or no system event callback\n");
        return 1;
    }
    auto* list = qobject_cast<QListWidget*>(ControlOfPage(shell.window, 134, 1037));
    if (!list) {
        std::fprintf(stderr, "storm: no event list\n");
        return 1;
    }
    // Starts on one of the two tabs the prober alternates between, with tab 4 as its first target,
    // so the first click already causes a switch.
    shell.tabs->setCurrentIndex(5);
    Pump(200);
    const std::vector<double> quiet = QuietClicks(shell.tabs, { 4, 5 }, 2000);

    // Thread t reports event bit t, so its lines carry their own text.
    std::vector<double> lineMs;
    std::map<int, QDateTime> lastStamp; // per thread
    long linesShown = 0;
    long outOfOrder = 0;
    QObject::connect(
        list->model(), &QAbstractItemModel::rowsInserted, list, [&](const QModelIndex&, int first, int last) {
            const QDateTime now = QDateTime::currentDateTime();
            for (int row = first; row <= last; ++row) {
                const QString line = list->item(row)->text();
                const QDateTime stamp = LineStamp(line);
                // The event's text begins at character 28 of a line. Comparing it with the four
                // storm texts tells which thread fired the line, and lines with other text are
                // left out of the figures.
                const QString text = line.mid(28);
                int thread = -1;
                for (int t = 0; t < 4; ++t) {
                    if (text == EventText(t))
                        thread = t;
                }
                if (thread < 0 || !stamp.isValid())
                    continue;
                ++linesShown;
                // From the line's own stamp to the moment its row was inserted, in whole
                // milliseconds of wall time.
                lineMs.push_back(static_cast<double>(stamp.msecsTo(now)));
                auto it = lastStamp.find(thread);
                // Order is judged within one thread only, as calls from different threads have no
                // fixed order. Equal stamps pass, since several events can share a millisecond.
                if (it != lastStamp.end() && stamp < it->second)
                    ++outOfOrder;
                lastStamp[thread] = stamp;
            }
        });

    // Taken after the quiet clicks, so memory the window needs for its first tab switches does not
    // count as growth caused by the storm.
    const long rssBefore = ResidentKb();
    long batches = 0;
    shell.dlg.DeviceCallbacks().Subscribe([&batches](const fw::CallbackBatch&) { ++batches; });
    const double uiCpuBefore = ThreadCpuMs();
    MemoryWatch memory;
    memory.Start();
    TabProber prober(shell.tabs, { 4, 5 });
    prober.Start(std::chrono::milliseconds(20));
    std::vector<QDateTime> lastFireWall(4);
    std::atomic<bool> stormDone { false };
    StormResult storm;
    // Storm blocks until its threads are done, so it gets a thread of its own while this one keeps
    // the event loop going.
    std::thread driver([&] {
        storm = Storm(
            g_systemCallback.load(), rate, seconds, [](int t, long) { return 1u << t; },
            [&](int t, uint32_t, Clock::time_point) {
                // Wall time just before the call: the line's stamp is not earlier.
                lastFireWall[static_cast<size_t>(t)] = QDateTime::currentDateTime();
            });
        // Set after the result is stored. The UI thread still joins the driver before it reads
        // `storm` or lastFireWall.
        stormDone = true;
    });
    // The limit is the storm's length plus a minute, 65000 ms for the default 5 seconds, leaving
    // room for callbacks that hold the firing threads up.
    PumpUntil([&] { return stormDone.load(); }, static_cast<int>(seconds * 1000) + 60000);
    const auto stormEnd = Clock::now();
    const double uiCpuMs = ThreadCpuMs() - uiCpuBefore;
    driver.join();
    prober.Stop();
    // Drained once every thread's last event is on the list.
    auto drained = [&] {
        for (int t = 0; t < 4; ++t) {
            auto it = lastStamp.find(t);
            // A thread is done when its newest line is stamped no earlier than the wall time noted
            // before its last call. Having no line at all counts as not done.
            if (it == lastStamp.end() || it->second.msecsTo(lastFireWall[static_cast<size_t>(t)]) > 0)
                return false;
        }
        return true;
    };
    const bool complete = PumpUntil(drained, 60000);
    const double drainMs = MsSince(stormEnd);
    // Pumps a little longer so that late lines and queued clicks are still taken in before the
    // final list is checked.
    Pump(200);
    const long peak = memory.Stop();

    // The final list: at most 100 lines, each thread's lines in its own order.
    long finalOutOfOrder = 0;
    std::map<int, QDateTime> seen;
    for (int row = 0; row < list->count(); ++row) {
        const QString line = list->item(row)->text();
        const QDateTime stamp = LineStamp(line);
        for (int t = 0; t < 4; ++t) {
            if (line.mid(28) == EventText(t)) {
                if (seen.count(t) && stamp < seen[t])
                    ++finalOutOfOrder;
                seen[t] = stamp;
            }
        }
    }

    Print("quiet_click_p99_ms", Percentile(quiet, 99));
    Print("click_p99_ms", Percentile(prober.Latencies(), 99));
    Print("click_max_ms", Percentile(prober.Latencies(), 100));
    Print("click_handling_p99_ms", Percentile(prober.Handling(), 99));
    Print("clicks", static_cast<double>(prober.Latencies().size()));
    Print("fired", static_cast<double>(storm.fired));
    Print("rate_per_s", storm.fired / storm.seconds);
    Print("callback_p99_us", Percentile(storm.callbackUs, 99));
    Print("ui_cpu_ms", uiCpuMs);
    Print("batches", static_cast<double>(batches));
    Print("lines_shown", static_cast<double>(linesShown));
    Print("line_p99_ms", Percentile(lineMs, 99));
    Print("line_max_ms", Percentile(lineMs, 100));
    Print("out_of_order", static_cast<double>(outOfOrder + finalOutOfOrder));
    Print("complete", complete ? 1 : 0);
    Print("drain_ms", drainMs);
    Print("list_lines", list->count());
    Print("rss_growth_kb", static_cast<double>(peak - rssBefore));
    return 0;
}

int RunAlarms(int rate, double seconds)
{
    Shell shell;
    if (!shell.Open() || !g_batteryCallback.load()) {
        std::fprintf(stderr, "storm: no main window or no battery callback\n");
        return 1;
    }
    auto* alarm = qobject_cast<QLineEdit*>(ControlOfPage(shell.window, 133, 1006));
    if (!alarm) {
        std::fprintf(stderr, "storm: no alarm display\n");
        return 1;
    }
    // Tab 4 is in front when the first alarm comes, and the prober then alternates between 3 and
    // 4.
    shell.tabs->setCurrentIndex(4);
    // One alarm first, so the display stands and the storm changes its text.
    g_batteryCallback.load()(1);
    // isHidden tells whether the display itself was hidden. isVisible would also be false whenever
    // the prober has another tab in front.
    PumpUntil([&] { return !alarm->isHidden(); }, 2000);
    const std::vector<double> quiet = QuietClicks(shell.tabs, { 3, 4 }, 2000);

    // Indexed by alarm code 1 to 3, so slot 0 stays unused. A value of 0 means the code has not
    // fired since the storm was set up, and such a text change is not timed.
    std::array<std::atomic<int64_t>, 4> lastFired {}; // per code, steady ns
    std::vector<double> textMs;
    QObject::connect(alarm, &QLineEdit::textChanged, alarm, [&](const QString& text) {
        for (int code = 1; code <= 3; ++code) {
            if (text == AlarmText(code)) {
                // The newest firing of this code by any thread. textChanged comes only when the
                // text differs, so repeated alarms with the same text add no sample.
                const int64_t at = lastFired[static_cast<size_t>(code)].load();
                if (at > 0)
                    textMs.push_back((Clock::now().time_since_epoch().count() - at) / 1e6);
            }
        }
    });

    const long rssBefore = ResidentKb();
    MemoryWatch memory;
    memory.Start();
    long batches = 0;
    shell.dlg.DeviceCallbacks().Subscribe([&batches](const fw::CallbackBatch&) { ++batches; });
    const double uiCpuBefore = ThreadCpuMs();
    TabProber prober(shell.tabs, { 3, 4 });
    prober.Start(std::chrono::milliseconds(20));
    std::atomic<bool> stormDone { false };
    StormResult storm;
    std::thread driver([&] {
        storm = Storm(
            g_batteryCallback.load(), rate, seconds,
            [](int t, long n) { return static_cast<uint32_t>((t + n) % 3 + 1); },
            [&](int, uint32_t c, Clock::time_point at) {
                lastFired[c].store(static_cast<int64_t>(at.time_since_epoch().count()));
            });
        stormDone = true;
    });
    PumpUntil([&] { return stormDone.load(); }, static_cast<int>(seconds * 1000) + 60000);
    const auto stormEnd = Clock::now();
    const double uiCpuMs = ThreadCpuMs() - uiCpuBefore;
    driver.join();
    prober.Stop();
    // A last alarm after the storm: the display must end on it.
    lastFired[2].store(static_cast<int64_t>(Clock::now().time_since_epoch().count()));
    g_batteryCallback.load()(2);
    const bool latest = PumpUntil([&] { return !alarm->isHidden() && alarm->text() == AlarmText(2); }, 60000);
    const double drainMs = MsSince(stormEnd);
    Pump(200);
    const long peak = memory.Stop();

    Print("quiet_click_p99_ms", Percentile(quiet, 99));
    Print("click_p99_ms", Percentile(prober.Latencies(), 99));
    Print("click_max_ms", Percentile(prober.Latencies(), 100));
    Print("click_handling_p99_ms", Percentile(prober.Handling(), 99));
    Print("clicks", static_cast<double>(prober.Latencies().size()));
    Print("fired", static_cast<double>(storm.fired));
    Print("rate_per_s", storm.fired / storm.seconds);
    Print("callback_p99_us", Percentile(storm.callbackUs, 99));
    Print("ui_cpu_ms", uiCpuMs);
    Print("line_p99_ms", Percentile(textMs, 99));
    Print("line_max_ms", Percentile(textMs, 100));
    Print("batches", static_cast<double>(batches));
    Print("text_changes", static_cast<double>(textMs.size()));
    Print("complete", latest ? 1 : 0);
    Print("drain_ms", drainMs);
    Print("rss_growth_kb", static_cast<double>(peak - rssBefore));
    return 0;
}

// A Get on the simulated library against an uncontended lock and a store,
// the least a thread-safe read can cost; alternating batches, medians.
std::mutex g_floorLock;
int32_t g_floorValue = 13800;

__attribute__((noinline)) int32_t FloorGet(int32_t* v)
{
    // The function is kept out of line so that its time includes a real call, as a library
    // function's does.
    std::lock_guard lock(g_floorLock);
    *v = g_floorValue;
    return 1;
}

int RunGet()
{
    if (Connect() != 1) {
        std::fprintf(stderr, "storm: Connect failed\n");
        return 1;
    }
    constexpr int kBatch = 20000;
    std::vector<double> get, floor;
    // Writing each value to a volatile keeps the compiler from dropping reads whose results are
    // otherwise unused.
    volatile int32_t sink = 0;
    for (int round = 0; round < 21; ++round) {
        int32_t v = 0;
        auto t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            FloorGet(&v);
            sink = v;
        }
        // Nanoseconds per call: a batch of 20000 taking 1 ms gives 50. The two kinds alternate
        // within each round so that a change in processor speed affects both alike.
        floor.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / kBatch);
        t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            GetSupplyVoltage(&v);
            sink = v;
        }
        get.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / kBatch);
    }
    (void)sink;
    Disconnect();
    Print("floor_ns", Percentile(floor, 50));
    Print("get_ns", Percentile(get, 50));
    return 0;
}

} // namespace

extern "C" int32_t RegisterSystemAlarmCallBackFunction(OstrelCallback callback)
{
    // Stored before it is handed on and whatever the library answers. The exported name and the
    // string below must stay the same, or the lookup finds another function or none.
    g_systemCallback = callback;
    return ForwardRegistration("RegisterSystemAlarmCallBackFunction", callback);
}

extern "C" int32_t RegisterBatteryCallBackFunction(OstrelCallback callback)
{
    g_batteryCallback = callback;
    return ForwardRegistration("RegisterBatteryCallBackFunction", callback);
}

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    // Handled before any QApplication exists, so this mode needs no display.
    if (mode == "get")
        return RunGet();
    // The last argument 0 keeps a platform the user has already set. It has to come before
    // QApplication, which chooses the platform plugin as it is constructed.
    setenv("QT_QPA_PLATFORM", OSTREL_BENCH_PLATFORM, 0);
    QApplication application(argc, argv);
    // atoi turns text that is not a number into 0. At a rate of 0, Storm still makes the one call
    // per thread that is due at the start.
    const int rate = argc > 2 ? std::atoi(argv[2]) : (mode == "alarms" ? 1000 : 10000);
    const double seconds = argc > 3 ? std::atof(argv[3]) : 5.0;
    if (mode == "events")
        return RunEvents(rate, seconds);
    if (mode == "alarms")
        return RunAlarms(rate, seconds);
    std::fprintf(stderr, "usage: %s get | events [rate] [seconds] | alarms [rate] [seconds]\n", argv[0]);
    return 2;
}
