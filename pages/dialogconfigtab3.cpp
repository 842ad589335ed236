#include "dialogconfigtab3.h"

#include "res/resource.h"

CDialogConfigTab3::CDialogConfigTab3(CWnd* pParent)
    : CDialog(IDD_DIALOG_CONFIG_TAB3, pParent)
{
}

CDialogConfigTab3::~CDialogConfigTab3() = default;

void CDialogConfigTab3::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
}

bool CDialogConfigTab3::OnInitDialog()
{
    CDialog::OnInitDialog();
    return true;
}

void CDialogConfigTab3::StartRefresh()
{
    if (!m_bRefreshStarted) {
        m_bRefreshStarted = true;
        m_nRefreshStep = 0;
        SetTimer(1, 0);
    }
}

void CDialogConfigTab3::OnTimer(uint32_t nIDEvent)
{
    if (nIDEvent == 1)
        KillTimer(1);
    CDialog::OnTimer(nIDEvent);
}

void CDialogConfigTab3::ResetRefresh()
{
    m_bRefreshStarted = false;
}
