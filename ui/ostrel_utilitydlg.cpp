/*
 * Runs the main window from start to close: it builds the tab pages, connects to the device, fills
 * the status line and carries out the window's commands. The table m_tabs drives nearly all of it,
 * so building, selection and refresh loop over its entries instead of naming pages. OnInitDialog
 * creates the first page and leaves the rest to EnsurePageBuilt, which runs after the first frame,
 * on selection or when callbacks arrive, whichever is first. Callback batches go to the pages,
 * then to the journal and Live Readings. OnDestroy depends on its order: reading stops, the
 * connection closes, and the last batch is delivered.
 */
#include "ui/ostrel_utilitydlg.h"

#include <algorithm>

#include <QScrollArea>

#include "device/ostrel.h"
#include "framework/accessibility.h"
#include "framework/resources.h"
#include "pages/devicecallbacks.h"
#include "pages/devicetext.h"
#include "res/resource.h"
#include "ui/aboutdlg.h"
#include "ui/console.h"
#include "ui/eventjournal.h"
#include "ui/profiledlg.h"

// The columns follow PageTab: label, page, template, refresh target, reset after Load Default,
// build late, calls made early. System 1 alone is built at once. Event has no refresh target, so
// code that uses pRefresh must test it or rely on bResetOnLoadDefault, which is set just for
// entries that have one.
COstrel_UtilityDlg::COstrel_UtilityDlg(CWnd* pParent)
    : CDialog(IDD_OSTREL_UTILITY_DIALOG, pParent)
    , m_tabs { {
          { u"System 1", &m_pageSystem1, IDD_DIALOG_CONFIG_TAB1, &m_pageSystem1, true, false, nullptr },
          { u"System 2", &m_pageSystem2, IDD_DIALOG_CONFIG_TAB2, &m_pageSystem2, true, true, nullptr },
          { u"I/O", &m_pageIO, IDD_DIALOG_CONFIG_TAB3, &m_pageIO, true, true, nullptr },
          { u"Module", &m_pageModule, IDD_DIALOG_CONFIG_TAB4, &m_pageModule, true, true, nullptr },
          { u"Battery", &m_pageBattery, IDD_DIALOG_CONFIG_TAB5, &m_pageBattery, false, true,
              [](COstrel_UtilityDlg& dlg) { dlg.m_pageBattery.RegisterCallbackBeforeBuild(); } },
          { u"Event", &m_pageEvent, IDD_DIALOG_CONFIG_TAB6, nullptr, false, true,
              [](COstrel_UtilityDlg& dlg) { dlg.m_pageEvent.RegisterCallbackBeforeBuild(); } },
      } }
{
    // A storm of callbacks reaches the pages about once per frame of a 60 Hz
    // screen, not once per call.
    m_deviceCallbacks.SetMinimumSpacing(std::chrono::milliseconds(16));
    // The order of these three subscriptions matters: Battery and Event have to exist before the
    // second one hands the batch to the pages.
    m_deviceCallbacks.Subscribe([this](const fw::CallbackBatch&) { BuildPagesThatHearCallbacks(); });
    m_deviceCallbacks.Subscribe(&pages::DeliverDeviceCallbacks);
    m_deviceCallbacks.Subscribe([this](const fw::CallbackBatch& batch) { OnDeviceCallbacks(batch); });
    m_hIcon = fw::LoadIconResource(IDR_MAINFRAME);
    MapSelChange(IDC_TAB_CONFIG, &COstrel_UtilityDlg::OnTcnSelchangeTabConfig);
    MapClicked(IDC_BUTTON_LOAD_DEFAULT, &COstrel_UtilityDlg::OnBnClickedLoadDefault);
    MapClicked(IDC_BUTTON_SAVE, &COstrel_UtilityDlg::OnBnClickedSave);
}

// Defined here because the header only declares CProfileDlg, and the unique_ptr that owns one
// needs the complete type to delete it.
COstrel_UtilityDlg::~COstrel_UtilityDlg() = default;

// Text that a page sets is announced like a command's result. The version line and the clearing on
// a tab change write to m_editStatus directly and stay silent.
void COstrel_UtilityDlg::SetStatusLineText(const QString& text)
{
    ShowResult(text);
}

void COstrel_UtilityDlg::ShowResult(const QString& text)
{
    m_editStatus.SetWindowText(text);
    // The focus stays on the button that ran the command: a screen reader
    // hears of the result only through an announcement.
    fw::Announce(m_editStatus.GetSafeHwnd(), text);
}

// m_tabConfig and m_editStatus are bound to their controls here, which has to happen before
// OnInitDialog inserts the tabs and writes the version text.
void COstrel_UtilityDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_TAB_CONFIG, m_tabConfig);
    DDX_Control(pDX, IDC_EDIT_STATUS, m_editStatus);
}

bool COstrel_UtilityDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    BuildContextMenu();
    // The keys of a tabbed dialog: each selects a page as its tab would.
    for (const QKeyCombination keys : { Qt::CTRL | Qt::Key_Tab, Qt::CTRL | Qt::Key_PageDown })
        AddKeyCommand(keys, [this] { SelectTabBy(1); });
    // Qt reports Shift+Tab as Key_Backtab, so the backward shortcut names that key rather than
    // Key_Tab with Shift.
    for (const QKeyCombination keys : { Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab, Qt::CTRL | Qt::Key_PageUp })
        AddKeyCommand(keys, [this] { SelectTabBy(-1); });

    SetIcon(m_hIcon);

    // Tabs are inserted in table order, so a tab's index in the control is also its index in
    // m_tabs. The selection code relies on this.
    for (int nTab = 0; nTab < static_cast<int>(m_tabs.size()); ++nTab)
        m_tabConfig.InsertItem(nTab, QString::fromUtf16(m_tabs[nTab].szLabel));
    m_tabConfig.SetCurSel(0);

    // Pages fill the tab control below its row of tabs.
    const QRect tabRect = m_tabConfig.GetItemRect(0);
    QRect rc = m_tabConfig.GetClientRect();
    // QRect::bottom() is the last row inside the rectangle. With tabs on rows 0 to 20 it gives 20,
    // the page starts at row 24, and rows 21 to 23 stay free.
    rc.setTop(tabRect.bottom() + 4);
    rc.adjust(1, 0, -1, -1);
    m_rcPage = rc;
    // Has to come before any page is created, since it may replace both the pages' parent and
    // their rectangle.
    FitToScreen();

    // A late page still makes its early device calls here, ahead of Connect, so the order of calls
    // to the device doesn't depend on when the page is built.
    for (const PageTab& tab : m_tabs) {
        if (!tab.bBuildAfterFirstFrame)
            tab.pPage->Create(tab.nTemplateId, m_pPageParent);
        else if (tab.pfnCallsBeforeBuild)
            tab.pfnCallsBeforeBuild(*this);
    }
    // Pages built later are placed and hidden again by EnsurePageBuilt, once they have a window.
    for (const PageTab& tab : m_tabs)
        tab.pPage->MoveWindow(m_rcPage, true);
    m_tabs[0].pPage->ShowWindow(SW_SHOW);
    for (size_t nTab = 1; nTab < m_tabs.size(); ++nTab)
        m_tabs[nTab].pPage->ShowWindow(SW_HIDE);
    m_editStatus.ShowWindow(SW_SHOW);

    int32_t nMajor = 0;
    int32_t nMinor = 0;
    Get_DLL_Version(&nMajor, &nMinor);
    const QString strDLLVersion = QString::asprintf("DLL ver : %d.%d", nMajor, nMinor);
    m_editStatus.SetWindowText(strDLLVersion);

    // A failed connection doesn't close the window: the status line keeps the DLL version alone
    // and the tabs remain usable.
    if (Connect() != 1) {
        MessageBox(QStringLiteral("Connect to device failed!!!"), fw::MessageBoxIcon::Warning);
    } else {
        int32_t nHWVersion = 0;
        // Stays unknown unless the read succeeds and gives a visible letter. The version counts
        // from A, whose code is 65: 0 gives A and 2 gives C.
        QString strPCB = QStringLiteral("PCB : ?");
        if (GetHWVersion(&nHWVersion) == 1) {
            // In 64 bits, so no version overflows; a code that draws no
            // visible character shows as unknown.
            const QString strLetter = pages::VisibleCharacter(int64_t { nHWVersion } + 65);
            if (!strLetter.isEmpty())
                strPCB = QStringLiteral("PCB : ") + strLetter;
        }
        // Each version is read on its own, so one failed read shows a question mark and leaves the
        // others as they are.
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

    // The window opens on this tab, so the refresh that selecting it would start is started here.
    m_tabs[0].pRefresh->StartRefresh();
    // Goes over every tab, including those already there: EnsurePageBuilt returns at once for a
    // page that has a window.
    PostAfterFirstFrame([this] {
        for (size_t nTab = 0; nTab < m_tabs.size(); ++nTab)
            EnsurePageBuilt(nTab);
    });
    return true;
}

void COstrel_UtilityDlg::BuildContextMenu()
{
    // Each item's shortcut is shown beside it and works without the menu;
    // Shift+F10 and the Menu key open the menu as a right click does.
    AppendSystemMenuItem(IDM_LIVEREADINGS, QStringLiteral("Live Readings..."), QKeySequence(Qt::CTRL | Qt::Key_L));
    AppendSystemMenuSeparator();
    AppendSystemMenuItem(IDM_EXPORTPROFILE, QStringLiteral("Export settings..."), QKeySequence(Qt::CTRL | Qt::Key_E));
    AppendSystemMenuItem(IDM_IMPORTPROFILE, QStringLiteral("Import settings..."), QKeySequence(Qt::CTRL | Qt::Key_I));
    AppendSystemMenuItem(
        IDM_COMPAREPROFILE, QStringLiteral("Compare with file..."), QKeySequence(Qt::CTRL | Qt::Key_D));

    // No window menu to extend here: the About command lives in the window's
    // context menu and on F1.
    if (HasSystemMenu()) {
        const QString strAboutMenu = fw::LoadStringResource(IDS_ABOUTBOX);
        // Without a text for About, neither the item nor its separator is added, so the menu
        // doesn't end in a bare line.
        if (!strAboutMenu.isEmpty()) {
            AppendSystemMenuSeparator();
            AppendSystemMenuItem(IDM_ABOUTBOX, strAboutMenu, QKeySequence(Qt::Key_F1));
        }
    }
}

// Shrinks the window by the part that doesn't fit the screen, dw across and dh down. For a window
// 800 wide with room for 700, dw is 100; with room for 1000 the difference is negative and is
// clamped to 0. At most half of the page area is given up in either direction, so some of it stays
// in view however small the screen.
void COstrel_UtilityDlg::FitToScreen()
{
    QWidget* window = GetSafeHwnd();
    const QSize room = fw::AvailableRoom(window);
    const int dw = std::clamp(window->width() - room.width(), 0, m_rcPage.width() / 2);
    const int dh = std::clamp(window->height() - room.height(), 0, m_rcPage.height() / 2);
    if (dw == 0 && dh == 0)
        return;
    // The window gives up what does not fit from its page area, which
    // scrolls; everything else keeps its size and place relative to it.
    auto* area = new QScrollArea(m_tabConfig.GetSafeHwnd());
    area->setObjectName(QStringLiteral("pageArea"));
    area->setFrameShape(QFrame::NoFrame);
    area->setFocusPolicy(Qt::NoFocus);
    area->setGeometry(m_rcPage.adjusted(0, 0, -dw, -dh));
    // The host keeps the full page size while the area around it is smaller, so pages are laid out
    // as usual and scroll. The scroll area takes ownership of the host.
    auto* host = new QWidget;
    host->resize(m_rcPage.size());
    area->setWidget(host);
    m_pageHost.Attach(host);
    m_pageHost.SetServices(GetServices());
    m_pPageParent = &m_pageHost;
    // Pages now sit in the host, not in the tab control, so their rectangle starts at the host's
    // own corner.
    m_rcPage = QRect(QPoint(0, 0), m_rcPage.size());

    QWidget* tabs = m_tabConfig.GetSafeHwnd();
    tabs->resize(tabs->width() - dw, tabs->height() - dh);
    // Top and bottom both move up by dh, so the status line keeps its height; only its right edge
    // moves in, by dw.
    if (QWidget* status = GetDlgItem(IDC_EDIT_STATUS))
        status->setGeometry(status->geometry().adjusted(0, -dh, -dw, -dh));
    for (int id : { IDC_BUTTON_LOAD_DEFAULT, IDC_BUTTON_SAVE }) {
        if (QWidget* button = GetDlgItem(id))
            button->move(button->pos() - QPoint(dw, dh));
    }
    window->setFixedSize(window->size() - QSize(dw, dh));
}

// Builds one page if it has no window yet and leaves it hidden; the caller shows it. It may be
// called any number of times, and does nothing once the main window is gone.
void COstrel_UtilityDlg::EnsurePageBuilt(size_t nTab)
{
    const PageTab& tab = m_tabs[nTab];
    if (tab.pPage->GetSafeHwnd() || !GetSafeHwnd())
        return;
    tab.pPage->Create(tab.nTemplateId, m_pPageParent);
    tab.pPage->MoveWindow(m_rcPage, true);
    tab.pPage->ShowWindow(SW_HIDE);
    // Pages keep the order of their tabs among the tab control's children,
    // which is the order assistive tools list them in.
    for (size_t nNext = nTab + 1; nNext < m_tabs.size(); ++nNext) {
        // Pages can be built out of order, so this looks for the nearest later page that exists.
        // If I/O is built when Event exists but Module and Battery don't, I/O goes directly under
        // Event.
        if (QWidget* next = m_tabs[nNext].pPage->GetSafeHwnd()) {
            tab.pPage->GetSafeHwnd()->stackUnder(next);
            break;
        }
    }
}

void COstrel_UtilityDlg::BuildPagesThatHearCallbacks()
{
    // What arrives while the window closes builds no page.
    if (m_bClosing)
        return;
    // An entry with early calls marks a page that registers for callbacks, here Battery and Event.
    // The other pages can wait for the first frame or their selection.
    for (size_t nTab = 0; nTab < m_tabs.size(); ++nTab) {
        if (m_tabs[nTab].pfnCallsBeforeBuild)
            EnsurePageBuilt(nTab);
    }
}

void COstrel_UtilityDlg::OnSysCommand(uint32_t nID)
{
    // The mask drops the low four bits before comparing, so 0x0123 is taken as 0x0120. A command
    // ID handled here must therefore have those bits clear, or its branch can't match.
    if ((nID & 0xFFF0) == IDM_ABOUTBOX)
        ShowAboutBox();
    else if ((nID & 0xFFF0) == IDM_LIVEREADINGS)
        ShowLiveReadings();
    else if ((nID & 0xFFF0) == IDM_EXPORTPROFILE)
        Profiles().Export(this);
    else if ((nID & 0xFFF0) == IDM_IMPORTPROFILE)
        Profiles().Import(this);
    else if ((nID & 0xFFF0) == IDM_COMPAREPROFILE)
        Profiles().Compare(this);
    else
        CDialog::OnSysCommand(nID);
}

void COstrel_UtilityDlg::ShowAboutBox()
{
    CAboutDlg dlgAbout(this);
    dlgAbout.DoModal();
}

void COstrel_UtilityDlg::ShowLiveReadings()
{
    m_liveReadings.Open(this);
}

// The sinks capture this window, which owns the dialog, so they can't outlive it. Through them an
// import reports in the status line and makes the pages read the device again.
CProfileDlg& COstrel_UtilityDlg::Profiles()
{
    if (!m_pProfiles) {
        m_pProfiles = std::make_unique<CProfileDlg>();
        m_pProfiles->SetResultSink([this](const QString& text) { ShowResult(text); });
        m_pProfiles->SetAppliedSink([this] { ReadPagesAgain(); });
    }
    return *m_pProfiles;
}

void COstrel_UtilityDlg::OnDeviceCallbacks(const fw::CallbackBatch& batch)
{
    // The journal gets the whole batch before anything is filtered, so it doesn't depend on
    // whether Live Readings can be created.
    if (m_pEventJournal)
        AppendToJournal(*m_pEventJournal, batch);

    std::vector<LiveReadingsEvent> events;
    // Items from other sources add no mark. The low byte alone is kept as the code: 0x0105 is
    // marked as 0x05.
    for (const fw::CallbackItem& item : batch) {
        if (item.source == pages::kSystemAlarmCallback)
            events.push_back(
                { item.arrived.toMSecsSinceEpoch(), LiveReadingsEvent::Kind::SystemEvent, item.code & 0xFF });
        else if (item.source == pages::kBatteryAlarmCallback)
            events.push_back(
                { item.arrived.toMSecsSinceEpoch(), LiveReadingsEvent::Kind::BatteryAlarm, item.code & 0xFF });
    }
    // Live Readings belongs to this window: none is made once this one closes.
    if (events.empty() || m_bDisconnected || !GetSafeHwnd())
        return;
    // If the window can't be created, these events are missing from the chart, and the next batch
    // tries again.
    if (!m_liveReadings.GetSafeHwnd() && !m_liveReadings.Create(this))
        return;
    m_liveReadings.AddEvents(events);
}

void COstrel_UtilityDlg::OnDestroy()
{
    CDialog::OnDestroy();
    // Live Readings reads nothing once the connection is closed.
    m_liveReadings.ShowWindow(SW_HIDE);
    Disconnect();
    m_bDisconnected = true;
    // Set just for this last delivery, to keep it from building pages. m_bDisconnected stays set
    // and keeps Live Readings from being created or fed.
    m_bClosing = true;
    // What arrived until the connection closed still reaches the journal.
    m_deviceCallbacks.Deliver();
    m_bClosing = false;
}

// Also called directly by SelectTabBy, so keys and clicks take the same path. All pages are hidden
// first, then the chosen one is built if needed, shown and refreshed.
void COstrel_UtilityDlg::OnTcnSelchangeTabConfig()
{
    m_editStatus.SetWindowText(QString());

    for (const PageTab& tab : m_tabs)
        tab.pPage->ShowWindow(SW_HIDE);

    int nTab = m_tabConfig.GetCurSel();
    // No selection, or one out of range, selects the first tab.
    if (nTab < 0 || nTab >= static_cast<int>(m_tabs.size())) {
        nTab = 0;
        m_tabConfig.SetCurSel(0);
    }
    EnsurePageBuilt(static_cast<size_t>(nTab));
    const PageTab& tab = m_tabs[static_cast<size_t>(nTab)];
    tab.pPage->ShowWindow(SW_SHOW);
    if (tab.pRefresh)
        tab.pRefresh->StartRefresh();
}

// Adding the count before the remainder keeps it from going negative: from tab 0 a step of -1
// gives (0 - 1 + 6) % 6 = 5, and from tab 5 a step of 1 gives 0. No selection counts as tab 0.
void COstrel_UtilityDlg::SelectTabBy(int nStep)
{
    const int nCount = static_cast<int>(m_tabs.size());
    const int nTab = std::max(m_tabConfig.GetCurSel(), 0);
    m_tabConfig.SetCurSel((nTab + nStep + nCount) % nCount);
    OnTcnSelchangeTabConfig();
}

// The status line is set before the message box, so the result is already there while the box is
// open. The pages read the new values after it closes, and only on success.
void COstrel_UtilityDlg::OnBnClickedLoadDefault()
{
    if (SetLoadDefault() == 1) {
        ShowResult(QStringLiteral("Load Default Success."));
        MessageBox(QStringLiteral("Loading factory default settings successfully."), fw::MessageBoxIcon::None);
        ReadPagesAgain();
    } else {
        ShowResult(QStringLiteral("Load Default Failed!!!"));
        MessageBox(QStringLiteral("Loading factory default settings failed!!!"), fw::MessageBoxIcon::Warning);
    }
}

void COstrel_UtilityDlg::ReadPagesAgain()
{
    // The flag is tested before pRefresh is used without a null check, so an entry with the flag
    // set must have a refresh target. Battery has a target but no flag: it is neither reset nor
    // restarted here, even when it is the current tab.
    for (const PageTab& tab : m_tabs) {
        if (tab.bResetOnLoadDefault)
            tab.pRefresh->ResetRefresh();
    }
    // The current page reads everything again at once; the others when next selected.
    const int nTab = m_tabConfig.GetCurSel();
    if (nTab >= 0 && nTab < static_cast<int>(m_tabs.size()) && m_tabs[static_cast<size_t>(nTab)].bResetOnLoadDefault)
        m_tabs[static_cast<size_t>(nTab)].pRefresh->StartRefresh();
}

// Unlike Load Default, this starts no new reading of the pages, whether the flash update succeeds
// or fails.
void COstrel_UtilityDlg::OnBnClickedSave()
{
    ClearConsole();

    if (SetFlashUpdate() == 1) {
        ShowResult(QStringLiteral("Update Flash Success."));
        const QString strMessage = QStringLiteral(
            "The following settings have been saved :\n\n1. Startup/Shutdown voltage\n2. Power On/Off Delay "
            "Timer\n3. WWAN\n4. Wake On LAN\n5. RTC Wake Up Timer");
        MessageBox(strMessage, fw::MessageBoxIcon::None);
    } else {
        ShowResult(QStringLiteral("Update Flash Failed!!!"));
        MessageBox(QStringLiteral("Failed to save settings!!!"), fw::MessageBoxIcon::Warning);
    }
}
