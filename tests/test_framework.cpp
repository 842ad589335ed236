// The window layer on its own: dialog units, numbered timers, visibility,
// controls, templates registered by the test, the callback bridge.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QFont>
#include <QGroupBox>
#include <QHelpEvent>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QToolTip>
#include <QWidget>

#include "framework/callbackbridge.h"
#include "framework/controls.h"
#include "framework/dialog.h"
#include "framework/dialogunits.h"
#include "framework/resources.h"
#include "tests/support/eventloop.h"
#include "tests/support/virtualclock.h"

namespace {

// Templates of the tests' own.
enum : int {
    // Template numbers must differ across this file, because RegisterTestTemplates registers the
    // four templates together. Control numbers are looked up within one dialog.
    IDD_TEST_WINDOW = 900,
    IDD_TEST_PAGE = 901,
    IDC_TEST_EDIT = 10,
    IDC_TEST_BUTTON = 11,
    IDC_TEST_SHORT_LABEL = 12,
    IDC_TEST_LONG_LABEL = 13,
};
enum : int {
    IDD_TEST_NAMED = 902,
    IDC_NAMED_COMBO = 20,
    IDC_PLAIN_COMBO = 21,
    IDC_NAMED_BUTTON = 22,
    IDC_PLAIN_BUTTON = 23,
};

enum : int {
    IDD_TEST_FORM = 903,
    IDC_FORM_LEVEL = 30,
    IDC_FORM_MODE_NOW = 31,
    IDC_FORM_MODE_SET = 32,
    IDC_FORM_KIND = 33,
    IDC_FORM_STATUS = 34,
    IDC_FORM_ALARM = 35,
    IDC_FORM_CLEAR = 36,
    IDC_FORM_NEAR = 37,
    IDC_FORM_LOG = 38,
};

// A page with the platform's kinds of rows: a trackbar, a reported value with
// the list to set it, a list alone, a field that another replaces, a button
// that hides, a log.
const fw::DialogTemplate& TestFormTemplate()
{
    using namespace fw::style;
    constexpr uint32_t kEdit = Visible | Border | TabStop | AutoHScroll;
    // The status and alarm fields share one box, at 40, 70 and 60 by 14, with the alarm field and
    // the Clear button hidden at first. The focus tests need that overlap, and the Near button
    // just below it. Each label stands directly before its field in the list. The labels share the
    // number -1, so tests find them by their text.
    static const fw::DialogTemplate tpl { IDD_TEST_FORM, QString(), 0, 0, 200, 160, Child,
        QStringLiteral("MS Shell Dlg"), 8,
        {
            { fw::ControlKind::Label, -1, QStringLiteral("Level :"), 7, 10, 30, 8, Visible },
            { fw::ControlKind::Trackbar, IDC_FORM_LEVEL, {}, 40, 7, 80, 15, Visible | TabStop | NoTicks },
            { fw::ControlKind::Label, -1, QStringLiteral("Mode :"), 7, 30, 30, 8, Visible },
            { fw::ControlKind::Edit, IDC_FORM_MODE_NOW, {}, 40, 28, 40, 14, kEdit },
            { fw::ControlKind::ComboBox, IDC_FORM_MODE_SET, {}, 85, 28, 50, 100, Visible | DropDown | TabStop },
            { fw::ControlKind::Label, -1, QStringLiteral("Kind :"), 7, 50, 30, 8, Visible },
            { fw::ControlKind::ComboBox, IDC_FORM_KIND, {}, 40, 48, 50, 100, Visible | DropDownList | TabStop },
            { fw::ControlKind::Edit, IDC_FORM_STATUS, {}, 40, 70, 60, 14, kEdit | ReadOnly },
            { fw::ControlKind::PushButton, IDC_FORM_CLEAR, QStringLiteral("Clear"), 105, 70, 40, 14, TabStop },
            { fw::ControlKind::Edit, IDC_FORM_ALARM, {}, 40, 70, 60, 14, (kEdit | ReadOnly) & ~Visible },
            { fw::ControlKind::PushButton, IDC_FORM_NEAR, QStringLiteral("Near"), 40, 88, 40, 14, Visible | TabStop },
            { fw::ControlKind::Label, -1, QStringLiteral("Log :"), 7, 110, 30, 8, Visible },
            { fw::ControlKind::ListBox, IDC_FORM_LOG, {}, 40, 110, 100, 40, Visible | Border | VScroll | TabStop },
        } };
    return tpl;
}

const fw::DialogTemplate& TestWindowTemplate()
{
    using namespace fw::style;
    // The long label's box is only 20 units wide on purpose, so that its text cannot fit and the
    // widening of labels can be seen.
    static const fw::DialogTemplate tpl { IDD_TEST_WINDOW, QStringLiteral("Test Window"), 0, 0, 200, 100,
        Visible | Caption | SysMenu, QStringLiteral("MS Shell Dlg"), 8,
        {
            { fw::ControlKind::Edit, IDC_TEST_EDIT, {}, 7, 7, 100, 14, Visible | Border | TabStop },
            { fw::ControlKind::PushButton, IDC_TEST_BUTTON, QStringLiteral("Press"), 120, 70, 60, 20,
                Visible | TabStop },
            { fw::ControlKind::Label, IDC_TEST_SHORT_LABEL, QStringLiteral("On"), 7, 30, 60, 8, Visible },
            { fw::ControlKind::Label, IDC_TEST_LONG_LABEL, QStringLiteral("A label far longer than its box"), 7, 45, 20,
                8, Visible },
        } };
    return tpl;
}

// An empty page is enough for the timer tests, which need only a window to own the timers.
const fw::DialogTemplate& TestPageTemplate()
{
    static const fw::DialogTemplate tpl { IDD_TEST_PAGE, QString(), 0, 0, 100, 50, fw::style::Child,
        QStringLiteral("MS Shell Dlg"), 8, {} };
    return tpl;
}

// Controls with and without an accessible name of their own.
const fw::DialogTemplate& TestNamedTemplate()
{
    using namespace fw::style;
    constexpr uint32_t kCombo = Visible | DropDown | VScroll | TabStop;
    // The last value of a control is its accessible name. One combo box and one button leave it
    // out, so each kind can be compared with and without a name.
    static const fw::DialogTemplate tpl { IDD_TEST_NAMED, QString(), 0, 0, 200, 100, Child,
        QStringLiteral("MS Shell Dlg"), 8,
        {
            { fw::ControlKind::ComboBox, IDC_NAMED_COMBO, {}, 7, 7, 60, 100, kCombo, QStringLiteral("Mode (to set)") },
            { fw::ControlKind::ComboBox, IDC_PLAIN_COMBO, {}, 7, 27, 60, 100, kCombo },
            { fw::ControlKind::PushButton, IDC_NAMED_BUTTON, QStringLiteral("Set"), 80, 7, 50, 14, Visible | TabStop,
                QStringLiteral("Set mode") },
            { fw::ControlKind::PushButton, IDC_PLAIN_BUTTON, QStringLiteral("Apply"), 80, 27, 50, 14,
                Visible | TabStop },
        } };
    return tpl;
}

// Each test that builds a dialog from these templates calls this itself or through its fixture, so
// that it can run alone. In one process the same templates are therefore registered repeatedly.
void RegisterTestTemplates()
{
    fw::RegisterDialogTemplate(TestWindowTemplate());
    fw::RegisterDialogTemplate(TestPageTemplate());
    fw::RegisterDialogTemplate(TestNamedTemplate());
    fw::RegisterDialogTemplate(TestFormTemplate());
}

// Writes a field's text as the pages do and has the pointer rest on it.
void SetControlTextAndHover(QLineEdit* edit, const QString& text)
{
    fw::SetControlText(edit, text);
    const QPoint at = edit->rect().center();
    // Sending the help event directly stands in for a resting pointer, so the test need not wait
    // for the style's hover delay. sendEvent returns only after the edit has handled it.
    QHelpEvent hover(QEvent::ToolTip, at, edit->mapToGlobal(at));
    QCoreApplication::sendEvent(edit, &hover);
}

QString Text(const CWnd& wnd, int id)
{
    return fw::ControlText(FindControl(wnd.GetSafeHwnd(), id));
}

// Runs the calls queued for objects of the calling thread, and nothing else: timers, paint and
// input events stay where they are. A test can thus deliver posted work at a chosen moment without
// running the whole event loop.
void FlushUiThread()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

struct UnitCase {
    QRect du;
    fw::DialogBaseUnits base;
    QRect px;
};

class DialogUnitConversion : public ::testing::TestWithParam<UnitCase> { };

TEST_P(DialogUnitConversion, ScalesByBaseUnitsAndRounds)
{
    const UnitCase& c = GetParam();
    EXPECT_EQ(fw::dialogUnitsToPixels(c.du, c.base), c.px);
}

INSTANTIATE_TEST_SUITE_P(Cases, DialogUnitConversion,
    ::testing::Values(
        // 4 horizontal units are one average character, 8 vertical one line.
        UnitCase { QRect(0, 0, 4, 8), { 6, 13 }, QRect(0, 0, 6, 13) },
        UnitCase { QRect(7, 7, 466, 263), { 6, 13 }, QRect(11, 11, 699, 428) },
        // Halves round away from zero; edges round independently.
        UnitCase { QRect(2, 4, 2, 4), { 7, 13 }, QRect(4, 7, 3, 6) },
        UnitCase { QRect(0, 0, 480, 305), { 8, 16 }, QRect(0, 0, 960, 610) }));

// Compares two sizes instead of fixed numbers, because the metrics depend on the fonts installed.
TEST(DialogBaseUnits, FollowTheFontMetrics)
{
    QFont small;
    small.setPointSize(8);
    QFont large;
    large.setPointSize(16);
    const fw::DialogBaseUnits a = fw::dialogBaseUnits(small);
    const fw::DialogBaseUnits b = fw::dialogBaseUnits(large);
    EXPECT_GT(a.cx, 0);
    EXPECT_GT(a.cy, 0);
    EXPECT_GT(b.cx, a.cx);
    EXPECT_GT(b.cy, a.cy);
}

// A window that records its ticks.
class TickRecorder : public CDialog {
public:
    explicit TickRecorder(VirtualClock& clock)
        : CDialog(IDD_TEST_PAGE)
        , m_clock(clock)
    {
    }
    std::vector<std::pair<int64_t, uint32_t>> ticks;

protected:
    // Only notes the tick and does not pass it on to CDialog.
    void OnTimer(uint32_t id) override { ticks.emplace_back(m_clock.Now(), id); }

private:
    VirtualClock& m_clock;
};

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterTestTemplates();
        wnd.SetServices({ &clock, nullptr });
        ASSERT_TRUE(wnd.Create(IDD_TEST_PAGE, nullptr));
    }
    // Declared before wnd, which keeps a reference to it, so that the clock is built first and
    // destroyed last.
    VirtualClock clock;
    TickRecorder wnd { clock };
};

TEST_F(TimerTest, RearmingReplacesThePendingTick)
{
    wnd.SetTimer(1, 100);
    clock.Advance(60);
    wnd.SetTimer(1, 100); // due at 160 now, not 100
    // Time 159 is well past the first due time of 100, so a tick left over from the first SetTimer
    // would show here.
    clock.Advance(99);
    EXPECT_TRUE(wnd.ticks.empty());
    clock.Advance(1);
    ASSERT_EQ(wnd.ticks.size(), 1u);
    EXPECT_EQ(wnd.ticks[0], (std::pair<int64_t, uint32_t>(160, 1)));
}

TEST_F(TimerTest, ZeroPeriodTicksAtTheEarliestMoment)
{
    wnd.SetTimer(1, 0);
    EXPECT_TRUE(wnd.ticks.empty()) << "never synchronously";
    // Advancing by 0 fires what is already due without moving the time.
    clock.Advance(0);
    ASSERT_EQ(wnd.ticks.size(), 1u);
    EXPECT_EQ(wnd.ticks[0].first, 0);
}

TEST_F(TimerTest, TimersRepeatUntilKilledAndFireInDueOrder)
{
    wnd.SetTimer(2, 30);
    wnd.SetTimer(1, 20);
    clock.Advance(60);
    // Both timers are due at 60. Timer 2 took that due time at its tick at 30 and timer 1 at its
    // tick at 40, and the expected order at 60 is the same: 2, then 1.
    const std::vector<std::pair<int64_t, uint32_t>> expected { { 20, 1 }, { 30, 2 }, { 40, 1 }, { 60, 2 }, { 60, 1 } };
    EXPECT_EQ(wnd.ticks, expected);
    wnd.KillTimer(1);
    wnd.KillTimer(2);
    clock.Advance(100);
    EXPECT_EQ(wnd.ticks.size(), expected.size());
}

TEST_F(TimerTest, TimersOfDestroyedWindowsAreGone)
{
    wnd.SetTimer(1, 10);
    // The timer is still armed when the window goes, so destroying the window has to disarm it
    // without a KillTimer.
    wnd.DestroyWindow();
    clock.Advance(50);
    EXPECT_TRUE(wnd.ticks.empty());
    EXPECT_FALSE(clock.IsArmed(&wnd, 1));
}

TEST(Visibility, RequiresTheWindowAndEveryContainerShown)
{
    QWidget top;
    CWnd outer;
    CWnd inner;
    // top owns both widgets and is declared before the CWnd objects, so it is destroyed after
    // them.
    auto* middle = new QWidget(&top);
    auto* leaf = new QWidget(middle);
    outer.Attach(middle);
    inner.Attach(leaf);

    EXPECT_FALSE(inner.IsWindowVisible()) << "top-level not shown";
    top.show();
    EXPECT_TRUE(inner.IsWindowVisible());
    // inner itself is not told to hide, so the answer below can come only from its container.
    outer.ShowWindow(SW_HIDE);
    EXPECT_FALSE(inner.IsWindowVisible()) << "a container is hidden";
    outer.ShowWindow(SW_SHOW);
    inner.ShowWindow(SW_HIDE);
    EXPECT_FALSE(inner.IsWindowVisible());
}

TEST(TemplateBuild, CarriesTemplateAndControlIds)
{
    RegisterTestTemplates();
    CDialog dlg(IDD_TEST_WINDOW);
    ASSERT_TRUE(dlg.Create(IDD_TEST_WINDOW, nullptr));
    EXPECT_EQ(dlg.GetSafeHwnd()->property("templateId").toInt(), IDD_TEST_WINDOW);
    for (int id : { IDC_TEST_EDIT, IDC_TEST_BUTTON })
        EXPECT_NE(FindControl(dlg.GetSafeHwnd(), id), nullptr) << id;
    EXPECT_EQ(Text(dlg, IDC_TEST_BUTTON), "Press");
    EXPECT_EQ(dlg.GetSafeHwnd()->windowTitle(), "Test Window");

    // Positions follow the dialog units of the dialog's own font.
    const fw::DialogBaseUnits base = dlg.GetBaseUnits();
    EXPECT_EQ(FindControl(dlg.GetSafeHwnd(), IDC_TEST_BUTTON)->geometry(),
        fw::dialogUnitsToPixels(QRect(120, 70, 60, 20), base));
    EXPECT_EQ(dlg.GetSafeHwnd()->size(), fw::dialogUnitsToPixels(QSize(200, 100), base));

    // A label keeps its box unless its text needs more width, which it then gets.
    const QRect shortBox = fw::dialogUnitsToPixels(QRect(7, 30, 60, 8), base);
    EXPECT_EQ(FindControl(dlg.GetSafeHwnd(), IDC_TEST_SHORT_LABEL)->geometry(), shortBox);
    QWidget* label = FindControl(dlg.GetSafeHwnd(), IDC_TEST_LONG_LABEL);
    const QRect longBox = fw::dialogUnitsToPixels(QRect(7, 45, 20, 8), base);
    // Makes sure that the text really is wider than its box; otherwise the next check would prove
    // nothing about widening.
    ASSERT_GT(label->sizeHint().width(), longBox.width());
    // Only the width grows; the position and the height stay those of the template.
    EXPECT_EQ(label->geometry(), QRect(longBox.topLeft(), QSize(label->sizeHint().width(), longBox.height())));

    // The window finds its controls by ID, and forgets one that is gone.
    for (int id : { IDC_TEST_EDIT, IDC_TEST_BUTTON, IDC_TEST_LONG_LABEL })
        EXPECT_EQ(dlg.GetDlgItem(id), FindControl(dlg.GetSafeHwnd(), id)) << id;
    EXPECT_EQ(dlg.GetDlgItem(99), nullptr);
    // Deleting the widget directly goes round the dialog, which must then answer null and not a
    // pointer to the deleted button.
    delete dlg.GetDlgItem(IDC_TEST_BUTTON);
    EXPECT_EQ(dlg.GetDlgItem(IDC_TEST_BUTTON), nullptr);
}

// Qt on Linux would speak a combo box's current item as its name.
TEST(TemplateBuild, ControlsSpeakTheirGivenNamesAndKeepTheirTexts)
{
    RegisterTestTemplates();
    CDialog dlg(IDD_TEST_NAMED);
    ASSERT_TRUE(dlg.Create(IDD_TEST_NAMED, nullptr));
    auto control = [&](int id) { return FindControl(dlg.GetSafeHwnd(), id); };
    auto* named = qobject_cast<QComboBox*>(control(IDC_NAMED_COMBO));
    auto* plain = qobject_cast<QComboBox*>(control(IDC_PLAIN_COMBO));
    ASSERT_TRUE(named && plain);
    // Both boxes get the same items and selection, so that the accessible name is the only
    // difference between them.
    for (QComboBox* combo : { named, plain }) {
        combo->addItems({ "Off", "On" });
        combo->setCurrentIndex(1);
    }

    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(named);
    EXPECT_EQ(box->text(QAccessible::Name), "Mode (to set)");
    EXPECT_EQ(box->text(QAccessible::Value), "On");
    EXPECT_EQ(box->role(), QAccessible::ComboBox);
    EXPECT_TRUE(box->state().editable);
    EXPECT_TRUE(box->state().expandable);
    ASSERT_EQ(box->childCount(), 2);
    ASSERT_NE(box->focusChild(), nullptr);
    // Keyboard focus lands in the line edit inside the box, so that child has to speak the given
    // name as well. It is expected as the second of two children.
    EXPECT_EQ(box->focusChild()->object(), named->lineEdit());
    EXPECT_EQ(box->indexOfChild(box->focusChild()), 1);
    EXPECT_EQ(box->focusChild()->text(QAccessible::Name), "Mode (to set)");

    // Without a name of its own a box keeps what Qt gives it.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(plain)->text(QAccessible::Name), "On");

    EXPECT_EQ(QAccessible::queryAccessibleInterface(control(IDC_NAMED_BUTTON))->text(QAccessible::Name), "Set mode");
    // The accessible name is kept apart from the caption, which must still read "Set".
    EXPECT_EQ(Text(dlg, IDC_NAMED_BUTTON), "Set");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(control(IDC_PLAIN_BUTTON))->text(QAccessible::Name), "Apply");
}

// Typing into a drop-down box completes from its list, as Qt's own editable
// combo box does, and its list drops down with every item.
TEST(TemplateBuild, DropDownBoxesCompleteTypedTextFromTheirList)
{
    RegisterTestTemplates();
    CDialog dlg(IDD_TEST_NAMED);
    ASSERT_TRUE(dlg.Create(IDD_TEST_NAMED, nullptr));
    auto* first = qobject_cast<QComboBox*>(FindControl(dlg.GetSafeHwnd(), IDC_NAMED_COMBO));
    auto* second = qobject_cast<QComboBox*>(FindControl(dlg.GetSafeHwnd(), IDC_PLAIN_COMBO));
    ASSERT_TRUE(first && second && first->lineEdit() && second->lineEdit());
    first->addItems({ "10 Sec", "30 Sec", "1 Hour" });
    second->addItems({ "Disable", "Enable" });
    // Qt selects the first item put into an empty combo box. Without clearing, the typed letters
    // would be added to that item's text.
    first->clearEditText();
    second->clearEditText();
    QWidget* window = dlg.GetSafeHwnd();
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    second->setFocus();
    // Matching ignores case: "e" finds "Enable", and the completed tail "nable" is selected so
    // that the next key replaces it.
    QTest::keyClicks(second->lineEdit(), "e");
    EXPECT_EQ(second->lineEdit()->text(), "enable"); // the typed letters keep their case
    EXPECT_EQ(second->lineEdit()->selectedText(), "nable");
    first->setFocus();
    // "1" alone also fits "10 Sec"; the space rules that out and leaves "1 Hour".
    QTest::keyClicks(first->lineEdit(), "1 h");
    EXPECT_EQ(first->lineEdit()->text(), "1 hour");
    EXPECT_EQ(first->lineEdit()->selectedText(), "our");
    // Without this the "3" would replace only the selected "our" and give "1 h3".
    first->lineEdit()->clear();
    QTest::keyClicks(first->lineEdit(), "3");
    EXPECT_EQ(first->lineEdit()->text(), "30 Sec");
    EXPECT_EQ(first->currentText(), "30 Sec");

    first->showPopup();
    ASSERT_TRUE(first->view()->isVisible());
    // The typed "3" fits one item, but the list must still hold the three: completion does not
    // filter it.
    EXPECT_EQ(first->view()->model()->rowCount(), 3);
    first->hidePopup();
}

// A box filled while nothing else reads its list yet ends as any insertion
// leaves it: no selection, the typed text kept, every item in the list that
// drops down and in the completion, also when filled again afterwards.
TEST(TemplateBuild, FilledDropDownBoxesListAndCompleteEveryItemWithoutSelecting)
{
    RegisterTestTemplates();
    CDialog dlg(IDD_TEST_NAMED);
    ASSERT_TRUE(dlg.Create(IDD_TEST_NAMED, nullptr));
    auto* widget = qobject_cast<QComboBox*>(FindControl(dlg.GetSafeHwnd(), IDC_NAMED_COMBO));
    ASSERT_TRUE(widget && widget->lineEdit());
    CComboBox combo;
    combo.Attach(widget);
    widget->setEditText("typed");
    // The return value is the position of the first item inserted.
    EXPECT_EQ(combo.InsertStrings(0, { "10 Sec", "30 Sec", "1 Hour" }), 0);
    EXPECT_EQ(combo.GetCurSel(), -1);
    // Asks the widget as well as the wrapper, since Qt on its own would select the first item
    // inserted into an empty box.
    EXPECT_EQ(widget->currentIndex(), -1);
    EXPECT_EQ(widget->currentText(), "typed");
    ASSERT_EQ(combo.GetCount(), 3);
    EXPECT_EQ(combo.GetLBText(2), "1 Hour");
    EXPECT_EQ(combo.SetCurSel(1), 1);
    EXPECT_EQ(widget->currentText(), "30 Sec");

    QWidget* window = dlg.GetSafeHwnd();
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    widget->setFocus();
    // Removes the "30 Sec" that SetCurSel put there, so that typing starts from an empty edit.
    widget->lineEdit()->clear();
    QTest::keyClicks(widget->lineEdit(), "1 h");
    EXPECT_EQ(widget->lineEdit()->text(), "1 hour");
    widget->showPopup();
    ASSERT_TRUE(widget->view()->isVisible());
    EXPECT_EQ(widget->view()->model()->rowCount(), 3);
    widget->hidePopup();

    // Filled again once its list and completer exist.
    combo.ResetContent();
    // The typing and the popup above have already used the completer and the view, so this second
    // run of items has to reach both. The row count of 2 below also shows that nothing of the
    // first list is left.
    EXPECT_EQ(combo.InsertStrings(0, { "Disable", "Enable" }), 0);
    EXPECT_EQ(combo.GetCurSel(), -1);
    EXPECT_EQ(widget->currentText(), "");
    QTest::keyClicks(widget->lineEdit(), "e");
    EXPECT_EQ(widget->lineEdit()->text(), "enable");
    widget->showPopup();
    ASSERT_TRUE(widget->view()->isVisible());
    EXPECT_EQ(widget->view()->model()->rowCount(), 2);
    widget->hidePopup();
}

// Work that need not delay a window's first frame runs once that frame is
// painted, and never before; a window made again waits for its own frame.
TEST(TemplateBuild, WorkAfterTheFirstFrameWaitsForIt)
{
    RegisterTestTemplates();
    CDialog dlg(IDD_TEST_WINDOW);
    // The second round creates a window again on the same CDialog, so the state that says the
    // first frame is painted must not survive DestroyWindow.
    for (int life = 0; life < 2; ++life) {
        ASSERT_TRUE(dlg.Create(IDD_TEST_WINDOW, nullptr));
        int runs = 0;
        dlg.PostAfterFirstFrame([&runs] { ++runs; });
        // Gives the posted work a chance to run too early; as the window has not been shown, it
        // must not take it.
        QCoreApplication::processEvents();
        EXPECT_EQ(runs, 0) << "not shown, not painted";

        dlg.GetSafeHwnd()->show();
        ASSERT_TRUE(WaitUntil([&runs] { return runs == 1; }, std::chrono::seconds(10))) << life;
        // The first frame is already painted, so this work has nothing left to wait for, but it
        // still has to go through the event loop.
        dlg.PostAfterFirstFrame([&runs] { ++runs; });
        EXPECT_EQ(runs, 1) << "posted, not run in place";
        ASSERT_TRUE(WaitUntil([&runs] { return runs == 2; }, std::chrono::seconds(10))) << life;
        dlg.DestroyWindow();
    }
}

TEST(TemplateBuild, UnknownTemplateCreatesNothing)
{
    CDialog dlg(12345);
    EXPECT_FALSE(dlg.Create(12345, nullptr));
    EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
}

TEST(Resources, IconsAndStringsAreTheRegisteredOnes)
{
    // The number must not be registered by any other test in the process, since the first look-up
    // expects an empty string. The same holds for icon 951 below.
    EXPECT_TRUE(fw::LoadStringResource(950).isEmpty());
    fw::RegisterStringResource(950, QStringLiteral("&Test..."));
    EXPECT_EQ(fw::LoadStringResource(950), "&Test...");
    EXPECT_TRUE(fw::LoadIconResource(951).isNull());
    fw::RegisterIconResource(951, [] {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::red);
        return QIcon(pixmap);
    });
    EXPECT_FALSE(fw::LoadIconResource(951).isNull());
}

// An editable combo box built by hand, as a template would.
class ComboTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* widget = new QComboBox(&parent);
        widget->setEditable(true);
        // An editable QComboBox would otherwise add typed text to its list when Enter is pressed.
        widget->setInsertPolicy(QComboBox::NoInsert);
        combo.Attach(widget);
        combo.ResetContent();
    }
    // Owns the combo box widget and is declared before the wrapper, so it outlives it.
    QWidget parent;
    CComboBox combo;
};

TEST_F(ComboTest, InsertsAtExplicitPositionsWithoutSelecting)
{
    EXPECT_EQ(combo.InsertString(0, "B"), 0);
    // The second insertion at 0 pushes "B" to position 1, which leaves 2, the end of the list, as
    // the place for "C".
    EXPECT_EQ(combo.InsertString(0, "A"), 0);
    EXPECT_EQ(combo.InsertString(2, "C"), 2);
    EXPECT_EQ(combo.GetCount(), 3);
    EXPECT_EQ(combo.GetLBText(0), "A");
    EXPECT_EQ(combo.GetCurSel(), -1);
    EXPECT_EQ(combo.SetCurSel(1), 1);
    EXPECT_EQ(combo.GetCurSel(), 1);
}

TEST_F(ComboTest, InsertsRunsOfItemsWithoutSelectingOrLosingTheTypedText)
{
    auto* widget = qobject_cast<QComboBox*>(combo.GetSafeHwnd());
    widget->setEditText("typed");
    EXPECT_EQ(combo.InsertStrings(0, { "A", "D" }), 0);
    // "B" and "C" go between "A" and "D". After that, -1 appends at position 4, and 6 is refused
    // with -1 because only 5 items exist, so the count stays 5.
    EXPECT_EQ(combo.InsertStrings(1, { "B", "C" }), 1);
    EXPECT_EQ(combo.InsertStrings(-1, { "E" }), 4);
    EXPECT_EQ(combo.InsertStrings(6, { "past the end" }), -1);
    ASSERT_EQ(combo.GetCount(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(combo.GetLBText(i), QString(QChar(u'A' + i)));
    EXPECT_EQ(combo.GetCurSel(), -1);
    EXPECT_EQ(widget->currentText(), "typed");
}

TEST_F(ComboTest, TypedTextThatMatchesNoItemSelectsNothing)
{
    combo.InsertString(0, "Disable");
    combo.InsertString(1, "Enable");
    combo.SetCurSel(1);
    auto* widget = qobject_cast<QComboBox*>(combo.GetSafeHwnd());
    // GetCurSel answers for the text in the edit and not for the last SetCurSel: "Maybe" matches
    // nothing and gives -1, and typing "Disable" gives 0 although item 1 was the one set.
    widget->setEditText("Maybe");
    EXPECT_EQ(combo.GetCurSel(), -1);
    widget->setEditText("Disable");
    EXPECT_EQ(combo.GetCurSel(), 0);
}

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false lets the event go on to the widget, so counting does not change what is
        // painted.
        return false;
    }
};

// Polled values mostly repeat: rewriting the text an edit already shows costs
// no repaint, yet every write still leaves the edit as a fresh write would.
TEST(EditText, RepeatedTextIsNotRepaintedButEveryWriteResetsTheEdit)
{
    QWidget window;
    auto* widget = new QLineEdit(&window);
    widget->setGeometry(0, 0, 120, 24);
    widget->setFocusPolicy(Qt::NoFocus); // no blinking caret to repaint
    CEdit edit;
    edit.Attach(widget);
    window.show();
    edit.SetWindowText("13.8 V");
    PaintCounter counter;
    widget->installEventFilter(&counter);
    // Gets the first paints out of the way before the counter is set back to 0.
    QCoreApplication::processEvents();

    counter.paints = 0;
    edit.SetWindowText("13.8 V");
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
    edit.SetWindowText("13.9 V");
    QCoreApplication::processEvents();
    EXPECT_GT(counter.paints, 0);
    EXPECT_EQ(widget->text(), "13.9 V");

    widget->setCursorPosition(3);
    // The text is the same, yet the write must still move the caret from 3 back to 0, so skipping
    // an equal text cannot mean skipping the whole call.
    edit.SetWindowText("13.9 V");
    EXPECT_EQ(widget->cursorPosition(), 0);

    widget->selectAll();
    // Inserting over the selection marks the edit as modified while its text stays equal. The next
    // write has to clear that mark, which comparing the texts alone would not reveal.
    widget->insert("13.9 V"); // the user typed the same text over it
    ASSERT_TRUE(widget->isModified());
    edit.SetWindowText("13.9 V");
    EXPECT_FALSE(widget->isModified());
    EXPECT_EQ(widget->cursorPosition(), 0);
}

// The framework draws Fusion's group-box frame itself; side by side with the
// style's own drawing, not one pixel may differ.
struct GroupBoxCase {
    const char* name;
    QString title;
    QSize size;
    bool enabled;
    const char* styleName;
    QColor window = {};
    qreal scale = 1; // device pixels per pixel
};

class GroupBoxLook : public ::testing::TestWithParam<GroupBoxCase> { };

TEST_P(GroupBoxLook, IsTheStylesOwnPixelForPixel)
{
    const GroupBoxCase& c = GetParam();
    // QWidget::setStyle does not take ownership, so the style is held here, outside the render
    // lambda, and outlives the widgets that use it.
    std::unique_ptr<QStyle> style(QStyleFactory::create(QString::fromLatin1(c.styleName)));
    ASSERT_TRUE(style);
    const auto render = [&](QGroupBox* box) {
        QWidget ground;
        ground.setStyle(style.get());
        if (c.window.isValid()) {
            QPalette palette = ground.palette();
            palette.setColor(QPalette::Window, c.window);
            ground.setPalette(palette);
        }
        // Leaves 10 pixels round the box, so that anything drawn outside its edges also enters the
        // comparison.
        ground.resize(c.size + QSize(20, 20));
        // ground becomes the owner of the box passed in and deletes it when the lambda returns.
        box->setParent(&ground);
        // A style set on a parent is not handed down to its children, so the box needs it set
        // directly.
        box->setStyle(style.get());
        box->setGeometry(QRect(QPoint(10, 10), c.size));
        box->setEnabled(c.enabled);
        // The image is sized in device pixels: 320 by 120 at a scale of 1.5 makes 480 by 180. The
        // device pixel ratio set next lets the widgets go on drawing in their own units.
        QImage image(ground.size() * c.scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(c.scale);
        // A new QImage has undefined contents, so both images must start from the same ground to
        // be comparable.
        image.fill(Qt::white);
        ground.render(&image);
        return image;
    };
    const QImage theirs = render(new QGroupBox(c.title));
    const QImage ours = render(new fw::GroupBoxWidget(c.title));
    // The lambda is evaluated only when the comparison fails. It scans row by row and gives the
    // first difference as x,y.
    EXPECT_TRUE(ours == theirs) << "first differing pixel at " << [&] {
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x)
                if (ours.pixel(x, y) != theirs.pixel(x, y))
                    return QStringLiteral("%1,%2").arg(x).arg(y).toStdString();
        return std::string("none");
    }();
}

// Widths 13 and 12 are neighbours on purpose, one on each side of the size the case names
// describe. The closing lambda makes each name part of a test name, so names must be unique and
// consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, GroupBoxLook,
    ::testing::Values(GroupBoxCase { "Titled", QStringLiteral("Power Type"), QSize(678, 91), true, "Fusion" },
        GroupBoxCase { "TitleWiderThanTheBox", QStringLiteral("Low Battery Voltage Protection (BIOS setup support)"),
            QSize(120, 60), true, "Fusion" },
        GroupBoxCase { "Untitled", QString(), QSize(200, 40), true, "Fusion" },
        GroupBoxCase { "Disabled", QStringLiteral("Watchdog Timer"), QSize(300, 100), false, "Fusion" },
        GroupBoxCase { "SmallestOwnFrame", QStringLiteral("W"), QSize(13, 30), true, "Fusion" },
        GroupBoxCase { "TooSmallForTheFrame", QStringLiteral("W"), QSize(12, 30), true, "Fusion" },
        GroupBoxCase {
            "DarkGround", QStringLiteral("Power Type"), QSize(300, 100), true, "Fusion", QColor(0x30, 0x30, 0x30) },
        GroupBoxCase {
            "TintedGround", QStringLiteral("Power Type"), QSize(300, 100), true, "Fusion", QColor(0xde, 0xd6, 0xd9) },
        GroupBoxCase { "DoubleScale", QStringLiteral("Power Type"), QSize(300, 100), true, "Fusion", {}, 2 },
        GroupBoxCase { "OddScale", QStringLiteral("Power Type"), QSize(300, 100), true, "Fusion", {}, 1.5 },
        GroupBoxCase { "Tall", QStringLiteral("Power Type"), QSize(300, 301), true, "Fusion" },
        GroupBoxCase { "TallDoubleScale", QStringLiteral("Power Type"), QSize(300, 301), true, "Fusion", {}, 2 },
        GroupBoxCase { "TallOddScale", QStringLiteral("Power Type"), QSize(300, 301), true, "Fusion", {}, 1.5 },
        GroupBoxCase {
            "TallUntitledOnDarkGround", QString(), QSize(300, 301), true, "Fusion", QColor(0x30, 0x30, 0x30) },
        GroupBoxCase { "AnotherStyle", QStringLiteral("Power Type"), QSize(300, 100), true, "Windows" }),
    [](const ::testing::TestParamInfo<GroupBoxCase>& info) { return std::string(info.param.name); });

TEST_F(ComboTest, LongListsKeepNoSelectionAndTheTypedText)
{
    auto* widget = qobject_cast<QComboBox*>(combo.GetSafeHwnd());
    widget->setEditText("typed");
    // Item n goes to position n - 3, which is the end of the list each time. 3 to 255 makes 253
    // items, with "255" at position 252.
    for (int n = 3; n <= 255; ++n)
        combo.InsertString(n - 3, QString::number(n));
    EXPECT_EQ(combo.GetCount(), 253);
    EXPECT_EQ(combo.GetLBText(252), "255");
    EXPECT_EQ(combo.GetCurSel(), -1);
    EXPECT_EQ(widget->currentText(), "typed");
    // Moves "3" from position 0 to 1, where the next line selects it.
    combo.InsertString(0, "first");
    EXPECT_EQ(combo.SetCurSel(1), 1);
    EXPECT_EQ(widget->currentText(), "3");
}

TEST(PostToUiThread, KeepsOrderAndDropsWorkForDeadWindows)
{
    std::vector<int> order;
    {
        CWnd alive;
        auto dead = std::make_unique<CWnd>();
        for (int i = 0; i < 5; ++i)
            alive.PostToUiThread([&order, i] { order.push_back(i); });
        dead->PostToUiThread([&order] { order.push_back(-1); });
        // The window dies with its work still queued, so the -1 must not turn up in order.
        dead.reset();
        // Has to run inside the block, while alive still exists, or its five calls would be
        // dropped too.
        FlushUiThread();
    }
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2, 3, 4 }));
}

// ---- Callback bridge ---------------------------------------------------

// Stamps each arrival with the next second of a fixed day.
class BridgeTest : public ::testing::Test {
protected:
    // The default argument lets GoogleTest build the fixture without arguments, while
    // SmallBridgeTest can pass its own limit.
    explicit BridgeTest(size_t nMaxPending = fw::CallbackBridge::kDefaultMaxPending)
        : bridge(nMaxPending)
    {
    }

    void SetUp() override
    {
        // The clock moves only when it is read: the first reading is 08:00:00 and each later one a
        // second more. The seconds of a stamp thus tell how many readings came before it.
        bridge.SetClock([this] { return QDateTime(QDate(2024, 5, 6), QTime(8, 0)).addSecs(nextSecond++); });
        // Keeps a copy of each batch, so that tests can look at it after the listener has
        // returned.
        bridge.Subscribe([this](const fw::CallbackBatch& batch) { batches.push_back(batch); });
    }

    int nextSecond = 0;
    fw::CallbackBridge bridge;
    std::vector<fw::CallbackBatch> batches;
};

TEST_F(BridgeTest, DeliversEverythingThatArrivedMeanwhileAsOneBatchInArrivalOrder)
{
    fw::CallbackBridge::Post(1, 7);
    fw::CallbackBridge::Post(2, 0x10F);
    fw::CallbackBridge::Post(1, 3);
    EXPECT_TRUE(batches.empty()) << "nothing runs on the posting thread";
    FlushUiThread();
    ASSERT_EQ(batches.size(), 1u) << "one wake-up for the three";
    const fw::CallbackBatch& batch = batches[0];
    ASSERT_EQ(batch.size(), 3u);
    EXPECT_EQ(batch[0].source, 1);
    EXPECT_EQ(batch[0].code, 7u);
    EXPECT_EQ(batch[1].source, 2);
    EXPECT_EQ(batch[1].code, 0x10Fu) << "the code goes on as the library gave it";
    EXPECT_EQ(batch[2].code, 3u);
    EXPECT_EQ(batch[0].arrived.time(), QTime(8, 0, 0));
    EXPECT_EQ(batch[2].arrived.time(), QTime(8, 0, 2)) << "stamped when posted, not when delivered";

    // The queue was emptied by the first delivery, so this call has to wake the UI thread anew.
    fw::CallbackBridge::Post(1, 9);
    FlushUiThread();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[1].size(), 1u);
    FlushUiThread();
    EXPECT_EQ(batches.size(), 2u) << "an empty queue delivers nothing";
}

TEST_F(BridgeTest, EveryListenerHearsEveryBatchUntilItUnsubscribes)
{
    std::vector<uint32_t> second;
    const auto id = bridge.Subscribe([&second](const fw::CallbackBatch& batch) {
        for (const fw::CallbackItem& item : batch)
            second.push_back(item.code);
    });
    fw::CallbackBridge::Post(1, 1);
    FlushUiThread();
    // The second listener leaves between two batches: it has heard code 1 and must not hear code
    // 2, while the fixture's own listener hears both.
    bridge.Unsubscribe(id);
    fw::CallbackBridge::Post(1, 2);
    FlushUiThread();
    EXPECT_EQ(batches.size(), 2u);
    EXPECT_EQ(second, std::vector<uint32_t> { 1 });
}

TEST_F(BridgeTest, OnlyTheFirstBridgeBuiltIsReached)
{
    // Built while the fixture's bridge is alive. Post is static and names no bridge, so the calls
    // have to keep going to the earlier one.
    fw::CallbackBridge later;
    std::vector<fw::CallbackBatch> heardByLater;
    later.Subscribe([&heardByLater](const fw::CallbackBatch& batch) { heardByLater.push_back(batch); });
    fw::CallbackBridge::Post(1, 1);
    FlushUiThread();
    EXPECT_TRUE(heardByLater.empty());
    EXPECT_EQ(batches.size(), 1u);
}

// A UI thread that falls behind: the bridge holds at most four calls of a
// source here.
class SmallBridgeTest : public BridgeTest {
protected:
    SmallBridgeTest()
        : BridgeTest(4)
    {
    }
};

TEST_F(SmallBridgeTest, AFullQueueDropsTheOldestAndSaysHowManyAtTheStartOfTheBatch)
{
    // Ten calls against a limit of 4 leave codes 6 to 9 and lose six. Call n is stamped 08:00:0n,
    // so the last one lost, code 5, has the stamp 08:00:05 that the notice carries.
    for (uint32_t code = 0; code < 10; ++code)
        fw::CallbackBridge::Post(1, code);
    FlushUiThread();
    ASSERT_EQ(batches.size(), 1u);
    const fw::CallbackBatch& batch = batches[0];
    ASSERT_EQ(batch.size(), 5u);
    EXPECT_EQ(batch[0].source, fw::kDroppedCalls);
    EXPECT_EQ(batch[0].code, 6u) << "calls 0 to 5 made room";
    EXPECT_EQ(batch[0].arrived.time(), QTime(8, 0, 5)) << "the newest call lost";
    // Index 0 is the notice, so the kept calls begin at 1 and entry i holds code 5 + i.
    for (size_t i = 1; i < batch.size(); ++i) {
        EXPECT_EQ(batch[i].source, 1);
        EXPECT_EQ(batch[i].code, 5u + i) << "the newest four, oldest first";
        EXPECT_EQ(batch[i].arrived.time(), QTime(8, 0, static_cast<int>(5 + i)));
    }

    // The count of lost calls starts afresh after a delivery, so a single call arrives alone.
    fw::CallbackBridge::Post(1, 10);
    FlushUiThread();
    ASSERT_EQ(batches.size(), 2u);
    ASSERT_EQ(batches[1].size(), 1u) << "no notice without a loss";
    EXPECT_EQ(batches[1][0].code, 10u);
}

// A flood from one source overflows only its own queue: a rare call of
// another source (an alarm amid a storm of events) is never pushed out.
TEST_F(SmallBridgeTest, EachSourceQueuesApartAndTheBatchKeepsArrivalOrder)
{
    // Arrival n is stamped 08:00:0n.
    fw::CallbackBridge::Post(2, 100);
    for (uint32_t code = 0; code < 6; ++code)
        fw::CallbackBridge::Post(1, code);
    fw::CallbackBridge::Post(2, 101);
    for (uint32_t code = 6; code < 10; ++code)
        fw::CallbackBridge::Post(1, code);
    FlushUiThread();

    ASSERT_EQ(batches.size(), 1u);
    struct Expected {
        int source;
        uint32_t code;
        int second;
    };
    // Source 2's calls take seconds 0 and 7; source 1's take 1 to 6 and 8 to 11. The notice comes
    // first although call 100 arrived before the last loss, and after it the two queues are merged
    // by arrival.
    const std::vector<Expected> expected {
        { fw::kDroppedCalls, 6, 6 }, // source 1's calls 0 to 5; the newest of them came sixth
        { 2, 100, 0 },
        { 2, 101, 7 },
        { 1, 6, 8 },
        { 1, 7, 9 },
        { 1, 8, 10 },
        { 1, 9, 11 },
    };
    const fw::CallbackBatch& batch = batches[0];
    ASSERT_EQ(batch.size(), expected.size());
    for (size_t i = 0; i < batch.size(); ++i) {
        EXPECT_EQ(batch[i].source, expected[i].source) << i;
        EXPECT_EQ(batch[i].code, expected[i].code) << i;
        EXPECT_EQ(batch[i].arrived.time(), QTime(8, 0, expected[i].second)) << i;
    }
}

// A call that reports several things has the clock read for each, in a row,
// as it arrives.
TEST_F(BridgeTest, ACallReadsTheClockAsOftenAsItAsks)
{
    // The third argument is the number of readings. The four calls use up seconds 0 to 2, 3, 4 and
    // 5 to 8: a request for 0 is raised to one and a request for 9 is cut to four.
    fw::CallbackBridge::Post(1, 1, 3);
    fw::CallbackBridge::Post(1, 2);
    fw::CallbackBridge::Post(1, 3, 0); // at least once
    fw::CallbackBridge::Post(1, 4, 9); // at most kMaxReadings times
    FlushUiThread();
    ASSERT_EQ(batches.size(), 1u);
    const fw::CallbackBatch& batch = batches[0];
    ASSERT_EQ(batch.size(), 4u);
    // Asks for each possible reading, including those a call did not take, to show that these fall
    // back to the arrival time. The first call therefore gives 0, 1, 2 and then 0 again.
    auto seconds = [](const fw::CallbackItem& item) {
        std::vector<int> readings;
        for (size_t n = 0; n < fw::kMaxReadings; ++n)
            readings.push_back(item.Reading(n).time().second());
        return readings;
    };
    // A reading never taken is the arrival.
    EXPECT_EQ(seconds(batch[0]), (std::vector<int> { 0, 1, 2, 0 }));
    EXPECT_EQ(seconds(batch[1]), (std::vector<int> { 3, 3, 3, 3 }));
    EXPECT_EQ(seconds(batch[2]), (std::vector<int> { 4, 4, 4, 4 }));
    EXPECT_EQ(seconds(batch[3]), (std::vector<int> { 5, 6, 7, 8 }));
    EXPECT_EQ(batch[3].arrived.time().second(), 5);
}

TEST(CallbackBridge, CallsSoonAfterABatchWaitForTheSpacingAndArriveTogether)
{
    fw::CallbackBridge bridge;
    bridge.SetMinimumSpacing(std::chrono::milliseconds(20));
    std::vector<fw::CallbackBatch> batches;
    bridge.Subscribe([&batches](const fw::CallbackBatch& batch) { batches.push_back(batch); });

    fw::CallbackBridge::Post(1, 1);
    FlushUiThread();
    ASSERT_EQ(batches.size(), 1u) << "the first call after a quiet spell goes at once";
    fw::CallbackBridge::Post(1, 2);
    fw::CallbackBridge::Post(2, 3);
    FlushUiThread();
    fw::CallbackBridge::Post(1, 4);
    FlushUiThread();
    EXPECT_EQ(batches.size(), 1u) << "held back until the spacing has passed";

    QDeadlineTimer limit(5000); // a safety net, not a timing
    // The spacing is real time, so the whole event loop has to run here and not just the queued
    // calls that FlushUiThread sends.
    while (batches.size() < 2 && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_EQ(batches.size(), 2u);
    // The three held calls keep their order of arrival in one batch, although they come from two
    // sources and were posted on both sides of a flush.
    ASSERT_EQ(batches[1].size(), 3u);
    EXPECT_EQ(batches[1][0].code, 2u);
    EXPECT_EQ(batches[1][1].code, 3u);
    EXPECT_EQ(batches[1][2].code, 4u);
}

TEST(CallbackBridge, ABatchOnItsWayDiesWithTheBridge)
{
    std::vector<fw::CallbackBatch> heard;
    auto bridge = std::make_unique<fw::CallbackBridge>();
    bridge->Subscribe([&heard](const fw::CallbackBatch& batch) { heard.push_back(batch); });
    fw::CallbackBridge::Post(1, 1);
    // The first call has been posted but not delivered. After this the next Post finds no bridge,
    // and the flush must not reach the listener of the destroyed one.
    bridge.reset();
    fw::CallbackBridge::Post(1, 2); // no bridge now
    FlushUiThread();
    EXPECT_TRUE(heard.empty());
}

TEST(CallbackBridge, PostWithoutABridgeReachesNothing)
{
    fw::CallbackBridge::Post(1, 1); // must not crash
    FlushUiThread();
}

// Threads keep posting while bridges are built and destroyed on the UI thread:
// each bridge hears posts while it lives and none reach one being destroyed
// (the sanitizers watch; many rounds give them the chance).
TEST(CallbackBridge, BridgesComingAndGoingWhileThreadsPostAreSafe)
{
    std::atomic<bool> stop { false };
    std::vector<std::thread> posters;
    for (int t = 0; t < 2; ++t) {
        posters.emplace_back([&stop, t] {
            for (uint32_t i = 0; !stop.load(); ++i)
                fw::CallbackBridge::Post(t, i);
        });
    }
    // Stops and joins the threads however the test ends. A failed ASSERT returns early, and
    // destroying a std::thread that is still joinable ends the program. joiner is declared after
    // posters, so it is destroyed before them.
    struct Joiner {
        std::atomic<bool>& stop;
        std::vector<std::thread>& threads;
        ~Joiner()
        {
            stop = true;
            for (std::thread& thread : threads)
                thread.join();
        }
    } joiner { stop, posters };

    for (int round = 0; round < 50; ++round) {
        auto bridge = std::make_unique<fw::CallbackBridge>();
        size_t heard = 0;
        bridge->Subscribe([&heard](const fw::CallbackBatch& batch) { heard += batch.size(); });
        const QDeadlineTimer limit(30000);
        // Waits until this round's bridge has heard at least one post, so that it is known to be
        // in use when it is destroyed. The time limit keeps a bridge that hears nothing from
        // hanging the test.
        while (heard == 0 && !limit.hasExpired()) {
            FlushUiThread();
            std::this_thread::yield();
        }
        ASSERT_GT(heard, 0u) << "round " << round;
        bridge.reset(); // with posts on their way
        // Runs whatever is still queued for the destroyed bridge, which must have no effect.
        FlushUiThread();
    }
}

TEST(CallbackBridge, ManyThreadsWakeTheUiThreadOncePerBatch)
{
    fw::CallbackBridge bridge;
    std::vector<std::pair<int, uint32_t>> heard;
    int deliveries = 0;
    bridge.Subscribe([&](const fw::CallbackBatch& batch) {
        ++deliveries;
        for (const fw::CallbackItem& item : batch)
            heard.emplace_back(item.source, item.code);
    });
    constexpr int kThreads = 4;
    // Each thread posts as a source of its own, and a source's queue is limited. The test needs
    // the default limit to be at least this number, or calls would be dropped and the total of
    // 8000 would not be reached.
    constexpr uint32_t kPerThread = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (uint32_t i = 0; i < kPerThread; ++i)
                fw::CallbackBridge::Post(t, i);
        });
    }
    // Joining before the flush ensures that the 8000 posts are queued, so one delivery must bring
    // them together.
    for (std::thread& thread : threads)
        thread.join();
    FlushUiThread();
    EXPECT_EQ(deliveries, 1) << "everything that arrived meanwhile is one batch";
    ASSERT_EQ(heard.size(), kThreads * kPerThread);
    // In order per thread.
    std::vector<int64_t> last(kThreads, -1);
    for (const auto& [source, code] : heard) {
        EXPECT_GT(static_cast<int64_t>(code), last[static_cast<size_t>(source)]);
        last[static_cast<size_t>(source)] = code;
    }
}

} // namespace

namespace {

// The form page, shown as a window of its own and active, so that the focus
// can be on its controls.
class FormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterTestTemplates();
        ASSERT_TRUE(form.Create(IDD_TEST_FORM, nullptr));
        form.ShowWindow(SW_SHOW);
        QApplication::setActiveWindow(form.GetSafeHwnd());
        // Qt gives keyboard focus only within the active window, so the key and focus tests cannot
        // start before this.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.GetSafeHwnd()));
    }

    QWidget* Control(int id) const { return FindControl(form.GetSafeHwnd(), id); }
    // Goes through CWnd::ShowWindow and not the widget's own hide, because the effect of that call
    // on the focus is what the tests check.
    void Show(int id, bool bShow)
    {
        CWnd wnd;
        wnd.Attach(Control(id));
        wnd.ShowWindow(bShow ? SW_SHOW : SW_HIDE);
    }

    CDialog form { IDD_TEST_FORM };
};

struct PageSizeCase {
    // nPage is the range divided by 5 in whole numbers, but at least 1: 0 to 9 gives 1, -50 to 50
    // gives 20, and 0 to 4 would give 0 and is raised to 1.
    int nMin, nMax, nPage;
};

class TrackbarPageSize : public FormTest, public ::testing::WithParamInterface<PageSizeCase> { };

// A fifth of the range, at least 1, lining by 1: the platform trackbar's sizes.
TEST_P(TrackbarPageSize, IsAFifthOfTheRangeAndLinesByOne)
{
    const PageSizeCase& c = GetParam();
    CSliderCtrl trackbar;
    trackbar.Attach(Control(IDC_FORM_LEVEL));
    trackbar.SetRange(c.nMin, c.nMax);
    EXPECT_EQ(trackbar.GetPageSize(), c.nPage);
    EXPECT_EQ(trackbar.GetLineSize(), 1);
    trackbar.SetPos(c.nMin);
    QTest::keyClick(Control(IDC_FORM_LEVEL), Qt::Key_PageUp);
    // The cap matters for the range 3 to 3, where a page of 1 would lead to 4 but the position has
    // to stay 3.
    EXPECT_EQ(trackbar.GetPos(), std::min(c.nMin + c.nPage, c.nMax));
}

INSTANTIATE_TEST_SUITE_P(Ranges, TrackbarPageSize,
    ::testing::Values(PageSizeCase { 0, 100, 20 }, PageSizeCase { 0, 10, 2 }, PageSizeCase { -50, 50, 20 },
        PageSizeCase { 0, 9, 1 }, PageSizeCase { 0, 4, 1 }, PageSizeCase { 3, 3, 1 }));

TEST_F(FormTest, ATrackbarStartsAtAFifthOfItsTemplateRange)
{
    CSliderCtrl trackbar;
    trackbar.Attach(Control(IDC_FORM_LEVEL));
    EXPECT_EQ(trackbar.GetRangeMax() - trackbar.GetRangeMin(), 100);
    EXPECT_EQ(trackbar.GetPageSize(), 20);
}

// A page that sets its sizes keeps them whatever range follows.
TEST_F(FormTest, APageSizeSetStaysAcrossRanges)
{
    CSliderCtrl trackbar;
    trackbar.Attach(Control(IDC_FORM_LEVEL));
    trackbar.SetRange(0, 10);
    // The setters return the size they replace: 2, a fifth of 0 to 10, and then the line size of
    // 1.
    EXPECT_EQ(trackbar.SetPageSize(3), 2);
    EXPECT_EQ(trackbar.SetLineSize(2), 1);
    trackbar.SetRange(0, 100);
    EXPECT_EQ(trackbar.GetPageSize(), 3);
    EXPECT_EQ(trackbar.GetLineSize(), 2);
    trackbar.SetPos(50);
    // One page down takes 50 to 47, and one line to the right takes it to 49, so the keys use the
    // sizes set and not the 20 that the new range would give.
    QTest::keyClick(Control(IDC_FORM_LEVEL), Qt::Key_PageDown);
    EXPECT_EQ(trackbar.GetPos(), 47);
    QTest::keyClick(Control(IDC_FORM_LEVEL), Qt::Key_Right);
    EXPECT_EQ(trackbar.GetPos(), 49);
}

// The control that takes a hidden one's place takes its focus too; else the
// nearest one on the page that can. Never anything outside the page.
TEST_F(FormTest, FocusStaysOnThePageWhenItsControlHides)
{
    Control(IDC_FORM_STATUS)->setFocus();
    ASSERT_TRUE(Control(IDC_FORM_STATUS)->hasFocus());
    // The alarm display replaces the status field and Clear appears.
    Show(IDC_FORM_ALARM, true);
    Show(IDC_FORM_STATUS, false);
    Show(IDC_FORM_CLEAR, true);
    EXPECT_EQ(QApplication::focusWidget(), Control(IDC_FORM_ALARM));

    // Clear, pressed, puts the status back and hides itself.
    Control(IDC_FORM_CLEAR)->setFocus();
    Show(IDC_FORM_ALARM, false);
    // The status field has to be back before Clear hides, since by then the alarm field is gone
    // and the focus needs somewhere to go.
    Show(IDC_FORM_STATUS, true);
    Show(IDC_FORM_CLEAR, false);
    EXPECT_EQ(QApplication::focusWidget(), Control(IDC_FORM_STATUS));

    // Nothing in its place: the nearest, the status field just above it.
    Control(IDC_FORM_NEAR)->setFocus();
    Show(IDC_FORM_NEAR, false);
    EXPECT_EQ(QApplication::focusWidget(), Control(IDC_FORM_STATUS));
}

// What hides away from the focus moves nothing.
TEST_F(FormTest, HidingAnotherControlLeavesTheFocus)
{
    Control(IDC_FORM_MODE_NOW)->setFocus();
    Show(IDC_FORM_ALARM, true);
    Show(IDC_FORM_STATUS, false);
    // The focused field is near the controls that come and go, but it does not hide itself, so
    // none of these three calls may touch the focus.
    Show(IDC_FORM_NEAR, false);
    EXPECT_EQ(QApplication::focusWidget(), Control(IDC_FORM_MODE_NOW));
}

// A field too narrow for its text shows it whole as its tooltip, and its
// accessible value is the whole text; one that fits has no tooltip.
TEST_F(FormTest, AFieldThatCutsItsTextShowsItWholeAsTooltip)
{
    auto* status = qobject_cast<QLineEdit*>(Control(IDC_FORM_STATUS));
    ASSERT_NE(status, nullptr);
    // The one that fits first: a tooltip shown stays up a moment after.
    for (const QString& text :
        { QStringLiteral("Good"), QStringLiteral("Low battery & Over Temperature, and more besides") }) {
        SetControlTextAndHover(status, text);
        // Works out from the edit's own font whether the text fits, so the expectation follows the
        // machine's fonts.
        const bool bCut = status->fontMetrics().horizontalAdvance(text) > status->width();
        EXPECT_EQ(QToolTip::isVisible(), bCut) << text.toStdString();
        if (bCut) {
            EXPECT_EQ(QToolTip::text(), text);
        }
        EXPECT_EQ(QAccessible::queryAccessibleInterface(status)->text(QAccessible::Value), text);
        EXPECT_EQ(status->text(), text) << "the visible text stays as it was";
        // The tooltip is shown on the hover event and not stored in the widget's toolTip property,
        // which Qt would also offer as the accessible description.
        EXPECT_TRUE(status->toolTip().isEmpty()) << "no description to read twice";
    }
    // Takes down the tooltip of the long text, so that it does not remain for the tests that
    // follow.
    QToolTip::hideText();
}

// Every list is linked both ways to the text before it: its own, or that of
// the field before it on its line; a text stays the buddy of its first field.
TEST_F(FormTest, ListsAndTheirTextsNameEachOther)
{
    // The labels share the control number -1, so the text is the only way to tell them apart.
    auto labelNamed = [this](const QString& text) {
        for (auto* label : form.GetSafeHwnd()->findChildren<QLabel*>())
            if (label->text() == text)
                return label;
        return static_cast<QLabel*>(nullptr);
    };
    // Collects the objects at the other end of one kind of relation, in the order reported. The
    // comparisons below therefore check the order of the fields too.
    auto targets = [](QObject* object, QAccessible::Relation relation) {
        std::vector<QObject*> found;
        for (const auto& [iface, kind] : QAccessible::queryAccessibleInterface(object)->relations(relation))
            found.push_back(iface->object());
        return found;
    };
    struct Link {
        const char* label;
        std::vector<int> fields;
    };
    for (const Link& link :
        { Link { "Level :", { IDC_FORM_LEVEL } }, Link { "Mode :", { IDC_FORM_MODE_NOW, IDC_FORM_MODE_SET } },
            Link { "Kind :", { IDC_FORM_KIND } }, Link { "Log :", { IDC_FORM_LOG } } }) {
        QLabel* label = labelNamed(QString::fromUtf8(link.label));
        ASSERT_NE(label, nullptr) << link.label;
        // A QLabel has one buddy at most, so "Mode :" keeps the first field, and its link to the
        // list beside that field has to show in the accessible relations instead.
        EXPECT_EQ(label->buddy(), Control(link.fields.front())) << link.label;
        std::vector<QObject*> fields;
        for (int id : link.fields) {
            fields.push_back(Control(id));
            EXPECT_EQ(targets(Control(id), QAccessible::Label), std::vector<QObject*> { label }) << id;
        }
        EXPECT_EQ(targets(label, QAccessible::Labelled), fields) << link.label;
    }
    // Texts speak as Qt's own static texts do.
    QLabel plain(QStringLiteral("Level :"));
    QAccessibleInterface* ours = QAccessible::queryAccessibleInterface(labelNamed(QStringLiteral("Level :")));
    QAccessibleInterface* qts = QAccessible::queryAccessibleInterface(&plain);
    EXPECT_EQ(ours->role(), qts->role());
    EXPECT_EQ(ours->text(QAccessible::Name), qts->text(QAccessible::Name));
    EXPECT_EQ(ours->textInterface() != nullptr, qts->textInterface() != nullptr);
    // The log answers as Qt's own list does, its lines as its children.
    auto* log = qobject_cast<QListWidget*>(Control(IDC_FORM_LOG));
    log->addItems({ QStringLiteral("one"), QStringLiteral("two") });
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(log);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_EQ(list->childCount(), 2);
    EXPECT_EQ(list->child(1)->text(QAccessible::Name), "two");
    // Going from the list to a line and back must lead to the same interface, and the line must be
    // found at the index it was taken from.
    EXPECT_EQ(list->child(1)->parent(), list);
    EXPECT_EQ(list->indexOfChild(list->child(1)), 1);
}

} // namespace
