// Dialog templates as data: positions and sizes in dialog units, the way the
// windows were designed. A window built from a template carries the property
// "templateId", each control "controlId" (-1 for labels and group boxes) and
// its accessible name.
#pragma once

#include <cstdint>
#include <vector>

#include <QString>

namespace fw {

enum class ControlKind {
    Label, // static text
    Icon, // static icon; text is the icon resource number
    GroupBox,
    Edit,
    ComboBox,
    Trackbar,
    ListBox,
    PushButton,
    TabControl,
};

// Style flags. Only the ones our windows use; what each means is applied by
// the dialog builder.
namespace style {
constexpr uint32_t Visible = 1u << 0;
constexpr uint32_t TabStop = 1u << 1;
constexpr uint32_t Group = 1u << 2;
constexpr uint32_t Border = 1u << 3;
constexpr uint32_t VScroll = 1u << 4;
constexpr uint32_t Disabled = 1u << 5;
// edit
constexpr uint32_t AutoHScroll = 1u << 8;
constexpr uint32_t ReadOnly = 1u << 9;
constexpr uint32_t CenterText = 1u << 10;
// combo box: DropDown has an editable field, DropDownList does not
constexpr uint32_t DropDown = 1u << 11;
constexpr uint32_t DropDownList = 1u << 12;
constexpr uint32_t Sort = 1u << 13; // combo box and list box
// list box
constexpr uint32_t Notify = 1u << 14;
constexpr uint32_t NoIntegralHeight = 1u << 15;
// trackbar
constexpr uint32_t NoTicks = 1u << 16;
constexpr uint32_t BothSides = 1u << 17;
// static text
constexpr uint32_t NoPrefix = 1u << 18;
// push button
constexpr uint32_t DefaultButton = 1u << 19;

// dialog-level styles
constexpr uint32_t Child = 1u << 24;
constexpr uint32_t Caption = 1u << 25;
constexpr uint32_t SysMenu = 1u << 26;
constexpr uint32_t MinimizeBox = 1u << 27;
constexpr uint32_t ModalFrame = 1u << 28;
constexpr uint32_t AppWindow = 1u << 29;
} // namespace style

struct ControlTemplate {
    ControlKind kind;
    int id; // -1 where the control has none
    QString text;
    int x, y, cx, cy; // dialog units
    uint32_t styles;
    // What a screen reader calls the control; empty leaves Qt's own (a
    // button's text, nothing for an edit).
    QString accessibleName = {};
};

struct DialogTemplate {
    int id;
    QString caption;
    int x, y, cx, cy; // dialog units
    uint32_t styles;
    QString fontName;
    int fontPointSize;
    std::vector<ControlTemplate> controls;
};

// Registered by the program (see resources.h).
const DialogTemplate* FindDialogTemplate(int id);

} // namespace fw
