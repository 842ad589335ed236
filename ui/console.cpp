#include "ui/console.h"

#include <cstdio>

#include <unistd.h>

void ClearConsole()
{
    if (!isatty(STDOUT_FILENO))
        return;
    // Home, erase screen; the scroll-back stays, so earlier lines can still be read.
    static const char kClear[] = "\033[H\033[2J";
    std::fwrite(kClear, 1, sizeof kClear - 1, stdout);
    std::fflush(stdout);
}
