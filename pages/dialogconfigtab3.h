// The I/O page: digital outputs and inputs, Wake-on-LAN, panel brightness,
// audio volume, automatic backlight and speaker mute.
#pragma once

#include <cstdint>

#include "pages/configpage.h"

// Pairs an edit with a combo or trackbar for the settings that can be changed, and has edits alone
// for the two inputs. The base class drives the reads through the schedule and calls back into the
// Update methods.
class CDialogConfigTab3 : public CConfigPage {
public:
    explicit CDialogConfigTab3(CWnd* pParent = nullptr);
    ~CDialogConfigTab3() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
    // Overridden for the two trackbars, whose edits would otherwise keep the last reading while
    // the user drags.
    void OnHScroll(uint32_t nSBCode, uint32_t nPos, int nCtrlId) override;

    void OnBnClickedSetMDO();
    void OnBnClickedGetMDI();
    void OnBnClickedSetWakeOnLan();
    void OnBnClickedSetPanelBrightness();
    void OnBnClickedSetAutoBacklight();
    void OnBnClickedSetAudioVolume();
    void OnBnClickedSetAudioMute();

    void UpdateMDOStatus();
    void UpdateMDIStatus();
    void UpdateWakeOnLanStatus();
    void UpdatePanelBrightness();
    void UpdateAudioVolume();
    void UpdateAudioMuteStatus();
    void UpdateAutoBacklightStatus();

private:
    // Refers to a counter private to the source file, so this page's alternation is independent of
    // other pages' polls.
    static const RefreshSchedule kSchedule;

    CEdit m_editGPO1;
    CComboBox m_comboGPO1;
    CEdit m_editGPO2;
    CComboBox m_comboGPO2;
    CEdit m_editGPI1;
    CEdit m_editGPI2;
    CEdit m_editWakeOnLan;
    CComboBox m_comboWakeOnLan;
    // Gets its limits from the catalogue entry in OnInitDialog, not from here.
    CSliderCtrl m_sliderPanelBrightness;
    CEdit m_editPanelBrightness;
    CSliderCtrl m_sliderAudioVolume;
    CEdit m_editAudioVolume;
    CEdit m_editAutoBacklight;
    CComboBox m_comboAutoBacklight;
    CEdit m_editSpeaker;
    CComboBox m_comboSpeaker;
};
