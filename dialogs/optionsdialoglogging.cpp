// The options dialog's Logging tab and the three file boxes (the two logs
// and, on the Clients tab, the client list file) with Browse, View, Clear.
#include "dialogs/optionsdialog.h"

#include "data/common.h"
#include "data/filetools.h"
#include "data/globals.h"
#include "data/prompt.h"
#include "engine/dataviews.h"
#include "platform/folders.h"
#include "views/mainform.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>

namespace rln {

void frmOptions::load_logging_tab()
{
    if (m_Options.LoggingMode() == 1)
        selectButton(optLogging[1], [this] { optLogging_Click(1); });
    txtLogFileName[0]->setText(m_Options.LoggingFileName());
    txtLogFileName[1]->setText(m_Options.LoggingActionFile());
    setBox(chkLog[0], m_Options.LoggingSyncStartOn(), [this] { chkLog_Click(0); });
    setBox(chkLog[1], m_Options.LoggingSyncDoneOn(), [this] { chkLog_Click(1); });
    setBox(chkLog[2], m_Options.LoggingConnFailOn(), [this] { chkLog_Click(2); });
    setBox(chkLog[3], m_Options.LoggingMaxSecOn(), [this] { chkLog_Click(3); });
    if (platform::isNTFamily())
        setBox(chkLog[4], m_Options.LoggingNTEvntOn(), [this] { chkLog_Click(4); });
    else
        chkLog[4]->setText(QStringLiteral("Log to Event log"));
    setBox(chkLog[5], m_Options.LoggingSyslogOn(), [this] { chkLog_Click(5); });
    txtlogMaxSec->setText(QString::number(m_Options.LoggingMaxSec()));
}

void frmOptions::optLogging_Click(int index)
{
    const bool toFile = index == 1;
    m_Options.setLoggingMode(toFile ? 1 : 0);
    for (int i = 0; i < 2; ++i) {
        txtLogFileName[i]->setEnabled(toFile);
        cmdLogFileBrowse[i]->setEnabled(toFile);
    }
    m_Options.setLoggingOn(toFile);
    m_Options.setChanged(true);
    bChanged = true;
}

void frmOptions::chkLog_Click(int index)
{
    const bool on = chkLog[index]->isChecked();
    switch (index) {
    case 0: m_Options.setLoggingSyncStartOn(on); break;
    case 1: m_Options.setLoggingSyncDoneOn(on); break;
    case 2: m_Options.setLoggingConnFailOn(on); break;
    case 3: m_Options.setLoggingMaxSecOn(on); break;
    case 4:
        m_Options.setLoggingNTEvntOn(on);
        m_Options.setLoggingEvntOn(on);
        for (int i = 0; i < 4; ++i)
            chkLog[i]->setEnabled(on);
        txtlogMaxSec->setEnabled(on);
        chkSyncWarning->setEnabled(on);
        break;
    case 5:
        m_Options.setLoggingSyslogOn(on);
        if (on && !bInLoad)
            openMailSettings(QStringLiteral("SYSLOG"));
        break;
    default: trace(QStringLiteral("Unknown chkLog index")); break;
    }
    m_Options.setChanged(true);
    bChanged = true;
}

void frmOptions::cmdLogFileBrowse_Click(int index)
{
    FileOpenDialog* dialog = myMain ? myMain->cdlMain() : nullptr;
    if (!dialog)
        return;
    try {
        // The file chosen last, kept in the dialog, still wins over the folder.
        dialog->InitDir = platform::programFolder();
        dialog->DefaultExt = QStringLiteral("txt");
        dialog->DialogTitle = QStringLiteral("Choose a log file");
        dialog->Filter = QStringLiteral("Text Files (*.txt)| *.txt|All Files (*.*)|*.*|");
        dialog->ShowOpen();
        if (!dialog->FileName.isEmpty()) {
            txtLogFileName[index]->setText(dialog->FileName);
            m_Options.setChanged(true);
            bChanged = true;
        }
    } catch (const RuntimeError& e) {
        if (e.number() == kCancelError) {
            trace(QStringLiteral("Canceled out of dialog."));
            return;
        }
        data::takeError(e);
        report_error(3, QStringLiteral("Error in selecting this file"), kHelpBase, objectName(),
                     QStringLiteral("cmdLogFileBrowse"), qint16(kHelpBase + 5));
    }
}

void frmOptions::cmdViewSyncLog_Click(int index)
{
    const QString name = txtLogFileName[index]->text();
    if (name.isEmpty()) {
        beep();
        pnlStatus->showMessage(QStringLiteral("No log file designated."));
        return;
    }
    pnlStatus->showMessage(QStringLiteral("viewing ") + name);
    // The desktop opens it with its handler for the file's type; the name
    // never becomes part of a command line.
    if (!open_with_desktop(name)) {
        const QString why = QStringLiteral("No program opened ") + name;
        trace(why);
        pnlStatus->showMessage(why);
        show_start_failure(why);
    }
}

void frmOptions::cmdLogFileClear_Click(int index)
{
    const int answer = msg_box(QStringLiteral("Clear contents from log file?\r\nDo you want to erase this log?"),
                               mb::YesNoCancel | mb::Exclamation, QStringLiteral("Clear Log"), data::gHelpFile, kHelpBase);
    if (answer == mb::No) {
        trace(QStringLiteral("do not clear.."));
        return;
    }
    if (answer != mb::Yes) {
        trace(QStringLiteral("Aborting save.."));
        return;
    }
    trace(QStringLiteral("Clearing file"));
    // Exactly the file the box names is deleted: a pattern names no file
    // here, and a folder is never removed with what it holds.
    const QString name = txtLogFileName[index]->text();
    const QFileInfo info(name);
    // A log that is not there cannot be deleted: that is reported like any
    // other failure, so the operator learns the box names no log.
    QString why;
    if (name.isEmpty())
        why = QStringLiteral("no file is named");
    else if (!info.exists())
        why = QStringLiteral("the file does not exist");
    else if (!info.isFile())
        why = QStringLiteral("it is not a file");
    else if (!QFile::remove(name))
        why = QStringLiteral("it cannot be deleted");
    if (!why.isEmpty()) {
        trace(QStringLiteral("Not cleared: ") + name + QStringLiteral(": ") + why);
        report_error(2, QStringLiteral("Error in deleting this file ") + name, kHelpBase, objectName(),
                     QStringLiteral("cmdLogFileClear"), qint16(kHelpBase + 5));
        return;
    }
    pnlStatus->showMessage(QStringLiteral("Log file cleared"));
}

} // namespace rln
