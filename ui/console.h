// The console beside the window, as the main window's Save command uses it.
#pragma once

// Clears the terminal behind standard output, if it is one. Writes the
// terminal's own clear sequence; no command interpreter is involved.
void ClearConsole();
