#include "framework/window.h"

#include <algorithm>

#include <QApplication>
#include <QMetaObject>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <QWindow>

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

namespace {

// Squared distance between two rectangles, 0 where they overlap.
int64_t Distance2(const QRect& a, const QRect& b)
{
    const int64_t dx = std::max({ 0, b.left() - a.right(), a.left() - b.right() });
    const int64_t dy = std::max({ 0, b.top() - a.bottom(), a.top() - b.bottom() });
    return dx * dx + dy * dy;
}

// Where the focus goes when a page hides the control that holds it: the
// control that now stands in its place, or else the nearest one on the same
// page that can take the focus. Qt would pass it along the focus chain, out
// of the page to the row of tabs.
QWidget* FocusHeirOf(const QWidget* control)
{
    const QWidget* page = control->parentWidget();
    if (!page || !control->property("controlId").isValid())
        return nullptr;
    QWidget* heir = nullptr;
    int64_t best = 0;
    const auto siblings = page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* sibling : siblings) {
        if (sibling == control || sibling->isHidden() || !sibling->isEnabled()
            || !(sibling->focusPolicy() & Qt::TabFocus) || !sibling->property("controlId").isValid())
            continue;
        const int64_t distance = Distance2(control->geometry(), sibling->geometry());
        if (!heir || distance < best) {
            heir = sibling;
            best = distance;
        }
    }
    return heir;
}

} // namespace

void CWnd::ShowWindow(int nCmdShow)
{
    if (!m_widget)
        return;
    if (nCmdShow == SW_HIDE && !m_widget->isHidden()) {
        const QWidget* focus = QApplication::focusWidget();
        if (focus && (focus == m_widget || m_widget->isAncestorOf(focus))) {
            if (QWidget* heir = FocusHeirOf(m_widget))
                heir->setFocus(Qt::OtherFocusReason);
        }
    }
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

namespace fw {

namespace {

QMargins FrameMargins(QWidget* window)
{
    // The window system says what its frame takes once the window exists.
    if (!window->windowHandle())
        window->winId();
    return window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
}

} // namespace

QSize AvailableRoom(QWidget* window)
{
    const QScreen* screen = window->screen();
    if (!screen)
        return window->size();
    const QMargins frame = FrameMargins(window);
    return screen->availableGeometry().size().shrunkBy(frame);
}

void KeepWithinAvailableArea(QWidget* window)
{
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    window->resize(window->size().boundedTo(AvailableRoom(window)).expandedTo(window->minimumSize()));
    const QRect area = screen->availableGeometry();
    const QMargins margins = FrameMargins(window);
    const QRect frame = window->geometry().marginsAdded(margins);
    const int x = std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width()));
    const int y = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()));
    // move() places a window by its frame's corner.
    if (x != frame.left() || y != frame.top())
        window->move(x, y);
}

} // namespace fw
