#include <cstdio>
#include <cstring>

#include "app/consoleredirect.h"
#include "app/ostrel_utilityapp.h"
#include "res/version.h"

// Constructed in this order before main runs: the application, then the console.
static COstrel_UtilityApp theApp;
static CConsoleRedirect theConsole;

int main(int argc, char** argv)
{
    // Answered before Qt starts: no display and no device needed.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", OSTREL_UTILITY_FILE_NAME, OSTREL_UTILITY_VERSION);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("Usage: %s [--help | --version]\n"
                    "Configure and diagnose the microcontroller of an in-vehicle computer.\n"
                    "Without an option the window opens and connects to the device library libostrel.so.\n",
            OSTREL_UTILITY_FILE_NAME);
        return 0;
    }
    return fw::RunApplication(argc, argv);
}
