// Preloaded into a program under measurement (LD_PRELOAD): reports the moment
// its first top-level window is exposed and painted, then optionally selects a
// tab the way a click would. Lives outside the program, so the floor and the
// program are measured by the same means.
//
//   OSTREL_PROBE_FD   file descriptor to write "exposed <CLOCK_MONOTONIC ns> <width> <height>\n"
//                     to, the window's size in pixels
//   OSTREL_PROBE_TAB  index of the tab to select once the window is up
//   OSTREL_PROBE_EXIT 1: end the process at once after the report, so a
//                     profiler sees start-up and nothing else
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <unistd.h>

#include <QApplication>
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

class ExposeProbe final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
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
        if (const int fd = EnvInt("OSTREL_PROBE_FD", -1); fd >= 0) {
            char line[64];
            const int n
                = std::snprintf(line, sizeof line, "exposed %lld %d %d\n", at, window->width(), window->height());
            if (n > 0 && write(fd, line, static_cast<size_t>(n)) < 0) {
                // nothing to report to
            }
        }
        if (EnvInt("OSTREL_PROBE_EXIT", 0) == 1)
            _exit(0);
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
