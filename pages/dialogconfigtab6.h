#pragma once

#include <cstdint>

#include "framework/dialog.h"

class CDialogConfigTab6 : public CDialog {
public:
    explicit CDialogConfigTab6(CWnd* pParent = nullptr);
    ~CDialogConfigTab6() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
};
