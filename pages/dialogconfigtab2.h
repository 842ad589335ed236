#pragma once

#include <cstdint>

#include "framework/dialog.h"

class CDialogConfigTab2 : public CDialog {
public:
    explicit CDialogConfigTab2(CWnd* pParent = nullptr);
    ~CDialogConfigTab2() override;

    void StartRefresh();
    void ResetRefresh();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
    void OnTimer(uint32_t nIDEvent) override;

private:
    bool m_bRefreshStarted = false;
    uint32_t m_nRefreshStep;
};
