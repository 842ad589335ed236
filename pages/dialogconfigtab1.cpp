#include "dialogconfigtab1.h"

#include "res/resource.h"

CDialogConfigTab1::CDialogConfigTab1(CWnd* pParent)
    : CDialog(IDD_DIALOG_CONFIG_TAB1, pParent)
{
}

CDialogConfigTab1::~CDialogConfigTab1() = default;

void CDialogConfigTab1::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
}

bool CDialogConfigTab1::OnInitDialog()
{
    CDialog::OnInitDialog();
    return true;
}

void CDialogConfigTab1::StartRefresh()
{
    if (!m_bRefreshStarted) {
        m_bRefreshStarted = true;
        m_nRefreshStep = 0;
        SetTimer(1, 0);
    }
}

void CDialogConfigTab1::OnTimer(uint32_t nIDEvent)
{
    if (nIDEvent == 1)
        KillTimer(1);
    CDialog::OnTimer(nIDEvent);
}

void CDialogConfigTab1::ResetRefresh()
{
    m_bRefreshStarted = false;
}
