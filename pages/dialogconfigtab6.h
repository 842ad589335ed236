// The "Event" page: a time-stamped log of the system events the device
// library reports on its own thread.
#pragma once

#include <cstdint>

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

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;

private:
    static QString EventLine(const QString& strText, const QDateTime& systemTime);
    void AppendEventLines(const QStringList& lines);

    CListBox m_listEvent;
    pages::CallbackRegistration<RegisterSystemAlarmCallBackFunction, OnSystemAlarm> m_callback;
};

// The page the events reach; null while no page exists. UI thread only.
extern CDialogConfigTab6* g_pEventPage;
