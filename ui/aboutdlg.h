/*
 * Declares the About box, a plain dialog whose parent is optional.
 */
#pragma once

#include "framework/dialog.h"

class CAboutDlg : public CDialog {
public:
    explicit CAboutDlg(CWnd* pParent = nullptr);
};
