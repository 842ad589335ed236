// Names that screen readers speak for the controls built from templates.
#pragma once

#include <QLabel>

class QString;
class QWidget;

namespace fw {

// A static text built from a template: what the links below need of its
// accessible interface. Nothing else differs.
class FieldLabel final : public QLabel {
public:
    using QLabel::QLabel;
};

// Links a list (a combo box or a list box) to the text that names it, both
// ways: the text labels the list and the list is labelled by the text, in
// addition to any field the text is the buddy of. For the two-field rows
// whose text already names the field before the list.
void LinkLabel(FieldLabel* label, QWidget* list);

// Gives a control its accessible name. An editable combo box's field takes the
// same name: it is what a screen reader lands on when the box has focus.
void SetAccessibleName(QWidget* control, const QString& name);

// Qt on Linux reports a combo box's current item as its name; ours speak the
// name given to them and offer the item as their text. Idempotent; needs the
// QApplication to exist.
void InstallAccessibleFactories();

// What an announcement tells. Each kind has a notification of its own: a
// screen reader fetches the name after the notification shows, so news of
// one kind arriving just then must not put its text in the other's place.
enum class Announcement { Result, Event };

// Has screen readers speak text that appeared away from the keyboard focus (a
// command's result, an alarm): an invisible notification of the window that
// holds the control shows with text as its name, which is what screen readers
// present wherever the focus is. Nothing visible changes.
void Announce(QWidget* control, const QString& text, Announcement kind = Announcement::Result);

// The name a screen reader speaks for the control: its own, or its label's.
QString AccessibleNameOf(QWidget* control);

} // namespace fw
