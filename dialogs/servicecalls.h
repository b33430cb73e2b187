#pragma once
// The console's side of the service: its status, the user control codes
// with the acknowledgement in the shared store, registration, and the
// log-on start entry's removal. Built on our own service control layer
// (platform/service.h).
#include <QString>

namespace rln {

// The service's state text, with code 0 (running, start pending, continue
// pending), 1 (paused, pause pending), 2 (stopped, stop pending) or 3 when
// it could not be asked. An empty machine is this computer; no other
// computer can be asked.
QString ServiceStatus(const QString& machine, const QString& serviceName, qint16& code);

// The back colour of the Service button for a status code (blue-green-red).
qint32 status_color(qint16 code);

// Sends the control code of a command word ("OPTIONS_CHANGED" 128,
// "HEARTBEAT" 133, "STATUS" 140, "START" 144, "RESET_PORTS" 148) to the
// service after emptying "OK" under settingsKey, then reads "OK" up to 30
// times, 20 ms apart: reply is the acknowledgement, empty when none came.
// True when the code was sent.
bool svc_call_func(const QString& command, const QString& appTitle, const QString& settingsKey, QString& reply);
// The control code of a command word; 0 for a word that has none.
int svc_command_code(const QString& command);

// "INSTALL" registers the service (automatic start) with its program;
// any other action removes it. 0 when done, else the error number.
qint32 register_service(const QString& serviceName, const QString& action, const QString& exePath);

// Removes the program's start-at-log-on entry (only when it is ours).
void RemoveStartupRegistrySetting(const QString& appName);

} // namespace rln
