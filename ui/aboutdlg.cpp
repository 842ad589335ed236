/*
 * Ties the About box to its dialog resource; CDialog does the rest.
 */
#include "ui/aboutdlg.h"

#include "res/resource.h"

CAboutDlg::CAboutDlg(CWnd* pParent)
    : CDialog(IDD_ABOUTBOX, pParent)
{
}
