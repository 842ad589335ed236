#pragma once

#include <cstdint>

#include "framework/dialog.h"

class CDialogConfigTab1 : public CDialog {
public:
    explicit CDialogConfigTab1(CWnd* pParent = nullptr);
    ~CDialogConfigTab1() override;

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
