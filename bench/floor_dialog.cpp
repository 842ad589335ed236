// The floor the program is measured against: an empty dialog with six tabs, a
// status line and two buttons, the size of the main window and laid out like
// it, nothing else. Its first exposed window is the floor of the start-up
// figure, its first idle moment after it the floor of ready.
//
//   ostrel-bench-floor [--size WIDTHxHEIGHT]
//
// The main window's size follows its font; the bench passes the size the
// program showed. Without it the floor takes 840 x 534, the window's size with
// Debian's default font.
#include <cmath>
#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

int main(int argc, char** argv)
{
    int width = 840;
    int height = 534;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--size") == 0 && std::sscanf(argv[i + 1], "%dx%d", &width, &height) != 2) {
            std::fprintf(stderr, "usage: %s [--size WIDTHxHEIGHT]\n", argv[0]);
            return 2;
        }
    }
    // The main window's layout in dialog units: 480 x 305 for the whole.
    const double sx = width / 480.0;
    const double sy = height / 305.0;
    const auto place = [&](QWidget* w, int x, int y, int cx, int cy) {
        const auto px = [](int units, double scale) { return static_cast<int>(std::lround(units * scale)); };
        w->setGeometry(QRect(QPoint(px(x, sx), px(y, sy)), QPoint(px(x + cx, sx) - 1, px(y + cy, sy) - 1)));
    };

    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Floor"));
    dialog.setFixedSize(width, height);
    auto* tabs = new QTabWidget(&dialog);
    place(tabs, 7, 7, 466, 263);
    for (const char* label : { "System 1", "System 2", "I/O", "Module", "Battery", "Event" })
        tabs->addTab(new QWidget, QString::fromLatin1(label));
    auto* status = new QLineEdit(&dialog);
    place(status, 7, 284, 332, 14);
    auto* load = new QPushButton(QStringLiteral("Load Default"), &dialog);
    place(load, 345, 274, 62, 24);
    auto* save = new QPushButton(QStringLiteral("Save"), &dialog);
    place(save, 411, 274, 62, 24);
    return dialog.exec();
}
