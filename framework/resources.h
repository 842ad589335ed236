// Numbered resources: dialog templates, icons and strings. The window layer
// knows none of a program's own; the program registers them at start-up.
#pragma once

#include <functional>

#include <QIcon>
#include <QString>

namespace fw {

struct DialogTemplate;

// The template must outlive every window built from it. A later registration
// of the same number replaces the earlier one.
void RegisterDialogTemplate(const DialogTemplate& tpl);
const DialogTemplate* FindDialogTemplate(int id); // null when none is registered

// Icons are made when asked for: a QIcon needs the application object.
void RegisterIconResource(int id, std::function<QIcon()> make);
QIcon LoadIconResource(int id); // a null icon when none is registered

void RegisterStringResource(int id, const QString& text);
QString LoadStringResource(int id); // empty when there is no such string

} // namespace fw
