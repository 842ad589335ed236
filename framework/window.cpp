#include "framework/window.h"

#include <QMetaObject>
#include <QVariant>
#include <QWidget>

#include "framework/controls.h"

namespace {
const char* const kStyleProperty = "ostrelStyle";
}

uint32_t WidgetStyle(const QWidget* widget)
{
    return widget ? widget->property(kStyleProperty).toUInt() : 0u;
}

void SetWidgetStyle(QWidget* widget, uint32_t styles)
{
    if (widget)
        widget->setProperty(kStyleProperty, styles);
}

QWidget* FindControl(const QWidget* root, int id)
{
    if (!root)
        return nullptr;
    // Like a dialog's own controls: nested pages reuse the same numbers.
    const auto children = root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        const QVariant value = child->property("controlId");
        if (value.isValid() && value.toInt() == id)
            return child;
    }
    return nullptr;
}

CWnd::CWnd()
    : m_services(fw::DefaultServices())
    , m_postTarget(std::make_unique<QObject>())
{
}

CWnd::~CWnd()
{
    if (m_services.timers)
        m_services.timers->KillAllTimers(this);
}

void CWnd::Attach(QWidget* widget)
{
    m_widget = widget;
}

void CWnd::Detach()
{
    m_widget = nullptr;
}

int CWnd::GetDlgCtrlID() const
{
    return m_widget ? m_widget->property("controlId").toInt() : 0;
}

QWidget* CWnd::GetDlgItem(int id) const
{
    return FindControl(m_widget, id);
}

void CWnd::SetWindowText(const QString& text)
{
    if (m_widget)
        fw::SetControlText(m_widget, text);
}

QString CWnd::GetWindowText() const
{
    return m_widget ? fw::ControlText(m_widget) : QString();
}

void CWnd::ShowWindow(int nCmdShow)
{
    if (m_widget)
        m_widget->setVisible(nCmdShow != SW_HIDE);
}

bool CWnd::IsWindowVisible() const
{
    return m_widget && m_widget->isVisible();
}

void CWnd::MoveWindow(const QRect& rect, bool bRepaint)
{
    if (!m_widget)
        return;
    m_widget->setGeometry(rect);
    if (bRepaint)
        m_widget->update();
}

QRect CWnd::GetClientRect() const
{
    return m_widget ? m_widget->rect() : QRect();
}

uint32_t CWnd::GetStyle() const
{
    return WidgetStyle(m_widget);
}

void CWnd::ModifyStyle(uint32_t remove, uint32_t add)
{
    SetWidgetStyle(m_widget, (GetStyle() & ~remove) | add);
}

void CWnd::SetTimer(uint32_t nIDEvent, uint32_t nElapseMs)
{
    if (m_services.timers)
        m_services.timers->SetTimer(this, nIDEvent, nElapseMs);
}

void CWnd::KillTimer(uint32_t nIDEvent)
{
    if (m_services.timers)
        m_services.timers->KillTimer(this, nIDEvent);
}

void CWnd::PostToUiThread(std::function<void()> fn)
{
    QMetaObject::invokeMethod(m_postTarget.get(), std::move(fn), Qt::QueuedConnection);
}

void CWnd::DispatchTimer(uint32_t id)
{
    // A timer may outlive the window it was set on; ticks then go nowhere.
    if (m_widget)
        OnTimer(id);
}

void CWnd::OnTimer(uint32_t)
{
}
