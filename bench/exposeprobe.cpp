// Preloaded into a program under measurement (LD_PRELOAD): reports the moment
// its first top-level window is exposed and painted, then the first moment
// after it that the event loop has nothing left to do, and again the next
// such moment whenever widgets were added meanwhile (the last report is the
// program's work put off past its first frame done), and optionally selects
// a tab the way a click would. Lives outside the program, so the floor and the
// program are measured by the same means.
//
//   OSTREL_PROBE_FD   file descriptor to write "exposed <CLOCK_MONOTONIC ns> <width> <height>\n"
//                     to, the window's size in pixels, then "ready <CLOCK_MONOTONIC ns> <widgets>\n"
//                     lines, with the number of widgets the program has then
//   OSTREL_PROBE_TAB  index of the tab to select once the window is up
//   OSTREL_PROBE_EXIT 1: end the process at once after the first report, 2: after
//                     the first "ready", so a profiler sees start-up and nothing else
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <dlfcn.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QChildEvent>
#include <QEvent>
#include <QTabBar>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

long long MonotonicNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

int EnvInt(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

void Report(const char* line, int n)
{
    if (const int fd = EnvInt("OSTREL_PROBE_FD", -1); fd >= 0 && n > 0) {
        if (write(fd, line, static_cast<size_t>(n)) < 0) {
            // nothing to report to
        }
    }
}

// Widgets added since the first exposed window; a program still building
// pages adds some before each of its idle moments.
long long g_widgetsAdded = 0;
long long g_widgetsAddedAtReport = -1;
bool g_idleArmed = false;

void ReportReady()
{
    g_idleArmed = false;
    if (g_widgetsAdded == g_widgetsAddedAtReport)
        return;
    g_widgetsAddedAtReport = g_widgetsAdded;
    const long long at = MonotonicNs();
    char line[64];
    Report(line,
        std::snprintf(
            line, sizeof line, "ready %lld %lld\n", at, static_cast<long long>(QApplication::allWidgets().size())));
    if (EnvInt("OSTREL_PROBE_EXIT", 0) == 2)
        _exit(0);
}

// GLib's main loop runs an idle source of low priority only once no posted
// event, timer due or other source is ready: the loop's next idle moment.
extern "C" int OnGlibIdle(void*)
{
    ReportReady();
    return 0; // G_SOURCE_REMOVE
}

// Reports the first idle moment, and again the next one whenever widgets
// were added since: the last report is the moment every page was built,
// however the program spreads its building over its idle moments.
void WatchIdleMoments()
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return;
    using IdleAdd = unsigned (*)(int, int (*)(void*), void*, void (*)(void*));
    constexpr int kGlibPriorityLow = 300; // below G_PRIORITY_DEFAULT_IDLE, where Qt runs timers that follow others
    auto add = dispatcher->inherits("QEventDispatcherGlib")
        ? reinterpret_cast<IdleAdd>(dlsym(RTLD_DEFAULT, "g_idle_add_full"))
        : nullptr;
    const auto arm = [add] {
        if (g_idleArmed || g_widgetsAdded == g_widgetsAddedAtReport)
            return;
        if (add) {
            g_idleArmed = true;
            add(kGlibPriorityLow, &OnGlibIdle, nullptr, nullptr);
        } else {
            ReportReady(); // Qt's own loop says it is about to block only with no event posted
        }
    };
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, arm);
    arm();
}

class ExposeProbe final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent*>(event)->child()->isWidgetType())
            ++g_widgetsAdded;
        if (m_done || event->type() != QEvent::Expose)
            return false;
        auto* window = qobject_cast<QWindow*>(watched);
        if (!window || window->parent() || window->type() == Qt::ToolTip || window->type() == Qt::Popup)
            return false;
        // Let the window paint first: the figure is the first frame, not the first request.
        watched->event(event);
        if (!window->isExposed())
            return true;
        m_done = true;
        const long long at = MonotonicNs();
        char line[64];
        Report(line, std::snprintf(line, sizeof line, "exposed %lld %d %d\n", at, window->width(), window->height()));
        if (EnvInt("OSTREL_PROBE_EXIT", 0) == 1)
            _exit(0);
        ++g_widgetsAdded; // the first idle moment counts in any case
        WatchIdleMoments();
        if (const int tab = EnvInt("OSTREL_PROBE_TAB", -1); tab >= 0)
            QTimer::singleShot(0, [window, tab] { SelectTab(window, tab); });
        return true;
    }

private:
    static void SelectTab(QWindow* window, int tab)
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->windowHandle() != window)
                continue;
            if (auto* bar = top->findChild<QTabBar*>())
                bar->setCurrentIndex(tab);
        }
    }

    bool m_done = false;
};

} // namespace

static void InstallExposeProbe()
{
    QCoreApplication::instance()->installEventFilter(new ExposeProbe);
}
Q_COREAPP_STARTUP_FUNCTION(InstallExposeProbe)
