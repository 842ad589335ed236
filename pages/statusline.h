// The main window's status line, as the pages reach it. The shell's main
// window implements the interface.
#pragma once

#include <QString>

class CStatusLineOwner {
public:
    virtual void SetStatusLineText(const QString& text) = 0;

protected:
    ~CStatusLineOwner() = default;
};

// Replaces the status line's text; does nothing when the application has no
// main window (or one without a status line).
void SetMainStatusText(const QString& text);
