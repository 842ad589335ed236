#include "dialogconfigtab2.h"

#include "res/resource.h"

CDialogConfigTab2::CDialogConfigTab2(CWnd* pParent)
    : CDialog(IDD_DIALOG_CONFIG_TAB2, pParent)
{
}

CDialogConfigTab2::~CDialogConfigTab2() = default;

void CDialogConfigTab2::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
}

bool CDialogConfigTab2::OnInitDialog()
{
    CDialog::OnInitDialog();
    return true;
}

void CDialogConfigTab2::StartRefresh()
{
    if (!m_bRefreshStarted) {
        m_bRefreshStarted = true;
        m_nRefreshStep = 0;
        SetTimer(1, 0);
    }
}

void CDialogConfigTab2::OnTimer(uint32_t nIDEvent)
{
    if (nIDEvent == 1)
        KillTimer(1);
    CDialog::OnTimer(nIDEvent);
}

void CDialogConfigTab2::ResetRefresh()
{
    m_bRefreshStarted = false;
}
