#include "consoleredirect.h"

#include <cstdio>

#include <unistd.h>

CConsoleRedirect::CConsoleRedirect()
{
    // Lines from the device library must appear as they are written.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

CConsoleRedirect::~CConsoleRedirect()
{
    std::fflush(stdout);
}

void ClearConsole()
{
    if (!isatty(STDOUT_FILENO))
        return;
    // Home, erase screen, erase scroll-back.
    static const char kClear[] = "\033[H\033[2J\033[3J";
    std::fwrite(kClear, 1, sizeof kClear - 1, stdout);
    std::fflush(stdout);
}
