// Numbered resources beside the dialog templates: icons and strings.
// Defined by the resources linked into the program.
#pragma once

#include <QIcon>
#include <QString>

namespace fw {

QIcon LoadIconResource(int id);
QString LoadStringResource(int id); // empty when there is no such string

} // namespace fw
