#include "pages/dialogconfigtab6.h"

#include <algorithm>
#include <array>
#include <vector>

#include <QStringList>

#include "catalogue/events.h"
#include "device/ostrel.h"
#include "pages/devicecallbacks.h"
#include "pages/pagetext.h"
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
    lines.reserve(static_cast<qsizetype>(newestFirst.size()));
    for (auto line = newestFirst.rbegin(); line != newestFirst.rend(); ++line)
        lines << EventLine(*line->pText, *line->pTime);
    AppendEventLines(lines);
}

void CDialogConfigTab6::AddEventLog(QString strText, const QDateTime& systemTime)
{
    AppendEventLines({ EventLine(strText, systemTime) });
}

void CDialogConfigTab6::AppendEventLines(const QStringList& lines)
{
    // One removal, one insertion and one scroll per batch leave the list as
    // line-by-line appending would.
    if (lines.isEmpty())
        return;
    const int nNew = std::min(static_cast<int>(lines.size()), kMaxEventLines);
    const int nExcess = m_listEvent.GetCount() + nNew - kMaxEventLines;
    if (nExcess > 0)
        m_listEvent.DeleteStrings(0, nExcess);
    const int n = m_listEvent.GetCount();
    m_listEvent.InsertStrings(n, nNew < lines.size() ? lines.mid(lines.size() - nNew) : lines);
    m_listEvent.SetCaretIndex(n + nNew - 1, true);
}
