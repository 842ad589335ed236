#include "consoleredirect.h"

#include <csignal>
#include <cstdio>

#include <unistd.h>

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

void ClearConsole()
{
    if (!isatty(STDOUT_FILENO))
        return;
    // Home, erase screen; the scroll-back stays, so earlier lines can still be read.
    static const char kClear[] = "\033[H\033[2J";
    std::fwrite(kClear, 1, sizeof kClear - 1, stdout);
    std::fflush(stdout);
}
