#include "framework/accessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QKeySequence>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QVariant>

namespace {

const char* const kLabelFor = "fw_labelFor";
const char* const kLabelledBy = "fw_labelledBy";

using Relations = QList<QPair<QAccessibleInterface*, QAccessible::Relation>>;

// The text a list was linked to, while it is still beside the list.
QObject* LinkedLabelOf(const QWidget* list)
{
    auto* label = list->property(kLabelledBy).value<QObject*>();
    const QWidget* parent = list->parentWidget();
    return label && parent && parent->children().contains(label) ? label : nullptr;
}

void AddRelation(QObject* object, QAccessible::Relation relation, Relations& related)
{
    QAccessibleInterface* iface = object ? QAccessible::queryAccessibleInterface(object) : nullptr;
    if (!iface)
        return;
    for (const auto& [other, kind] : related) {
        if (other == iface && kind == relation)
            return;
    }
    related.append({ iface, relation });
}

void AddLinkedLabel(const QWidget* list, QAccessible::Relation match, Relations& related)
{
    if (match & QAccessible::Label)
        AddRelation(LinkedLabelOf(list), QAccessible::Label, related);
}

// A static text as Qt's own interface presents one, which names only its
// buddy: this one also names the lists linked to it.
class LabelAccessible final : public QAccessibleWidget {
public:
    explicit LabelAccessible(QLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText)
    {
    }

    QAccessible::Role role() const override
    {
        return label()->pixmap().isNull() ? QAccessible::StaticText : QAccessible::Graphic;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && label()->accessibleName().isEmpty() && !label()->text().isEmpty())
            return label()->text();
        return QAccessibleWidget::text(t);
    }

    Relations relations(QAccessible::Relation match = QAccessible::AllRelations) const override
    {
        Relations related = QAccessibleWidget::relations(match);
        if (match & QAccessible::Labelled) {
            AddRelation(label()->buddy(), QAccessible::Labelled, related);
            const QWidget* parent = label()->parentWidget();
            for (const QVariant& linked : label()->property(kLabelFor).toList()) {
                auto* list = linked.value<QObject*>();
                if (list && parent && parent->children().contains(list))
                    AddRelation(list, QAccessible::Labelled, related);
            }
        }
        return related;
    }

private:
    QLabel* label() const { return static_cast<QLabel*>(widget()); }
};

// Qt's own interface of a list box, which has no relations at all, with the
// text linked to it as its label. Everything else is Qt's interface's answer.
class ListBoxAccessible final : public QAccessibleInterface {
public:
    ListBoxAccessible(QListWidget* list, QAccessibleInterface* qtOwn)
        : m_list(list)
        , m_qtOwn(qtOwn)
    {
    }

    bool isValid() const override { return m_list && m_qtOwn->isValid(); }
    QObject* object() const override { return m_list; }
    QWindow* window() const override { return m_qtOwn->window(); }
    Relations relations(QAccessible::Relation match = QAccessible::AllRelations) const override
    {
        Relations related = m_qtOwn->relations(match);
        if (m_list)
            AddLinkedLabel(m_list, match, related);
        return related;
    }
    QAccessibleInterface* focusChild() const override { return m_qtOwn->focusChild(); }
    QAccessibleInterface* childAt(int x, int y) const override { return m_qtOwn->childAt(x, y); }
    QAccessibleInterface* parent() const override { return m_qtOwn->parent(); }
    QAccessibleInterface* child(int index) const override { return m_qtOwn->child(index); }
    int childCount() const override { return m_qtOwn->childCount(); }
    int indexOfChild(const QAccessibleInterface* child) const override { return m_qtOwn->indexOfChild(child); }
    QString text(QAccessible::Text t) const override { return m_qtOwn->text(t); }
    void setText(QAccessible::Text t, const QString& text) override { m_qtOwn->setText(t, text); }
    QRect rect() const override { return m_qtOwn->rect(); }
    QAccessible::Role role() const override { return m_qtOwn->role(); }
    QAccessible::State state() const override { return m_qtOwn->state(); }
    QColor foregroundColor() const override { return m_qtOwn->foregroundColor(); }
    QColor backgroundColor() const override { return m_qtOwn->backgroundColor(); }
    void* interface_cast(QAccessible::InterfaceType t) override { return m_qtOwn->interface_cast(t); }

private:
    QPointer<QListWidget> m_list;
    // Qt's cache owns it, as it owns this one.
    QAccessibleInterface* m_qtOwn;
};

// Stands in for Qt's own combo box interface, which on Unix hands out the
// current item as the name and leaves the label to relations; a box without a
// name of its own still answers with its current item.
class ComboBoxAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ComboBoxAccessible(QComboBox* combo)
        : QAccessibleWidget(combo, QAccessible::ComboBox)
    {
    }

    // A box that cannot be typed into has no field to read its item from:
    // it offers the item as its own, read-only text.
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface && !combo()->isEditable())
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override { }
    void removeSelection(int) override { }
    void setSelection(int, int, int) override { }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override { }
    QString text(int startOffset, int endOffset) const override
    {
        return currentText().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(currentText().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override { }
    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        return {};
    }

    QString text(QAccessible::Text t) const override
    {
        QString text;
        switch (t) {
        case QAccessible::Name:
            if (!combo()->accessibleName().isEmpty())
                return combo()->accessibleName();
            text = currentText();
            break;
        case QAccessible::Value:
            text = currentText();
            break;
        case QAccessible::Accelerator:
            text = QKeySequence(Qt::Key_Down).toString(QKeySequence::NativeText);
            break;
        default:
            break;
        }
        return text.isEmpty() ? QAccessibleWidget::text(t) : text;
    }

    int childCount() const override { return combo()->isEditable() ? 2 : 1; }

    QAccessibleInterface* child(int index) const override
    {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(combo()->view());
        if (index == 1 && combo()->isEditable())
            return QAccessible::queryAccessibleInterface(combo()->lineEdit());
        return nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        if (child->object() == combo()->view())
            return 0;
        if (combo()->isEditable() && child->object() == combo()->lineEdit())
            return 1;
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        QLineEdit* field = combo()->lineEdit();
        if (field && field->isVisible() && QRect(field->mapToGlobal(QPoint(0, 0)), field->size()).contains(x, y))
            return child(1);
        return nullptr;
    }

    // The box is its field's focus proxy; the field is what holds the caret.
    QAccessibleInterface* focusChild() const override { return combo()->isEditable() ? child(1) : nullptr; }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = combo()->view()->isVisible();
        s.editable = combo()->isEditable();
        return s;
    }

    QStringList actionNames() const override { return { showMenuAction(), pressAction() }; }

    void doAction(const QString& actionName) override
    {
        if (actionName != showMenuAction() && actionName != pressAction())
            return;
        if (combo()->view()->isVisible())
            combo()->hidePopup();
        else
            combo()->showPopup();
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match = QAccessible::AllRelations) const override
    {
        auto related = QAccessibleWidget::relations(match);
        AddLinkedLabel(widget(), match, related);
        return related;
    }

private:
    QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
    QString currentText() const { return combo()->isEditable() ? combo()->lineEdit()->text() : combo()->currentText(); }
};

// Never drawn and never focused; only screen readers find it.
class AnnouncerWidget final : public QWidget {
public:
    using QWidget::QWidget;
};

QAccessibleInterface* Factory(const QString& className, QObject* object)
{
    if (className == QLatin1String("QComboBox"))
        if (auto* combo = qobject_cast<QComboBox*>(object))
            return new ComboBoxAccessible(combo);
    if (auto* announcer = dynamic_cast<AnnouncerWidget*>(object))
        return new QAccessibleWidget(announcer, QAccessible::Notification);
    if (auto* label = dynamic_cast<fw::FieldLabel*>(object))
        return new LabelAccessible(label);
    // Asked as soon as its model is set, while it is still being made: a list
    // of a template-built window is known by its window's template ID then.
    if (auto* list = qobject_cast<QListWidget*>(object);
        list && list->parentWidget() && list->parentWidget()->property("templateId").isValid()) {
        // Qt's own interface, asked of Qt's factory while this one stands
        // aside. Qt's cache keeps both; the list's items find this one as
        // their parent through it.
        static bool s_askingQt = false;
        if (s_askingQt)
            return nullptr;
        s_askingQt = true;
        QAccessibleInterface* own = QAccessible::queryAccessibleInterface(list);
        s_askingQt = false;
        return own ? new ListBoxAccessible(list, own) : nullptr;
    }
    return nullptr;
}

} // namespace

namespace fw {

void SetAccessibleName(QWidget* control, const QString& name)
{
    control->setAccessibleName(name);
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        if (QLineEdit* field = combo->lineEdit())
            field->setAccessibleName(name);
    }
}

void LinkLabel(FieldLabel* label, QWidget* list)
{
    QVariantList linked = label->property(kLabelFor).toList();
    linked.append(QVariant::fromValue(static_cast<QObject*>(list)));
    label->setProperty(kLabelFor, linked);
    list->setProperty(kLabelledBy, QVariant::fromValue(static_cast<QObject*>(label)));
}

void InstallAccessibleFactories()
{
    // Factories installed later are asked first, so this must follow the
    // one QApplication installs for Qt's own widgets.
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}

void Announce(QWidget* control, const QString& text, Announcement kind)
{
    QWidget* window = control ? control->window() : nullptr;
    if (!window)
        return;
    // A window not built from a template may come first.
    InstallAccessibleFactories();
    const QString name
        = kind == Announcement::Event ? QStringLiteral("fw_announcer_events") : QStringLiteral("fw_announcer");
    auto* announcer = static_cast<AnnouncerWidget*>(window->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly));
    if (!announcer) {
        announcer = new AnnouncerWidget(window);
        announcer->setObjectName(name);
        announcer->setFocusPolicy(Qt::NoFocus);
        announcer->setAttribute(Qt::WA_TransparentForMouseEvents);
        announcer->setGeometry(0, 0, 0, 0);
    }
    // Hidden and shown again, so the same text twice is spoken twice.
    announcer->hide();
    announcer->setAccessibleName(text);
    announcer->show();
}

QString AccessibleNameOf(QWidget* control)
{
    QAccessibleInterface* iface = control ? QAccessible::queryAccessibleInterface(control) : nullptr;
    return iface ? iface->text(QAccessible::Name) : QString();
}

} // namespace fw
