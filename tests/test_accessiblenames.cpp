// What a screen reader hears: every control of every page and of the main
// window has its own name, read through Qt's accessibility interface, and
// Tab still walks the controls in the order the templates list them.
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <QAccessible>
#include <QComboBox>

#include "pages/dialogconfigtab1.h"
#include "pages/dialogconfigtab2.h"
#include "pages/dialogconfigtab3.h"
#include "pages/dialogconfigtab4.h"
#include "pages/dialogconfigtab5.h"
#include "pages/dialogconfigtab6.h"
#include "res/ids_tab1.h"
#include "res/ids_tab2.h"
#include "res/ids_tab3.h"
#include "res/ids_tab4.h"
#include "res/ids_tab5.h"
#include "res/ids_tab6.h"
#include "res/resource.h"
#include "tests/support/announcements.h"
#include "tests/support/testsupport.h"
#include "ui/ostrel_utilitydlg.h"

// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the global
// namespace beside QString and not in the unnamed one below. It also serves the elements of string
// vectors, which keeps failed list comparisons readable.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// One expected control. The name is UTF-8 and is decoded with fromUtf8 before it is compared.
struct NamedControl {
    int id;
    const char* name;
};

// In template order, which is also the tab order.
using NameTable = std::vector<NamedControl>;

// One page as a test parameter. It carries a factory instead of a page because the table is filled
// during static initialisation, before main has made the QApplication that widgets need.
struct PageNames {
    const char* page;
    int templateId;
    std::function<std::unique_ptr<CDialog>()> make;
    NameTable names;
};

// Without a printer of its own, GoogleTest would show the parameter as a dump of bytes.
void PrintTo(const PageNames& p, std::ostream* os)
{
    *os << p.page;
}

// Gives the name that assistive technology gets from Qt. An object without an accessible interface
// yields an empty string, which the callers' comparisons then report as a missing name.
QString AccessibleName(QObject* object)
{
    // Qt creates the interface on demand and keeps ownership of it, so it must not be deleted
    // here.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// The controls of a window by their IDs, as Tab reaches them.
std::vector<int> TabOrder(QWidget* window)
{
    std::vector<int> ids;
    // The focus chain is a ring, so the walk begins just after the window and ends on returning to
    // it.
    for (QWidget* w = window->nextInFocusChain(); w != window; w = w->nextInFocusChain()) {
        const QVariant id = w->property("controlId");
        // The chain also passes through inner widgets, such as the field of an editable combo box.
        // Their parent is not the window, so they are skipped, as are children with no controlId
        // or with -1.
        if (w->parentWidget() == window && id.isValid() && id.toInt() != -1)
            ids.push_back(id.toInt());
    }
    return ids;
}

// Checks the window in both directions. Each row of the table must lead to a control with that
// name, and the focus chain must give back exactly the table's IDs, so a control that is added,
// removed or moved without a change to the table fails here. The ASSERT lines leave this helper
// early where a null pointer would be used next.
void ExpectNamedInOrder(const CWnd& wnd, const NameTable& table)
{
    QWidget* window = wnd.GetSafeHwnd();
    ASSERT_NE(window, nullptr);
    std::vector<int> tableOrder;
    for (const auto& [id, name] : table) {
        tableOrder.push_back(id);
        QWidget* control = Control(wnd, id);
        ASSERT_NE(control, nullptr) << id;
        EXPECT_EQ(AccessibleName(control), QString::fromUtf8(name)) << "control " << id;
        // An editable combo box hands the focus to its field: that is what is read out.
        if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->isEditable()) {
            // A name set on the combo box alone would pass the check above and could still leave
            // its field nameless, so the child that reports the focus is checked separately. It
            // must be the line edit itself.
            QAccessibleInterface* focus = QAccessible::queryAccessibleInterface(combo)->focusChild();
            ASSERT_NE(focus, nullptr) << id;
            EXPECT_EQ(focus->object(), combo->lineEdit()) << id;
            EXPECT_EQ(focus->text(QAccessible::Name), QString::fromUtf8(name)) << "field of combo box " << id;
            EXPECT_EQ(QAccessible::queryAccessibleInterface(combo)->text(QAccessible::Value), combo->currentText())
                << "the chosen item stays the value of combo box " << id;
        }
    }

    // Tab reaches every numbered control, in template order; so the table
    // covers them all. Each has a name, none shared with another.
    EXPECT_EQ(TabOrder(window), tableOrder);
    // The comparison with the table would accept one name written in two rows, so uniqueness is
    // checked on its own. If both GPO1 controls were called "GPO1", the second insert would return
    // false and the test would fail.
    std::set<QString> seen;
    for (int id : TabOrder(window)) {
        const QString name = AccessibleName(Control(wnd, id));
        // Trimmed first, so a name made of spaces counts as no name.
        EXPECT_FALSE(name.trimmed().isEmpty()) << "control " << id << " has no name";
        EXPECT_TRUE(seen.insert(name).second) << "control " << id << " repeats the name " << name.toStdString();
    }
}

// Returns a factory and builds nothing yet. Each call of the factory makes a new page, so no page
// state passes from one test to another.
template <class Page> std::function<std::unique_ptr<CDialog>()> Make()
{
    return [] { return std::make_unique<Page>(); };
}

// The order of the rows is checked as well as their names: swapping two rows fails the tab order
// comparison. Where a value is both shown and settable, the two controls share a field name and
// differ by "(reported)" and "(to set)". Button names say what is set or read, because a visible
// "Set" would not tell one button from another.
const PageNames kPages[] = {
    { "System1", IDD_DIALOG_CONFIG_TAB1, Make<CDialogConfigTab1>(),
        {
            { IDC_EDIT_BIOS_VERSION, "BIOS Version" },
            { IDC_EDIT_MCU_VERSION, "MCU Version" },
            { IDC_EDIT_IGNITION, "Ignition" },
            { IDC_EDIT_INPUT_VOLTAGE, "Input Voltage" },
            { IDC_EDIT_POWER_TYPE, "Power Type" },
            { IDC_BUTTON_GET_POWER_TYPE, "Get power type" },
            { IDC_EDIT_VOLTAGE_LEVEL, "Voltage Level (reported)" },
            { IDC_COMBO_VOLTAGE_LEVEL, "Voltage Level (to set)" },
            { IDC_BUTTON_SET_STARTUP_SHUTDOWN, "Set voltage level" },
            { IDC_EDIT_INPUT_FREQUENCY, "Frequency-In" },
        } },
    { "System2", IDD_DIALOG_CONFIG_TAB2, Make<CDialogConfigTab2>(),
        {
            { IDC_EDIT_POWER_OFF_DELAY, "Power Off Delay (reported)" },
            { IDC_COMBO_POWER_OFF_DELAY, "Power Off Delay (to set)" },
            { IDC_EDIT_POWER_ON_DELAY, "Power On Delay (reported)" },
            { IDC_COMBO_POWER_ON_DELAY, "Power On Delay (to set)" },
            { IDC_EDIT_DELAY_OFF_TIME, "Delay Off Time (reported)" },
            { IDC_COMBO_DELAY_OFF_TIME, "Delay Off Time (to set)" },
            { IDC_EDIT_DELAY_ON_TIME, "Delay On Time (reported)" },
            { IDC_COMBO_DELAY_ON_TIME, "Delay On Time (to set)" },
            { IDC_BUTTON_SET_DELAY_TIME, "Set power on/off delays" },
            { IDC_EDIT_RTC_WAKE_UP, "RTC Wake Up (reported)" },
            { IDC_COMBO_RTC_WAKE_UP, "RTC Wake Up (to set)" },
            { IDC_BUTTON_SET_RTC_CONTROL, "Set RTC wake up" },
            { IDC_EDIT_ALARM_HOUR, "Timer Setting Hour (reported)" },
            { IDC_COMBO_ALARM_HOUR, "Timer Setting Hour (to set)" },
            { IDC_EDIT_ALARM_MIN, "Timer Setting Min (reported)" },
            { IDC_COMBO_ALARM_MIN, "Timer Setting Min (to set)" },
            { IDC_EDIT_ALARM_SEC, "Timer Setting Sec (reported)" },
            { IDC_COMBO_ALARM_SEC, "Timer Setting Sec (to set)" },
            { IDC_BUTTON_SET_ALARM_TIMER, "Set RTC wake up time" },
            { IDC_EDIT_WDT, "WDT (reported)" },
            { IDC_COMBO_WDT, "WDT (to set)" },
            { IDC_EDIT_TIME_INTERVAL, "Time interval (reported)" },
            { IDC_COMBO_TIME_INTERVAL, "Time interval (to set)" },
            { IDC_BUTTON_SET_WDT, "Set WDT on/off" },
            { IDC_BUTTON_SET_TIME_INTERVAL, "Set watchdog time interval" },
        } },
    { "IO", IDD_DIALOG_CONFIG_TAB3, Make<CDialogConfigTab3>(),
        {
            { IDC_EDIT_GPO1, "GPO1 (reported)" },
            { IDC_COMBO_GPO1, "GPO1 (to set)" },
            { IDC_EDIT_GPO2, "GPO2 (reported)" },
            { IDC_COMBO_GPO2, "GPO2 (to set)" },
            { IDC_BUTTON_SET_MDO, "Set GPO1 and GPO2" },
            { IDC_EDIT_GPI1, "GPI1" },
            { IDC_EDIT_GPI2, "GPI2" },
            { IDC_BUTTON_GET_MDI, "Get GPI1 and GPI2" },
            { IDC_EDIT_WAKE_ON_LAN, "Wake On Lan (reported)" },
            { IDC_COMBO_WAKE_ON_LAN, "Wake On Lan (to set)" },
            { IDC_BUTTON_SET_WAKE_ON_LAN, "Set Wake On Lan" },
            { IDC_SLIDER_PANEL_BRIGHTNESS, "Panel Brightness" },
            { IDC_EDIT_PANEL_BRIGHTNESS, "Panel Brightness (value)" },
            { IDC_BUTTON_SET_PANEL_BRIGHTNESS, "Set panel brightness" },
            { IDC_SLIDER_AUDIO_VOLUME, "Audio Volume" },
            { IDC_EDIT_AUDIO_VOLUME, "Audio Volume (value)" },
            { IDC_BUTTON_SET_AUDIO_VOLUME, "Set audio volume" },
            { IDC_EDIT_AUTO_BACKLIGHT, "Auto Backlight (reported)" },
            { IDC_COMBO_AUTO_BACKLIGHT, "Auto Backlight (to set)" },
            { IDC_BUTTON_SET_AUTO_BACKLIGHT, "Set auto backlight" },
            { IDC_EDIT_SPEAKER, "Speaker (reported)" },
            { IDC_COMBO_SPEAKER, "Speaker (to set)" },
            { IDC_BUTTON_SET_AUDIO_MUTE, "Set speaker mute" },
        } },
    { "Module", IDD_DIALOG_CONFIG_TAB4, Make<CDialogConfigTab4>(),
        {
            { IDC_EDIT_WWAN, "WWAN (reported)" },
            { IDC_COMBO_WWAN, "WWAN (to set)" },
            { IDC_EDIT_WWAN_WAKEUP, "WWAN Wakeup (reported)" },
            { IDC_COMBO_WWAN_WAKEUP, "WWAN Wakeup (to set)" },
            { IDC_BUTTON_SET_WWAN, "Set WWAN and WWAN wakeup" },
            { IDC_EDIT_SIM_CARD, "WWAN SIM card (reported)" },
            { IDC_COMBO_SIM_CARD, "WWAN SIM card (to set)" },
            { IDC_BUTTON_SET_SIM_CARD, "Set WWAN SIM card" },
            { IDC_EDIT_WIFI1, "WiFi (CN4) (reported)" },
            { IDC_COMBO_WIFI1, "WiFi (CN4) (to set)" },
            { IDC_EDIT_WIFI2, "WiFi (CN2) (reported)" },
            { IDC_COMBO_WIFI2, "WiFi (CN2) (to set)" },
            { IDC_BUTTON_SET_WIFI, "Set WiFi (CN4) and WiFi (CN2)" },
            { IDC_EDIT_BT, "BT (CN4) (reported)" },
            { IDC_COMBO_BT, "BT (CN4) (to set)" },
            { IDC_BUTTON_SET_BT, "Set BT (CN4)" },
            { IDC_EDIT_GPS, "GPS (reported)" },
            { IDC_COMBO_GPS, "GPS (to set)" },
            { IDC_BUTTON_SET_GPS, "Set GPS" },
        } },
    { "Battery", IDD_DIALOG_CONFIG_TAB5, Make<CDialogConfigTab5>(),
        {
            { IDC_EDIT_BATTERY_STATUS, "Backup Battery Status" },
            { IDC_EDIT_BATTERY_VOLTAGE, "Backup Battery Voltage" },
            { IDC_EDIT_BATTERY_TEMPERATURE, "Backup Battery Temperature" },
            { IDC_BUTTON_UPDATE, "Update battery readings" },
            { IDC_BUTTON_CLEAR, "Clear battery alarm" },
            { IDC_EDIT_BATTERY_ALARM, "Backup Battery Alarm" },
        } },
    { "Event", IDD_DIALOG_CONFIG_TAB6, Make<CDialogConfigTab6>(),
        {
            { IDC_LIST_EVENT, "System event log" },
        } },
};

// WithParamInterface is added because DeviceTest already derives from ::testing::Test;
// TestWithParam would bring in a second Test base.
class PageAccessibleNames : public DeviceTest, public ::testing::WithParamInterface<PageNames> { };

TEST_P(PageAccessibleNames, NamesEveryControlOnceInTabOrder)
{
    const PageNames& p = GetParam();
    // The page is local to the test body, so it is destroyed before TearDown and before the clock
    // and recorders it was given.
    std::unique_ptr<CDialog> page = p.make();
    CreateShown(*page, p.templateId);
    ExpectNamedInOrder(*page, p.names);
}

// The page name ends the test's name, as in
// Pages/PageAccessibleNames.NamesEveryControlOnceInTabOrder/System1. GoogleTest needs these
// endings to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Pages, PageAccessibleNames, ::testing::ValuesIn(kPages),
    [](const auto& info) { return std::string(info.param.page); });

using AccessibleNames = DeviceTest;

// Visible texts stay as they were: the names are for screen readers only.
TEST_F(AccessibleNames, NamedButtonsKeepTheirVisibleTexts)
{
    CDialogConfigTab2 page;
    CreateShown(page, IDD_DIALOG_CONFIG_TAB2);
    // The accessible names of these three are "Set power on/off delays", "Set WDT on/off" and "Set
    // watchdog time interval". Comparing the visible texts shows that a name was not given by
    // changing the button's label.
    EXPECT_EQ(Text(page, IDC_BUTTON_SET_DELAY_TIME), "Set");
    EXPECT_EQ(Text(page, IDC_BUTTON_SET_WDT), "Set WDT");
    EXPECT_EQ(Text(page, IDC_BUTTON_SET_TIME_INTERVAL), "Set time interval");
}

TEST_F(AccessibleNames, MainWindowNamesItsTabsStatusLineAndCommands)
{
    COstrel_UtilityDlg dlg;
    // Replaces the status recorder that SetUp registered. This comes before Create, so code that
    // asks for the main window during creation already finds the dialog.
    app.m_pMainWnd = &dlg;
    dlg.SetServices(services);
    ASSERT_TRUE(dlg.Create(IDD_OSTREL_UTILITY_DIALOG, nullptr));
    // Controls inside a page have the page as their parent, so TabOrder leaves them out and this
    // table lists only the window's own controls.
    ExpectNamedInOrder(dlg,
        {
            { IDC_TAB_CONFIG, "Configuration pages" },
            { IDC_EDIT_STATUS, "Status" },
            { IDC_BUTTON_LOAD_DEFAULT, "Load Default" },
            { IDC_BUTTON_SAVE, "Save" },
        });
    // Taken down while dlg is still a complete object and its services are alive.
    dlg.DestroyWindow();
}

// A Get button's result is heard where the focus stays, on the button: each
// value read with its field's name, or the field's failure text. A Set is
// heard through its status line alone. The texts are the pages' own (their
// tables in docs/window.md's pages and the page tests).
struct GetCase {
    const char* name;
    std::function<std::unique_ptr<CDialog>()> make;
    int templateId;
    // Device function names with the reply each is to give. In these cases a reply starting with 1
    // succeeds and carries its values in the inner braces, while one starting with 0 fails and has
    // none.
    std::vector<std::pair<const char*, fakedev::Reply>> replies;
    int buttonId;
    // Whole announcements in the order they are shown. A press that reads several fields is
    // expected as one text with the parts joined by commas, not as one text for each field.
    std::vector<const char*> heard; // UTF-8
    size_t statusLines = 0; // what the page writes into the status line
};

void PrintTo(const GetCase& c, std::ostream* os)
{
    *os << c.name;
}

class GetAnnouncements : public DeviceTest, public ::testing::WithParamInterface<GetCase> { };

// The order of the steps matters: the page is shown, the replies are scripted, listening starts
// and then the button is pressed. What is heard can therefore come only from the press.
TEST_P(GetAnnouncements, TellWhatWasRead)
{
    const GetCase& c = GetParam();
    std::unique_ptr<CDialog> page = c.make();
    CreateShown(*page, c.templateId);
    // Set after the page is shown, so the values expected below have to be fetched by the press
    // and cannot be left over from the page's creation.
    for (const auto& [fn, reply] : c.replies)
        fakedev::SetReply(fn, reply);
    // Installed after the page is shown, to leave out whatever showing it might announce. Its
    // destructor takes the filter off the application again when the test ends.
    AnnouncementRecorder heard;
    Click(*page, c.buttonId);
    std::vector<QString> expected;
    for (const char* text : c.heard)
        expected.push_back(QString::fromUtf8(text));
    // No event loop runs between the click and this line, so the announcement has to be shown
    // within the click itself. Comparing whole lists also catches a surplus announcement, which is
    // how the Set case, with nothing expected, proves its silence.
    EXPECT_EQ(heard.Texts(), expected);
    // Counts from the start of the test, so a line written while the page was being created would
    // fail this too.
    EXPECT_EQ(status.texts.size(), c.statusLines) << "a Get writes no status line";
}

INSTANTIATE_TEST_SUITE_P(Pages, GetAnnouncements,
    ::testing::Values(GetCase { "System1PowerType", Make<CDialogConfigTab1>(), IDD_DIALOG_CONFIG_TAB1,
                          { { "GetPowerType", { 1, { 3 } } } }, IDC_BUTTON_GET_POWER_TYPE, { "Power Type: 12V" } },
        GetCase { "System1PowerTypeFails", Make<CDialogConfigTab1>(), IDD_DIALOG_CONFIG_TAB1,
            { { "GetPowerType", { 0, {} } } }, IDC_BUTTON_GET_POWER_TYPE, { "Power Type: ?" } },
        GetCase { "IOInputs", Make<CDialogConfigTab3>(), IDD_DIALOG_CONFIG_TAB3,
            { { "GetMDIStatus", { 1, { 1, 0 } } } }, IDC_BUTTON_GET_MDI, { "GPI1: High, GPI2: Low" } },
        GetCase { "IOInputsFail", Make<CDialogConfigTab3>(), IDD_DIALOG_CONFIG_TAB3, { { "GetMDIStatus", { 0, {} } } },
            IDC_BUTTON_GET_MDI, { "GPI1: ?, GPI2: ?" } },
        GetCase { "BatteryUpdate", Make<CDialogConfigTab5>(), IDD_DIALOG_CONFIG_TAB5,
            { { "GetBackupBatteryStatus", { 1, { 2 } } }, { "GetBackupBatteryVoltage", { 1, { 3600 } } },
                { "GetBackupBatteryTemperature", { 1, { 45 } } } },
            IDC_BUTTON_UPDATE,
            { "Backup Battery Status: Charge Now., Backup Battery Voltage: 3.6 V, Backup Battery Temperature: "
              "45\u00B0C" } },
        GetCase { "System1SetHeardByItsStatusLineOnly", Make<CDialogConfigTab1>(), IDD_DIALOG_CONFIG_TAB1,
            { { "SetStartupShutdownOption", { 1, {} } } }, IDC_BUTTON_SET_STARTUP_SHUTDOWN, {}, 1 }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
