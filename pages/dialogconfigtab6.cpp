#include "pages/dialogconfigtab6.h"

#include <QStringList>

#include "device/ostrel.h"
#include "pages/devicecallbacks.h"
#include "res/ids_tab6.h"
#include "res/resource.h"

CDialogConfigTab6* g_pEventPage = nullptr;

namespace {

struct EventBit {
    uint32_t nMask;
    const char* szText;
};

constexpr EventBit kEventBits[] = {
    {0x01, "Over voltage"},
    {0x02, "Lower voltage"},
    {0x04, "Over temperature"},
    {0x08, "Lower temperature"},
};

} // namespace

void OnSystemAlarm(uint32_t type)
{
    fw::CallbackBridge::Post(pages::kSystemAlarmCallback, type);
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
    RegisterSystemAlarmCallBackFunction(&OnSystemAlarm);
    m_listEvent.ModifyStyle(fw::style::Sort, 0);
    return true;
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
    QStringList lines;
    for (const fw::CallbackItem& item : batch) {
        if (item.source != pages::kSystemAlarmCallback)
            continue;
        const uint32_t nEvents = item.code & 0xFF;
        for (const EventBit& bit : kEventBits) {
            if (nEvents & bit.nMask)
                lines << EventLine(QString::fromLatin1(bit.szText), item.arrived);
        }
    }
    // Lines that the limit would push out again at once never reach the list.
    if (lines.size() > kMaxEventLines)
        lines = lines.mid(lines.size() - kMaxEventLines);
    AppendEventLines(lines);
}

void CDialogConfigTab6::AddEventLog(QString strText, const QDateTime& systemTime)
{
    AppendEventLines({EventLine(strText, systemTime)});
}

void CDialogConfigTab6::AppendEventLines(const QStringList& lines)
{
    for (const QString& strData : lines) {
        while (m_listEvent.GetCount() >= kMaxEventLines)
            m_listEvent.DeleteString(0);
        const int n = m_listEvent.GetCount();
        m_listEvent.InsertString(n, strData);
        m_listEvent.SetCaretIndex(n, true);
    }
}
