// The main window: six configuration pages in a tab control, the status line
// and the two whole-device commands.
#pragma once

#include <array>
#include <memory>

#include <QIcon>

#include "framework/callbackbridge.h"
#include "framework/dialog.h"
#include "pages/dialogconfigtab1.h"
#include "pages/dialogconfigtab2.h"
#include "pages/dialogconfigtab3.h"
#include "pages/dialogconfigtab4.h"
#include "pages/dialogconfigtab5.h"
#include "pages/dialogconfigtab6.h"
#include "pages/statusline.h"
#include "ui/livereadings.h"

class CProfileDlg;

namespace ostrel::journal {
class Writer;
}

class COstrel_UtilityDlg : public CDialog, public CStatusLineOwner {
public:
    explicit COstrel_UtilityDlg(CWnd* pParent = nullptr);
    ~COstrel_UtilityDlg() override;

    void SetStatusLineText(const QString& text) override;

    // Where the device library's callbacks arrive, on the UI thread, batched.
    // The pages listen; other windows may subscribe too.
    fw::CallbackBridge& DeviceCallbacks() { return m_deviceCallbacks; }

    // Where every system event and battery alarm is appended; none unless
    // set. Set before the window is created; the writer must outlive the
    // window, so that what arrives until Disconnect is kept.
    void SetEventJournal(ostrel::journal::Writer* pJournal) { m_pEventJournal = pJournal; }

    // The Live Readings window: made on first use, opened by its menu command.
    CLiveReadingsDlg& LiveReadings() { return m_liveReadings; }
    // Export, import and compare of profiles: made on first use.
    CProfileDlg& Profiles();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
    void OnSysCommand(uint32_t nID) override;
    void OnDestroy() override;

    void OnTcnSelchangeTabConfig();
    void OnBnClickedLoadDefault();
    void OnBnClickedSave();

private:
    // A tab and the page it shows.
    struct PageTab {
        const char16_t* szLabel;
        CDialog* pPage;
        int nTemplateId;
        CConfigPage* pRefresh; // StartRefresh on selection; null for none
        bool bResetOnLoadDefault; // ResetRefresh after Load Default
        // Built once the window shows its first frame, or sooner when first
        // selected or when device callbacks arrive for it. The device calls
        // its building would make are made in their place in the window's
        // call order instead (see below), so nothing but the wait changes.
        bool bBuildAfterFirstFrame;
        // Those device calls, for a page that makes any; null for none.
        void (*pfnCallsBeforeBuild)(COstrel_UtilityDlg& dlg);
    };

    // On a screen too small for the window (a large scale factor), the page
    // area scrolls within a window that fits; where it fits, nothing changes.
    void FitToScreen();
    // The window's context menu, every item of it.
    void BuildContextMenu();
    void EnsurePageBuilt(size_t nTab);
    // Writes a command's result into the status line and announces it.
    void ShowResult(const QString& text);
    // The tab nStep after (or before) the current one, round the end.
    void SelectTabBy(int nStep);
    void BuildPagesThatHearCallbacks();
    // The pages read the device again: the current one at once, the others
    // when next selected.
    void ReadPagesAgain();

    void ShowAboutBox();
    void ShowLiveReadings();
    void OnDeviceCallbacks(const fw::CallbackBatch& batch);

    // Built first and gone last: callbacks may arrive while pages come and go.
    fw::CallbackBridge m_deviceCallbacks;
    QIcon m_hIcon;
    CTabCtrl m_tabConfig;
    CEdit m_editStatus;
    CDialogConfigTab1 m_pageSystem1;
    CDialogConfigTab2 m_pageSystem2;
    CDialogConfigTab3 m_pageIO;
    CDialogConfigTab4 m_pageModule;
    CDialogConfigTab5 m_pageBattery;
    CDialogConfigTab6 m_pageEvent;
    const std::array<PageTab, 6> m_tabs;
    QRect m_rcPage; // where every page sits in its parent
    // The pages' parent: the tab control, or the scrolled page area.
    CWnd* m_pPageParent = &m_tabConfig;
    CWnd m_pageHost;
    ostrel::journal::Writer* m_pEventJournal = nullptr;
    bool m_bDisconnected = false;
    bool m_bClosing = false;
    // Kept for the events it marks even while closed; reads only while open.
    CLiveReadingsDlg m_liveReadings;
    std::unique_ptr<CProfileDlg> m_pProfiles;
};
