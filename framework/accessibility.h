// Names that screen readers speak for the controls built from templates.
#pragma once

class QString;
class QWidget;

namespace fw {

// Gives a control its accessible name. An editable combo box's field takes the
// same name: it is what a screen reader lands on when the box has focus.
void SetAccessibleName(QWidget* control, const QString& name);

// Qt on Linux reports a combo box's current item as its name; ours speak the
// name given to them and offer the item as their text. Idempotent; needs the
// QApplication to exist.
void InstallAccessibleFactories();

// Has screen readers speak text that appeared away from the keyboard focus (a
// command's result, an alarm): an invisible notification of the window that
// holds the control shows with text as its name, which is what screen readers
// present wherever the focus is. Nothing visible changes.
void Announce(QWidget* control, const QString& text);

} // namespace fw
