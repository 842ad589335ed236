// The main window on the fake device: start-up, versions, tabs, Load Default,
// Save and the disconnect at close.
#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <map>
#include <set>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include "journal/journal.h"
#include "pages/devicecallbacks.h"
#include "res/ids_tab1.h"
#include "res/ids_tab5.h"
#include "res/ids_tab6.h"
#include "res/resource.h"
#include "tests/support/announcements.h"
#include "tests/support/eventloop.h"
#include "tests/support/pages.h"
#include "tests/support/tempdir.h"
#include "tests/support/testsupport.h"
#include "ui/eventjournal.h"
#include "ui/ostrel_utilitydlg.h"

namespace {

using fakedev::Reply;

// Tests compare the whole log with this list, so an extra, missing or swapped call fails. Both
// callbacks are registered and the library version is read before Connect; the three version reads
// after it need the connection and are skipped when Connect fails.
const std::vector<std::string> kStartupCalls {
    "Get_BIOS_Version_W",
    "RegisterBatteryCallBackFunction",
    "RegisterSystemAlarmCallBackFunction",
    "Get_DLL_Version",
    "Connect",
    "GetHWVersion",
    "GetDTPVersion",
    "GetBLVersion",
};

// The first read of each page's staged read tells which pages started.
const std::map<int, std::string> kFirstReadOfPage {
    { 0, "GetMCUVersion" },
    { 1, "GetDelayTimeOption" },
    { 2, "GetMDOStatus" },
    { 3, "GetWWANStatus" },
    { 4, "GetBackupBatteryStatus" },
};

// Fixture for the tests that need a window. SetUp prepares the replies but creates nothing, so a
// test can still change a reply, make a call fail or attach a journal before it calls Open. Time
// is virtual: staged reads and polls move on when a test advances the clock.
class MainWindowTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // A Reply holds the call's result first, then the values it hands back. These give "1.4"
        // for the library, C for the PCB (2 + 65 = 67), 17 and 3, the figures that the status
        // texts in later tests are built from.
        fakedev::SetReply("Get_DLL_Version", Reply { 1, { 1, 4 } });
        fakedev::SetReply("GetHWVersion", Reply { 1, { 2 } });
        fakedev::SetReply("GetDTPVersion", Reply { 1, { 17 } });
        fakedev::SetReply("GetBLVersion", Reply { 1, { 3 } });
        app.m_pMainWnd = &dlg;
        // The message box recorder samples the status line through this probe when a box comes up.
        // Tests read the sample as statusWhenShown to prove that the status text was set before
        // the box, not after it.
        boxes.statusProbe = [this] { return Text(dlg, IDC_EDIT_STATUS); };
        dlg.SetServices(services);
    }

    // The window goes before the base fixture takes down what it runs on. Tests that have
    // destroyed it themselves pass through here again, so a repeated DestroyWindow has to be
    // harmless.
    void TearDown() override
    {
        dlg.DestroyWindow();
        DeviceTest::TearDown();
    }

    // Showing the window matters: the later pages wait for its first painted frame. The wait runs
    // the real event loop for up to ten seconds and leaves the virtual clock alone, so the first
    // page's staged read is still pending on return. A failed assertion ends this helper, not the
    // test that called it.
    void Open()
    {
        ASSERT_TRUE(dlg.Create(IDD_OSTREL_UTILITY_DIALOG, nullptr));
        dlg.ShowWindow(SW_SHOW);
        ASSERT_TRUE(WaitUntil([this] { return AllPagesBuilt(dlg.GetSafeHwnd()); }, std::chrono::seconds(10)));
    }

    // Null until the page has been built, which the test of late building relies on.
    QWidget* Page(int templateId) const { return FindPage(dlg.GetSafeHwnd(), templateId); }

    // Goes through the tab bar, so the window reacts as it does to a user. Choosing the tab that
    // is already current emits no change signal and therefore starts nothing.
    void SelectTab(int index)
    {
        ControlAs<fw::TabControlWidget>(dlg, IDC_TAB_CONFIG)->tabBar()->setCurrentIndex(index);
    }

    // Which pages began a staged read since the last call.
    std::set<int> StartedPages()
    {
        // No time passes, but timers that are already due run. A page's first read is due at once
        // when its staged read starts, so without this step it would not be in the log yet.
        clock.Advance(0);
        std::set<int> started;
        for (const auto& [page, read] : kFirstReadOfPage) {
            if (!fakedev::CallsTo(read).empty())
                started.insert(page);
        }
        // Emptying the log is what makes the answer mean "since the last call". It drops the other
        // logged calls too, so a test must look at those first.
        fakedev::ClearCalls();
        return started;
    }

    QString Status() const { return Text(dlg, IDC_EDIT_STATUS); }

    // A member rather than a local, so it outlives whatever a test body declares.
    COstrel_UtilityDlg dlg;
};

TEST_F(MainWindowTest, StartupCallsTheDeviceInOrder)
{
    // The log is checked without advancing the clock, so it holds the start-up calls alone and not
    // yet the first page's reads.
    Open();
    EXPECT_EQ(CallNames(), kStartupCalls);
    EXPECT_EQ(Status(), "DLL ver : 1.4, PCB : C, MCU DTP : 17, MCU BL : 3");
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(MainWindowTest, BuildsTheWindowFromItsTemplate)
{
    Open();
    EXPECT_EQ(dlg.GetSafeHwnd()->windowTitle(), "Ostrel_Utility");
    QTabBar* tabs = ControlAs<fw::TabControlWidget>(dlg, IDC_TAB_CONFIG)->tabBar();
    QStringList labels;
    for (int i = 0; i < tabs->count(); ++i)
        labels << tabs->tabText(i);
    EXPECT_EQ(labels, (QStringList { "System 1", "System 2", "I/O", "Module", "Battery", "Event" }));
    EXPECT_EQ(tabs->currentIndex(), 0);
    // The loop relies on the six template ids being consecutive and in tab order.
    for (int id = IDD_DIALOG_CONFIG_TAB1; id <= IDD_DIALOG_CONFIG_TAB6; ++id) {
        ASSERT_NE(Page(id), nullptr) << id;
        EXPECT_EQ(Page(id)->isVisible(), id == IDD_DIALOG_CONFIG_TAB1) << id;
        EXPECT_EQ(Page(id)->parentWidget(), Control(dlg, IDC_TAB_CONFIG)) << "pages live in the tab area";
    }
    EXPECT_EQ(Text(dlg, IDC_BUTTON_LOAD_DEFAULT), "Load Default");
    EXPECT_EQ(Text(dlg, IDC_BUTTON_SAVE), "Save");

    // The About command: the window's context menu and F1.
    const auto actions = dlg.GetSafeHwnd()->actions();
    // The action is matched by its full text, including the ampersand that marks its mnemonic.
    auto about = std::find_if(
        actions.begin(), actions.end(), [](QAction* a) { return a->text() == "&About Ostrel_Utility..."; });
    ASSERT_NE(about, actions.end());
    EXPECT_EQ((*about)->shortcut(), QKeySequence(Qt::Key_F1));
}

TEST_F(MainWindowTest, F1OpensTheAboutBox)
{
    Open();
    QWidget* window = dlg.GetSafeHwnd();
    // A shortcut fires only in the active window, so the key press has to wait until activation
    // has really happened.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    // The box runs a modal loop of its own: answer it from there.
    int shownTemplate = 0;
    QString shownCaption;
    QTimer answer;
    // The timer repeats because the box may not be up at the first tick; ticks that find no modal
    // dialog do nothing.
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            // Template and caption are copied before the box is dismissed, because it may be gone
            // once its loop ends.
            shownTemplate = box->property("templateId").toInt();
            shownCaption = box->windowTitle();
            box->reject();
        }
    });
    answer.start();
    // This call does not return until the box is closed. Without the timer the test would hang
    // here.
    QTest::keyClick(window, Qt::Key_F1);
    answer.stop();
    // The template is still 0 if no box opened, so this also proves that F1 did something.
    EXPECT_EQ(shownTemplate, 100);
    EXPECT_EQ(shownCaption, "About Ostrel_Utility");
    EXPECT_TRUE(boxes.shown.empty());
}

// One start-up: the four replies in the order library, hardware, DTP, BL, and the status line they
// must produce. The name becomes part of the test's name, so it must be unique and made of letters
// and digits.
struct VersionCase {
    const char* name;
    Reply dll, hw, dtp, bl;
    const char* expected;
};

class VersionSummary : public MainWindowTest, public ::testing::WithParamInterface<VersionCase> { };

TEST_P(VersionSummary, ShowsEachPartByItsOwnRead)
{
    const VersionCase& c = GetParam();
    // These replace the fixture's replies and must be set before Open, since the versions are read
    // while the window is created.
    fakedev::SetReply("Get_DLL_Version", c.dll);
    fakedev::SetReply("GetHWVersion", c.hw);
    fakedev::SetReply("GetDTPVersion", c.dtp);
    fakedev::SetReply("GetBLVersion", c.bl);
    Open();
    EXPECT_EQ(Status(), c.expected);
}

// A device read counts when its result is exactly 1: AllFail uses 0, 2 and -1, and each gives "?".
// DtpFails also hands back 99 with result 0, and the 99 must not be shown. One failed read leaves
// its neighbours' parts intact.
INSTANTIATE_TEST_SUITE_P(Cases, VersionSummary,
    ::testing::Values(VersionCase { "AllRead", { 1, { 1, 4 } }, { 1, { 2 } }, { 1, { 17 } }, { 1, { 3 } },
                          "DLL ver : 1.4, PCB : C, MCU DTP : 17, MCU BL : 3" },
        VersionCase { "PcbA", { 1, { 2, 10 } }, { 1, { 0 } }, { 1, { 0 } }, { 1, { 0 } },
            "DLL ver : 2.10, PCB : A, MCU DTP : 0, MCU BL : 0" },
        VersionCase { "DtpFails", { 1, { 1, 4 } }, { 1, { 1 } }, { 0, { 99 } }, { 1, { 5 } },
            "DLL ver : 1.4, PCB : B, MCU DTP : ?, MCU BL : 5" },
        VersionCase { "AllFail", { 1, { 1, 4 } }, { 0, {} }, { 2, {} }, { -1, {} },
            "DLL ver : 1.4, PCB : ?, MCU DTP : ?, MCU BL : ?" },
        // The library's result does not matter and untouched values read as zero.
        VersionCase { "DllUntouched", { 0, {} }, { 1, { 2 } }, { 1, { 17 } }, { 1, { 3 } },
            "DLL ver : 0.0, PCB : C, MCU DTP : 17, MCU BL : 3" }),
    [](const auto& info) { return std::string(info.param.name); });

// The PCB letter: the character hardware version + 65 names, shown only when
// it is one visible character.
struct PcbCase {
    const char* name;
    // Signed, because negative versions are part of the test: -1 + 65 = 64 is "@", while -66 + 65
    // = -1 is no character.
    int32_t nHWVersion;
    QString letter;
};

class PcbLetter : public MainWindowTest, public ::testing::WithParamInterface<PcbCase> { };

TEST_P(PcbLetter, ShowsOnlyAVisibleCharacter)
{
    // The other three replies stay as the fixture set them, so the letter is the one part of the
    // line that varies.
    fakedev::SetReply("GetHWVersion", Reply { 1, { GetParam().nHWVersion } });
    Open();
    EXPECT_EQ(Status(), "DLL ver : 1.4, PCB : " + GetParam().letter + ", MCU DTP : 17, MCU BL : 3");
}

// Values are written as the wanted code point minus 65, so the sum lands on it. Beyond the 16-bit
// range a visible character is still shown, as a surrogate pair, but a lone surrogate is not.
// INT32_MAX - 64 is the smallest version whose sum with 65 no longer fits in 32 bits; it must give
// "?", not wrap round.
INSTANTIATE_TEST_SUITE_P(Cases, PcbLetter,
    ::testing::Values(PcbCase { "A", 0, "A" }, PcbCase { "C", 2, "C" }, PcbCase { "Z", 25, "Z" },
        PcbCase { "AtSign", -1, "@" }, PcbCase { "Euro", 0x20AC - 65, QStringLiteral("\u20AC") },
        PcbCase { "BeyondTheBmp", 0x1F697 - 65, QStringLiteral("\U0001F697") }, PcbCase { "Nul", -65, "?" },
        PcbCase { "Escape", 0x1B - 65, "?" }, PcbCase { "Blank", 0x20 - 65, "?" }, PcbCase { "Delete", 0x7F - 65, "?" },
        PcbCase { "NextLineC1", 0x85 - 65, "?" }, PcbCase { "NoBreakSpace", 0xA0 - 65, "?" },
        PcbCase { "SoftHyphen", 0xAD - 65, "?" }, PcbCase { "RightToLeftMark", 0x200F - 65, "?" },
        PcbCase { "RightToLeftOverride", 0x202E - 65, "?" }, PcbCase { "FirstStrongIsolate", 0x2068 - 65, "?" },
        PcbCase { "LineSeparator", 0x2028 - 65, "?" }, PcbCase { "HighSurrogate", 0xD800 - 65, "?" },
        PcbCase { "PrivateUse", 0xE000 - 65, "?" }, PcbCase { "NonCharacterFDD0", 0xFDD0 - 65, "?" },
        PcbCase { "NonCharacterFFFE", 0xFFFE - 65, "?" }, PcbCase { "NonCharacter10FFFF", 0x10FFFF - 65, "?" },
        // Past Unicode; cut to 16 bits it would read "A".
        PcbCase { "BeyondUnicode", 0x110041 - 65, "?" }, PcbCase { "Int32Max", INT32_MAX, "?" },
        PcbCase { "OverflowsInt32", INT32_MAX - 64, "?" }, PcbCase { "Int32Min", INT32_MIN, "?" },
        PcbCase { "BelowZero", -66, "?" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, FailedConnectWarnsAndStillStartsTheFirstPage)
{
    fakedev::Fail("Connect");
    Open();

    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Connect to device failed!!!");
    EXPECT_EQ(boxes.shown[0].icon, fw::MessageBoxIcon::Warning);
    EXPECT_EQ(boxes.shown[0].caption, QCoreApplication::applicationName());
    // The library version is read before Connect, so its part of the line is there even though the
    // connection failed.
    EXPECT_EQ(Status(), "DLL ver : 1.4");
    for (const char* read : { "GetHWVersion", "GetDTPVersion", "GetBLVersion" })
        EXPECT_TRUE(fakedev::CallsTo(read).empty()) << read;
    // The first page's read is still waiting for the clock. Clearing here drops the start-up
    // calls, and the read found next must come from the page starting after the failure.
    fakedev::ClearCalls();
    EXPECT_EQ(StartedPages(), std::set<int> { 0 });
}

// Every page but the first waits until the window has painted its first
// frame, unless selected or reached by a device callback before; the device
// calls of their building keep their place in the window's call order.
TEST_F(MainWindowTest, LaterPagesAreBuiltAfterTheFirstFrameOrWhenNeeded)
{
    // Created but not shown: no frame can be painted, so whatever exists beyond the first page was
    // built on demand.
    ASSERT_TRUE(dlg.Create(IDD_OSTREL_UTILITY_DIALOG, nullptr));
    EXPECT_EQ(CallNames(), kStartupCalls);
    EXPECT_NE(Page(IDD_DIALOG_CONFIG_TAB1), nullptr);
    for (int id = IDD_DIALOG_CONFIG_TAB2; id <= IDD_DIALOG_CONFIG_TAB6; ++id)
        EXPECT_EQ(Page(id), nullptr) << id;
    EXPECT_EQ(StartedPages(), std::set<int> { 0 });

    // Selecting a tab whose page does not exist yet must build it, place it like the first page
    // and start its read, without building the page skipped in between.
    SelectTab(2);
    ASSERT_NE(Page(IDD_DIALOG_CONFIG_TAB3), nullptr);
    // The window is still hidden, so plain isVisible would be false; this asks whether the page
    // would show once the window does.
    EXPECT_TRUE(Page(IDD_DIALOG_CONFIG_TAB3)->isVisibleTo(dlg.GetSafeHwnd()));
    EXPECT_EQ(Page(IDD_DIALOG_CONFIG_TAB3)->geometry(), Page(IDD_DIALOG_CONFIG_TAB1)->geometry());
    EXPECT_EQ(StartedPages(), std::set<int> { 2 });
    EXPECT_EQ(Page(IDD_DIALOG_CONFIG_TAB2), nullptr);

    // Callbacks before the first frame build the pages that hear them, which
    // register with the device no second time.
    fakedev::SystemAlarmCallback()(2);
    fakedev::BatteryCallback()(1);
    // The callbacks hand their calls to the UI thread, so time has to pass and the queue has to be
    // worked off before the pages exist.
    clock.Advance(100);
    FlushUiThread();
    ASSERT_NE(Page(IDD_DIALOG_CONFIG_TAB5), nullptr);
    ASSERT_NE(Page(IDD_DIALOG_CONFIG_TAB6), nullptr);
    EXPECT_EQ(Page(IDD_DIALOG_CONFIG_TAB2), nullptr);
    auto* list = qobject_cast<QListWidget*>(FindControl(Page(IDD_DIALOG_CONFIG_TAB6), IDC_LIST_EVENT));
    ASSERT_NE(list, nullptr);
    // One line for the one system event: the page was built because of the event and still
    // received it. The battery alarm adds no line here.
    ASSERT_EQ(list->count(), 1);
    EXPECT_TRUE(list->item(0)->text().endsWith(" ==> Lower voltage")) << list->item(0)->text().toStdString();
    auto* alarm = qobject_cast<QLineEdit*>(FindControl(Page(IDD_DIALOG_CONFIG_TAB5), IDC_EDIT_BATTERY_ALARM));
    ASSERT_NE(alarm, nullptr);
    clock.Advance(50); // the alarm display's delay
    EXPECT_TRUE(alarm->isVisibleTo(Page(IDD_DIALOG_CONFIG_TAB5))) << "the alarm reached the page";
    // The start-up registrations left the log when StartedPages cleared it, so a call found here
    // would be a second registration.
    for (const char* name : { "RegisterBatteryCallBackFunction", "RegisterSystemAlarmCallBackFunction" })
        EXPECT_TRUE(fakedev::CallsTo(name).empty()) << name;
    fakedev::ClearCalls();

    // With the window shown, the last missing page, System 2, can be built after the first frame.
    dlg.ShowWindow(SW_SHOW);
    ASSERT_TRUE(WaitUntil([this] { return AllPagesBuilt(dlg.GetSafeHwnd()); }, std::chrono::seconds(10)));
    EXPECT_TRUE(CallNames().empty()) << "building a page called the device";
    QStringList order;
    // The pages were built out of order, with page 2 last, yet must be listed as 1 to 6. Children
    // without the property read as id 0 and fall outside the range.
    for (QObject* child : Control(dlg, IDC_TAB_CONFIG)->children()) {
        const int id = child->property("templateId").toInt();
        if (id >= IDD_DIALOG_CONFIG_TAB1 && id <= IDD_DIALOG_CONFIG_TAB6)
            order << QString::number(id - IDD_DIALOG_CONFIG_TAB1 + 1);
    }
    EXPECT_EQ(order.join(','), "1,2,3,4,5,6") << "pages are listed in the order of their tabs";
    for (int id = IDD_DIALOG_CONFIG_TAB1; id <= IDD_DIALOG_CONFIG_TAB6; ++id) {
        // Building the remaining pages must not bring one of them to the front: the tab chosen
        // before the first frame stays the visible one.
        EXPECT_EQ(Page(id)->isVisible(), id == IDD_DIALOG_CONFIG_TAB3) << id;
        EXPECT_EQ(Page(id)->geometry(), Page(IDD_DIALOG_CONFIG_TAB1)->geometry()) << id;
    }
}

TEST_F(MainWindowTest, ConnectMustAnswerExactlyOne)
{
    // 2 is not zero, so a plain truth test would take it for success. The window must treat it
    // like a failed Connect.
    fakedev::SetReply("Connect", Reply { 2, {} });
    Open();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(Status(), "DLL ver : 1.4");
}

TEST_F(MainWindowTest, SelectingATabEmptiesTheStatusAndStartsOnlyThatPage)
{
    Open();
    EXPECT_EQ(StartedPages(), std::set<int> { 0 });

    for (int tab : { 1, 2, 3, 4 }) {
        // Without text to remove, an empty status line would prove nothing.
        dlg.SetStatusLineText("left over");
        SelectTab(tab);
        EXPECT_EQ(Status(), "") << tab;
        for (int id = IDD_DIALOG_CONFIG_TAB1; id <= IDD_DIALOG_CONFIG_TAB6; ++id)
            EXPECT_EQ(Page(id)->isVisible(), id == IDD_DIALOG_CONFIG_TAB1 + tab) << tab << " " << id;
        EXPECT_EQ(StartedPages(), std::set<int> { tab }) << tab;
        // A second of virtual time lets the staged read run on, and clearing the log keeps its
        // later calls out of the next tab's result.
        clock.Advance(1000);
        fakedev::ClearCalls();
    }

    SelectTab(5);
    EXPECT_TRUE(Page(IDD_DIALOG_CONFIG_TAB6)->isVisible());
    EXPECT_TRUE(StartedPages().empty()) << "the Event page has nothing to start";

    // A page whose staged read is armed starts nothing new.
    SelectTab(1);
    EXPECT_TRUE(StartedPages().empty());
}

// From every tab: the pages of tabs 0 to 3 are reset and the current one among
// them reads everything again at once; the others read again when next
// selected, the Battery page never, the Event page has nothing to read.
class LoadDefaultFromTab : public MainWindowTest, public ::testing::WithParamInterface<int> { };

TEST_P(LoadDefaultFromTab, ResetsTheFirstFourPagesAndRestartsOnlyTheCurrentOne)
{
    const int current = GetParam();
    // Example with tab 2 current: Load Default restarts page 2 at once, pages 0, 1 and 3 read
    // again when selected, and pages 4 and 5 start nothing. With tab 4 or 5 current nothing
    // restarts at once.
    Open();
    // Every page has read once, so selecting it alone starts nothing.
    for (int tab = 1; tab < 6; ++tab) {
        SelectTab(tab);
        clock.Advance(1000);
    }
    SelectTab(current);
    clock.Advance(1000);
    fakedev::ClearCalls();
    // Proves the starting point: a page start seen after the click is the work of Load Default.
    // The System 1 poll does not disturb this, because it uses other calls than the one that marks
    // a start.
    ASSERT_TRUE(StartedPages().empty());
    // Leaves the recorder empty, so the count of one below belongs to the click.
    boxes.shown.clear();

    Click(dlg, IDC_BUTTON_LOAD_DEFAULT);
    EXPECT_EQ(Status(), "Load Default Success.");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Loading factory default settings successfully.");
    EXPECT_EQ(boxes.shown[0].icon, fw::MessageBoxIcon::None);
    EXPECT_EQ(boxes.shown[0].statusWhenShown, "Load Default Success.");
    EXPECT_EQ(StartedPages(), current <= 3 ? std::set<int> { current } : std::set<int> {});
    clock.Advance(1000);
    fakedev::ClearCalls();

    for (int tab = 0; tab < 6; ++tab) {
        // The current page was dealt with right after the click, so it would not start a second
        // time here.
        if (tab == current)
            continue;
        SelectTab(tab);
        EXPECT_EQ(StartedPages(), tab <= 3 ? std::set<int> { tab } : std::set<int> {}) << "tab " << tab;
        clock.Advance(1000);
        fakedev::ClearCalls();
    }
}

// The upper end is excluded, so this covers tabs 0 to 5.
INSTANTIATE_TEST_SUITE_P(Tabs, LoadDefaultFromTab, ::testing::Range(0, 6),
    [](const auto& info) { return "Tab" + std::to_string(info.param); });

TEST_F(MainWindowTest, FailedLoadDefaultResetsNothing)
{
    fakedev::Fail("SetLoadDefault");
    Open();
    // Called for its effect: the first page's opening read runs and leaves the log. Otherwise it
    // would look like a restart in the last check.
    StartedPages();

    Click(dlg, IDC_BUTTON_LOAD_DEFAULT);
    EXPECT_EQ(Status(), "Load Default Failed!!!");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Loading factory default settings failed!!!");
    EXPECT_EQ(boxes.shown[0].icon, fw::MessageBoxIcon::Warning);
    EXPECT_EQ(boxes.shown[0].statusWhenShown, "Load Default Failed!!!");
    EXPECT_TRUE(StartedPages().empty());
}

TEST_F(MainWindowTest, SaveListsTheSavedSettings)
{
    Open();
    // Drops the start-up calls. The clock is not advanced afterwards, so no page read can mix with
    // what Save does.
    fakedev::ClearCalls();
    Click(dlg, IDC_BUTTON_SAVE);

    EXPECT_EQ(CallNames(), std::vector<std::string> { "SetFlashUpdate" });
    EXPECT_EQ(Status(), "Update Flash Success.");
    ASSERT_EQ(boxes.shown.size(), 1u);
    // The list in the box names five settings, but they are saved by the single device call
    // checked above.
    EXPECT_EQ(boxes.shown[0].text,
        "The following settings have been saved :\n\n1. Startup/Shutdown voltage\n2. Power On/Off Delay "
        "Timer\n3. WWAN\n4. Wake On LAN\n5. RTC Wake Up Timer");
    EXPECT_EQ(boxes.shown[0].icon, fw::MessageBoxIcon::None);
    EXPECT_EQ(boxes.shown[0].statusWhenShown, "Update Flash Success.");
}

TEST_F(MainWindowTest, FailedSaveWarns)
{
    fakedev::Fail("SetFlashUpdate");
    Open();
    Click(dlg, IDC_BUTTON_SAVE);

    EXPECT_EQ(Status(), "Update Flash Failed!!!");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Failed to save settings!!!");
    EXPECT_EQ(boxes.shown[0].icon, fw::MessageBoxIcon::Warning);
    // The failure text, too, has to be in the status line before the box opens.
    EXPECT_EQ(boxes.shown[0].statusWhenShown, "Update Flash Failed!!!");
}

TEST_F(MainWindowTest, ClosingDisconnectsExactlyOnce)
{
    Open();
    fakedev::ClearCalls();
    dlg.GetSafeHwnd()->close(); // the Close box
    EXPECT_FALSE(dlg.IsWindowVisible());
    // Close and both DestroyWindow calls come after the log was cleared, so the count of one
    // covers all three: whichever disconnects first, the others must not do it again.
    dlg.DestroyWindow();
    dlg.DestroyWindow();
    EXPECT_EQ(fakedev::CallsTo("Disconnect").size(), 1u);

    // Ticks of pages that died with the window reach nothing.
    fakedev::ClearCalls();
    // The System 1 poll comes every 200 ms, so a timer that outlived the window would have had 25
    // chances to call the device.
    clock.Advance(5000);
    EXPECT_TRUE(CallNames().empty());
}

// Live Readings and the event journal beside the pages.
constexpr int64_t kBase = 1700000000000; // the wall clock at virtual time 0

// Compares the whole text, dots included, and returns null when the window has no such action. The
// first match wins.
QAction* FindAction(const QWidget* window, const QString& text)
{
    for (QAction* action : window->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

TEST_F(MainWindowTest, EventsWithLiveReadingsClosedLeaveTheDeviceCallsAsTheyWere)
{
    Open();
    // At 150 ms the staged read is under way, with two of its six calls made, so the events arrive
    // in the middle of it and any disturbance would shift the later times.
    clock.Advance(150);
    fakedev::SystemAlarmCallback()(2);
    fakedev::BatteryCallback()(1);
    FlushUiThread();
    // Brings the time to 150 + 1150 = 1300 ms. Polls fall at 600, 800, 1000 and 1200 ms, which are
    // the four extra calls expected; the next would come at 1400.
    clock.Advance(1150);

    std::vector<std::pair<std::string, int64_t>> calls;
    for (const fakedev::Call& call : fakedev::Calls())
        calls.emplace_back(call.name, call.timeMs);
    std::vector<std::pair<std::string, int64_t>> expected;
    for (const std::string& name : kStartupCalls)
        expected.emplace_back(name, 0);
    // System 1 alone: its staged read 100 ms apart, then one poll every 200 ms.
    const std::vector<std::pair<std::string, int64_t>> staged {
        { "GetMCUVersion", 0 },
        { "GetIgnitionStatus", 100 },
        { "GetSupplyVoltage", 200 },
        { "GetInputFrequency", 300 },
        { "GetPowerType", 400 },
        { "GetStartupShutdownOption", 500 },
    };
    expected.insert(expected.end(), staged.begin(), staged.end());
    ASSERT_EQ(calls.size(), expected.size() + 4);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), calls.begin()));
    // The poll's rotation goes on from wherever earlier windows left it.
    const std::vector<std::string> rotation { "GetIgnitionStatus", "GetSupplyVoltage", "GetInputFrequency" };
    // Finds where the rotation stands at the first poll. If that is GetSupplyVoltage, the index is
    // 1 and the four polls must follow as 1, 2, 0, 1.
    const size_t nFirst = static_cast<size_t>(
        std::find(rotation.begin(), rotation.end(), calls[expected.size()].first) - rotation.begin());
    // An unknown name gives index 3, which stops the test here and prints the name.
    ASSERT_LT(nFirst, rotation.size()) << calls[expected.size()].first;
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(calls[expected.size() + k].first, rotation[(nFirst + k) % 3]) << k;
        EXPECT_EQ(calls[expected.size() + k].second, 600 + 200 * static_cast<int64_t>(k)) << k;
    }

    // The window was made to keep the events, never shown, never armed.
    CLiveReadingsDlg& live = dlg.LiveReadings();
    ASSERT_NE(live.GetSafeHwnd(), nullptr);
    EXPECT_FALSE(live.IsOpen());
    EXPECT_FALSE(clock.IsArmed(&live, CLiveReadingsDlg::kReadTimer));
    // One marker for each of the two callbacks, kept although the window was not open.
    EXPECT_EQ(live.Chart()->Markers().size(), 2u);
}

// Heard whatever page is shown, in the main window, the focus left alone.
TEST_F(MainWindowTest, SystemEventsAndGetResultsAreAnnouncedOnAnyPage)
{
    Open();
    SelectTab(2); // I/O
    // Taken after the tab change, so the comparison below sees what the announcement does to the
    // focus and not what the tab change did.
    QWidget* focus = QApplication::focusWidget();
    AnnouncementRecorder heard;
    fakedev::SystemAlarmCallback()(2);
    // The callback hands its event to the UI thread; nothing is announced until that has run. The
    // button click further down needs no such step.
    FlushUiThread();
    ASSERT_EQ(heard.Texts(), std::vector<QString> { QStringLiteral("Lower voltage") });
    EXPECT_EQ(heard.announced[0].window, dlg.GetSafeHwnd());
    EXPECT_EQ(QApplication::focusWidget(), focus);

    SelectTab(0);
    fakedev::SetReply("GetPowerType", Reply { 1, { 2 } });
    // Removes the event's announcement, so that the Get result is the one text left to compare.
    heard.announced.clear();
    auto* get = qobject_cast<QPushButton*>(FindControl(Page(IDD_DIALOG_CONFIG_TAB1), IDC_BUTTON_GET_POWER_TYPE));
    ASSERT_NE(get, nullptr);
    get->click();
    ASSERT_EQ(heard.Texts(), std::vector<QString> { QStringLiteral("Power Type: 24V") });
    EXPECT_EQ(heard.announced[0].window, dlg.GetSafeHwnd());
    EXPECT_EQ(Status(), QString()) << "the status line stays as the tab change left it";
}

TEST_F(MainWindowTest, LiveReadingsOpensFromTheContextMenuAndWithCtrlL)
{
    Open();
    QWidget* window = dlg.GetSafeHwnd();
    QAction* action = FindAction(window, QStringLiteral("Live Readings..."));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
    EXPECT_EQ(window->contextMenuPolicy(), Qt::ActionsContextMenu);
    CLiveReadingsDlg& live = dlg.LiveReadings();
    // Asking for the object must not create its window. That happens on opening, or when there are
    // events to keep.
    EXPECT_EQ(live.GetSafeHwnd(), nullptr) << "made only when needed";

    // Lets the first page finish its staged read, so the log is quiet before Live Readings opens.
    clock.Advance(1000);
    fakedev::ClearCalls();
    action->trigger();
    ASSERT_TRUE(live.IsOpen());
    EXPECT_EQ(live.GetSafeHwnd()->parentWidget(), window) << "the main window owns it";
    EXPECT_EQ(live.GetSafeHwnd()->windowTitle(), "Live Readings");
    EXPECT_TRUE(CallNames().empty()) << "opening reads nothing yet";
    clock.Advance(1000);
    // This call is not among those System 1 makes, so it tells the reads of Live Readings from the
    // page's polling.
    EXPECT_EQ(fakedev::CallsTo("GetBackupBatteryVoltage").size(), 1u) << "its own reads, open";

    live.GetSafeHwnd()->close();
    fakedev::ClearCalls();
    clock.Advance(2000);
    EXPECT_TRUE(fakedev::CallsTo("GetBackupBatteryVoltage").empty()) << "closed, it reads nothing";

    // Ctrl+L, pressed in the main window.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(live.IsOpen());

    // Closing the main window stops its reads before the connection closes.
    clock.Advance(500);
    dlg.DestroyWindow();
    fakedev::ClearCalls();
    clock.Advance(2000);
    EXPECT_TRUE(CallNames().empty());
}

TEST_F(MainWindowTest, JournalKeepsEveryEventWithTheTimeItsCallbackRan)
{
    // Declared before the writer and so destroyed after it: the folder outlives the object writing
    // into it.
    const TempDir folder("ostrel-journal");
    ostrel::journal::WriterOptions options;
    options.directory = folder.path();
    options.batchDelay = std::chrono::milliseconds(0);
    ostrel::journal::Writer journal(options);
    dlg.SetEventJournal(&journal);
    // Time stamps come from the virtual clock on top of a fixed base, which makes them exact: a
    // callback at 1000 ms is stamped kBase + 1000.
    dlg.DeviceCallbacks().SetClock([this] { return QDateTime::fromMSecsSinceEpoch(kBase + clock.Now()); });
    Open();

    clock.Advance(1000);
    // 0x102 & 0xFF = 2, so this is the event "Lower voltage" and is recorded with code 2, not 258.
    fakedev::SystemAlarmCallback()(0x102); // only the low 8 bits count
    fakedev::BatteryCallback()(3);
    fakedev::SystemAlarmCallback()(16); // no event the Event page names
    // The clock stands at 1300 ms when the UI thread takes the calls. Records stamped 1000 prove
    // that the time is taken in the callback, not on delivery.
    clock.Advance(300); // the UI thread takes them later
    FlushUiThread();
    // The Event page stamps its line with the same time.
    auto* list = qobject_cast<QListWidget*>(FindControl(Page(IDD_DIALOG_CONFIG_TAB6), IDC_LIST_EVENT));
    ASSERT_NE(list, nullptr);
    ASSERT_GE(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(),
        QDateTime::fromMSecsSinceEpoch(kBase + 1000).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss:zzz"))
            + " ==> Lower voltage");
    // Arrived just before the window closes: still kept.
    fakedev::SystemAlarmCallback()(8);
    dlg.DestroyWindow();
    // Reading without this could miss records that the writer has not put on disk yet.
    journal.Flush();

    const ostrel::journal::ReadResult read = ostrel::journal::Read(folder.path());
    EXPECT_EQ(read.skippedLines, 0u);
    std::vector<std::tuple<std::string, uint32_t, std::vector<std::string>, int64_t, std::string>> records;
    for (const ostrel::journal::Record& record : read.records)
        records.emplace_back(std::string(ostrel::journal::KindName(record.kind)), record.code, record.conditions,
            record.time.time_since_epoch().count(), record.program);
    // Sorted by kind, then code, so the test does not depend on the order in which the records
    // were written.
    std::sort(records.begin(), records.end());
    using Conditions = std::vector<std::string>;
    // Code 3 carries two conditions at once. Code 16 has no name but is still kept, with an empty
    // list. Code 8 has the later time, 1300, because it arrived after the clock had moved on.
    const decltype(records) expected {
        { "battery_alarm", 3, Conditions { "Low battery", "Over Temperature" }, kBase + 1000, "Ostrel_Utility" },
        { "system_event", 2, Conditions { "Lower voltage" }, kBase + 1000, "Ostrel_Utility" },
        { "system_event", 8, Conditions { "Lower temperature" }, kBase + 1300, "Ostrel_Utility" },
        { "system_event", 16, Conditions {}, kBase + 1000, "Ostrel_Utility" },
    };
    EXPECT_EQ(records, expected);
}

// A storm that outran the window's queue leaves a count in the journal, not a silent gap.
TEST(EventJournal, CallsLostToAStormAreCounted)
{
    const TempDir folder("ostrel-journal");
    ostrel::journal::WriterOptions options;
    options.directory = folder.path();
    options.batchDelay = std::chrono::milliseconds(0);
    ostrel::journal::Writer journal(options);
    const QDateTime arrived = QDateTime::fromMSecsSinceEpoch(kBase);
    // 70000 does not fit in 16 bits, where it would shrink to 70000 - 65536 = 4464, so the count
    // must be carried in full.
    AppendToJournal(journal, { { fw::kDroppedCalls, 70000, arrived }, { pages::kSystemAlarmCallback, 2, arrived } });
    journal.Flush();

    const ostrel::journal::ReadResult read = ostrel::journal::Read(folder.path());
    ASSERT_EQ(read.records.size(), 2u);
    // A multiset ignores the order of the records but still notices a duplicate.
    std::multiset<std::pair<std::string, uint32_t>> records;
    for (const ostrel::journal::Record& record : read.records)
        records.emplace(std::string(ostrel::journal::KindName(record.kind)), record.code);
    EXPECT_EQ(
        records, (std::multiset<std::pair<std::string, uint32_t>> { { "dropped", 70000 }, { "system_event", 2 } }));
}

// The window's context menu as it drops down: its items' texts and the
// shortcuts shown beside them, empty when no menu opened.
struct OpenedMenu {
    QStringList texts;
    QStringList shortcuts;
};

// Arms a one-shot timer, then performs the key press. If a menu opens, its own loop runs the
// timer, which copies the items and closes the menu so that the press can return.
OpenedMenu MenuOpenedBy(const std::function<void()>& press)
{
    OpenedMenu opened;
    // Ties the timer to this call: if it has not fired by the return, it dies with this object and
    // cannot write to the result that is gone.
    QObject context;
    // The menu runs a loop of its own: read it from there and close it.
    QTimer::singleShot(0, &context, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions()) {
                opened.texts << action->text();
                // A shortcut can be set and still not be drawn in a context menu. An empty text
                // stands for that case, so the test sees what a user would see.
                opened.shortcuts << (action->isShortcutVisibleInContextMenu()
                        ? action->shortcut().toString(QKeySequence::PortableText)
                        : QString());
            }
            menu->close();
        }
    });
    press();
    // When no menu opened, the timer is still pending. It fires here, finds no popup and leaves
    // the result empty.
    QCoreApplication::processEvents();
    return opened;
}

struct MenuKeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int focusControl; // on the System 1 page; 0 for the window itself
};
// The test framework finds this by argument lookup, so it must stay in the same namespace as the
// type. Failures then show the case's name instead of the raw bytes.
void PrintTo(const MenuKeyCase& c, std::ostream* os)
{
    *os << c.name;
}

class MainWindowMenuKeys : public MainWindowTest, public ::testing::WithParamInterface<MenuKeyCase> { };

// Shift+F10 and the Menu key open the window's context menu wherever the
// focus is, with each item's shortcut beside it; Ctrl+L still opens Live
// Readings without it.
TEST_P(MainWindowMenuKeys, OpenTheContextMenuWithEachShortcutShown)
{
    const MenuKeyCase& c = GetParam();
    Open();
    QWidget* window = dlg.GetSafeHwnd();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QWidget* target = window;
    // The page's control takes the focus first, so that the key reaches the window by way of a
    // child.
    if (c.focusControl) {
        target = FindControl(Page(IDD_DIALOG_CONFIG_TAB1), c.focusControl);
        ASSERT_NE(target, nullptr);
        target->setFocus();
        ASSERT_TRUE(target->hasFocus());
    }
    const OpenedMenu menu = MenuOpenedBy([&] { QTest::keyClick(target, c.key, c.modifiers); });
    // The empty texts are the separators between the groups; they have no shortcut either, so both
    // lists have seven entries.
    EXPECT_EQ(menu.texts,
        (QStringList { "Live Readings...", "", "Export settings...", "Import settings...", "Compare with file...", "",
            "&About Ostrel_Utility..." }));
    EXPECT_EQ(menu.shortcuts, (QStringList { "Ctrl+L", "", "Ctrl+E", "Ctrl+I", "Ctrl+D", "", "F1" }));
    EXPECT_FALSE(dlg.LiveReadings().IsOpen());

    // The menu may have taken the activation with it, and Ctrl+L works only in an active window.
    // The key goes to the same target as before, so it is tried from the button as well.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(target, Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(dlg.LiveReadings().IsOpen());
}

// Two keys by two focus places: the window itself and a button on the System 1 page.
INSTANTIATE_TEST_SUITE_P(Keys, MainWindowMenuKeys,
    ::testing::Values(MenuKeyCase { "ShiftF10OnTheWindow", Qt::Key_F10, Qt::ShiftModifier, 0 },
        MenuKeyCase { "MenuKeyOnTheWindow", Qt::Key_Menu, Qt::NoModifier, 0 },
        MenuKeyCase { "ShiftF10OnAButton", Qt::Key_F10, Qt::ShiftModifier, IDC_BUTTON_SET_STARTUP_SHUTDOWN },
        MenuKeyCase { "MenuKeyOnAButton", Qt::Key_Menu, Qt::NoModifier, IDC_BUTTON_SET_STARTUP_SHUTDOWN }),
    [](const ::testing::TestParamInfo<MenuKeyCase>& info) { return std::string(info.param.name); });

// F10 alone, Shift with another key: no menu.
TEST_F(MainWindowTest, OtherKeysOpenNoContextMenu)
{
    Open();
    QWidget* window = dlg.GetSafeHwnd();
    // Each pair keeps one half of Shift+F10: the key without Shift, and Shift with the key next to
    // it.
    for (const auto& keys : { std::pair { Qt::Key_F10, Qt::KeyboardModifiers() },
             std::pair { Qt::Key_F9, Qt::KeyboardModifiers(Qt::ShiftModifier) } }) {
        const OpenedMenu menu = MenuOpenedBy([&] { QTest::keyClick(window, keys.first, keys.second); });
        EXPECT_TRUE(menu.texts.isEmpty()) << keys.first;
    }
}

// The screen of 1280 x 800 pixels the tests run on, at the scale factor the
// run was given: at 1x the window stands as its template draws it; at 1.5x,
// where it would be 1260 x 801 pixels, it fits with its page area scrolled,
// and Live Readings (960 x 680 at 1x, 1440 x 1020 pixels at 1.5x) opens no
// bigger than the screen either.
TEST_F(MainWindowTest, OpensWithinTheScreensAvailableArea)
{
    Open();
    QWidget* window = dlg.GetSafeHwnd();
    const QScreen* screen = window->screen();
    ASSERT_NE(screen, nullptr);
    const qreal scale = screen->devicePixelRatio();
    // Qt gives the screen's size in scaled units, so it is multiplied back to pixels. At 1.5x a
    // size of 853 x 533 becomes 1279.5 x 799.5, which rounds to 1280 x 800.
    ASSERT_EQ((QSizeF(screen->geometry().size()) * scale).toSize(), QSize(1280, 800)) << "not the tests' screen";
    const QRect area = screen->availableGeometry();
    EXPECT_TRUE(area.contains(window->frameGeometry())) << "at scale " << scale;

    // The template's size is in dialog units, which depend on the font; the window's own base
    // units turn it into 840 x 534 at 1x.
    const QSize templateSize = fw::dialogUnitsToPixels(QSize(480, 305), dlg.GetBaseUnits());
    auto* pageArea = window->findChild<QScrollArea*>(QStringLiteral("pageArea"));
    if (scale == 1) {
        EXPECT_EQ(window->size(), templateSize);
        EXPECT_EQ(pageArea, nullptr);
    } else {
        // 534 x 1.5 = 801, one pixel more than the screen has. If the template were made lower,
        // this run would no longer test the scrolling, and the check says so.
        ASSERT_GT(std::ceil(templateSize.height() * scale), 800) << "fits without help at this scale";
        ASSERT_NE(pageArea, nullptr);
        // Every page in the scrolled area, which reaches each page's bottom.
        for (int id = IDD_DIALOG_CONFIG_TAB1; id <= IDD_DIALOG_CONFIG_TAB6; ++id) {
            ASSERT_TRUE(pageArea->widget()->isAncestorOf(Page(id))) << id;
            EXPECT_EQ(Page(id)->geometry(), Page(IDD_DIALOG_CONFIG_TAB1)->geometry()) << id;
        }
        const int pageHeight = Page(IDD_DIALOG_CONFIG_TAB1)->height();
        // The scroll range is the content's height less the visible part. Equality means that the
        // content ends where the page ends: nothing is cut off and there is no empty space below.
        EXPECT_EQ(pageArea->verticalScrollBar()->maximum(), pageHeight - pageArea->viewport()->height());
    }
    // The controls below the pages stay inside the window, clear of the pages.
    for (int id : { IDC_EDIT_STATUS, IDC_BUTTON_LOAD_DEFAULT, IDC_BUTTON_SAVE }) {
        EXPECT_TRUE(window->rect().contains(Control(dlg, id)->geometry())) << id;
        EXPECT_GE(Control(dlg, id)->y(), Control(dlg, IDC_TAB_CONFIG)->geometry().bottom()) << id;
    }

    QAction* action = FindAction(window, QStringLiteral("Live Readings..."));
    ASSERT_NE(action, nullptr);
    action->trigger();
    QWidget* live = dlg.LiveReadings().GetSafeHwnd();
    // The null test comes first in the condition, so a window that was not created fails here
    // before it is used.
    ASSERT_TRUE(live && live->isVisible());
    EXPECT_TRUE(area.contains(live->frameGeometry())) << "at scale " << scale;
    // The exact size is checked at 1x, where it fits. At a larger scale the window has to give way
    // to the screen, and lying within the available area is the rule.
    if (scale == 1) {
        EXPECT_EQ(live->size(), QSize(960, 680));
    }
}

} // namespace
