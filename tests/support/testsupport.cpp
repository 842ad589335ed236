/*
 * Page tests run here against a fake device on a virtual clock. SetUp feeds the clock to the
 * device and makes the status recorder the main window, and TearDown detaches both. In between,
 * the helpers look controls up by ID and drive them through Qt's own calls, so the widgets emit
 * their usual signals.
 */
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QEvent>

#include "pages/dialogconfigtab5.h"
#include "res/resources.h"

int RecordingMessageBoxes::Show(QWidget*, const QString& text, const QString& caption, fw::MessageBoxIcon icon)
{
    // The probe runs while the box is being asked for; with none set, the status stays empty.
    shown.push_back({ text, caption, icon, statusProbe ? statusProbe() : QString() });
    return fw::IDOK;
}

QString ScriptedFileDialogs::Choose(
    QWidget*, fw::FileDialogMode mode, const QString& caption, const QString& suggestedName, const QString& filter)
{
    // Recorded before the answers are consulted, so a cancelled dialog is listed too.
    shown.push_back({ mode, caption, suggestedName, filter });
    if (answers.empty())
        return {};
    const QString answer = answers.front();
    answers.erase(answers.begin());
    return answer;
}

void DeviceTest::SetUp()
{
    res::RegisterResources();
    fakedev::Reset();
    fakedev::SetTimeSource([this] { return clock.Now(); });
    app.m_pMainWnd = &status;
}

void DeviceTest::TearDown()
{
    // The source captures this fixture, so it must not outlive it.
    fakedev::SetTimeSource(nullptr);
    app.m_pMainWnd = nullptr;
    // Program-wide, and tests share one process when run as one program: an
    // alarm left set would stop the next test's status reads.
    g_bBatteryAlarm = 0;
}

void DeviceTest::CreateShown(CDialog& page, int templateId)
{
    page.SetServices(services);
    ASSERT_TRUE(page.Create(templateId, nullptr));
    page.ShowWindow(SW_SHOW);
}

QWidget* Control(const CWnd& wnd, int id)
{
    return FindControl(wnd.GetSafeHwnd(), id);
}

QString Text(const CWnd& wnd, int id)
{
    return fw::ControlText(Control(wnd, id));
}

void Click(const CWnd& wnd, int id)
{
    if (auto* button = ControlAs<QPushButton>(wnd, id))
        button->click();
}

void Choose(const CWnd& wnd, int comboId, int index)
{
    // Choosing the index that is already current emits no currentIndexChanged.
    if (auto* combo = ControlAs<QComboBox>(wnd, comboId))
        combo->setCurrentIndex(index);
}

void TypeIntoCombo(const CWnd& wnd, int comboId, const QString& text)
{
    if (auto* combo = ControlAs<QComboBox>(wnd, comboId))
        combo->setEditText(text);
}

QStringList ComboItems(const CWnd& wnd, int comboId)
{
    QStringList items;
    if (auto* combo = ControlAs<QComboBox>(wnd, comboId)) {
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
    }
    return items;
}

void FlushUiThread()
{
    // Delivers only queued calls, to every receiver in this thread; other posted events stay
    // queued.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

std::vector<std::string> CallNames()
{
    return fakedev::CallNames();
}
