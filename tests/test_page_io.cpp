// The I/O page: encodings, trackbars, Set commands and the refresh schedule.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <QAbstractSlider>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include "pages/dialogconfigtab3.h"
#include "res/ids_tab3.h"
#include "res/resource.h"
#include "tests/support/testsupport.h"

// Drives the I/O page against a scripted device and a hand-moved clock, then checks its edits,
// combos, trackbars, status texts and the log of device calls. A test scripts replies, starts the
// staged read or clicks a button, and lets time pass with clock.Advance. Table tests run one row
// per test, each on a new page. ClearCalls empties the log, so set-up calls must be made before it
// to stay out of the result. The QString printer sits in the global namespace because
// argument-dependent lookup searches there for it.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using Names = std::vector<std::string>;

// The order matters: tests compare this list element by element with the call log, and entry i is
// expected i * 100 ms after the start, so GetAutoBacklightStatus, entry 6, comes at 600 ms.
const Names kStagedReads { "GetMDOStatus", "GetMDIStatus", "GetWakeOnLanStatus", "GetPanelBrightness", "GetAudioVolume",
    "GetAudioMuteStatus", "GetAutoBacklightStatus" };

// Tells periodic reads from the rest by name alone. Both names also open the staged read, so a
// caller must clear the log after a staged read, or separate the two kinds by time.
bool IsPoll(const std::string& name)
{
    return name == "GetMDOStatus" || name == "GetMDIStatus";
}

// GoogleTest builds a new fixture for each test, so choices, trackbar positions and timers never
// carry over from one test to the next.
class IOPageTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // The page is created and shown but StartRefresh is left to the tests, so a test that
        // never calls it sees only the device calls its own clicks cause.
        CreateShown(page, IDD_DIALOG_CONFIG_TAB3);
    }

    // Reads all seven items; the periodic phase is due 100 ms later.
    void RunStagedRead()
    {
        page.StartRefresh();
        // The seven reads fall at 0, 100 and so on up to 600 ms, so 600 is the smallest step that
        // includes the last one. It also stops short of the first periodic read at 700, which
        // keeps the log free of polls.
        clock.Advance(600);
    }

    QSlider* Slider(int id) { return ControlAs<QSlider>(page, id); }

    // As a member of the derived fixture, the page is destroyed before the DeviceTest base part.
    CDialogConfigTab3 page;
};

// Pins the state the other tests build on. The position of a text in its list is the number that a
// Set command later sends, so reordering "Low" and "High" would change what reaches the device.
TEST_F(IOPageTest, StartsWithItsChoicesAndTrackbarsAndReadsNothing)
{
    const std::vector<std::pair<int, QStringList>> items {
        { IDC_COMBO_GPO1, { "Low", "High" } },
        { IDC_COMBO_GPO2, { "Low", "High" } },
        { IDC_COMBO_WAKE_ON_LAN, { "Disable", "Enable" } },
        { IDC_COMBO_AUTO_BACKLIGHT, { "Disable", "Enable" } },
        { IDC_COMBO_SPEAKER, { "Unmute", "Mute" } },
    };
    for (const auto& [id, texts] : items)
        EXPECT_EQ(ComboItems(page, id), texts) << id;
    // Both outputs start on entry 1, unlike the combos below, which start on entry 0. This is why
    // a Set MDO without any choice sends { 1, 1 }.
    EXPECT_EQ(Text(page, IDC_COMBO_GPO1), "High");
    EXPECT_EQ(Text(page, IDC_COMBO_GPO2), "High");
    EXPECT_EQ(Text(page, IDC_COMBO_WAKE_ON_LAN), "Disable");
    EXPECT_EQ(Text(page, IDC_COMBO_AUTO_BACKLIGHT), "Disable");
    EXPECT_EQ(Text(page, IDC_COMBO_SPEAKER), "Unmute");

    for (int id : { IDC_SLIDER_PANEL_BRIGHTNESS, IDC_SLIDER_AUDIO_VOLUME }) {
        EXPECT_EQ(Slider(id)->minimum(), 0) << id;
        EXPECT_EQ(Slider(id)->maximum(), 10) << id;
    }
    // The start positions 8 and 5 are the base of the step and page sums in the drag table, and
    // the positions that a failed first read must leave alone.
    EXPECT_EQ(Slider(IDC_SLIDER_PANEL_BRIGHTNESS)->value(), 8);
    EXPECT_EQ(Slider(IDC_SLIDER_AUDIO_VOLUME)->value(), 5);

    // Before the first read the edits are empty rather than "?", since "?" stands for a read that
    // was made and failed.
    for (int id : { IDC_EDIT_GPO1, IDC_EDIT_GPO2, IDC_EDIT_GPI1, IDC_EDIT_GPI2, IDC_EDIT_WAKE_ON_LAN,
             IDC_EDIT_PANEL_BRIGHTNESS, IDC_EDIT_AUDIO_VOLUME, IDC_EDIT_AUTO_BACKLIGHT, IDC_EDIT_SPEAKER })
        EXPECT_EQ(Text(page, id), "") << id;
    EXPECT_TRUE(CallNames().empty());
}

// One read as the staged read makes it: what the device answers, what the edits show.
struct ReadCase {
    const char* name;
    const char* fn;
    // The function's result comes first, then its out values in parameter order. { 1, { 0, 1 } }
    // is a successful call that yields 0 and 1.
    fakedev::Reply reply;
    // Runs parallel to texts: edits[i] must show texts[i], so both lists need the same length.
    std::vector<int> edits;
    QStringList texts;
};
// Found by argument-dependent lookup because it shares the namespace of ReadCase. Without it
// GoogleTest would print a failing row as raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class IOPageRead : public IOPageTest, public ::testing::WithParamInterface<ReadCase> { };

// Scripts one function and runs the whole staged read, so the value reaches the edits through the
// page's normal refresh path. The other six functions keep the fake's default replies and are not
// looked at.
TEST_P(IOPageRead, ShowsTheEncodedValueOrQuestionMark)
{
    const ReadCase& c = GetParam();
    fakedev::SetReply(c.fn, c.reply);
    RunStagedRead();
    // Stops the test before the loop if a row lists fewer texts than edits, since the loop indexes
    // texts by the position in edits.
    ASSERT_EQ(c.edits.size(), static_cast<size_t>(c.texts.size()));
    for (size_t i = 0; i < c.edits.size(); ++i)
        EXPECT_EQ(Text(page, c.edits[i]), c.texts[static_cast<int>(i)]) << c.edits[i];
}

// Values 0 and 1 select the two texts and any other value tried here, such as 2 or -1, gives
// "Undefined". A failed call gives "?" even when it filled its out values: OutputsFail returns 0
// with { 1, 1 } and must not show "High". The lambda turns each row's name into part of the test
// name, so names must be unique and contain only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Encodings, IOPageRead,
    ::testing::Values(ReadCase { "OutputsLowHigh", "GetMDOStatus", { 1, { 0, 1 } }, { IDC_EDIT_GPO1, IDC_EDIT_GPO2 },
                          { "Low", "High" } },
        ReadCase { "OutputsOutOfTable", "GetMDOStatus", { 1, { 2, -1 } }, { IDC_EDIT_GPO1, IDC_EDIT_GPO2 },
            { "Undefined", "Undefined" } },
        ReadCase { "OutputsFail", "GetMDOStatus", { 0, { 1, 1 } }, { IDC_EDIT_GPO1, IDC_EDIT_GPO2 }, { "?", "?" } },
        ReadCase {
            "InputsHighLow", "GetMDIStatus", { 1, { 1, 0 } }, { IDC_EDIT_GPI1, IDC_EDIT_GPI2 }, { "High", "Low" } },
        ReadCase { "InputsOutOfTable", "GetMDIStatus", { 1, { -1, 2 } }, { IDC_EDIT_GPI1, IDC_EDIT_GPI2 },
            { "Undefined", "Undefined" } },
        ReadCase { "InputsFail", "GetMDIStatus", { 0, {} }, { IDC_EDIT_GPI1, IDC_EDIT_GPI2 }, { "?", "?" } },
        ReadCase { "WakeOnLanDisable", "GetWakeOnLanStatus", { 1, { 0 } }, { IDC_EDIT_WAKE_ON_LAN }, { "Disable" } },
        ReadCase { "WakeOnLanEnable", "GetWakeOnLanStatus", { 1, { 1 } }, { IDC_EDIT_WAKE_ON_LAN }, { "Enable" } },
        ReadCase { "WakeOnLanTwo", "GetWakeOnLanStatus", { 1, { 2 } }, { IDC_EDIT_WAKE_ON_LAN }, { "Undefined" } },
        ReadCase { "WakeOnLanFail", "GetWakeOnLanStatus", { 0, { 1 } }, { IDC_EDIT_WAKE_ON_LAN }, { "?" } },
        // Only exactly 1 is success.
        ReadCase { "WakeOnLanResultTwoFails", "GetWakeOnLanStatus", { 2, { 1 } }, { IDC_EDIT_WAKE_ON_LAN }, { "?" } },
        ReadCase {
            "BacklightEnable", "GetAutoBacklightStatus", { 1, { 1 } }, { IDC_EDIT_AUTO_BACKLIGHT }, { "Enable" } },
        ReadCase { "BacklightMinusOne", "GetAutoBacklightStatus", { 1, { -1 } }, { IDC_EDIT_AUTO_BACKLIGHT },
            { "Undefined" } },
        ReadCase { "BacklightFail", "GetAutoBacklightStatus", { -1, {} }, { IDC_EDIT_AUTO_BACKLIGHT }, { "?" } },
        ReadCase { "SpeakerUnmute", "GetAudioMuteStatus", { 1, { 0 } }, { IDC_EDIT_SPEAKER }, { "Unmute" } },
        ReadCase { "SpeakerMute", "GetAudioMuteStatus", { 1, { 1 } }, { IDC_EDIT_SPEAKER }, { "Mute" } },
        ReadCase { "SpeakerTwo", "GetAudioMuteStatus", { 1, { 2 } }, { IDC_EDIT_SPEAKER }, { "Undefined" } },
        ReadCase { "SpeakerFail", "GetAudioMuteStatus", { 0, {} }, { IDC_EDIT_SPEAKER }, { "?" } }),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST_F(IOPageTest, ReadsHandTheDeviceZeroedOutValues)
{
    RunStagedRead();
    // The expected vector takes its length from the call itself, so one check covers functions
    // with one out value and those with two. It fails if the page passes a variable still holding
    // garbage or an earlier result.
    for (const fakedev::Call& call : fakedev::Calls())
        EXPECT_EQ(call.outBefore, std::vector<int32_t>(call.outBefore.size(), 0)) << call.name;
}

// Brightness and volume: the edit shows the raw value, the trackbar clamps it.
struct LevelCase {
    const char* name;
    const char* fn;
    int edit;
    int slider;
    fakedev::Reply reply;
    QString text;
    // Expected trackbar position after the read, which differs from text whenever the device
    // reports a level outside 0 to 10.
    int position;
};
void PrintTo(const LevelCase& c, std::ostream* os)
{
    *os << c.name;
}

class IOPageLevelRead : public IOPageTest, public ::testing::WithParamInterface<LevelCase> { };

// Moving a trackbar normally echoes its position into the edit, as the drag tests show. A read
// moves it too, yet the edit must end up with the raw value: a reply of 15 leaves the trackbar at
// 10 and the text at "15", not "10".
TEST_P(IOPageLevelRead, WritesTheEditThenMovesTheTrackbar)
{
    const LevelCase& c = GetParam();
    fakedev::SetReply(c.fn, c.reply);
    RunStagedRead();
    EXPECT_EQ(Text(page, c.edit), c.text);
    EXPECT_EQ(Slider(c.slider)->value(), c.position);
}

// In range, 7 gives "7" and position 7. Above and below the range, 15 and -3 keep their text while
// the position stops at 10 and 0. The failing rows carry the value 3 to show that it is ignored:
// the edit shows "?" and the trackbar stays at its start, 8 or 5.
INSTANTIATE_TEST_SUITE_P(Levels, IOPageLevelRead,
    ::testing::Values(LevelCase { "Brightness7", "GetPanelBrightness", IDC_EDIT_PANEL_BRIGHTNESS,
                          IDC_SLIDER_PANEL_BRIGHTNESS, { 1, { 7 } }, "7", 7 },
        LevelCase { "Brightness15", "GetPanelBrightness", IDC_EDIT_PANEL_BRIGHTNESS, IDC_SLIDER_PANEL_BRIGHTNESS,
            { 1, { 15 } }, "15", 10 },
        LevelCase { "BrightnessMinus3", "GetPanelBrightness", IDC_EDIT_PANEL_BRIGHTNESS, IDC_SLIDER_PANEL_BRIGHTNESS,
            { 1, { -3 } }, "-3", 0 },
        LevelCase { "BrightnessFailKeepsStart", "GetPanelBrightness", IDC_EDIT_PANEL_BRIGHTNESS,
            IDC_SLIDER_PANEL_BRIGHTNESS, { 0, { 3 } }, "?", 8 },
        LevelCase { "Volume7", "GetAudioVolume", IDC_EDIT_AUDIO_VOLUME, IDC_SLIDER_AUDIO_VOLUME, { 1, { 7 } }, "7", 7 },
        LevelCase {
            "Volume15", "GetAudioVolume", IDC_EDIT_AUDIO_VOLUME, IDC_SLIDER_AUDIO_VOLUME, { 1, { 15 } }, "15", 10 },
        LevelCase {
            "VolumeMinus3", "GetAudioVolume", IDC_EDIT_AUDIO_VOLUME, IDC_SLIDER_AUDIO_VOLUME, { 1, { -3 } }, "-3", 0 },
        LevelCase { "VolumeFailKeepsStart", "GetAudioVolume", IDC_EDIT_AUDIO_VOLUME, IDC_SLIDER_AUDIO_VOLUME,
            { 0, { 3 } }, "?", 5 }),
    [](const ::testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

TEST_F(IOPageTest, FailedBrightnessReadLeavesTheTrackbarWhereTheLastReadPutIt)
{
    // The queued reply serves the first read only and the failure set next answers the second, so
    // both rounds can be scripted up front.
    fakedev::QueueReply("GetPanelBrightness", { 1, { 4 } });
    fakedev::Fail("GetPanelBrightness");
    RunStagedRead();
    EXPECT_EQ(Text(page, IDC_EDIT_PANEL_BRIGHTNESS), "4");
    // Without the reset the second StartRefresh would do nothing and the edit would still read
    // "4".
    page.ResetRefresh();
    RunStagedRead();
    EXPECT_EQ(Text(page, IDC_EDIT_PANEL_BRIGHTNESS), "?");
    // Position 4 differs from the start position 8, so this tells "left alone" apart from "put
    // back to the start".
    EXPECT_EQ(Slider(IDC_SLIDER_PANEL_BRIGHTNESS)->value(), 4);
}

// Set takes its argument from the trackbar, not from the edit. After a reply of 15 the edit says
// "15" but the trackbar stands at 10, and 10 is what is sent.
TEST_F(IOPageTest, SetAfterAnOutOfRangeReadSendsTheClampedPosition)
{
    fakedev::SetReply("GetPanelBrightness", { 1, { 15 } });
    RunStagedRead();
    Click(page, IDC_BUTTON_SET_PANEL_BRIGHTNESS);
    const auto sets = fakedev::CallsTo("SetPanelBrightness");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].in, std::vector<int32_t> { 10 });
}

// A click in the trough beside the handle, towards the top (+1) or the bottom
// (-1) of the range.
void ClickTrough(QSlider* slider, int nSide)
{
    // Filled in by hand because QSlider::initStyleOption is protected. The style computes the
    // handle's rectangle from these fields, so a wrong range or position here would put the click
    // in the wrong place.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.subControls = QStyle::SC_All;
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    // Aims halfway between the handle's edge and the end of the widget. With a width of 200 and a
    // handle from 90 to 100, the click falls at 150 for +1 and at 45 for -1.
    const int x = nSide > 0 ? (handle.right() + slider->width()) / 2 : handle.left() / 2;
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(x, handle.center().y()));
}

// The user moves a trackbar in the ways the platform offers.
struct DragCase {
    const char* name;
    int slider;
    int edit;
    // A plain function pointer, so the lambdas in the table must not capture anything; the slider
    // is handed in.
    void (*move)(QSlider*);
    QString text;
    // Left out when the move starts from the start-up position. When given, it is a level outside
    // 0 to 10, so that the edit and the trackbar disagree before the move.
    std::optional<int32_t> readFirst = std::nullopt; // the device's level, read before the move
};
void PrintTo(const DragCase& c, std::ostream* os)
{
    *os << c.name;
}

class IOPageDrag : public IOPageTest, public ::testing::WithParamInterface<DragCase> { };

// Moving a trackbar must update the edit at once but send nothing; only the Set button writes to
// the device.
TEST_P(IOPageDrag, EchoesThePositionAndCallsNothing)
{
    const DragCase& c = GetParam();
    if (c.readFirst) {
        fakedev::SetReply(
            c.slider == IDC_SLIDER_PANEL_BRIGHTNESS ? "GetPanelBrightness" : "GetAudioVolume", { 1, { *c.readFirst } });
        RunStagedRead();
        // Confirms that the edit really holds the raw level, for instance "15", before the move.
        // Otherwise a later "10" would not prove that the move rewrote it.
        ASSERT_EQ(Text(page, c.edit), QString::number(*c.readFirst));
        // Drops the staged reads from the log, as they include level reads that the check below
        // would reject.
        fakedev::ClearCalls();
    }
    c.move(Slider(c.slider));
    EXPECT_EQ(Text(page, c.edit), c.text);
    // Gives a delayed device call time to appear. Rows with readFirst stand at 600 ms here, so
    // their polls at 700 to 1500 ms are expected and let through by IsPoll.
    clock.Advance(1000);
    for (const std::string& name : CallNames())
        EXPECT_TRUE(IsPoll(name)) << name;
}

// Rows with a level of 15 or -3 start with the trackbar already at its end. The key leaves the
// value unchanged, so QSlider emits no valueChanged, yet the edit must go from "15" to "10" or
// from "-3" to "0". A page that listened to valueChanged alone would fail these rows.
INSTANTIATE_TEST_SUITE_P(Moves, IOPageDrag,
    ::testing::Values(DragCase { "VolumeSetValue", IDC_SLIDER_AUDIO_VOLUME, IDC_EDIT_AUDIO_VOLUME,
                          [](QSlider* s) { s->setValue(3); }, "3" },
        DragCase { "VolumeStepUp", IDC_SLIDER_AUDIO_VOLUME, IDC_EDIT_AUDIO_VOLUME,
            [](QSlider* s) { s->triggerAction(QAbstractSlider::SliderSingleStepAdd); }, "6" },
        DragCase { "BrightnessDragAndRelease", IDC_SLIDER_PANEL_BRIGHTNESS, IDC_EDIT_PANEL_BRIGHTNESS,
            [](QSlider* s) {
                // Pressing first makes the move count as a drag, because QAbstractSlider emits
                // sliderMoved only while the slider is down. The release ends the drag and the
                // edit must keep "2".
                s->setSliderDown(true);
                s->setSliderPosition(2);
                s->setSliderDown(false);
            },
            "2" },
        DragCase { "BrightnessToEnd", IDC_SLIDER_PANEL_BRIGHTNESS, IDC_EDIT_PANEL_BRIGHTNESS,
            [](QSlider* s) { s->triggerAction(QAbstractSlider::SliderToMaximum); }, "10" },
        // A key that cannot move the trackbar further still rewrites the edit.
        DragCase { "BrightnessKeyPastTheTop", IDC_SLIDER_PANEL_BRIGHTNESS, IDC_EDIT_PANEL_BRIGHTNESS,
            [](QSlider* s) { QTest::keyClick(s, Qt::Key_Right); }, "10", 15 },
        DragCase { "VolumePageKeyPastTheTop", IDC_SLIDER_AUDIO_VOLUME, IDC_EDIT_AUDIO_VOLUME,
            [](QSlider* s) { QTest::keyClick(s, Qt::Key_PageUp); }, "10", 15 },
        DragCase { "VolumeKeyPastTheBottom", IDC_SLIDER_AUDIO_VOLUME, IDC_EDIT_AUDIO_VOLUME,
            [](QSlider* s) { QTest::keyClick(s, Qt::Key_Left); }, "0", -3 },
        DragCase { "BrightnessHomeAtTheBottom", IDC_SLIDER_PANEL_BRIGHTNESS, IDC_EDIT_PANEL_BRIGHTNESS,
            [](QSlider* s) { QTest::keyClick(s, Qt::Key_Home); }, "0", -3 },
        // The platform's trackbar pages by a fifth of its range of 0-10 and
        // lines by 1: from 8 (brightness) and 5 (volume) at start-up.
        DragCase { "BrightnessPageDown", IDC_SLIDER_PANEL_BRIGHTNESS, IDC_EDIT_PANEL_BRIGHTNESS,
            [](QSlider* s) { QTest::keyClick(s, Qt::Key_PageDown); }, "6" },
        DragCase { "BrightnessPageUp", IDC_SLIDER_PANEL_BRIGHTNESS, IDC_EDIT_PANEL_BRIGHTNESS,
            [](QSlider* s) { QTest::keyClick(s, Qt::Key_PageUp); }, "10" },
        DragCase { "BrightnessTwoPagesDown", IDC_SLIDER_PANEL_BRIGHTNESS, IDC_EDIT_PANEL_BRIGHTNESS,
            [](QSlider* s) {
                // The second page starts from where the first one ended: 8 to 6, then 6 to 4.
                QTest::keyClick(s, Qt::Key_PageDown);
                QTest::keyClick(s, Qt::Key_PageDown);
            },
            "4" },
        DragCase { "BrightnessTroughClickBelow", IDC_SLIDER_PANEL_BRIGHTNESS, IDC_EDIT_PANEL_BRIGHTNESS,
            [](QSlider* s) { ClickTrough(s, -1); }, "6" },
        DragCase { "VolumePageDown", IDC_SLIDER_AUDIO_VOLUME, IDC_EDIT_AUDIO_VOLUME,
            [](QSlider* s) { QTest::keyClick(s, Qt::Key_PageDown); }, "3" },
        DragCase { "VolumePageUp", IDC_SLIDER_AUDIO_VOLUME, IDC_EDIT_AUDIO_VOLUME,
            [](QSlider* s) { QTest::keyClick(s, Qt::Key_PageUp); }, "7" },
        DragCase { "VolumeTroughClickAbove", IDC_SLIDER_AUDIO_VOLUME, IDC_EDIT_AUDIO_VOLUME,
            [](QSlider* s) { ClickTrough(s, +1); }, "7" },
        DragCase { "VolumeTroughClickBelow", IDC_SLIDER_AUDIO_VOLUME, IDC_EDIT_AUDIO_VOLUME,
            [](QSlider* s) { ClickTrough(s, -1); }, "3" },
        DragCase { "VolumeLineRight", IDC_SLIDER_AUDIO_VOLUME, IDC_EDIT_AUDIO_VOLUME,
            [](QSlider* s) { QTest::keyClick(s, Qt::Key_Right); }, "6" }),
    [](const ::testing::TestParamInfo<DragCase>& info) { return std::string(info.param.name); });

// The drag comes after the staged read, since that read includes the volume and would replace the
// edit. From 600 to 2600 ms ten periodic reads run, and none of them may touch the dragged "3".
TEST_F(IOPageTest, PeriodicReadsNeverOverwriteADraggedVolume)
{
    RunStagedRead();
    Slider(IDC_SLIDER_AUDIO_VOLUME)->setValue(3);
    clock.Advance(2000);
    EXPECT_EQ(Text(page, IDC_EDIT_AUDIO_VOLUME), "3");
    EXPECT_TRUE(fakedev::CallsTo("SetAudioVolume").empty());
}

// A Set command: what the user chose, what reaches the device, what follows.
struct SetCase {
    const char* name;
    int button;
    void (*choose)(CDialogConfigTab3&);
    const char* setFn;
    // The inputs in call order. For combos they are entry numbers, with -1 for typed text that
    // matches no entry.
    std::vector<int32_t> args;
    QString success;
    QString failure;
    // The read expected right after a successful Set, and the one that must be absent after a
    // failed one.
    const char* rereadFn;
};
void PrintTo(const SetCase& c, std::ostream* os)
{
    *os << c.name;
}

class IOPageSet : public IOPageTest, public ::testing::WithParamInterface<SetCase> {
protected:
    // Stops periodic reads from mixing into the calls under test.
    void Prepare()
    {
        // The log is cleared last, so that neither choosing nor hiding can add calls to it. Hiding
        // does not disable the buttons' work: the tests click on the hidden page and still expect
        // the Set call.
        GetParam().choose(page);
        page.ShowWindow(SW_HIDE);
        fakedev::ClearCalls();
    }
};

TEST_P(IOPageSet, OnSuccessReportsAndReReadsTheItem)
{
    const SetCase& c = GetParam();
    Prepare();
    Click(page, c.button);
    // Compares the whole log, so the order and the absence of further calls are checked too. The
    // extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(CallNames(), (Names { c.setFn, c.rereadFn }));
    const auto sets = fakedev::CallsTo(c.setFn);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].in, c.args);
    EXPECT_EQ(status.texts, std::vector<QString> { c.success });
}

TEST_P(IOPageSet, OnFailureReportsAndReadsNothing)
{
    const SetCase& c = GetParam();
    fakedev::Fail(c.setFn);
    Prepare();
    Click(page, c.button);
    EXPECT_EQ(CallNames(), Names { c.setFn });
    EXPECT_EQ(status.texts, std::vector<QString> { c.failure });
}

// Status texts go through the main window. With none, the message is dropped, but the Set call and
// the read after it must still take place.
TEST_P(IOPageSet, WithoutMainWindowStillReReads)
{
    const SetCase& c = GetParam();
    app.m_pMainWnd = nullptr;
    Prepare();
    Click(page, c.button);
    EXPECT_EQ(CallNames(), (Names { c.setFn, c.rereadFn }));
    EXPECT_TRUE(status.texts.empty());
}

// Typed text that is not in the list is sent as -1 rather than refused: "Medium" in the first
// output gives { -1, 1 }, the second still being on "High". The AsStarted rows choose nothing and
// send the start values, { 1, 1 } for the outputs and 5 for the volume.
INSTANTIATE_TEST_SUITE_P(Commands, IOPageSet,
    ::testing::Values(SetCase { "MDOLowHigh", IDC_BUTTON_SET_MDO,
                          [](CDialogConfigTab3& p) {
                              Choose(p, IDC_COMBO_GPO1, 0);
                              Choose(p, IDC_COMBO_GPO2, 1);
                          },
                          "SetMDOControl", { 0, 1 }, "Set MDO Success.", "Set MDO Failed!!!", "GetMDOStatus" },
        SetCase { "MDOAsStarted", IDC_BUTTON_SET_MDO, [](CDialogConfigTab3&) {}, "SetMDOControl", { 1, 1 },
            "Set MDO Success.", "Set MDO Failed!!!", "GetMDOStatus" },
        SetCase { "MDOTypedText", IDC_BUTTON_SET_MDO,
            [](CDialogConfigTab3& p) { TypeIntoCombo(p, IDC_COMBO_GPO1, "Medium"); }, "SetMDOControl", { -1, 1 },
            "Set MDO Success.", "Set MDO Failed!!!", "GetMDOStatus" },
        SetCase { "WakeOnLanEnable", IDC_BUTTON_SET_WAKE_ON_LAN,
            [](CDialogConfigTab3& p) { Choose(p, IDC_COMBO_WAKE_ON_LAN, 1); }, "SetWakeOnLanControl", { 1 },
            "Set Wake On Lan Success.", "Set Wake On Lan Failed!!!", "GetWakeOnLanStatus" },
        SetCase { "Brightness", IDC_BUTTON_SET_PANEL_BRIGHTNESS,
            [](CDialogConfigTab3& p) { ControlAs<QSlider>(p, IDC_SLIDER_PANEL_BRIGHTNESS)->setValue(3); },
            "SetPanelBrightness", { 3 }, "Set Brightness success.", "Set Brightness failed!!!", "GetPanelBrightness" },
        SetCase { "VolumeAsStarted", IDC_BUTTON_SET_AUDIO_VOLUME, [](CDialogConfigTab3&) {}, "SetAudioVolume", { 5 },
            "Set Volume success.", "Set Volume failed!!!", "GetAudioVolume" },
        SetCase { "BacklightEnable", IDC_BUTTON_SET_AUTO_BACKLIGHT,
            [](CDialogConfigTab3& p) { Choose(p, IDC_COMBO_AUTO_BACKLIGHT, 1); }, "SetAutoBacklightControl", { 1 },
            "Set Auto Backlight success.", "Set Auto Backlight failed!!!", "GetAutoBacklightStatus" },
        SetCase { "MuteTyped", IDC_BUTTON_SET_AUDIO_MUTE,
            [](CDialogConfigTab3& p) { TypeIntoCombo(p, IDC_COMBO_SPEAKER, "Loud"); }, "SetAudioMuteControl", { -1 },
            "Set Audio Mute success.", "Set Audio Mute failed!!!", "GetAudioMuteStatus" },
        SetCase { "Mute", IDC_BUTTON_SET_AUDIO_MUTE, [](CDialogConfigTab3& p) { Choose(p, IDC_COMBO_SPEAKER, 1); },
            "SetAudioMuteControl", { 1 }, "Set Audio Mute success.", "Set Audio Mute failed!!!",
            "GetAudioMuteStatus" }),
    [](const ::testing::TestParamInfo<SetCase>& info) { return std::string(info.param.name); });

// The edits follow the device's reply after the Set, while the combo keeps the user's choice. The
// reply { 0, 1 } becomes "Low" and "High".
TEST_F(IOPageTest, SetShowsWhatTheDeviceReportsAndKeepsTheChoice)
{
    Choose(page, IDC_COMBO_GPO1, 0);
    fakedev::SetReply("GetMDOStatus", { 1, { 0, 1 } });
    Click(page, IDC_BUTTON_SET_MDO);
    EXPECT_EQ(Text(page, IDC_EDIT_GPO1), "Low");
    EXPECT_EQ(Text(page, IDC_EDIT_GPO2), "High");
    EXPECT_EQ(Text(page, IDC_COMBO_GPO1), "Low");
}

// The status text reports the Set alone. The read that follows fails, which shows only as "?" in
// the edit, and the trackbar stays at 8.
TEST_F(IOPageTest, SuccessfulSetFollowedByFailedReadKeepsSuccessText)
{
    fakedev::Fail("GetPanelBrightness");
    Click(page, IDC_BUTTON_SET_PANEL_BRIGHTNESS);
    EXPECT_EQ(status.texts, std::vector<QString> { "Set Brightness success." });
    EXPECT_EQ(Text(page, IDC_EDIT_PANEL_BRIGHTNESS), "?");
    EXPECT_EQ(Slider(IDC_SLIDER_PANEL_BRIGHTNESS)->value(), 8);
}

TEST_F(IOPageTest, FailedSetLeavesTheEditsAlone)
{
    fakedev::SetReply("GetWakeOnLanStatus", { 1, { 1 } });
    RunStagedRead();
    fakedev::Fail("SetWakeOnLanControl");
    // The device would now answer 0, so a read made in spite of the failed Set would turn "Enable"
    // into "Disable" and be noticed.
    fakedev::SetReply("GetWakeOnLanStatus", { 1, { 0 } });
    Click(page, IDC_BUTTON_SET_WAKE_ON_LAN);
    EXPECT_EQ(Text(page, IDC_EDIT_WAKE_ON_LAN), "Enable");
}

// The inputs have no Set command, only this button. It works without a staged read having been
// started and must leave the status texts empty.
TEST_F(IOPageTest, GetReReadsOnlyTheInputsAndWritesNoStatus)
{
    fakedev::SetReply("GetMDIStatus", { 1, { 1, 0 } });
    Click(page, IDC_BUTTON_GET_MDI);
    EXPECT_EQ(CallNames(), Names { "GetMDIStatus" });
    EXPECT_EQ(Text(page, IDC_EDIT_GPI1), "High");
    EXPECT_EQ(Text(page, IDC_EDIT_GPI2), "Low");
    EXPECT_TRUE(status.texts.empty());
}

// Refresh schedule

TEST_F(IOPageTest, StagedReadTakesSevenItemsOneHundredMillisecondsApart)
{
    page.StartRefresh();
    // Advancing by 0 runs what is already due, which shows that the first item does not wait for
    // the first 100 ms.
    clock.Advance(0);
    EXPECT_EQ(CallNames(), Names { "GetMDOStatus" }) << "the first item is read at once";
    clock.Advance(600);
    const auto calls = fakedev::Calls();
    ASSERT_EQ(calls.size(), kStagedReads.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].name, kStagedReads[i]);
        EXPECT_EQ(calls[i].timeMs, static_cast<int64_t>(i) * 100);
    }
    // Timer 2 drives the periodic phase. Its first read is due at 700, one staged step after the
    // read at 600.
    EXPECT_EQ(clock.DueTime(&page, 2), 700) << "periodic phase 100 ms after the seventh read";
}

TEST_F(IOPageTest, PeriodicPhaseAlternatesOutputsAndInputsEvery200Ms)
{
    RunStagedRead();
    fakedev::ClearCalls();
    // From 600 this reaches 1700 ms, which covers six polls: 700, 900, 1100, 1300, 1500 and 1700.
    // Which of the two comes first is left open; only the change from one to the next is required.
    clock.Advance(100 + 5 * 200);
    const auto calls = fakedev::Calls();
    ASSERT_EQ(calls.size(), 6u);
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_TRUE(IsPoll(calls[i].name)) << calls[i].name;
        EXPECT_EQ(calls[i].timeMs, 700 + static_cast<int64_t>(i) * 200);
        if (i > 0) {
            EXPECT_NE(calls[i].name, calls[i - 1].name) << "by turns";
        }
    }
}

TEST_F(IOPageTest, HiddenPageSkipsPeriodicReadsAndResumesTheAlternation)
{
    RunStagedRead();
    // Runs the polls at 700 and 900 ms; the one at 900 is remembered as last before the log is
    // cleared.
    clock.Advance(100 + 200);
    const std::string last = fakedev::Calls().back().name;
    page.ShowWindow(SW_HIDE);
    fakedev::ClearCalls();
    clock.Advance(2000);
    EXPECT_TRUE(CallNames().empty());
    EXPECT_TRUE(clock.IsArmed(&page, 2)) << "hiding stops the reads, not the timer";

    page.ShowWindow(SW_SHOW);
    // The timer kept running while hidden, so one interval is enough for exactly one read, at 3100
    // ms.
    clock.Advance(200);
    const Names names = CallNames();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(IsPoll(names[0]));
    EXPECT_NE(names[0], last) << "the alternation picks up where it stopped";
}

// Only the periodic phase depends on the page being shown. At 250 ms the reads of 0, 100 and 200
// are done; by 2250 all seven are, and the hidden page has added no poll.
TEST_F(IOPageTest, StagedReadIgnoresVisibility)
{
    page.ShowWindow(SW_HIDE);
    page.StartRefresh();
    clock.Advance(250);
    EXPECT_EQ(CallNames().size(), 3u);
    clock.Advance(2000);
    EXPECT_EQ(CallNames(), kStagedReads) << "completes, then no periodic read while hidden";
}

// A second chain started at 50 ms would read at 50, 150 and so on, and its names would appear
// between the expected seven.
TEST_F(IOPageTest, SecondStartRefreshArmsNothing)
{
    page.StartRefresh();
    clock.Advance(50);
    page.StartRefresh();
    clock.Advance(550);
    EXPECT_EQ(CallNames(), kStagedReads);
}

TEST_F(IOPageTest, ResetThenStartReadsEverythingAgainWhilePollingGoesOn)
{
    RunStagedRead();
    clock.Advance(500);
    page.ResetRefresh();
    fakedev::ClearCalls();
    // The clock goes from 1100 to 1550 ms. Starting at 1550 puts the old polls 50 ms off the
    // staged reads, which is how the two are told apart below.
    clock.Advance(450); // polls at 1300 and 1500; the restart falls between two polls
    EXPECT_EQ(CallNames().size(), 2u) << "ResetRefresh alone leaves the periodic read running";

    fakedev::ClearCalls();
    const int64_t start = clock.Now();
    page.StartRefresh();
    clock.Advance(600);
    // The staged reads sit on the restart's 100 ms grid, the polls off it.
    Names staged;
    // Old polls at 1700, 1900 and 2100 ms lie 150, 350 and 550 after the start, each leaving 50
    // when divided by 100. The staged reads leave 0.
    Names polls;
    for (const fakedev::Call& call : fakedev::Calls())
        ((call.timeMs - start) % 100 == 0 ? staged : polls).push_back(call.name);
    EXPECT_EQ(staged, kStagedReads);
    EXPECT_EQ(polls.size(), 3u);
    // The old timer would have been due at 2300 ms; the finished staged read moves it to 1550 +
    // 700 = 2250.
    EXPECT_EQ(clock.DueTime(&page, 2), start + 700) << "the staged read restarts the periodic timer";
}

TEST_F(IOPageTest, RestartDuringTheStagedReadBeginsAgainAtTheFirstItem)
{
    page.StartRefresh();
    clock.Advance(250); // three items read, the fourth due at 300
    page.ResetRefresh();
    page.StartRefresh();
    // Clearing after StartRefresh loses nothing, because the first read waits for the clock to
    // move. If the old chain were still alive, its fourth read at 300 ms would show up as an extra
    // name.
    fakedev::ClearCalls();
    clock.Advance(600);
    EXPECT_EQ(CallNames(), kStagedReads);
}

} // namespace
