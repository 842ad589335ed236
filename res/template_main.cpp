/*
 * Lays out the main window and the About box. Each template is a function static, built on the
 * first call and handed out by reference from then on. A row gives kind, number, text, left, top,
 * width, height, style and, where present, the accessible name.
 */
#include "res/resource.h"
#include "res/templates.h"

namespace res {

using fw::ControlKind;
using namespace fw::style;

const fw::DialogTemplate& MainWindowTemplate()
{
    // The tab control and the Save button both end at 473, seven units short of the width (7 +
    // 466, 411 + 62). The status field and the buttons share the bottom edge 298.
    static const fw::DialogTemplate tpl { IDD_OSTREL_UTILITY_DIALOG, QStringLiteral("Ostrel_Utility"), 0, 0, 480, 305,
        Visible | Caption | SysMenu | MinimizeBox | ModalFrame | AppWindow, QStringLiteral("MS Shell Dlg"), 8,
        {
            { ControlKind::TabControl, IDC_TAB_CONFIG, {}, 7, 7, 466, 263, Visible,
                QStringLiteral("Configuration pages") },
            { ControlKind::Edit, IDC_EDIT_STATUS, {}, 7, 284, 332, 14, Visible | Border | TabStop | AutoHScroll,
                QStringLiteral("Status") },
            { ControlKind::PushButton, IDC_BUTTON_LOAD_DEFAULT, QStringLiteral("Load Default"), 345, 274, 62, 24,
                Visible | TabStop },
            { ControlKind::PushButton, IDC_BUTTON_SAVE, QStringLiteral("Save"), 411, 274, 62, 24, Visible | TabStop },
        } };
    return tpl;
}

const fw::DialogTemplate& AboutBoxTemplate()
{
    // The icon row names its image by number as text, "128", which RegisterResources registers.
    // Button 1 is IDOK in Windows; -1 marks rows without a number of their own.
    static const fw::DialogTemplate tpl { IDD_ABOUTBOX, QStringLiteral("About Ostrel_Utility"), 0, 0, 170, 62,
        Caption | SysMenu | ModalFrame, QStringLiteral("MS Shell Dlg"), 8,
        {
            { ControlKind::Icon, -1, QString::number(IDR_MAINFRAME), 14, 14, 20, 20, Visible },
            { ControlKind::Label, -1, QStringLiteral("Ostrel_Utility, Version 1.0"), 42, 14, 114, 8,
                Visible | Group | NoPrefix },
            { ControlKind::Label, -1, QStringLiteral("Release date 2020/07/08"), 42, 26, 114, 8, Visible | Group },
            { ControlKind::PushButton, 1, QStringLiteral("OK"), 113, 41, 50, 14,
                Visible | Group | TabStop | DefaultButton },
        } };
    return tpl;
}

} // namespace res
