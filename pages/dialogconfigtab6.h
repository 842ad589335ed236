// The "Event" page: a time-stamped log of the system events the device
// library reports on its own thread.
#pragma once

#include <cstdint>
#include <functional>

#include <QDateTime>
#include <QString>

#include "framework/dialog.h"

class CDialogConfigTab6 : public CDialog {
public:
    // Control IDs of template 134.
    enum : int {
        IDC_LIST_EVENT = 1037,
    };

    // The log holds this many lines; the oldest make room.
    static constexpr int kMaxEventLines = 100;

    explicit CDialogConfigTab6(CWnd* pParent = nullptr);
    ~CDialogConfigTab6() override;

    // Where the time stamps come from; the computer's local time unless set.
    // Called on the thread that delivers the event.
    using LocalTimeSource = std::function<QDateTime()>;
    void SetLocalTimeSource(LocalTimeSource source);

    // Stamps the event with the local time now and hands the line to the UI
    // thread. Callable from any thread while the page exists.
    void AddEventLog(QString strText);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;

private:
    // UI thread: appends the line, dropping the oldest beyond the limit.
    void AppendEventLine(const QString& strData);

    CListBox m_listEvent;
    LocalTimeSource m_localTime;
};

// Registered with the device library; may run on any thread.
void OnSystemAlarm(uint32_t type);

// The page the event callback reaches; null while no page exists.
extern CDialogConfigTab6* g_pEventPage;
