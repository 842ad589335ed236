// The System 1 page: BIOS text, read tables and formats, the staged read and
// the periodic read, the voltage-level Set.
#include <algorithm>
#include <array>
#include <optional>

#include <QAccessible>
#include <QComboBox>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QToolTip>

#include "framework/dialogtemplate.h"
#include "pages/dialogconfigtab1.h"
#include "res/ids_tab1.h"
#include "res/resource.h"
#include "tests/support/testsupport.h"
#include "tests/support/userlocale.h"

namespace {

using Page = CDialogConfigTab1;

// Position in this list is the device code: picking item n sends n, and a read of code n shows
// entry n, so the order matters. The run of blanks is part of the compared text.
const QStringList kVoltageLevels {
    "11.5V / 10.5V       23.0V / 21.0V",
    "12.0V / 11.0V       24.0V / 22.0V",
    "12.5V / 11.0V       25.0V / 22.0V",
    "12.5V / 11.5V       25.0V / 23.0V",
};

// The periodic read cycles through these; the counter behind it is never reset,
// so tests look at the rotation, not at where it starts.
const std::array<std::string, 3> kPollOrder { "GetIgnitionStatus", "GetSupplyVoltage", "GetInputFrequency" };

// Finds the name's index and steps one on, wrapping at the end: "GetInputFrequency" is at 2, and
// (2 + 1) % 3 gives 0, "GetIgnitionStatus". An unknown name, including the empty one Poll returns
// when it saw no call, records a failure and yields an empty string.
std::string NextPolled(const std::string& name)
{
    const auto it = std::find(kPollOrder.begin(), kPollOrder.end(), name);
    EXPECT_NE(it, kPollOrder.end()) << name << " is not a polled read";
    // EXPECT_NE records the failure but does not leave the function. Without this return the end
    // iterator would count as index 3 and (3 + 1) % 3 would give a believable but wrong name.
    if (it == kPollOrder.end())
        return {};
    return kPollOrder[static_cast<size_t>((it - kPollOrder.begin() + 1) % 3)];
}

// Reduces the call record to time and name, so that one comparison checks order, count and spacing
// together. The times are absolute fake-clock times, not offsets from the start of a refresh.
std::vector<std::pair<int64_t, std::string>> TimedCalls()
{
    std::vector<std::pair<int64_t, std::string>> calls;
    for (const fakedev::Call& call : fakedev::Calls())
        calls.emplace_back(call.timeMs, call.name);
    return calls;
}

// Offsets in milliseconds from StartRefresh. They can be compared directly only when the refresh
// starts at clock time 0; a later start has to be added to each entry first.
const std::vector<std::pair<int64_t, std::string>> kStagedRead {
    { 0, "GetMCUVersion" },
    { 100, "GetIgnitionStatus" },
    { 200, "GetSupplyVoltage" },
    { 300, "GetInputFrequency" },
    { 400, "GetPowerType" },
    { 500, "GetStartupShutdownOption" },
};

// Timer 1 of the page drives the staged read and timer 2 the periodic one. Creating the page
// already makes a device call, so BIOS replies have to be set before Open, and tests that compare
// the whole record clear it afterwards.
class System1Test : public DeviceTest {
protected:
    void Open() { CreateShown(page, IDD_DIALOG_CONFIG_TAB1); }
    // Opens the page and runs the staged read to its end, with a clean call record.
    void OpenAndRead()
    {
        Open();
        // Drops the BIOS read made while the page was created.
        fakedev::ClearCalls();
        page.StartRefresh();
        // Exactly 500 ms: the six reads fall at 0 to 500 and the first poll is due at 600, so the
        // record holds staged reads only and the poll is still pending.
        clock.Advance(500);
    }
    // Runs the periodic read until it has read n values; returns the last one.
    std::string Poll(int n)
    {
        std::string last;
        for (int i = 0; i < n; ++i) {
            // Cleared every round, so that the record holds just this tick's read. A caller's
            // earlier record is lost as well.
            fakedev::ClearCalls();
            // Moves exactly to the next due time of the poll timer, whatever the clock shows now.
            // Straight after OpenAndRead that is 600 - 500 = 100 ms, and then 200 ms each round.
            clock.Advance(clock.DueTime(&page, 2) - clock.Now());
            const auto names = CallNames();
            EXPECT_EQ(names.size(), 1u);
            // The EXPECT above does not stop the loop, and back() on an empty vector is undefined.
            if (!names.empty())
                last = names.back();
        }
        return last;
    }

    // GoogleTest builds a new fixture for every test, so field texts left by one test are not seen
    // by the next.
    Page page;
};

TEST_F(System1Test, CreatedPageShowsBiosAndLevelsAndReadsNothingElse)
{
    Open();
    // The BIOS text is read during creation and is not part of the staged read.
    EXPECT_EQ(CallNames(), (std::vector<std::string> { "Get_BIOS_Version_W" }));
    // The one input value is the buffer capacity, 32 UTF-16 units; the BIOS cases below are cut to
    // that length.
    EXPECT_EQ(fakedev::CallsTo("Get_BIOS_Version_W")[0].in, (std::vector<int32_t> { 32 }));
    EXPECT_EQ(Text(page, IDC_EDIT_BIOS_VERSION), "FAKE-BIOS");
    EXPECT_EQ(ComboItems(page, IDC_COMBO_VOLTAGE_LEVEL), kVoltageLevels);
    EXPECT_EQ(ControlAs<QComboBox>(page, IDC_COMBO_VOLTAGE_LEVEL)->currentIndex(), 0);
    EXPECT_EQ(Text(page, IDC_COMBO_VOLTAGE_LEVEL), kVoltageLevels[0]);
    for (int id : { IDC_EDIT_MCU_VERSION, IDC_EDIT_IGNITION, IDC_EDIT_INPUT_VOLTAGE, IDC_EDIT_POWER_TYPE,
             IDC_EDIT_VOLTAGE_LEVEL, IDC_EDIT_INPUT_FREQUENCY })
        EXPECT_EQ(Text(page, id), "") << id;
    // Neither timer runs until StartRefresh is called, so a page that is only created leaves the
    // device alone.
    EXPECT_FALSE(clock.IsArmed(&page, 1));
    EXPECT_FALSE(clock.IsArmed(&page, 2));
}

// The simulator's BIOS version does not fit its field: hovering shows it
// whole, a screen reader reads it whole, the field itself is unchanged.
TEST_F(System1Test, ABiosVersionThatDoesNotFitIsItsFieldsTooltip)
{
    // At 15 units the text fits the 32-unit buffer, so it reaches the page whole; only the width
    // of the field is too small for it.
    fakedev::SetBiosVersion(u"OSTREL-SIM 1.00", 1, true);
    Open();
    auto* bios = ControlAs<QLineEdit>(page, IDC_EDIT_BIOS_VERSION);
    ASSERT_NE(bios, nullptr);
    const QPoint at = bios->rect().center();
    QHelpEvent hover(QEvent::ToolTip, at, bios->mapToGlobal(at));
    // sendEvent delivers the event before it returns, so the tooltip can be checked at once
    // without waiting for a real hover delay.
    QCoreApplication::sendEvent(bios, &hover);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "OSTREL-SIM 1.00");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(bios)->text(QAccessible::Value), "OSTREL-SIM 1.00");
    EXPECT_EQ(bios->text(), "OSTREL-SIM 1.00");
    // The tooltip belongs to the application rather than to this page, so it is taken down before
    // the next test.
    QToolTip::hideText();
}

// One BIOS reply and the text the field must show for it. The terminate flag says whether the fake
// library closes the text with a zero, which separates a short open text from a properly ended
// one.
struct BiosCase {
    std::u16string text;
    uint8_t result;
    bool terminate;
    QString shown;
};

class System1Bios : public System1Test, public ::testing::WithParamInterface<BiosCase> { };

TEST_P(System1Bios, ShowsTheBufferWithinItsCapacity)
{
    const BiosCase& c = GetParam();
    // Has to come before Open, because the page fetches the BIOS text while it is being created.
    fakedev::SetBiosVersion(c.text, c.result, c.terminate);
    Open();
    EXPECT_EQ(Text(page, IDC_EDIT_BIOS_VERSION), c.shown);
}

// 26 capitals, 10 digits and 4 small letters, 8 units more than the buffer takes. No character
// repeats, so a cut at the wrong place changes the result; the right cut ends in "012345".
const std::u16string k40Units = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";

INSTANTIATE_TEST_SUITE_P(Cases, System1Bios,
    ::testing::Values(BiosCase { u"R1.07.2", 1, true, "R1.07.2" },
        // Any non-zero flag is success.
        BiosCase { u"R1.07.2", 0x80, true, "R1.07.2" }, BiosCase { u"R1.07.2", 0, true, "unknown" },
        // The zero-filled buffer ends a short text the library left open.
        BiosCase { u"ABC", 1, false, "ABC" },
        // All 32 units filled, no terminator: shown whole, never read past.
        BiosCase { k40Units.substr(0, 32), 1, false, QString::fromStdU16String(k40Units.substr(0, 32)) },
        BiosCase { k40Units, 1, false, QString::fromStdU16String(k40Units.substr(0, 32)) }));

// What the device sends must not drive the text around it: controls, direction
// overrides and broken UTF-16 show as U+FFFD, one per character.
INSTANTIATE_TEST_SUITE_P(UnsafeText, System1Bios,
    ::testing::Values(BiosCase { u"R1\x1b[2J07", 1, true, QStringLiteral("R1\uFFFD[2J07") },
        BiosCase { u"R1.07\u202Egnp.exe", 1, true, QStringLiteral("R1.07\uFFFDgnp.exe") },
        BiosCase { u"\u2066R1\u2069\u200F", 1, true, QStringLiteral("\uFFFDR1\uFFFD\uFFFD") },
        BiosCase { u"R1\u0085\u007F\u2028\r\n", 1, true, QStringLiteral("R1\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD") },
        BiosCase { u"R1\uFDD0\uFFFF", 1, true, QStringLiteral("R1\uFFFD\uFFFD") },
        // A zero in the middle ends the text, as a terminating zero does.
        BiosCase { std::u16string(u"R1.0\0\x1b"
                                  u"7.2",
                       9),
            1, true, "R1.0" },
        BiosCase { std::u16string { u'R', char16_t(0xD800), u'1', char16_t(0xDC00) }, 1, true,
            QStringLiteral("R\uFFFD1\uFFFD") },
        // A whole pair is one character and stays.
        BiosCase { u"R1 \U0001F697 \u00E9\u4E2D", 1, true, QStringLiteral("R1 \U0001F697 \u00E9\u4E2D") },
        // A pair cut at the buffer's end leaves a lone half.
        BiosCase { k40Units.substr(0, 31) + u"\U0001F697", 1, false,
            QString::fromStdU16String(k40Units.substr(0, 31)) + QChar(0xFFFD) }));

// One scripted reply for one read function, with the field it lands in and the text expected
// there.
struct ReadCase {
    std::string fn;
    fakedev::Reply reply;
    int editId;
    QString shown;
    const char* userLocale = nullptr; // the C library's locale while the page reads, if not C
};

// GoogleTest finds this overload through the namespace of ReadCase and uses it to describe a case
// in its output, so it must stay in the same namespace as the struct.
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.fn << " -> " << c.shown.toStdString();
    // The pointer is null for cases that run in the C locale, and streaming a null char pointer is
    // undefined.
    if (c.userLocale)
        *os << " under " << c.userLocale;
}

class System1Read : public System1Test, public ::testing::WithParamInterface<ReadCase> { };

TEST_P(System1Read, StagedReadShowsTableOrFormat)
{
    const ReadCase& c = GetParam();
    // Declared outside the if so that the locale stays in force until the test ends, through the
    // read and the formatting in OpenAndRead.
    std::optional<UserLocale> locale;
    if (c.userLocale) {
        // If the locale cannot be activated the case fails here; otherwise it could pass under the
        // C locale without testing anything.
        ASSERT_TRUE(locale.emplace(c.userLocale).Active()) << c.userLocale;
    }
    fakedev::SetReply(c.fn, c.reply);
    OpenAndRead();
    EXPECT_EQ(Text(page, c.editId), c.shown);
}

// Result 1, the success value, with a single out-value, which is what each read on this page
// delivers.
fakedev::Reply Ok(int32_t value)
{
    return { 1, { value } };
}
// Result 0 and no out-values, so the page has nothing but the result to go by.
const fakedev::Reply kFailed { 0, {} };
// Only exactly 1 is success.
const fakedev::Reply kOddResult { 2, { 1 } };

// Versions are padded to at least two digits: 7 gives "07", 123 stays whole. Voltages are divided
// by 1000 and shown with one decimal: 12345 becomes 12.345 and then "12.3". 12.25 and 12.75 are
// exact in binary, so they are real ties and go to "12.2" and "12.8". Each table is tried one past
// its last code and at -1, where the text must be "Undefined". On failure the frequency keeps its
// unit, "? Hz", while the other fields show a bare "?".
INSTANTIATE_TEST_SUITE_P(Cases, System1Read,
    ::testing::Values(ReadCase { "GetMCUVersion", Ok(7), IDC_EDIT_MCU_VERSION, "ZR417R07" },
        ReadCase { "GetMCUVersion", Ok(123), IDC_EDIT_MCU_VERSION, "ZR417R123" },
        ReadCase { "GetMCUVersion", Ok(0), IDC_EDIT_MCU_VERSION, "ZR417R00" },
        ReadCase { "GetMCUVersion", kFailed, IDC_EDIT_MCU_VERSION, "?" },
        ReadCase { "GetMCUVersion", kOddResult, IDC_EDIT_MCU_VERSION, "?" },
        ReadCase { "GetIgnitionStatus", Ok(0), IDC_EDIT_IGNITION, "OFF" },
        ReadCase { "GetIgnitionStatus", Ok(1), IDC_EDIT_IGNITION, "ON" },
        ReadCase { "GetIgnitionStatus", Ok(2), IDC_EDIT_IGNITION, "Undefined" },
        ReadCase { "GetIgnitionStatus", Ok(-1), IDC_EDIT_IGNITION, "Undefined" },
        ReadCase { "GetIgnitionStatus", kFailed, IDC_EDIT_IGNITION, "?" },
        ReadCase { "GetSupplyVoltage", Ok(12000), IDC_EDIT_INPUT_VOLTAGE, "12.0 V" },
        ReadCase { "GetSupplyVoltage", Ok(9000), IDC_EDIT_INPUT_VOLTAGE, "9.0 V" },
        ReadCase { "GetSupplyVoltage", Ok(24500), IDC_EDIT_INPUT_VOLTAGE, "24.5 V" },
        ReadCase { "GetSupplyVoltage", Ok(-500), IDC_EDIT_INPUT_VOLTAGE, "-0.5 V" },
        ReadCase { "GetSupplyVoltage", Ok(12345), IDC_EDIT_INPUT_VOLTAGE, "12.3 V" },
        // An exact tie rounds as the C library's printf does: to even.
        ReadCase { "GetSupplyVoltage", Ok(12250), IDC_EDIT_INPUT_VOLTAGE, "12.2 V" },
        ReadCase { "GetSupplyVoltage", Ok(12750), IDC_EDIT_INPUT_VOLTAGE, "12.8 V" },
        // The device's text, not the user's language.
        ReadCase { "GetSupplyVoltage", Ok(12600), IDC_EDIT_INPUT_VOLTAGE, "12.6 V", "de_DE.UTF-8" },
        ReadCase { "GetSupplyVoltage", kFailed, IDC_EDIT_INPUT_VOLTAGE, "?" },
        ReadCase { "GetInputFrequency", Ok(50), IDC_EDIT_INPUT_FREQUENCY, "50 Hz" },
        ReadCase { "GetInputFrequency", Ok(-3), IDC_EDIT_INPUT_FREQUENCY, "-3 Hz" },
        ReadCase { "GetInputFrequency", kFailed, IDC_EDIT_INPUT_FREQUENCY, "? Hz" },
        ReadCase { "GetInputFrequency", kOddResult, IDC_EDIT_INPUT_FREQUENCY, "? Hz" },
        ReadCase { "GetPowerType", Ok(0), IDC_EDIT_POWER_TYPE, "Reserved(9~48V)" },
        ReadCase { "GetPowerType", Ok(1), IDC_EDIT_POWER_TYPE, "9~48V" },
        ReadCase { "GetPowerType", Ok(2), IDC_EDIT_POWER_TYPE, "24V" },
        ReadCase { "GetPowerType", Ok(3), IDC_EDIT_POWER_TYPE, "12V" },
        ReadCase { "GetPowerType", Ok(4), IDC_EDIT_POWER_TYPE, "Undefined" },
        ReadCase { "GetPowerType", Ok(-1), IDC_EDIT_POWER_TYPE, "Undefined" },
        ReadCase { "GetPowerType", kFailed, IDC_EDIT_POWER_TYPE, "?" },
        ReadCase { "GetStartupShutdownOption", Ok(0), IDC_EDIT_VOLTAGE_LEVEL, kVoltageLevels[0] },
        ReadCase { "GetStartupShutdownOption", Ok(1), IDC_EDIT_VOLTAGE_LEVEL, kVoltageLevels[1] },
        ReadCase { "GetStartupShutdownOption", Ok(2), IDC_EDIT_VOLTAGE_LEVEL, "12.5V / 11.0V       25.0V / 22.0V" },
        ReadCase { "GetStartupShutdownOption", Ok(3), IDC_EDIT_VOLTAGE_LEVEL, kVoltageLevels[3] },
        ReadCase { "GetStartupShutdownOption", Ok(4), IDC_EDIT_VOLTAGE_LEVEL, "Undefined" },
        ReadCase { "GetStartupShutdownOption", Ok(-1), IDC_EDIT_VOLTAGE_LEVEL, "Undefined" },
        ReadCase { "GetStartupShutdownOption", kFailed, IDC_EDIT_VOLTAGE_LEVEL, "?" }));

TEST_F(System1Test, EveryReadStartsFromZero)
{
    // A library that reports success without writing leaves 0, not stack garbage.
    OpenAndRead();
    const auto calls = fakedev::Calls();
    ASSERT_EQ(calls.size(), 6u);
    // outBefore is what the page's variable held before the fake wrote to it. Comparing with a
    // one-element vector also checks that each read passes exactly one out-value.
    for (const fakedev::Call& call : calls)
        EXPECT_EQ(call.outBefore, (std::vector<int32_t> { 0 })) << call.name;
    EXPECT_EQ(Text(page, IDC_EDIT_INPUT_FREQUENCY), "0 Hz");
}

TEST_F(System1Test, StagedReadTakesSixTicksHundredMillisecondsApart)
{
    Open();
    fakedev::ClearCalls();
    page.StartRefresh();
    // StartRefresh only arms the timer. The entry at offset 0 runs when the clock is next
    // advanced, not inside the call.
    EXPECT_TRUE(CallNames().empty()) << "the first read waits for the timer";
    clock.Advance(500);
    EXPECT_EQ(TimedCalls(), kStagedRead);
    EXPECT_FALSE(clock.IsArmed(&page, 1));
    // The last staged read hands over from timer 1 to timer 2. The first poll comes 100 ms later,
    // though the polls after it are 200 ms apart.
    EXPECT_EQ(clock.DueTime(&page, 2), 600);
}

TEST_F(System1Test, StagedReadGoesOnWhileHidden)
{
    Open();
    fakedev::ClearCalls();
    page.StartRefresh();
    // Hiding stops the periodic read but must not stop the staged one, or a page hidden early
    // would keep empty fields.
    page.ShowWindow(SW_HIDE);
    clock.Advance(500);
    EXPECT_EQ(TimedCalls(), kStagedRead);
}

TEST_F(System1Test, StartRefreshTwiceArmsOnce)
{
    Open();
    fakedev::ClearCalls();
    page.StartRefresh();
    // The repeated starts fall between the ticks at 0 and 100. If they armed the timer anew or
    // went back to the first item, the times or names after 50 would differ from the plain
    // sequence.
    clock.Advance(50);
    page.StartRefresh();
    page.StartRefresh();
    clock.Advance(450);
    EXPECT_EQ(TimedCalls(), kStagedRead);
}

TEST_F(System1Test, PeriodicReadRotatesThreeValuesEveryTwoHundredMilliseconds)
{
    OpenAndRead();
    fakedev::ClearCalls();
    // From 500 to 1600 there are six ticks, two full turns of the three values.
    clock.Advance(1100); // ticks at 600, 800, ..., 1600
    const auto calls = TimedCalls();
    ASSERT_EQ(calls.size(), 6u);
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].first, 600 + 200 * static_cast<int64_t>(i));
        // The first name can be any of the three, so only the step from one call to the next is
        // checked.
        if (i > 0) {
            EXPECT_EQ(calls[i].second, NextPolled(calls[i - 1].second));
        }
    }
}

TEST_F(System1Test, PeriodicReadShowsItsValues)
{
    // The staged read shows "OFF", "24.5 V" and "60 Hz" from these replies. The replies set after
    // it lead to different texts, so the final fields can only come from the polls.
    fakedev::SetReply("GetIgnitionStatus", Ok(0));
    fakedev::SetReply("GetSupplyVoltage", Ok(24500));
    fakedev::SetReply("GetInputFrequency", Ok(60));
    OpenAndRead();
    fakedev::SetReply("GetIgnitionStatus", Ok(1));
    fakedev::SetReply("GetSupplyVoltage", kFailed);
    fakedev::Fail("GetInputFrequency");
    // Three polls reach each value once, wherever the rotation happens to start.
    Poll(3);
    EXPECT_EQ(Text(page, IDC_EDIT_IGNITION), "ON");
    EXPECT_EQ(Text(page, IDC_EDIT_INPUT_VOLTAGE), "?");
    EXPECT_EQ(Text(page, IDC_EDIT_INPUT_FREQUENCY), "? Hz");
}

TEST_F(System1Test, HiddenPageReadsNothingAndResumesTheRotation)
{
    OpenAndRead();
    const std::string last = Poll(2);
    page.ShowWindow(SW_HIDE);
    fakedev::ClearCalls();
    // Ten ticks at 200 ms. If the counter moved on while the page was hidden it would end 10 % 3 =
    // 1 place further, and the next poll would not be the successor of the last one.
    clock.Advance(2000);
    EXPECT_TRUE(CallNames().empty());
    EXPECT_TRUE(clock.IsArmed(&page, 2)) << "the poll timer keeps ticking";
    page.ShowWindow(SW_SHOW);
    EXPECT_EQ(Poll(1), NextPolled(last));
}

TEST_F(System1Test, ResetAndStartReadEverythingAgainWithThePollCounterKept)
{
    fakedev::SetReply("GetMCUVersion", Ok(7));
    OpenAndRead();
    // One full turn and one step more, so the rotation is not back where this test found it and a
    // counter put back to that point would be noticed.
    const std::string last = Poll(4);
    // Hidden, so that the restarted staged read is not interleaved with polls.
    page.ShowWindow(SW_HIDE);
    fakedev::SetReply("GetMCUVersion", Ok(8));
    fakedev::ClearCalls();
    // The clock stands at 1200 here: 500 for the staged read, then polls at 600, 800, 1000 and
    // 1200. The expected times are shifted by this amount.
    const int64_t start = clock.Now();
    // StartRefresh is ignored while a refresh is under way, so the reset has to come first. It
    // makes no device call itself.
    page.ResetRefresh();
    EXPECT_TRUE(CallNames().empty());
    page.StartRefresh();
    clock.Advance(500);
    auto expected = kStagedRead;
    for (auto& [time, name] : expected)
        time += start;
    EXPECT_EQ(TimedCalls(), expected);
    EXPECT_EQ(Text(page, IDC_EDIT_MCU_VERSION), "ZR417R08");
    page.ShowWindow(SW_SHOW);
    EXPECT_EQ(Poll(1), NextPolled(last));
}

TEST_F(System1Test, RestartDuringTheStagedReadBeginsAtTheFirstItem)
{
    Open();
    fakedev::ClearCalls();
    page.StartRefresh();
    // The reads at 0, 100 and 200 are done; carrying on from there would read "GetInputFrequency"
    // next.
    clock.Advance(200); // three items read
    page.ResetRefresh();
    page.StartRefresh();
    fakedev::ClearCalls();
    // Advancing by 0 runs what is already due, which is the first tick of the restarted read.
    clock.Advance(0);
    EXPECT_EQ(CallNames(), (std::vector<std::string> { "GetMCUVersion" }));
}

TEST_F(System1Test, GetButtonReadsThePowerTypeOnly)
{
    fakedev::SetReply("GetPowerType", Ok(2));
    Open();
    fakedev::ClearCalls();
    // The button reads at once, without a timer and without StartRefresh having been called.
    Click(page, IDC_BUTTON_GET_POWER_TYPE);
    EXPECT_EQ(CallNames(), (std::vector<std::string> { "GetPowerType" }));
    EXPECT_EQ(Text(page, IDC_EDIT_POWER_TYPE), "24V");
    // A read on request leaves the status line alone; only Set commands report there.
    EXPECT_TRUE(status.texts.empty());
}

// Records each status text with the number of device calls made before it.
class OrderedStatus final : public CWnd, public CStatusLineOwner {
public:
    // The count taken at this moment gives the order: 1 means the text went out after the Set and
    // before the read-back, 2 would mean after both.
    void SetStatusLineText(const QString& text) override { writes.emplace_back(text, fakedev::Calls().size()); }
    std::vector<std::pair<QString, size_t>> writes;
};

// The sent value equals the choice in each case, including -1 for a typed text.
struct SetCase {
    int choice; // item picked, or -1 to type text that matches no item
    int32_t result;
    int32_t sent;
    QString statusText;
    bool readBack;
};

class System1Set : public System1Test, public ::testing::WithParamInterface<SetCase> { };

TEST_P(System1Set, SendsTheSelectionAndReportsOnce)
{
    const SetCase& c = GetParam();
    OrderedStatus recorder;
    app.m_pMainWnd = &recorder;
    // No successful case picks item 3, so entry 3 in the field must come from the device and not
    // from the combo box.
    fakedev::SetReply("GetStartupShutdownOption", Ok(3));
    Open();
    // A marker for an untouched field. No staged read runs here, so only the Set's read-back can
    // replace it.
    ControlAs<QLineEdit>(page, IDC_EDIT_VOLTAGE_LEVEL)->setText("before");
    if (c.choice >= 0)
        Choose(page, IDC_COMBO_VOLTAGE_LEVEL, c.choice);
    else
        TypeIntoCombo(page, IDC_COMBO_VOLTAGE_LEVEL, "13V");
    const QString shownChoice = Text(page, IDC_COMBO_VOLTAGE_LEVEL);
    // Drops the BIOS read, so that the Set is call 0 and the recorded count starts from it.
    fakedev::ClearCalls();
    fakedev::SetReply("SetStartupShutdownOption", { c.result, {} });

    Click(page, IDC_BUTTON_SET_STARTUP_SHUTDOWN);

    const auto calls = fakedev::Calls();
    ASSERT_GE(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "SetStartupShutdownOption");
    EXPECT_EQ(calls[0].in, (std::vector<int32_t> { c.sent }));
    // The text goes out before the read-back.
    EXPECT_EQ(recorder.writes, (std::vector<std::pair<QString, size_t>> { { c.statusText, 1u } }));
    if (c.readBack) {
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[1].name, "GetStartupShutdownOption");
        EXPECT_EQ(Text(page, IDC_EDIT_VOLTAGE_LEVEL), kVoltageLevels[3]);
    } else {
        EXPECT_EQ(calls.size(), 1u);
        EXPECT_EQ(Text(page, IDC_EDIT_VOLTAGE_LEVEL), "before");
    }
    EXPECT_EQ(Text(page, IDC_COMBO_VOLTAGE_LEVEL), shownChoice) << "the choice stays";
    app.m_pMainWnd = &status;
}

// Result 2 fails like 0, as only exactly 1 is success. With nothing selected the page still sends
// -1 and lets the device's result decide: with result 1 it reports success and reads back.
INSTANTIATE_TEST_SUITE_P(Cases, System1Set,
    ::testing::Values(SetCase { 2, 1, 2, "Set Startup Shutdown Option Success.", true },
        SetCase { 0, 1, 0, "Set Startup Shutdown Option Success.", true },
        SetCase { 3, 0, 3, "Set Startup Shutdown Option Failed!!!", false },
        SetCase { 1, 2, 1, "Set Startup Shutdown Option Failed!!!", false },
        SetCase { -1, 0, -1, "Set Startup Shutdown Option Failed!!!", false },
        SetCase { -1, 1, -1, "Set Startup Shutdown Option Success.", true }));

TEST_F(System1Test, SetWithoutMainWindowStillReadsBack)
{
    // Without a main window there is nowhere to report to. The Set and its read-back must go ahead
    // all the same, and the fixture's own status object must receive nothing.
    app.m_pMainWnd = nullptr;
    fakedev::SetReply("GetStartupShutdownOption", Ok(2));
    Open();
    fakedev::ClearCalls();
    Click(page, IDC_BUTTON_SET_STARTUP_SHUTDOWN);
    EXPECT_EQ(CallNames(), (std::vector<std::string> { "SetStartupShutdownOption", "GetStartupShutdownOption" }));
    EXPECT_EQ(Text(page, IDC_EDIT_VOLTAGE_LEVEL), kVoltageLevels[2]);
    EXPECT_TRUE(status.texts.empty());
}

} // namespace
