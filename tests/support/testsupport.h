// Shared test fixtures: fake device on a virtual clock, recorded message
// boxes and status line, and helpers that address controls by ID.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QString>

#include "framework/app.h"
#include "framework/dialog.h"
#include "pages/statusline.h"
#include "tests/fakedevice/fakedevice.h"
#include "tests/support/virtualclock.h"

struct ShownBox {
    QString text;
    QString caption;
    fw::MessageBoxIcon icon;
    QString statusWhenShown;
};

class RecordingMessageBoxes final : public fw::MessageBoxService {
public:
    int Show(QWidget* owner, const QString& text, const QString& caption, fw::MessageBoxIcon icon) override;
    std::vector<ShownBox> shown;
    // Read when a box is shown, to check what the status line said before it.
    std::function<QString()> statusProbe;
};

struct ShownFileDialog {
    fw::FileDialogMode mode;
    QString caption;
    QString suggestedName;
    QString filter;
};

// Answers each file dialog with the next scripted path (cancels when none is left).
class ScriptedFileDialogs final : public fw::FileDialogService {
public:
    QString Choose(QWidget* owner, fw::FileDialogMode mode, const QString& caption, const QString& suggestedName,
        const QString& filter) override;
    std::vector<QString> answers;
    std::vector<ShownFileDialog> shown;
};

// Stands in for the main window: records every status-line write.
class StatusRecorder final : public CWnd, public CStatusLineOwner {
public:
    void SetStatusLineText(const QString& text) override { texts.push_back(text); }
    std::vector<QString> texts;
};

// Fake device on the virtual clock, with a recording main window registered.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates a page from its template as a top-level window, shown.
    void CreateShown(CDialog& page, int templateId);

    VirtualClock clock;
    RecordingMessageBoxes boxes;
    ScriptedFileDialogs files;
    fw::Services services { &clock, &boxes, &files };
    StatusRecorder status;
    CWinAppEx app;
};

QWidget* Control(const CWnd& wnd, int id);
template <class T> T* ControlAs(const CWnd& wnd, int id)
{
    auto* widget = qobject_cast<T*>(Control(wnd, id));
    EXPECT_NE(widget, nullptr) << "no control " << id << " of the expected kind";
    return widget;
}
QString Text(const CWnd& wnd, int id); // edit, label, button or combo field
void Click(const CWnd& wnd, int id);
// The user picks an item, or types text into an editable combo's field.
void Choose(const CWnd& wnd, int comboId, int index);
void TypeIntoCombo(const CWnd& wnd, int comboId, const QString& text);
QStringList ComboItems(const CWnd& wnd, int comboId);
// Runs work handed to the UI thread.
void FlushUiThread();
// The names of the device calls recorded so far.
std::vector<std::string> CallNames();
