#include "dialogconfigtab6.h"

#include "res/resource.h"

CDialogConfigTab6::CDialogConfigTab6(CWnd* pParent)
    : CDialog(IDD_DIALOG_CONFIG_TAB6, pParent)
{
}

CDialogConfigTab6::~CDialogConfigTab6() = default;

void CDialogConfigTab6::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
}

bool CDialogConfigTab6::OnInitDialog()
{
    CDialog::OnInitDialog();
    return true;
}
