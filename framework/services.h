// Seams between windows and the outside world: time, modal boxes and file
// choosers.
// Windows reach them through their Services; tests install a virtual clock
// and a recording message-box service instead of the Qt ones.
#pragma once

#include <cstdint>

#include <QString>

class QWidget;

namespace fw {

// Receives the ticks of numbered timers (implemented by CWnd).
class TimerTarget {
public:
    virtual void DispatchTimer(uint32_t id) = 0;

protected:
    ~TimerTarget() = default;
};

// Numbered timers per target. Arming an armed timer replaces it; a period of
// 0 is the earliest tick the service allows. Timers repeat until killed.
class TimerService {
public:
    virtual ~TimerService() = default;
    virtual void SetTimer(TimerTarget* target, uint32_t id, uint32_t periodMs) = 0;
    virtual void KillTimer(TimerTarget* target, uint32_t id) = 0;
    virtual void KillAllTimers(TimerTarget* target) = 0;
};

enum class MessageBoxIcon { None, Warning };

enum : int { IDOK = 1, IDCANCEL = 2 };

// Modal message boxes with an OK button.
class MessageBoxService {
public:
    virtual ~MessageBoxService() = default;
    virtual int Show(QWidget* owner, const QString& text, const QString& caption, MessageBoxIcon icon) = 0;
};

// Modal file choosers.
class FileDialogService {
public:
    virtual ~FileDialogService() = default;
    // The file the user chose to write, suggestedName offered first; empty
    // when the user cancelled.
    virtual QString GetSaveFileName(
        QWidget* owner, const QString& caption, const QString& suggestedName, const QString& filter)
        = 0;
};

struct Services {
    TimerService* timers = nullptr;
    MessageBoxService* messageBoxes = nullptr;
    FileDialogService* fileDialogs = nullptr;
};

// The Qt-backed services of the running program.
Services& DefaultServices();

} // namespace fw
