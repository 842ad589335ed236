#include "app/consoleredirect.h"
#include "app/ostrel_utilityapp.h"

// Constructed in this order before main runs: the application, then the console.
static COstrel_UtilityApp theApp;
static CConsoleRedirect theConsole;

int main(int argc, char** argv)
{
    return fw::RunApplication(argc, argv);
}
