/*
 * Each function points its editor's txtCmdStrg at the caller's box before calling Form_Load, which
 * reads that box; it then runs the editor modally and returns its result.
 */
#include "dialogs/argumenteditors.h"

#include "dialogs/commandeditor.h"
#include "dialogs/functiondialogs.h"

namespace rln {

int edit_command_argument(TextControl& box, const ModalRunner& runner, QWidget* parent)
{
    frmCommand editor(parent);
    editor.txtCmdStrg = &box;
    editor.Form_Load();
    return runModal(runner, editor);
}

int edit_relay_argument(TextControl& box, const ModalRunner& runner, QWidget* parent)
{
    frmRelaySetup setup(parent);
    setup.txtCmdStrg = &box;
    setup.Form_Load();
    return runModal(runner, setup);
}

} // namespace rln
