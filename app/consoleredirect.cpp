#include "consoleredirect.h"

#include <cstdio>

CConsoleRedirect::CConsoleRedirect()
{
    // Lines from the device library must appear as they are written.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

CConsoleRedirect::~CConsoleRedirect()
{
    std::fflush(stdout);
}
