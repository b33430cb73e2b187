/*
 * Builds, reads and checks the three argument texts of the remote command function, and edits them
 * in a modal dialog. Form_Load sorts the caller's box text with argument_kind, fills the matching
 * controls and enables only that option's controls through optCommand_Click. cmdOK_Click rebuilds
 * the text from the checked option and writes it back before accepting. The six MAC boxes share an
 * event filter that carries typing from a full box to the next. done stores a complete MAC address
 * in the per-user settings, and Form_Load restores it when the argument leaves the boxes empty.
 * txtCmdStrg must be set before Form_Load runs.
 */
#include "dialogs/commandeditor.h"

#include "data/common.h"
#include "data/globals.h"
#include "data/prompt.h"
#include "dialogs/macbytebox.h"
#include "engine/dataviews.h"
#include "timeproto/enginehost.h"
#include "views/formtools.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <optional>

namespace rln {

namespace {

const QString kWolWord = QStringLiteral("WOL");
const QString kFormName = QStringLiteral("frmCommand");
constexpr int kMacParts = 6;

bool isMacByte(const QString& box)
{
    // Two characters as typed; the trimmed text must read as hexadecimal.
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{1,2}$"));
    // The raw length must be two, so " a" passes but "a" alone fails, and "0G" fails the hex test.
    return box.size() == 2 && hex.match(box.trimmed()).hasMatch();
}

} // namespace

// ---- the argument texts -------------------------------------------------

ArgumentKind argument_kind(const QString& argument)
{
    if (moduleproto::is_shutdown_argument(argument))
        return ArgumentKind::Shutdown;
    // Shutdown is tested first. The "WOL-" test is case-sensitive, so "wol-..." is a command line.
    if (argument.startsWith(kWolWord + QLatin1Char('-')))
        return ArgumentKind::Wol;
    return ArgumentKind::Command;
}

QString wol_argument(const WolArgument& wol)
{
    QString s = kWolWord + QLatin1Char('-') + wol.broadcast + QLatin1Char('-') + wol.local;
    for (const QString& part : wol.mac)
        s += QLatin1Char('-') + part;
    return s;
}

bool read_wol_argument(const QString& argument, WolArgument& wol)
{
    // Dropping "WOL" leaves a leading "-", so parts[0] is empty and the broadcast address starts
    // at index 1. The minimum is that empty part, the broadcast, the local address and six bytes.
    const QStringList parts = argument.mid(kWolWord.size()).split(QLatin1Char('-'));
    if (parts.size() < 3 + kMacParts)
        return false;
    const qsizetype macStart = parts.size() - kMacParts;
    wol.mac = parts.mid(macStart);
    wol.local = parts[macStart - 1];
    wol.broadcast = parts.mid(1, macStart - 2).join(QLatin1Char('-'));
    return true;
}

// ---- the editor ------------------------------------------------------------

frmCommand::frmCommand(QWidget* parent) : FormDialog(kFormName, HelpContextID, parent)
{
    setWindowTitle(QStringLiteral("Remote Command"));
    setWindowIcon(actionImage(QStringLiteral("Run")));

    // A button's index is the kind number used by optCommand_Click and ArgumentKind: 0 command, 1
    // shutdown, 2 Wake-on-LAN.
    const QStringList options{QStringLiteral("Remote &Command"), QStringLiteral("Remote &Windows Shutdown"),
                              QStringLiteral("Wake on &LAN")};
    for (int i = 0; i < options.size(); ++i) {
        auto* b = new QRadioButton(options[i], this);
        connect(b, &QRadioButton::clicked, this, [this, i] { optCommand_Click(i); });
        optCommand << b;
    }
    txtCommand = new QLineEdit(this);
    cmdBrowse = new QPushButton(QStringLiteral("&Browse"), this);
    connect(cmdBrowse, &QPushButton::clicked, this, &frmCommand::cmdBrowse_Click);

    frameShutdown = new QGroupBox(this);
    auto* exitLayout = new QHBoxLayout(frameShutdown);
    // The boxes are keyed by exit flag, so Form_Load can tick the flags read from the text and
    // cmdOK_Click can collect the ticked ones.
    for (const ExitOption& o : exitOptions()) {
        auto* box = new QCheckBox(QString::fromLatin1(o.caption), frameShutdown);
        exitLayout->addWidget(box);
        chkExit.insert(o.flag, box);
    }

    frameWOL = new QGroupBox(this);
    auto* wolLayout = new QGridLayout(frameWOL);
    for (const QString& caption : {QStringLiteral("Broadcast IP:"), QStringLiteral("Local Adapter IP:"),
                                   QStringLiteral("MAC address:")})
        lblLAN << new QLabel(caption, frameWOL);
    txtBcast = new QLineEdit(frameWOL);
    txtLcl = new QLineEdit(frameWOL);
    auto* macRow = new QHBoxLayout;
    for (int i = 0; i < kMacParts; ++i) {
        auto* box = new MacByteBox(frameWOL);
        box->setFixedWidth(32);
        box->installEventFilter(this);
        macRow->addWidget(box);
        txtMAC << box;
    }
    macRow->addStretch();
    wolLayout->addWidget(lblLAN[0], 0, 0);
    wolLayout->addWidget(txtBcast, 0, 1);
    wolLayout->addWidget(lblLAN[1], 1, 0);
    wolLayout->addWidget(txtLcl, 1, 1);
    wolLayout->addWidget(lblLAN[2], 2, 0);
    wolLayout->addLayout(macRow, 2, 1);

    cmdOK->setDefault(true);
    // Enter accepts the dialog, and Browse does not become the default button when it has focus.
    cmdBrowse->setAutoDefault(false);

    auto* commandRow = new QHBoxLayout;
    commandRow->addWidget(txtCommand);
    commandRow->addWidget(cmdBrowse);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(optCommand[0]);
    layout->addLayout(commandRow);
    layout->addWidget(optCommand[1]);
    layout->addWidget(frameShutdown);
    layout->addWidget(optCommand[2]);
    layout->addWidget(frameWOL);
    layout->addLayout(buttonRow());
}

void frmCommand::Form_Load()
{
    m_loaded = true;
    const QString arg = txtCmdStrg ? txtCmdStrg->text() : QString();
    switch (argument_kind(arg)) {
    case ArgumentKind::Shutdown:
        optCommand[1]->setChecked(true);
        optCommand_Click(1);
        txtCommand->clear();
        // Each flag that shutdown_flags reads from the text ticks its box.
        for (int flag : shutdown_flags(arg))
            chkExit.value(flag)->setChecked(true);
        break;
    case ArgumentKind::Wol: {
        optCommand[2]->setChecked(true);
        optCommand_Click(2);
        WolArgument wol;
        if (!read_wol_argument(arg, wol)) {
            trace(QStringLiteral("Too few ARGS: WOL"));
            // Returning here also skips the remembered MAC, so the MAC boxes stay empty.
            return;
        }
        txtBcast->setText(wol.broadcast);
        txtLcl->setText(wol.local);
        for (int i = 0; i < kMacParts; ++i)
            txtMAC[i]->setText(wol.mac[i]);
        break;
    }
    case ArgumentKind::Command:
        optCommand[0]->setChecked(true);
        optCommand_Click(0);
        txtCommand->setText(arg);
        break;
    }
    // An empty last MAC box, as after a command or shutdown argument, lets the remembered address
    // fill all six boxes.
    if (txtMAC[kMacParts - 1]->text().isEmpty())
        restoreRememberedMac();
}

QString frmCommand::rememberedMac() { return formSetting(kFormName, QStringLiteral("MAC"), QString()); }

void frmCommand::restoreRememberedMac()
{
    // The stored text begins with "-", so split gives an empty first part: "-00-0a-1b-2c-3d-4e"
    // yields seven parts, and parts 1 to 6 are the bytes.
    const QStringList parts = rememberedMac().split(QLatin1Char('-'));
    if (parts.size() < kMacParts + 1)
        return;
    for (int i = 0; i < kMacParts; ++i)
        txtMAC[i]->setText(parts[i + 1]);
}

void frmCommand::optCommand_Click(int index)
{
    txtCommand->setEnabled(index == 0);
    cmdBrowse->setEnabled(index == 0);
    frameShutdown->setEnabled(index == 1);
    frameWOL->setEnabled(index == 2);
}

ArgumentKind frmCommand::chosenKind() const
{
    if (optCommand[1]->isChecked())
        return ArgumentKind::Shutdown;
    if (optCommand[2]->isChecked())
        return ArgumentKind::Wol;
    return ArgumentKind::Command;
}

void frmCommand::cmdBrowse_Click()
{
    if (!cdlMain)
        return;
    FileOpenDialog& dialog = *cdlMain;
    try {
        // The dialog keeps the file chosen last and opens at it. No default
        // extension: programs have none here.
        dialog.DefaultExt.clear();
        dialog.DialogTitle = QStringLiteral("Run");
        dialog.Filter = QStringLiteral("programs (*.exe)| *.exe|All Files (*.*)|*.*|");
        dialog.ShowOpen();
        txtCommand->setText(dialog.FileName);
    } catch (const std::exception& e) {
        data::takeError(e);
        // Cancelling the file dialog arrives as kCancelError and is cleared with only a trace; any
        // other error is reported. When ShowOpen raises, the command text is left as it was.
        if (data::gErr.number == kCancelError) {
            trace(QStringLiteral("Canceled out of dialog."));
            data::gErr.clear();
        } else {
            report_error(3, QStringLiteral("Error in selecting this file"), 0, objectName(),
                         QStringLiteral("cmdLogFileBrowse"), 0);
        }
    }
    unsetCursor();
}

void frmCommand::cmdOK_Click()
{
    QString argument;
    switch (chosenKind()) {
    case ArgumentKind::Command:
        argument = txtCommand->text();
        break;
    case ArgumentKind::Shutdown: {
        QList<int> flags;
        // QMap iterates by key, so the flags reach shutdown_argument in ascending order.
        for (auto it = chkExit.cbegin(); it != chkExit.cend(); ++it)
            if (it.value()->isChecked())
                flags << it.key();
        argument = shutdown_argument(flags);
        break;
    }
    case ArgumentKind::Wol: {
        // The argument is read back from its end: the local address is the
        // one field that cannot hold a "-".
        if (txtLcl->text().contains(QLatin1Char('-'))) {
            msg_box(QStringLiteral("The local adapter IP cannot contain \"-\"."), mb::OKOnly, data::gProgramTitle);
            txtLcl->setFocus();
            return;
        }
        // The broadcast address may hold "-", because read_wol_argument rejoins the middle parts.
        WolArgument wol{txtBcast->text(), txtLcl->text(), {}};
        for (QLineEdit* box : std::as_const(txtMAC)) {
            // The first box that fails takes the focus, and the editor stays open with the
            // caller's box unchanged.
            if (!isMacByte(box->text())) {
                msg_box(QStringLiteral("Must be a 2 digit hex number"), mb::OKOnly, data::gProgramTitle);
                box->setFocus();
                return;
            }
            // The text is trimmed, so a box typed as " a" is stored as the single character "a".
            wol.mac << box->text().trimmed();
        }
        argument = wol_argument(wol);
        break;
    }
    }
    if (txtCmdStrg)
        txtCmdStrg->setText(argument);
    accept();
}

void frmCommand::done(int result)
{
    // However the editor closes, a complete MAC address is remembered.
    if (txtMAC[kMacParts - 1]->text().size() == 2) {
        QString mac;
        for (QLineEdit* box : std::as_const(txtMAC))
            mac += QLatin1Char('-') + box->text().trimmed();
        saveFormSetting(kFormName, QStringLiteral("MAC"), mac);
    }
    FormDialog::done(result);
}

bool frmCommand::eventFilter(QObject* watched, QEvent* event)
{
    // A typed character in a full MAC box goes on to the next box (emptied
    // first); from the last box the focus moves to OK. One typed over the
    // selected text of a box replaces it.
    if (event->type() == QEvent::KeyPress) {
        const int index = int(txtMAC.indexOf(static_cast<QLineEdit*>(watched)));
        auto* key = static_cast<QKeyEvent*>(event);
        // This applies only to a full box with no selection and a key that types a printable
        // character. Any other key, Backspace and the arrows among them, goes on normally.
        if (index >= 0 && txtMAC[index]->text().size() >= 2 && !txtMAC[index]->hasSelectedText()
            && !key->text().isEmpty() && key->text()[0].isPrint()) {
            if (index + 1 < kMacParts) {
                QLineEdit* next = txtMAC[index + 1];
                next->clear();
                next->setFocus();
                // The character is re-sent to the emptied next box as a copy, and returning true
                // drops the original.
                QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text());
                QCoreApplication::sendEvent(next, &copy);
            } else {
                // From the last box, the typed character is dropped.
                cmdOK->setFocus();
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace rln
