// The application object and the program entry that runs it.
#pragma once

#include <QString>

class CWnd;

class CWinAppEx {
public:
    CWinAppEx();
    virtual ~CWinAppEx();
    CWinAppEx(const CWinAppEx&) = delete;
    CWinAppEx& operator=(const CWinAppEx&) = delete;

    // Returns false when the program should end without a message loop.
    virtual bool InitInstance();

    // Where settings would be kept; the name only, nothing is ever written.
    void SetRegistryKey(const QString& key);

    // The main window: pages reach the status line through it.
    CWnd* m_pMainWnd = nullptr;
};

// The one application object, or null (tests run without one).
CWinAppEx* AfxGetApp();
CWnd* AfxGetMainWnd();

namespace fw {
// Ends the program the way closing its windows does, also when a modal box
// is open or about to open: later modal runs and boxes end at once.
void RequestQuit();
bool QuitRequested();

// Creates the Qt application, runs the application object's InitInstance and
// returns the process exit status.
int RunApplication(int argc, char** argv);
} // namespace fw
