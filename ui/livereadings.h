// "Live Readings": the supply voltage, input frequency, backup battery voltage
// and temperature as strip charts over the last ten minutes, with the system
// events and battery alarms marked where they arrived. It reads the device on
// its own timer, one call per tick, only while it is open and not minimised.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include "framework/window.h"
#include "ui/stripchart.h"

// One callback delivery, stamped when it arrived.
struct LiveReadingsEvent {
    enum class Kind { SystemEvent, BatteryAlarm };
    int64_t timeMs = 0; // milliseconds since the epoch
    Kind kind = Kind::SystemEvent;
    uint32_t code = 0;
};

class CLiveReadingsDlg : public CWnd {
public:
    enum : uint32_t { kReadTimer = 1 };
    static constexpr uint32_t kReadPeriodMs = 250;
    static constexpr int64_t kHistoryMs = 10 * 60 * 1000;
    // What the window opens at: the first minutes of a run fill the width.
    static constexpr int kOpeningSpanMinutes = 2;
    enum Strip : size_t { kSupplyVoltage, kInputFrequency, kBatteryVoltage, kBatteryTemperature, kStripCount };

    CLiveReadingsDlg();
    ~CLiveReadingsDlg() override;

    // Builds the window, hidden, as a top-level window of pParent's (or on
    // its own). Services are taken from pParent when it has a window. Makes
    // no device call.
    bool Create(CWnd* pParent = nullptr);
    // Opens the window, or brings it back from minimised, and raises it.
    // Opened after it was closed, it reads live again: a picture paused
    // before the close would be old by now.
    void Open(CWnd* pParent = nullptr);
    bool IsOpen() const;

    // UI thread. Events are kept for the span even while the window is
    // closed; call Create first so that the window belongs to its owner.
    void AddEvents(const std::vector<LiveReadingsEvent>& events);

    void SetPaused(bool bPaused);
    bool IsPaused() const { return m_bPaused; }
    // 1, 2, 5 or 10 minutes shown; kOpeningSpanMinutes at first.
    void SetSpanMinutes(int nMinutes);

    bool ExportPng(const QString& path) const;
    bool ExportCsv(const QString& path) const;
    // The shown span as CSV: time,series,value,unit,note.
    QString ShownSpanCsv() const;

    // Milliseconds since the epoch; the computer's clock unless set.
    void SetWallClock(std::function<int64_t()> now) { m_now = std::move(now); }
    CStripChart* Chart() const { return m_chart; }

protected:
    void OnTimer(uint32_t nIDEvent) override;

private:
    friend class LiveReadingsWidget;
    // Reads only while open, not minimised and not paused.
    void UpdateSchedule();
    bool ShouldRead() const;
    void ReadNextItem();
    void ScrollTo(int64_t nowMs);
    void OnPauseClicked();
    void OnSpanChosen(int nIndex);
    void OnExportPngClicked();
    void OnExportCsvClicked();
    // The file chosen for an export, written by write; the result shown and announced.
    void ExportTo(const QString& caption, const QString& suggestedName, const QString& filter,
        bool (CLiveReadingsDlg::*write)(const QString&) const);
    void ReportExportFailure(const QString& path);

    // Children of the window, which its owner window may delete first.
    QPointer<CStripChart> m_chart;
    QPointer<QPushButton> m_btnPause;
    QPointer<QComboBox> m_comboSpan;
    QPointer<QLabel> m_status; // what the last export did
    bool m_bPaused = false;
    bool m_bReading = false;
    uint32_t m_nReadStep = 0;
    int64_t m_nSpanMs = int64_t { kOpeningSpanMinutes } * 60 * 1000;
    std::function<int64_t()> m_now;
};
