// Windows addressed the classic way: a CWnd wraps one widget, controls are
// found by numeric ID, timers are numbered per window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include "framework/services.h"

enum : int { SW_HIDE = 0, SW_SHOW = 5 };

class CWnd : public fw::TimerTarget {
public:
    CWnd();
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    QWidget* GetSafeHwnd() const { return m_widget.data(); }
    void Attach(QWidget* widget);
    void Detach();

    int GetDlgCtrlID() const;
    virtual QWidget* GetDlgItem(int id) const;

    void SetWindowText(const QString& text);
    QString GetWindowText() const;

    void ShowWindow(int nCmdShow);
    // True when this window and every window that contains it are shown.
    bool IsWindowVisible() const;
    void MoveWindow(const QRect& rect, bool bRepaint = true);
    QRect GetClientRect() const;

    uint32_t GetStyle() const;
    void ModifyStyle(uint32_t remove, uint32_t add);

    // Numbered timers of this window; ticks arrive through OnTimer.
    void SetTimer(uint32_t nIDEvent, uint32_t nElapseMs);
    void KillTimer(uint32_t nIDEvent);

    // Services (clock, message boxes) this window uses; children inherit them.
    const fw::Services& GetServices() const { return m_services; }
    void SetServices(const fw::Services& services) { m_services = services; }

    // Runs fn on the UI thread, in the order of posting. Callable from any
    // thread; dropped if this window object is gone by then.
    void PostToUiThread(std::function<void()> fn);

    void DispatchTimer(uint32_t id) override;

protected:
    virtual void OnTimer(uint32_t nIDEvent);

    QPointer<QWidget> m_widget;
    fw::Services m_services;

private:
    // Lives on the UI thread exactly as long as this object: posted work
    // aimed at it dies with it.
    std::unique_ptr<QObject> m_postTarget;
};

// Reads and writes the style flags of a widget built from a template.
uint32_t WidgetStyle(const QWidget* widget);
void SetWidgetStyle(QWidget* widget, uint32_t styles);

// Finds a control by its numeric ID among the children of root (not deeper).
QWidget* FindControl(const QWidget* root, int id);

namespace fw {
// The room a top-level window has on its screen: the screen's available area
// less the window's frame, where the window system has told it.
QSize AvailableRoom(QWidget* window);

// Shrinks a resizable top-level window to its room and moves it, frame and
// all, into the screen's available area.
void KeepWithinAvailableArea(QWidget* window);
} // namespace fw
