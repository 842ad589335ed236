#include "dialogconfigtab5.h"

#include "res/resource.h"

CDialogConfigTab5::CDialogConfigTab5(CWnd* pParent)
    : CDialog(IDD_DIALOG_CONFIG_TAB5, pParent)
{
}

CDialogConfigTab5::~CDialogConfigTab5() = default;

void CDialogConfigTab5::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
}

bool CDialogConfigTab5::OnInitDialog()
{
    CDialog::OnInitDialog();
    return true;
}

void CDialogConfigTab5::StartRefresh()
{
    if (!m_bRefreshStarted) {
        m_bRefreshStarted = true;
        m_nRefreshStep = 0;
        SetTimer(1, 0);
    }
}

void CDialogConfigTab5::OnTimer(uint32_t nIDEvent)
{
    if (nIDEvent == 1)
        KillTimer(1);
    CDialog::OnTimer(nIDEvent);
}
