#include "app/consoleredirect.h"

#include <csignal>
#include <cstdio>

CConsoleRedirect::CConsoleRedirect()
{
    // Lines from the device library must appear as they are written.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // A closed pipe or terminal makes a write fail instead of ending the program.
    std::signal(SIGPIPE, SIG_IGN);
}

CConsoleRedirect::~CConsoleRedirect()
{
    std::fflush(stdout);
}
