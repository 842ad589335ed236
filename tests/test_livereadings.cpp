// The Live Readings window on the fake device and the virtual clock, and its
// strip chart rendered headless into an image.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QtTest/QTest>

#include "tests/support/announcements.h"
#include "tests/support/tempdir.h"
#include "tests/support/testsupport.h"
#include "ui/livereadings.h"
#include "ui/stripchart.h"

namespace {

// 2023-11-14 22:13:20 UTC: the wall clock at virtual time 0.
constexpr int64_t kBase = 1700000000000;

// Pairs each recorded device call with the virtual time it was made, in call order, so one
// comparison checks which items are read and when.
std::vector<std::pair<std::string, int64_t>> CallsWithTimes()
{
    std::vector<std::pair<std::string, int64_t>> calls;
    for (const fakedev::Call& call : fakedev::Calls())
        calls.emplace_back(call.name, call.timeMs);
    return calls;
}

// Builds the dialog against the fixture's services and virtual clock but leaves it closed, so each
// test decides when reading starts. Time moves only through clock.Advance, which makes exact call
// times and sample times testable.
class LiveReadingsTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        dlg.SetServices(services);
        // The wall clock is derived from the virtual one, so a reading taken at virtual time 250
        // is stamped kBase + 250. The lambda borrows this fixture, which outlives its member dlg.
        dlg.SetWallClock([this] { return kBase + clock.Now(); });
        ASSERT_TRUE(dlg.Create());
    }

    QWidget* Window() const { return dlg.GetSafeHwnd(); }
    // Looked up by object name on each use. A missing button gives null, which the tests
    // dereference without a check, so the name "pause" must stay in step with the window.
    QPushButton* PauseButton() const { return Window()->findChild<QPushButton*>(QStringLiteral("pause")); }

    CLiveReadingsDlg dlg;
};

TEST_F(LiveReadingsTest, ReadsOneItemPerTickOnlyWhileOpenAndNotMinimised)
{
    // Created but closed: not a single device call.
    clock.Advance(5000);
    EXPECT_TRUE(CallNames().empty());
    // An empty call list alone would also pass if the timer fired and did nothing, so the timer
    // itself is checked as well.
    EXPECT_FALSE(clock.IsArmed(&dlg, CLiveReadingsDlg::kReadTimer));

    dlg.Open();
    clock.Advance(1000);
    // Opened at 5000 with one read every 250 ms: four different items at 5250, 5500, 5750 and
    // 6000, so a full rotation takes one second.
    const std::vector<std::pair<std::string, int64_t>> expected {
        { "GetSupplyVoltage", 5250 },
        { "GetInputFrequency", 5500 },
        { "GetBackupBatteryVoltage", 5750 },
        { "GetBackupBatteryTemperature", 6000 },
    };
    EXPECT_EQ(CallsWithTimes(), expected);

    // The four reads above completed one rotation, so the next item due is the supply voltage
    // again. Clearing the list keeps the later checks to calls made from here on.
    fakedev::ClearCalls();
    Window()->showMinimized();
    clock.Advance(3000);
    EXPECT_TRUE(CallNames().empty());

    // Back from minimised: the rotation goes on where it stopped.
    dlg.Open();
    // Exactly one tick, so exactly one call is expected. Time spent minimised must neither advance
    // the rotation nor leave a backlog of reads to catch up on.
    clock.Advance(250);
    EXPECT_EQ(CallNames(), std::vector<std::string> { "GetSupplyVoltage" });

    fakedev::ClearCalls();
    PauseButton()->click();
    EXPECT_TRUE(dlg.IsPaused());
    EXPECT_EQ(PauseButton()->text(), QStringLiteral("Resume"));
    // Eight tick periods pass while paused. After resuming, the next read is the input frequency,
    // the one after the supply voltage, so a pause keeps the place in the rotation too.
    clock.Advance(2000);
    EXPECT_TRUE(CallNames().empty());
    PauseButton()->click();
    EXPECT_EQ(PauseButton()->text(), QStringLiteral("Pause"));
    clock.Advance(250);
    EXPECT_EQ(CallNames(), std::vector<std::string> { "GetInputFrequency" });

    fakedev::ClearCalls();
    Window()->close();
    clock.Advance(5000);
    EXPECT_TRUE(CallNames().empty());
    // Closing must disarm the timer, not just ignore its ticks, which brings the window back to
    // the state checked before it was opened.
    EXPECT_FALSE(clock.IsArmed(&dlg, CLiveReadingsDlg::kReadTimer));
}

TEST_F(LiveReadingsTest, FailedReadIsKeptAsAGapNotAZero)
{
    // Replies are handed out per function in the order queued. The first number is the call's
    // result and the braces hold its output values, so { 0, {} } is a failed read with no value.
    fakedev::QueueReply("GetSupplyVoltage", { 1, { 12300 } });
    fakedev::QueueReply("GetSupplyVoltage", { 0, {} });
    fakedev::QueueReply("GetSupplyVoltage", { 1, { 8000 } });
    fakedev::QueueReply("GetBackupBatteryTemperature", { 1, { -5 } });
    dlg.Open();
    // Twelve ticks over four items give three supply readings, at 250, 1250 and 2250 ms, one for
    // each queued reply.
    clock.Advance(3000);

    const auto& supply = dlg.Chart()->Samples(CLiveReadingsDlg::kSupplyVoltage);
    ASSERT_EQ(supply.size(), 3u);
    // The comparison is exact: 12300 / 1000.0 rounds to the same double as the literal 12.3.
    // Scaling by 0.001 instead could differ in the last bit and fail here.
    EXPECT_EQ(supply[0].value, 12.3);
    EXPECT_EQ(supply[0].timeMs, kBase + 250);
    // The failed read still takes a place in the series, with its time but no value. Dropping it
    // would lose the gap, and storing 0 would look like a real reading.
    EXPECT_FALSE(supply[1].value.has_value());
    EXPECT_EQ(supply[2].value, 8.0);
    EXPECT_EQ(dlg.Chart()->Samples(CLiveReadingsDlg::kBatteryTemperature).front().value, -5.0);

    const QString csv = dlg.ShownSpanCsv();
    EXPECT_TRUE(csv.startsWith(QStringLiteral("time,series,value,unit,note\n")));
    EXPECT_TRUE(csv.contains(QStringLiteral(",Supply voltage,12.3,V,\n")));
    // A failed read leaves the value column empty and says so in the note column, while the unit
    // stays. A good read is the reverse, with a value and an empty note.
    EXPECT_TRUE(csv.contains(QStringLiteral(",Supply voltage,,V,read failed\n")));
    EXPECT_TRUE(csv.contains(QStringLiteral(",Backup battery temperature,-5,\u00B0C,\n")));
}

// Millivolts are shown as volts, the rest in the device's own unit.
TEST_F(LiveReadingsTest, EveryStripShowsItsReadingInItsBaseUnit)
{
    fakedev::QueueReply("GetSupplyVoltage", { 1, { 24150 } });
    fakedev::QueueReply("GetInputFrequency", { 1, { 50 } });
    fakedev::QueueReply("GetBackupBatteryVoltage", { 1, { 3050 } });
    fakedev::QueueReply("GetBackupBatteryTemperature", { 1, { 41 } });
    dlg.Open();
    // Four ticks, just enough for each item to use its one queued reply.
    clock.Advance(1000);

    // 3050 mV becomes 3.05 V. Only the two voltages are scaled; 50 Hz and 41 degrees pass through
    // unchanged.
    EXPECT_EQ(dlg.Chart()->Samples(CLiveReadingsDlg::kBatteryVoltage).front().value, 3.05);
    const QString csv = dlg.ShownSpanCsv();
    EXPECT_TRUE(csv.contains(QStringLiteral(",Supply voltage,24.15,V,\n"))) << qPrintable(csv);
    EXPECT_TRUE(csv.contains(QStringLiteral(",Input frequency,50,Hz,\n"))) << qPrintable(csv);
    EXPECT_TRUE(csv.contains(QStringLiteral(",Backup battery voltage,3.05,V,\n"))) << qPrintable(csv);
    EXPECT_TRUE(csv.contains(QStringLiteral(",Backup battery temperature,41,\u00B0C,\n"))) << qPrintable(csv);
}

// The alarm codes the Battery page knows, by their low 8 bits; others by number.
TEST_F(LiveReadingsTest, BatteryAlarmsAreMarkedWithTheirConditions)
{
    // The window has not been opened here, so events must be accepted without it. Code 0x103 has
    // the low byte 3, which is bits 1 and 2 together and so gives both conditions, while 4 sets
    // neither known bit and is shown by its number.
    dlg.AddEvents({
        { kBase + 100, LiveReadingsEvent::Kind::BatteryAlarm, 1 },
        { kBase + 200, LiveReadingsEvent::Kind::BatteryAlarm, 2 },
        { kBase + 300, LiveReadingsEvent::Kind::BatteryAlarm, 0x103 },
        { kBase + 400, LiveReadingsEvent::Kind::BatteryAlarm, 4 },
        { kBase + 500, LiveReadingsEvent::Kind::SystemEvent, 0x0F },
    });
    std::vector<QString> texts;
    for (const StripMarker& marker : dlg.Chart()->Markers())
        texts.push_back(marker.text);
    EXPECT_EQ(texts,
        (std::vector<QString> { QStringLiteral("Low battery"), QStringLiteral("Over Temperature"),
            QStringLiteral("Low battery & Over Temperature"), QStringLiteral("Battery alarm 4"),
            QStringLiteral("Over voltage & Lower voltage & Over temperature & Lower temperature") }));
}

TEST_F(LiveReadingsTest, EventsAreMarkedWithThePagesWordsAndExported)
{
    dlg.Open();
    clock.Advance(2000);
    // System events are bit sets as well: 2 is one condition, and 16 lies outside the four known
    // bits and falls back to its number. The 5 added below is 4 + 1, so it gives two conditions
    // joined by "&".
    dlg.AddEvents({
        { kBase + 1500, LiveReadingsEvent::Kind::SystemEvent, 2 },
        { kBase + 1600, LiveReadingsEvent::Kind::BatteryAlarm, 3 },
        { kBase + 1700, LiveReadingsEvent::Kind::SystemEvent, 16 },
    });
    // Events that arrive while the window is closed are kept for the span too.
    Window()->close();
    dlg.AddEvents({ { kBase + 1800, LiveReadingsEvent::Kind::SystemEvent, 5 } });

    std::vector<QString> texts;
    for (const StripMarker& marker : dlg.Chart()->Markers())
        texts.push_back(marker.text);
    EXPECT_EQ(texts,
        (std::vector<QString> { QStringLiteral("Lower voltage"), QStringLiteral("Low battery & Over Temperature"),
            QStringLiteral("System event 16"), QStringLiteral("Over voltage & Over temperature") }));
    // The kind travels beside the text, since it chooses the marker's colour and the series name
    // in the export.
    EXPECT_EQ(dlg.Chart()->Markers()[1].kind, StripMarkerKind::BatteryAlarm);

    const TempDir tmp("ostrel-live");
    // The window is closed by now, so both exports have to work from the chart's stored data
    // without anything visible on screen.
    ASSERT_TRUE(dlg.ExportCsv(QString::fromStdString(tmp / "shown.csv")));
    std::ifstream in(tmp / "shown.csv");
    const std::string csv { std::istreambuf_iterator<char>(in), {} };
    // Event rows use the same five columns as readings: the kind stands as the series, value and
    // unit are empty, and the words go into the note.
    EXPECT_NE(csv.find(",System event,,,Lower voltage\n"), std::string::npos);
    EXPECT_NE(csv.find(",Battery alarm,,,Low battery & Over Temperature\n"), std::string::npos);

    ASSERT_TRUE(dlg.ExportPng(QString::fromStdString(tmp / "shown.png")));
    const QImage png(QString::fromStdString(tmp / "shown.png"));
    EXPECT_GE(png.width(), 960);
    // A file that cannot be created must be reported through the return value. The export buttons
    // rely on that to choose between the status text and the message box.
    EXPECT_FALSE(dlg.ExportCsv(QString::fromStdString(tmp / "no-such-folder/shown.csv")));
}

TEST_F(LiveReadingsTest, PauseResumeAndTheSpanAreAnnounced)
{
    // Recording starts before the window opens, and the whole list is compared, so this also shows
    // that opening announces nothing.
    AnnouncementRecorder heard;
    dlg.Open();
    PauseButton()->click();
    PauseButton()->click();
    auto* span = Window()->findChild<QComboBox*>(QStringLiteral("span"));
    // One step down from the initial 2 minutes selects 5 minutes. The chart's span is in
    // milliseconds, so 5 * 60 * 1000 is 300000.
    QTest::keyClick(span, Qt::Key_Down);
    EXPECT_EQ(dlg.Chart()->ViewSpan(), 5 * 60 * 1000);
    EXPECT_EQ(heard.Texts(),
        (std::vector<QString> {
            QStringLiteral("Readings paused"), QStringLiteral("Readings resumed"), QStringLiteral("Span 5 minutes") }));
}

// Closed while paused, it opens live again; minimised, it stays paused.
TEST_F(LiveReadingsTest, ReopenedItReadsLive)
{
    dlg.Open();
    PauseButton()->click();
    Window()->showMinimized();
    // Open serves both to restore a minimised window and to reopen a closed one. Only the second
    // case may clear the pause, so the two have to be told apart.
    dlg.Open();
    EXPECT_TRUE(dlg.IsPaused()) << "back from minimised: still paused";
    Window()->close();
    dlg.Open();
    EXPECT_FALSE(dlg.IsPaused());
    EXPECT_EQ(PauseButton()->text(), QStringLiteral("Pause"));
    fakedev::ClearCalls();
    // The button text and the flag could be reset without the timer running, so a single tick must
    // also produce a single read.
    clock.Advance(250);
    EXPECT_EQ(CallNames().size(), 1u) << "reading again";
}

// One export button with what it should offer. The button field is the widget's object name and
// also the suffix of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct ExportCase {
    const char* button;
    const char* file;
    const char* filter;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ExportCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const ExportCase& c, std::ostream* os)
{
    *os << c.button;
}

// Uses WithParamInterface rather than TestWithParam because the fixture already has
// ::testing::Test as a base, and a second one would be ambiguous.
class LiveReadingsExport : public LiveReadingsTest, public ::testing::WithParamInterface<ExportCase> {
protected:
    QPushButton* Button() const { return Window()->findChild<QPushButton*>(QString::fromUtf8(GetParam().button)); }
    QString StatusText() const { return Window()->findChild<QLabel*>(QStringLiteral("status"))->text(); }
    const TempDir tmp { "ostrel-live" };
};

TEST_P(LiveReadingsExport, SuccessIsShownAndAnnouncedWithTheFileName)
{
    dlg.Open();
    clock.Advance(1000);
    const QString path = QString::fromStdString(tmp / GetParam().file);
    // The answer the fake file dialog gives when the button asks for a path. It must be set before
    // the click.
    files.answers = { path };
    // Created after opening, and the calls are cleared next, so only the effects of the click
    // itself are counted and not the four reads of the second before.
    AnnouncementRecorder heard;
    fakedev::ClearCalls();
    Button()->click();
    ASSERT_EQ(files.shown.size(), 1u);
    EXPECT_EQ(files.shown[0].filter, QString::fromUtf8(GetParam().filter));
    // QFile reports size 0 for a file that does not exist, so this checks both that the file was
    // written and that it holds something.
    EXPECT_GT(QFile(path).size(), 0);
    // The status and the announcement carry the bare file name, while the failure message below
    // gives the whole path.
    const QString saved = QStringLiteral("Saved ") + QString::fromUtf8(GetParam().file);
    EXPECT_EQ(StatusText(), saved);
    EXPECT_EQ(heard.Texts(), std::vector<QString> { saved });
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(CallNames().empty()) << "an export makes no device call";
}

TEST_P(LiveReadingsExport, AFileThatCannotBeWrittenGivesAMessageBox)
{
    const QString path = QString::fromStdString(tmp / (std::string("no-such-folder/") + GetParam().file));
    // Two answers used in order: a path that can be written, then one in a folder that does not
    // exist.
    files.answers = { QString::fromStdString(tmp / GetParam().file), path };
    Button()->click();
    // The recorder starts between the two clicks, so it misses the announcement of the first
    // export and must hear nothing from the second.
    AnnouncementRecorder heard;
    Button()->click();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Could not write %1.").arg(path));
    EXPECT_EQ(boxes.shown[0].icon, fw::MessageBoxIcon::Warning);
    EXPECT_EQ(StatusText(), QString()) << "the earlier success is not left standing";
    EXPECT_TRUE(heard.Texts().empty());
}

TEST_P(LiveReadingsExport, CancelledWritesNothing)
{
    // No answer was queued, which the fake dialog treats as a cancel. The dialog was shown once,
    // yet neither a status nor a message box may follow.
    Button()->click();
    EXPECT_EQ(files.shown.size(), 1u);
    EXPECT_EQ(StatusText(), QString());
    EXPECT_TRUE(boxes.shown.empty());
}

// Runs every LiveReadingsExport test for both formats. The lambda names the instances after the
// button, for example Kinds/LiveReadingsExport.CancelledWritesNothing/exportPng.
INSTANTIATE_TEST_SUITE_P(Kinds, LiveReadingsExport,
    ::testing::Values(ExportCase { "exportPng", "shown.png", "PNG images (*.png)" },
        ExportCase { "exportCsv", "shown.csv", "CSV files (*.csv)" }),
    [](const auto& info) { return std::string(info.param.button); });

TEST_F(LiveReadingsTest, OpensAtATwoMinuteSpan)
{
    const auto* span = Window()->findChild<QComboBox*>(QStringLiteral("span"));
    ASSERT_NE(span, nullptr);
    // The selection is right before the window is first opened; the chart's own span is checked
    // after a second of readings, to show that the two agree.
    EXPECT_EQ(span->currentText(), QStringLiteral("2 minutes"));
    dlg.Open();
    clock.Advance(1000);
    EXPECT_EQ(dlg.Chart()->ViewSpan(), 2 * 60 * 1000);
}

// Headless rendering: where the line and the markers land in the image.
class StripChartRendering : public ::testing::Test {
protected:
    // Of that hue, even where anti-aliasing blends it into the background.
    static bool Near(QRgb pixel, const QColor& color)
    {
        const QColor seen(pixel);
        // Hue is a circle of 360 degrees, so the shorter way round counts: 355 and 5 differ by 350
        // directly but by 10 across zero.
        const int hueDistance = std::abs(seen.hsvHue() - color.hsvHue());
        // The saturation test is needed because Qt gives greys a hue of -1, which would otherwise
        // pass as close to red.
        return seen.hsvSaturation() > 50 && std::min(hueDistance, 360 - hueDistance) < 15;
    }
    // Any pixel of colour in columns x-1..x+1 between top and bottom.
    static bool ColumnHas(const QImage& image, double x, int top, int bottom, const QColor& color)
    {
        // Three columns absorb the truncation of x and lines blended over neighbouring pixels. The
        // range must lie inside the image, since QImage::pixel needs valid coordinates.
        for (int column = int(x) - 1; column <= int(x) + 1; ++column) {
            for (int y = top; y <= bottom; ++y) {
                if (Near(image.pixel(column, y), color))
                    return true;
            }
        }
        return false;
    }

    // The hues are about 213 and 146 degrees, far more than the 15 that Near tolerates, so one
    // strip's line cannot be taken for the other's.
    const QColor lineColor { 0, 90, 200 };
    const QColor otherColor { 0, 140, 60 };
    // The order here fixes the strip index used by AddSample, Samples, PlotRect and TitleRect: 0
    // is the supply voltage and 1 the input frequency.
    CStripChart chart { { { QStringLiteral("Supply voltage"), QStringLiteral("V"), 1, 2.0, lineColor },
        { QStringLiteral("Input frequency"), QStringLiteral("Hz"), 0, 4.0, otherColor } } };
};

TEST_F(StripChartRendering, FailedReadsLeaveAGapAndEventsAMarkerAcrossAllStrips)
{
    // One reading a second for a minute; the supply reads fail from 20 s to 30 s.
    for (int s = 0; s <= 60; ++s) {
        const bool failed = s >= 20 && s <= 30;
        // Failures are added as samples without a value. The good ones cycle through 12.0, 12.1
        // and 12.2, so the line is not flat.
        chart.AddSample(0, kBase + s * 1000, failed ? std::nullopt : std::optional<double>(12.0 + (s % 3) * 0.1));
        chart.AddSample(1, kBase + s * 1000 + 500, 50.0);
    }
    chart.AddMarker({ kBase + 45000, StripMarkerKind::SystemEvent, QStringLiteral("Lower voltage") });
    // Readings one second apart stay joined, while the last good one at 19 s and the next at 31 s
    // are 12 s apart.
    chart.SetMaxJoinMs(3000);
    // The view is given by its end and its length, so it runs from kBase to kBase + 60000 and
    // takes in every sample up to that end.
    chart.SetView(kBase + 60000, 60000);

    const QSize size(800, 400);
    const QImage image = chart.RenderImage(size);
    // Setting this environment variable saves the picture for a look by eye. It does not affect
    // the checks.
    if (const char* dump = std::getenv("OSTREL_DUMP_CHART"))
        image.save(QString::fromLocal8Bit(dump));
    // The rectangles are computed for the same area as the image, so their coordinates can be used
    // directly as pixel positions.
    const QRect area(QPoint(0, 0), size);
    const QRect supply = chart.PlotRect(0, area);
    const QRect frequency = chart.PlotRect(1, area);
    const auto inSupply = [&](int64_t ms, const QColor& color) {
        // Below the title, above the floor where failed reads are flagged.
        return ColumnHas(image, chart.XForTime(kBase + ms, supply), supply.top() + 22, supply.bottom() - 5, color);
    };

    EXPECT_TRUE(inSupply(10000, lineColor));
    EXPECT_TRUE(inSupply(40000, lineColor));
    for (int64_t ms = 21000; ms <= 29000; ms += 1000)
        EXPECT_FALSE(inSupply(ms, lineColor)) << "line drawn at " << ms << " ms, where the reads failed";
    // The other strip went on reading: no gap there.
    EXPECT_TRUE(ColumnHas(
        image, chart.XForTime(kBase + 25000, frequency), frequency.top() + 22, frequency.bottom() - 5, otherColor));

    const QColor marker = CStripChart::MarkerColor(StripMarkerKind::SystemEvent);
    EXPECT_TRUE(inSupply(45000, marker));
    EXPECT_TRUE(
        ColumnHas(image, chart.XForTime(kBase + 45000, frequency), frequency.top(), frequency.bottom(), marker));
    // A moment without an event, to show that the marker colour found above comes from the marker
    // and not from something drawn everywhere.
    EXPECT_FALSE(inSupply(35000, marker));
}

TEST_F(StripChartRendering, ReadingsOlderThanTheHistoryAreDropped)
{
    chart.AddSample(0, kBase, 12.0);
    chart.AddSample(0, kBase + 5000, 12.5);
    chart.AddMarker({ kBase + 1000, StripMarkerKind::BatteryAlarm, QStringLiteral("Low battery") });
    chart.AddMarker({ kBase + 6000, StripMarkerKind::BatteryAlarm, QStringLiteral("Low battery") });
    // The cut at 2000 ms falls between the two samples and between the two markers, so each list
    // must lose exactly its older entry.
    chart.DropBefore(kBase + 2000);
    ASSERT_EQ(chart.Samples(0).size(), 1u);
    EXPECT_EQ(chart.Samples(0).front().timeMs, kBase + 5000);
    ASSERT_EQ(chart.Markers().size(), 1u);
    EXPECT_EQ(chart.Markers().front().timeMs, kBase + 6000);
}

// Pixels of a colour's hue within a rectangle of the image.
int CountNear(const QImage& image, const QRect& rect, const QColor& color)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor seen(image.pixel(x, y));
            const int hueDistance = std::abs(seen.hsvHue() - color.hsvHue());
            // Applies the same hue test as StripChartRendering::Near, adding the bool as 0 or 1.
            count += seen.hsvSaturation() > 50 && std::min(hueDistance, 360 - hueDistance) < 15;
        }
    }
    return count;
}

TEST_F(StripChartRendering, AnAlarmAndAnEventAtOneMomentAreTwoLabelledMarksClearOfTheTitles)
{
    for (int s = 0; s <= 60; ++s) {
        chart.AddSample(0, kBase + s * 1000, 12.0 + (s % 5) * 0.3);
        chart.AddSample(1, kBase + s * 1000, 50.0 + (s % 3));
    }
    // At the left edge, where the titles stand, and at one moment.
    chart.AddMarker({ kBase + 2000, StripMarkerKind::SystemEvent, QStringLiteral("Lower voltage") });
    chart.AddMarker({ kBase + 2000, StripMarkerKind::BatteryAlarm, QStringLiteral("Low battery") });
    chart.SetView(kBase + 60000, 60000);

    const QSize size(800, 400);
    const QImage image = chart.RenderImage(size);
    const QRect area(QPoint(0, 0), size);
    const QColor event = CStripChart::MarkerColor(StripMarkerKind::SystemEvent);
    const QColor alarm = CStripChart::MarkerColor(StripMarkerKind::BatteryAlarm);
    const QRect first = chart.PlotRect(0, area);
    const double x = chart.XForTime(kBase + 2000, first);

    // Both marks are drawn in every plot, each in its own colour.
    for (size_t strip = 0; strip < 2; ++strip) {
        const QRect plot = chart.PlotRect(strip, area);
        // Eight columns from two left of the moment, wide enough for both marks side by side. If
        // one were painted over the other, its colour would fall short of half the plot's height.
        const QRect band(int(x) - 2, plot.top() + 2, 8, plot.height() - 4);
        EXPECT_GT(CountNear(image, band, event), plot.height() / 2) << "strip " << strip;
        EXPECT_GT(CountNear(image, band, alarm), plot.height() / 2) << "strip " << strip;
    }
    // Both labels are written above the first strip's title.
    const QRect labels(0, 0, size.width(), chart.TitleRect(0, area).top());
    EXPECT_GT(CountNear(image, labels, event), 10);
    EXPECT_GT(CountNear(image, labels, alarm), 10);
    // No mark crosses a title, and no title lies in a plot.
    for (size_t strip = 0; strip < 2; ++strip) {
        const QRect title = chart.TitleRect(strip, area);
        EXPECT_FALSE(title.intersects(chart.PlotRect(strip, area)));
        EXPECT_EQ(CountNear(image, title, event), 0) << "strip " << strip;
        EXPECT_EQ(CountNear(image, title, alarm), 0) << "strip " << strip;
    }
}

// An event a second, as a failing alternator gives, with alarms among them:
// two rows cannot hold a label per mark, so marks share labels, and every
// mark is named in one, alarms in their own colour.
TEST_F(StripChartRendering, EveryMarkIsNamedWhenMarksCrowd)
{
    for (int s = 0; s <= 60; ++s)
        chart.AddSample(0, kBase + s * 1000, 12.0);
    for (int s = 0; s <= 60; ++s)
        chart.AddMarker({ kBase + s * 1000, StripMarkerKind::SystemEvent, QStringLiteral("Lower voltage") });
    // After the event of the same moment, and between two events.
    chart.AddMarker({ kBase + 3000, StripMarkerKind::BatteryAlarm, QStringLiteral("Low battery") });
    chart.AddMarker({ kBase + 30500, StripMarkerKind::BatteryAlarm, QStringLiteral("Over Temperature") });
    chart.AddMarker({ kBase + 59900, StripMarkerKind::BatteryAlarm, QStringLiteral("Low battery") });
    chart.SetView(kBase + 60000, 60000);

    const QSize size(800, 400);
    const QRect area(QPoint(0, 0), size);
    const QRect first = chart.PlotRect(0, area);
    const std::vector<StripMarkerLabel> labels = chart.MarkerLabels(area);
    // Adds up the counts over all labels by kind and text, since one label can stand for several
    // marks. Comparing whole maps catches marks left out, marks counted twice and names that
    // should not be there.
    std::map<std::pair<StripMarkerKind, QString>, int> named;
    for (const StripMarkerLabel& label : labels) {
        for (const StripMarkerLabel::Item& item : label.items)
            named[{ item.kind, item.text }] += item.count;
        EXPECT_GE(label.rect.left(), first.left()) << label.Text().toStdString();
        // The label's rectangle is floating point, where right() is left + width, while the
        // integer plot rectangle's right() is one less. The three pixels leave room for that.
        EXPECT_LE(label.rect.right(), first.right() + 3) << label.Text().toStdString();
        EXPECT_LE(label.rect.bottom(), chart.TitleRect(0, area).top()) << "above the first title";
    }
    // One event per second from 0 to 60 s inclusive makes 61, and "Low battery" was added at 3 s
    // and again at 59.9 s.
    const std::map<std::pair<StripMarkerKind, QString>, int> marks {
        { { StripMarkerKind::SystemEvent, QStringLiteral("Lower voltage") }, 61 },
        { { StripMarkerKind::BatteryAlarm, QStringLiteral("Low battery") }, 2 },
        { { StripMarkerKind::BatteryAlarm, QStringLiteral("Over Temperature") }, 1 },
    };
    EXPECT_EQ(named, marks) << "each mark named once";
    // Labels of one row never overlap.
    for (size_t i = 0; i < labels.size(); ++i) {
        for (size_t j = i + 1; j < labels.size(); ++j) {
            // Labels with the same top are in the same row. Labels in different rows are not
            // compared.
            if (labels[i].rect.top() == labels[j].rect.top()) {
                EXPECT_FALSE(labels[i].rect.intersects(labels[j].rect))
                    << labels[i].Text().toStdString() << " / " << labels[j].Text().toStdString();
            }
        }
    }
    // The alarms' words are written in the alarm colour.
    const QImage image = chart.RenderImage(size);
    const QColor alarm = CStripChart::MarkerColor(StripMarkerKind::BatteryAlarm);
    for (const StripMarkerLabel& label : labels) {
        const bool hasAlarm = std::any_of(label.items.begin(), label.items.end(),
            [](const StripMarkerLabel::Item& item) { return item.kind == StripMarkerKind::BatteryAlarm; });
        if (hasAlarm) {
            // toAlignedRect grows the rectangle to whole pixels, so no edge of the text is cut
            // off. A shared label may also hold event text in another colour, so only a small
            // count is asked for.
            EXPECT_GT(CountNear(image, label.rect.toAlignedRect(), alarm), 10) << label.Text().toStdString();
        }
    }
}

TEST_F(StripChartRendering, ADarkPaletteGivesADarkPlotWithLightAxisText)
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    dark.setColor(QPalette::Base, QColor(25, 25, 25));
    dark.setColor(QPalette::Text, QColor(235, 235, 235));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
    chart.setPalette(dark);
    for (int s = 0; s <= 60; ++s)
        chart.AddSample(0, kBase + s * 1000, 12.0);
    chart.SetView(kBase + 60000, 60000);

    const QSize size(800, 400);
    const QImage image = chart.RenderImage(size);
    const QRect area(QPoint(0, 0), size);
    // Strip 1 was given no samples, so its centre shows the plot's background and not a series
    // line.
    const QRect plot = chart.PlotRect(1, area); // no line in it
    // The palette's dark greys have lightness 25 and 40 and its text 235, so 60 tells a dark plot
    // from a light one with room to spare.
    EXPECT_LT(QColor(image.pixel(plot.center())).lightness(), 60);
    // The value labels left of the plot and the time labels below it.
    const QRect first = chart.PlotRect(0, area);
    int light = 0;
    for (const QRect& axis : { QRect(0, first.top(), first.left() - 1, first.height()),
             QRect(plot.left(), plot.bottom() + 2, plot.width(), area.bottom() - plot.bottom() - 2) }) {
        for (int y = axis.top(); y <= axis.bottom(); ++y) {
            // Counts only pixels near the text's full lightness of 235; the dimmer edges of the
            // letters do not count.
            for (int x = axis.left(); x <= axis.right(); ++x)
                light += QColor(image.pixel(x, y)).lightness() > 180;
        }
    }
    EXPECT_GT(light, 50) << "axis text as light as the palette's text";
}

// 100,000 events a second for minutes: the markers stay few, and each kind of
// event still shows where it last arrived.
TEST_F(StripChartRendering, AStormOfEventsKeepsTheMarkersBounded)
{
    const QString texts[] = { QStringLiteral("Over voltage"), QStringLiteral("Lower voltage") };
    // i / 100 puts 100 events in every millisecond, from kBase to kBase + 999. The two texts
    // alternate, so merging only with the marker just before would never merge anything.
    for (int i = 0; i < 100000; ++i)
        chart.AddMarker({ kBase + i / 100, StripMarkerKind::SystemEvent, texts[i % 2] });
    EXPECT_LE(chart.Markers().size(), 40u) << "one second of events, two kinds";
    EXPECT_GE(chart.Markers().size(), 2u * 10) << "at least one of each kind per 100 ms";
    // The last event is at 999 ms, and merging may leave its marker up to 100 ms earlier, so 899
    // is the oldest time allowed.
    EXPECT_GE(chart.Markers().back().timeMs, kBase + 999 - 100) << "the last one is within the merge of the last";

    // Has the same text as one of the events and comes 1 ms after the last of them, so only its
    // kind keeps it from being merged.
    chart.AddMarker({ kBase + 1000, StripMarkerKind::BatteryAlarm, texts[0] });
    EXPECT_EQ(chart.Markers().back().kind, StripMarkerKind::BatteryAlarm) << "an alarm is not an event";

    // Distinct events far apart are each kept, up to a bound.
    for (int i = 0; i < 100000; ++i)
        chart.AddMarker({ kBase + 2000 + int64_t { i } * 1000, StripMarkerKind::SystemEvent, texts[0] });
    // These markers are a second apart and cannot merge, so the bound has to discard some. At
    // least 10000 must remain, and the check below requires the newest to be among them.
    EXPECT_LE(chart.Markers().size(), 20000u);
    EXPECT_GE(chart.Markers().size(), 10000u);
    EXPECT_EQ(chart.Markers().back().timeMs, kBase + 2000 + int64_t { 99999 } * 1000);
}

} // namespace
