#include "platform/service.h"

#include "platform/atomicfile.h"
#include "platform/eventpump.h"
#include "platform/folders.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rln::platform::service {

namespace {

struct StatusName {
    Status status;
    const char* word;
};
constexpr StatusName kStatusWords[] = {
    {Status::NotRegistered, "not-registered"},
    {Status::Stopped, "stopped"},
    {Status::StartPending, "start-pending"},
    {Status::StopPending, "stop-pending"},
    {Status::Running, "running"},
    {Status::ContinuePending, "continue-pending"},
    {Status::PausePending, "pause-pending"},
    {Status::Paused, "paused"},
};

// A service name is one plain file name: it becomes part of several paths.
bool validName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

const char* startTypeWord(StartType t)
{
    switch (t) {
    case StartType::Automatic: return "auto";
    case StartType::OnDemand: return "demand";
    case StartType::Disabled: return "disabled";
    }
    return "auto";
}

Result makeResult(int err, Status status, const QString& text = QString())
{
    Result r;
    r.error = err;
    r.status = status;
    r.text = text;
    return r;
}

QString errnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

// The pid file's record: the pid on the first line, and on the second the
// status the service is in, which a console reads when no control socket
// answers: "start-pending" until the service listens, "stop-pending" from
// the moment it stops (before it lets its socket go).
QByteArray pidRecord(Status status)
{
    return QByteArray::number(qint64(::getpid())) + '\n' + statusWord(status).toLatin1() + '\n';
}

// Written over what lay there, then cut to it: a reader never finds the file
// empty while it is locked, nor the status of the one before on the line
// after the new pid.
bool writeRecord(int fd, Status status)
{
    const QByteArray record = pidRecord(status);
    return ::pwrite(fd, record.constData(), size_t(record.size()), 0) == record.size()
        && ::ftruncate(fd, off_t(record.size())) == 0;
}

// Why what lies at path is no pid file of ours, or empty when it is a plain
// file or nothing. A FIFO's open would wait for a writer, a device's open may
// act on the device: nothing else than a plain file is opened.
QString notAPlainFile(const QByteArray& path)
{
    struct stat st{};
    if (::lstat(path.constData(), &st) != 0 || S_ISREG(st.st_mode))
        return QString();
    const char* what = S_ISFIFO(st.st_mode) ? "a FIFO"
        : S_ISSOCK(st.st_mode)               ? "a socket"
        : S_ISDIR(st.st_mode)                ? "a folder"
        : S_ISLNK(st.st_mode)                ? "a link"
                                             : "a device";
    return QFile::decodeName(path) + QStringLiteral(" is ") + QLatin1String(what) + QStringLiteral(", not a pid file");
}

// Opens the plain file at path (flags as open(2), never following a link nor
// waiting); -1 and why when something else lies there or it cannot be opened.
int openPlainFile(const QByteArray& path, int flags, QString* why)
{
    *why = notAPlainFile(path);
    if (!why->isEmpty())
        return -1;
    const int fd = ::open(path.constData(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) {
        if (errno != ENOENT)
            *why = QStringLiteral("cannot open ") + QFile::decodeName(path) + QStringLiteral(": ") + errnoText(errno);
        return -1;
    }
    // Something else put there between the look and the open.
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *why = QFile::decodeName(path) + QStringLiteral(" is not a plain file, not a pid file");
        return -1;
    }
    return fd;
}

// Removes the file at path only when it is still the one fd has open: the
// one this program wrote its record into.
void unlinkIfOurs(const QByteArray& path, int fd)
{
    struct stat atPath{};
    struct stat ours{};
    if (::lstat(path.constData(), &atPath) == 0 && ::fstat(fd, &ours) == 0 && atPath.st_dev == ours.st_dev
        && atPath.st_ino == ours.st_ino)
        ::unlink(path.constData());
}

struct LockHolder {
    qint64 pid = 0;                   // as runningPid
    std::optional<Status> recorded;   // the status its record names
    QString foreign;                  // why what lies at the path is no pid file
    bool stopping() const { return recorded == Status::StopPending || recorded == Status::Stopped; }
};

LockHolder lockHolder(const QString& name)
{
    LockHolder holder;
    if (!validName(name))
        return holder;
    const QByteArray path = QFile::encodeName(pidFilePath(name));
    QString why;
    const int fd = openPlainFile(path, O_RDONLY, &why);
    if (fd < 0) {
        holder.foreign = why;
        return holder;
    }
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN); // nobody holds it: not running
    } else if (errno == EWOULDBLOCK) {
        char buf[64] = {};
        const ssize_t n = ::read(fd, buf, sizeof buf - 1);
        const QList<QByteArray> lines = n > 0 ? QByteArray(buf, int(n)).split('\n') : QList<QByteArray>();
        bool ok = false;
        // The first line: the holder writes its record over what lay there
        // before and only then cuts the file to it.
        holder.pid = lines.isEmpty() ? 0 : lines.first().trimmed().toLongLong(&ok);
        // A pid of no living process is the one a killed holder left behind:
        // the new holder has not written its own yet, and what else lies
        // there is not its own either.
        if (!ok || holder.pid <= 0 || (::kill(pid_t(holder.pid), 0) != 0 && errno == ESRCH))
            holder.pid = -1;
        else if (lines.size() > 1)
            holder.recorded = statusFromWord(QString::fromLatin1(lines[1].trimmed()));
    }
    ::close(fd);
    return holder;
}

// The answer of the lock's record to a request the service's socket did not
// answer: refused at the connect (never listening, or no longer), closed
// without a word (a service closes its socket, with what waits there, only
// as it stops), or no answer in time (a stopping service that is held up
// says so in its record before it stops answering).
enum class Unanswered { Refused, Closed, TimedOut };

Result unansweredRequest(const QString& name, Unanswered how, const QString& why)
{
    const LockHolder holder = lockHolder(name);
    if (holder.pid == 0)
        return makeResult(error::NotActive, Status::Stopped, holder.foreign.isEmpty() ? why : holder.foreign);
    if (holder.stopping() || how == Unanswered::Closed)
        return makeResult(error::CannotAcceptControl, Status::StopPending, QStringLiteral("the service is stopping"));
    // Holding the lock, its pid not yet written or its record the start's:
    // not listening yet.
    if (how == Unanswered::Refused && (holder.pid < 0 || !holder.recorded || holder.recorded == Status::StartPending))
        return makeResult(error::RequestTimeout, Status::StartPending, why);
    // It runs and cannot be asked.
    return makeResult(error::RequestTimeout, holder.recorded.value_or(Status::Running),
                      how == Unanswered::TimedOut ? QStringLiteral("the service did not answer") : why);
}

// One request line to the service and its answer line.
Result sendRequest(const QString& name, const QString& line, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    const QByteArray path = QFile::encodeName(controlSocketPath(name));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    int fd = -1;
    int err = ENAMETOOLONG;
    if (size_t(path.size()) < sizeof addr.sun_path) {
        std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
        for (bool first = true;; first = false) {
            // The first try does not wait. A queue filled by other peers is
            // emptied again soon: later tries wait in the system's queue for
            // a place, a little at a time so that a service of this very
            // process gets its turn in between, until the deadline.
            fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (first ? SOCK_NONBLOCK : 0), 0);
            if (fd < 0) {
                err = errno;
                break;
            }
            if (!first) {
                timeval wait{};
                wait.tv_usec = long(qBound(qint64(1), deadline.remainingTime(), qint64(10))) * 1000;
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
            }
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
                break;
            err = errno;
            ::close(fd);
            fd = -1;
            if ((err != EAGAIN && err != EINTR) || deadline.hasExpired())
                break;
            letEventsRun();
        }
    }
    if (fd < 0)
        return unansweredRequest(name, Unanswered::Refused, errnoText(err));
    // A refused peer is told why and closed at once, perhaps before this
    // write: a failed write still leaves that answer to read.
    const QByteArray request = line.toLatin1() + '\n';
    ssize_t sent = ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)sent;
    QByteArray got;
    bool closed = false;
    {
        // Wakes the waits below when the answer comes.
        QSocketNotifier readable(qintptr(fd), QSocketNotifier::Read);
        while (!got.contains('\n') && got.size() <= 4096) {
            char buf[512];
            const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                got.append(buf, int(n));
                continue;
            }
            // The end, or a reset that came after what was already there.
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                closed = true;
                break;
            }
            if (deadline.hasExpired())
                break;
            waitForEvents(int(qBound(qint64(1), deadline.remainingTime(), qint64(20))));
        }
    }
    ::close(fd);
    const qsizetype end = got.indexOf('\n');
    if (end < 0 && closed)
        return unansweredRequest(name, Unanswered::Closed, QStringLiteral("the service stopped"));
    if (end < 0)
        return unansweredRequest(name, Unanswered::TimedOut, QStringLiteral("the service did not answer"));
    const QString answer = QString::fromLatin1(got.left(end)).trimmed();
    const QStringList words = answer.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() >= 2 && words[0] == QLatin1String("ok")) {
        if (const auto s = statusFromWord(words[1]))
            return makeResult(error::None, *s);
    } else if (words.size() >= 3 && words[0] == QLatin1String("error")) {
        bool okNumber = false;
        const int n = words[1].toInt(&okNumber);
        const auto s = statusFromWord(words[2]);
        if (okNumber && n != 0 && s)
            return makeResult(n, *s, words.mid(3).join(QLatin1Char(' ')));
    }
    return makeResult(error::InvalidParameter, Status::Running, QStringLiteral("unreadable answer: ") + answer);
}

// The control socket at path, listening, open to every local user (the
// peer check decides who is served). Returns its descriptor, or -1 and why.
int listenOn(const QByteArray& path, QString* why)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof addr.sun_path) {
        *why = QStringLiteral("the path is too long");
        return -1;
    }
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *why = errnoText(errno);
        return -1;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        *why = errnoText(errno);
        ::close(fd);
        return -1;
    }
    // The longest queue the system allows: a flood of refused peers fills
    // it less often, and the owner's client tries again while it is full.
    if (::chmod(path.constData(), 0777) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        *why = errnoText(errno);
        ::unlink(path.constData());
        ::close(fd);
        return -1;
    }
    return fd;
}

// Starts the program in a session of its own, not as our child, with its
// standard streams on /dev/null. Returns its pid, or 0 and why.
qint64 spawnDetached(const QString& program, QString* why)
{
    const QByteArray path = QFile::encodeName(program);
    const QByteArray dir = QFile::encodeName(QFileInfo(program).absolutePath());
    char* const argv[] = {const_cast<char*>(path.constData()), nullptr};
    int pfd[2];
    if (::pipe2(pfd, O_CLOEXEC) != 0) {
        *why = errnoText(errno);
        return 0;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        *why = errnoText(errno);
        ::close(pfd[0]);
        ::close(pfd[1]);
        return 0;
    }
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            const int nul = ::open("/dev/null", O_RDWR);
            if (nul >= 0) {
                ::dup2(nul, 0);
                ::dup2(nul, 1);
                ::dup2(nul, 2);
                if (nul > 2)
                    ::close(nul);
            }
            if (::chdir(dir.constData()) != 0) {
                // The folder of an existing program; go on from where we are.
            }
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::signal(SIGPIPE, SIG_DFL);
            ::signal(SIGTERM, SIG_DFL);
            ::signal(SIGINT, SIG_DFL);
            ::execv(path.constData(), argv);
            ::_exit(127);
        }
        const qint64 sent = grandchild;
        ssize_t w = ::write(pfd[1], &sent, sizeof sent);
        (void)w;
        ::_exit(grandchild > 0 ? 0 : 1);
    }
    ::close(pfd[1]);
    int st = 0;
    while (::waitpid(child, &st, 0) < 0 && errno == EINTR) {
    }
    qint64 pid = 0;
    if (::read(pfd[0], &pid, sizeof pid) != ssize_t(sizeof pid) || pid <= 0) {
        *why = QStringLiteral("the program could not be started");
        pid = 0;
    }
    ::close(pfd[0]);
    return pid;
}

// Connections taken at one wake-up at most: a flood that never ends still
// lets the owner's connections be read in between.
constexpr int kAcceptsPerWake = 512;

// The write end of the signal pipe of the one ServiceControl that catches signals.
int gSignalPipe[2] = {-1, -1};
struct sigaction gOldTerm{};
struct sigaction gOldInt{};

void onStopSignal(int)
{
    const int saved = errno;
    const char b = 1;
    if (gSignalPipe[1] >= 0) {
        ssize_t w = ::write(gSignalPipe[1], &b, 1);
        (void)w;
    }
    errno = saved;
}

// Opens and locks the service's pid file and writes the record
// "start-pending"; the descriptor, or -1 and why.
int lockPidFile(const QString& name, QString* why)
{
    if (!validName(name)) {
        *why = QStringLiteral("not a service name: ") + name;
        return -1;
    }
    if (!ensureRuntimeFolder(why))
        return -1;
    const QString pidPath = pidFilePath(name);
    const QByteArray path = QFile::encodeName(pidPath);
    const bool existed = ::access(path.constData(), F_OK) == 0 || errno != ENOENT;
    QString openWhy;
    const int fd = openPlainFile(path, O_RDWR | O_CREAT, &openWhy);
    if (fd < 0) {
        // Nothing is removed: what lies there is not ours.
        *why = openWhy.isEmpty() ? QStringLiteral("cannot open ") + pidPath : openWhy;
        return -1;
    }
    // A console that looks at the lock holds it for a moment: try a few times.
    bool locked = false;
    for (int i = 0; i < 20 && !locked; ++i) {
        locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (!locked && errno != EWOULDBLOCK)
            break;
        if (!locked)
            blockThread(10);
    }
    if (!locked) {
        ::close(fd);
        const qint64 other = runningPid(name);
        *why = QStringLiteral("the service ") + name + QStringLiteral(" is already running")
            + (other > 0 ? QStringLiteral(" (pid ") + QString::number(other) + QLatin1Char(')') : QString());
        return -1;
    }
    if (!writeRecord(fd, Status::StartPending)) {
        *why = QStringLiteral("cannot write ") + pidPath + QStringLiteral(": ") + errnoText(errno);
        // Removed only when this start made it; a file left by a killed
        // holder stays for the next start to write over.
        if (!existed)
            unlinkIfOurs(path, fd);
        ::close(fd);
        return -1;
    }
    return fd;
}

// The lock takeServiceLock took, until a ServiceControl takes it over.
struct HeldLock {
    QString name;
    int fd = -1;
};
HeldLock gHeldLock;

} // namespace

QString statusWord(Status status)
{
    for (const auto& s : kStatusWords)
        if (s.status == status)
            return QLatin1String(s.word);
    return QStringLiteral("stopped");
}

std::optional<Status> statusFromWord(const QString& word)
{
    for (const auto& s : kStatusWords)
        if (word == QLatin1String(s.word))
            return s.status;
    return std::nullopt;
}

QString registrationPath(const QString& name) { return programFolder() + QLatin1Char('/') + name + QStringLiteral(".svc"); }

QString controlSocketPath(const QString& name) { return runtimeFolder() + QLatin1Char('/') + name + QStringLiteral(".sock"); }

QString pidFilePath(const QString& name) { return runtimeFolder() + QLatin1Char('/') + name + QStringLiteral(".pid"); }

// ---- registration -------------------------------------------------------------

bool registerService(const Registration& registration, QString* why)
{
    if (!validName(registration.name)) {
        if (why)
            *why = QStringLiteral("not a service name: ") + registration.name;
        return false;
    }
    const QString program = QFileInfo(registration.program).absoluteFilePath();
    if (registration.program.isEmpty() || program.contains(QLatin1Char('\n')) || program.contains(QLatin1Char('\r'))) {
        if (why)
            *why = QStringLiteral("not a program path: ") + registration.program;
        return false;
    }
    const QString text = QStringLiteral("[Service]\r\nName=") + registration.name + QStringLiteral("\r\nProgram=") + program
        + QStringLiteral("\r\nStartType=") + QLatin1String(startTypeWord(registration.startType)) + QStringLiteral("\r\n");
    return writeFileAtomically(registrationPath(registration.name), text.toUtf8(), why);
}

bool unregisterService(const QString& name, QString* why)
{
    if (!validName(name) || !QFileInfo::exists(registrationPath(name))) {
        if (why)
            *why = QStringLiteral("the service ") + name + QStringLiteral(" is not registered");
        return false;
    }
    QFile f(registrationPath(name));
    if (!f.remove()) {
        if (why)
            *why = f.errorString();
        return false;
    }
    return true;
}

std::optional<Registration> readRegistration(const QString& name)
{
    if (!validName(name))
        return std::nullopt;
    QFile f(registrationPath(name));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    Registration r;
    r.startType = StartType::Automatic;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (QByteArray line : lines) {
        line = line.trimmed();
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        const QString value = QString::fromUtf8(line.mid(eq + 1).trimmed());
        if (key == "Name")
            r.name = value;
        else if (key == "Program")
            r.program = value;
        else if (key == "StartType")
            r.startType = value == QLatin1String("disabled") ? StartType::Disabled
                : value == QLatin1String("demand")           ? StartType::OnDemand
                                                             : StartType::Automatic;
    }
    if (r.name != name || r.program.isEmpty())
        return std::nullopt;
    return r;
}

// ---- the console's side -----------------------------------------------------

qint64 runningPid(const QString& name) { return lockHolder(name).pid; }

qint64 knownPid(const QString& name, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const qint64 pid = runningPid(name);
        if (pid >= 0 || deadline.hasExpired())
            return pid;
        waitForEvents(10);
    }
}

Result queryStatus(const QString& name, int timeoutMs)
{
    if (!validName(name))
        return makeResult(error::DoesNotExist, Status::NotRegistered, QStringLiteral("not a service name"));
    const LockHolder holder = lockHolder(name);
    if (holder.pid == 0)
        return makeResult(error::None, readRegistration(name) ? Status::Stopped : Status::NotRegistered, holder.foreign);
    Result r = sendRequest(name, QStringLiteral("interrogate"), timeoutMs);
    if (r.error == error::RequestTimeout && r.status == Status::StartPending)
        return makeResult(error::None, Status::StartPending);
    if (r.error == error::NotActive) // it ended meanwhile
        return queryStatus(name, timeoutMs);
    if (r.error == error::CannotAcceptControl && r.status == Status::StopPending)
        return makeResult(error::None, Status::StopPending);
    return r;
}

Result startService(const QString& name, int timeoutMs)
{
    const auto reg = readRegistration(name);
    if (!reg)
        return makeResult(error::DoesNotExist, Status::NotRegistered, QStringLiteral("the service is not registered"));
    if (reg->startType == StartType::Disabled)
        return makeResult(1058, Status::Stopped, QStringLiteral("the service is disabled"));
    const LockHolder holder = lockHolder(name);
    if (holder.pid != 0) {
        Result r = queryStatus(name);
        r.error = error::AlreadyRunning;
        r.text = QStringLiteral("the service is already running");
        return r;
    }
    // The program would refuse it: it is not started.
    if (!holder.foreign.isEmpty())
        return makeResult(error::StartFailed, Status::Stopped, holder.foreign);
    const QFileInfo program(reg->program);
    if (!program.isFile() || !program.isExecutable())
        return makeResult(error::FileNotFound, Status::Stopped, QStringLiteral("no program ") + reg->program);
    QString why;
    const qint64 pid = spawnDetached(reg->program, &why);
    if (pid == 0)
        return makeResult(error::StartFailed, Status::Stopped, why);
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Started once its pid is known, not when it has only taken its lock.
        if (runningPid(name) > 0)
            return makeResult(error::None, queryStatus(name).status);
        // Gone before it took its lock: it did not start.
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            return makeResult(error::StartFailed, Status::Stopped, QStringLiteral("the service ended at once"));
        waitForEvents(20);
    }
    return makeResult(error::RequestTimeout, Status::Stopped, QStringLiteral("the service did not start in time"));
}

Result controlService(const QString& name, int code, int timeoutMs)
{
    QString line;
    switch (code) {
    case control::Stop: line = QStringLiteral("stop"); break;
    case control::Pause: line = QStringLiteral("pause"); break;
    case control::Continue: line = QStringLiteral("continue"); break;
    case control::Interrogate: line = QStringLiteral("interrogate"); break;
    default:
        if (code < control::UserFirst || code > control::UserLast)
            return makeResult(error::InvalidParameter, Status::Stopped, QStringLiteral("not a control code"));
        line = QString::number(code);
    }
    if (!validName(name))
        return makeResult(error::DoesNotExist, Status::NotRegistered, QStringLiteral("not a service name"));
    const LockHolder holder = lockHolder(name);
    if (holder.pid == 0) {
        if (!readRegistration(name))
            return makeResult(error::DoesNotExist, Status::NotRegistered, QStringLiteral("the service is not registered"));
        return makeResult(error::NotActive, Status::Stopped,
                          QStringLiteral("the service is not running")
                              + (holder.foreign.isEmpty() ? QString() : QStringLiteral(": ") + holder.foreign));
    }
    return sendRequest(name, line, timeoutMs);
}

bool waitForStatus(const QString& name, Status wanted, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (queryStatus(name, 500).status == wanted)
            return true;
        if (deadline.hasExpired())
            return false;
        waitForEvents(20);
    }
}

// ---- the service's side -----------------------------------------------------

bool takeServiceLock(const QString& name, QString* why)
{
    QString local;
    QString& reason = why ? *why : local;
    if (gHeldLock.fd >= 0) {
        reason = QStringLiteral("the service's lock is taken already");
        return false;
    }
    const int fd = lockPidFile(name, &reason);
    if (fd < 0)
        return false;
    gHeldLock = {name, fd};
    return true;
}

void releaseServiceLock(const QString& name)
{
    if (gHeldLock.fd < 0 || gHeldLock.name != name)
        return;
    unlinkIfOurs(QFile::encodeName(pidFilePath(name)), gHeldLock.fd);
    ::close(gHeldLock.fd);
    gHeldLock = {};
}

ServiceControl::ServiceControl(const QString& name, ServiceHandler* handler, QObject* parent)
    : QObject(parent), m_name(name), m_handler(handler)
{
}

ServiceControl::~ServiceControl() { reportStopped(); }

bool ServiceControl::startService(QString* why)
{
    QString local;
    QString& reason = why ? *why : local;
    if (m_pidFd >= 0) {
        reason = QStringLiteral("the service control is started already");
        return false;
    }
    if (!validName(m_name)) {
        reason = QStringLiteral("not a service name: ") + m_name;
        return false;
    }
    if (!ensureRuntimeFolder(&reason))
        return false;

    const QByteArray pidPath = QFile::encodeName(pidFilePath(m_name));
    if (gHeldLock.fd >= 0 && gHeldLock.name == m_name) {
        m_pidFd = gHeldLock.fd;
        gHeldLock = {};
    } else {
        m_pidFd = lockPidFile(m_name, &reason);
        if (m_pidFd < 0)
            return false;
    }

    // Holding the lock, a socket file left behind is a dead one.
    const QString socketPath = controlSocketPath(m_name);
    const QByteArray socketFile = QFile::encodeName(socketPath);
    ::unlink(socketFile.constData());
    // Others may connect, so that they hear why they are refused: the peer
    // check decides, not the file's rights.
    QString listenWhy;
    m_listenFd = listenOn(socketFile, &listenWhy);
    if (m_listenFd < 0) {
        reason = QStringLiteral("cannot listen on ") + socketPath + QStringLiteral(": ") + listenWhy;
        unlinkIfOurs(pidPath, m_pidFd);
        ::close(m_pidFd);
        m_pidFd = -1;
        return false;
    }
    m_listenNotifier = new QSocketNotifier(qintptr(m_listenFd), QSocketNotifier::Read, this);
    connect(m_listenNotifier, &QSocketNotifier::activated, this, &ServiceControl::acceptConnections);

    if (gSignalPipe[0] < 0 && ::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction sa{};
        sa.sa_handler = onStopSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &sa, &gOldTerm);
        ::sigaction(SIGINT, &sa, &gOldInt);
        m_signalNotifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, this);
        connect(m_signalNotifier, &QSocketNotifier::activated, this, &ServiceControl::onSignal);
        m_signalsCaught = true;
    }

    setStatus(Status::StartPending);
    QPointer<ServiceControl> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || self->m_status != Status::StartPending)
            return;
        if (self->m_handler->serviceStart()) {
            if (self && self->m_status == Status::StartPending)
                self->setStatus(Status::Running);
        } else if (self) {
            self->reportStopped();
        }
    });
    return true;
}

void ServiceControl::reportStopping()
{
    letControlGo();
    if (m_status != Status::Stopped)
        setStatus(Status::StopPending);
}

void ServiceControl::reportStopped()
{
    letControlGo();
    if (m_pidFd >= 0) {
        // Removed while still locked, so no one takes a file that is going away.
        unlinkIfOurs(QFile::encodeName(pidFilePath(m_name)), m_pidFd);
        ::close(m_pidFd);
        m_pidFd = -1;
    }
    if (m_status != Status::Stopped)
        setStatus(Status::Stopped);
}

void ServiceControl::letControlGo()
{
    if (m_pidFd >= 0 && m_listenFd >= 0) {
        // The socket goes before the lock (the next start's socket is never
        // taken away): until the lock goes too, a console that finds no
        // socket reads from the record that this service is stopping. The
        // same first line, so the pid never reads otherwise.
        writeRecord(m_pidFd, Status::StopPending);
    }
    if (m_listenFd >= 0) {
        // The owner's open connections go with it.
        delete m_listenNotifier;
        m_listenNotifier = nullptr;
        ::unlink(QFile::encodeName(controlSocketPath(m_name)).constData());
        ::close(m_listenFd);
        m_listenFd = -1;
    }
    if (m_signalsCaught) {
        ::sigaction(SIGTERM, &gOldTerm, nullptr);
        ::sigaction(SIGINT, &gOldInt, nullptr);
        delete m_signalNotifier;
        m_signalNotifier = nullptr;
        ::close(gSignalPipe[0]);
        ::close(gSignalPipe[1]);
        gSignalPipe[0] = gSignalPipe[1] = -1;
        m_signalsCaught = false;
    }
}

void ServiceControl::setStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = status;
    // The record says the status too, for a console the socket does not
    // answer in time. Stopped is never written: the file goes first.
    if (m_pidFd >= 0 && status != Status::Stopped)
        writeRecord(m_pidFd, status);
    emit statusChanged(status);
}

void ServiceControl::acceptConnections()
{
    // What waits is taken at each wake-up (up to a bound), so that refused
    // peers do not stay in the queue in front of the owner.
    QByteArray refusal;
    for (int taken = 0; m_listenFd >= 0 && taken < kAcceptsPerWake; ++taken) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: what waits stays queued. Look again
                // a little later instead of spinning on it.
                m_listenNotifier->setEnabled(false);
                QPointer<QSocketNotifier> notifier(m_listenNotifier);
                QTimer::singleShot(100, this, [notifier] {
                    if (notifier)
                        notifier->setEnabled(true);
                });
            }
            return;
        }
        struct ucred cred{};
        socklen_t len = sizeof cred;
        const bool known = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0;
        if (!known || (cred.uid != ::geteuid() && cred.uid != 0)) {
            // Told why in one write that never waits, and closed at once:
            // nothing is kept for another user. Its request, sent or not,
            // does not matter; the line is there for it to read.
            if (refusal.isEmpty())
                refusal = "error " + QByteArray::number(error::AccessDenied) + ' ' + statusWord(m_status).toLatin1()
                    + " access denied\n";
            ssize_t w = ::send(fd, refusal.constData(), size_t(refusal.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
            (void)w;
            ::close(fd);
            emit peerRefused(known ? uint(cred.uid) : uint(-1), known ? qint64(cred.pid) : 0);
            continue;
        }
        // The owner's connection lives as long as the listener at most.
        auto* socket = new QLocalSocket(m_listenNotifier);
        if (!socket->setSocketDescriptor(qintptr(fd))) {
            ::close(fd);
            delete socket;
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequests(socket); });
        if (socket->bytesAvailable() > 0)
            readRequests(socket);
    }
}

void ServiceControl::readRequests(QLocalSocket* socket)
{
    while (socket->canReadLine()) {
        const QString line = QString::fromLatin1(socket->readLine()).trimmed();
        socket->write(handleRequest(line).toLatin1() + '\n');
        socket->flush();
    }
    // A request is a short line; anything longer is not ours to read.
    if (socket->bytesAvailable() > 64) {
        socket->write("error " + QByteArray::number(error::InvalidParameter) + ' ' + statusWord(m_status).toLatin1()
                      + " request too long\n");
        socket->flush();
        socket->disconnectFromServer();
    }
}

QString ServiceControl::handleRequest(const QString& line)
{
    const auto answer = [this](int err, const QString& text = QString()) {
        if (err == error::None)
            return QStringLiteral("ok ") + statusWord(m_status);
        return QStringLiteral("error ") + QString::number(err) + QLatin1Char(' ') + statusWord(m_status)
            + QLatin1Char(' ') + text;
    };
    const bool accepting = m_status == Status::Running || m_status == Status::Paused;

    if (line == QLatin1String("interrogate"))
        return answer(error::None);
    if (line == QLatin1String("stop")) {
        if (!accepting)
            return answer(error::CannotAcceptControl, QStringLiteral("cannot accept the control now"));
        setStatus(Status::StopPending);
        // Answered first: the handler ends the program.
        QTimer::singleShot(0, this, &ServiceControl::deliverStop);
        return answer(error::None);
    }
    if (line == QLatin1String("pause") || line == QLatin1String("continue")) {
        if (!accepting)
            return answer(error::CannotAcceptControl, QStringLiteral("cannot accept the control now"));
        const bool pause = line == QLatin1String("pause");
        const Status before = m_status;
        setStatus(pause ? Status::PausePending : Status::ContinuePending);
        const bool done = pause ? m_handler->servicePause() : m_handler->serviceContinue();
        if (m_status == Status::PausePending || m_status == Status::ContinuePending)
            setStatus(done ? (pause ? Status::Paused : Status::Running) : before);
        return answer(error::None);
    }
    bool isNumber = false;
    const int code = line.toInt(&isNumber);
    if (isNumber && code >= control::UserFirst && code <= control::UserLast) {
        if (!accepting)
            return answer(error::CannotAcceptControl, QStringLiteral("cannot accept the control now"));
        QPointer<ServiceControl> self(this);
        QTimer::singleShot(0, this, [self, code] {
            if (self && self->m_handler)
                self->m_handler->serviceControl(code);
        });
        return answer(error::None);
    }
    return answer(error::InvalidParameter, QStringLiteral("unknown control"));
}

void ServiceControl::deliverStop()
{
    if (m_status == Status::StopPending && m_handler)
        m_handler->serviceStop();
}

void ServiceControl::onSignal()
{
    char buf[16];
    while (::read(gSignalPipe[0], buf, sizeof buf) > 0) {
    }
    if (m_status == Status::Stopped || m_status == Status::StopPending)
        return;
    setStatus(Status::StopPending);
    deliverStop();
}

} // namespace rln::platform::service
