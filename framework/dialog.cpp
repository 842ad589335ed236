#include "framework/dialog.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QGroupBox>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QTabBar>
#include <QToolTip>

#include "framework/accessibility.h"
#include "framework/app.h"
#include "framework/resources.h"

// The widget behind a top-level dialog: routes the platform's end commands
// (Close box, Escape) to the dialog's OnCancel.
class DialogWidget final : public QDialog {
public:
    DialogWidget(CDialog* owner, QWidget* parent)
        : QDialog(parent)
        , m_owner(owner)
    {
    }
    void reject() override { m_owner->OnCancel(); }
    void accept() override { m_owner->OnOK(); }
    void finish(int result) { QDialog::done(result); }

protected:
    // The platform's keys for the context menu: Shift+F10 everywhere, and the
    // Menu key where the window system sends no context menu of its own
    // (those that do open it before the key arrives). Either reaches here
    // only when no control took it; the menu is asked of the control with
    // the focus, as a right click on it would be.
    void keyPressEvent(QKeyEvent* event) override
    {
        const bool bShiftF10 = event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier;
        if (!bShiftF10 && event->key() != Qt::Key_Menu) {
            QDialog::keyPressEvent(event);
            return;
        }
        QWidget* target = focusWidget() ? focusWidget() : this;
        QRect spot = target->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        if (!spot.isValid())
            spot = target->rect();
        QContextMenuEvent menu(
            QContextMenuEvent::Keyboard, spot.center(), target->mapToGlobal(spot.center()), event->modifiers());
        QCoreApplication::sendEvent(target, &menu);
        event->accept();
    }

    void paintEvent(QPaintEvent* event) override
    {
        QDialog::paintEvent(event);
        m_owner->FirstFramePainted();
    }

private:
    CDialog* m_owner;
};

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& control)
{
    QWidget* widget = pDX->m_pDlgWnd->GetDlgItem(nIDC);
    Q_ASSERT_X(widget, "DDX_Control", "no control with that ID in the template");
    control.Attach(widget);
    control.SetServices(pDX->m_pDlgWnd->GetServices());
}

CDialog::CDialog(int nIDTemplate, CWnd* pParentWnd)
    : m_templateId(nIDTemplate)
    , m_pParentWnd(pParentWnd)
{
}

CDialog::~CDialog()
{
    if (m_services.timers)
        m_services.timers->KillAllTimers(this);
    delete m_widget.data();
}

bool CDialog::Create(int nIDTemplate, CWnd* pParentWnd)
{
    const fw::DialogTemplate* tpl = fw::FindDialogTemplate(nIDTemplate);
    if (!tpl || m_widget)
        return false;
    m_templateId = nIDTemplate;
    m_pParentWnd = pParentWnd;
    if (pParentWnd)
        m_services = pParentWnd->GetServices();
    Build(*tpl, pParentWnd ? pParentWnd->GetSafeHwnd() : nullptr);
    return OnInitDialog();
}

int CDialog::DoModal()
{
    if (!Create(m_templateId, m_pParentWnd))
        return -1;
    auto* dialog = qobject_cast<QDialog*>(m_widget.data());
    const int result = !dialog ? -1 : fw::QuitRequested() ? fw::IDCANCEL : dialog->exec();
    DestroyWindow();
    return result;
}

void CDialog::EndDialog(int nResult)
{
    if (auto* dialog = dynamic_cast<DialogWidget*>(m_widget.data()))
        dialog->finish(nResult);
    else if (m_widget)
        m_widget->hide();
}

void CDialog::PostAfterFirstFrame(std::function<void()> fn)
{
    if (m_bFirstFramePainted)
        PostToUiThread(std::move(fn));
    else
        m_afterFirstFrame.push_back(std::move(fn));
}

void CDialog::FirstFramePainted()
{
    if (m_bFirstFramePainted)
        return;
    m_bFirstFramePainted = true;
    // Posted, so they run once the whole frame is on the screen.
    for (std::function<void()>& fn : m_afterFirstFrame)
        PostToUiThread(std::move(fn));
    m_afterFirstFrame.clear();
}

bool CDialog::DestroyWindow()
{
    if (!m_widget || m_destroying)
        return false;
    m_destroying = true;
    OnDestroy();
    if (m_services.timers)
        m_services.timers->KillAllTimers(this);
    delete m_widget.data();
    // A window made again waits for its own first frame.
    m_bFirstFramePainted = false;
    m_afterFirstFrame.clear();
    m_destroying = false;
    return true;
}

bool CDialog::OnInitDialog()
{
    return UpdateData(false);
}

bool CDialog::UpdateData(bool)
{
    CDataExchange dx(this);
    DoDataExchange(&dx);
    return true;
}

void CDialog::DoDataExchange(CDataExchange*)
{
}

void CDialog::OnDestroy()
{
}

void CDialog::OnOK()
{
    EndDialog(fw::IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(fw::IDCANCEL);
}

void CDialog::OnHScroll(uint32_t, uint32_t, int)
{
}

void CDialog::OnSysCommand(uint32_t)
{
}

void CDialog::OnCommand(int nID)
{
    auto it = m_clicked.find(nID);
    if (it != m_clicked.end())
        it->second();
    else if (nID == fw::IDOK)
        OnOK();
    else if (nID == fw::IDCANCEL)
        OnCancel();
}

bool CDialog::HasSystemMenu() const
{
    return m_widget && m_widget->isWindow() && (GetStyle() & fw::style::SysMenu);
}

void CDialog::AppendSystemMenuSeparator()
{
    if (!m_widget)
        return;
    auto* separator = new QAction(m_widget);
    separator->setSeparator(true);
    m_widget->addAction(separator);
}

void CDialog::AppendSystemMenuItem(uint32_t nID, const QString& text, const QKeySequence& shortcut)
{
    if (!m_widget)
        return;
    auto* action = new QAction(text, m_widget);
    action->setShortcut(shortcut);
    action->setShortcutVisibleInContextMenu(true);
    action->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(action, &QAction::triggered, m_widget, [this, nID] { OnSysCommand(nID); });
    m_widget->addAction(action);
    m_widget->setContextMenuPolicy(Qt::ActionsContextMenu);
}

void CDialog::AddKeyCommand(const QKeySequence& keys, std::function<void()> fn)
{
    if (!m_widget)
        return;
    auto* shortcut = new QShortcut(keys, m_widget);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, m_widget, std::move(fn));
}

void CDialog::SetIcon(const QIcon& icon)
{
    if (m_widget)
        m_widget->setWindowIcon(icon);
}

int CDialog::MessageBox(const QString& text, fw::MessageBoxIcon icon)
{
    if (!m_services.messageBoxes)
        return fw::IDOK;
    return m_services.messageBoxes->Show(m_widget, text, QCoreApplication::applicationName(), icon);
}

namespace {

// Qt gives every editable combo box an inline completer over its list, and
// building one costs more than the box itself. Few boxes are ever typed into,
// so each starts with one shared, empty completer (which keeps Qt from making
// its own) and gets the one Qt would have made at its first focus or key.
class CompleterOnDemand final : public QObject {
public:
    static void Install(QComboBox* combo, QLineEdit* edit)
    {
        static QPointer<CompleterOnDemand> s_instance;
        if (!s_instance)
            s_instance = new CompleterOnDemand(qApp);
        edit->setCompleter(s_instance->m_placeholder);
        combo->setLineEdit(edit);
        edit->installEventFilter(s_instance);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::FocusIn && type != QEvent::KeyPress && type != QEvent::InputMethod)
            return false;
        auto* edit = static_cast<QLineEdit*>(watched);
        edit->removeEventFilter(this);
        auto* combo = qobject_cast<QComboBox*>(edit->parentWidget());
        if (!combo || edit->completer() != m_placeholder)
            return false;
        auto* completer = new QCompleter(combo->model(), edit);
        completer->setCaseSensitivity(Qt::CaseInsensitive);
        completer->setCompletionMode(QCompleter::InlineCompletion);
        completer->setCompletionColumn(combo->modelColumn());
        combo->setCompleter(completer);
        return false;
    }

private:
    explicit CompleterOnDemand(QObject* parent)
        : QObject(parent)
        , m_placeholder(new QCompleter(this))
    {
        m_placeholder->setCompletionMode(QCompleter::InlineCompletion);
    }

    QCompleter* m_placeholder;
};

// A field too narrow for its text shows the whole of it as its tooltip. Asked
// when the tooltip is due rather than at every write, so polled values cost
// nothing, and no tooltip property doubles as the accessible description:
// screen readers have the whole text as the field's value already.
class FullTextTip final : public QObject {
public:
    static void Install(QLineEdit* edit)
    {
        static QPointer<FullTextTip> s_instance;
        if (!s_instance)
            s_instance = new FullTextTip(qApp);
        edit->installEventFilter(s_instance);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip)
            return false;
        auto* edit = static_cast<QLineEdit*>(watched);
        if (!edit->toolTip().isEmpty())
            return false;
        if (fw::TextFits(edit)) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), edit->text(), edit);
        }
        return true;
    }

private:
    using QObject::QObject;
};

QWidget* CreateControl(const fw::ControlTemplate& ct, QWidget* parent)
{
    using namespace fw::style;
    switch (ct.kind) {
    case fw::ControlKind::Label: {
        auto* label = new fw::FieldLabel(parent);
        QString text = ct.text;
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        label->setText(text);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }
    case fw::ControlKind::Icon: {
        auto* label = new QLabel(parent);
        const QIcon icon = fw::LoadIconResource(ct.text.toInt());
        label->setPixmap(icon.pixmap(32, 32));
        return label;
    }
    case fw::ControlKind::GroupBox:
        return new fw::GroupBoxWidget(ct.text, parent);
    case fw::ControlKind::Edit: {
        auto* edit = new QLineEdit(parent);
        edit->setFrame(ct.styles & Border);
        edit->setReadOnly(ct.styles & ReadOnly);
        edit->setAlignment((ct.styles & CenterText) ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
        if (!ct.text.isEmpty())
            edit->setText(ct.text);
        FullTextTip::Install(edit);
        return edit;
    }
    case fw::ControlKind::ComboBox: {
        auto* combo = new QComboBox(parent);
        if (ct.styles & DropDown) {
            // What setEditable does, less the drop-down list it builds at once
            // (the list is made when first needed) and the completer.
            auto* edit = new QLineEdit(combo);
            edit->setPalette(combo->palette());
            CompleterOnDemand::Install(combo, edit);
            combo->setInsertPolicy(QComboBox::NoInsert);
            combo->setCurrentIndex(-1);
        }
        return combo;
    }
    case fw::ControlKind::Trackbar: {
        auto* slider = new QSlider(Qt::Horizontal, parent);
        slider->setSingleStep(1);
        fw::SetTrackbarRange(slider, 0, 100);
        slider->setTickPosition((ct.styles & NoTicks) ? QSlider::NoTicks : QSlider::TicksBelow);
        return slider;
    }
    case fw::ControlKind::ListBox: {
        auto* list = new QListWidget(parent);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setFrameShape((ct.styles & Border) ? QFrame::StyledPanel : QFrame::NoFrame);
        list->setVerticalScrollBarPolicy((ct.styles & VScroll) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        // A list box's lines share one height; sizing them all from the first
        // spares a text layout of every line at every change of the list.
        list->setUniformItemSizes(true);
        return list;
    }
    case fw::ControlKind::PushButton: {
        auto* button = new QPushButton(ct.text, parent);
        // Enter presses only a declared default button.
        button->setAutoDefault(false);
        button->setDefault(ct.styles & DefaultButton);
        return button;
    }
    case fw::ControlKind::TabControl:
        return new fw::TabControlWidget(parent);
    }
    return new QWidget(parent);
}

bool IsField(fw::ControlKind kind)
{
    return kind == fw::ControlKind::Edit || kind == fw::ControlKind::ComboBox || kind == fw::ControlKind::Trackbar
        || kind == fw::ControlKind::ListBox;
}

bool IsList(fw::ControlKind kind)
{
    return kind == fw::ControlKind::ComboBox || kind == fw::ControlKind::ListBox;
}

// True when a text or field's middle stands within the field's height.
bool OnLineOf(const fw::ControlTemplate& other, const fw::ControlTemplate& field)
{
    const int middle2 = 2 * other.y + (other.kind == fw::ControlKind::ComboBox ? 14 : other.cy);
    const int fieldHeight = field.kind == fw::ControlKind::ComboBox ? 14 : field.cy; // less the dropped list
    return middle2 >= 2 * field.y && middle2 <= 2 * (field.y + fieldHeight);
}

// Static texts and the fields they named, in template order.
using TextsAndFields = std::vector<std::pair<fw::FieldLabel*, const fw::ControlTemplate*>>;

// A static text names the first field after it in the template that stands on
// its line to its right (the label's middle within the field's height), as
// the eye reads it; the field is then its buddy, which screen readers read as
// the field's label. Texts no field takes, such as headings, name nothing.
// A list is linked both ways to the text before it: its own, or that of the
// field before it on its line (the "reported" and "to set" pair of a row).
void TakeLabelsOf(QWidget* field, const fw::ControlTemplate& ct, TextsAndFields& pendingLabels, TextsAndFields& named)
{
    fw::FieldLabel* own = nullptr;
    std::erase_if(pendingLabels, [&](const auto& pending) {
        const fw::ControlTemplate& label = *pending.second;
        if (label.x >= ct.x || !OnLineOf(label, ct))
            return false;
        pending.first->setBuddy(field);
        own = pending.first;
        return true;
    });
    if (own) {
        named.emplace_back(own, &ct);
    } else if (IsList(ct.kind)) {
        for (auto it = named.rbegin(); it != named.rend() && !own; ++it) {
            if (it->second->x < ct.x && OnLineOf(*it->second, ct))
                own = it->first;
        }
    }
    if (own && IsList(ct.kind))
        fw::LinkLabel(own, field);
}

} // namespace

void CDialog::Build(const fw::DialogTemplate& tpl, QWidget* parentWidget)
{
    m_controls.clear();
    using namespace fw::style;
    fw::InstallAccessibleFactories();
    const bool child = tpl.styles & Child;
    QWidget* widget = nullptr;
    if (child) {
        widget = new QWidget(parentWidget);
    } else {
        auto* dialog = new DialogWidget(this, parentWidget);
        Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (tpl.styles & SysMenu)
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (tpl.styles & MinimizeBox)
            flags |= Qt::WindowMinimizeButtonHint;
        dialog->setWindowFlags(flags);
        dialog->setWindowTitle(tpl.caption);
        widget = dialog;
    }
    widget->setProperty("templateId", tpl.id);
    SetWidgetStyle(widget, tpl.styles);
    const QFont font = fw::dialogFont(tpl.fontName, tpl.fontPointSize);
    widget->setFont(font);
    m_baseUnits = fw::dialogBaseUnits(font);

    const QSize size = fw::dialogUnitsToPixels(QSize(tpl.cx, tpl.cy), m_baseUnits);
    if (child) {
        widget->setGeometry(QRect(fw::dialogUnitsToPixels(QRect(tpl.x, tpl.y, tpl.cx, tpl.cy), m_baseUnits)));
    } else {
        widget->setFixedSize(size);
    }

    // Static texts since the last field, waiting for the field they name.
    TextsAndFields pendingLabels;
    TextsAndFields named;
    for (const fw::ControlTemplate& ct : tpl.controls) {
        QWidget* control = CreateControl(ct, widget);
        if (ct.kind == fw::ControlKind::Label)
            pendingLabels.emplace_back(static_cast<fw::FieldLabel*>(control), &ct);
        else if (IsField(ct.kind))
            TakeLabelsOf(control, ct, pendingLabels, named);
        else
            pendingLabels.clear();
        control->setProperty("controlId", ct.id);
        if (ct.id >= 0) // static texts share one ID and are never looked up
            m_controls.emplace(ct.id, control); // the first of an ID wins, as in a search
        if (!ct.accessibleName.isEmpty())
            fw::SetAccessibleName(control, ct.accessibleName);
        SetWidgetStyle(control, ct.styles);
        QRect rect = fw::dialogUnitsToPixels(QRect(ct.x, ct.y, ct.cx, ct.cy), m_baseUnits);
        if (ct.kind == fw::ControlKind::ComboBox) {
            // The template height includes the dropped-down list.
            rect.setHeight(std::min(rect.height(), control->sizeHint().height()));
        } else if (ct.kind == fw::ControlKind::Label) {
            // Desktop fonts run wider than the one the layout was drawn for:
            // a label may grow into the gap on its right rather than lose its end.
            // The width is the one its size hint gives a plain, frameless text
            // label, measured once instead of the hint's three layouts.
            auto* label = static_cast<QLabel*>(control);
            const int textWidth
                = label->fontMetrics()
                      .boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft | Qt::AlignTop, label->text())
                      .width();
            rect.setWidth(std::max(rect.width(), textWidth));
        }
        control->setGeometry(rect);
        if (ct.kind == fw::ControlKind::GroupBox)
            control->lower(); // a frame around controls must not cover them
        if (ct.kind != fw::ControlKind::Label && ct.kind != fw::ControlKind::GroupBox
            && ct.kind != fw::ControlKind::Icon)
            control->setFocusPolicy((ct.styles & TabStop) ? Qt::StrongFocus : Qt::ClickFocus);
        control->setEnabled(!(ct.styles & Disabled));
        control->setVisible(ct.styles & Visible);
        ConnectControl(control, ct.id);
    }
    if (tpl.styles & Visible && !child)
        widget->setVisible(false); // shown by DoModal or the caller
    else if (child)
        widget->setVisible(tpl.styles & Visible);
    Attach(widget);
}

QWidget* CDialog::GetDlgItem(int id) const
{
    const auto it = m_controls.find(id);
    if (it != m_controls.end() && it->second && it->second->parentWidget() == m_widget)
        return it->second;
    return CWnd::GetDlgItem(id);
}

void CDialog::ConnectControl(QWidget* control, int id)
{
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        QObject::connect(button, &QPushButton::clicked, button, [this, id] { OnCommand(id); });
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        QObject::connect(combo, &QComboBox::activated, combo, [this, id] {
            auto it = m_selChange.find(id);
            if (it != m_selChange.end())
                it->second();
        });
    } else if (auto* slider = qobject_cast<QSlider*>(control)) {
        QObject::connect(slider, &QSlider::valueChanged, slider,
            [this, id](int value) { OnHScroll(SB_THUMBTRACK, static_cast<uint32_t>(value), id); });
        QObject::connect(slider, &QSlider::sliderReleased, slider,
            [this, id, slider] { OnHScroll(SB_ENDSCROLL, static_cast<uint32_t>(slider->value()), id); });
        // A key, wheel or click that cannot move the slider (at either end of
        // its range) still notifies, as every action does; a move notifies
        // through its value change.
        QObject::connect(slider, &QAbstractSlider::actionTriggered, slider, [this, id, slider](int) {
            if (slider->sliderPosition() == slider->value())
                OnHScroll(SB_ENDSCROLL, static_cast<uint32_t>(slider->value()), id);
        });
    } else if (auto* tabs = qobject_cast<fw::TabControlWidget*>(control)) {
        QObject::connect(tabs, &fw::TabControlWidget::selectionChanged, tabs, [this, id] {
            auto it = m_selChange.find(id);
            if (it != m_selChange.end())
                it->second();
        });
    }
}
