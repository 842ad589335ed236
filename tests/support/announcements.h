// What screen readers are told away from the focus: every notification that
// shows. Qt reports a widget's showing to the accessibility bus as it sends
// the widget its show event, so the show events of notifications are what a
// screen reader would hear (the platform plugin of the tests has no bus).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QString>
#include <QWidget>

struct Announced {
    int64_t atMs; // by the recorder's clock
    QString text;
    const QWidget* window; // where the notification shows
};

class AnnouncementRecorder final : public QObject {
public:
    explicit AnnouncementRecorder(std::function<int64_t()> clock = [] { return int64_t { 0 }; })
        : m_clock(std::move(clock))
    {
        qApp->installEventFilter(this);
    }
    ~AnnouncementRecorder() override { qApp->removeEventFilter(this); }

    std::vector<QString> Texts() const
    {
        std::vector<QString> texts;
        for (const Announced& a : announced)
            texts.push_back(a.text);
        return texts;
    }

    std::vector<Announced> announced;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(watched);
            if (iface && iface->role() == QAccessible::Notification)
                announced.push_back(
                    { m_clock(), iface->text(QAccessible::Name), static_cast<QWidget*>(watched)->window() });
        }
        return false;
    }

private:
    std::function<int64_t()> m_clock;
};
