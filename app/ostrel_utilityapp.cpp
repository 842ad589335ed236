#include "app/ostrel_utilityapp.h"

#include <QApplication>

#include "app/quitsignals.h"
#include "framework/resources.h"
#include "res/resource.h"
#include "res/resources.h"
#include "res/version.h"
#include "ui/eventjournal.h"
#include "ui/ostrel_utilitydlg.h"

COstrel_UtilityApp::COstrel_UtilityApp() = default;

bool COstrel_UtilityApp::InitInstance()
{
    CWinAppEx::InitInstance();
    res::RegisterResources();
    QApplication::setApplicationVersion(QStringLiteral(OSTREL_UTILITY_VERSION));
    QApplication::setWindowIcon(fw::LoadIconResource(IDR_MAINFRAME));
    QApplication::setDesktopFileName(QStringLiteral(OSTREL_UTILITY_APP_ID));
    SetRegistryKey(QStringLiteral("Local AppWizard-Generated Applications"));

    // Made before the window and gone after it: it outlives the Disconnect,
    // so everything that arrived until then is written.
    const std::unique_ptr<ostrel::journal::Writer> journal = OpenEventJournal();
    COstrel_UtilityDlg dlg;
    dlg.SetEventJournal(journal.get());
    m_pMainWnd = &dlg;
    // SIGINT and SIGTERM close the window like its Close box does.
    QuitSignals quitSignals([] { fw::RequestQuit(); });
    dlg.DoModal(); // every way of closing ends the same way
    m_pMainWnd = nullptr;
    return false;
}
