#include "dialogs/servicecalls.h"

#include "data/common.h"
#include "data/globals.h"
#include "data/logonstart.h"
#include "data/registry.h"
#include "data/settingsstore.h"
#include "platform/service.h"

namespace rln {

namespace svc = platform::service;

namespace {


} // namespace

QString ServiceStatus(const QString& machine, const QString& serviceName, qint16& code)
{
    code = 3;
    if (!machine.isEmpty())
        return QStringLiteral("Could not open Service Manager");
    const svc::Result r = svc::queryStatus(serviceName);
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

qint32 status_color(qint16 code)
{
    switch (code) {
    case 0: return 0xFF00;
    case 1: return 0x80FFFF;
    case 2: return 0xC0C0FF;
    default: return 0x808080;
    }
}

int svc_command_code(const QString& command)
{
    if (command == QLatin1String("OPTIONS_CHANGED"))
        return 128;
    if (command == QLatin1String("HEARTBEAT"))
        return 133;
    if (command == QLatin1String("STATUS"))
        return 140;
    if (command == QLatin1String("START"))
        return 144;
    if (command == QLatin1String("RESET_PORTS"))
        return 148;
    return 0;
}

bool svc_call_func(const QString& command, const QString& appTitle, const QString& settingsKey, QString& reply)
{
    reply.clear();
    const int code = svc_command_code(command);
    if (code == 0) {
        trace(QStringLiteral("svc_call_func: unknown command ") + command);
        return false;
    }
    SetKeyValue(settingsKey, data::gRegHive, QStringLiteral("OK"), QString(), regtype::SZ);
    const svc::Result sent = svc::controlService(kServiceName, code);
    if (!sent.ok()) {
        trace(QStringLiteral("svc_call_func: ") + command + QStringLiteral(" not sent: ") + sent.text);
        return false;
    }
    for (int i = 0; i < 30; ++i) {
        QString ok;
        if (QueryValue(settingsKey, data::gRegHive, QStringLiteral("OK"), ok) && !ok.isEmpty()) {
            reply = ok;
            break;
        }
        PauseMs(20);
    }
    trace(appTitle + QStringLiteral(" sent ") + command + QStringLiteral(", reply: ") + reply);
    return true;
}

qint32 register_service(const QString& serviceName, const QString& action, const QString& exePath)
{
    trace(QStringLiteral("Registering: ") + serviceName + QStringLiteral(" ") + action);
    QString why;
    bool done = false;
    if (action == QLatin1String("INSTALL")) {
        svc::Registration reg;
        reg.name = serviceName;
        reg.program = exePath;
        reg.startType = svc::StartType::Automatic;
        done = svc::registerService(reg, &why);
    } else {
        done = svc::unregisterService(serviceName, &why);
    }
    if (done)
        return 0;
    trace(QStringLiteral("Registering failed: ") + why);
    return svc::error::DoesNotExist;
}

void RemoveStartupRegistrySetting(const QString& appName) { SaveStartupRegistrySetting(false, appName); }

} // namespace rln
