// The main window on the fake device: start-up, versions, tabs, Load Default,
// Save and the disconnect at close.
#include <algorithm>
#include <map>
#include <set>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include "res/resource.h"
#include "support/testsupport.h"
#include "ui/ostrel_utilitydlg.h"

namespace {

using fakedev::Reply;

const std::vector<std::string> kStartupCalls{
    "Get_BIOS_Version_W", "RegisterBatteryCallBackFunction", "RegisterSystemAlarmCallBackFunction",
    "Get_DLL_Version",    "Connect",                         "GetHWVersion",
    "GetDTPVersion",      "GetBLVersion",
};

// The first read of each page's staged read tells which pages started.
const std::map<int, std::string> kFirstReadOfPage{
    {0, "GetMCUVersion"}, {1, "GetDelayTimeOption"}, {2, "GetMDOStatus"}, {3, "GetWWANStatus"},
    {4, "GetBackupBatteryStatus"},
};

class MainWindowTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        fakedev::SetReply("Get_DLL_Version", Reply{1, {1, 4}});
        fakedev::SetReply("GetHWVersion", Reply{1, {2}});
        fakedev::SetReply("GetDTPVersion", Reply{1, {17}});
        fakedev::SetReply("GetBLVersion", Reply{1, {3}});
        app.m_pMainWnd = &dlg;
        boxes.statusProbe = [this] { return Text(dlg, IDC_EDIT_STATUS); };
        dlg.SetServices(services);
    }

    void TearDown() override
    {
        dlg.DestroyWindow();
        DeviceTest::TearDown();
    }

    void Open()
    {
        ASSERT_TRUE(dlg.Create(IDD_OSTREL_UTILITY_DIALOG, nullptr));
        dlg.ShowWindow(SW_SHOW);
    }

    QWidget* Page(int templateId) const
    {
        for (QWidget* child : dlg.GetSafeHwnd()->findChildren<QWidget*>()) {
            if (child->property("templateId").toInt() == templateId)
                return child;
        }
        return nullptr;
    }

    void SelectTab(int index)
    {
        ControlAs<fw::TabControlWidget>(dlg, IDC_TAB_CONFIG)->tabBar()->setCurrentIndex(index);
    }

    // Which pages began a staged read since the last call.
    std::set<int> StartedPages()
    {
        clock.Advance(0);
        std::set<int> started;
        for (const auto& [page, read] : kFirstReadOfPage) {
            if (!fakedev::CallsTo(read).empty())
                started.insert(page);
        }
        fakedev::ClearCalls();
        return started;
    }

    QString Status() const { return Text(dlg, IDC_EDIT_STATUS); }

    COstrel_UtilityDlg dlg;
};

TEST_F(MainWindowTest, StartupCallsTheDeviceInOrder)
{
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
    EXPECT_EQ(labels, (QStringList{"System 1", "System 2", "I/O", "Module", "Battery", "Event"}));
    EXPECT_EQ(tabs->currentIndex(), 0);
    for (int id = IDD_DIALOG_CONFIG_TAB1; id <= IDD_DIALOG_CONFIG_TAB6; ++id) {
        ASSERT_NE(Page(id), nullptr) << id;
        EXPECT_EQ(Page(id)->isVisible(), id == IDD_DIALOG_CONFIG_TAB1) << id;
        EXPECT_EQ(Page(id)->parentWidget(), Control(dlg, IDC_TAB_CONFIG)) << "pages live in the tab area";
    }
    EXPECT_EQ(Text(dlg, IDC_BUTTON_LOAD_DEFAULT), "Load Default");
    EXPECT_EQ(Text(dlg, IDC_BUTTON_SAVE), "Save");

    // The About command: the window's context menu and F1.
    const auto actions = dlg.GetSafeHwnd()->actions();
    auto about = std::find_if(actions.begin(), actions.end(),
                              [](QAction* a) { return a->text() == "&About Ostrel_Utility..."; });
    ASSERT_NE(about, actions.end());
    EXPECT_EQ((*about)->shortcut(), QKeySequence(Qt::Key_F1));
}

TEST_F(MainWindowTest, F1OpensTheAboutBox)
{
    Open();
    QWidget* window = dlg.GetSafeHwnd();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    // The box runs a modal loop of its own: answer it from there.
    int shownTemplate = 0;
    QString shownCaption;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            shownTemplate = box->property("templateId").toInt();
            shownCaption = box->windowTitle();
            box->reject();
        }
    });
    answer.start();
    QTest::keyClick(window, Qt::Key_F1);
    answer.stop();
    EXPECT_EQ(shownTemplate, 100);
    EXPECT_EQ(shownCaption, "About Ostrel_Utility");
    EXPECT_TRUE(boxes.shown.empty());
}

struct VersionCase {
    const char* name;
    Reply dll, hw, dtp, bl;
    const char* expected;
};

class VersionSummary : public MainWindowTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionSummary, ShowsEachPartByItsOwnRead)
{
    const VersionCase& c = GetParam();
    fakedev::SetReply("Get_DLL_Version", c.dll);
    fakedev::SetReply("GetHWVersion", c.hw);
    fakedev::SetReply("GetDTPVersion", c.dtp);
    fakedev::SetReply("GetBLVersion", c.bl);
    Open();
    EXPECT_EQ(Status(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionSummary,
    ::testing::Values(
        VersionCase{"AllRead", {1, {1, 4}}, {1, {2}}, {1, {17}}, {1, {3}}, "DLL ver : 1.4, PCB : C, MCU DTP : 17, MCU BL : 3"},
        VersionCase{"PcbA", {1, {2, 10}}, {1, {0}}, {1, {0}}, {1, {0}}, "DLL ver : 2.10, PCB : A, MCU DTP : 0, MCU BL : 0"},
        VersionCase{"DtpFails", {1, {1, 4}}, {1, {1}}, {0, {99}}, {1, {5}}, "DLL ver : 1.4, PCB : B, MCU DTP : ?, MCU BL : 5"},
        VersionCase{"AllFail", {1, {1, 4}}, {0, {}}, {2, {}}, {-1, {}}, "DLL ver : 1.4, PCB : ?, MCU DTP : ?, MCU BL : ?"},
        // The library's result does not matter and untouched values read as zero.
        VersionCase{"DllUntouched", {0, {}}, {1, {2}}, {1, {17}}, {1, {3}}, "DLL ver : 0.0, PCB : C, MCU DTP : 17, MCU BL : 3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, FailedConnectWarnsAndStillStartsTheFirstPage)
{
    fakedev::Fail("Connect");
    Open();

    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Connect to device failed!!!");
    EXPECT_EQ(boxes.shown[0].icon, fw::MessageBoxIcon::Warning);
    EXPECT_EQ(boxes.shown[0].caption, QCoreApplication::applicationName());
    EXPECT_EQ(Status(), "DLL ver : 1.4");
    for (const char* read : {"GetHWVersion", "GetDTPVersion", "GetBLVersion"})
        EXPECT_TRUE(fakedev::CallsTo(read).empty()) << read;
    fakedev::ClearCalls();
    EXPECT_EQ(StartedPages(), std::set<int>{0});
}

TEST_F(MainWindowTest, ConnectMustAnswerExactlyOne)
{
    fakedev::SetReply("Connect", Reply{2, {}});
    Open();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(Status(), "DLL ver : 1.4");
}

TEST_F(MainWindowTest, SelectingATabEmptiesTheStatusAndStartsOnlyThatPage)
{
    Open();
    EXPECT_EQ(StartedPages(), std::set<int>{0});

    for (int tab : {1, 2, 3, 4}) {
        dlg.SetStatusLineText("left over");
        SelectTab(tab);
        EXPECT_EQ(Status(), "") << tab;
        for (int id = IDD_DIALOG_CONFIG_TAB1; id <= IDD_DIALOG_CONFIG_TAB6; ++id)
            EXPECT_EQ(Page(id)->isVisible(), id == IDD_DIALOG_CONFIG_TAB1 + tab) << tab << " " << id;
        EXPECT_EQ(StartedPages(), std::set<int>{tab}) << tab;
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
class LoadDefaultFromTab : public MainWindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(LoadDefaultFromTab, ResetsTheFirstFourPagesAndRestartsOnlyTheCurrentOne)
{
    const int current = GetParam();
    Open();
    // Every page has read once, so selecting it alone starts nothing.
    for (int tab = 1; tab < 6; ++tab) {
        SelectTab(tab);
        clock.Advance(1000);
    }
    SelectTab(current);
    clock.Advance(1000);
    fakedev::ClearCalls();
    ASSERT_TRUE(StartedPages().empty());
    boxes.shown.clear();

    Click(dlg, IDC_BUTTON_LOAD_DEFAULT);
    EXPECT_EQ(Status(), "Load Default Success.");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Loading factory default settings successfully.");
    EXPECT_EQ(boxes.shown[0].icon, fw::MessageBoxIcon::None);
    EXPECT_EQ(boxes.shown[0].statusWhenShown, "Load Default Success.");
    EXPECT_EQ(StartedPages(), current <= 3 ? std::set<int>{current} : std::set<int>{});
    clock.Advance(1000);
    fakedev::ClearCalls();

    for (int tab = 0; tab < 6; ++tab) {
        if (tab == current)
            continue;
        SelectTab(tab);
        EXPECT_EQ(StartedPages(), tab <= 3 ? std::set<int>{tab} : std::set<int>{}) << "tab " << tab;
        clock.Advance(1000);
        fakedev::ClearCalls();
    }
}

INSTANTIATE_TEST_SUITE_P(Tabs, LoadDefaultFromTab, ::testing::Range(0, 6),
                         [](const auto& info) { return "Tab" + std::to_string(info.param); });

TEST_F(MainWindowTest, FailedLoadDefaultResetsNothing)
{
    fakedev::Fail("SetLoadDefault");
    Open();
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
    fakedev::ClearCalls();
    Click(dlg, IDC_BUTTON_SAVE);

    EXPECT_EQ(CallNames(), std::vector<std::string>{"SetFlashUpdate"});
    EXPECT_EQ(Status(), "Update Flash Success.");
    ASSERT_EQ(boxes.shown.size(), 1u);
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
    EXPECT_EQ(boxes.shown[0].statusWhenShown, "Update Flash Failed!!!");
}

TEST_F(MainWindowTest, ClosingDisconnectsExactlyOnce)
{
    Open();
    fakedev::ClearCalls();
    dlg.GetSafeHwnd()->close(); // the Close box
    EXPECT_FALSE(dlg.IsWindowVisible());
    dlg.DestroyWindow();
    dlg.DestroyWindow();
    EXPECT_EQ(fakedev::CallsTo("Disconnect").size(), 1u);

    // Ticks of pages that died with the window reach nothing.
    fakedev::ClearCalls();
    clock.Advance(5000);
    EXPECT_TRUE(CallNames().empty());
}

} // namespace
