/*
 * Exports the device's settings to a profile file, and imports or compares such a file through one
 * reusable dialog. Import and Compare share Load, which reads and checks the file, works out the
 * steps that differ from the device and lists them. Import alone keeps those steps in m_plan, and
 * that is what enables Apply. OnApplyClicked takes the plan, sends it, and shows the outcome in
 * the same dialog. Results go back to the owner through two optional sinks, one for text and one
 * for changed settings.
 */
#include "ui/profiledlg.h"

#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/statefiles.h"
#include "common/terminaltext.h"
#include "profiles/apply.h"
#include "profiles/files.h"
#include "profiles/profile.h"

namespace {

const QString kFilter = QStringLiteral("Profiles (*.json);;All files (*)");

QString FromUtf8(const std::string& text)
{
    return QString::fromStdString(text);
}

// "WDT: Disable → Enable", in the read texts the pages show.
std::vector<QString> ChangeRows(const profile::Step& step, const QString& prefix = {})
{
    std::vector<QString> rows;
    // One row for each entry that changes, so a step with two changing entries gives two rows,
    // each with the same prefix.
    for (const auto& [entry, value] : profile::Changing(step)) {
        rows.push_back(prefix + FromUtf8(std::string(entry->label)) + QStringLiteral(": ")
            + FromUtf8(catalogue::Text(*entry, profile::Current(step, *entry))) + QStringLiteral(" \u2192 ")
            + FromUtf8(catalogue::Text(*entry, value)));
    }
    return rows;
}

// Zero takes the plural too: 0 gives "0 groups", 1 gives "1 group".
QString Groups(size_t count)
{
    return count == 1 ? QStringLiteral("1 group") : QStringLiteral("%1 groups").arg(count);
}

} // namespace

// What Apply will send, along with the file name in its escaped form, ready for the texts. It
// exists only between an accepted import file and Apply or the closing of the dialog.
struct CProfileDlg::Plan {
    QString shown;
    std::vector<profile::Step> steps;
};

// Constructor and destructor are defined after Plan because the unique_ptr member needs the
// complete type to delete it.
CProfileDlg::CProfileDlg() = default;

CProfileDlg::~CProfileDlg()
{
    delete m_widget.data();
}

bool CProfileDlg::IsOpen() const
{
    return m_widget && m_widget->isVisible();
}

// Uses the services and owner widget stored by the last Export or Load, so those are set before
// the first warning. Without a message box service the warning is dropped.
void CProfileDlg::Warn(const QString& text)
{
    if (m_services.messageBoxes)
        m_services.messageBoxes->Show(
            m_ownerWidget, text, QCoreApplication::applicationName(), fw::MessageBoxIcon::Warning);
}

// The file is chosen first, so cancelling costs no device read. A single failed read ends the
// export before anything is written, so a profile with missing settings isn't produced.
void CProfileDlg::Export(CWnd* pOwner)
{
    SetServices(pOwner->GetServices());
    m_ownerWidget = pOwner->GetSafeHwnd();
    if (!m_services.fileDialogs)
        return;
    const QString path = m_services.fileDialogs->Choose(m_ownerWidget, fw::FileDialogMode::Save,
        QStringLiteral("Export settings"), QStringLiteral("ostrel-profile.json"), kFilter);
    if (path.isEmpty())
        return;
    const profile::Reading reading = profile::ReadSettings();
    if (reading.failed) {
        Warn(FromUtf8(profile::CannotRead(*reading.failed)));
        return;
    }
    const std::string document = profile::Document(reading.settings, profile::ReadOrigin());
    // The encoded name is what opens the file; messages show its escaped form instead.
    const std::string file = QFile::encodeName(path).toStdString();
    if (std::string whyNot; !ostrel::state::WriteFileAtomically(file, document, whyNot)) {
        Warn(FromUtf8(ostrel::EscapeForTerminal(file + " " + whyNot)));
        return;
    }
    // The count is filled in before the file name, so a percent sign and digit in the name can't
    // be taken for a placeholder.
    if (m_result)
        m_result(QStringLiteral("Exported %1 settings to %2.")
                     .arg(reading.settings.size())
                     .arg(FromUtf8(ostrel::EscapeForTerminal(file))));
}

void CProfileDlg::Import(CWnd* pOwner)
{
    Load(pOwner, Mode::Import);
}

void CProfileDlg::Compare(CWnd* pOwner)
{
    Load(pOwner, Mode::Compare);
}

// Goes from file to plan and stops at the first thing that fails. It sends no change to the
// device: that is left to OnApplyClicked.
void CProfileDlg::Load(CWnd* pOwner, Mode mode)
{
    SetServices(pOwner->GetServices());
    m_ownerWidget = pOwner->GetSafeHwnd();
    if (!m_services.fileDialogs)
        return;
    const QString title
        = mode == Mode::Import ? QStringLiteral("Import settings") : QStringLiteral("Compare with file");
    const QString path = m_services.fileDialogs->Choose(m_ownerWidget, fw::FileDialogMode::Open, title, {}, kFilter);
    if (path.isEmpty())
        return;
    const std::string file = QFile::encodeName(path).toStdString();
    const std::string shown = ostrel::EscapeForTerminal(file);

    // Read and checked whole before the device hears of it, as ostrel-cli does.
    const files::Loaded loaded = files::ReadInput(file);
    if (!loaded.ok) {
        Warn(FromUtf8("cannot import " + shown + ": " + ostrel::EscapeForTerminal(loaded.error)));
        return;
    }
    const profile::Checked checked = profile::Check(loaded.content);
    // A refusal is shown as a list, since there can be several problems. Its first line becomes
    // the heading and each later line a row, so a text of three lines gives a heading and two
    // rows. Any earlier plan is dropped, because this dialog must not apply it.
    if (!checked.problems.empty()) {
        const QStringList lines = FromUtf8(profile::Refusal(shown, checked.problems)).split(QLatin1Char('\n'));
        std::vector<QString> rows;
        for (qsizetype i = 1; i < lines.size(); ++i)
            rows.push_back(lines[i].trimmed());
        m_plan.reset();
        Show(title, lines.front(), rows, false);
        return;
    }
    auto plan = std::make_unique<Plan>();
    plan->shown = FromUtf8(shown);
    if (const auto why = profile::Plan(checked.settings, true, plan->steps)) {
        Warn(FromUtf8(*why));
        return;
    }
    std::vector<QString> rows;
    for (const profile::Step& step : plan->steps) {
        // The rows belong to a temporary that lives as long as the loop, so they can be moved out
        // rather than copied.
        for (QString& row : ChangeRows(step))
            rows.push_back(std::move(row));
    }
    // Built before the plan is moved into m_plan, because the texts read the plan's steps and
    // name.
    QString heading;
    if (mode == Mode::Import)
        heading = plan->steps.empty()
            ? QStringLiteral("The device already holds the settings of %1: nothing to change.").arg(plan->shown)
            : QStringLiteral("Importing %1 would change:").arg(plan->shown);
    else
        heading = plan->steps.empty()
            ? QStringLiteral("The device holds the settings of %1: no differences.").arg(plan->shown)
            : QStringLiteral("The device and %1 differ (device \u2192 file):").arg(plan->shown);
    // Compare stores no plan. With m_plan null the Apply button is disabled, and OnApplyClicked
    // would return without sending.
    m_plan = mode == Mode::Import ? std::move(plan) : nullptr;
    Show(title, heading, rows, mode == Mode::Import);
}

bool CProfileDlg::EnsureCreated()
{
    if (m_widget)
        return true;
    auto* window = new QDialog(m_ownerWidget);
    window->setObjectName(QStringLiteral("profileDialog"));
    // Blocks the owner window while open, so its pages and commands can't be used between the
    // listing of the changes and their sending.
    window->setWindowModality(Qt::WindowModal);
    window->resize(520, 360);

    m_heading = new QLabel(window);
    m_heading->setObjectName(QStringLiteral("heading"));
    m_heading->setWordWrap(true);
    // The heading contains a file name; as plain text, a name with angle brackets is shown as it
    // is and not read as markup.
    m_heading->setTextFormat(Qt::PlainText);
    m_rows = new QListWidget(window);
    m_rows->setObjectName(QStringLiteral("rows"));
    m_heading->setBuddy(m_rows);
    m_saveToFlash = new QCheckBox(QStringLiteral("Also save to flash"), window);
    m_saveToFlash->setObjectName(QStringLiteral("saveToFlash"));
    m_apply = new QPushButton(QStringLiteral("Apply"), window);
    m_apply->setObjectName(QStringLiteral("apply"));
    m_close = new QPushButton(QStringLiteral("Cancel"), window);
    m_close->setObjectName(QStringLiteral("close"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_saveToFlash);
    buttons->addStretch(1);
    buttons->addWidget(m_apply);
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(m_heading);
    layout->addWidget(m_rows, 1);
    layout->addLayout(buttons);

    // The window is the context of each connection, so they end when it is deleted.
    QObject::connect(m_apply, &QPushButton::clicked, window, [this] { OnApplyClicked(); });
    QObject::connect(m_close, &QPushButton::clicked, window, &QDialog::reject);
    QObject::connect(m_saveToFlash, &QCheckBox::toggled, window, [this] { UpdateApplyButton(); });
    // Closed without Apply: nothing is sent.
    QObject::connect(window, &QDialog::finished, window, [this] { m_plan.reset(); });
    Attach(window);
    return true;
}

// Apply needs a plan with something to do: two steps enable it at once, no steps enable it only
// while the flash box is ticked, and no plan disables it either way.
void CProfileDlg::UpdateApplyButton()
{
    // With nothing to change only the flash is left to write.
    m_apply->setEnabled(m_plan && (!m_plan->steps.empty() || m_saveToFlash->isChecked()));
}

// Fills the dialog for a preview, a comparison, a refusal or a result. The caller sets or clears
// m_plan first, because the state of Apply is worked out from it here.
void CProfileDlg::Show(const QString& title, const QString& heading, const std::vector<QString>& rows, bool bCanApply)
{
    EnsureCreated();
    auto* window = static_cast<QDialog*>(m_widget.data());
    window->setWindowTitle(title);
    m_heading->setText(heading);
    m_rows->setAccessibleName(heading);
    m_rows->clear();
    for (const QString& row : rows)
        m_rows->addItem(row);
    // Row -1 means no current row, for an empty list.
    m_rows->setCurrentRow(rows.empty() ? -1 : 0);
    // Cleared each time, so a tick from an earlier import doesn't carry over to the next one.
    m_saveToFlash->setChecked(false);
    m_saveToFlash->setVisible(bCanApply);
    m_apply->setVisible(bCanApply);
    m_apply->setDefault(bCanApply);
    m_close->setText(bCanApply ? QStringLiteral("Cancel") : QStringLiteral("Close"));
    // Called directly because clearing a box that was already clear sends no toggled signal.
    UpdateApplyButton();
    // After Apply the dialog is still open and only its contents change.
    if (!window->isVisible())
        window->open();
    // With no rows to read, the focus goes to the closing button instead of an empty list.
    window->raise();
    (rows.empty() ? static_cast<QWidget*>(m_close) : m_rows)->setFocus();
}

void CProfileDlg::OnApplyClicked()
{
    if (!m_plan)
        return;
    // Taking the plan out of m_plan means it can be sent only once: a second click finds none. The
    // local keeps its name and steps alive for the texts below.
    const std::unique_ptr<Plan> plan = std::move(m_plan);
    // Read now, because the Show at the end clears the box.
    const bool bSave = m_saveToFlash->isChecked();
    const profile::Outcome outcome = profile::Apply(plan->steps, bSave, catalogue::LocalTimeOfDay);

    std::vector<QString> rows;
    for (const profile::Step* step : outcome.applied) {
        for (QString& row : ChangeRows(*step, QStringLiteral("Applied: ")))
            rows.push_back(std::move(row));
    }
    for (const auto& [step, reason] : outcome.failed) {
        // The reason belongs to the whole step, so a failed step with two changing entries repeats
        // it on both rows.
        for (QString& row : ChangeRows(*step, QStringLiteral("Failed: ")))
            rows.push_back(row + QStringLiteral(" (") + FromUtf8(reason) + QStringLiteral(")"));
    }
    for (const profile::Step* step : outcome.skipped) {
        for (QString& row : ChangeRows(*step, QStringLiteral("Skipped: ")))
            rows.push_back(std::move(row));
    }
    // The last row tells what became of the flash: written, failed, asked for but not tried, or
    // not asked for. The third case is reached only when neither outcome flag is set although the
    // box was ticked.
    if (outcome.saved)
        rows.push_back(QStringLiteral("Update Flash Success."));
    else if (outcome.saveFailed)
        rows.push_back(QStringLiteral("Update Flash Failed!!!"));
    else if (bSave)
        rows.push_back(QStringLiteral("Flash left alone: not every group applied."));
    else
        rows.push_back(QStringLiteral("Flash not written: it may still hold other settings."));

    // Failure is tested first, so a partly applied import isn't reported as complete. With 2
    // applied, 1 failed and 1 skipped it reads "2 groups applied, 1 group failed, 1 group
    // skipped". The texts are passed in one arg call, which doesn't search the inserted file name
    // for placeholders.
    QString summary;
    if (!outcome.failed.empty())
        summary = QStringLiteral("Import of %1: not every group applied: %2 applied, %3 failed, %4 skipped.")
                      .arg(plan->shown, Groups(outcome.applied.size()), Groups(outcome.failed.size()),
                          Groups(outcome.skipped.size()));
    else if (plan->steps.empty())
        summary = QStringLiteral("Import of %1: nothing to change.").arg(plan->shown);
    else
        summary = QStringLiteral("Import of %1: every group applied (%2).")
                      .arg(plan->shown, Groups(outcome.applied.size()));
    if (outcome.saveFailed)
        summary += QStringLiteral(" Update Flash Failed!!!");
    Show(QStringLiteral("Import settings"), summary, rows, false);
    // One applied step is enough for the pages to need new values, even if others failed. With
    // none applied they are left alone.
    if (!outcome.applied.empty() && m_applied)
        m_applied();
    if (m_result)
        m_result(summary);
}
