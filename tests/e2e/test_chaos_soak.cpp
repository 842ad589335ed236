// The chaos soak: the real main window on the real simulated library, whose
// every function fails at random, delivers extreme values and storms the
// callbacks from several threads. Ten simulated minutes of tab switches, Set
// commands, Load Default and Save; every edit must still show only a text
// its page can produce. The seed is fixed; OSTREL_CHAOS_SEED replays another.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <stdlib.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTabBar>

#include "devicesim/device.h"
#include "framework/app.h"
#include "framework/window.h"
#include "res/resource.h"
#include "res/resources.h"
#include "tests/support/eventloop.h"
#include "tests/support/pages.h"
#include "tests/support/virtualclock.h"
#include "ui/ostrel_utilitydlg.h"

namespace {

constexpr uint32_t kDefaultSeed = 20240611;
constexpr int64_t kSoakMs = 10 * 60 * 1000;
constexpr int64_t kStepMs = 50;

// Answers every box at once, as a user clicking OK would.
class AnsweredBoxes final : public fw::MessageBoxService {
public:
    int Show(QWidget*, const QString& text, const QString&, fw::MessageBoxIcon) override
    {
        texts.push_back(text);
        return fw::IDOK;
    }
    std::vector<QString> texts;
};

// What an edit may show: its table's texts, or a number format as a pattern.
struct EditTexts {
    int page;
    int edit;
    QStringList texts;
    QString pattern;
};

const QStringList kSwitch { "Disable", "Enable", "Undefined", "?" };
const QStringList kLevel { "Low", "High", "Undefined", "?" };

std::vector<EditTexts> PageTexts()
{
    const QString decimal = R"(-?\d+)";
    const QString volts = R"(-?\d+\.\d V)";
    return {
        // System 1
        { IDD_DIALOG_CONFIG_TAB1, 1001, { "unknown" }, R"([\x20-\x7e]+)" },
        { IDD_DIALOG_CONFIG_TAB1, 1004, { "?" }, R"(ZR417R(\d{2,}|-\d+))" },
        { IDD_DIALOG_CONFIG_TAB1, 1005, { "OFF", "ON", "Undefined", "?" }, {} },
        { IDD_DIALOG_CONFIG_TAB1, 1006, { "?" }, volts },
        { IDD_DIALOG_CONFIG_TAB1, 1015, { "? Hz" }, decimal + " Hz" },
        { IDD_DIALOG_CONFIG_TAB1, 1007, { "Reserved(9~48V)", "9~48V", "24V", "12V", "Undefined", "?" }, {} },
        { IDD_DIALOG_CONFIG_TAB1, 1008,
            { "11.5V / 10.5V       23.0V / 21.0V", "12.0V / 11.0V       24.0V / 22.0V",
                "12.5V / 11.0V       25.0V / 22.0V", "12.5V / 11.5V       25.0V / 23.0V", "Undefined", "?" },
            {} },
        // System 2
        { IDD_DIALOG_CONFIG_TAB2, 1001, kSwitch, {} },
        { IDD_DIALOG_CONFIG_TAB2, 1004, kSwitch, {} },
        { IDD_DIALOG_CONFIG_TAB2, 1005,
            { "20 sec", "1 Min", "5 Mins", "10 Mins", "30 Mins", "1 Hour", "6 Hours", "18 Hours", "Undefined", "?" },
            {} },
        { IDD_DIALOG_CONFIG_TAB2, 1006,
            { "10 sec", "30 sec", "1 Min", "5 Mins", "10 Mins", "15 Mins", "30 Mins", "1 Hour", "Undefined", "?" },
            {} },
        { IDD_DIALOG_CONFIG_TAB2, 1007, kSwitch, {} },
        { IDD_DIALOG_CONFIG_TAB2, 1008, { "?" }, decimal },
        { IDD_DIALOG_CONFIG_TAB2, 1015, { "?" }, decimal },
        { IDD_DIALOG_CONFIG_TAB2, 1017, { "?" }, decimal },
        { IDD_DIALOG_CONFIG_TAB2, 1020, kSwitch, {} },
        { IDD_DIALOG_CONFIG_TAB2, 1022, { "?" }, decimal + " Sec" },
        // I/O
        { IDD_DIALOG_CONFIG_TAB3, 1008, kLevel, {} },
        { IDD_DIALOG_CONFIG_TAB3, 1015, kLevel, {} },
        { IDD_DIALOG_CONFIG_TAB3, 1017, kLevel, {} },
        { IDD_DIALOG_CONFIG_TAB3, 1020, kLevel, {} },
        { IDD_DIALOG_CONFIG_TAB3, 1022, kSwitch, {} },
        { IDD_DIALOG_CONFIG_TAB3, 1028, { "?" }, decimal },
        { IDD_DIALOG_CONFIG_TAB3, 1031, { "?" }, decimal },
        { IDD_DIALOG_CONFIG_TAB3, 1033, kSwitch, {} },
        { IDD_DIALOG_CONFIG_TAB3, 1035, { "Unmute", "Mute", "Undefined", "?" }, {} },
        // Module
        { IDD_DIALOG_CONFIG_TAB4, 1001, kSwitch, {} },
        { IDD_DIALOG_CONFIG_TAB4, 1004, kSwitch, {} },
        { IDD_DIALOG_CONFIG_TAB4, 1005, { "SIM Card 1", "SIM Card 2", "Undefined", "?" }, {} },
        { IDD_DIALOG_CONFIG_TAB4, 1006, kSwitch, {} },
        { IDD_DIALOG_CONFIG_TAB4, 1007, kSwitch, {} },
        { IDD_DIALOG_CONFIG_TAB4, 1008, kSwitch, {} },
        { IDD_DIALOG_CONFIG_TAB4, 1015, kSwitch, {} },
        // Battery
        { IDD_DIALOG_CONFIG_TAB5, 1001,
            { "N/A", "Charge Finish.", "Charge Now.", "Discharge Now.", "Charge Stop.", "Undefined", "?" }, {} },
        { IDD_DIALOG_CONFIG_TAB5, 1004, { "?" }, volts },
        { IDD_DIALOG_CONFIG_TAB5, 1005, { "?" }, decimal + QStringLiteral(u"\u00B0C") },
        { IDD_DIALOG_CONFIG_TAB5, 1006, { "Low battery", "Over Temperature", "Low battery & Over Temperature" }, {} },
    };
}

// The Set commands of every page, and the main window's two commands.
const std::map<int, std::set<int>> kSetButtons {
    { IDD_DIALOG_CONFIG_TAB1, { 1003 } },
    { IDD_DIALOG_CONFIG_TAB2, { 1002, 1003, 1019, 1024, 1025 } },
    { IDD_DIALOG_CONFIG_TAB3, { 1024, 1026, 1029, 1032, 1034, 1036 } },
    { IDD_DIALOG_CONFIG_TAB4, { 1002, 1003, 1019, 1024, 1025 } },
    { IDD_OSTREL_UTILITY_DIALOG, { IDC_BUTTON_LOAD_DEFAULT, IDC_BUTTON_SAVE } },
};

const QStringList kBoxTexts {
    "Connect to device failed!!!",
    "Loading factory default settings successfully.",
    "Loading factory default settings failed!!!",
    "The following settings have been saved :\n\n1. Startup/Shutdown voltage\n2. Power On/Off Delay Timer\n3. "
    "WWAN\n4. Wake On LAN\n5. RTC Wake Up Timer",
    "Failed to save settings!!!",
};

const QRegularExpression kEventLine(
    R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d:\d{3} ==> (Over voltage|Lower voltage|Over temperature|Lower temperature)$)");

template <class T> std::vector<T*> Controls(QWidget* page)
{
    std::vector<T*> controls;
    for (T* control : page->findChildren<T*>(Qt::FindDirectChildrenOnly)) {
        if (control->property("controlId").isValid())
            controls.push_back(control);
    }
    return controls;
}

uint32_t SoakSeed()
{
    if (const char* seed = std::getenv("OSTREL_CHAOS_SEED"); seed && *seed)
        return static_cast<uint32_t>(std::strtoul(seed, nullptr, 10));
    return kDefaultSeed;
}

class ChaosSoak : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-soak-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;

        std::ofstream(dir / "chaos.json") << R"({"chaos": {"seed": )" << seed << R"(,
            "fail": 0.2, "extreme": 0.2,
            "latency": {"probability": 0.05, "max": 2},
            "storms": {"probability": 0.01, "threads": 4, "callbacks": 25},
            "spare": ["Connect", "RegisterBatteryCallBackFunction", "RegisterSystemAlarmCallBackFunction"]}})";

        // The library's clock moves with the window's virtual clock, and a slow
        // call costs no real time.
        sim::Options options;
        options.flashPath = (dir / "flash").string();
        options.scenarioPath = (dir / "chaos.json").string();
        options.ownClock = false;
        options.wait = [](std::chrono::milliseconds) {};
        options.trace = [](const std::string&) {};
        sim::Device::Instance().Reset(options);
    }

    void TearDown() override
    {
        sim::Device::Instance().Reset(sim::OptionsFromEnvironment());
        std::filesystem::remove_all(dir);
    }

    // One moment of the user: a tab, the page's lists and sliders, a button.
    void Act(std::mt19937& random, COstrel_UtilityDlg& dlg, QTabBar* tabs)
    {
        const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
        const int choice = pick(10);
        if (choice < 2) {
            tabs->setCurrentIndex(pick(tabs->count()));
            return;
        }
        if (choice == 2) {
            Click(dlg.GetSafeHwnd(), IDD_OSTREL_UTILITY_DIALOG, pick(2) ? IDC_BUTTON_LOAD_DEFAULT : IDC_BUTTON_SAVE);
            return;
        }
        QWidget* page = FindPage(dlg.GetSafeHwnd(), IDD_DIALOG_CONFIG_TAB1 + tabs->currentIndex());
        for (QComboBox* combo : Controls<QComboBox>(page)) {
            const int how = pick(10);
            if (how == 0)
                combo->setCurrentIndex(-1);
            else if (how == 1 && combo->isEditable())
                combo->setEditText(QString::number(random()));
            else
                combo->setCurrentIndex(pick(combo->count()));
        }
        for (QSlider* slider : Controls<QSlider>(page))
            slider->setValue(slider->minimum() + pick(slider->maximum() - slider->minimum() + 1));
        std::vector<QPushButton*> buttons;
        for (QPushButton* button : Controls<QPushButton>(page)) {
            if (button->isVisibleTo(page))
                buttons.push_back(button);
        }
        if (!buttons.empty()) {
            QPushButton* button = buttons[static_cast<size_t>(pick(static_cast<int>(buttons.size())))];
            Click(page, page->property("templateId").toInt(), button->property("controlId").toInt());
        }
    }

    void Click(QWidget* window, int templateId, int controlId)
    {
        auto* button = qobject_cast<QPushButton*>(FindControl(window, controlId));
        ASSERT_NE(button, nullptr) << templateId << "/" << controlId;
        button->click();
        clicked[templateId].insert(controlId);
    }

    // Every edit and the event list against what its page can produce.
    std::vector<std::string> StrangeTexts(QWidget* root)
    {
        std::vector<std::string> strange;
        for (const EditTexts& e : PageTexts()) {
            const auto* edit = qobject_cast<QLineEdit*>(FindControl(FindPage(root, e.page), e.edit));
            if (!edit) {
                strange.push_back("no edit " + std::to_string(e.page) + "/" + std::to_string(e.edit));
                continue;
            }
            const QString text = edit->text();
            const bool fits = text.isEmpty() || e.texts.contains(text)
                || (!e.pattern.isEmpty()
                    && QRegularExpression(QRegularExpression::anchoredPattern(e.pattern)).match(text).hasMatch());
            if (!fits)
                strange.push_back(
                    std::to_string(e.page) + "/" + std::to_string(e.edit) + ": \"" + text.toStdString() + "\"");
        }
        const auto* events = qobject_cast<QListWidget*>(FindControl(FindPage(root, IDD_DIALOG_CONFIG_TAB6), 1037));
        if (!events || events->count() > 100)
            strange.push_back("event list missing or longer than 100 lines");
        for (int i = 0; events && i < events->count(); ++i) {
            if (!kEventLine.match(events->item(i)->text()).hasMatch())
                strange.push_back("event line \"" + events->item(i)->text().toStdString() + "\"");
        }
        return strange;
    }

    const uint32_t seed = SoakSeed();
    std::filesystem::path dir;
    std::map<int, std::set<int>> clicked;
};

TEST_F(ChaosSoak, TenMinutesOfEverythingGoingWrong)
{
    SCOPED_TRACE(
        "chaos seed " + std::to_string(seed) + " (replay with OSTREL_CHAOS_SEED=" + std::to_string(seed) + ")");
    std::mt19937 random(seed);
    VirtualClock clock;
    AnsweredBoxes boxes;
    sim::Device& device = sim::Device::Instance();
    res::RegisterResources();
    {
        CWinAppEx app;
        COstrel_UtilityDlg dlg;
        dlg.SetServices({ &clock, &boxes });
        app.m_pMainWnd = &dlg;
        ASSERT_TRUE(dlg.Create(IDD_OSTREL_UTILITY_DIALOG, nullptr));
        dlg.ShowWindow(SW_SHOW);
        ASSERT_TRUE(WaitUntil([&] { return AllPagesBuilt(dlg.GetSafeHwnd()); }, std::chrono::seconds(10)));
        QTabBar* tabs = FindControl(dlg.GetSafeHwnd(), IDC_TAB_CONFIG)->findChild<QTabBar*>();
        ASSERT_NE(tabs, nullptr);

        for (int64_t now = 0; now < kSoakMs; now += kStepMs) {
            if (std::uniform_int_distribution<int>(0, 9)(random) == 0)
                Act(random, dlg, tabs);
            clock.Advance(kStepMs);
            device.Step(kStepMs);
            // Callbacks from the storms reach the pages through the UI thread.
            QCoreApplication::processEvents();
            if (now % 60000 == 0) {
                const std::vector<std::string> strange = StrangeTexts(dlg.GetSafeHwnd());
                ASSERT_TRUE(strange.empty()) << "at " << now << " ms: " << testing::PrintToString(strange);
            }
        }
        const std::vector<std::string> strange = StrangeTexts(dlg.GetSafeHwnd());
        EXPECT_TRUE(strange.empty()) << testing::PrintToString(strange);

        dlg.DestroyWindow();
        app.m_pMainWnd = nullptr;
    }
    // Disconnected: the device's clock raises nothing more.
    device.Step(60000);
    QCoreApplication::processEvents();

    EXPECT_EQ(device.Now(), kSoakMs) << "the device's clock moved after Disconnect";
    for (const auto& [page, buttons] : kSetButtons) {
        for (int button : buttons)
            EXPECT_TRUE(clicked[page].contains(button)) << "never clicked " << page << "/" << button;
    }
    EXPECT_GT(boxes.texts.size(), 10u);
    for (const QString& text : boxes.texts)
        EXPECT_TRUE(kBoxTexts.contains(text)) << text.toStdString();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_FALSE(window->isVisible()) << "left open: " << window->metaObject()->className();
}

} // namespace
