#include "app/quitsignals.h"

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace {

int g_pipe[2] = { -1, -1 };
// Set by the first quit signal and never cleared: the program is on its way out.
volatile sig_atomic_t g_quitRequested = 0;

// SIGHUP: the terminal closed, which ends the program as SIGTERM does.
constexpr int kQuitSignals[] = { SIGINT, SIGTERM, SIGHUP };

extern "C" void OnQuitSignal(int signal)
{
    // Only async-signal-safe work here.
    if (g_quitRequested) {
        // Asked again while the first request waits, e.g. behind a device call
        // that blocks: end now, as the signal's default action would.
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
        raise(signal);
        _exit(128 + signal);
    }
    g_quitRequested = 1;
    // Wake the UI thread through the pipe.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
}

void InstallHandler(int signal, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

bool IsIgnored(int signal)
{
    struct sigaction current = {};
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

} // namespace

QuitSignals::QuitSignals(std::function<void()> onQuit)
    : m_onQuit(std::move(onQuit))
{
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
        char buffer[16];
        while (read(g_pipe[0], buffer, sizeof buffer) > 0) { }
        m_onQuit();
    });
    // Started under nohup, the program keeps SIGHUP ignored.
    m_keepHangUpIgnored = IsIgnored(SIGHUP);
    for (int signal : kQuitSignals) {
        if (signal != SIGHUP || !m_keepHangUpIgnored)
            InstallHandler(signal, OnQuitSignal);
    }
}

QuitSignals::~QuitSignals()
{
    for (int signal : kQuitSignals) {
        if (signal != SIGHUP || !m_keepHangUpIgnored)
            InstallHandler(signal, SIG_DFL);
    }
    m_notifier.reset();
    for (int& fd : g_pipe) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}
