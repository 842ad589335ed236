/*
 * Lets the application object register itself as it is constructed, so that RunApplication finds
 * it without being handed it. The object must therefore exist before RunApplication is called,
 * which otherwise just returns 0.
 */
#include "framework/app.h"

#include <QApplication>

namespace {
CWinAppEx* g_app = nullptr;
bool g_quitRequested = false;
} // namespace

CWinAppEx::CWinAppEx()
{
    g_app = this;
}

CWinAppEx::~CWinAppEx()
{
    if (g_app == this)
        g_app = nullptr;
}

bool CWinAppEx::InitInstance()
{
    return true;
}

void CWinAppEx::SetRegistryKey(const QString& key)
{
    QCoreApplication::setOrganizationName(key);
}

CWinAppEx* AfxGetApp()
{
    return g_app;
}

CWnd* AfxGetMainWnd()
{
    return g_app ? g_app->m_pMainWnd : nullptr;
}

namespace fw {

void RequestQuit()
{
    // Set first, so code that the closing windows run already sees it.
    g_quitRequested = true;
    QApplication::closeAllWindows();
}

bool QuitRequested()
{
    return g_quitRequested;
}

int RunApplication(int argc, char** argv)
{
    QApplication application(argc, argv);
    CWinAppEx* app = AfxGetApp();
    if (app && app->InitInstance())
        return QApplication::exec();
    return 0;
}

} // namespace fw
