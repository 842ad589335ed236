// The console beside the window. On Linux the process's console is the
// terminal it was started from; standard output goes there unbuffered.
#pragma once

class CConsoleRedirect {
public:
    CConsoleRedirect();
    ~CConsoleRedirect();
    CConsoleRedirect(const CConsoleRedirect&) = delete;
    CConsoleRedirect& operator=(const CConsoleRedirect&) = delete;
};
