#include "framework/services.h"

#include "framework/app.h"

#include <map>
#include <memory>
#include <utility>

#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

namespace fw {
namespace {

class QtTimerService final : public TimerService {
public:
    void SetTimer(TimerTarget* target, uint32_t id, uint32_t periodMs) override
    {
        auto& timer = m_timers[{ target, id }];
        if (!timer) {
            timer = std::make_unique<QTimer>();
            QObject::connect(timer.get(), &QTimer::timeout, [target, id] { target->DispatchTimer(id); });
        }
        // start() on a running timer restarts it: the new period replaces the old one.
        timer->start(static_cast<int>(periodMs));
    }

    void KillTimer(TimerTarget* target, uint32_t id) override
    {
        auto it = m_timers.find({ target, id });
        if (it != m_timers.end())
            it->second->stop();
    }

    void KillAllTimers(TimerTarget* target) override
    {
        for (auto it = m_timers.begin(); it != m_timers.end();) {
            if (it->first.first == target)
                it = m_timers.erase(it);
            else
                ++it;
        }
    }

private:
    std::map<std::pair<TimerTarget*, uint32_t>, std::unique_ptr<QTimer>> m_timers;
};

class QtMessageBoxService final : public MessageBoxService {
public:
    int Show(QWidget* owner, const QString& text, const QString& caption, MessageBoxIcon icon) override
    {
        if (QuitRequested())
            return IDOK;
        QMessageBox box(icon == MessageBoxIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon, caption, text,
            QMessageBox::Ok, owner);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
        return IDOK;
    }
};

class QtFileDialogService final : public FileDialogService {
public:
    QString GetSaveFileName(
        QWidget* owner, const QString& caption, const QString& suggestedName, const QString& filter) override
    {
        if (QuitRequested())
            return {};
        return QFileDialog::getSaveFileName(owner, caption, suggestedName, filter);
    }
};

} // namespace

Services& DefaultServices()
{
    static QtTimerService timers;
    static QtMessageBoxService boxes;
    static QtFileDialogService files;
    static Services services { &timers, &boxes, &files };
    return services;
}

} // namespace fw
