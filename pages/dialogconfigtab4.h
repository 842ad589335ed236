#pragma once

#include <cstdint>

#include "framework/dialog.h"

class CDialogConfigTab4 : public CDialog {
public:
    explicit CDialogConfigTab4(CWnd* pParent = nullptr);
    ~CDialogConfigTab4() override;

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
