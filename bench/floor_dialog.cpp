// The floor the program is measured against: an empty dialog with six tabs, a
// status line and two buttons, the same size as the main window, nothing else.
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Floor"));
    dialog.setFixedSize(720, 496);
    auto* tabs = new QTabWidget(&dialog);
    tabs->setGeometry(11, 11, 699, 427);
    for (const char* label : { "System 1", "System 2", "I/O", "Module", "Battery", "Event" })
        tabs->addTab(new QWidget, QString::fromLatin1(label));
    auto* status = new QLineEdit(&dialog);
    status->setGeometry(11, 461, 498, 23);
    auto* load = new QPushButton(QStringLiteral("Load Default"), &dialog);
    load->setGeometry(518, 445, 93, 39);
    auto* save = new QPushButton(QStringLiteral("Save"), &dialog);
    save->setGeometry(617, 445, 93, 39);
    return dialog.exec();
}
