// Dialogs built from templates: modal top-level windows and modeless child
// pages. Handlers are virtual functions or entries mapped by control ID.
#pragma once

#include <functional>
#include <map>
#include <utility>
#include <vector>

#include <QKeySequence>
#include <QPointer>

#include "framework/controls.h"
#include "framework/dialogtemplate.h"
#include "framework/dialogunits.h"

class CDialog;

class CDataExchange {
public:
    explicit CDataExchange(CDialog* dlg)
        : m_pDlgWnd(dlg)
    {
    }
    CDialog* m_pDlgWnd;
};

// Binds a control member to the dialog's control with that ID.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& control);

// Scroll notification codes passed to OnHScroll.
enum : uint32_t { SB_THUMBTRACK = 5, SB_ENDSCROLL = 8 };

class CDialog : public CWnd {
public:
    explicit CDialog(int nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    int GetTemplateId() const { return m_templateId; }

    // Modeless creation as a child of pParentWnd (or top-level without one);
    // runs OnInitDialog before returning.
    bool Create(int nIDTemplate, CWnd* pParentWnd = nullptr);
    // Modal run: creates, shows, runs until EndDialog, destroys.
    int DoModal();
    void EndDialog(int nResult);
    // Runs OnDestroy and deletes the window with its children.
    bool DestroyWindow();

    // The base units of this dialog's font.
    fw::DialogBaseUnits GetBaseUnits() const { return m_baseUnits; }

    QWidget* GetDlgItem(int id) const override;

    // Runs fn on the UI thread once this top-level window has painted its first
    // frame (posted at once if it has): for work that need not delay that frame.
    void PostAfterFirstFrame(std::function<void()> fn);

protected:
    virtual bool OnInitDialog();
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual void OnDestroy();
    virtual void OnOK();
    virtual void OnCancel();
    // A trackbar of this dialog moved by the user (never by SetPos).
    virtual void OnHScroll(uint32_t nSBCode, uint32_t nPos, int nCtrlId);
    // A command of the window's menu (see AppendSystemMenuItem).
    virtual void OnSysCommand(uint32_t nID);
    // A button of this dialog was clicked: runs its mapped handler, or
    // OnOK / OnCancel for those IDs.
    virtual void OnCommand(int nID);

    bool UpdateData(bool bSaveAndValidate = true);

    // Message map: button clicks and selection changes by control ID.
    template <class T> void MapClicked(int id, void (T::*handler)())
    {
        m_clicked[id] = [this, handler] { (static_cast<T*>(this)->*handler)(); };
    }
    template <class T> void MapSelChange(int id, void (T::*handler)())
    {
        m_selChange[id] = [this, handler] { (static_cast<T*>(this)->*handler)(); };
    }

    // True for a top-level window with a window menu (the template's SysMenu style).
    bool HasSystemMenu() const;
    // The window menu is the window's context menu; a shortcut makes it a key command too.
    void AppendSystemMenuSeparator();
    void AppendSystemMenuItem(uint32_t nID, const QString& text, const QKeySequence& shortcut = {});
    // A key command of the window that is in no menu.
    void AddKeyCommand(const QKeySequence& keys, std::function<void()> fn);

    void SetIcon(const QIcon& icon);

    // Shows a modal box owned by this window, captioned with the application name.
    int MessageBox(const QString& text, fw::MessageBoxIcon icon);

private:
    friend class DialogWidget;
    void Build(const fw::DialogTemplate& tpl, QWidget* parentWidget);
    void ConnectControl(QWidget* control, int id);
    void FirstFramePainted();

    int m_templateId;
    CWnd* m_pParentWnd;
    fw::DialogBaseUnits m_baseUnits { 1, 1 };
    bool m_destroying = false;
    std::map<int, std::function<void()>> m_clicked;
    std::map<int, std::function<void()>> m_selChange;
    // The controls the template made, by ID: a lookup among all the children
    // reads a named property of each, and pages look up every control.
    std::map<int, QPointer<QWidget>> m_controls;
    bool m_bFirstFramePainted = false;
    std::vector<std::function<void()>> m_afterFirstFrame;
};
