#include "ostrel_utilitydlg.h"

#include "app/consoleredirect.h"
#include "device/ostrel.h"
#include "framework/resources.h"
#include "res/resource.h"
#include "ui/aboutdlg.h"

COstrel_UtilityDlg::COstrel_UtilityDlg(CWnd* pParent)
    : CDialog(IDD_OSTREL_UTILITY_DIALOG, pParent)
{
    m_hIcon = fw::LoadIconResource(IDR_MAINFRAME);
    MapSelChange(IDC_TAB_CONFIG, &COstrel_UtilityDlg::OnTcnSelchangeTabConfig);
    MapClicked(IDC_BUTTON_LOAD_DEFAULT, &COstrel_UtilityDlg::OnBnClickedLoadDefault);
    MapClicked(IDC_BUTTON_SAVE, &COstrel_UtilityDlg::OnBnClickedSave);
}

COstrel_UtilityDlg::~COstrel_UtilityDlg() = default;

void COstrel_UtilityDlg::SetStatusLineText(const QString& text)
{
    m_editStatus.SetWindowText(text);
}

void COstrel_UtilityDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_TAB_CONFIG, m_tabConfig);
    DDX_Control(pDX, IDC_EDIT_STATUS, m_editStatus);
}

bool COstrel_UtilityDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    // No window menu to extend here: the About command lives in the window's
    // context menu and on F1.
    if (HasSystemMenu()) {
        const QString strAboutMenu = fw::LoadStringResource(IDS_ABOUTBOX);
        if (!strAboutMenu.isEmpty()) {
            AppendSystemMenuSeparator();
            AppendSystemMenuItem(IDM_ABOUTBOX, strAboutMenu, QKeySequence(Qt::Key_F1));
        }
    }

    SetIcon(m_hIcon);

    m_tabConfig.InsertItem(0, QStringLiteral("System 1"));
    m_tabConfig.InsertItem(1, QStringLiteral("System 2"));
    m_tabConfig.InsertItem(2, QStringLiteral("I/O"));
    m_tabConfig.InsertItem(3, QStringLiteral("Module"));
    m_tabConfig.InsertItem(4, QStringLiteral("Battery"));
    m_tabConfig.InsertItem(5, QStringLiteral("Event"));
    m_tabConfig.SetCurSel(0);

    // Pages fill the tab control below its row of tabs.
    const QRect tabRect = m_tabConfig.GetItemRect(0);
    QRect rc = m_tabConfig.GetClientRect();
    rc.setTop(tabRect.bottom() + 4);
    rc.adjust(1, 0, -1, -1);

    m_pageSystem1.Create(IDD_DIALOG_CONFIG_TAB1, &m_tabConfig);
    m_pageSystem2.Create(IDD_DIALOG_CONFIG_TAB2, &m_tabConfig);
    m_pageIO.Create(IDD_DIALOG_CONFIG_TAB3, &m_tabConfig);
    m_pageModule.Create(IDD_DIALOG_CONFIG_TAB4, &m_tabConfig);
    m_pageBattery.Create(IDD_DIALOG_CONFIG_TAB5, &m_tabConfig);
    m_pageEvent.Create(IDD_DIALOG_CONFIG_TAB6, &m_tabConfig);

    CDialog* pages[] = {&m_pageSystem1, &m_pageSystem2, &m_pageIO, &m_pageModule, &m_pageBattery, &m_pageEvent};
    for (CDialog* page : pages)
        page->MoveWindow(rc, true);
    m_pageSystem1.ShowWindow(SW_SHOW);
    for (CDialog* page : pages) {
        if (page != &m_pageSystem1)
            page->ShowWindow(SW_HIDE);
    }
    m_editStatus.ShowWindow(SW_SHOW);

    int32_t nMajor = 0;
    int32_t nMinor = 0;
    Get_DLL_Version(&nMajor, &nMinor);
    const QString strDLLVersion = QString::asprintf("DLL ver : %d.%d", nMajor, nMinor);
    m_editStatus.SetWindowText(strDLLVersion);

    if (Connect() != 1) {
        MessageBox(QStringLiteral("Connect to device failed!!!"), fw::MessageBoxIcon::Warning);
    } else {
        int32_t nHWVersion = 0;
        const QString strPCB = GetHWVersion(&nHWVersion) == 1
            ? QStringLiteral("PCB : ") + QChar(static_cast<char16_t>(nHWVersion + 65))
            : QStringLiteral("PCB : ?");
        int32_t nDTPVersion = 0;
        const QString strDTP = GetDTPVersion(&nDTPVersion) == 1 ? QString::asprintf("MCU DTP : %d", nDTPVersion)
                                                                : QStringLiteral("MCU DTP : ?");
        int32_t nBLVersion = 0;
        const QString strBL = GetBLVersion(&nBLVersion) == 1 ? QString::asprintf("MCU BL : %d", nBLVersion)
                                                             : QStringLiteral("MCU BL : ?");
        const QString strOtherVersion = strDLLVersion + QStringLiteral(", ") + strPCB + QStringLiteral(", ") + strDTP
            + QStringLiteral(", ") + strBL;
        m_editStatus.SetWindowText(strOtherVersion);
    }

    m_pageSystem1.StartRefresh();
    return true;
}

void COstrel_UtilityDlg::OnSysCommand(uint32_t nID)
{
    if ((nID & 0xFFF0) == IDM_ABOUTBOX)
        ShowAboutBox();
    else
        CDialog::OnSysCommand(nID);
}

void COstrel_UtilityDlg::ShowAboutBox()
{
    CAboutDlg dlgAbout(this);
    dlgAbout.DoModal();
}

void COstrel_UtilityDlg::OnDestroy()
{
    CDialog::OnDestroy();
    Disconnect();
}

void COstrel_UtilityDlg::OnTcnSelchangeTabConfig()
{
    m_editStatus.SetWindowText(QString());

    m_pageSystem1.ShowWindow(SW_HIDE);
    m_pageSystem2.ShowWindow(SW_HIDE);
    m_pageIO.ShowWindow(SW_HIDE);
    m_pageModule.ShowWindow(SW_HIDE);
    m_pageBattery.ShowWindow(SW_HIDE);
    m_pageEvent.ShowWindow(SW_HIDE);

    switch (m_tabConfig.GetCurSel()) {
    case 1:
        m_pageSystem2.ShowWindow(SW_SHOW);
        m_pageSystem2.StartRefresh();
        break;
    case 2:
        m_pageIO.ShowWindow(SW_SHOW);
        m_pageIO.StartRefresh();
        break;
    case 3:
        m_pageModule.ShowWindow(SW_SHOW);
        m_pageModule.StartRefresh();
        break;
    case 4:
        m_pageBattery.ShowWindow(SW_SHOW);
        m_pageBattery.StartRefresh();
        break;
    case 5:
        m_pageEvent.ShowWindow(SW_SHOW);
        break;
    default:
        m_tabConfig.SetCurSel(0);
        m_pageSystem1.ShowWindow(SW_SHOW);
        m_pageSystem1.StartRefresh();
        break;
    }
}

void COstrel_UtilityDlg::OnBnClickedLoadDefault()
{
    if (SetLoadDefault() == 1) {
        m_editStatus.SetWindowText(QStringLiteral("Load Default Success."));
        MessageBox(QStringLiteral("Loading factory default settings successfully."), fw::MessageBoxIcon::None);

        m_pageSystem1.ResetRefresh();
        m_pageSystem2.ResetRefresh();
        m_pageIO.ResetRefresh();
        m_pageModule.ResetRefresh();

        switch (m_tabConfig.GetCurSel()) {
        case 0:
            m_pageSystem1.StartRefresh();
            break;
        case 1:
            m_pageSystem2.StartRefresh();
            break;
        case 2:
            m_pageIO.StartRefresh();
            break;
        case 3:
            m_pageModule.StartRefresh();
            break;
        default:
            break;
        }
    } else {
        m_editStatus.SetWindowText(QStringLiteral("Load Default Failed!!!"));
        MessageBox(QStringLiteral("Loading factory default settings failed!!!"), fw::MessageBoxIcon::Warning);
    }
}

void COstrel_UtilityDlg::OnBnClickedSave()
{
    ClearConsole();

    if (SetFlashUpdate() == 1) {
        m_editStatus.SetWindowText(QStringLiteral("Update Flash Success."));
        const QString strMessage = QStringLiteral(
            "The following settings have been saved :\n\n1. Startup/Shutdown voltage\n2. Power On/Off Delay "
            "Timer\n3. WWAN\n4. Wake On LAN\n5. RTC Wake Up Timer");
        MessageBox(strMessage, fw::MessageBoxIcon::None);
    } else {
        m_editStatus.SetWindowText(QStringLiteral("Update Flash Failed!!!"));
        MessageBox(QStringLiteral("Failed to save settings!!!"), fw::MessageBoxIcon::Warning);
    }
}
