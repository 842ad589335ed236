#include "framework/controls.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QRegion>
#include <QSignalBlocker>
#include <QSlider>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QStylePainter>
#include <QTabBar>
#include <QTransform>
#include <qdrawutil.h>

#include <algorithm>
#include <array>

#include "framework/dialogtemplate.h"

namespace fw {

namespace {

// Shows a control's context menu with each item's enabled state as it is
// now; between menus every item stays enabled, so its shortcut always works.
class ContextMenu final : public QObject {
public:
    static ContextMenu& Of(QWidget* control)
    {
        // No meta-object of its own, so no qobject_cast.
        ContextMenu* menu = nullptr;
        for (QObject* child : control->children()) {
            if ((menu = dynamic_cast<ContextMenu*>(child)))
                break;
        }
        if (!menu) {
            menu = new ContextMenu(control);
            control->installEventFilter(menu);
            // A click reaches a list's viewport, the Menu key the list.
            if (auto* area = qobject_cast<QAbstractScrollArea*>(control))
                area->viewport()->installEventFilter(menu);
        }
        return *menu;
    }

    void Append(QAction* action, std::function<bool()> enabledWhen)
    {
        m_items.push_back({ action, std::move(enabledWhen) });
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ContextMenu)
            return false;
        auto* control = static_cast<QWidget*>(parent());
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        QMenu menu(control);
        for (const Item& item : m_items) {
            item.action->setEnabled(!item.enabledWhen || item.enabledWhen());
            menu.addAction(item.action);
        }
        // From the keyboard: at the focus line of a list, not where the mouse is.
        QPoint at = menuEvent->globalPos();
        if (menuEvent->reason() == QContextMenuEvent::Keyboard && watched == control) {
            if (auto* view = qobject_cast<QAbstractItemView*>(control); view && view->currentIndex().isValid())
                at = view->viewport()->mapToGlobal(view->visualRect(view->currentIndex()).center());
        }
        menu.exec(at);
        for (const Item& item : m_items)
            item.action->setEnabled(true);
        return true;
    }

private:
    using QObject::QObject;
    struct Item {
        QAction* action;
        std::function<bool()> enabledWhen;
    };
    std::vector<Item> m_items;
};

} // namespace

void AppendContextMenuItem(QWidget* control, const QString& text, const QKeySequence& shortcut,
    std::function<void()> fn, std::function<bool()> enabledWhen)
{
    if (!control)
        return;
    auto* action = new QAction(text, control);
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WidgetShortcut);
    action->setShortcutVisibleInContextMenu(true);
    QObject::connect(action, &QAction::triggered, control, std::move(fn));
    control->addAction(action);
    ContextMenu::Of(control).Append(action, std::move(enabledWhen));
}

void SetClipboardText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

void SetControlText(QWidget* control, const QString& text)
{
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        // Polled values mostly repeat: an edit already in the state a write
        // would leave it in is not written (and not repainted) again.
        if (edit->cursorPosition() == 0 && !edit->hasSelectedText() && !edit->isModified() && edit->text() == text)
            return;
        edit->setText(text);
        edit->setCursorPosition(0);
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        button->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
        group->setTitle(text);
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        if (combo->isEditable())
            combo->setEditText(text);
    } else if (control) {
        control->setWindowTitle(text);
    }
}

QString ControlText(const QWidget* control)
{
    if (auto* edit = qobject_cast<const QLineEdit*>(control))
        return edit->text();
    if (auto* label = qobject_cast<const QLabel*>(control))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->text();
    if (auto* group = qobject_cast<const QGroupBox*>(control))
        return group->title();
    if (auto* combo = qobject_cast<const QComboBox*>(control))
        return combo->currentText();
    return control ? control->windowTitle() : QString();
}

namespace {

// Fusion's group-box frame as its image has it: a translucent grey line one
// pixel in from the left and top edges, a fainter line inside it and a faint
// tint, with the corners rounded over four pixels.
constexpr QRgb kFrameLine = 0x32757575;
constexpr QRgb kFrameInnerLine = 0x07000000;
constexpr QRgb kFrameTint = 0x03000000;
constexpr int kFrameRounding = 4;
constexpr int kFrameMargin = 6;

// Qt hands a fill of 96 device rows or more to a thread pool and waits for
// it; for a frame a few pixels wide the hand-over costs more than the fill,
// and on the first frame it starts the pool's threads. The frame is drawn in
// bands of fewer rows, each pixel as before.
int FillBandRows(const QTransform& toDevice, int nWhole)
{
    constexpr qreal kDeviceRows = 64;
    // Turned or mirrored, the frame's rows are not the device's.
    if (toDevice.type() > QTransform::TxScale || toDevice.m22() <= 0)
        return std::max(1, nWhole);
    return std::max(1, static_cast<int>(kDeviceRows / toDevice.m22()));
}

// A pixel of the line's ring, counted from its nearest corner along the top
// or bottom edge and down or up the side. The top-left and bottom-right
// corners are alike, and so are the other two.
QRgb FramePixel(bool bTopLeftShape, int along, int down)
{
    static constexpr std::array<std::array<QRgb, kFrameRounding>, kFrameRounding> kRounded { {
        { 0, 0, 0x346c6c6c, 0 },
        { 0, 0, 0x0a000000, 0x08000000 },
        { 0x346c6c6c, 0x09000000, 0, 0 },
        { 0, 0x08000000, 0, 0 },
    } };
    static constexpr std::array<QRgb, 4> kTopLeft { 0x0d272727, 0x345d5d5d, 0x39626262, 0x1f5a5a5a };
    static constexpr std::array<QRgb, 4> kTopRight { 0x0c151515, 0x37666666, 0x355b5b5b, 0x1e5e5e5e };
    if (along < 2 && down < 2)
        return (bTopLeftShape ? kTopLeft : kTopRight)[static_cast<size_t>(down * 2 + along)];
    if (along < kFrameRounding && down < kFrameRounding)
        if (const QRgb pixel = kRounded[static_cast<size_t>(down)][static_cast<size_t>(along)])
            return pixel;
    const int ring = std::min(along, down);
    return ring == 0 ? kFrameLine : ring == 1 ? kFrameInnerLine : kFrameTint;
}

// Built at the size of the style's image, so that stretching it to a box
// rounds every pixel the same way.
const QPixmap& FrameImage()
{
    static const QPixmap pixmap = [] {
        constexpr int w = 98;
        constexpr int h = 38;
        QImage image(w, h, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        for (int y = 1; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 1; x < w; ++x) {
                const bool bRight = x > w / 2;
                const bool bBottom = y > h / 2;
                line[x] = FramePixel(bRight == bBottom, bRight ? w - 1 - x : x - 1, bBottom ? h - 1 - y : y - 1);
            }
        }
        return QPixmap::fromImage(image);
    }();
    return pixmap;
}

} // namespace

void GroupBoxWidget::paintEvent(QPaintEvent* event)
{
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    // Where Fusion puts the frame: below the title's line, a little lower.
    const int nTopMargin = option.text.isEmpty()
        ? 3
        : std::max(
              style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, &option, this), option.fontMetrics.height())
            + 3;
    const QRect frame = style()
                            ->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, this)
                            .adjusted(0, nTopMargin, 0, 0);
    const bool bOwnFrame = style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0 && !isFlat()
        && !isCheckable() && frame.width() > 2 * kFrameMargin && frame.height() > 2 * kFrameMargin;
    if (!bOwnFrame) {
        QGroupBox::paintEvent(event);
        return;
    }
    // The style's own painter, with its smooth scaling of the frame's edges.
    QStylePainter painter(this);
    // Stretching the frame's even tint smoothly over the whole middle costs
    // more than the rest of the box; filled plainly it blends the same.
    const QMargins margins(kFrameMargin, kFrameMargin, kFrameMargin, kFrameMargin);
    const QRect middle = frame.marginsRemoved(margins);
    const QRegion ring = QRegion(frame).subtracted(QRegion(middle));
    const int nBand = FillBandRows(painter.deviceTransform(), frame.height());
    for (int y = frame.top(); y <= frame.bottom(); y += nBand) {
        painter.setClipRegion(ring.intersected(QRect(frame.left(), y, frame.width(), nBand)));
        qDrawBorderPixmap(&painter, frame, margins, FrameImage());
    }
    painter.setClipping(false);
    for (int y = middle.top(); y <= middle.bottom(); y += nBand)
        painter.fillRect(
            middle.intersected(QRect(middle.left(), y, middle.width(), nBand)), QColor::fromRgba(kFrameTint));
    option.subControls &= ~QStyle::SC_GroupBoxFrame;
    painter.drawComplexControl(QStyle::CC_GroupBox, option);
}

bool TextFits(const QLineEdit* edit)
{
    // The edit's own inner margin (2 pixels a side in Qt), its text margins
    // and its frame, as it lays out its text.
    constexpr int kInnerMargin = 2;
    const int frame = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit) : 0;
    const QMargins margins = edit->textMargins();
    const int room = edit->contentsRect().width() - 2 * frame - margins.left() - margins.right() - 2 * kInnerMargin;
    return edit->fontMetrics().horizontalAdvance(edit->text()) <= room;
}

namespace {
const char* const kPageSizeSet = "fw_pageSizeSet";
}

void SetTrackbarRange(QSlider* slider, int nMin, int nMax)
{
    slider->setRange(nMin, nMax);
    // The platform's trackbar pages by a fifth of its range; Qt's page step
    // of 10 would cross a range of 0-10 in one key.
    if (!slider->property(kPageSizeSet).toBool())
        slider->setPageStep(std::max(1, (slider->maximum() - slider->minimum()) / 5));
}

TabControlWidget::TabControlWidget(QWidget* parent)
    : QWidget(parent)
    , m_tabBar(new QTabBar(this))
    , m_frame(new QFrame(this))
{
    m_tabBar->setDrawBase(false);
    m_tabBar->setExpanding(false);
    auto* frame = static_cast<QFrame*>(m_frame);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->lower();
    connect(m_tabBar, &QTabBar::currentChanged, this, &TabControlWidget::selectionChanged);
}

void TabControlWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int barHeight = m_tabBar->sizeHint().height();
    m_tabBar->setGeometry(0, 0, width(), barHeight);
    m_frame->setGeometry(0, barHeight - 1, width(), height() - barHeight + 1);
}

} // namespace fw

void CEdit::SetTextColor(const QColor& color)
{
    if (QLineEdit* e = edit()) {
        QPalette palette = e->palette();
        palette.setColor(QPalette::Text, color);
        e->setPalette(palette);
    }
}

QLineEdit* CEdit::edit() const
{
    return qobject_cast<QLineEdit*>(m_widget.data());
}

namespace {

// Qt selects the first item put into an empty box, and the insertion then
// takes it back: a change of the text, its layout and its notices twice per
// fill. The box's own list model can take the items unannounced as long as
// nothing else reads that model yet (no popup list, no completer over it)
// and the box would not resize to them; it ends as the insertion leaves it.
bool FillsEmptyBoxQuietly(QComboBox* c, QStandardItemModel* model, qsizetype count)
{
    if (!model || model->parent() != c || c->sizeAdjustPolicy() == QComboBox::AdjustToContents || count > c->maxCount())
        return false;
    if (const QCompleter* completer = c->completer(); completer && completer->model() == model)
        return false;
    return !c->findChild<QAbstractItemView*>();
}

} // namespace

QComboBox* CComboBox::combo() const
{
    return qobject_cast<QComboBox*>(m_widget.data());
}

void CComboBox::ResetContent()
{
    if (QComboBox* c = combo()) {
        const QSignalBlocker blocker(c);
        c->clear();
        if (c->isEditable())
            c->setEditText(QString());
    }
}

int CComboBox::InsertString(int nIndex, const QString& text)
{
    return InsertStrings(nIndex, QStringList { text });
}

int CComboBox::InsertStrings(int nIndex, const QStringList& texts)
{
    QComboBox* c = combo();
    if (!c || nIndex > c->count())
        return -1;
    const int index = nIndex < 0 ? c->count() : nIndex;
    if (texts.isEmpty())
        return index;
    const QSignalBlocker blocker(c);
    // Inserting never selects. Qt selects only the first item put into an
    // empty box; every later insertion leaves the selection (and the typed
    // text) alone, so long lists cost no per-item reset.
    const bool wasEmpty = c->count() == 0;
    const int selected = c->currentIndex();
    const QString typed = wasEmpty && c->isEditable() ? c->currentText() : QString();
    auto* model = qobject_cast<QStandardItemModel*>(c->model());
    if (wasEmpty && FillsEmptyBoxQuietly(c, model, texts.size())) {
        QList<QStandardItem*> items;
        items.reserve(texts.size());
        for (const QString& text : texts)
            items.append(new QStandardItem(text));
        {
            const QSignalBlocker quiet(model);
            model->invisibleRootItem()->insertRows(0, items);
        }
        if (c->isEditable())
            c->setEditText(typed);
        return index;
    }
    c->insertItems(index, texts);
    if (wasEmpty && selected < 0 && c->currentIndex() >= 0) {
        c->setCurrentIndex(-1);
        if (c->isEditable())
            c->setEditText(typed);
    }
    return index;
}

int CComboBox::AddString(const QString& text)
{
    QComboBox* c = combo();
    if (!c)
        return -1;
    if (!(WidgetStyle(c) & fw::style::Sort))
        return InsertString(-1, text);
    int index = 0;
    while (index < c->count() && QString::compare(c->itemText(index), text, Qt::CaseInsensitive) <= 0)
        ++index;
    return InsertString(index, text);
}

int CComboBox::GetCount() const
{
    const QComboBox* c = combo();
    return c ? c->count() : 0;
}

int CComboBox::SetCurSel(int nSelect)
{
    QComboBox* c = combo();
    if (!c)
        return -1;
    const QSignalBlocker blocker(c);
    if (nSelect < 0 || nSelect >= c->count()) {
        c->setCurrentIndex(-1);
        if (c->isEditable())
            c->setEditText(QString());
        return -1;
    }
    c->setCurrentIndex(nSelect);
    return nSelect;
}

int CComboBox::GetCurSel() const
{
    const QComboBox* c = combo();
    if (!c)
        return -1;
    const int index = c->currentIndex();
    if (!c->isEditable())
        return index;
    const QString typed = c->currentText();
    if (index >= 0 && c->itemText(index) == typed)
        return index;
    return c->findText(typed, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

QString CComboBox::GetLBText(int nIndex) const
{
    const QComboBox* c = combo();
    return c ? c->itemText(nIndex) : QString();
}

QSlider* CSliderCtrl::slider() const
{
    return qobject_cast<QSlider*>(m_widget.data());
}

void CSliderCtrl::SetRange(int nMin, int nMax, bool bRedraw)
{
    if (QSlider* s = slider()) {
        const QSignalBlocker blocker(s);
        fw::SetTrackbarRange(s, nMin, nMax);
        if (bRedraw)
            s->update();
    }
}

int CSliderCtrl::GetRangeMin() const
{
    const QSlider* s = slider();
    return s ? s->minimum() : 0;
}

int CSliderCtrl::GetRangeMax() const
{
    const QSlider* s = slider();
    return s ? s->maximum() : 0;
}

void CSliderCtrl::SetPos(int nPos)
{
    if (QSlider* s = slider()) {
        // Programmatic moves are not user scrolling: no notification.
        const QSignalBlocker blocker(s);
        s->setValue(nPos);
    }
}

int CSliderCtrl::GetPos() const
{
    const QSlider* s = slider();
    return s ? s->value() : 0;
}

int CSliderCtrl::SetPageSize(int nSize)
{
    QSlider* s = slider();
    if (!s)
        return 0;
    const int previous = s->pageStep();
    s->setProperty(fw::kPageSizeSet, true);
    s->setPageStep(nSize);
    return previous;
}

int CSliderCtrl::GetPageSize() const
{
    const QSlider* s = slider();
    return s ? s->pageStep() : 0;
}

int CSliderCtrl::SetLineSize(int nSize)
{
    QSlider* s = slider();
    if (!s)
        return 0;
    const int previous = s->singleStep();
    s->setSingleStep(nSize);
    return previous;
}

int CSliderCtrl::GetLineSize() const
{
    const QSlider* s = slider();
    return s ? s->singleStep() : 0;
}

QListWidget* CListBox::list() const
{
    return qobject_cast<QListWidget*>(m_widget.data());
}

int CListBox::GetCount() const
{
    const QListWidget* l = list();
    return l ? l->count() : 0;
}

int CListBox::AddString(const QString& text)
{
    QListWidget* l = list();
    if (!l)
        return -1;
    if (!(GetStyle() & fw::style::Sort))
        return InsertString(-1, text);
    int index = 0;
    while (index < l->count() && QString::compare(l->item(index)->text(), text, Qt::CaseInsensitive) <= 0)
        ++index;
    return InsertString(index, text);
}

int CListBox::InsertString(int nIndex, const QString& text)
{
    QListWidget* l = list();
    if (!l || nIndex > l->count())
        return -1;
    const int index = nIndex < 0 ? l->count() : nIndex;
    l->insertItem(index, text);
    return index;
}

int CListBox::DeleteString(int nIndex)
{
    QListWidget* l = list();
    if (!l || nIndex < 0 || nIndex >= l->count())
        return -1;
    delete l->takeItem(nIndex);
    return l->count();
}

int CListBox::InsertStrings(int nIndex, const QStringList& texts)
{
    QListWidget* l = list();
    if (!l || nIndex > l->count())
        return -1;
    const int index = nIndex < 0 ? l->count() : nIndex;
    if (!texts.isEmpty())
        l->insertItems(index, texts);
    return index;
}

int CListBox::DeleteStrings(int nFirst, int nCount)
{
    QListWidget* l = list();
    if (!l || nFirst < 0 || nCount < 0 || nFirst + nCount > l->count())
        return -1;
    if (nCount > 0)
        l->model()->removeRows(nFirst, nCount);
    return l->count();
}

QString CListBox::GetText(int nIndex) const
{
    const QListWidget* l = list();
    const QListWidgetItem* item = l ? l->item(nIndex) : nullptr;
    return item ? item->text() : QString();
}

int CListBox::SetCaretIndex(int nIndex, bool bScroll)
{
    QListWidget* l = list();
    if (!l || nIndex < 0 || nIndex >= l->count())
        return -1;
    const QModelIndex index = l->model()->index(nIndex, 0);
    if (l->hasFocus()) {
        l->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    } else {
        // Unnoticed by the view, which would tell assistive tools that the
        // focus moved to the line wherever the focus really is. The focus
        // line is drawn once the list has the focus, from the same index.
        const QSignalBlocker quiet(l->selectionModel());
        l->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
    if (bScroll)
        l->scrollTo(index);
    return 0;
}

int CListBox::GetCaretIndex() const
{
    const QListWidget* l = list();
    return l ? l->currentRow() : -1;
}

std::vector<int> CListBox::GetSelItems() const
{
    std::vector<int> lines;
    if (const QListWidget* l = list()) {
        for (const QModelIndex& index : l->selectionModel()->selectedRows())
            lines.push_back(index.row());
        std::sort(lines.begin(), lines.end());
    }
    return lines;
}

fw::TabControlWidget* CTabCtrl::tabs() const
{
    return qobject_cast<fw::TabControlWidget*>(m_widget.data());
}

int CTabCtrl::InsertItem(int nItem, const QString& text)
{
    fw::TabControlWidget* t = tabs();
    if (!t)
        return -1;
    const QSignalBlocker blocker(t->tabBar());
    return t->tabBar()->insertTab(nItem, text);
}

int CTabCtrl::GetItemCount() const
{
    const fw::TabControlWidget* t = tabs();
    return t ? t->tabBar()->count() : 0;
}

int CTabCtrl::SetCurSel(int nItem)
{
    fw::TabControlWidget* t = tabs();
    if (!t || nItem < 0 || nItem >= t->tabBar()->count())
        return -1;
    const int previous = t->tabBar()->currentIndex();
    const QSignalBlocker blocker(t->tabBar());
    t->tabBar()->setCurrentIndex(nItem);
    return previous;
}

int CTabCtrl::GetCurSel() const
{
    const fw::TabControlWidget* t = tabs();
    return t ? t->tabBar()->currentIndex() : -1;
}

QRect CTabCtrl::GetItemRect(int nItem) const
{
    const fw::TabControlWidget* t = tabs();
    if (!t)
        return {};
    const QRect rect = t->tabBar()->tabRect(nItem);
    return rect.translated(t->tabBar()->pos());
}
