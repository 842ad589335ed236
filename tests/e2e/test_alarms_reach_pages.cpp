// End to end: the real main window on the real simulated library, on Qt's
// own timers. A short scenario raises a system event and a battery alarm on
// the library's thread; both must show on their pages.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include "framework/app.h"
#include "framework/controls.h"
#include "framework/window.h"
#include "res/ids_tab5.h"
#include "res/ids_tab6.h"
#include "res/resource.h"
#include "res/resources.h"
#include "tests/support/eventloop.h"
#include "tests/support/pages.h"
#include "tests/support/tempdir.h"
#include "ui/ostrel_utilitydlg.h"

namespace {

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Read when the library makes its device, at the window's first call into it.
        setenv("OSTREL_SIM_FLASH", (dir / "flash").c_str(), 1);
        setenv("OSTREL_SIM_SCENARIO", OSTREL_SOURCE_DIR "/tests/e2e/alarms-within-a-second.json", 1);
    }

    TempDir dir { "ostrel-e2e" };
};

TEST_F(EndToEnd, ScenarioEventAndBatteryAlarmReachTheirPages)
{
    res::RegisterResources();
    CWinAppEx app;
    RecordedBoxes boxes;
    COstrel_UtilityDlg dlg;
    dlg.SetServices({ fw::DefaultServices().timers, &boxes });
    app.m_pMainWnd = &dlg;
    ASSERT_TRUE(dlg.Create(IDD_OSTREL_UTILITY_DIALOG, nullptr));
    EXPECT_TRUE(boxes.texts.empty()) << "the connection failed: " << boxes.texts.front().toStdString();
    // Connected: the status line holds the whole version summary.
    const QString status = fw::ControlText(FindControl(dlg.GetSafeHwnd(), IDC_EDIT_STATUS));
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^DLL ver : \d+\.\d+, PCB : [A-Z], MCU DTP : \d+, MCU BL : \d+$)"))
                    .match(status)
                    .hasMatch())
        << status.toStdString();

    // The window is never shown: the pages are built when the first callbacks reach them.
    QWidget* eventPage = nullptr;
    QWidget* batteryPage = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
            eventPage = FindPage(dlg.GetSafeHwnd(), IDD_DIALOG_CONFIG_TAB6);
            batteryPage = FindPage(dlg.GetSafeHwnd(), IDD_DIALOG_CONFIG_TAB5);
            return eventPage && batteryPage;
        },
        std::chrono::seconds(30)));
    auto* eventList = qobject_cast<QListWidget*>(FindControl(eventPage, IDC_LIST_EVENT));
    auto* batteryStatus = qobject_cast<QLineEdit*>(FindControl(batteryPage, IDC_EDIT_BATTERY_STATUS));
    auto* batteryAlarm = qobject_cast<QLineEdit*>(FindControl(batteryPage, IDC_EDIT_BATTERY_ALARM));
    auto* clearButton = qobject_cast<QPushButton*>(FindControl(batteryPage, IDC_BUTTON_CLEAR));
    ASSERT_NE(eventList, nullptr);
    ASSERT_NE(batteryStatus, nullptr);
    ASSERT_NE(batteryAlarm, nullptr);
    ASSERT_NE(clearButton, nullptr);

    // Both pages stay hidden behind "System 1": the event and the alarm arrive anyway.
    const bool arrived = WaitUntil(
        [&] { return eventList->count() >= 1 && batteryAlarm->isVisibleTo(batteryPage); }, std::chrono::seconds(30));
    ASSERT_TRUE(arrived) << "events: " << eventList->count()
                         << ", alarm shown: " << batteryAlarm->isVisibleTo(batteryPage);

    EXPECT_EQ(eventList->count(), 1);
    const QString line = eventList->item(0)->text();
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d:\d{3} ==> Lower voltage$)"))
                    .match(line)
                    .hasMatch())
        << line.toStdString();

    EXPECT_EQ(batteryAlarm->text(), QStringLiteral("Over Temperature"));
    EXPECT_EQ(batteryAlarm->palette().color(QPalette::Text), QColor(255, 0, 0));
    EXPECT_FALSE(batteryStatus->isVisibleTo(batteryPage));
    EXPECT_TRUE(clearButton->isVisibleTo(batteryPage));

    // Closing disconnects, which stops the library's thread before the pages go.
    dlg.DestroyWindow();
    app.m_pMainWnd = nullptr;
}

} // namespace
