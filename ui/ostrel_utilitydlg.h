// The main window: six configuration pages in a tab control, the status line
// and the two whole-device commands.
#pragma once

#include <QIcon>

#include "framework/dialog.h"
#include "pages/dialogconfigtab1.h"
#include "pages/dialogconfigtab2.h"
#include "pages/dialogconfigtab3.h"
#include "pages/dialogconfigtab4.h"
#include "pages/dialogconfigtab5.h"
#include "pages/dialogconfigtab6.h"
#include "ui/statusline.h"

class COstrel_UtilityDlg : public CDialog, public CStatusLineOwner {
public:
    explicit COstrel_UtilityDlg(CWnd* pParent = nullptr);
    ~COstrel_UtilityDlg() override;

    void SetStatusLineText(const QString& text) override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
    void OnSysCommand(uint32_t nID) override;
    void OnDestroy() override;

    void OnTcnSelchangeTabConfig();
    void OnBnClickedLoadDefault();
    void OnBnClickedSave();

private:
    void ShowAboutBox();

    QIcon m_hIcon;
    CTabCtrl m_tabConfig;
    CEdit m_editStatus;
    CDialogConfigTab1 m_pageSystem1;
    CDialogConfigTab2 m_pageSystem2;
    CDialogConfigTab3 m_pageIO;
    CDialogConfigTab4 m_pageModule;
    CDialogConfigTab5 m_pageBattery;
    CDialogConfigTab6 m_pageEvent;
};
