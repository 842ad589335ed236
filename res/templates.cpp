#include "templates.h"

#include "res/resource.h"

namespace res {

fw::DialogTemplate PageTemplate(int id, std::vector<fw::ControlTemplate> controls)
{
    return {id, QString(), 0, 0, 466, 235, fw::style::Child, QStringLiteral("MS Shell Dlg"), 8, std::move(controls)};
}

} // namespace res

const fw::DialogTemplate* fw::FindDialogTemplate(int id)
{
    switch (id) {
    case IDD_ABOUTBOX:
        return &res::AboutBoxTemplate();
    case IDD_OSTREL_UTILITY_DIALOG:
        return &res::MainWindowTemplate();
    case IDD_DIALOG_CONFIG_TAB1:
        return &res::Tab1Template();
    case IDD_DIALOG_CONFIG_TAB2:
        return &res::Tab2Template();
    case IDD_DIALOG_CONFIG_TAB3:
        return &res::Tab3Template();
    case IDD_DIALOG_CONFIG_TAB4:
        return &res::Tab4Template();
    case IDD_DIALOG_CONFIG_TAB5:
        return &res::Tab5Template();
    case IDD_DIALOG_CONFIG_TAB6:
        return &res::Tab6Template();
    default:
        return nullptr;
    }
}
