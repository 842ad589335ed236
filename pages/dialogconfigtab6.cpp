#include "dialogconfigtab6.h"

#include <mutex>

#include "device/ostrel.h"
#include "res/resource.h"

CDialogConfigTab6* g_pEventPage = nullptr;

namespace {

// Held by the callback for as long as it uses g_pEventPage, and by the page
// while it sets or clears it. Holding it for a whole callback also keeps the
// lines of one callback together and in time order when several threads report.
std::mutex g_eventPageLock;

struct EventBit {
    uint32_t nMask;
    const char* szText;
};

constexpr EventBit kEventBits[] = {
    { 0x01, "Over voltage" },
    { 0x02, "Lower voltage" },
    { 0x04, "Over temperature" },
    { 0x08, "Lower temperature" },
};

} // namespace

void OnSystemAlarm(uint32_t type)
{
    const uint32_t nEvents = type & 0xFF;
    std::lock_guard lock(g_eventPageLock);
    if (!g_pEventPage)
        return;
    for (const EventBit& bit : kEventBits) {
        if (nEvents & bit.nMask)
            g_pEventPage->AddEventLog(QString::fromLatin1(bit.szText));
    }
}

CDialogConfigTab6::CDialogConfigTab6(CWnd* pParent)
    : CDialog(IDD_DIALOG_CONFIG_TAB6, pParent)
    , m_localTime([] { return QDateTime::currentDateTime(); })
{
}

CDialogConfigTab6::~CDialogConfigTab6()
{
    std::lock_guard lock(g_eventPageLock);
    if (g_pEventPage == this)
        g_pEventPage = nullptr;
}

void CDialogConfigTab6::SetLocalTimeSource(LocalTimeSource source)
{
    // The callback reads the source under the same lock.
    std::lock_guard lock(g_eventPageLock);
    m_localTime = std::move(source);
}

void CDialogConfigTab6::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_LIST_EVENT, m_listEvent);
}

bool CDialogConfigTab6::OnInitDialog()
{
    CDialog::OnInitDialog();

    {
        std::lock_guard lock(g_eventPageLock);
        g_pEventPage = this;
    }
    RegisterSystemAlarmCallBackFunction(&OnSystemAlarm);
    m_listEvent.ModifyStyle(fw::style::Sort, 0);
    return true;
}

void CDialogConfigTab6::AddEventLog(QString strText)
{
    const QDateTime systemTime = m_localTime();
    const QDate date = systemTime.date();
    const QTime time = systemTime.time();
    const QString strData = QString::asprintf("%04d/%02d/%02d %02d:%02d:%02d:%03d ==> %s", date.year(), date.month(),
        date.day(), time.hour(), time.minute(), time.second(), time.msec(), qUtf8Printable(strText));
    // The list belongs to the UI thread; posted work keeps its order.
    PostToUiThread([this, strData] { AppendEventLine(strData); });
}

void CDialogConfigTab6::AppendEventLine(const QString& strData)
{
    while (m_listEvent.GetCount() >= kMaxEventLines)
        m_listEvent.DeleteString(0);
    const int n = m_listEvent.GetCount();
    m_listEvent.InsertString(n, strData);
    m_listEvent.SetCaretIndex(n, true);
}
