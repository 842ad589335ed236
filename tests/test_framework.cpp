// The window layer: dialog units, numbered timers, visibility, controls.
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QLineEdit>
#include <QIcon>
#include <QPixmap>
#include <QWidget>

#include "framework/dialogunits.h"
#include "framework/resources.h"
#include "res/resource.h"
#include "support/testsupport.h"

namespace {

struct UnitCase {
    QRect du;
    fw::DialogBaseUnits base;
    QRect px;
};

class DialogUnitConversion : public ::testing::TestWithParam<UnitCase> {};

TEST_P(DialogUnitConversion, ScalesByBaseUnitsAndRounds)
{
    const UnitCase& c = GetParam();
    EXPECT_EQ(fw::dialogUnitsToPixels(c.du, c.base), c.px);
}

INSTANTIATE_TEST_SUITE_P(Cases, DialogUnitConversion,
                         ::testing::Values(
                             // 4 horizontal units are one average character, 8 vertical one line.
                             UnitCase{QRect(0, 0, 4, 8), {6, 13}, QRect(0, 0, 6, 13)},
                             UnitCase{QRect(7, 7, 466, 263), {6, 13}, QRect(11, 11, 699, 428)},
                             // Halves round away from zero; edges round independently.
                             UnitCase{QRect(2, 4, 2, 4), {7, 13}, QRect(4, 7, 3, 6)},
                             UnitCase{QRect(0, 0, 480, 305), {8, 16}, QRect(0, 0, 960, 610)}));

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
        : CDialog(IDD_ABOUTBOX)
        , m_clock(clock)
    {
    }
    std::vector<std::pair<int64_t, uint32_t>> ticks;

protected:
    void OnTimer(uint32_t id) override { ticks.emplace_back(m_clock.Now(), id); }

private:
    VirtualClock& m_clock;
};

class TimerTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        wnd.SetServices(services);
        ASSERT_TRUE(wnd.Create(IDD_ABOUTBOX, nullptr));
    }
    TickRecorder wnd{clock};
};

TEST_F(TimerTest, RearmingReplacesThePendingTick)
{
    wnd.SetTimer(1, 100);
    clock.Advance(60);
    wnd.SetTimer(1, 100); // due at 160 now, not 100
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
    clock.Advance(0);
    ASSERT_EQ(wnd.ticks.size(), 1u);
    EXPECT_EQ(wnd.ticks[0].first, 0);
}

TEST_F(TimerTest, TimersRepeatUntilKilledAndFireInDueOrder)
{
    wnd.SetTimer(2, 30);
    wnd.SetTimer(1, 20);
    clock.Advance(60);
    const std::vector<std::pair<int64_t, uint32_t>> expected{{20, 1}, {30, 2}, {40, 1}, {60, 2}, {60, 1}};
    EXPECT_EQ(wnd.ticks, expected);
    wnd.KillTimer(1);
    wnd.KillTimer(2);
    clock.Advance(100);
    EXPECT_EQ(wnd.ticks.size(), expected.size());
}

TEST_F(TimerTest, TimersOfDestroyedWindowsAreGone)
{
    wnd.SetTimer(1, 10);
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
    auto* middle = new QWidget(&top);
    auto* leaf = new QWidget(middle);
    outer.Attach(middle);
    inner.Attach(leaf);

    EXPECT_FALSE(inner.IsWindowVisible()) << "top-level not shown";
    top.show();
    EXPECT_TRUE(inner.IsWindowVisible());
    outer.ShowWindow(SW_HIDE);
    EXPECT_FALSE(inner.IsWindowVisible()) << "a container is hidden";
    outer.ShowWindow(SW_SHOW);
    inner.ShowWindow(SW_HIDE);
    EXPECT_FALSE(inner.IsWindowVisible());
}

TEST(TemplateBuild, CarriesTemplateAndControlIds)
{
    CDialog dlg(IDD_OSTREL_UTILITY_DIALOG);
    ASSERT_TRUE(dlg.Create(IDD_OSTREL_UTILITY_DIALOG, nullptr));
    EXPECT_EQ(dlg.GetSafeHwnd()->property("templateId").toInt(), IDD_OSTREL_UTILITY_DIALOG);
    for (int id : {1000, 1001, 1002, 1003})
        EXPECT_NE(FindControl(dlg.GetSafeHwnd(), id), nullptr) << id;
    EXPECT_EQ(Text(dlg, 1002), "Load Default");
    EXPECT_EQ(dlg.GetSafeHwnd()->windowTitle(), "Ostrel_Utility");

    // Positions follow the dialog units of the dialog's own font.
    const fw::DialogBaseUnits base = dlg.GetBaseUnits();
    EXPECT_EQ(FindControl(dlg.GetSafeHwnd(), 1003)->geometry(),
              fw::dialogUnitsToPixels(QRect(411, 274, 62, 24), base));
    EXPECT_EQ(dlg.GetSafeHwnd()->size(), fw::dialogUnitsToPixels(QSize(480, 305), base));
}

// An editable combo box built by hand, as a template would.
class ComboTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* widget = new QComboBox(&parent);
        widget->setEditable(true);
        widget->setInsertPolicy(QComboBox::NoInsert);
        combo.Attach(widget);
        combo.ResetContent();
    }
    QWidget parent;
    CComboBox combo;
};

TEST_F(ComboTest, InsertsAtExplicitPositionsWithoutSelecting)
{
    EXPECT_EQ(combo.InsertString(0, "B"), 0);
    EXPECT_EQ(combo.InsertString(0, "A"), 0);
    EXPECT_EQ(combo.InsertString(2, "C"), 2);
    EXPECT_EQ(combo.GetCount(), 3);
    EXPECT_EQ(combo.GetLBText(0), "A");
    EXPECT_EQ(combo.GetCurSel(), -1);
    EXPECT_EQ(combo.SetCurSel(1), 1);
    EXPECT_EQ(combo.GetCurSel(), 1);
}

TEST_F(ComboTest, TypedTextThatMatchesNoItemSelectsNothing)
{
    combo.InsertString(0, "Disable");
    combo.InsertString(1, "Enable");
    combo.SetCurSel(1);
    auto* widget = qobject_cast<QComboBox*>(combo.GetSafeHwnd());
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
    edit.SetWindowText("13.9 V");
    EXPECT_EQ(widget->cursorPosition(), 0);

    widget->selectAll();
    widget->insert("13.9 V"); // the user typed the same text over it
    ASSERT_TRUE(widget->isModified());
    edit.SetWindowText("13.9 V");
    EXPECT_FALSE(widget->isModified());
    EXPECT_EQ(widget->cursorPosition(), 0);
}

TEST_F(ComboTest, LongListsKeepNoSelectionAndTheTypedText)
{
    auto* widget = qobject_cast<QComboBox*>(combo.GetSafeHwnd());
    widget->setEditText("typed");
    for (int n = 3; n <= 255; ++n)
        combo.InsertString(n - 3, QString::number(n));
    EXPECT_EQ(combo.GetCount(), 253);
    EXPECT_EQ(combo.GetLBText(252), "255");
    EXPECT_EQ(combo.GetCurSel(), -1);
    EXPECT_EQ(widget->currentText(), "typed");
    combo.InsertString(0, "first");
    EXPECT_EQ(combo.SetCurSel(1), 1);
    EXPECT_EQ(widget->currentText(), "3");
}

// Sizes 16 to 256 as drawn (res/icons); a size in between comes from the next larger image.
TEST(IconResource, OffersEverySizeAndGivesEachAsAsked)
{
    const QIcon icon = fw::LoadIconResource(IDR_MAINFRAME);
    EXPECT_EQ(icon.availableSizes(),
              (QList<QSize>{{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}}));
    for (int side : {16, 20, 32, 48, 256}) {
        const QPixmap pm = icon.pixmap(QSize(side, side));
        EXPECT_EQ(pm.size(), QSize(side, side)) << side;
        EXPECT_FALSE(pm.toImage().pixelColor(side / 2, side / 2) == QColor(0, 0, 0, 0)) << side;
    }
    EXPECT_FALSE(icon.pixmap(QSize(32, 32), QIcon::Disabled).isNull());
    EXPECT_TRUE(fw::LoadIconResource(IDR_MAINFRAME + 1).isNull());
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
        dead.reset();
        FlushUiThread();
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

} // namespace
