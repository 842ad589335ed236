// The page type on a small page of the test's own: the staged read and the
// poll rotation on the virtual clock, reads and Set commands from tables, and
// the C library's formatting.
#include <stdexcept>
#include <string>
#include <vector>

#include <QComboBox>
#include <QSlider>

#include "framework/resources.h"
#include "pages/configpage.h"
#include "tests/support/testsupport.h"

namespace {

// Drives a configuration page on a four-control dialog against two fake library functions and a
// virtual clock. GetTwo and SetFour log their names in g_calls and answer from g_result and
// g_values, so a test sets those globals, calls a page method, then checks the logged calls, the
// control texts and the status messages. CTestPage adds a letter to reads for each scheduled step,
// and nothing scheduled happens until the test advances the clock. SetUp resets g_calls, g_result
// and g_values before each test, while the shared poll counter runs on from one test to the next.
enum : int {
    IDD_TEST_PAGE = 960,
    IDC_TEST_EDIT_A = 1,
    IDC_TEST_EDIT_B = 2,
    IDC_TEST_COMBO = 3,
    IDC_TEST_TRACKBAR = 4,
};

const fw::DialogTemplate& TestPageTemplate()
{
    using namespace fw::style;
    static const fw::DialogTemplate tpl { IDD_TEST_PAGE, QString(), 0, 0, 200, 100, Child,
        QStringLiteral("MS Shell Dlg"), 8,
        {
            { fw::ControlKind::Edit, IDC_TEST_EDIT_A, {}, 7, 7, 60, 14, Visible | Border },
            { fw::ControlKind::Edit, IDC_TEST_EDIT_B, {}, 7, 27, 60, 14, Visible | Border },
            { fw::ControlKind::ComboBox, IDC_TEST_COMBO, {}, 80, 7, 60, 150, Visible | DropDown | VScroll },
            { fw::ControlKind::Trackbar, IDC_TEST_TRACKBAR, {}, 80, 27, 88, 15, Visible },
        } };
    return tpl;
}

// What the page's "library" did and will answer.
std::vector<std::string> g_calls;
// The tests count exactly 1 as success: 0, 2 and -1 are each expected to be handled as failures.
int32_t g_result = 1;
// Left empty, it makes GetTwo leave its out-values as the caller set them.
std::vector<int32_t> g_values;
std::vector<int32_t> g_outBefore;
// SetUp does not clear this; SetFour replaces it whole, so it has meaning only after a Set in the
// same test.
std::vector<int32_t> g_args;

int32_t GetTwo(int32_t* a, int32_t* b)
{
    g_calls.push_back("GetTwo");
    g_outBefore = { *a, *b };
    // The values are written whatever g_result says, so a test of a failing read can show that
    // they are ignored.
    if (g_values.size() >= 2) {
        *a = g_values[0];
        *b = g_values[1];
    }
    return g_result;
}

int32_t SetFour(int32_t a, int32_t b, int32_t c, int32_t d)
{
    g_calls.push_back("SetFour");
    g_args = { a, b, c, d };
    return g_result;
}

constexpr std::array<const char16_t*, 2> kTable { u"Zero", u"One" };

// The rows stand in the order of GetTwo's parameters. The second row adds its own failure text and
// a trackbar that follows the value; the first names no failure text and is expected to show "?".
const pages::ReadSpec kReadTwo { pages::CallWithOutValues<GetTwo>,
    { { IDC_TEST_EDIT_A, pages::ValueText::Table(kTable) },
        { IDC_TEST_EDIT_B, pages::ValueText::Format("%d units"), u"? units", IDC_TEST_TRACKBAR } } };
// The arguments stand in the order of SetFour's parameters. The combo box serves twice, the second
// time with 3 added, so index 0 is sent as 0 and 3. The last member names the read that follows a
// successful Set.
const pages::SetSpec kSetFour { pages::CallWithArguments<SetFour>,
    { pages::SetArg::Selection(IDC_TEST_COMBO), pages::SetArg::Selection(IDC_TEST_COMBO, 3),
        pages::SetArg::Position(IDC_TEST_TRACKBAR), pages::SetArg::Constant(7) },
    u"Set Four Success.", u"Set Four Failed!!!", &kReadTwo };

// Staged: A, B, C, 100 ms apart; polled: A, B every 200 ms, the first 300 ms
// after the last staged read. Every test page shares one counter.
uint32_t s_nPollCount = 0;

class CTestPage : public CConfigPage {
public:
    CTestPage()
        : CConfigPage(IDD_TEST_PAGE, nullptr, kSchedule)
    {
    }
    std::vector<std::string> reads;

    void ReadTwo() { RunRead(kReadTwo); }
    bool SetFourNow() { return RunSet(kSetFour); }
    uint32_t Step() const { return m_nRefreshStep; }
    bool Started() const { return m_bRefreshStarted; }

protected:
    // Gives the controls the starting state the tests count on: item 1 selected in the combo box
    // and the trackbar at 4 in a range of 0 to 10. A failed read must leave that 4 alone, and a
    // Set without other input sends it.
    bool OnInitDialog() override
    {
        CConfigPage::OnInitDialog();
        CComboBox combo;
        combo.Attach(GetDlgItem(IDC_TEST_COMBO));
        pages::FillList(combo, kTable, 1);
        CSliderCtrl trackbar;
        trackbar.Attach(GetDlgItem(IDC_TEST_TRACKBAR));
        trackbar.SetRange(0, 10);
        trackbar.SetPos(4);
        return true;
    }
    void UpdateA() { reads.push_back("A"); }
    void UpdateB() { reads.push_back("B"); }
    void UpdateC() { reads.push_back("C"); }

private:
    static const RefreshSchedule kSchedule;
};

// Started at time 0, this gives staged reads at 0, 100 and 200, then polls at 200 + 300 = 500, 700
// and 900.
const CConfigPage::RefreshSchedule CTestPage::kSchedule {
    .staged = { ReadStep(&CTestPage::UpdateA), ReadStep(&CTestPage::UpdateB), ReadStep(&CTestPage::UpdateC) },
    .nStagedSpacingMs = 100,
    .poll = { ReadStep(&CTestPage::UpdateA), ReadStep(&CTestPage::UpdateB) },
    .nPollDelayMs = 300,
    .nPollPeriodMs = 200,
    .pPollCount = &s_nPollCount,
};

class ConfigPageTest : public DeviceTest {
protected:
    // The template must be registered before CreateShown, which makes the page from its number.
    // s_nPollCount is left as it is, so tests compare it with a value taken at their own start.
    void SetUp() override
    {
        DeviceTest::SetUp();
        fw::RegisterDialogTemplate(TestPageTemplate());
        g_calls.clear();
        g_result = 1;
        g_values.clear();
        CreateShown(page, IDD_TEST_PAGE);
    }

    // The reads with the time each was made.
    std::vector<std::pair<int64_t, std::string>> timed;
    // Moves the clock one millisecond at a time so that each read gets the exact time of its tick.
    // Reads made before the call are not picked up, and a tick due at the current moment would be
    // stamped one later, so a caller adds a read at time 0 by hand.
    void Record(CTestPage& p, int64_t until)
    {
        while (clock.Now() < until) {
            const size_t before = p.reads.size();
            clock.Advance(1);
            for (size_t i = before; i < p.reads.size(); ++i)
                timed.emplace_back(clock.Now(), p.reads[i]);
        }
    }

    CTestPage page;
};

TEST_F(ConfigPageTest, StagedReadTakesItsStepsAtTheirSpacingThenPollsAfterTheDelay)
{
    page.StartRefresh();
    EXPECT_TRUE(page.Started());
    EXPECT_EQ(page.Step(), 0u);
    EXPECT_EQ(clock.DueTime(&page, CConfigPage::kTimerStaged), 0) << "armed with period 0";
    clock.Advance(0);
    EXPECT_EQ(page.reads, (std::vector<std::string> { "A" }));
    timed.emplace_back(0, "A");
    Record(page, 1000);
    // The polled letters are taken from the page itself, because the shared counter decides
    // whether A or B comes first and earlier tests may have moved it. Only the times are fixed
    // here; the alternation is checked below.
    const std::vector<std::pair<int64_t, std::string>> expected { { 0, "A" }, { 100, "B" }, { 200, "C" },
        { 500, page.reads[3] }, { 700, page.reads[4] }, { 900, page.reads[5] } };
    EXPECT_EQ(timed, expected);
    EXPECT_NE(page.reads[3], page.reads[4]) << "the rotation alternates";
    EXPECT_EQ(page.reads[3], page.reads[5]);
    EXPECT_FALSE(clock.IsArmed(&page, CConfigPage::kTimerStaged));
    EXPECT_EQ(page.Step(), 3u);
}

TEST_F(ConfigPageTest, StartRefreshWhileArmedDoesNothing)
{
    page.StartRefresh();
    clock.Advance(150);
    // At 150 the next tick is due at 200. Had this call started over, C would not be the third
    // read at that moment.
    page.StartRefresh();
    clock.Advance(50);
    EXPECT_EQ(page.reads, (std::vector<std::string> { "A", "B", "C" }));
}

TEST_F(ConfigPageTest, ResetThenStartReadsFromTheFirstStepWhilePollingGoesOn)
{
    page.StartRefresh();
    clock.Advance(100); // A and B read
    // Clears only the started flag. The staged timer stays armed and the step stays 2, so C is
    // still read at 200.
    page.ResetRefresh();
    EXPECT_FALSE(page.Started());
    EXPECT_EQ(page.Step(), 2u) << "reset touches nothing else";
    clock.Advance(50);
    EXPECT_EQ(page.reads.size(), 2u) << "the pending tick still comes";
    clock.Advance(50);
    EXPECT_EQ(page.reads.size(), 3u);
    // Starts again at 200, after C armed the poll timer for 500. The new steps fall at 200, 300
    // and 400, and the last of them moves the first poll to 700, before the old one came due.
    page.StartRefresh();
    page.reads.clear();
    clock.Advance(200);
    EXPECT_EQ(page.reads, (std::vector<std::string> { "A", "B", "C" }));
    EXPECT_EQ(clock.DueTime(&page, CConfigPage::kTimerPoll), clock.Now() + 300) << "the poll timer re-armed";
}

TEST_F(ConfigPageTest, HiddenPageKeepsItsPollTimerAndTheCounterStandsStill)
{
    page.StartRefresh();
    clock.Advance(500); // staged reads, then the first poll
    const std::string last = page.reads.back();
    page.ShowWindow(SW_HIDE);
    const size_t before = page.reads.size();
    // Ten poll periods pass while the page is hidden, and none of them may read.
    clock.Advance(2000);
    EXPECT_EQ(page.reads.size(), before);
    EXPECT_TRUE(clock.IsArmed(&page, CConfigPage::kTimerPoll));
    page.ShowWindow(SW_SHOW);
    clock.Advance(200);
    ASSERT_EQ(page.reads.size(), before + 1);
    EXPECT_NE(page.reads.back(), last) << "the rotation resumes where it stopped";
}

TEST_F(ConfigPageTest, OnePollCounterPerPageKindNeverReset)
{
    // A second page of the same type has its own timers and its own reads list but the same
    // s_nPollCount.
    CTestPage other;
    other.SetServices(services);
    ASSERT_TRUE(other.Create(IDD_TEST_PAGE, nullptr));
    other.ShowWindow(SW_SHOW);
    const uint32_t start = s_nPollCount;
    page.StartRefresh();
    clock.Advance(500);
    EXPECT_EQ(s_nPollCount, start + 1);
    // The hidden first page stops counting, so the next increase can come only from the other
    // page.
    page.ShowWindow(SW_HIDE);
    other.StartRefresh();
    clock.Advance(500); // the other page's first poll: the counter is shared
    EXPECT_EQ(s_nPollCount, start + 2);
    // Two successive counter values pick different steps of the two-step rotation, even though
    // different pages used them.
    EXPECT_NE(other.reads.back(), page.reads.back());
    other.ResetRefresh();
    other.StartRefresh();
    EXPECT_EQ(s_nPollCount, start + 2) << "never reset";
}

TEST_F(ConfigPageTest, OtherTimersAreNotThePagesBusiness)
{
    page.SetTimer(7, 10);
    clock.Advance(100);
    EXPECT_TRUE(page.reads.empty());
}

TEST_F(ConfigPageTest, ReadShowsEachValueInItsEditAndMovesTheTrackbarAfterwards)
{
    // 1 picks kTable[1], "One". 15 is printed unchanged, while the trackbar stops at its maximum
    // of 10.
    g_values = { 1, 15 };
    page.ReadTwo();
    EXPECT_EQ(g_calls, (std::vector<std::string> { "GetTwo" }));
    EXPECT_EQ(g_outBefore, (std::vector<int32_t> { 0, 0 })) << "out-values start at 0";
    EXPECT_EQ(Text(page, IDC_TEST_EDIT_A), "One");
    EXPECT_EQ(Text(page, IDC_TEST_EDIT_B), "15 units") << "the edit shows the raw value";
    EXPECT_EQ(ControlAs<QSlider>(page, IDC_TEST_TRACKBAR)->value(), 10) << "the trackbar clamps it";

    // -1 lies outside kTable and shows as "Undefined", but the read itself succeeded, so the
    // trackbar still moves to 2.
    g_values = { -1, 2 };
    page.ReadTwo();
    EXPECT_EQ(Text(page, IDC_TEST_EDIT_A), "Undefined");
    EXPECT_EQ(ControlAs<QSlider>(page, IDC_TEST_TRACKBAR)->value(), 2);
}

TEST_F(ConfigPageTest, FailedReadShowsEachFailureTextAndLeavesTheTrackbar)
{
    for (int32_t result : { 0, 2, -1 }) {
        g_result = result;
        g_values = { 1, 9 };
        page.ReadTwo();
        EXPECT_EQ(Text(page, IDC_TEST_EDIT_A), "?") << result;
        EXPECT_EQ(Text(page, IDC_TEST_EDIT_B), "? units") << result;
        EXPECT_EQ(ControlAs<QSlider>(page, IDC_TEST_TRACKBAR)->value(), 4) << result;
    }
}

TEST_F(ConfigPageTest, SetSendsItsArgumentsReportsAndReadsBack)
{
    Choose(page, IDC_TEST_COMBO, 0);
    ControlAs<QSlider>(page, IDC_TEST_TRACKBAR)->setValue(6);
    g_values = { 0, 3 };
    EXPECT_TRUE(page.SetFourNow());
    EXPECT_EQ(g_calls, (std::vector<std::string> { "SetFour", "GetTwo" }));
    // Index 0, index 0 + 3, position 6 and the constant 7.
    EXPECT_EQ(g_args, (std::vector<int32_t> { 0, 3, 6, 7 }));
    EXPECT_EQ(status.texts, (std::vector<QString> { "Set Four Success." }));
    EXPECT_EQ(Text(page, IDC_TEST_EDIT_B), "3 units");
}

TEST_F(ConfigPageTest, FailedSetReportsAndReadsNothing)
{
    // Typed text that matches no item leaves the selection at -1, so the second argument becomes
    // -1 + 3 = 2.
    TypeIntoCombo(page, IDC_TEST_COMBO, "Two");
    g_result = 0;
    EXPECT_FALSE(page.SetFourNow());
    EXPECT_EQ(g_calls, (std::vector<std::string> { "SetFour" }));
    EXPECT_EQ(g_args, (std::vector<int32_t> { -1, 2, 4, 7 })) << "nothing selected is -1, offsets still added";
    EXPECT_EQ(status.texts, (std::vector<QString> { "Set Four Failed!!!" }));
    EXPECT_EQ(Text(page, IDC_TEST_EDIT_A), "");
}

TEST_F(ConfigPageTest, SetWithoutMainWindowStillReadsBack)
{
    // With no main window there is nowhere to report to, yet the return value and the read-back
    // must stay the same.
    app.m_pMainWnd = nullptr;
    EXPECT_TRUE(page.SetFourNow());
    EXPECT_EQ(g_calls, (std::vector<std::string> { "SetFour", "GetTwo" }));
    EXPECT_TRUE(status.texts.empty());
}

// A vocabulary entry of the test's own: read texts with a gap, a C format
// with a divisor.
constexpr catalogue::Name kGapNames[] = { { 0, "Zero" }, { 2, "Two" } };
constexpr catalogue::Name kShuffledNames[] = { { 1, "One" }, { 0, "Zero" } };

catalogue::Entry TestEntry(catalogue::Format format)
{
    catalogue::Entry entry {};
    entry.key = "test";
    entry.format = format;
    return entry;
}

TEST(VocabularyText, NamedValuesAreLookedUpByValueAndUndefinedOutside)
{
    catalogue::Entry named = TestEntry(catalogue::Format::Named);
    named.names = kGapNames;
    const pages::ValueText text = pages::ValueText::Of(named);
    EXPECT_EQ(text(0), "Zero");
    // The second entry, at index 1, has the value 2: the look-up goes by value, not by position.
    EXPECT_EQ(text(2), "Two");
    EXPECT_EQ(text(1), "Undefined");
    EXPECT_EQ(text(-1), "Undefined");

    catalogue::Entry scaled = TestEntry(catalogue::Format::Printf);
    scaled.cformat = "%2.1f V";
    scaled.divisor = 1000.0;
    EXPECT_EQ(pages::ValueText::Of(scaled)(12250), "12.2 V") << "a tie rounds to even";

    EXPECT_THROW(pages::ValueText::Of(TestEntry(catalogue::Format::Text)), std::invalid_argument);
    EXPECT_THROW(pages::Vocabulary("no_such_key"), std::out_of_range);
}

// The list position is what a Set sends: a list out of value order would
// send the wrong values, so it is refused rather than shown.
TEST_F(ConfigPageTest, ListFromTheVocabularyMustStandInValueOrder)
{
    CComboBox combo;
    combo.Attach(page.GetDlgItem(IDC_TEST_COMBO));
    // Position 0 holds the value 1 in the first list, and position 1 holds the value 2 in the
    // second.
    EXPECT_THROW(pages::FillList(combo, kShuffledNames), std::logic_error);
    EXPECT_THROW(pages::FillList(combo, kGapNames), std::logic_error);
    constexpr catalogue::Name kOrdered[] = { { 0, "Zero" }, { 1, "One" } };
    // The page already filled this box when it was created, so finding exactly two items shows
    // that filling replaces the old list.
    pages::FillList(combo, kOrdered, 1);
    EXPECT_EQ(ComboItems(page, IDC_TEST_COMBO), (QStringList { "Zero", "One" }));
    EXPECT_EQ(combo.GetCurSel(), 1);
}

struct FormatCase {
    const char* format;
    // 0.0 marks a case without scaling, where the integer goes to the format as it is.
    double divisor;
    int32_t value;
    const char* text; // what the C library prints
};

// GoogleTest finds this by argument-dependent look-up and uses it to print a failing parameter.
void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.format << " of " << c.value;
}

class CFormatting : public ::testing::TestWithParam<FormatCase> { };

TEST_P(CFormatting, MatchesTheCLibrary)
{
    const FormatCase& c = GetParam();
    const pages::ValueText text
        = c.divisor != 0.0 ? pages::ValueText::Scaled(c.format, c.divisor) : pages::ValueText::Format(c.format);
    EXPECT_EQ(text(c.value), QString::fromUtf8(c.text));
}

// 250 / 1000 is exactly 0.25, a tie like 12.25, so it prints as 0.2, and its negative as -0.2.
INSTANTIATE_TEST_SUITE_P(Cases, CFormatting,
    ::testing::Values(FormatCase { "%2.1f V", 1000.0, 12250, "12.2 V" }, // a tie rounds to even
        FormatCase { "%2.1f V", 1000.0, 12350, "12.3 V" }, // 12.35 lies just below the tie
        FormatCase { "%2.1f V", 1000.0, 250, "0.2 V" }, FormatCase { "%2.1f V", 1000.0, -250, "-0.2 V" },
        FormatCase { "%2.1f V", 1000.0, 0, "0.0 V" }, FormatCase { "ZR417R%02d", 0.0, 7, "ZR417R07" },
        FormatCase { "%d\u00B0C", 0.0, -5, "-5\u00B0C" }));

} // namespace
