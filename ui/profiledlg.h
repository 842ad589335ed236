// Profiles from the window, in the same file format and by the same rules as
// ostrel-cli's export and import (profiles/): export the settings to a file,
// import one after a preview of what would change, or compare with one. The
// window is built when first opened; it asks for files through the file
// dialog service and reports through the message-box service.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QString>

#include "framework/window.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;

class CProfileDlg : public CWnd {
public:
    CProfileDlg();
    ~CProfileDlg() override;

    // Each asks for a file first; nothing reaches the device when cancelled.
    // pOwner's services are used and its window owns the dialog.
    void Export(CWnd* pOwner);
    void Import(CWnd* pOwner);
    void Compare(CWnd* pOwner);

    // Where a finished command's result goes in one line (the status line).
    void SetResultSink(std::function<void(const QString&)> sink) { m_result = std::move(sink); }
    // Called once an import sent something, so that the pages read again.
    void SetAppliedSink(std::function<void()> applied) { m_applied = std::move(applied); }

    bool IsOpen() const;

private:
    struct Plan;
    enum class Mode { Import, Compare };

    void Load(CWnd* pOwner, Mode mode);
    bool EnsureCreated();
    void Show(const QString& title, const QString& heading, const std::vector<QString>& rows, bool bCanApply);
    void OnApplyClicked();
    void UpdateApplyButton();
    void Warn(const QString& text);

    QLabel* m_heading = nullptr;
    QListWidget* m_rows = nullptr;
    QCheckBox* m_saveToFlash = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_close = nullptr;
    QWidget* m_ownerWidget = nullptr;
    std::unique_ptr<Plan> m_plan; // the import shown, until applied or closed
    std::function<void(const QString&)> m_result;
    std::function<void()> m_applied;
};
