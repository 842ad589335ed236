// The "Event" page: a time-stamped log of the system events the device
// library reports on its own thread.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include <QDateTime>
#include <QString>

#include "framework/callbackbridge.h"
#include "framework/dialog.h"
#include "pages/devicecallbacks.h"

// Registered with the device library; may run on any thread. Posts the event
// bits to the callback bridge and returns.
void OnSystemAlarm(uint32_t type);

class CDialogConfigTab6 : public CDialog {
public:
    // The log holds this many lines; the oldest make room.
    static constexpr int kMaxEventLines = 100;
    // Screen readers hear of system events at most once in this time; what
    // arrives meanwhile is told at its end, with how many came.
    static constexpr uint32_t kAnnouncementSpacingMs = 1000;
    enum : uint32_t { kTimerAnnouncement = 1 };

    explicit CDialogConfigTab6(CWnd* pParent = nullptr);
    ~CDialogConfigTab6() override;

    // UI thread: one line per known event bit of each system alarm in the
    // batch, in arrival order, each stamped with its own reading of the clock
    // taken as its callback arrived; the list changes once per batch and only
    // the newest 100 lines reach it.
    void OnDeviceCallbacks(const fw::CallbackBatch& batch);

    // UI thread: appends the event's line, dropping the oldest beyond the limit.
    void AddEventLog(QString strText, const QDateTime& systemTime);

    // Registers the event callback with the device library now, for a page
    // built later: its building then leaves the registration out.
    void RegisterCallbackBeforeBuild();

    // The list's context menu: the selected lines or all of them to the
    // clipboard (Ctrl+C copies the selection), or all of them to a CSV file
    // chosen in a file dialog.
    void CopySelectedLines() const;
    void CopyAllLines() const;
    void ExportCsv();
    // The lines as CSV: time (local, with milliseconds and zone offset),event.
    QString EventsCsv() const;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
    void OnTimer(uint32_t nIDEvent) override;

private:
    static QString EventLine(const QString& strText, const QDateTime& systemTime);
    // The lines and the time each one reads.
    void AppendEventLines(const QStringList& lines, const std::vector<QDateTime>& times);
    // Announces the events not yet told, or ends the spacing when none came.
    void AnnouncePendingEvents();

    CListBox m_listEvent;
    // The time of each line of the list, in its order.
    std::deque<QDateTime> m_lineTimes;
    // Events since the last announcement: their bits, and how many there were.
    uint32_t m_nPendingEventBits = 0;
    int64_t m_nPendingEvents = 0;
    bool m_bAnnouncementSpacing = false;
    pages::CallbackRegistration<RegisterSystemAlarmCallBackFunction, OnSystemAlarm> m_callback;
};

// The page the events reach; null while no page exists. UI thread only.
extern CDialogConfigTab6* g_pEventPage;
