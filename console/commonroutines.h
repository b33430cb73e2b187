#pragma once
// Small routines of the console that other windows call: the save question,
// the printer choice, the take-over of a tested time server into the
// options, the main window's error box, and the globals they use.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QPrinter;
class QWidget;

namespace rln {

class COptions;
class cTS;

namespace views {
class QtPrinter;
}

namespace console {
// The built-in list of public NIST servers.
const QStringList& nistServers();
} // namespace console

// Asks whether to save (buttons: mb::YesNoCancel, mb::YesNo, ...) with the
// exclamation icon; empty texts take "Do you want to save changes made to
// options?" and "Saving Changes". 6 Yes, 7 No, 2 Cancel.
qint16 AskSaveChanges(int nButtons, const QString& sPrompt, const QString& sTitle);

// The print set-up dialog. The console shows Qt's print dialog; a test puts
// its own in place. The dialog answers false when the user cancels.
using PrintSetupDialog = std::function<bool(QPrinter& printer)>;
void setPrintSetupDialog(PrintSetupDialog dialog);

// Lets the user choose a printer; with a font name that the system has (exact
// name), the printer prints in it. Nothing when the dialog was cancelled or
// failed.
std::unique_ptr<views::QtPrinter> SelectPrinter(const QString& sFont);

// Takes a tested time server into the options (server type, name or proxy
// host and port, format). False, with the options unchanged, for an
// automatic dial-up or a direct modem connection.
bool apply_server_test(const cTS& ts, COptions& opts, bool& bProxy, bool bQuiet = false);

// The error box of the main window: the pending error's description, titled
// "Error: " and its number. The error stays pending.
void fcnErrorHandler();

// Has no effect for its caller.
void reset_error(QWidget* frm, const QString& value = QString());

} // namespace rln
