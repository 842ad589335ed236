// Shown by the menu entry's start script when the dynamic loader would not
// find the device library: without it the program cannot even start, and a
// loader error from a menu entry is never seen.
#include <cstdio>

#include <QApplication>
#include <QMessageBox>
#include <QString>

int main(int argc, char** argv)
{
    static const char kMessage[] = "Ostrel_Utility cannot start: the device library libostrel.so is not installed.\n\n"
                                   "Install the maker's device library as described in "
                                   "/usr/share/doc/ostrel-utility/README.Debian, or start "
                                   "\"Ostrel_Utility (simulated device)\" to try the program on the simulated device.";
    std::fprintf(stderr, "%s\n", kMessage);
    QApplication application(argc, argv);
    QMessageBox::warning(nullptr, QStringLiteral("Ostrel_Utility"), QString::fromUtf8(kMessage));
    return 1;
}
