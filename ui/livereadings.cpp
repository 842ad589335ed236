/*
 * Reads four device values in turn on a timer and draws them as strips of one scrolling chart,
 * with system events and battery alarms as markers. Readings are taken only while the window is
 * visible, not minimised and not paused: the widget's events and SetPaused lead to UpdateSchedule,
 * which starts or kills the timer, and each tick goes through OnTimer to ReadNextItem and
 * ScrollTo. Events come in separately through AddEvents, whether or not readings are being taken.
 * The chart holds the samples, the markers and the view, and both exports work from it.
 */
#include "ui/livereadings.h"

#include <algorithm>
#include <array>
#include <tuple>

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QVBoxLayout>

#include "catalogue/catalogue.h"
#include "catalogue/events.h"
#include "device/ostrel.h"
#include "framework/accessibility.h"
#include "journal/journal.h"
#include "pages/pagetext.h"

namespace {

// The spans on offer, in minutes. A position here is also the index in the combo box, and
// SetSpanMinutes accepts no other values.
constexpr int kSpanMinutes[] = { 1, 2, 5, 10 };

// A strip's reading in the vocabulary, shown in its base unit.
struct StripReading {
    QString unit; // "V"
    double divisor; // the device's value divided by it: 1000 from millivolts
};

// In strip order, looked up and converted once.
const std::array<StripReading, CLiveReadingsDlg::kStripCount>& StripReadings()
{
    static const auto readings = [] {
        // The keys must stay in the order of the strip indices: ReadNextItem picks a divisor by
        // strip number.
        constexpr std::array<std::string_view, CLiveReadingsDlg::kStripCount> kKeys { "supply_voltage",
            "input_frequency", "battery_voltage", "battery_temperature" };
        std::array<StripReading, CLiveReadingsDlg::kStripCount> found;
        for (size_t i = 0; i < found.size(); ++i) {
            const catalogue::Entry& entry = pages::Vocabulary(kKeys[i]);
            const double scale = catalogue::BaseUnitOf(entry).scale;
            QString unit = pages::WindowText(entry.unit);
            // Millivolts become volts: the prefix goes with the scale.
            if (scale == 0.001 && unit.startsWith(QLatin1Char('m')))
                unit.remove(0, 1);
            // The scale leads from the device's unit to the base unit, so its inverse is the
            // divisor: a scale of 0.001 gives 1000, and 12500 mV is shown as 12.5 V.
            found[i] = { unit, 1.0 / scale };
        }
        return found;
    }();
    return readings;
}

// The order here must match the strip indices too, as samples are added and exported by position
// in this list.
std::vector<StripSeries> ReadingStrips()
{
    const auto& readings = StripReadings();
    return {
        { QStringLiteral("Supply voltage"), readings[CLiveReadingsDlg::kSupplyVoltage].unit, 1, 2.0,
            QColor(0, 90, 200) },
        { QStringLiteral("Input frequency"), readings[CLiveReadingsDlg::kInputFrequency].unit, 0, 4.0,
            QColor(0, 140, 60) },
        { QStringLiteral("Backup battery voltage"), readings[CLiveReadingsDlg::kBatteryVoltage].unit, 2, 0.2,
            QColor(130, 60, 170) },
        { QStringLiteral("Backup battery temperature"), readings[CLiveReadingsDlg::kBatteryTemperature].unit, 0, 6.0,
            QColor(0, 125, 135) },
    };
}

// Words for an event's marker, joined with " & " when several bits are set. Bits without a word
// are left out as long as another bit has one; when nothing matches, the text falls back to the
// number in the low byte, so an unknown code 0x1FF would read as 255.
QString MarkerText(const LiveReadingsEvent& event)
{
    QStringList texts;
    const bool bAlarm = event.kind == LiveReadingsEvent::Kind::BatteryAlarm;
    if (bAlarm) {
        // Code 3 is both conditions.
        const auto& words = pages::WindowTextsOf<catalogue::kAlarmConditions>();
        if (const catalogue::BatteryAlarm* alarm = catalogue::FindBatteryAlarm(event.code)) {
            for (size_t i = 0; i < words.size(); ++i) {
                // Bit i of the conditions belongs to word i, so the words must keep the order of
                // the condition bits.
                if (alarm->conditions & (1u << i))
                    texts << words[i];
            }
        }
    } else {
        const auto& words = pages::WindowTextsOf<catalogue::kSystemEvents>();
        for (size_t i = 0; i < words.size(); ++i) {
            if (event.code & catalogue::kSystemEvents[i].mask)
                texts << words[i];
        }
    }
    if (texts.isEmpty())
        return (bAlarm ? QStringLiteral("Battery alarm %1") : QStringLiteral("System event %1")).arg(event.code & 0xFF);
    return texts.join(QStringLiteral(" & "));
}

// Quotes a field only when it holds a comma, a quote or a line feed, doubling the quotes inside:
// 5" pipe becomes "5"" pipe".
QString CsvField(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Uses the journal's own time format, so exported rows can be matched with journal lines.
QString LocalTimeText(int64_t timeMs)
{
    using namespace ostrel::journal;
    return QString::fromStdString(FormatLocalTime(TimePoint(std::chrono::milliseconds(timeMs))));
}

} // namespace

// The window's widget: tells its owner when it is shown, hidden or minimised.
class LiveReadingsWidget final : public QWidget {
public:
    // The owner is kept as a bare pointer and called on every show and hide, so it has to outlive
    // the widget; the owner's destructor sees to that by deleting the widget itself.
    LiveReadingsWidget(CLiveReadingsDlg* owner, QWidget* parent)
        : QWidget(parent, Qt::Window)
        , m_owner(owner)
    {
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        m_owner->UpdateSchedule();
    }
    void hideEvent(QHideEvent* event) override
    {
        QWidget::hideEvent(event);
        m_owner->UpdateSchedule();
    }
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::WindowStateChange)
            m_owner->UpdateSchedule();
    }

private:
    CLiveReadingsDlg* m_owner;
};

// The wall clock is a replaceable function, so a caller can drive the chart's time itself.
// Samples, view and history limit all go by it.
CLiveReadingsDlg::CLiveReadingsDlg()
    : m_now([] { return QDateTime::currentMSecsSinceEpoch(); })
{
}

CLiveReadingsDlg::~CLiveReadingsDlg()
{
    if (m_widget) {
        // No more schedule changes from a widget on its way out.
        KillTimer(kReadTimer);
        delete m_widget.data();
    }
}

// Builds the window without showing it; a second call changes nothing and returns true. Services
// are taken over from a parent that has a window; without one, those set earlier stay in force.
bool CLiveReadingsDlg::Create(CWnd* pParent)
{
    if (m_widget)
        return true;
    QWidget* parentWidget = pParent ? pParent->GetSafeHwnd() : nullptr;
    if (pParent && parentWidget)
        SetServices(pParent->GetServices());

    auto* window = new LiveReadingsWidget(this, parentWidget);
    window->setWindowTitle(QStringLiteral("Live Readings"));
    window->setAccessibleName(QStringLiteral("Live Readings"));
    window->resize(960, 680);

    m_btnPause = new QPushButton(QStringLiteral("Pause"), window);
    m_btnPause->setObjectName(QStringLiteral("pause"));
    m_btnPause->setAccessibleName(QStringLiteral("Pause the readings"));
    auto* spanLabel = new QLabel(QStringLiteral("Span:"), window);
    m_comboSpan = new QComboBox(window);
    m_comboSpan->setObjectName(QStringLiteral("span"));
    m_comboSpan->setAccessibleName(QStringLiteral("Time span shown"));
    for (int nMinutes : kSpanMinutes)
        m_comboSpan->addItem(
            nMinutes == 1 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(nMinutes), nMinutes);
    // The opening span must be one of kSpanMinutes: otherwise the search would end at 4, one past
    // the last item.
    m_comboSpan->setCurrentIndex(static_cast<int>(
        std::find(std::begin(kSpanMinutes), std::end(kSpanMinutes), kOpeningSpanMinutes) - std::begin(kSpanMinutes)));
    spanLabel->setBuddy(m_comboSpan);
    auto* exportPng = new QPushButton(QStringLiteral("Export PNG..."), window);
    exportPng->setObjectName(QStringLiteral("exportPng"));
    exportPng->setAccessibleName(QStringLiteral("Export the shown span as a PNG image"));
    auto* exportCsv = new QPushButton(QStringLiteral("Export CSV..."), window);
    exportCsv->setObjectName(QStringLiteral("exportCsv"));
    exportCsv->setAccessibleName(QStringLiteral("Export the shown span as CSV"));
    m_status = new QLabel(window);
    m_status->setObjectName(QStringLiteral("status"));
    // No name of its own: screen readers read its text as its name.
    // A long file name must not widen the window: it takes the room there is.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_chart = new CStripChart(ReadingStrips(), window);
    m_chart->setObjectName(QStringLiteral("chart"));
    m_chart->setAccessibleName(QStringLiteral("Live readings chart"));
    // Reached by Tab; its description reads the newest values and event.
    m_chart->setFocusPolicy(Qt::StrongFocus);
    // Each reading comes round once a second; three missed turns break the line.
    m_chart->SetMaxJoinMs(3 * kStripCount * kReadPeriodMs);
    // Gives the chart a valid view before the first reading, so that it can be drawn or exported
    // at once.
    m_chart->SetView(m_now(), m_nSpanMs);

    auto* controls = new QHBoxLayout;
    controls->addWidget(m_btnPause);
    controls->addSpacing(12);
    controls->addWidget(spanLabel);
    controls->addWidget(m_comboSpan);
    controls->addSpacing(12);
    controls->addWidget(m_status, 1);
    controls->addSpacing(12);
    controls->addWidget(exportPng);
    controls->addWidget(exportCsv);
    auto* layout = new QVBoxLayout(window);
    layout->addLayout(controls);
    layout->addWidget(m_chart, 1);

    for (const QKeySequence& keys : { QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W) }) {
        auto* close = new QShortcut(keys, window);
        close->setContext(Qt::WindowShortcut);
        QObject::connect(close, &QShortcut::activated, window, &QWidget::close);
    }

    QObject::connect(m_btnPause, &QPushButton::clicked, window, [this] { OnPauseClicked(); });
    // The activated signal comes only from the user's choice, so SetSpanMinutes can set the index
    // without being called back.
    QObject::connect(m_comboSpan, &QComboBox::activated, window, [this](int index) { OnSpanChosen(index); });
    QObject::connect(exportPng, &QPushButton::clicked, window, [this] { OnExportPngClicked(); });
    QObject::connect(exportCsv, &QPushButton::clicked, window, [this] { OnExportCsvClicked(); });

    Attach(window);
    return true;
}

// Shows the window, or brings it to the front if it is already open. The parent counts only when
// the window has yet to be created. Reading is not started here: showing the widget leads to
// UpdateSchedule.
void CLiveReadingsDlg::Open(CWnd* pParent)
{
    if (!m_widget && !Create(pParent))
        return;
    // A window opened afresh starts reading even if it was paused when it was closed; one still on
    // screen keeps its pause.
    if (!m_widget->isVisible() && m_bPaused)
        SetPaused(false);
    // At a large scale factor its opening size may be more than the screen has.
    fw::KeepWithinAvailableArea(m_widget);
    if (m_widget->isMinimized())
        m_widget->showNormal();
    else
        m_widget->show();
    m_widget->raise();
    m_widget->activateWindow();
}

bool CLiveReadingsDlg::IsOpen() const
{
    return m_widget && m_widget->isVisible();
}

bool CLiveReadingsDlg::ShouldRead() const
{
    // Qt counts a minimised window as visible, so that state needs its own test.
    return m_widget && m_widget->isVisible() && !m_widget->isMinimized() && !m_bPaused;
}

// Brings the timer in line with ShouldRead. It acts only on a change, so it may be called after
// any event: m_bReading remembers whether the timer runs, and repeated calls do not re-arm it and
// put off the next tick.
void CLiveReadingsDlg::UpdateSchedule()
{
    const bool bRead = ShouldRead();
    if (bRead == m_bReading)
        return;
    m_bReading = bRead;
    if (bRead) {
        // The view may have stood still for a while, so it moves to the present at once instead of
        // at the first tick.
        ScrollTo(m_now());
        SetTimer(kReadTimer, kReadPeriodMs);
    } else {
        KillTimer(kReadTimer);
    }
}

void CLiveReadingsDlg::OnTimer(uint32_t nIDEvent)
{
    if (nIDEvent != kReadTimer)
        return;
    // A tick that finds reading no longer wanted stops the timer instead of calling the device.
    if (!ShouldRead()) {
        UpdateSchedule();
        return;
    }
    ReadNextItem();
}

// Reads one strip per tick, so a tick costs a single device call and every fourth tick returns to
// the same strip. The step is not reset by a pause: reading goes on with the strip whose turn it
// is.
void CLiveReadingsDlg::ReadNextItem()
{
    const size_t nStrip = m_nReadStep % kStripCount;
    ++m_nReadStep;
    int32_t nValue = 0;
    bool bRead = false;
    std::optional<double> value;
    switch (nStrip) {
    case kSupplyVoltage:
        bRead = GetSupplyVoltage(&nValue) == 1;
        break;
    case kInputFrequency:
        bRead = GetInputFrequency(&nValue) == 1;
        break;
    case kBatteryVoltage:
        bRead = GetBackupBatteryVoltage(&nValue) == 1;
        break;
    case kBatteryTemperature:
        bRead = GetBackupBatteryTemperature(&nValue) == 1;
        break;
    default:
        break;
    }
    // A failed call leaves the value empty, but the sample is still added. That lets the chart
    // know of the failure, and the CSV lists it as "read failed".
    if (bRead)
        value = nValue / StripReadings()[nStrip].divisor;
    // Stamped after the call: a slow read lands where it ended.
    const int64_t nowMs = m_now();
    m_chart->AddSample(nStrip, nowMs, value);
    ScrollTo(nowMs);
}

// Moves the right edge of the view to the given time and drops what is older than the history
// limit, which keeps memory bounded during long runs.
void CLiveReadingsDlg::ScrollTo(int64_t nowMs)
{
    if (!m_chart)
        return;
    m_chart->DropBefore(nowMs - kHistoryMs);
    m_chart->SetView(nowMs, m_nSpanMs);
}

// Adds markers at the events' own times. The window is created if need be but not shown, so events
// that come before it is first opened are kept for it.
void CLiveReadingsDlg::AddEvents(const std::vector<LiveReadingsEvent>& events)
{
    if (!m_chart && !Create())
        return;
    for (const LiveReadingsEvent& event : events) {
        const auto kind = event.kind == LiveReadingsEvent::Kind::BatteryAlarm ? StripMarkerKind::BatteryAlarm
                                                                              : StripMarkerKind::SystemEvent;
        m_chart->AddMarker({ event.timeMs, kind, MarkerText(event) });
    }
    // While reading, ScrollTo trims the history. Without readings it is done here, or markers
    // would pile up behind a closed window; the view is left alone, so a paused picture does not
    // move.
    if (!m_bReading)
        m_chart->DropBefore(m_now() - kHistoryMs);
    m_chart->update();
}

// Works before the window exists as well, when only the state is kept. The flag must be set before
// UpdateSchedule, which decides by it.
void CLiveReadingsDlg::SetPaused(bool bPaused)
{
    m_bPaused = bPaused;
    if (m_btnPause) {
        m_btnPause->setText(bPaused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
        m_btnPause->setAccessibleName(
            bPaused ? QStringLiteral("Resume the readings") : QStringLiteral("Pause the readings"));
    }
    UpdateSchedule();
}

void CLiveReadingsDlg::OnPauseClicked()
{
    SetPaused(!m_bPaused);
    // The focus stays on the button, whose new name alone is not read out.
    fw::Announce(m_btnPause, m_bPaused ? QStringLiteral("Readings paused") : QStringLiteral("Readings resumed"));
}

void CLiveReadingsDlg::OnSpanChosen(int nIndex)
{
    SetSpanMinutes(m_comboSpan->itemData(nIndex).toInt());
    fw::Announce(m_comboSpan, QStringLiteral("Span ") + m_comboSpan->itemText(nIndex));
}

void CLiveReadingsDlg::SetSpanMinutes(int nMinutes)
{
    // A span that is not on offer, such as 3 minutes, is ignored and the current one stays.
    const auto* known = std::find(std::begin(kSpanMinutes), std::end(kSpanMinutes), nMinutes);
    if (known == std::end(kSpanMinutes))
        return;
    m_nSpanMs = int64_t(nMinutes) * 60 * 1000;
    if (m_comboSpan)
        m_comboSpan->setCurrentIndex(static_cast<int>(known - std::begin(kSpanMinutes)));
    // Keeps the right edge where it is, so changing the span of a paused chart widens or narrows
    // it around the same moment instead of jumping to now.
    if (m_chart)
        m_chart->SetView(m_chart->ViewEnd(), m_nSpanMs);
}

// The rows within the view, both ends included, sorted by time. Without a chart only the header
// line comes back.
QString CLiveReadingsDlg::ShownSpanCsv() const
{
    QString csv = QStringLiteral("time,series,value,unit,note\n");
    if (!m_chart)
        return csv;
    const int64_t end = m_chart->ViewEnd();
    const int64_t start = end - m_chart->ViewSpan();
    // (time, order, row): readings in strip order, events after them.
    std::vector<std::tuple<int64_t, size_t, QString>> rows;
    const auto& strips = m_chart->Strips();
    for (size_t nStrip = 0; nStrip < strips.size(); ++nStrip) {
        for (const StripSample& sample : m_chart->Samples(nStrip)) {
            if (sample.timeMs < start || sample.timeMs > end)
                continue;
            // The number is written with a decimal point whatever the locale, so it never needs
            // quoting. A failed read gives an empty value and a note, as in "time,Supply
            // voltage,,V,read failed".
            const QString value = sample.value ? QString::number(*sample.value, 'g', 10) : QString();
            const QString note = sample.value ? QString() : QStringLiteral("read failed");
            rows.emplace_back(sample.timeMs, nStrip,
                QStringList { LocalTimeText(sample.timeMs), CsvField(strips[nStrip].title), value,
                    CsvField(strips[nStrip].unit), note }
                    .join(QLatin1Char(',')));
        }
    }
    for (const StripMarker& marker : m_chart->Markers()) {
        if (marker.timeMs < start || marker.timeMs > end)
            continue;
        const bool bAlarm = marker.kind == StripMarkerKind::BatteryAlarm;
        // The strip count is one more than the last strip's index, so with four strips an event
        // gets order 4 and follows readings 0 to 3 of the same millisecond.
        rows.emplace_back(marker.timeMs, strips.size(),
            QStringList { LocalTimeText(marker.timeMs),
                bAlarm ? QStringLiteral("Battery alarm") : QStringLiteral("System event"), QString(), QString(),
                CsvField(marker.text) }
                .join(QLatin1Char(',')));
    }
    // The row text is not compared. The stable sort keeps events of the same millisecond in the
    // order the chart holds them.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
    for (const auto& row : rows)
        csv += std::get<2>(row) + QLatin1Char('\n');
    return csv;
}

// QSaveFile writes to a temporary file and replaces the target only on commit. A failed write
// makes commit return false, so the result of write needs no check of its own.
bool CLiveReadingsDlg::ExportCsv(const QString& path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(ShownSpanCsv().toUtf8());
    return file.commit();
}

bool CLiveReadingsDlg::ExportPng(const QString& path) const
{
    if (!m_chart)
        return false;
    // The picture is at least 960 by 640, each side taken by itself: a chart of 1200 by 500 is
    // exported as 1200 by 640.
    const QSize size = m_chart->size().expandedTo(QSize(960, 640));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Returning before commit discards the temporary file, so a file already at that path stays as
    // it was.
    if (!m_chart->RenderImage(size).save(&file, "PNG"))
        return false;
    return file.commit();
}

void CLiveReadingsDlg::OnExportPngClicked()
{
    ExportTo(QStringLiteral("Export PNG"), QStringLiteral("live-readings-%1.png"), QStringLiteral("PNG images (*.png)"),
        &CLiveReadingsDlg::ExportPng);
}

void CLiveReadingsDlg::OnExportCsvClicked()
{
    ExportTo(QStringLiteral("Export CSV"), QStringLiteral("live-readings-%1.csv"), QStringLiteral("CSV files (*.csv)"),
        &CLiveReadingsDlg::ExportCsv);
}

// The course both exports share: choose a path, write, report. The suggested name has a place for
// the time stamp, and write is the member function that produces the file. Without a file dialog
// service nothing happens.
void CLiveReadingsDlg::ExportTo(const QString& caption, const QString& suggestedName, const QString& filter,
    bool (CLiveReadingsDlg::*write)(const QString&) const)
{
    if (!m_services.fileDialogs)
        return;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString path
        = m_services.fileDialogs->Choose(m_widget, fw::FileDialogMode::Save, caption, suggestedName.arg(stamp), filter);
    // An empty path means no file was chosen, so the export ends without a message.
    if (path.isEmpty())
        return;
    if (!(this->*write)(path)) {
        // Clears the line so that an earlier "Saved" message does not stand beside the failure.
        if (m_status)
            m_status->clear();
        ReportExportFailure(path);
        return;
    }
    const QString text = QStringLiteral("Saved %1").arg(QFileInfo(path).fileName());
    if (m_status) {
        m_status->setText(text);
        // The whole path for whoever looks closer.
        m_status->setToolTip(QFileInfo(path).absoluteFilePath());
    }
    fw::Announce(m_widget, text);
}

// Shows a warning with the full path; without a message box service the failure goes unreported.
void CLiveReadingsDlg::ReportExportFailure(const QString& path)
{
    if (m_services.messageBoxes)
        m_services.messageBoxes->Show(m_widget, QStringLiteral("Could not write %1.").arg(path),
            QCoreApplication::applicationName(), fw::MessageBoxIcon::Warning);
}
