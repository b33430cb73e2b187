#pragma once
// The command argument editor frmCommand and the three argument texts of the
// remote command function "C": a plain command line, a remote shutdown
// ("Windows" and the exit options) and a Wake-on-LAN request ("WOL-" with
// the broadcast and local addresses and six MAC bytes).
//
// The opener sets txtCmdStrg to its argument box and shows the editor
// modally; OK writes the new argument into that box, Cancel leaves it.
#include "timeproto/moduleprotocol.h"
#include "views/formtools.h"

#include <QList>
#include <QMap>
#include <QStringList>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace rln {

class FileOpenDialog;
class TextControl;

// ---- the argument texts -------------------------------------------------

enum class ArgumentKind { Command = 0, Shutdown = 1, Wol = 2 };

// The shutdown argument's texts are the module protocol's.
using moduleproto::exitOptions;
using moduleproto::ExitOption;
using moduleproto::shutdown_argument;
using moduleproto::shutdown_flags;

// What a text is. A shutdown argument is "Windows" followed by nothing but
// exit captions, each after a blank; a WOL argument begins with "WOL-".
// Anything else, "WOLF.EXE" and "Windows\notepad.exe" among them, is a
// command line.
ArgumentKind argument_kind(const QString& argument);

struct WolArgument {
    QString broadcast;
    QString local;
    QStringList mac;   // six parts
};
// "WOL", "-" broadcast, "-" local, and "-" and each MAC part.
QString wol_argument(const WolArgument& wol);
// Reads a WOL argument from its end: the last six parts are the MAC bytes,
// the one before them the local address, and what lies between "WOL-" and
// that the broadcast address (a host name with "-" stays whole). False when
// the text has fewer than the nine parts.
bool read_wol_argument(const QString& argument, WolArgument& wol);

// ---- the editor ------------------------------------------------------------

class frmCommand : public FormDialog {
    Q_OBJECT
public:
    explicit frmCommand(QWidget* parent = nullptr);

    // The caller's argument box: read when the editor loads, written on OK.
    TextControl* txtCmdStrg = nullptr;
    // The main window's file dialog, which Browse shows (none: Browse does nothing).
    FileOpenDialog* cdlMain = nullptr;

    static constexpr qint32 HelpContextID = 840;

    // Reads the caller's argument into the controls.
    void Form_Load() override;
    // 0 command, 1 shutdown, 2 Wake-on-LAN: the kind the editor writes.
    void optCommand_Click(int index);
    ArgumentKind chosenKind() const;
    void cmdBrowse_Click();
    // Writes the argument of the chosen kind into the caller's box and
    // closes; an invalid MAC byte or local address keeps the editor open.
    void cmdOK_Click() override;

    QList<QRadioButton*> optCommand;
    QLineEdit* txtCommand = nullptr;
    QPushButton* cmdBrowse = nullptr;
    QGroupBox* frameShutdown = nullptr;
    QMap<int, QCheckBox*> chkExit;   // by flag: 0, 1, 2, 4, 8
    QGroupBox* frameWOL = nullptr;
    QList<QLabel*> lblLAN;
    QLineEdit* txtBcast = nullptr;
    QLineEdit* txtLcl = nullptr;
    QList<QLineEdit*> txtMAC;

    // The remembered MAC address in the per-user settings ("-00-0a-...").
    static QString rememberedMac();

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restoreRememberedMac();
};

} // namespace rln
