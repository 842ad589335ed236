// Control wrappers bound to template-built widgets by DDX_Control.
#pragma once

#include <functional>
#include <vector>

#include <QColor>
#include <QGroupBox>
#include <QKeySequence>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "framework/window.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QSlider;
class QTabBar;

namespace fw {

// Text of any control kind (edit, label, button, group box, combo field).
void SetControlText(QWidget* control, const QString& text);
QString ControlText(const QWidget* control);

// A command of the control's own context menu (right click, the Menu key).
// The shortcut works while the control has the focus and shows in the menu;
// an item whose enabledWhen is false is greyed in the menu.
void AppendContextMenuItem(QWidget* control, const QString& text, const QKeySequence& shortcut,
    std::function<void()> fn, std::function<bool()> enabledWhen = {});

void SetClipboardText(const QString& text);

// True when the whole of an edit's text shows between its margins.
bool TextFits(const QLineEdit* edit);

// A trackbar's range, and its page size with it unless one was set.
void SetTrackbarRange(QSlider* slider, int nMin, int nMax);

// The tab control: a row of tabs over a framed area that hosts the pages.
class TabControlWidget : public QWidget {
    Q_OBJECT
public:
    explicit TabControlWidget(QWidget* parent = nullptr);
    QTabBar* tabBar() const { return m_tabBar; }

signals:
    void selectionChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QTabBar* m_tabBar;
    QWidget* m_frame;
};

// A group box that brings the Fusion style's frame image along instead of
// having the style decode it from a PNG, which loads every image-format plugin
// during the window's first frame. The same image drawn by the same call looks
// the same, pixel for pixel. Other styles, flat or checkable boxes and boxes
// too small for the frame are painted by the style as usual.
class GroupBoxWidget final : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace fw

class CStatic : public CWnd { };

class CButton : public CWnd { };

class CEdit : public CWnd {
public:
    void SetTextColor(const QColor& color);

private:
    QLineEdit* edit() const;
};

class CComboBox : public CWnd {
public:
    void ResetContent();
    // Inserts at index, or at the end for -1; returns the index used.
    int InsertString(int nIndex, const QString& text);
    // Inserts a run of items at index (or the end for -1) as one change, so a
    // long list costs the box one update rather than one per item.
    int InsertStrings(int nIndex, const QStringList& texts);
    int AddString(const QString& text);
    int GetCount() const;
    // -1 clears the selection. Returns the new selection or -1.
    int SetCurSel(int nSelect);
    // The selected index; -1 when nothing is selected or the user typed text
    // that matches no item.
    int GetCurSel() const;
    QString GetLBText(int nIndex) const;

private:
    QComboBox* combo() const;
};

class CSliderCtrl : public CWnd {
public:
    void SetRange(int nMin, int nMax, bool bRedraw = false);
    int GetRangeMin() const;
    int GetRangeMax() const;
    // Clamped to the range; sends no scroll notification.
    void SetPos(int nPos);
    int GetPos() const;
    // What PageUp/PageDown and a click in the trough move by: a fifth of the
    // range (at least 1) until set here. Each returns the size it replaces.
    int SetPageSize(int nSize);
    int GetPageSize() const;
    // What an arrow key moves by: 1 until set here.
    int SetLineSize(int nSize);
    int GetLineSize() const;

private:
    QSlider* slider() const;
};

class CListBox : public CWnd {
public:
    int GetCount() const;
    int AddString(const QString& text);
    int InsertString(int nIndex, const QString& text);
    int DeleteString(int nIndex); // returns the count left, -1 for a bad index
    // Many lines at once, one change of the list each: what a loop of
    // InsertString or DeleteString would leave, without its per-line cost.
    int InsertStrings(int nIndex, const QStringList& texts); // index of the first, -1 for a bad index
    int DeleteStrings(int nFirst, int nCount); // returns the count left, -1 for a bad range
    QString GetText(int nIndex) const;
    // Makes the line the focus line (no selection) and scrolls it into view.
    int SetCaretIndex(int nIndex, bool bScroll = true);
    int GetCaretIndex() const;
    // The selected lines, top to bottom.
    std::vector<int> GetSelItems() const;

private:
    QListWidget* list() const;
};

class CTabCtrl : public CWnd {
public:
    int InsertItem(int nItem, const QString& text);
    int GetItemCount() const;
    // Selects without notifying, like a program's own selection.
    int SetCurSel(int nItem);
    int GetCurSel() const;
    QRect GetItemRect(int nItem) const;

private:
    fw::TabControlWidget* tabs() const;
};
