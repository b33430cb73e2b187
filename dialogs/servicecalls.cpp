#include "dialogs/servicecalls.h"

#include "data/common.h"
#include "data/globals.h"
#include "data/logonstart.h"
#include "data/registry.h"
#include "data/settingsstore.h"
#include "platform/service.h"

#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

namespace rln {

namespace svc = platform::service;

namespace {

const QString kOkValue = QStringLiteral("OK");

bool knownCode(int code)
{
    return code == 1 || code == 5 || (code >= 2 && code <= 4) || code == 9
        || (code >= svc::control::UserFirst && code <= svc::control::UserLast);
}

// One control or start request of a known code, as the layer answers it;
// the text says why it failed.
svc::Result request(int code, const QString& serviceName)
{
    switch (code) {
    case 1:
    case 5: return svc::controlService(serviceName, svc::control::Stop);
    case 2: return svc::controlService(serviceName, svc::control::Pause);
    case 3: return svc::controlService(serviceName, svc::control::Continue);
    case 4: return svc::controlService(serviceName, svc::control::Interrogate);
    // Like a service control manager, give the program half a minute to come up.
    case 9: return svc::startService(serviceName, 30000);
    default: return svc::controlService(serviceName, code);
    }
}

// The text and status code of a start (9), stop (1), pause (2) or continue
// (3). Success is the state the request brings about: a service that answers
// a pause and goes on running did not pause.
QString controlOutcome(const QString& machine, const QString& serviceName, int code, const QString& failure,
                       const QString& traceName, qint16& status)
{
    QString text;
    if (!machine.isEmpty()) {
        text = QStringLiteral("Could not open Service Manager");
        status = 3;
    } else {
        const svc::Result r = request(code, serviceName);
        bool done = r.ok();
        qint16 reached = 2;
        switch (code) {
        case 9: reached = 0; break;
        case 2:
            reached = 1;
            done = done && (r.status == svc::Status::Paused || r.status == svc::Status::PausePending);
            break;
        case 3:
            reached = 0;
            done = done && r.status != svc::Status::Paused && r.status != svc::Status::PausePending;
            break;
        default: break;
        }
        if (done) {
            text = QStringLiteral("OK");
            status = reached;
        } else {
            // Not registered, or another user's service: it cannot be opened.
            const bool unopened = r.error == svc::error::DoesNotExist || r.error == svc::error::AccessDenied;
            text = unopened ? QStringLiteral("Could not open Service") : failure;
            status = 3;
        }
    }
    trace(traceName + QStringLiteral(" Status: ") + text);
    return text;
}

bool isProgram(const QString& path)
{
    const QFileInfo f(path);
    return f.isFile() && f.isExecutable();
}

// Where systemd runs and the installation ships the unit of this program,
// the unit follows the registration, so that systemd starts the service at
// boot. Only root may change units; systemctl gets a fixed argument list.
bool g_unitEnabled = false;

void followWithSystemdUnit(const QString& serviceName, bool install, const QString& programPath)
{
    g_unitEnabled = false;
#if defined(RLN_SYSTEMD_UNIT_DIR) && defined(RLN_INSTALLED_SERVICE_PROGRAM)
    if (::geteuid() != 0 || !QFileInfo(QStringLiteral("/run/systemd/system")).isDir())
        return;
    const QString unit = serviceName + QStringLiteral(".service");
    if (!QFileInfo::exists(QStringLiteral(RLN_SYSTEMD_UNIT_DIR "/") + unit))
        return;
    const QString installed = QFileInfo(QStringLiteral(RLN_INSTALLED_SERVICE_PROGRAM)).canonicalFilePath();
    if (installed.isEmpty() || QFileInfo(programPath).canonicalFilePath() != installed)
        return;
    QString systemctl;
    for (const char* candidate : {"/usr/bin/systemctl", "/bin/systemctl"})
        if (isProgram(QString::fromLatin1(candidate))) {
            systemctl = QString::fromLatin1(candidate);
            break;
        }
    if (systemctl.isEmpty())
        return;
    const QString verb = install ? QStringLiteral("enable") : QStringLiteral("disable");
    const int rc = QProcess::execute(systemctl, {verb, unit});
    trace(QStringLiteral("systemctl ") + verb + QLatin1Char(' ') + unit + QStringLiteral(": ") + QString::number(rc));
    g_unitEnabled = install && rc == 0;
#else
    Q_UNUSED(serviceName);
    Q_UNUSED(install);
    Q_UNUSED(programPath);
#endif
}

// ---- the acknowledgement of a control code ----------------------------------

// A code sent and waiting for its acknowledgement in "OK". At most one is
// waiting at a time: a call made during the wait first finishes it.
struct AckWait {
    int readsLeft = 30;
    bool done = false;
    QString reply;
};
AckWait* g_waiting = nullptr;

// Reads "OK" until it holds an acknowledgement, a call nested in the pauses
// finished the wait, or the reads are used up.
void awaitAcknowledgement(const QString& settingsKey, AckWait& wait)
{
    while (!wait.done && wait.readsLeft > 0) {
        --wait.readsLeft;
        QString ok;
        if (read_option_key(settingsKey, data::gRegHive, kOkValue, ok) && !ok.isEmpty()) {
            wait.reply = ok;
            break;
        }
        PauseMs(20);
    }
    wait.done = true;
}

} // namespace

// ---- status and control -------------------------------------------------------

QString ServiceStatus(const QString& machine, const QString& serviceName, qint16& code)
{
    code = 3;
    if (!machine.isEmpty())
        return QStringLiteral("Could not open Service Manager");
    const svc::Result r = svc::queryStatus(serviceName);
    if (r.error == svc::error::AccessDenied)
        return QStringLiteral("Could not open Service");
    if (!r.ok())
        return QStringLiteral("Could not query Service Status");
    switch (r.status) {
    case svc::Status::NotRegistered:
        return QStringLiteral("Could not open Service");
    case svc::Status::Running:
        code = 0;
        return QStringLiteral("Running");
    case svc::Status::StartPending:
        code = 0;
        return QStringLiteral("Start Pending");
    case svc::Status::ContinuePending:
        code = 0;
        return QStringLiteral("Coninue Pending");
    case svc::Status::PausePending:
        code = 1;
        return QStringLiteral("Pause Pending");
    case svc::Status::Paused:
        code = 1;
        return QStringLiteral("Paused");
    case svc::Status::StopPending:
        code = 2;
        return QStringLiteral("Stop Pending");
    case svc::Status::Stopped:
        code = 2;
        return QStringLiteral("Stopped");
    }
    return QStringLiteral("Could not query Service Status");
}

QString ServiceStart(const QString& machine, const QString& serviceName, qint16& code)
{
    return controlOutcome(machine, serviceName, 9, QStringLiteral("Failed to Start"), QStringLiteral("ServiceStart"), code);
}

QString ServiceStop(const QString& machine, const QString& serviceName, qint16& code)
{
    return controlOutcome(machine, serviceName, 1, QStringLiteral("Failed to Stop"), QStringLiteral("ServiceStop"), code);
}

QString ServicePause(const QString& machine, const QString& serviceName, qint16& code)
{
    return controlOutcome(machine, serviceName, 2, QStringLiteral("Failed to Pause"), QStringLiteral("ServicePause"), code);
}

QString ServiceContinue(const QString& machine, const QString& serviceName, qint16& code)
{
    return controlOutcome(machine, serviceName, 3, QStringLiteral("Failed to Continue"),
                          QStringLiteral("ServiceContinue"), code);
}

bool ServiceCreate(const QString& serviceName, const QString& programPath)
{
    QString status = QStringLiteral("OK");
    // As the service manager does, the path is registered as given: whether
    // a program lies there shows when the service is started.
    const bool created = !svc::readRegistration(serviceName)
        && svc::registerService({serviceName, programPath, svc::StartType::Automatic}, nullptr);
    if (!created)
        status = QStringLiteral("Could not create Service at path ") + programPath;
    trace(QStringLiteral("ServiceCreate Status: ") + status + QStringLiteral(" for ") + serviceName);
    return created;
}

bool ServiceDelete(const QString& serviceName)
{
    QString status = QStringLiteral("OK");
    bool deleted = false;
    if (!svc::readRegistration(serviceName)) {
        status = QStringLiteral("Could not open Service ");
    } else {
        QString why;
        deleted = svc::unregisterService(serviceName, &why);
        if (!deleted)
            status = QStringLiteral("Could not delete Service: ") + why;
    }
    trace(QStringLiteral("ServiceDelete Status: ") + status + QStringLiteral(" for ") + serviceName);
    return deleted;
}

qint32 status_color(qint16 code)
{
    switch (code) {
    case 0: return 0x00FF00;
    case 1: return 0x80FFFF;
    case 2: return 0xC0C0FF;
    default: return 0x808080;
    }
}

// ---- registration -----------------------------------------------------------------

bool run_registration_shell(const QString& serviceName, const QString& action, const QString& programPath)
{
    const bool install = action == QLatin1String("INSTALL");
    trace(QStringLiteral("Registering: ") + serviceName + QLatin1Char(' ')
          + (install ? programPath : QStringLiteral("REMOVE")) + QStringLiteral("..."));
    QString why;
    bool done = false;
    if (!install)
        done = svc::unregisterService(serviceName, &why);
    else if (!isProgram(programPath))
        why = QStringLiteral("no program ") + programPath;
    else
        done = svc::registerService({serviceName, programPath, svc::StartType::Automatic}, &why);
    if (!done) {
        trace(QStringLiteral("Error running registration shell, ") + why);
        return false;
    }
    followWithSystemdUnit(serviceName, install, programPath);
    return true;
}

bool systemd_unit_enabled() { return g_unitEnabled; }

QString systemd_service_home()
{
#ifdef RLN_SERVICE_HOME
    return QStringLiteral(RLN_SERVICE_HOME);
#else
    return QString();
#endif
}

bool register_service(const QString& serviceName, const QString& action, const QString& programPath)
{
    const bool install = action == QLatin1String("INSTALL");
    trace(QStringLiteral("Registering: ") + serviceName
          + (install ? QLatin1Char(' ') + programPath + QStringLiteral(" - CREATE") : QStringLiteral(" - DELETE"))
          + QStringLiteral("..."));
    const bool done = install ? ServiceCreate(serviceName, programPath) : ServiceDelete(serviceName);
    if (done)
        followWithSystemdUnit(serviceName, install, programPath);
    return done;
}

// ---- the command channel ------------------------------------------------------------

int svc_command_code(const QString& command)
{
    static const struct {
        const char* word;
        int code;
    } kCommands[] = {
        {"OPTIONS_CHANGED", 128}, {"HEARTBEAT", 133}, {"STATUS", 140}, {"START", 144}, {"RESET_PORTS", 148},
    };
    for (const auto& c : kCommands)
        if (command == QLatin1String(c.word))
            return c.code;
    return 0;
}

bool svc_call_func(const QString& command, const QString& appTitle, const QString& settingsKey, QString& reply)
{
    Q_UNUSED(appTitle);
    reply.clear();
    const int code = svc_command_code(command);
    if (code == 0) {
        trace(QStringLiteral("svc_call_func: command not found ") + command);
        return false;
    }
    if (code == 140) {
        save_option_key(settingsKey, QStringLiteral("setstattext"), QString());
        save_option_key(settingsKey, QStringLiteral("setstatcolor"), QString());
    }
    return svc_send_func(code, settingsKey, kServiceName, &reply);
}

bool svc_send_func(int code, const QString& settingsKey, const QString& serviceName, QString* reply)
{
    if (code == 0)
        return false;
    // Another code still waiting: its acknowledgement arrives (or its wait
    // ends) before "OK" is emptied for this one.
    if (AckWait* other = g_waiting) {
        awaitAcknowledgement(settingsKey, *other);
        if (g_waiting == other)
            g_waiting = nullptr;
    }
    save_option_key(settingsKey, kOkValue, QString());
    // Events run while the code goes out, too: from here on a nested call
    // lets this acknowledgement arrive before it empties "OK".
    AckWait mine;
    g_waiting = &mine;
    const bool sent = Send_Mesg(code, serviceName);
    if (sent)
        awaitAcknowledgement(settingsKey, mine);
    if (g_waiting == &mine)
        g_waiting = nullptr;
    if (!sent)
        return false;
    if (reply)
        *reply = mine.reply;
    if (mine.reply.isEmpty()) {
        trace(QStringLiteral("Noting returned for func ") + QString::number(code));
        report_error(1, QStringLiteral("Failed to successfully send service message #") + QString::number(code), 0,
                     QStringLiteral("modStartStopSvc"), QStringLiteral("svc_send_func"), 195);
        return false;
    }
    trace(QStringLiteral("Returned string: ") + mine.reply);
    return true;
}

bool Send_Mesg(int code, const QString& serviceName)
{
    if (ServiceControl(code, serviceName))
        return true;
    if (code >= svc::control::UserFirst && code <= svc::control::UserLast)
        report_error(1, QStringLiteral("Failed to successfully send service message #") + QString::number(code), 0,
                     QStringLiteral("modStartStopSvc"), QStringLiteral("Send_Mesg"), 195);
    return false;
}

bool ServiceControl(int code, const QString& serviceName)
{
    if (!knownCode(code))
        return false;
    const svc::Result r = request(code, serviceName);
    // Only a call that was made and failed: a service that cannot be opened
    // ends here without a word.
    const bool unopened = r.error == svc::error::DoesNotExist || r.error == svc::error::AccessDenied;
    if (!r.ok() && !unopened)
        trace(QStringLiteral("Control Service Failed: Error ") + QString::number(r.error));
    return r.ok();
}

// ---- start at log-on --------------------------------------------------------------

void RemoveStartupRegistrySetting(const QString& appName) { SaveStartupRegistrySetting(false, appName); }

} // namespace rln
