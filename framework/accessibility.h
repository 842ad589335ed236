// Names that screen readers speak for the controls built from templates.
#pragma once

class QString;
class QWidget;

namespace fw {

// Gives a control its accessible name. An editable combo box's field takes the
// same name: it is what a screen reader lands on when the box has focus.
void SetAccessibleName(QWidget* control, const QString& name);

// Qt on Linux reports a combo box's current item as its name; ours speak the
// name given to them. Idempotent; needs the QApplication to exist.
void InstallAccessibleFactories();

} // namespace fw
