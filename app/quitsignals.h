// Turns SIGINT, SIGTERM and SIGHUP into a call on the UI thread, for as long
// as the object lives. A second one while the first still waits ends the
// program at once, as the signal's default action does (status 128 + signal).
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

class QuitSignals {
public:
    explicit QuitSignals(std::function<void()> onQuit);
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    std::function<void()> m_onQuit;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_keepHangUpIgnored = false;
};
