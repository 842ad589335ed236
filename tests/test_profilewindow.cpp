// Profiles from the main window's context menu on the fake device: export,
// import with its preview and read-back, compare, and the files refused.
#include <algorithm>
#include <fstream>
#include <sstream>

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "res/resource.h"
#include "tests/support/eventloop.h"
#include "tests/support/pages.h"
#include "tests/support/tempdir.h"
#include "tests/support/testsupport.h"
#include "ui/ostrel_utilitydlg.h"

namespace {

using fakedev::Reply;

// Answers every file dialog with one path, or cancels it when empty.
class OnePathFileDialogs final : public fw::FileDialogService {
public:
    QString Choose(QWidget*, fw::FileDialogMode mode, const QString& caption, const QString&, const QString&) override
    {
        asked.emplace_back(mode, caption);
        return answer;
    }
    QString answer;
    std::vector<std::pair<fw::FileDialogMode, QString>> asked;
};

// Three groups in the order they are sent: the watchdog timer, the brightness, GPS.
const char* const kThreeGroups = R"({"format": "ostrel-profile", "version": 1,
    "settings": {"gps": "Enable", "panel_brightness": 7, "watchdog_interval": 30}})";

// The left-hand values are the first replies queued by DeviceHoldsThenTakes, the right-hand ones
// come from kThreeGroups. The JSON names gps first and the watchdog last, so this order is not the
// file's.
const std::vector<QString> kThreeGroupRows {
    "Time interval: 60 Sec \u2192 30 Sec",
    "Panel Brightness: 3 \u2192 7",
    "GPS: Disable \u2192 Enable",
};

class ProfileWindowTest : public DeviceTest {
protected:
    // The file dialog stub goes into services before SetServices passes them on, and the window
    // has its services before Create builds it. The pages may be finished only after ShowWindow,
    // hence the wait of up to ten seconds. Calls made until then are cleared, so a test's call
    // list starts with its own first command.
    void SetUp() override
    {
        DeviceTest::SetUp();
        services.fileDialogs = &files;
        app.m_pMainWnd = &dlg;
        dlg.SetServices(services);
        ASSERT_TRUE(dlg.Create(IDD_OSTREL_UTILITY_DIALOG, nullptr));
        dlg.ShowWindow(SW_SHOW);
        ASSERT_TRUE(WaitUntil([this] { return AllPagesBuilt(dlg.GetSafeHwnd()); }, std::chrono::seconds(10)));
        fakedev::ClearCalls();
    }

    void TearDown() override
    {
        dlg.DestroyWindow();
        DeviceTest::TearDown();
    }

    // What the device holds before an import, and what it reads back after.
    void DeviceHoldsThenTakes()
    {
        // Each getter has two replies in line: the preview takes the first, the read-back after
        // the matching Set takes the second. The watchdog thus reads 60, then 30 once 30 has been
        // sent. Tests that stop at the preview leave the second replies unused.
        fakedev::QueueReply("GetWatchdogConfig", Reply { 1, { 0, 60 } });
        fakedev::QueueReply("GetWatchdogConfig", Reply { 1, { 0, 30 } });
        fakedev::QueueReply("GetPanelBrightness", Reply { 1, { 3 } });
        fakedev::QueueReply("GetPanelBrightness", Reply { 1, { 7 } });
        fakedev::QueueReply("GetGPSStatus", Reply { 1, { 0 } });
        fakedev::QueueReply("GetGPSStatus", Reply { 1, { 1 } });
    }

    std::string WriteProfile(const std::string& content)
    {
        const std::string path = dir / "unit.json";
        // The stream is a temporary, closed at the end of this statement, so the content is
        // written out before a command opens the file.
        std::ofstream(path) << content;
        files.answer = QString::fromStdString(path);
        return path;
    }

    // Fires the action without opening the menu; the text must match exactly, dots included. Tests
    // look at the dialog right after this call, so they rely on the command being done when
    // trigger() returns.
    void Trigger(const QString& text)
    {
        const auto actions = dlg.GetSafeHwnd()->actions();
        const auto it = std::find_if(actions.begin(), actions.end(), [&](QAction* a) { return a->text() == text; });
        ASSERT_NE(it, actions.end()) << text.toStdString();
        (*it)->trigger();
    }

    // Null until an import or a compare first shows the dialog. Closing only hides it, so it is
    // still found afterwards and isVisible() tells whether it is open.
    QDialog* Dialog() const { return dlg.GetSafeHwnd()->findChild<QDialog*>("profileDialog"); }
    template <class T> T* Part(const char* name) const
    {
        QDialog* dialog = Dialog();
        return dialog ? dialog->findChild<T*>(name) : nullptr;
    }
    QString Heading() const { return Part<QLabel>("heading")->text(); }
    // Without a dialog the list is empty, so a comparison with expected rows fails instead of
    // crashing. Taking back() needs at least one row.
    std::vector<QString> Rows() const
    {
        std::vector<QString> rows;
        auto* list = Part<QListWidget>("rows");
        for (int i = 0; list && i < list->count(); ++i)
            rows.push_back(list->item(i)->text());
        return rows;
    }
    std::vector<std::string> SetCalls() const
    {
        std::vector<std::string> sets;
        for (const std::string& name : CallNames()) {
            // Searching backwards from position 0 can match only at the very start: SetGPSControl
            // is kept, GetGPSStatus is not.
            if (name.rfind("Set", 0) == 0)
                sets.push_back(name);
        }
        return sets;
    }

    // Declared before dlg because members are destroyed in reverse order: the window goes first,
    // while the file dialogs that services points to still exist.
    OnePathFileDialogs files;
    TempDir dir { "ostrel-profiles" };
    COstrel_UtilityDlg dlg;
};

TEST_F(ProfileWindowTest, MenuHoldsTheThreeCommandsWithTheirKeysAndBuildsNothingBeforeUse)
{
    const std::vector<std::pair<QString, QKeySequence>> expected {
        { "Export settings...", QKeySequence(Qt::CTRL | Qt::Key_E) },
        { "Import settings...", QKeySequence(Qt::CTRL | Qt::Key_I) },
        { "Compare with file...", QKeySequence(Qt::CTRL | Qt::Key_D) },
    };
    const auto actions = dlg.GetSafeHwnd()->actions();
    for (const auto& [text, keys] : expected) {
        const auto it = std::find_if(actions.begin(), actions.end(), [&](QAction* a) { return a->text() == text; });
        ASSERT_NE(it, actions.end()) << text.toStdString();
        EXPECT_EQ((*it)->shortcut(), keys) << text.toStdString();
    }
    EXPECT_EQ(Dialog(), nullptr) << "built when first opened";
    EXPECT_TRUE(fakedev::Calls().empty());
}

// ClearCalls splits the test in two: the preview, which may only call getters, and the click on
// apply. The flash box stays unchecked, which is why the last row says the flash was not written.
TEST_F(ProfileWindowTest, ImportShowsEachChangeThenSendsGroupByGroupWithReadBackOnConfirmation)
{
    WriteProfile(kThreeGroups);
    DeviceHoldsThenTakes();
    Trigger("Import settings...");
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_TRUE(Dialog()->isVisible());
    EXPECT_EQ(files.asked.size(), 1u);
    EXPECT_EQ(files.asked.front().first, fw::FileDialogMode::Open);
    // Read once each, in the group order; nothing sent before the confirmation.
    EXPECT_EQ(CallNames(), (std::vector<std::string> { "GetWatchdogConfig", "GetPanelBrightness", "GetGPSStatus" }));
    EXPECT_EQ(Rows(), kThreeGroupRows);
    ASSERT_NE(Part<QCheckBox>("saveToFlash"), nullptr);
    EXPECT_FALSE(Part<QCheckBox>("saveToFlash")->isChecked()) << "unchecked by default";

    fakedev::ClearCalls();
    Part<QPushButton>("apply")->click();
    // Each Set is followed by its own getter before the next group is sent. The read-backs take
    // the second queued replies, 30, 7 and 1, which equal the values sent, and the rows say
    // Applied.
    EXPECT_EQ(CallNames(),
        (std::vector<std::string> { "SetWatchdogTimer", "GetWatchdogConfig", "SetPanelBrightness", "GetPanelBrightness",
            "SetGPSControl", "GetGPSStatus" }));
    EXPECT_EQ(fakedev::CallsTo("SetWatchdogTimer").front().in, (std::vector<int32_t> { 30 }));
    EXPECT_EQ(fakedev::CallsTo("SetPanelBrightness").front().in, (std::vector<int32_t> { 7 }));
    EXPECT_EQ(fakedev::CallsTo("SetGPSControl").front().in, (std::vector<int32_t> { 1 }));
    EXPECT_EQ(Rows(),
        (std::vector<QString> { "Applied: Time interval: 60 Sec \u2192 30 Sec", "Applied: Panel Brightness: 3 \u2192 7",
            "Applied: GPS: Disable \u2192 Enable", "Flash not written: it may still hold other settings." }));
    EXPECT_NE(Text(dlg, IDC_EDIT_STATUS).indexOf("every group applied"), -1)
        << Text(dlg, IDC_EDIT_STATUS).toStdString();
    EXPECT_TRUE(boxes.shown.empty());
}

// The box has to be ticked after the preview and before the click on apply. Comparing the whole
// list of Set calls shows that SetFlashUpdate comes after the three groups and only once.
TEST_F(ProfileWindowTest, AlsoSaveToFlashWritesTheFlashOnceEveryGroupTook)
{
    WriteProfile(kThreeGroups);
    DeviceHoldsThenTakes();
    Trigger("Import settings...");
    Part<QCheckBox>("saveToFlash")->setChecked(true);
    fakedev::ClearCalls();
    Part<QPushButton>("apply")->click();
    EXPECT_EQ(SetCalls(),
        (std::vector<std::string> { "SetWatchdogTimer", "SetPanelBrightness", "SetGPSControl", "SetFlashUpdate" }));
    EXPECT_EQ(Rows().back(), "Update Flash Success.");
}

// Only the Set fails, so the preview can still read the brightness as 3. The failed Set stays in
// the call list, but no read-back follows it. With the flash box ticked, the absence of
// SetFlashUpdate is due to the failed group and not to the unchecked default.
TEST_F(ProfileWindowTest, PartialFailureSaysWhatTookWhatFailedAndWhatWasSkipped)
{
    WriteProfile(kThreeGroups);
    DeviceHoldsThenTakes();
    fakedev::Fail("SetPanelBrightness");
    Trigger("Import settings...");
    Part<QCheckBox>("saveToFlash")->setChecked(true);
    fakedev::ClearCalls();
    Part<QPushButton>("apply")->click();
    // Stops at the group that failed: GPS is never sent, and the flash is left alone.
    EXPECT_EQ(
        CallNames(), (std::vector<std::string> { "SetWatchdogTimer", "GetWatchdogConfig", "SetPanelBrightness" }));
    EXPECT_EQ(Rows(),
        (std::vector<QString> { "Applied: Time interval: 60 Sec \u2192 30 Sec",
            "Failed: Panel Brightness: 3 \u2192 7 (SetPanelBrightness failed)", "Skipped: GPS: Disable \u2192 Enable",
            "Flash left alone: not every group applied." }));
    EXPECT_NE(Heading().indexOf("not every group applied: 1 group applied, 1 group failed, 1 group skipped"), -1)
        << Heading().toStdString();
    EXPECT_EQ(Text(dlg, IDC_EDIT_STATUS), Heading());
    EXPECT_FALSE(Part<QPushButton>("apply")->isVisible()) << "a summary cannot be applied again";
}

// The dialog of the first import outlives its closing, so the second half can still ask whether it
// is visible. It must stay hidden there, as no file was chosen to preview.
TEST_F(ProfileWindowTest, CancelSendsNothing)
{
    WriteProfile(kThreeGroups);
    DeviceHoldsThenTakes();
    Trigger("Import settings...");
    Part<QPushButton>("close")->click();
    EXPECT_FALSE(Dialog()->isVisible());
    EXPECT_TRUE(SetCalls().empty());

    // A file dialog cancelled: not even a read.
    fakedev::ClearCalls();
    files.answer.clear();
    Trigger("Import settings...");
    EXPECT_TRUE(fakedev::Calls().empty());
    EXPECT_FALSE(Dialog()->isVisible());
}

// The import ends at two different points: the absent file stops it before any device call, the
// failing getter after the profile was read. Message boxes add up over the test, hence one, then
// two. The last check can expect null only because no dialog was shown earlier in this test.
TEST_F(ProfileWindowTest, AFileOrAGroupThatCannotBeReadSaysSoAndSendsNothing)
{
    files.answer = QString::fromStdString(dir / "absent.json");
    Trigger("Import settings...");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(boxes.shown.back().text.startsWith(QString::fromStdString("cannot import " + dir / "absent.json")))
        << boxes.shown.back().text.toStdString();
    EXPECT_TRUE(fakedev::Calls().empty());

    WriteProfile(kThreeGroups);
    fakedev::Fail("GetPanelBrightness");
    Trigger("Import settings...");
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown.back().text, "cannot read the device (GetPanelBrightness failed); nothing was sent");
    EXPECT_TRUE(SetCalls().empty());
    EXPECT_EQ(Dialog(), nullptr) << "no preview of a device that could not be read";
}

TEST_F(ProfileWindowTest, CompareShowsTheDifferencesAndSendsNoSet)
{
    WriteProfile(kThreeGroups);
    DeviceHoldsThenTakes();
    Trigger("Compare with file...");
    EXPECT_EQ(Rows(), kThreeGroupRows);
    EXPECT_FALSE(Part<QPushButton>("apply")->isVisible());
    EXPECT_FALSE(Part<QCheckBox>("saveToFlash")->isVisible());
    Part<QPushButton>("close")->click();
    EXPECT_TRUE(SetCalls().empty());
}

// One file and the rows it must produce. The name ends the test's name, so it keeps to letters and
// digits and differs from the others. Rows are matched in order and by their beginning, which
// leaves open details such as the column of a JSON error.
struct RefusedFile {
    const char* name;
    const char* content;
    // The lines ostrel-cli prints for it, after "FILE is refused, nothing was sent:".
    std::vector<QString> rowsStartWith;
};

class RefusedProfile : public ProfileWindowTest, public ::testing::WithParamInterface<RefusedFile> { };

// Both commands run on the same window, so each pass clears the calls first and closes the dialog
// last. The empty call list shows that the file is checked before the device is even read, not
// just before something is set.
TEST_P(RefusedProfile, IsRefusedInTheDialogWithTheCommandLinesWordsAndNothingIsSent)
{
    const RefusedFile& c = GetParam();
    for (const char* command : { "Import settings...", "Compare with file..." }) {
        const std::string path = WriteProfile(c.content);
        fakedev::ClearCalls();
        Trigger(command);
        ASSERT_NE(Dialog(), nullptr);
        EXPECT_EQ(Heading(), QString::fromStdString(path + " is refused, nothing was sent:"));
        const std::vector<QString> rows = Rows();
        // Must hold before the loop below, which uses one index for both lists.
        ASSERT_EQ(rows.size(), c.rowsStartWith.size()) << command;
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_TRUE(rows[i].startsWith(c.rowsStartWith[i])) << rows[i].toStdString();
        EXPECT_FALSE(Part<QPushButton>("apply")->isVisible());
        EXPECT_TRUE(fakedev::Calls().empty()) << command;
        Part<QPushButton>("close")->click();
    }
}

// NotJson ends inside the open settings object. UnknownKeys has one stray key at the top and one
// inside settings, told apart by the prefix; the valid gps beside them does not save the file.
// OutOfRange names panel_brightness first but expects the gps row first, and both errors are
// listed, not just one: 11 is above 10, and "On" is neither of the two names.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedProfile,
    ::testing::Values(RefusedFile { "NotJson", R"({"format": "ostrel-profile", "version": 1, "settings": {)",
                          { "file: not valid JSON at line 1, column " } },
        RefusedFile { "UnknownKeys",
            R"({"format": "ostrel-profile", "version": 1, "colour": 1, "settings": {"gps": "Enable", "gpss": 1}})",
            { "colour: unknown key", "settings.gpss: unknown key" } },
        RefusedFile { "OutOfRange",
            R"({"format": "ostrel-profile", "version": 1, "settings": {"panel_brightness": 11, "gps": "On"}})",
            { "settings.gps: unknown name \"On\": expected one of 0 \"Disable\", 1 \"Enable\"",
                "settings.panel_brightness: out of range: 11 is not one of 0 to 10" } }),
    [](const auto& info) { return std::string(info.param.name); });

// Two getters get values to look for in the file: brightness 4 is written as a number, GPS 1 as
// the name "Enable". The count 27 is checked in the settings object and again in the status text,
// so a change to the list of settings changes both.
TEST_F(ProfileWindowTest, ExportWritesEverySettingAsAProfile)
{
    fakedev::SetReply("GetPanelBrightness", Reply { 1, { 4 } });
    fakedev::SetReply("GetGPSStatus", Reply { 1, { 1 } });
    const std::string path = dir / "exported.json";
    files.answer = QString::fromStdString(path);
    Trigger("Export settings...");
    EXPECT_EQ(files.asked.front().first, fw::FileDialogMode::Save);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const QJsonObject profile = QJsonDocument::fromJson(QByteArray::fromStdString(text.str())).object();
    EXPECT_EQ(profile["format"].toString(), "ostrel-profile");
    EXPECT_EQ(profile["version"].toInt(), 1);
    const QJsonObject settings = profile["settings"].toObject();
    EXPECT_EQ(settings.size(), 27) << "every setting of the command line's list";
    EXPECT_EQ(settings["panel_brightness"].toInt(), 4);
    EXPECT_EQ(settings["gps"].toString(), "Enable");
    EXPECT_TRUE(SetCalls().empty());
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(Text(dlg, IDC_EDIT_STATUS), QString::fromStdString("Exported 27 settings to " + path + "."));
}

// The directory "missing" is not created by the test, so the file cannot be opened for writing.
TEST_F(ProfileWindowTest, ExportToAFileThatCannotBeWrittenSaysSoInAMessageBox)
{
    const std::string path = dir / "missing/exported.json";
    files.answer = QString::fromStdString(path);
    Trigger("Export settings...");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(boxes.shown.front().text.startsWith(QString::fromStdString(path)))
        << boxes.shown.front().text.toStdString();
    EXPECT_EQ(boxes.shown.front().icon, fw::MessageBoxIcon::Warning);

    // Cancelled: not a read.
    fakedev::ClearCalls();
    files.answer.clear();
    Trigger("Export settings...");
    EXPECT_TRUE(fakedev::Calls().empty());
}

} // namespace
