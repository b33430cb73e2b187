#pragma once
// Opening a function's argument editor on a caller's argument box: the
// command argument editor for the remote command "C" and the relay setup
// dialog for the relay "X". Each loads its editor and shows it modally
// through the runner; the editor reads the box and, on OK, writes the new argument into
// it. The result is the editor's (QDialog::Accepted or Rejected).
#include "views/formtools.h"

class QWidget;

namespace rln {

class TextControl;

int edit_command_argument(TextControl& box, const ModalRunner& runner, QWidget* parent);
// The relay setup dialog's one entry point from the event dialog (and the
// options dialog): its public members are set here and nowhere else.
int edit_relay_argument(TextControl& box, const ModalRunner& runner, QWidget* parent);

} // namespace rln
