// End to end: the real main window on the real simulated library, with the
// program's event journal. The "Lower voltage" event of a short scenario must
// be in events.jsonl once the window is closed and the journal gone.
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QListWidget>
#include <QTimer>

#include "framework/app.h"
#include "framework/window.h"
#include "journal/journal.h"
#include "res/ids_tab6.h"
#include "res/resource.h"
#include "res/resources.h"
#include "tests/support/eventloop.h"
#include "tests/support/pages.h"
#include "tests/support/tempdir.h"
#include "ui/eventjournal.h"
#include "ui/ostrel_utilitydlg.h"

namespace {

TEST(JournalEndToEnd, LowerVoltageEventIsInTheJournalAfterTheWindowCloses)
{
    const TempDir dir("ostrel-e2e-journal");
    const std::string journalDir = dir / "journal";
    setenv("OSTREL_SIM_FLASH", (dir / "flash").c_str(), 1);
    setenv("OSTREL_SIM_SCENARIO", OSTREL_SOURCE_DIR "/tests/e2e/alarms-within-a-second.json", 1);
    setenv("OSTREL_JOURNAL_DIR", journalDir.c_str(), 1);

    res::RegisterResources();
    QString eventLine;
    {
        std::unique_ptr<ostrel::journal::Writer> journal = OpenEventJournal();
        ASSERT_NE(journal, nullptr);
        CWinAppEx app;
        RecordedBoxes boxes;
        COstrel_UtilityDlg dlg;
        dlg.SetServices({ fw::DefaultServices().timers, &boxes });
        dlg.SetEventJournal(journal.get());
        app.m_pMainWnd = &dlg;
        ASSERT_TRUE(dlg.Create(IDD_OSTREL_UTILITY_DIALOG, nullptr));
        ASSERT_TRUE(boxes.texts.empty()) << "the connection failed: " << boxes.texts.front().toStdString();

        // The window is never shown: the Event page is built when the first event reaches it.
        QListWidget* eventList = nullptr;
        ASSERT_TRUE(WaitUntil(
            [&] {
                eventList = qobject_cast<QListWidget*>(
                    FindControl(FindPage(dlg.GetSafeHwnd(), IDD_DIALOG_CONFIG_TAB6), IDC_LIST_EVENT));
                return eventList && eventList->count() >= 1;
            },
            std::chrono::seconds(30)));
        eventLine = eventList->item(0)->text();

        // Closed at once: the journal's batch may still be waiting.
        dlg.DestroyWindow();
        app.m_pMainWnd = nullptr;
    }
    unsetenv("OSTREL_JOURNAL_DIR");

    const ostrel::journal::ReadResult read = ostrel::journal::Read(journalDir);
    EXPECT_TRUE(read.problems.empty());
    EXPECT_EQ(read.skippedLines, 0u);
    std::vector<const ostrel::journal::Record*> events;
    for (const ostrel::journal::Record& record : read.records) {
        if (record.kind == ostrel::journal::Kind::SystemEvent)
            events.push_back(&record);
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->code, 2u);
    EXPECT_EQ(events[0]->conditions, std::vector<std::string> { "Lower voltage" });
    EXPECT_EQ(events[0]->program, "Ostrel_Utility");
    // The same moment as the Event page's line.
    const QString stamp = QDateTime::fromMSecsSinceEpoch(events[0]->time.time_since_epoch().count())
                              .toString(QStringLiteral("yyyy/MM/dd HH:mm:ss:zzz"));
    EXPECT_EQ(eventLine, stamp + QStringLiteral(" ==> Lower voltage"));
}

} // namespace
