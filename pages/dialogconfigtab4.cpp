#include "dialogconfigtab4.h"

#include "res/resource.h"

CDialogConfigTab4::CDialogConfigTab4(CWnd* pParent)
    : CDialog(IDD_DIALOG_CONFIG_TAB4, pParent)
{
}

CDialogConfigTab4::~CDialogConfigTab4() = default;

void CDialogConfigTab4::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
}

bool CDialogConfigTab4::OnInitDialog()
{
    CDialog::OnInitDialog();
    return true;
}

void CDialogConfigTab4::StartRefresh()
{
    if (!m_bRefreshStarted) {
        m_bRefreshStarted = true;
        m_nRefreshStep = 0;
        SetTimer(1, 0);
    }
}

void CDialogConfigTab4::OnTimer(uint32_t nIDEvent)
{
    if (nIDEvent == 1)
        KillTimer(1);
    CDialog::OnTimer(nIDEvent);
}

void CDialogConfigTab4::ResetRefresh()
{
    m_bRefreshStarted = false;
}
