// The Module page: encodings, Set commands and the staged read.
#include <ostream>
#include <string>
#include <vector>

#include "pages/dialogconfigtab4.h"
#include "res/ids_tab4.h"
#include "res/resource.h"
#include "tests/support/testsupport.h"

// Checks the Module page in the same way: a scripted device answers, the clock is moved by hand,
// and the edits, status texts and call log are compared. The staged read goes through five items
// and then stops, with no periodic phase after it. The Set tests first bring each edit to a known
// text, then click one button and compare the edits before and after. Replies must be scripted
// before the read that uses them, and the log cleared before the click.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using Names = std::vector<std::string>;

// EditTexts returns its texts in this order, and the Bluetooth test spells out its expected list
// by it. Moving an entry means moving that expectation too.
const std::vector<int> kEdits { IDC_EDIT_WWAN, IDC_EDIT_WWAN_WAKEUP, IDC_EDIT_SIM_CARD, IDC_EDIT_WIFI1, IDC_EDIT_WIFI2,
    IDC_EDIT_BT, IDC_EDIT_GPS };
// Five calls serve seven edits, because the WWAN and WiFi calls each fill two. The SIM card is
// read last although its edit stands third in kEdits.
const Names kStagedReads { "GetWWANStatus", "GetWiFiStatus", "GetBTStatus", "GetGPSStatus", "GetSIMCardStatus" };

class ModulePageTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        CreateShown(page, IDD_DIALOG_CONFIG_TAB4);
    }

    void RunStagedRead()
    {
        page.StartRefresh();
        // The fifth read falls at 4 * 100 = 400 ms, so this is the smallest step that finishes the
        // round.
        clock.Advance(400);
    }

    // Takes a snapshot of all seven edits, so a test can compare the page before and after a click
    // and notice a change in a row it did not touch.
    std::vector<QString> EditTexts() const
    {
        std::vector<QString> texts;
        for (int id : kEdits)
            texts.push_back(Text(page, id));
        return texts;
    }

    CDialogConfigTab4 page;
};

// The start choices are fixed in the page and not fetched: the call log is still empty when they
// are checked.
TEST_F(ModulePageTest, StartsWithItsChoicesWhateverTheDeviceHolds)
{
    const QStringList enable { "Disable", "Enable" };
    for (int id :
        { IDC_COMBO_WWAN, IDC_COMBO_WWAN_WAKEUP, IDC_COMBO_WIFI1, IDC_COMBO_WIFI2, IDC_COMBO_BT, IDC_COMBO_GPS })
        EXPECT_EQ(ComboItems(page, id), enable) << id;
    EXPECT_EQ(ComboItems(page, IDC_COMBO_SIM_CARD), (QStringList { "SIM Card 1", "SIM Card 2" }));

    const std::vector<std::pair<int, QString>> selected {
        { IDC_COMBO_WWAN, "Enable" },
        { IDC_COMBO_WWAN_WAKEUP, "Disable" },
        { IDC_COMBO_SIM_CARD, "SIM Card 1" },
        { IDC_COMBO_WIFI1, "Enable" },
        { IDC_COMBO_WIFI2, "Enable" },
        { IDC_COMBO_BT, "Enable" },
        { IDC_COMBO_GPS, "Enable" },
    };
    for (const auto& [id, text] : selected)
        EXPECT_EQ(Text(page, id), text) << id;
    // Compares with seven default-built strings. QString treats null and empty as equal, so an
    // edit holding empty text matches.
    EXPECT_EQ(EditTexts(), std::vector<QString>(kEdits.size()));
    EXPECT_TRUE(CallNames().empty());
}

struct ReadCase {
    const char* name;
    const char* fn;
    fakedev::Reply reply;
    // Must have as many entries as texts, and in the same order, since the test pairs them by
    // index.
    std::vector<int> edits;
    QStringList texts;
};
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class ModulePageRead : public ModulePageTest, public ::testing::WithParamInterface<ReadCase> { };

TEST_P(ModulePageRead, ShowsTheEncodedValueOrQuestionMark)
{
    const ReadCase& c = GetParam();
    fakedev::SetReply(c.fn, c.reply);
    RunStagedRead();
    ASSERT_EQ(c.edits.size(), static_cast<size_t>(c.texts.size()));
    for (size_t i = 0; i < c.edits.size(); ++i)
        EXPECT_EQ(Text(page, c.edits[i]), c.texts[static_cast<int>(i)]) << c.edits[i];
}

// The SIM numbers start at 0, so a reply of 0 shows "SIM Card 1", 1 shows "SIM Card 2" and 2 is
// already "Undefined". GetWiFiStatus yields four values but only the first two are shown: changing
// the last two from 1, 1 to 0, 7 leaves the texts as they were. A result of 2 or -1 counts as
// failure and gives "?" even with valid values.
INSTANTIATE_TEST_SUITE_P(Encodings, ModulePageRead,
    ::testing::Values(ReadCase { "WWANEnableWakeupDisable", "GetWWANStatus", { 1, { 1, 0 } },
                          { IDC_EDIT_WWAN, IDC_EDIT_WWAN_WAKEUP }, { "Enable", "Disable" } },
        ReadCase { "WWANOutOfTable", "GetWWANStatus", { 1, { 2, -1 } }, { IDC_EDIT_WWAN, IDC_EDIT_WWAN_WAKEUP },
            { "Undefined", "Undefined" } },
        ReadCase {
            "WWANFail", "GetWWANStatus", { 0, { 1, 1 } }, { IDC_EDIT_WWAN, IDC_EDIT_WWAN_WAKEUP }, { "?", "?" } },
        ReadCase { "WiFiEnableDisable", "GetWiFiStatus", { 1, { 1, 0, 1, 1 } }, { IDC_EDIT_WIFI1, IDC_EDIT_WIFI2 },
            { "Enable", "Disable" } },
        ReadCase { "WiFiPowerIgnored", "GetWiFiStatus", { 1, { 1, 0, 0, 7 } }, { IDC_EDIT_WIFI1, IDC_EDIT_WIFI2 },
            { "Enable", "Disable" } },
        ReadCase { "WiFiOutOfTable", "GetWiFiStatus", { 1, { -1, 2, 1, 1 } }, { IDC_EDIT_WIFI1, IDC_EDIT_WIFI2 },
            { "Undefined", "Undefined" } },
        ReadCase { "WiFiFail", "GetWiFiStatus", { 0, {} }, { IDC_EDIT_WIFI1, IDC_EDIT_WIFI2 }, { "?", "?" } },
        // Only exactly 1 is success.
        ReadCase { "WiFiResultTwoFails", "GetWiFiStatus", { 2, { 1, 1, 1, 1 } }, { IDC_EDIT_WIFI1, IDC_EDIT_WIFI2 },
            { "?", "?" } },
        ReadCase { "BTDisable", "GetBTStatus", { 1, { 0 } }, { IDC_EDIT_BT }, { "Disable" } },
        ReadCase { "BTEnable", "GetBTStatus", { 1, { 1 } }, { IDC_EDIT_BT }, { "Enable" } },
        ReadCase { "BTTwo", "GetBTStatus", { 1, { 2 } }, { IDC_EDIT_BT }, { "Undefined" } },
        ReadCase { "BTFail", "GetBTStatus", { 0, {} }, { IDC_EDIT_BT }, { "?" } },
        ReadCase { "GPSEnable", "GetGPSStatus", { 1, { 1 } }, { IDC_EDIT_GPS }, { "Enable" } },
        ReadCase { "GPSMinusOne", "GetGPSStatus", { 1, { -1 } }, { IDC_EDIT_GPS }, { "Undefined" } },
        ReadCase { "GPSFail", "GetGPSStatus", { -1, { 1 } }, { IDC_EDIT_GPS }, { "?" } },
        ReadCase { "SIMOne", "GetSIMCardStatus", { 1, { 0 } }, { IDC_EDIT_SIM_CARD }, { "SIM Card 1" } },
        ReadCase { "SIMTwo", "GetSIMCardStatus", { 1, { 1 } }, { IDC_EDIT_SIM_CARD }, { "SIM Card 2" } },
        ReadCase { "SIMValueTwo", "GetSIMCardStatus", { 1, { 2 } }, { IDC_EDIT_SIM_CARD }, { "Undefined" } },
        ReadCase { "SIMMinusOne", "GetSIMCardStatus", { 1, { -1 } }, { IDC_EDIT_SIM_CARD }, { "Undefined" } },
        ReadCase { "SIMFail", "GetSIMCardStatus", { 0, {} }, { IDC_EDIT_SIM_CARD }, { "?" } }),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST_F(ModulePageTest, ReadsHandTheDeviceZeroedOutValues)
{
    RunStagedRead();
    // The lengths differ from call to call, so the zero vector is sized from each call. It checks
    // that no function is handed an uninitialised or left-over value.
    for (const fakedev::Call& call : fakedev::Calls())
        EXPECT_EQ(call.outBefore, std::vector<int32_t>(call.outBefore.size(), 0)) << call.name;
}

struct SetCase {
    const char* name;
    int button;
    void (*choose)(CDialogConfigTab4&);
    const char* setFn;
    // Entry numbers of the row's combos, or -1 for typed text not in the list. SetWiFiControl
    // takes two more values after them, expected to be 1 and 1.
    std::vector<int32_t> args;
    QString success;
    QString failure;
    const char* rereadFn;
};
void PrintTo(const SetCase& c, std::ostream* os)
{
    *os << c.name;
}

class ModulePageSet : public ModulePageTest, public ::testing::WithParamInterface<SetCase> {
protected:
    // Each row starts from a finished staged read with every item known.
    void Prepare()
    {
        // Replies of 1 make every edit read "Enable", or "SIM Card 2" for the SIM card, so that a
        // later reply of 0 is sure to change the text.
        fakedev::SetReply("GetWWANStatus", { 1, { 1, 1 } });
        fakedev::SetReply("GetWiFiStatus", { 1, { 1, 1, 1, 1 } });
        fakedev::SetReply("GetBTStatus", { 1, { 1 } });
        fakedev::SetReply("GetGPSStatus", { 1, { 1 } });
        fakedev::SetReply("GetSIMCardStatus", { 1, { 1 } });
        RunStagedRead();
        // The choice comes after the staged read, and the log is cleared after both, so the tests
        // see only what the click causes.
        GetParam().choose(page);
        fakedev::ClearCalls();
    }
};

// Before the click every edit shows the text for 1. The item's read then answers 0, so its edits
// must change while the others, which are not read again, keep theirs.
TEST_P(ModulePageSet, OnSuccessReportsAndReReadsOnlyItsRow)
{
    const SetCase& c = GetParam();
    Prepare();
    // The re-read answers differently from every other item.
    fakedev::SetReply(c.rereadFn, { 1, { 0, 0, 0, 0 } });
    const std::vector<QString> before = EditTexts();
    Click(page, c.button);
    EXPECT_EQ(CallNames(), (Names { c.setFn, c.rereadFn }));
    const auto sets = fakedev::CallsTo(c.setFn);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].in, c.args);
    EXPECT_EQ(status.texts, std::vector<QString> { c.success });

    const std::vector<QString> after = EditTexts();
    int changed = 0;
    // Each comparison adds 1 if the text changed. Bluetooth, GPS and the SIM card give 1, WWAN and
    // WiFi give 2.
    for (size_t i = 0; i < after.size(); ++i)
        changed += after[i] != before[i];
    EXPECT_GE(changed, 1);
    EXPECT_LE(changed, 2) << "only the row (or pair of rows) that was set";
}

TEST_P(ModulePageSet, OnFailureReportsAndChangesNothing)
{
    const SetCase& c = GetParam();
    // Set before Prepare and still in force at the click, because Prepare scripts only the Get
    // functions.
    fakedev::Fail(c.setFn);
    Prepare();
    const std::vector<QString> before = EditTexts();
    Click(page, c.button);
    // A read after the failed Set would return the same values and leave the edits equal, so it is
    // this look at the log that would reveal it.
    EXPECT_EQ(CallNames(), Names { c.setFn });
    EXPECT_EQ(status.texts, std::vector<QString> { c.failure });
    EXPECT_EQ(EditTexts(), before);
}

TEST_P(ModulePageSet, WithoutMainWindowStillReReads)
{
    const SetCase& c = GetParam();
    // Cleared before Prepare, so the staged read runs without a main window as well.
    app.m_pMainWnd = nullptr;
    Prepare();
    Click(page, c.button);
    EXPECT_EQ(CallNames(), (Names { c.setFn, c.rereadFn }));
    EXPECT_TRUE(status.texts.empty());
}

// Typed text goes out as -1 next to the untouched combo's number: "Sometimes" for the wake-up
// gives { 1, -1 }, as WWAN starts on "Enable". "SIM Card 3" looks like the other entries but is
// not in the list, so it is -1 too. GPSAsStarted chooses nothing and sends the start entry, 1.
INSTANTIATE_TEST_SUITE_P(Commands, ModulePageSet,
    ::testing::Values(
        SetCase { "WWANEnableWakeupDisable", IDC_BUTTON_SET_WWAN,
            [](CDialogConfigTab4& p) {
                Choose(p, IDC_COMBO_WWAN, 1);
                Choose(p, IDC_COMBO_WWAN_WAKEUP, 0);
            },
            "SetWWANControl", { 1, 0 }, "Set WWAN Control Success.", "Set WWAN Control Failed!!!", "GetWWANStatus" },
        SetCase { "WWANTypedWakeup", IDC_BUTTON_SET_WWAN,
            [](CDialogConfigTab4& p) { TypeIntoCombo(p, IDC_COMBO_WWAN_WAKEUP, "Sometimes"); }, "SetWWANControl",
            { 1, -1 }, "Set WWAN Control Success.", "Set WWAN Control Failed!!!", "GetWWANStatus" },
        SetCase { "SIMCard2", IDC_BUTTON_SET_SIM_CARD, [](CDialogConfigTab4& p) { Choose(p, IDC_COMBO_SIM_CARD, 1); },
            "SetSIMCardSelect", { 1 }, "Set SIM Card Select Success.", "Set SIM Card Select Failed!!!",
            "GetSIMCardStatus" },
        SetCase { "SIMTyped", IDC_BUTTON_SET_SIM_CARD,
            [](CDialogConfigTab4& p) { TypeIntoCombo(p, IDC_COMBO_SIM_CARD, "SIM Card 3"); }, "SetSIMCardSelect",
            { -1 }, "Set SIM Card Select Success.", "Set SIM Card Select Failed!!!", "GetSIMCardStatus" },
        SetCase { "WiFiDisableEnable", IDC_BUTTON_SET_WIFI,
            [](CDialogConfigTab4& p) {
                Choose(p, IDC_COMBO_WIFI1, 0);
                Choose(p, IDC_COMBO_WIFI2, 1);
            },
            "SetWiFiControl", { 0, 1, 1, 1 }, "Set WiFi Control Success.", "Set WiFi Control Failed!!!",
            "GetWiFiStatus" },
        SetCase { "WiFiTypedCN4", IDC_BUTTON_SET_WIFI,
            [](CDialogConfigTab4& p) { TypeIntoCombo(p, IDC_COMBO_WIFI1, "On"); }, "SetWiFiControl", { -1, 1, 1, 1 },
            "Set WiFi Control Success.", "Set WiFi Control Failed!!!", "GetWiFiStatus" },
        SetCase { "BTDisable", IDC_BUTTON_SET_BT, [](CDialogConfigTab4& p) { Choose(p, IDC_COMBO_BT, 0); },
            "SetBTControl", { 0 }, "Set BT Control Success.", "Set BT Control Failed!!!", "GetBTStatus" },
        SetCase { "GPSAsStarted", IDC_BUTTON_SET_GPS, [](CDialogConfigTab4&) {}, "SetGPSControl", { 1 },
            "Set GPS Control Success.", "Set GPS Control Failed!!!", "GetGPSStatus" },
        SetCase { "GPSDisable", IDC_BUTTON_SET_GPS, [](CDialogConfigTab4& p) { Choose(p, IDC_COMBO_GPS, 0); },
            "SetGPSControl", { 0 }, "Set GPS Control Success.", "Set GPS Control Failed!!!", "GetGPSStatus" }),
    [](const ::testing::TestParamInfo<SetCase>& info) { return std::string(info.param.name); });

// The rows hold a mix of texts, so a value written to the wrong edit would be noticed. Only the
// Bluetooth reply is changed after the staged read, from 1 to 0, and only the sixth text may go
// from "Enable" to "Disable".
TEST_F(ModulePageTest, SuccessfulBluetoothSetReReadsOnlyBluetooth)
{
    fakedev::SetReply("GetWWANStatus", { 1, { 1, 0 } });
    fakedev::SetReply("GetWiFiStatus", { 1, { 1, 0, 1, 1 } });
    fakedev::SetReply("GetBTStatus", { 1, { 1 } });
    fakedev::SetReply("GetGPSStatus", { 1, { 1 } });
    fakedev::SetReply("GetSIMCardStatus", { 1, { 1 } });
    RunStagedRead();
    fakedev::SetReply("GetBTStatus", { 1, { 0 } });
    Choose(page, IDC_COMBO_BT, 0);
    Click(page, IDC_BUTTON_SET_BT);
    EXPECT_EQ(EditTexts(),
        (std::vector<QString> { "Enable", "Disable", "SIM Card 2", "Enable", "Disable", "Disable", "Enable" }));
    EXPECT_EQ(Text(page, IDC_COMBO_BT), "Disable") << "the user's choice stays";
}

TEST_F(ModulePageTest, StagedReadTakesFiveItemsOneHundredMillisecondsApartThenStops)
{
    page.StartRefresh();
    clock.Advance(0);
    EXPECT_EQ(CallNames(), Names { "GetWWANStatus" }) << "the first item is read at once";
    // Runs far past the last read at 400 ms, so any periodic read would make the log longer than
    // five entries.
    clock.Advance(5000);
    const auto calls = fakedev::Calls();
    ASSERT_EQ(calls.size(), kStagedReads.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].name, kStagedReads[i]);
        EXPECT_EQ(calls[i].timeMs, static_cast<int64_t>(i) * 100);
    }
    // Both timers must be off after the last item, whereas the I/O page goes on with timer 2.
    EXPECT_FALSE(clock.IsArmed(&page, 1));
    EXPECT_FALSE(clock.IsArmed(&page, 2));
}

TEST_F(ModulePageTest, StagedReadIgnoresVisibility)
{
    page.ShowWindow(SW_HIDE);
    RunStagedRead();
    EXPECT_EQ(CallNames(), kStagedReads);
}

// Here the first round is already complete. Even then StartRefresh does nothing until ResetRefresh
// has been called, so the log still holds just the first five names.
TEST_F(ModulePageTest, SecondStartRefreshArmsNothing)
{
    RunStagedRead();
    page.StartRefresh();
    clock.Advance(1000);
    EXPECT_EQ(CallNames(), kStagedReads);
}

// Reset only permits a new round and StartRefresh begins it. The log is not cleared before the
// first check, so it still holds the five names of the first round and a read caused by the reset
// would be a sixth.
TEST_F(ModulePageTest, ResetThenStartReadsEverythingAgain)
{
    RunStagedRead();
    page.ResetRefresh();
    clock.Advance(1000);
    EXPECT_EQ(CallNames(), kStagedReads) << "ResetRefresh alone reads nothing";
    fakedev::ClearCalls();
    page.StartRefresh();
    clock.Advance(1000);
    EXPECT_EQ(CallNames(), kStagedReads);
}

// The reads of 0 and 100 ms are done when the page is reset. The new round must start at
// GetWWANStatus again, and the old round's third read, due at 200 ms, must not slip in as an extra
// GetBTStatus.
TEST_F(ModulePageTest, RestartDuringTheStagedReadBeginsAgainAtTheFirstItem)
{
    page.StartRefresh();
    clock.Advance(150); // two items read, the third due at 200
    page.ResetRefresh();
    page.StartRefresh();
    fakedev::ClearCalls();
    clock.Advance(1000);
    EXPECT_EQ(CallNames(), kStagedReads);
}

} // namespace
