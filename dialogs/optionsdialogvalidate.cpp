// The options dialog's check at OK: the entries of the Setting, Graph,
// Logging and Clients tabs in a fixed order, each converted and stored into
// the working copy; the first that fails brings its tab to the front, takes
// the focus and says why. Also the interval texts and their seconds.
#include "dialogs/optionsdialog.h"

#include "data/common.h"
#include "data/globals.h"
#include "data/prompt.h"
#include "views/mainform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <limits>

namespace rln {

namespace {

struct Interval {
    const char* text;
    qint32 seconds;
};

// The texts the interval lists show, with their seconds.
constexpr Interval kIntervals[] = {
    {" 2 sec", 2},       {" 5 sec", 5},        {"10 sec", 10},       {"15 sec", 15},        {"30 sec", 30},
    {" 1 min", 60},      {" 2 min", 120},      {" 5 min", 300},      {"10 min", 600},       {"15 min", 900},
    {"30 min", 1800},    {" 1 hour", 3600},    {" 2 hours", 7200},   {" 4 hours", 14400},   {" 8 hours", 28800},
    {" 1 day", 86400},   {" 2 days", 172800},  {" 7 days", 604800},  {"14 days", 1209600},
};

const QString kCrLf = QStringLiteral("\r\n");
const QString kUseDefaultPort = QStringLiteral("Use port 1001 as a default.");

// A number as the dialog's boxes take it: the whole text reads as a number.
std::optional<double> number(const QString& text) { return toNumber(text.trimmed()); }

} // namespace

qint32 frmOptions::TmeStrgtoSec(const QString& text)
{
    for (const Interval& i : kIntervals)
        if (text == QLatin1String(i.text))
            return i.seconds;
    trace(QStringLiteral("TmeStrgtoSec: Cant understand: ") + text);
    return 0;
}

QString frmOptions::SectoTmeStrg(qint32 seconds)
{
    for (const Interval& i : kIntervals)
        if (seconds == i.seconds)
            return QLatin1String(i.text);
    trace(QStringLiteral("SectoTmeStrg: Cant understand: ") + QString::number(seconds));
    return QString();
}

const QStringList& frmOptions::periodicIntervals()
{
    static const QStringList texts{QStringLiteral(" 5 min"),  QStringLiteral("10 min"),   QStringLiteral("15 min"),
                                   QStringLiteral("30 min"),  QStringLiteral(" 1 hour"),  QStringLiteral(" 2 hours"),
                                   QStringLiteral(" 4 hours"), QStringLiteral(" 8 hours"), QStringLiteral(" 1 day"),
                                   QStringLiteral(" 2 days")};
    return texts;
}

const QStringList& frmOptions::warningIntervals()
{
    static const QStringList texts{QStringLiteral("15 min"),   QStringLiteral("30 min"),   QStringLiteral(" 1 hour"),
                                   QStringLiteral(" 2 hours"), QStringLiteral(" 4 hours"), QStringLiteral(" 8 hours"),
                                   QStringLiteral(" 1 day"),   QStringLiteral(" 2 days"),  QStringLiteral(" 7 days"),
                                   QStringLiteral("14 days")};
    return texts;
}

void frmOptions::fail(int tab, QWidget* focus)
{
    if (tab >= 0)
        tabOptions->setCurrentIndex(tab);
    if (focus && focus->isEnabled())
        focus->setFocus();
}

bool frmOptions::ValidateOptions()
{
    // 1, 2: the intervals, whether the warning is on or not; only a text of
    // the lists counts, exactly as the list shows it.
    for (int i = 0; i < 2; ++i) {
        const qint32 seconds = TmeStrgtoSec(cboTimedSetting[i]->currentText());
        if (seconds <= 0) {
            trace(i == 0 ? QStringLiteral("cboTimedSetting failed validation")
                         : QStringLiteral("cboTimedSetting(1) failed validation"));
            fail(TabSetting, cboTimedSetting[i]);
            show_error_box(i == 0 ? QStringLiteral("Choose a setting from the pull down")
                                  : QStringLiteral("Choose a setting from the pull-down"),
                           qint16(kHelpBase));
            return false;
        }
        if (i == 0)
            m_Options.setTimedInterval(seconds);
        else
            m_Options.setSyncWarningInterval(seconds);
    }

    // 3: the minimum time change: any number is taken as it is typed (the
    // tab in front stays); only one its 32 bits cannot hold is refused.
    const auto threshold = number(txtMinThreshold->text());
    const double ms = threshold ? roundHalfEven(*threshold) : 0.0;
    if (!threshold || ms < double(std::numeric_limits<qint32>::min())
        || ms > double(std::numeric_limits<qint32>::max())) {
        fail(-1, txtMinThreshold);
        msg_box(QStringLiteral("Enter a number between 0 and 1,000,000"), mb::OKOnly, data::gProgramTitle);
        return false;
    }
    m_Options.setSetMinThreshold(qint32(ms));

    // 4: the data points, and the client values of the graphs.
    const double points = roundHalfEven(val(cboGraphDataPoints->currentText()));
    if (points < 2.0 || points > 36.0) {
        const bool tooMany = points > 36.0;
        trace(tooMany ? QStringLiteral("cboGraphDataPoints too great")
                      : QStringLiteral("cboGraphDataPoints failed validation"));
        fail(TabGraph, cboGraphDataPoints);
        show_error_box(tooMany ? QStringLiteral("Exceeds maximum. Choose a setting from the pull down")
                               : QStringLiteral("Choose a setting from the pull down"),
                       qint16(kHelpBase));
        return false;
    }
    m_Options.setSyncDataPoints(qint16(points));
    QString digits;
    for (int i = 0; i < 11; ++i)
        if (chkGraphClient[i]->isChecked())
            digits += QString::number(i, 16).toUpper();
    m_Options.setGraphClientOpts(digits);

    // 5, 6: the logs; the action log is checked even while logging is off.
    if (m_Options.LoggingOn()) {
        if (!CheckLogFile(0, TabLogging))
            return false;
    } else {
        trace(QStringLiteral("Logging is off!"));
    }
    m_Options.setLoggingFileName(txtLogFileName[0]->text());
    if (!CheckLogFile(1, TabLogging))
        return false;
    m_Options.setLoggingActionFile(txtLogFileName[1]->text());

    // 7: the logging limit.
    QString limitMessage;
    const QString limit = txtlogMaxSec->text();
    if (m_Options.LoggingMaxSecOn() && limit.isEmpty()) {
        limitMessage = QStringLiteral("Threshold logging limit must be specified.");
    } else if (!limit.isEmpty()) {
        // Any number is taken, its leading number stored (a negative one
        // too); only one its 16 bits cannot hold ("9e99") is refused.
        const auto seconds = number(limit) ? toInt16(val(limit)) : std::nullopt;
        if (limit.size() > 4)
            limitMessage = QStringLiteral("Entry must be a number 1-4 digits long.");
        else if (!seconds)
            limitMessage = QStringLiteral("Entry must be a number 0-9999.");
        else
            m_Options.setLoggingMaxSec(*seconds);
    }
    if (!limitMessage.isEmpty()) {
        fail(-1, txtlogMaxSec);
        show_error_box(limitMessage, qint16(HelpContextID));
        return false;
    }

    // 8: the key type; the list is keyed anew when OK takes the options over.
    if (bKeyChg) {
        const int key = optKeyType[0]->isChecked() ? 0 : 1;
        if (!audit_clients_key(key)) {
            fail(TabClients, optKeyType[key]);
            return false;
        }
        m_Options.setClientKeyType(qint16(key));
    }

    // 9, 10: the domain (an empty box keeps the name) and the addressing mode.
    if (!txtDomain->text().isEmpty())
        m_Options.setDomainName(txtDomain->text());
    m_Options.setisDHCP(optIPtype[1]->isChecked());

    // 11: the port, a whole number 1..65535.
    const QString portText = txtTCPPort->text().trimmed();
    QString portMessage;
    bool digitsOnly = !portText.isEmpty();
    for (const QChar c : portText)
        digitsOnly = digitsOnly && c.isDigit() && c.unicode() < 128;
    const qint64 port = digitsOnly && portText.size() <= 5 ? portText.toLongLong() : -1;
    if (portText.isEmpty())
        portMessage = QStringLiteral("TCP port number must be specified.");
    else if (port < 1 || port > 65535)
        portMessage = QStringLiteral("Entry must be a number 1-65535.");
    if (!portMessage.isEmpty()) {
        fail(TabClients, txtTCPPort);
        show_error_box(portMessage + kCrLf + kUseDefaultPort, qint16(kHelpBase));
        return false;
    }
    m_Options.setTCPPort(qint32(port));

    // 12, 13: the client list file.
    if (!CheckLogFile(2, TabClients))
        return false;
    m_Options.setClientFileName(txtLogFileName[2]->text());

    // 14: a client added from here is saved with the list.
    if (bSaveClients && myMain)
        myMain->Clients_Save();

    m_Options.setChanged(true);
    return true;
}

bool frmOptions::CheckLogFile(int index, int tab)
{
    const QString name = txtLogFileName[index]->text();
    if (name.isEmpty()) {
        fail(tab, txtLogFileName[index]);
        show_error_box(QStringLiteral("No  file selected - select a file or enter a new file name"), qint16(kHelpBase));
        return false;
    }
    const QFileInfo info(name);
    if (info.exists()) {
        const bool readOnly = info.isFile() && !(info.permissions() & QFileDevice::WriteOwner);
        const int attributes = info.isDir() ? 16 : 32 | (readOnly ? 1 : 0) | (info.isHidden() ? 2 : 0);
        trace(QStringLiteral("File: ") + name + QStringLiteral(", Attribute: ") + QString::number(attributes));
        if (info.isDir() || !info.isFile()) {
            // A folder cannot be a log or a list: writing it would fail later, unseen.
            fail(tab, txtLogFileName[index]);
            show_error_box(QStringLiteral("The name given is a folder, not a file - select a file or enter a new file name"),
                           qint16(kHelpBase));
            return false;
        }
        if (readOnly) {
            fail(tab, txtLogFileName[index]);
            show_error_box(QStringLiteral("Warning! The file selected is not a normal file: it is either  Read Only, a "
                                          "System  file or a Directory"),
                           qint16(kHelpBase));
            return true;
        }
        trace(QStringLiteral("Normal file."));
        return true;
    }
    if (!dir_exists(name)) {
        fail(tab, txtLogFileName[index]);
        show_error_box(QStringLiteral("WARNING: The log file directory specified does not exist!"), qint16(kHelpBase));
        return false;
    }
    trace(QStringLiteral("This is a new file."));
    return true;
}

} // namespace rln
