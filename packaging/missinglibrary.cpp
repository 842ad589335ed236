// Shown by the window's start script when the dynamic loader would not find
// the device library: without it the program cannot even start, and a loader
// error from a menu entry is never seen. The script passes the message: what
// is missing, then what to do.
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QMessageBox>
#include <QString>

namespace {

bool HasDisplay()
{
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" }) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: missing-library WHAT-IS-MISSING WHAT-TO-DO\n");
        return 2;
    }
    std::fprintf(stderr, "%s\n%s\n", argv[1], argv[2]);
    if (!HasDisplay())
        return 1;
    // Qt sees no argument of the message as one of its own options.
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    QMessageBox::warning(nullptr, QStringLiteral("Ostrel_Utility"),
        QString::fromLocal8Bit(argv[1]) + QStringLiteral("\n\n") + QString::fromLocal8Bit(argv[2]));
    return 1;
}
