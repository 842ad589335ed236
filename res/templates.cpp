/*
 * Builds the paired accessible names and the common page frame for the template functions.
 */
#include "res/templates.h"

#include "res/resource.h"

namespace res {

QString Reported(QStringView label)
{
    return label.toString() + QStringLiteral(" (reported)");
}

QString ToSet(QStringView label)
{
    return label.toString() + QStringLiteral(" (to set)");
}

fw::DialogTemplate PageTemplate(int id, std::vector<fw::ControlTemplate> controls)
{
    // The list was taken by value, so moving it avoids a second copy.
    return { id, QString(), 0, 0, 466, 235, fw::style::Child, QStringLiteral("MS Shell Dlg"), 8, std::move(controls) };
}

} // namespace res
