#pragma once
// The console's side of the service: its status, start, stop, pause and
// continue, registration and removal, the user control codes with their
// acknowledgement in the shared store, and the log-on start entry's removal.
// Built on our own service control layer (platform/service.h); only this
// computer's services can be reached.
#include <QString>

namespace rln {

// ---- status and control -------------------------------------------------
//
// Each gives a status text and a code: 0 running (also start or continue
// pending, and after a start or continue), 1 paused (also pause pending, and
// after a pause), 2 stopped (also stop pending, and after a stop), 3 failure.
// An empty machine is this computer; no other computer can be asked.

QString ServiceStatus(const QString& machine, const QString& serviceName, qint16& code);
// "OK", or "Failed to Start", "Failed to Stop", "Failed to Pause",
// "Failed to Continue" (or why the service could not be reached) with code 3.
QString ServiceStart(const QString& machine, const QString& serviceName, qint16& code);
QString ServiceStop(const QString& machine, const QString& serviceName, qint16& code);
QString ServicePause(const QString& machine, const QString& serviceName, qint16& code);
QString ServiceContinue(const QString& machine, const QString& serviceName, qint16& code);

// Registers the service (automatic start) with its program; false when it is
// registered already or the record could not be written.
bool ServiceCreate(const QString& serviceName, const QString& programPath);
// Removes the registration; false when there was none or it stayed.
bool ServiceDelete(const QString& serviceName);

// The colour of a status code as red | green << 8 | blue << 16.
qint32 status_color(qint16 code);

// ---- registration ---------------------------------------------------------

// "INSTALL" registers the service with its program (replacing an older
// registration); any other action removes it. Where systemd runs and the
// installation ships the service's unit for this program, the unit is
// enabled or disabled with it (run as root). True when the registration was
// written or removed.
bool run_registration_shell(const QString& serviceName, const QString& action, const QString& programPath);
// Whether the last registration also enabled the service's systemd unit.
bool systemd_unit_enabled();
// The program folder of the installed service under systemd (its RALLION_HOME).
QString systemd_service_home();
// "INSTALL" creates the service (ServiceCreate), any other action deletes it
// (ServiceDelete); the result is theirs.
bool register_service(const QString& serviceName, const QString& action, const QString& programPath);

// ---- the command channel ------------------------------------------------

// Sends the control code of a command word ("OPTIONS_CHANGED" 128,
// "HEARTBEAT" 133, "STATUS" 140, "START" 144, "RESET_PORTS" 148) to the
// service RLNsrvc through svc_send_func. reply is the acknowledgement read.
// True when the service took the code and acknowledged it.
bool svc_call_func(const QString& command, const QString& appTitle, const QString& settingsKey, QString& reply);
// The control code of a command word; 0 for a word that has none.
int svc_command_code(const QString& command);
// Empties "OK" under settingsKey, sends the code and reads "OK" up to 30
// times, 20 ms apart. True when the acknowledgement came; a code that went
// out unacknowledged is reported like one that could not be sent. A call
// made while another one waits first lets that one's acknowledgement arrive
// (and hands it over), so that neither empties the other's.
bool svc_send_func(int code, const QString& settingsKey, const QString& serviceName, QString* reply = nullptr);
// Sends the code; reports the failure of a user code (128..255).
bool Send_Mesg(int code, const QString& serviceName);
// Stop (1, 5), pause (2), continue (3), interrogate (4), start (9) or a user
// code (128..255); any other code is not sent. True when the service took it.
bool ServiceControl(int code, const QString& serviceName);

// ---- start at log-on ------------------------------------------------------

// Removes the program's start-at-log-on entry (only when it is ours).
void RemoveStartupRegistrySetting(const QString& appName);

} // namespace rln
