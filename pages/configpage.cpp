#include "pages/configpage.h"

#include "framework/accessibility.h"
#include "pages/statusline.h"

CConfigPage::CConfigPage(int nIDTemplate, CWnd* pParent, const RefreshSchedule& schedule)
    : CDialog(nIDTemplate, pParent)
    , m_schedule(schedule)
{
}

void CConfigPage::StartRefresh()
{
    if (!m_bRefreshStarted) {
        m_bRefreshStarted = true;
        m_nRefreshStep = 0;
        SetTimer(kTimerStaged, 0);
    }
}

void CConfigPage::ResetRefresh()
{
    m_bRefreshStarted = false;
}

void CConfigPage::OnTimer(uint32_t nIDEvent)
{
    const auto nStaged = static_cast<uint32_t>(m_schedule.staged.size());
    if (nIDEvent == kTimerStaged) {
        KillTimer(kTimerStaged);
        // One device call per tick keeps the page responsive.
        if (m_nRefreshStep < nStaged) {
            (this->*m_schedule.staged[m_nRefreshStep])();
            ++m_nRefreshStep;
        }
        if (m_nRefreshStep < nStaged)
            SetTimer(kTimerStaged, m_schedule.nStagedSpacingMs);
        else if (!m_schedule.poll.empty())
            SetTimer(kTimerPoll, m_schedule.nPollDelayMs);
    }
    if (nIDEvent == kTimerPoll && !m_schedule.poll.empty()) {
        KillTimer(kTimerPoll);
        // A hidden page keeps its timer but spares the device; the rotation
        // resumes where it stopped.
        if (IsWindowVisible()) {
            uint32_t& nPollCount = *m_schedule.pPollCount;
            (this->*m_schedule.poll[nPollCount % m_schedule.poll.size()])();
            ++nPollCount;
        }
        SetTimer(kTimerPoll, m_schedule.nPollPeriodMs);
    }
    CDialog::OnTimer(nIDEvent);
}

void CConfigPage::OnCommand(int nID)
{
    if (m_clickReads) {
        CDialog::OnCommand(nID);
        return;
    }
    m_clickReads.emplace();
    m_bClickRanSet = false;
    CDialog::OnCommand(nID);
    const QStringList texts = std::move(*m_clickReads);
    m_clickReads.reset();
    QWidget* button = GetDlgItem(nID);
    if (!m_bClickRanSet && !texts.isEmpty() && button && button->isVisibleTo(GetSafeHwnd()))
        fw::Announce(button, texts.join(QStringLiteral(", ")));
}

void CConfigPage::RunRead(const pages::ReadSpec& read)
{
    // Out-values start at 0 so that nothing indeterminate is ever shown.
    int32_t values[pages::kMaxValues] = {};
    const bool bSuccess = read.call(values) == 1;
    for (size_t i = 0; i < read.values.size(); ++i) {
        const pages::ValueView& view = read.values[i];
        if (view.nEditId == 0)
            continue;
        QWidget* edit = GetDlgItem(view.nEditId);
        const QString text = bSuccess ? view.text(values[i]) : QString::fromUtf16(view.szFailure);
        fw::SetControlText(edit, text);
        if (m_clickReads) {
            const QString name = fw::AccessibleNameOf(edit);
            m_clickReads->append(name.isEmpty() ? text : name + QStringLiteral(": ") + text);
        }
        if (bSuccess && view.nTrackbarId != 0) {
            // The edit shows the raw value; the trackbar clamps it to its range.
            CSliderCtrl trackbar;
            trackbar.Attach(GetDlgItem(view.nTrackbarId));
            trackbar.SetPos(values[i]);
        }
    }
}

bool CConfigPage::RunSet(const pages::SetSpec& set)
{
    // Selections go out unchanged: -1 when the user typed text that matches no item.
    int32_t args[pages::kMaxValues] = {};
    for (size_t i = 0; i < set.args.size(); ++i) {
        const pages::SetArg& arg = set.args[i];
        switch (arg.kind) {
        case pages::SetArg::Kind::Selection: {
            CComboBox combo;
            combo.Attach(GetDlgItem(arg.nValue));
            args[i] = combo.GetCurSel() + arg.nOffset;
            break;
        }
        case pages::SetArg::Kind::Position: {
            CSliderCtrl trackbar;
            trackbar.Attach(GetDlgItem(arg.nValue));
            args[i] = trackbar.GetPos();
            break;
        }
        case pages::SetArg::Kind::Constant:
            args[i] = arg.nValue;
            break;
        }
    }
    const bool bSuccess = set.call(args) == 1;
    m_bClickRanSet = true;
    SetMainStatusText(QString::fromUtf16(bSuccess ? set.szSuccess : set.szFailure));
    if (bSuccess && set.pReRead)
        RunRead(*set.pReRead);
    return bSuccess;
}
