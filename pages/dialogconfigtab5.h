#pragma once

#include <cstdint>

#include "framework/dialog.h"

class CDialogConfigTab5 : public CDialog {
public:
    explicit CDialogConfigTab5(CWnd* pParent = nullptr);
    ~CDialogConfigTab5() override;

    void StartRefresh();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
    void OnTimer(uint32_t nIDEvent) override;

private:
    bool m_bRefreshStarted = false;
    uint32_t m_nRefreshStep;
};
