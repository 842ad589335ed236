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
    // Answered before Qt starts: no display and no device needed. Asked
    // anywhere before "--", as the start script tells them apart when the
    // device library is missing.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", OSTREL_UTILITY_FILE_NAME, OSTREL_UTILITY_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("Usage: %s [--simulated] [--help | --version]\n"
                        "Configure and diagnose the microcontroller of an in-vehicle computer.\n"
                        "Without an option the window opens and connects to the device library libostrel.so.\n"
                        "Installed, --simulated as the first option starts it on the simulated device library\n"
                        "that comes with the package.\n",
                OSTREL_UTILITY_FILE_NAME);
            return 0;
        }
    }
    return fw::RunApplication(argc, argv);
}
