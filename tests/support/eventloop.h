// For tests that run the real window on Qt's own event loop.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QTimer>

#include "framework/services.h"

// A box would block the event loop; the test records it instead.
class RecordedBoxes final : public fw::MessageBoxService {
public:
    int Show(QWidget*, const QString& text, const QString&, fw::MessageBoxIcon) override
    {
        texts.push_back(text);
        return fw::IDOK;
    }
    std::vector<QString> texts;
};

// Runs the event loop until the condition holds; the limit is only a safety net.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    QTimer wakeUp; // so the deadline is seen even when nothing else happens
    wakeUp.start(50);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}
