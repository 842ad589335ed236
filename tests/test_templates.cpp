// Every dialog template of the program against the layout it was designed
// with: kinds, IDs, texts, positions and sizes in dialog units, and the styles
// that matter, written out here control by control. Then the windows built
// from them: each control where its units say, and the tab order that of the
// template.
#include <algorithm>
#include <ostream>
#include <vector>

#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

#include "framework/dialog.h"
#include "framework/dialogtemplate.h"
#include "framework/dialogunits.h"
#include "res/resources.h"
#include "tests/support/testsupport.h"

namespace {

using K = fw::ControlKind;
using namespace fw::style;

// One expected control, measured in dialog units. An id of -1 marks controls that share that ID,
// such as labels and group boxes. Style bits named in neither styles nor without are not checked,
// so a row states only what matters. The last three fields have defaults, which lets most rows
// leave them out.
struct Row {
    K kind;
    int id;
    const char* text; // UTF-8; nullptr for none
    int x, y, cx, cy;
    uint32_t styles = 0; // must be set
    uint32_t without = 0; // must be clear
    bool textIsPart = false; // the text only has to contain this
};

// The rows stand in template order, since they are compared with the template's controls index by
// index.
struct Layout {
    const char* name;
    int id;
    const char* caption;
    int cx, cy;
    uint32_t styles;
    uint32_t without;
    std::vector<Row> rows;
};

// GoogleTest finds this overload by the argument's type and prints the name for a parameter
// instead of a dump of its bytes.
void PrintTo(const Layout& layout, std::ostream* os)
{
    *os << layout.name;
}

// The styles each page states for its kinds of control.
constexpr uint32_t kLabel = Visible | Group;
constexpr uint32_t kEdit = Visible | Border | AutoHScroll | TabStop;
constexpr uint32_t kCombo = Visible | DropDown | VScroll | Sort | TabStop;
constexpr uint32_t kButton = Visible | TabStop;
constexpr uint32_t kTrackbar = Visible | TabStop | NoTicks | BothSides;
// A page must have the Child style and none of the bits in kNotAPage: it has no caption or system
// menu of its own, and its template does not make it visible.
constexpr uint32_t kPage = Child;
constexpr uint32_t kNotAPage = Visible | Caption | SysMenu;

Row Label(const char* text, int x, int y, int cx, int cy)
{
    return { K::Label, -1, text, x, y, cx, cy, kLabel };
}
// ReadOnly goes into the bits that must be clear, so a field that turned read-only fails the test.
// extra adds a required bit, for example CenterText for field 1007 of System1.
Row Edit(int id, int x, int y, int cx, int cy, uint32_t extra = 0)
{
    return { K::Edit, id, nullptr, x, y, cx, cy, kEdit | extra, ReadOnly };
}
// Here ReadOnly is required instead. The test of the built window reads this same bit to decide
// what isReadOnly() must return.
Row ReadOnlyEdit(int id, int x, int y, int cx, int cy)
{
    return { K::Edit, id, nullptr, x, y, cx, cy, kEdit | ReadOnly };
}
// The box must be DropDown and not DropDownList, so that the user can type into it. Requiring one
// and forbidding the other can only work while the two share no bits in fw::style. The height, 150
// in the tables below, includes the opened list.
Row Combo(int id, int x, int y, int cx, int cy)
{
    return { K::ComboBox, id, nullptr, x, y, cx, cy, kCombo, DropDownList };
}
Row Button(int id, const char* text, int x, int y, int cx, int cy)
{
    return { K::PushButton, id, text, x, y, cx, cy, kButton };
}
Row GroupBox(const char* text, int x, int y, int cx, int cy)
{
    return { K::GroupBox, -1, text, x, y, cx, cy, Visible };
}

// The runs of spaces are part of the text and are compared exactly.
const char* const kHeading12V24V = "12V            /            24V";
const char* const kHeadingStartupShutdown = "Startup/Shutdown Startup/Shutdown";

// IDs count only within one dialog: 1002 is "Load Default" in MainWindow and "Get" in System1. The
// order of the rows is not the order on screen. In System1 the Frequency-In field 1015 sits beside
// Input Voltage but comes last, so Tab reaches it last too. In Battery, 1001 and 1006 have the
// same rectangle, and both must be there. When a template changes, its row has to change at the
// same position.
const Layout kLayouts[] = {
    { "MainWindow", 102, "Ostrel_Utility", 480, 305, Visible | Caption | SysMenu | MinimizeBox | ModalFrame | AppWindow,
        Child,
        {
            { K::TabControl, 1000, nullptr, 7, 7, 466, 263, Visible },
            { K::Edit, 1001, nullptr, 7, 284, 332, 14, Visible | Border | TabStop | AutoHScroll, ReadOnly },
            Button(1002, "Load Default", 345, 274, 62, 24),
            Button(1003, "Save", 411, 274, 62, 24),
        } },
    { "AboutBox", 100, "About Ostrel_Utility", 170, 62, Caption | SysMenu | ModalFrame, Visible | Child,
        {
            { K::Icon, -1, "128", 14, 14, 20, 20, Visible },
            { K::Label, -1, "Ostrel_Utility, Version 1.0", 42, 14, 114, 8, Visible | Group | NoPrefix },
            { K::Label, -1, "2020/07/08", 42, 26, 114, 8, Visible | Group, 0, true },
            { K::PushButton, 1, "OK", 113, 41, 50, 14, Visible | Group | TabStop | DefaultButton },
        } },
    { "System1", 129, "", 466, 235, kPage, kNotAPage,
        {
            Label("BIOS Version :", 77, 24, 47, 8),
            Edit(1001, 129, 21, 46, 14),
            Label("MCU Version :", 189, 24, 46, 8),
            Edit(1004, 240, 21, 46, 14),
            Label("Ignition :", 306, 24, 30, 8),
            Edit(1005, 341, 21, 46, 14),
            Label("Input Voltage :", 124, 49, 49, 8),
            Edit(1006, 178, 46, 46, 14),
            Label("Power Type :", 133, 104, 44, 8),
            Edit(1007, 182, 101, 78, 14, CenterText),
            Button(1002, "Get", 267, 98, 66, 20),
            Label(kHeading12V24V, 121, 166, 76, 8),
            Label(kHeading12V24V, 249, 166, 76, 8),
            Label(kHeadingStartupShutdown, 99, 178, 120, 8),
            Label(kHeadingStartupShutdown, 227, 178, 120, 8),
            Label("Voltage Level :", 42, 195, 48, 8),
            Edit(1008, 95, 192, 120, 14, CenterText),
            Combo(1009, 231, 192, 124, 150),
            Button(1003, "Set", 364, 174, 60, 30),
            GroupBox("System Information", 7, 7, 452, 65),
            GroupBox("Power Type", 7, 77, 452, 56),
            GroupBox("Low Battery Voltage Protection (BIOS setup support)", 7, 140, 452, 88),
            Label("Frequency-In :", 241, 49, 49, 8),
            Edit(1015, 295, 46, 46, 14),
        } },
    { "System2", 130, "", 466, 235, kPage, kNotAPage,
        {
            Label("Power Off Delay :", 37, 28, 58, 8),
            Edit(1001, 99, 24, 40, 14),
            Combo(1009, 144, 24, 48, 150),
            Label("Power On Delay :", 37, 48, 57, 8),
            Edit(1004, 99, 46, 40, 14),
            Combo(1010, 144, 46, 48, 150),
            Label("Delay Off Time :", 210, 28, 53, 8),
            Edit(1005, 267, 24, 40, 14),
            Combo(1011, 312, 24, 48, 150),
            Label("Delay On Time :", 210, 48, 52, 8),
            Edit(1006, 267, 46, 40, 14),
            Combo(1012, 312, 46, 48, 150),
            Button(1002, "Set", 377, 31, 50, 20),
            Label("RTC Wake Up :", 129, 104, 50, 8),
            Edit(1007, 183, 101, 40, 14),
            Combo(1013, 228, 101, 48, 150),
            Button(1003, "Set", 286, 97, 50, 20),
            Label("Timer Setting :", 35, 130, 48, 8),
            Label("Hour :", 91, 130, 21, 8),
            Edit(1008, 116, 128, 24, 14),
            Combo(1014, 145, 128, 31, 150),
            Label("Min :", 189, 130, 16, 8),
            Edit(1015, 209, 128, 24, 14),
            Combo(1016, 238, 128, 31, 150),
            Label("Sec :", 286, 130, 17, 8),
            Edit(1017, 307, 128, 24, 14),
            Combo(1018, 336, 128, 31, 150),
            Button(1019, "Set", 379, 124, 50, 20),
            Label("WDT :", 146, 181, 21, 8),
            Edit(1020, 172, 178, 40, 14),
            Combo(1021, 217, 178, 48, 150),
            Label("Time interval :", 121, 207, 46, 8),
            Edit(1022, 172, 204, 40, 14),
            Combo(1023, 217, 204, 48, 150),
            Button(1024, "Set WDT", 273, 174, 70, 20),
            Button(1025, "Set time interval", 273, 200, 70, 20),
            GroupBox("Power On/Off Delay Timer (BIOS setup support)", 7, 7, 452, 69),
            GroupBox("RTC Wake Up Timer (BIOS setup support)", 7, 83, 452, 74),
            GroupBox("Watchdog Timer", 7, 162, 452, 66),
        } },
    { "IO", 131, "", 466, 235, kPage, kNotAPage,
        {
            Label("GPO1 :", 46, 19, 24, 8),
            Edit(1008, 74, 16, 40, 14),
            Combo(1012, 119, 16, 48, 150),
            Label("GPO2 :", 46, 37, 24, 8),
            Edit(1015, 74, 34, 40, 14),
            Combo(1013, 119, 34, 48, 150),
            Button(1024, "Set", 173, 24, 50, 14),
            Label("GPI1 :", 275, 19, 21, 8),
            Edit(1017, 301, 16, 40, 14),
            Label("GPI2 :", 275, 37, 21, 8),
            Edit(1020, 301, 34, 40, 14),
            Button(1025, "Get", 347, 24, 50, 14),
            Label("Wake On Lan :", 21, 77, 48, 8),
            Edit(1022, 74, 74, 40, 14),
            Combo(1014, 119, 74, 48, 150),
            Button(1026, "Set", 173, 74, 50, 14),
            Label("Panel Brightness :", 12, 125, 58, 8),
            { K::Trackbar, 1027, nullptr, 73, 122, 88, 15, kTrackbar },
            Edit(1028, 165, 122, 16, 14),
            Button(1029, "Set", 188, 122, 50, 14),
            Label("Audio Volume :", 22, 166, 48, 8),
            { K::Trackbar, 1030, nullptr, 73, 163, 88, 15, kTrackbar },
            Edit(1031, 165, 163, 16, 14),
            Button(1032, "Set", 188, 163, 50, 14),
            Label("Auto Backlight :", 251, 125, 51, 8),
            Edit(1033, 307, 122, 40, 14),
            Combo(1016, 351, 122, 48, 150),
            Button(1034, "Set", 405, 122, 50, 14),
            Label("Speaker :", 270, 166, 32, 8),
            Edit(1035, 307, 163, 40, 14),
            Combo(1018, 351, 163, 48, 150),
            Button(1036, "Set", 405, 163, 50, 14),
        } },
    { "Module", 132, "", 466, 235, kPage, kNotAPage,
        {
            Label("WWAN :", 40, 22, 28, 8),
            Label("WWAN Wakeup :", 12, 41, 56, 8),
            Edit(1001, 78, 19, 40, 14),
            Combo(1009, 123, 19, 48, 150),
            Edit(1004, 78, 38, 40, 14),
            Combo(1010, 123, 38, 48, 150),
            Button(1002, "Set", 179, 27, 50, 14),
            Label("WWAN :", 27, 143, 28, 8),
            Edit(1005, 65, 140, 46, 14),
            Combo(1011, 115, 140, 56, 150),
            Button(1003, "Set", 179, 140, 50, 14),
            Label("WiFi (CN4) :", 253, 26, 40, 8),
            Label("WiFi (CN2) :", 253, 44, 40, 8),
            Edit(1006, 297, 23, 40, 14),
            Combo(1012, 342, 23, 48, 150),
            Edit(1007, 297, 41, 40, 14),
            Combo(1013, 342, 41, 48, 150),
            Button(1019, "Set", 396, 28, 50, 20),
            Label("BT (CN4) :", 259, 93, 34, 8),
            Edit(1008, 297, 90, 40, 14),
            Combo(1014, 342, 90, 48, 150),
            Button(1024, "Set", 396, 86, 50, 20),
            Label("GPS :", 275, 139, 18, 8),
            Edit(1015, 297, 136, 40, 14),
            Combo(1016, 342, 136, 48, 150),
            Button(1025, "Set", 396, 132, 50, 20),
        } },
    { "Battery", 133, "", 466, 235, kPage, kNotAPage,
        {
            Label("Backup Battery Status :", 156, 54, 77, 8),
            ReadOnlyEdit(1001, 238, 51, 92, 14),
            Label("Backup Battery Voltage :", 153, 89, 80, 8),
            ReadOnlyEdit(1004, 238, 86, 92, 14),
            Label("Backup Battery Temperature :", 135, 124, 98, 8),
            ReadOnlyEdit(1005, 238, 121, 92, 14),
            Button(1002, "Update", 207, 151, 50, 32),
            Button(1003, "Clear", 336, 51, 50, 14),
            ReadOnlyEdit(1006, 238, 51, 92, 14),
        } },
    { "Event", 134, "", 466, 235, kPage, kNotAPage,
        {
            { K::Label, -1,
                "System event type : \r1. Over voltage\r2. Lower voltage\r3. Over temperature\r4. Lower temperature", 7,
                7, 71, 221, Visible },
            { K::ListBox, 1037, nullptr, 83, 7, 376, 221,
                Visible | Border | VScroll | TabStop | Notify | NoIntegralHeight | Sort },
        } },
};

class Templates : public DeviceTest, public ::testing::WithParamInterface<Layout> { };

// Looks at the template data alone, without building a window, so a failure here points at the
// resource and not at the code that creates controls.
TEST_P(Templates, HoldTheDesignedControlsInOrder)
{
    const Layout& want = GetParam();
    const fw::DialogTemplate* tpl = fw::FindDialogTemplate(want.id);
    ASSERT_NE(tpl, nullptr);
    EXPECT_EQ(tpl->caption, QString::fromUtf8(want.caption));
    EXPECT_EQ(QRect(tpl->x, tpl->y, tpl->cx, tpl->cy), QRect(0, 0, want.cx, want.cy));
    // Comparing the masked value with the mask itself demands each of the bits; a test for
    // non-zero would pass with just one. For MainWindow, Caption without SysMenu fails here, and
    // Child being set fails on the next line.
    EXPECT_EQ(tpl->styles & want.styles, want.styles);
    EXPECT_EQ(tpl->styles & want.without, 0u);
    EXPECT_EQ(tpl->fontName, "MS Shell Dlg");
    EXPECT_EQ(tpl->fontPointSize, 8);

    // Fatal, because the loop indexes both lists with the count of the rows.
    ASSERT_EQ(tpl->controls.size(), want.rows.size());
    for (size_t i = 0; i < want.rows.size(); ++i) {
        const Row& row = want.rows[i];
        const fw::ControlTemplate& ct = tpl->controls[i];
        SCOPED_TRACE(testing::Message() << "control #" << i + 1 << " (ID " << row.id << ")");
        EXPECT_EQ(ct.kind, row.kind);
        EXPECT_EQ(ct.id, row.id);
        // A row without text becomes a null QString, which Qt treats as equal to an empty one, so
        // the template's text may be either.
        const QString text = row.text ? QString::fromUtf8(row.text) : QString();
        if (row.textIsPart) {
            EXPECT_TRUE(ct.text.contains(text)) << ct.text.toStdString();
        } else {
            EXPECT_EQ(ct.text, text);
        }
        EXPECT_EQ(QRect(ct.x, ct.y, ct.cx, ct.cy), QRect(row.x, row.y, row.cx, row.cy));
        EXPECT_EQ(ct.styles & row.styles, row.styles);
        EXPECT_EQ(ct.styles & row.without, 0u);
    }
}

// The built window: each control with an ID where its units put it, showing its text.
TEST_P(Templates, BuildEachControlAtItsUnits)
{
    const Layout& want = GetParam();
    // A plain CDialog is built from the ID, not one of the program's own dialog classes, so
    // positions and texts come from the template and not from a page's code.
    CDialog wnd(want.id);
    wnd.SetServices(services);
    ASSERT_TRUE(wnd.Create(want.id, nullptr));
    // The pixel size of a dialog unit depends on the font, so the window is asked for its own base
    // units. The expected pixels then follow whatever font the test machine has.
    const fw::DialogBaseUnits base = wnd.GetBaseUnits();
    EXPECT_EQ(wnd.GetSafeHwnd()->size(), fw::dialogUnitsToPixels(QSize(want.cx, want.cy), base));
    for (const Row& row : want.rows) {
        // Many controls can share -1, so they cannot be looked up by ID. Their position and text
        // are checked only in the template test.
        if (row.id == -1)
            continue;
        QWidget* control = Control(wnd, row.id);
        ASSERT_NE(control, nullptr) << row.id;
        // Drop-down boxes are as tall as their closed field; their height in units includes the list.
        const QRect px = fw::dialogUnitsToPixels(QRect(row.x, row.y, row.cx, row.cy), base);
        if (row.kind == K::ComboBox) {
            EXPECT_EQ(control->pos(), px.topLeft()) << row.id;
        } else {
            EXPECT_EQ(control->geometry(), px) << row.id;
        }
        if (row.text) {
            EXPECT_EQ(fw::ControlText(control), QString::fromUtf8(row.text)) << row.id;
        }
        if (auto* combo = qobject_cast<QComboBox*>(control)) {
            EXPECT_TRUE(combo->isEditable()) << row.id << " has a field to type into";
        }
        // A combo box is not a QLineEdit itself, so its inner field is not examined here. Field
        // 1001 must be read-only in Battery but not in System1.
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            EXPECT_EQ(edit->isReadOnly(), (row.styles & ReadOnly) != 0) << row.id;
        }
    }
    wnd.DestroyWindow();
}

// Tab goes from control to control in the order of the template.
TEST_P(Templates, TabOrderIsTemplateOrder)
{
    // The expected order comes from the template itself and not from the table; the first test is
    // what ties the two together.
    const Layout& want = GetParam();
    CDialog wnd(want.id);
    wnd.SetServices(services);
    ASSERT_TRUE(wnd.Create(want.id, nullptr));
    QWidget* window = wnd.GetSafeHwnd();

    const fw::DialogTemplate* tpl = fw::FindDialogTemplate(want.id);
    ASSERT_NE(tpl, nullptr);
    std::vector<int> expected;
    for (const fw::ControlTemplate& ct : tpl->controls) {
        // Controls without an ID of their own are left out because the focus chain could not tell
        // them apart. For Battery this gives 1001, 1004, 1005, 1002, 1003, 1006, as read-only
        // fields are tab stops too.
        if ((ct.styles & TabStop) && ct.id != -1)
            expected.push_back(ct.id);
    }
    // The control a focus-chain widget belongs to (an editable box's field is part of its box).
    auto owner = [window](QWidget* w) -> int {
        // Climbs from the widget to the direct child of the window and returns that child's
        // controlId. The window itself, or a child without the property, gives -2, which is
        // neither an ID in the tables nor the shared -1 and so never matches an expected stop.
        for (; w && w != window; w = w->parentWidget()) {
            if (w->parentWidget() == window)
                return w->property("controlId").isValid() ? w->property("controlId").toInt() : -2;
        }
        return -2;
    };
    std::vector<int> chain;
    QWidget* w = window;
    // Qt's focus chain is a ring, so the walk normally ends when it is back at the window. The
    // limit of 1000 steps keeps a ring that misses the window from hanging the test.
    for (int guard = 0; guard < 1000; ++guard) {
        w = w->nextInFocusChain();
        if (w == window)
            break;
        if (!(w->focusPolicy() & Qt::TabFocus))
            continue;
        // Only the order of the tab stops is the template's; Qt may let Tab reach more.
        const int id = owner(w);
        // A combo box and its inner field can follow each other in the chain with the same ID and
        // count once. Only neighbours are merged: an ID that turns up again after a different one
        // is added a second time, and the comparison below fails, as it does for a stop that is
        // missing.
        if (std::find(expected.begin(), expected.end(), id) != expected.end() && (chain.empty() || chain.back() != id))
            chain.push_back(id);
    }
    EXPECT_EQ(chain, expected);
    wnd.DestroyWindow();
}

// Each layout's name ends the names of its three tests, as in
// Program/Templates.TabOrderIsTemplateOrder/Battery, so names must be unique and made of letters
// and digits. A layout added to kLayouts is picked up here without further changes.
INSTANTIATE_TEST_SUITE_P(
    Program, Templates, ::testing::ValuesIn(kLayouts), [](const auto& info) { return std::string(info.param.name); });

} // namespace
