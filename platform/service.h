#pragma once
// Our own small service control manager, with or without systemd.
//
// - Registration ("install"): a record file <name>.svc in the program folder
//   names the service, its program and its start type; removal deletes it.
// - Start: the console starts the program detached (its own session, standard
//   streams on /dev/null). The running service holds a lock on its pid file
//   and listens on a local control socket, both in runtimeFolder(). The pid
//   file holds the pid and, on its second line, the status the service is
//   in ("start-pending" until it runs, "stop-pending" from the moment it
//   stops, written before its socket goes). A console reads that record
//   when the socket does not answer. Only a plain file is ever opened there:
//   anything else (a FIFO, a socket, a folder, a link) is no service's.
// - Control: one line per request over the socket: "stop", "pause",
//   "continue", "interrogate" or a user code 128..255 as a decimal number.
//   The answer is one line: "ok <status>" or "error <number> <text>". The
//   service checks the peer's credentials (SO_PEERCRED): only its own user
//   and root may control it. SIGTERM (and SIGINT, from a terminal) mean stop.
// - Status: as the table of Status below.
#include <QMetaType>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QLocalSocket;
class QSocketNotifier;

namespace rln::platform::service {

enum class Status {
    NotRegistered,
    Stopped,
    StartPending,
    StopPending,
    Running,
    ContinuePending,
    PausePending,
    Paused,
};

// The word a status travels as ("stopped", "start-pending", "running", ...).
QString statusWord(Status status);
std::optional<Status> statusFromWord(const QString& word);

// Control codes.
namespace control {
constexpr int Stop = 1;
constexpr int Pause = 2;
constexpr int Continue = 3;
constexpr int Interrogate = 4;
constexpr int UserFirst = 128;
constexpr int UserLast = 255;
} // namespace control

// Error numbers of the control requests (those the console reports).
namespace error {
constexpr int None = 0;
constexpr int FileNotFound = 2;            // the registered program does not exist
constexpr int AccessDenied = 5;            // the peer may not control this service
constexpr int InvalidParameter = 87;       // not a control this layer knows
constexpr int RequestTimeout = 1053;       // no answer, or the start did not come through
constexpr int AlreadyRunning = 1056;
constexpr int DoesNotExist = 1060;         // not registered
constexpr int CannotAcceptControl = 1061;  // the service is starting or stopping
constexpr int NotActive = 1062;            // not running
constexpr int StartFailed = 1064;          // the program could not be started
} // namespace error

// Where the files of a service lie.
QString registrationPath(const QString& name);   // program folder
QString controlSocketPath(const QString& name);  // runtime folder
QString pidFilePath(const QString& name);        // runtime folder

// ---- registration -----------------------------------------------------------

enum class StartType { Automatic, OnDemand, Disabled };

struct Registration {
    QString name;
    QString program;  // absolute path of the service program
    StartType startType = StartType::Automatic;
};

// Writes the record (replacing an older one); false and why when it cannot.
bool registerService(const Registration& registration, QString* why = nullptr);
// Deletes the record; false when there was none or it could not be deleted.
bool unregisterService(const QString& name, QString* why = nullptr);
std::optional<Registration> readRegistration(const QString& name);

// ---- the console's side -----------------------------------------------------

struct Result {
    int error = error::None;
    QString text;                    // what went wrong, for a trace or a box
    Status status = Status::Stopped; // the status the request found or left
    bool ok() const { return error == error::None; }
};

// The pid of the running service (its pid file is locked), or 0; -1 while
// the process that holds the lock has not written its pid yet.
qint64 runningPid(const QString& name);
// The same once the pid is known: waits up to timeoutMs, letting events run,
// while the lock is held and the pid not yet written (-1 when that lasts).
qint64 knownPid(const QString& name, int timeoutMs = 5000);

// The service's status: interrogated over its socket when it runs; Stopped
// or NotRegistered when no process holds its lock (text says why when what
// lies at the pid file's path is not a plain file); StartPending while its
// process holds the lock but does not listen yet; StopPending while it holds
// the lock on its way out, its socket gone or its answer not come in time.
// Returns within about timeoutMs, whatever lies at the pid file's path.
Result queryStatus(const QString& name, int timeoutMs = 2000);

// Starts the registered program detached and waits up to timeoutMs for it to
// take its lock and write its pid (status start pending or running): once it
// returns ok, runningPid names the program.
Result startService(const QString& name, int timeoutMs = 5000);

// How long a control waits for the service's answer: as long as a service
// control manager waits for a service's handler. The service answers from
// its one thread, which a busy machine may hold for seconds (no processor, a
// slow disk under its store); a shorter wait would report a control failed
// that the service then carries out.
constexpr int kControlAnswerMs = 30000;

// Sends one control (control::Stop ... control::Interrogate, or a user code)
// and returns the service's answer. Events keep running while it waits, so a
// service in the same thread (tests) can answer.
Result controlService(const QString& name, int code, int timeoutMs = kControlAnswerMs);

// Waits, letting events run, until queryStatus reports wanted; true when it did.
bool waitForStatus(const QString& name, Status wanted, int timeoutMs);

// ---- the service's side -----------------------------------------------------

// Takes the service's lock for the program that is to be the service, before
// it reads or writes any file of the service, and writes the record
// "start-pending": a second program is refused here, having touched nothing
// of the first. False and why when another holds it or the pid file's path
// is not a plain file (nothing is then removed). The lock is held until a
// ServiceControl of that name takes it over in its startService, or until
// releaseServiceLock.
bool takeServiceLock(const QString& name, QString* why = nullptr);
// Lets a lock taken by takeServiceLock and not taken over go; its pid file
// is removed.
void releaseServiceLock(const QString& name);

// What the service program does on the events of the service control. Every
// member runs on the program's thread, from the event loop or from inside a
// wait that lets events run.
class ServiceHandler {
public:
    virtual ~ServiceHandler() = default;
    // The start event; false when the service cannot run (it then stops).
    virtual bool serviceStart() = 0;
    // The stop event. The status is already "stop pending" and the request
    // answered; the handler ends the program (see ServiceControl::reportStopping).
    virtual void serviceStop() = 0;
    // Pause and continue; false refuses and keeps the status as it was.
    virtual bool servicePause() = 0;
    virtual bool serviceContinue() = 0;
    // A user code 128..255. It has been answered already.
    virtual void serviceControl(int code) = 0;
};

class ServiceControl : public QObject {
    Q_OBJECT
public:
    ServiceControl(const QString& name, ServiceHandler* handler, QObject* parent = nullptr);
    // Reports the service stopped when that has not happened yet.
    ~ServiceControl() override;

    // Takes the pid file's lock (or the one takeServiceLock took), opens the
    // control socket, catches SIGTERM and SIGINT, sets "start pending" and
    // delivers the start event from the event loop. False (and why) when
    // another instance holds the lock, the pid file's path is not a plain
    // file or the socket cannot be opened; nothing of ours is then left behind.
    bool startService(QString* why = nullptr);

    Status status() const { return m_status; }
    const QString& name() const { return m_name; }

    // The program is on its way out: status "stop pending", written into the
    // pid file before the socket is closed and removed, signal handlers given
    // back. The lock stays held until reportStopped or the process's end, so
    // that until then a console reads "stop pending" and another start is
    // refused; a program whose end does not return leaves it to that end
    // (the pid file then stays behind, unlocked, for the next start to
    // write over). Safe to call more than once.
    void reportStopping();
    // The service has stopped: the record and the socket as reportStopping
    // leaves them, then the pid file removed and the lock released; status
    // "stopped". Safe to call more than once.
    void reportStopped();

signals:
    void statusChanged(rln::platform::service::Status status);
    // A control connection of another user was refused.
    void peerRefused(uint uid, qint64 pid);

private:
    void setStatus(Status status);
    // The pid file's record "stop-pending", the socket closed and removed,
    // the signal handlers given back.
    void letControlGo();
    void acceptConnections();
    void readRequests(QLocalSocket* socket);
    QString handleRequest(const QString& line);
    void deliverStop();
    void onSignal();

    QString m_name;
    ServiceHandler* m_handler;
    Status m_status = Status::Stopped;
    int m_listenFd = -1;
    QSocketNotifier* m_listenNotifier = nullptr;
    QSocketNotifier* m_signalNotifier = nullptr;
    int m_pidFd = -1;
    bool m_signalsCaught = false;
};

} // namespace rln::platform::service

Q_DECLARE_METATYPE(rln::platform::service::Status)
