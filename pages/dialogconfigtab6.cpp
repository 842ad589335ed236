#include "pages/dialogconfigtab6.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include "catalogue/events.h"
#include "device/ostrel.h"
#include "framework/accessibility.h"
#include "pages/devicecallbacks.h"
#include "pages/pagetext.h"
#include "pages/statusline.h"
#include "res/ids_tab6.h"
#include "res/resource.h"

CDialogConfigTab6* g_pEventPage = nullptr;

namespace {

using catalogue::kSystemEvents;

// Every event of a call gets its own reading of the clock.
static_assert(kSystemEvents.size() <= fw::kMaxReadings);
using EventBits = std::array<size_t, kSystemEvents.size()>;

// The known events of a callback's value, in bit order, as indices of
// kSystemEvents; returns how many.
size_t EventsOf(uint32_t type, EventBits& bits)
{
    size_t n = 0;
    for (size_t i = 0; i < kSystemEvents.size(); ++i) {
        if (type & kSystemEvents[i].mask)
            bits[n++] = i;
    }
    return n;
}

// The CSV's event column is written unquoted.
constexpr bool EventWordsNeedNoQuotes()
{
    for (const catalogue::SystemEvent& event : kSystemEvents) {
        if (event.text.find_first_of(",\"\r\n") != event.text.npos)
            return false;
    }
    return true;
}
static_assert(EventWordsNeedNoQuotes());

// As Live Readings' CSV writes its times: 2021-03-09T07:05:02.004+01:00.
QString CsvTime(const QDateTime& time)
{
    const QDate date = time.date();
    const QTime clock = time.time();
    const int offsetMinutes = time.offsetFromUtc() / 60;
    const int absOffset = std::abs(offsetMinutes);
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", date.year(), date.month(), date.day(),
        clock.hour(), clock.minute(), clock.second(), clock.msec(), offsetMinutes < 0 ? '-' : '+', absOffset / 60,
        absOffset % 60);
}

constexpr uint32_t KnownEventBits()
{
    uint32_t bits = 0;
    for (const catalogue::SystemEvent& event : kSystemEvents)
        bits |= event.mask;
    return bits;
}

} // namespace

void OnSystemAlarm(uint32_t type)
{
    // Each line reads the clock for itself when the event arrives.
    EventBits bits {};
    fw::CallbackBridge::Post(pages::kSystemAlarmCallback, type, std::max<size_t>(EventsOf(type, bits), 1));
}

CDialogConfigTab6::CDialogConfigTab6(CWnd* pParent)
    : CDialog(IDD_DIALOG_CONFIG_TAB6, pParent)
{
}

CDialogConfigTab6::~CDialogConfigTab6()
{
    if (g_pEventPage == this)
        g_pEventPage = nullptr;
}

void CDialogConfigTab6::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_LIST_EVENT, m_listEvent);
}

bool CDialogConfigTab6::OnInitDialog()
{
    CDialog::OnInitDialog();

    g_pEventPage = this;
    m_callback.RegisterAtBuild();
    m_listEvent.ModifyStyle(fw::style::Sort, 0);

    QWidget* list = m_listEvent.GetSafeHwnd();
    const auto anySelected = [this] { return !m_listEvent.GetSelItems().empty(); };
    const auto anyLine = [this] { return m_listEvent.GetCount() > 0; };
    fw::AppendContextMenuItem(
        list, QStringLiteral("Copy"), QKeySequence::Copy, [this] { CopySelectedLines(); }, anySelected);
    fw::AppendContextMenuItem(
        list, QStringLiteral("Copy All"), {}, [this] { CopyAllLines(); }, anyLine);
    fw::AppendContextMenuItem(
        list, QStringLiteral("Export CSV..."), {}, [this] { ExportCsv(); }, anyLine);
    return true;
}

void CDialogConfigTab6::RegisterCallbackBeforeBuild()
{
    m_callback.RegisterNow();
}

QString CDialogConfigTab6::EventLine(const QString& strText, const QDateTime& systemTime)
{
    const QDate date = systemTime.date();
    const QTime time = systemTime.time();
    return QString::asprintf("%04d/%02d/%02d %02d:%02d:%02d:%03d ==> %s", date.year(), date.month(), date.day(),
        time.hour(), time.minute(), time.second(), time.msec(), qUtf8Printable(strText));
}

void CDialogConfigTab6::OnDeviceCallbacks(const fw::CallbackBatch& batch)
{
    // Every event of the batch counts, also those the log has no room for.
    for (const fw::CallbackItem& item : batch) {
        if (item.source != pages::kSystemAlarmCallback)
            continue;
        const uint32_t bits = item.code & KnownEventBits();
        m_nPendingEventBits |= bits;
        m_nPendingEvents += std::popcount(bits);
    }
    if (m_nPendingEvents > 0 && !m_bAnnouncementSpacing) {
        AnnouncePendingEvents();
        m_bAnnouncementSpacing = true;
        SetTimer(kTimerAnnouncement, kAnnouncementSpacingMs);
    }

    // Walked from the newest back: lines the limit would push out again at
    // once are never built.
    struct NewLine {
        const QString* pText;
        const QDateTime* pTime;
    };
    std::vector<NewLine> newestFirst;
    for (auto item = batch.rbegin(); item != batch.rend(); ++item) {
        if (item->source != pages::kSystemAlarmCallback)
            continue;
        EventBits bits {};
        for (size_t n = EventsOf(item->code, bits); n-- > 0 && newestFirst.size() < kMaxEventLines;)
            newestFirst.push_back({ &pages::WindowTextsOf<kSystemEvents>()[bits[n]], &item->Reading(n) });
        if (newestFirst.size() >= kMaxEventLines)
            break;
    }
    QStringList lines;
    std::vector<QDateTime> times;
    lines.reserve(static_cast<qsizetype>(newestFirst.size()));
    times.reserve(newestFirst.size());
    for (auto line = newestFirst.rbegin(); line != newestFirst.rend(); ++line) {
        lines << EventLine(*line->pText, *line->pTime);
        times.push_back(*line->pTime);
    }
    AppendEventLines(lines, times);
}

void CDialogConfigTab6::AddEventLog(QString strText, const QDateTime& systemTime)
{
    AppendEventLines({ EventLine(strText, systemTime) }, { systemTime });
}

void CDialogConfigTab6::AppendEventLines(const QStringList& lines, const std::vector<QDateTime>& times)
{
    // One removal, one insertion and one scroll per batch leave the list as
    // line-by-line appending would.
    if (lines.isEmpty())
        return;
    const int nNew = std::min(static_cast<int>(lines.size()), kMaxEventLines);
    const int nExcess = m_listEvent.GetCount() + nNew - kMaxEventLines;
    if (nExcess > 0) {
        m_listEvent.DeleteStrings(0, nExcess);
        m_lineTimes.erase(m_lineTimes.begin(), m_lineTimes.begin() + std::min<size_t>(nExcess, m_lineTimes.size()));
    }
    const int n = m_listEvent.GetCount();
    m_listEvent.InsertStrings(n, nNew < lines.size() ? lines.mid(lines.size() - nNew) : lines);
    m_lineTimes.insert(m_lineTimes.end(), times.end() - nNew, times.end());
    m_listEvent.SetCaretIndex(n + nNew - 1, true);
}

void CDialogConfigTab6::CopySelectedLines() const
{
    const std::vector<int> selected = m_listEvent.GetSelItems();
    if (selected.empty())
        return;
    QStringList lines;
    for (int n : selected)
        lines << m_listEvent.GetText(n);
    fw::SetClipboardText(lines.join(QLatin1Char('\n')));
}

void CDialogConfigTab6::CopyAllLines() const
{
    QStringList lines;
    for (int n = 0; n < m_listEvent.GetCount(); ++n)
        lines << m_listEvent.GetText(n);
    fw::SetClipboardText(lines.join(QLatin1Char('\n')));
}

QString CDialogConfigTab6::EventsCsv() const
{
    QString csv = QStringLiteral("time,event\n");
    for (int n = 0; n < m_listEvent.GetCount() && static_cast<size_t>(n) < m_lineTimes.size(); ++n) {
        csv += CsvTime(m_lineTimes[static_cast<size_t>(n)]) + QLatin1Char(',')
            + m_listEvent.GetText(n).section(QStringLiteral(" ==> "), 1) + QLatin1Char('\n');
    }
    return csv;
}

void CDialogConfigTab6::ExportCsv()
{
    if (!m_services.fileDialogs)
        return;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString path
        = m_services.fileDialogs->Choose(GetSafeHwnd(), fw::FileDialogMode::Save, QStringLiteral("Export Events"),
            QStringLiteral("events-%1.csv").arg(stamp), QStringLiteral("CSV files (*.csv)"));
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(EventsCsv().toUtf8()) >= 0 && file.commit()) {
        // In the status line, which announces it.
        SetMainStatusText(QStringLiteral("Saved %1").arg(QFileInfo(path).fileName()));
    } else {
        MessageBox(QStringLiteral("Could not write %1.").arg(path), fw::MessageBoxIcon::Warning);
    }
}

void CDialogConfigTab6::OnTimer(uint32_t nIDEvent)
{
    if (nIDEvent == kTimerAnnouncement)
        AnnouncePendingEvents();
    CDialog::OnTimer(nIDEvent);
}

void CDialogConfigTab6::AnnouncePendingEvents()
{
    if (m_nPendingEvents == 0) {
        KillTimer(kTimerAnnouncement);
        m_bAnnouncementSpacing = false;
        return;
    }
    // "Lower voltage; 3 system events": each kind once, in bit order.
    QStringList words;
    for (size_t i = 0; i < kSystemEvents.size(); ++i) {
        if (m_nPendingEventBits & kSystemEvents[i].mask)
            words << pages::WindowTextsOf<kSystemEvents>()[i];
    }
    QString text = words.join(QStringLiteral(", "));
    if (m_nPendingEvents > 1)
        text += QStringLiteral("; %1 system events").arg(m_nPendingEvents);
    m_nPendingEventBits = 0;
    m_nPendingEvents = 0;
    // Spoken wherever the user is, and the focus stays where it is.
    fw::Announce(m_listEvent.GetSafeHwnd(), text, fw::Announcement::Event);
}
