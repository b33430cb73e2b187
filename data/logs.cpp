#include "data/logs.h"

#include "data/logfiles.h"

#include "data/common.h"
#include "data/conversion.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/ntevent.h"
#include "data/options.h"
#include "data/printer.h"
#include "data/prompt.h"
#include "data/recordfile.h"
#include "data/settingsstore.h"
#include "data/syncs.h"
#include "data/syslog.h"
#include "platform/folders.h"

#include <QFile>
#include <QList>
#include <QPair>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace rln {

namespace {

using Fields = QList<QPair<int, QString>>;

const Fields kSyncTitles = {{1, QStringLiteral("Date")},        {10, QStringLiteral("Time")},
                            {20, QStringLiteral("Difference")}, {31, QStringLiteral("Accuracy")},
                            {41, QStringLiteral("Status")},     {48, QStringLiteral("Server")}};
const Fields kSyncRules = {{1, QStringLiteral("-----")},       {10, QStringLiteral("----")},
                           {20, QStringLiteral("----------")}, {31, QStringLiteral("--------")},
                           {41, QStringLiteral("------")},     {48, QStringLiteral("------")}};
const Fields kEventTitles = {{1, QStringLiteral("Date")}, {10, QStringLiteral("Time")}, {20, QStringLiteral("Type")},
                             {28, QStringLiteral("Action")}};
const Fields kEventRules = {{1, QStringLiteral("-----")}, {10, QStringLiteral("----")}, {20, QStringLiteral("----")},
                            {28, QStringLiteral("-----")}};
const Fields kActionTitles = {{1, QStringLiteral("Date")},    {10, QStringLiteral("Time")},
                              {20, QStringLiteral("Action")}, {35, QStringLiteral("Result")},
                              {42, QStringLiteral("Client")}, {60, QStringLiteral("Arguments")}};
const Fields kActionRules = {{1, QStringLiteral("-----")},  {10, QStringLiteral("----")},
                             {20, QStringLiteral("-----")}, {35, QStringLiteral("------")},
                             {42, QStringLiteral("------")}, {60, QStringLiteral("---------")}};

QString fieldsLine(const Fields& fields)
{
    ColumnLine l;
    for (const auto& [column, text] : fields)
        l.at(column, text);
    return l.text();
}

QString headerText(const QString& title, const Fields& titles, const Fields& rules)
{
    return ColumnLine().at(1, title).at(30, generalDate(now())).text() + fieldsLine(titles) + fieldsLine(rules);
}

int g_openings = 0;
bool g_keepOpen = false;
// The log files held open while g_keepOpen is on, by path.
std::map<QString, std::unique_ptr<QFile>>& heldFiles()
{
    static std::map<QString, std::unique_ptr<QFile>> files;
    return files;
}

// The held file that the last look (logFileExists) found in place: the line
// written right after it needs no second look. Any other call forgets it.
const QFile* g_justChecked = nullptr;

// The held file of the path when it is still the file at that path (not
// removed or replaced since it was opened), else null.
QFile* heldFile(const QString& path)
{
    auto& files = heldFiles();
    const auto it = files.find(path);
    const QFile* checked = std::exchange(g_justChecked, nullptr);
    if (it == files.end())
        return nullptr;
    if (it->second.get() == checked)
        return it->second.get();
    struct stat held {};
    if (::fstat(it->second->handle(), &held) == 0 && held.st_nlink > 0)
        return it->second.get();
    files.erase(it);
    return nullptr;
}

// Whether the log file is there (its header written). While files are held,
// the first look opens the file and holds it, so that a run opens each log
// once.
bool logFileExists(const QString& path)
{
    if (!g_keepOpen || path.isEmpty())
        return file_exists(path);
    if (const QFile* held = heldFile(path)) {
        g_justChecked = held;
        return true;
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return errno != ENOENT;  // an error other than a missing file shows at the write
    ++g_openings;
    auto f = std::make_unique<QFile>();
    if (!f->open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return true;
    }
    g_justChecked = f.get();
    heldFiles()[path] = std::move(f);
    return true;
}

// The logs whose last write failed, each with the log whose report told of
// it: a report covers the failures of the same cause (a full disk fails
// every log), and each log is told of once until a line of it is written
// again (or the operator starts a run), so a full disk is said once, not at
// every line of every log.
struct ToldFailures {
    std::map<QString, QString> toldBy;   // failing log -> the log whose report covers it
    std::map<QString, QString> reasons;  // reported log -> its cause
};
ToldFailures& toldFailures()
{
    static ToldFailures t;
    return t;
}

// A line of the log (a file, or the printer by its key) went out: its
// failure, and those its report covered, are told again when they recur.
void written(const QString& log)
{
    ToldFailures& t = toldFailures();
    if (t.toldBy.empty())
        return;
    t.toldBy.erase(log);
    if (t.reasons.erase(log))
        std::erase_if(t.toldBy, [&](const auto& entry) { return entry.second == log; });
}

// Whether the failure of the log is to be told now (else it was, or a report
// of the same cause covers it).
bool toTell(const QString& log, const QString& reason)
{
    ToldFailures& t = toldFailures();
    if (t.toldBy.count(log))
        return false;
    for (const auto& [reported, cause] : t.reasons) {
        if (cause == reason) {
            t.toldBy[log] = reported;
            return false;
        }
    }
    t.toldBy[log] = log;
    t.reasons[log] = reason;
    return true;
}

// How long an append waits for another's lock on the file: our programs hold
// it for one write only, so a lock held longer is held by someone else (any
// user who may read the log can take it). After a wait that ran out, the
// appends to that file take the lock only when it is free at once, for a
// minute: another's lock costs the engine at most this wait a minute per log.
constexpr int kLockWaitMs = 100;
constexpr qint64 kLockPatienceGoneMs = 60000;

qint64 monotonicMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Takes the file's lock, waiting kLockWaitMs at most (not at all for a file
// whose lock was not given in time within the last minute).
bool lockForAppend(int fd, const struct stat& st, bool sized)
{
    static std::map<std::pair<dev_t, ino_t>, qint64> notGiven;
    const auto key = std::make_pair(st.st_dev, st.st_ino);
    for (auto it = notGiven.begin(); it != notGiven.end();)
        it = monotonicMs() - it->second >= kLockPatienceGoneMs ? notGiven.erase(it) : std::next(it);
    const bool patient = !sized || notGiven.find(key) == notGiven.end();
    const qint64 until = monotonicMs() + (patient ? kLockWaitMs : 0);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (monotonicMs() >= until)
            break;
        const timespec step{0, 2 * 1000 * 1000};
        ::nanosleep(&step, nullptr);
    }
    if (sized && notGiven.size() < 64)
        notGiven[key] = monotonicMs();
    return false;
}

// Appends the bytes as one piece or not at all: a full disk (or a file-size
// limit) takes part of a line and refuses the rest, and that part is cut off
// again, so the file still ends with its last whole line. Our programs lock
// the file while they append, so no line of another lands in between; a
// lock not given in time (lockForAppend) is gone without, the file being
// opened for appending, so that no other user can hold up the program.
bool appendWhole(int fd, const QByteArray& bytes, QString& why)
{
    struct stat before {};
    const bool sized = ::fstat(fd, &before) == 0;
    const bool locked = lockForAppend(fd, before, sized);
    if (locked && sized)
        (void)::fstat(fd, &before);
    qsizetype done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    if (error != 0 && done > 0 && sized) {
        // Without the lock the part is cut off only while nothing of
        // another's came after it.
        struct stat after {};
        if (locked || (::fstat(fd, &after) == 0 && after.st_size == before.st_size + done))
            (void)::ftruncate(fd, before.st_size);
    }
    if (locked)
        (void)::flock(fd, LOCK_UN);
    if (error != 0)
        why = QString::fromLocal8Bit(std::strerror(error));
    return error == 0;
}

void appendToFile(const QString& path, const QString& text)
{
    QFile* f = g_keepOpen ? heldFile(path) : nullptr;
    std::unique_ptr<QFile> own;
    if (!f) {
        own = std::make_unique<QFile>(path);
        ++g_openings;
        if (!own->open(QIODevice::WriteOnly | QIODevice::Append))
            raiseError(fileErrorNumber(own->error(), true), own->errorString());
        f = own.get();
        if (g_keepOpen)
            heldFiles()[path] = std::move(own);
    }
    // Written through at once: a line made is a line on disk, crash or not.
    QString why;
    if (!appendWhole(f->handle(), text.toLatin1(), why)) {
        g_justChecked = nullptr;
        heldFiles().erase(path);
        raiseError(err::DeviceIOError, why);
    }
    written(path);
}

void printFields(const Fields& fields)
{
    Printer& p = printer();
    for (const auto& [column, text] : fields) {
        p.tab(column);
        p.print(text);
    }
    p.endLine();
}

void printHeader(const QString& title, const Fields& titles, const Fields& rules)
{
    Printer& p = printer();
    p.endLine();
    p.endLine();
    p.setFontBold(true);
    printFields({{1, title}, {30, QStringLiteral("Created: ") + generalDate(now())}});
    p.endLine();
    p.endLine();
    printFields(titles);
    printFields(rules);
    p.setFontBold(false);
    if (data::gDebug) {
        debug_log(QStringLiteral("Scale Height: ") + QString::number(p.scaleHeight()));
        debug_log(QStringLiteral("Scale Width: ") + QString::number(p.scaleWidth()));
    }
}

// One body line; at the foot of the page the page number, a new page and
// the continuation title.
void printBody(const Fields& fields, const QString& continued)
{
    Printer& p = printer();
    const double limit = std::floor(p.scaleHeight() * 0.9);
    printFields(fields);
    if (p.currentY() >= limit) {
        p.endLine();
        printFields({{50, QStringLiteral("Page ") + number_field(p.page())}});
        p.newPage();
        p.endLine();
        printFields({{1, continued}, {30, generalDate(now())}});
        p.endLine();
        p.endLine();
    }
}

const QString kPrinter = QStringLiteral("<printer>");

// Whether the write belongs to a run that goes on by itself: a setting
// mode's timed runs (once, periodic, automatic, daily, the schedule,
// continuous) and a poll of all clients. Nobody is there to close a box, and
// the run must not wait for one.
bool timedRun()
{
    const COptions& o = data::gOptions();
    const qint16 mode = o.SettingMode();
    return o.ControlMode() == 3 || mode == 1 || (mode >= 3 && mode <= 7);
}

// A writer's failure: log is the file written, or kPrinter.
void failure(const std::exception& e, const QString& message, const QString& writer, const QString& log)
{
    data::takeError(e);
    if (log == kPrinter) {
        try {
            printer().killDoc();
        } catch (const std::exception&) {
            // the document is gone either way
        }
    }
    // Said once, where the operator sees it: in the console a box, one that
    // waits for him only in a run he started by hand; in the system log and
    // on standard error, all a service has. The failures after it that it
    // covers are only traced.
    if (!toTell(log, data::gErr.description)) {
        report_error(1, message, 100, QStringLiteral("modMain"), writer, 10);
        return;
    }
    const QString told = message + QStringLiteral(" (") + data::gErr.description
        + QStringLiteral("). Lines that cannot be written are lost; this is said again once a line was written.");
    if (!timedRun()) {
        // The box's report reaches the system log itself when that logging is on.
        if (!data::gOptions().LoggingNTEvntOn())
            tellSystemLogAndStandardError(told, ntevent::Warning);
        report_error(2, message, 100, QStringLiteral("modMain"), writer, 10);
        return;
    }
    tellSystemLogAndStandardError(told, ntevent::Warning);
    msg_notice(told, mb::Exclamation, QStringLiteral("Problem"));
    report_error(1, message, 100, QStringLiteral("modMain"), writer, 10);
}

} // namespace

void forgetLogWriteFailures() { toldFailures() = ToldFailures{}; }

void keepLogFilesOpen(bool on)
{
    g_keepOpen = on;
    g_justChecked = nullptr;
    if (!on)
        heldFiles().clear();
}

int logFileOpenings() { return g_openings; }

ColumnLine& ColumnLine::at(int column, const QString& text)
{
    const qsizetype col = std::max(column, 1);
    const qsizetype pos = m_text.size() - m_lineStart + 1;
    if (pos > col) {
        m_text += QStringLiteral("\r\n");
        m_lineStart = m_text.size();
        m_text += QString(col - 1, QLatin1Char(' '));
    } else if (pos < col) {
        m_text += QString(col - pos, QLatin1Char(' '));
    }
    m_text += text;
    return *this;
}

QString number_field(qint64 value)
{
    return (value < 0 ? QString() : QStringLiteral(" ")) + QString::number(value) + QLatin1Char(' ');
}

QString log_time_text(Date t)
{
    static thread_local DateTextMemo memo;
    return memo.text(t, data::gLogDateFmt);
}

QString log_date_format(bool dayFirst)
{
    return dayFirst ? QStringLiteral("yy-dd-mm hh:nn:ss") : QStringLiteral("yy-mm-dd hh:nn:ss");
}

bool is_log_date_format(const QString& format)
{
    return format == log_date_format(true) || format == log_date_format(false);
}

QString log_format_store() { return platform::besideProgram(QStringLiteral("LogFormat.ini")); }

namespace {
// The log format store could not be kept, and this run said so.
bool g_logFormatUnkeptTold = false;
} // namespace

std::optional<bool> log_day_first_in(const QString& path)
{
    // The newest lines are at the end; a time's order shows within a few
    // hundred lines (any day above the 12th).
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    constexpr qint64 kTail = 64 * 1024;
    if (f.size() > kTail)
        f.seek(f.size() - kTail);
    const QList<QByteArray> lines = f.read(kTail).split('\n');
    auto two = [](const QByteArray& t, int at) {
        return std::isdigit(uchar(t[at])) && std::isdigit(uchar(t[at + 1])) ? (t[at] - '0') * 10 + (t[at + 1] - '0') : -1;
    };
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        // The time starts the line, or the action record's first quoted field.
        const QByteArray t = it->startsWith('"') ? it->mid(1, 17) : it->left(17);
        if (t.size() < 17 || t[2] != '-' || t[5] != '-' || t[8] != ' ' || t[11] != ':' || t[14] != ':')
            continue;
        const int a = two(t, 3), b = two(t, 6);
        if (a < 1 || b < 1 || two(t, 0) < 0)
            continue;
        if (a > 12 && b <= 12)
            return true;
        if (b > 12 && a <= 12)
            return false;
    }
    return std::nullopt;
}

QString installation_log_date_format(bool dayFirst)
{
    const QString store = log_format_store();
    const QString section = QStringLiteral("Settings"), key = QStringLiteral("LogDateFormat");
    // Only one of the two formats is taken from the store, so a file that
    // other users may write can do no more than choose between them: unlike
    // the shared store, it is read whoever owns it.
    QString kept;
    if (readStoreValue(store, section, key, kept, QStringLiteral("LogDateFormat")) == StoreRead::Ok
        && is_log_date_format(kept))
        return kept;

    QString chosen, why;
    QString handed;
    const COptions& o = data::gOptions();
    if (readStoreValue(settingsFilePath(kServiceName), section, key, handed, QStringLiteral("LogDateFormat")) == StoreRead::Ok
        && is_log_date_format(handed)) {
        chosen = handed;
        why = QStringLiteral("the format handed to the service");
    } else {
        for (const QString& log : {o.LoggingFileName(), o.LoggingActionFile(), o.LoggingEvntFileName()}) {
            if (const std::optional<bool> day = log_day_first_in(log)) {
                chosen = log_date_format(*day);
                why = QStringLiteral("the order of ") + log;
                break;
            }
        }
    }
    if (chosen.isEmpty()) {
        chosen = log_date_format(dayFirst);
        why = QStringLiteral("the short-date order");
    }
    try {
        // Another program may be choosing at this moment: the first one to
        // write it decides for both.
        const QString taken = keepOrWriteStoreValue(store, section, key, chosen, is_log_date_format);
        if (data::gDebug)
            debug_log(taken == chosen ? QStringLiteral("Log date format ") + chosen + QStringLiteral(" chosen from ") + why
                                            + QStringLiteral(", kept in ") + store
                                      : QStringLiteral("Log date format ") + taken + QStringLiteral(" kept in ") + store);
        return taken;
    } catch (const std::exception& e) {
        // Logs are still written; the next start chooses again, by the
        // same rules.
        data::takeError(e);
        const QString failure = data::gErr.description;
        data::gErr.clear();
        debug_log(QStringLiteral("Log date format ") + chosen + QStringLiteral(" not kept in ") + store
                  + QStringLiteral(": ") + failure);
        // Said once a run: the options' every reload reads the format again.
        if (!g_logFormatUnkeptTold) {
            g_logFormatUnkeptTold = true;
            tellSystemLogAndStandardError(QStringLiteral("The log date format file ") + store
                                              + QStringLiteral(" cannot be read or kept (") + failure
                                              + QStringLiteral("). The logs are written in the order ") + chosen
                                              + QStringLiteral(", chosen from ") + why
                                              + QStringLiteral("; another program, or a start under another locale,"
                                                               " may choose another order until the file can be kept."),
                                          ntevent::Warning);
        }
        return chosen;
    }
}

void forget_log_format_report() { g_logFormatUnkeptTold = false; }

QString event_type_label(qint16 type)
{
    switch (type) {
    case logtype::Information: return QStringLiteral("Info    ");
    case logtype::Warning: return QStringLiteral("Warning ");
    case logtype::Error: return QStringLiteral("Error   ");
    default: return QString::number(type);
    }
}

QString log_safe_text(const QString& text)
{
    QString s = text;
    for (QChar& c : s)
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    return s;
}

void PrintSyncHeader(const QString& path, qint16 mode)
{
    try {
        if (mode == 1)
            appendToFile(path, headerText(QStringLiteral("Synchronization Log"), kSyncTitles, kSyncRules));
        else if (mode == 2) {
            printHeader(QStringLiteral("Synchronization Log"), kSyncTitles, kSyncRules);
            written(kPrinter);
        }
    } catch (const std::exception& e) {
        failure(e, QStringLiteral("Couldn't write log file to ") + path, QStringLiteral("PrintSyncHeader"),
                mode == 2 ? kPrinter : path);
    }
}

void PrintSyncBody(const CSync& sync, const QString& server, const QString& path, qint16 mode)
{
    try {
        const QString time = log_time_text(sync.SyncLocalTime());
        const QString accuracy = formatNumber(sync.SyncAccuracy(), QStringLiteral("0.0"));
        const QString serverText = log_safe_text(server);
        if (mode == 1) {
            if (path.isEmpty())
                return;
            if (!logFileExists(path))
                PrintSyncHeader(path, 1);
            const QString diff = sync.SyncUseFrac()
                ? formatNumber(double(sync.SyncDifferenceSec()) + double(sync.SyncSecFrac()), QStringLiteral("#.00#"))
                : formatNumber(sync.SyncDifferenceSec(), QStringLiteral("#.#"));
            appendToFile(path, ColumnLine()
                                   .at(1, time)
                                   .at(20, diff)
                                   .at(31, accuracy)
                                   .at(41, number_field(sync.SyncStatus()))
                                   .at(48, serverText)
                                   .text());
        } else if (mode == 2) {
            printBody({{1, time},
                       {20, number_field(sync.SyncDifferenceSec())},
                       {31, accuracy},
                       {41, number_field(sync.SyncStatus())},
                       {48, serverText}},
                      QStringLiteral("Sync Log - continued"));
            written(kPrinter);
        }
    } catch (const std::exception& e) {
        failure(e, QStringLiteral("Couldn't write log file to ") + path, QStringLiteral("PrintSyncBody"),
                mode == 2 ? kPrinter : path);
    }
}

void PrintSyncEnd(qint16 mode)
{
    if (mode != 2) {
        if (data::gDebug)
            debug_log(QStringLiteral("<End of Log>"));
        return;
    }
    try {
        Printer& p = printer();
        p.setCurrentY(std::floor(p.scaleHeight() * 0.9));
        p.endLine();
        p.setCurrentX(std::floor(p.scaleWidth() * 0.45));
        p.print(QStringLiteral("<End of Report>"));
        p.setCurrentX(std::floor(p.scaleWidth() * 0.87));
        p.print(QStringLiteral("Page ") + number_field(p.page()));
        p.endLine();
        p.endDoc();
        written(kPrinter);
    } catch (const std::exception& e) {
        failure(e, QStringLiteral("Couldn't print document."), QStringLiteral("PrintSyncEnd"), kPrinter);
    }
}

void PrintEvntHeader(const QString& path)
{
    const COptions& o = data::gOptions();
    try {
        if (o.LoggingEvntOn())
            appendToFile(path, headerText(QStringLiteral("Event Log"), kEventTitles, kEventRules));
        else if (o.LoggingNTEvntOn() && data::gDebug)
            debug_log(QStringLiteral("initializing event logging"));
    } catch (const std::exception& e) {
        failure(e, QStringLiteral("Couldn't write log file to ") + path, QStringLiteral("PrintEvntHeader"), path);
    }
}

void PrintEvntBody(const QString& text, qint16 type, const QString& path)
{
    const COptions& o = data::gOptions();
    const QString label = event_type_label(type);
    const QString safe = log_safe_text(text);
    const QString line = log_time_text(now()) + QStringLiteral("  ") + label + safe;
    if (o.LoggingEvntOn()) {
        if (path.isEmpty())
            return;
        try {
            if (!logFileExists(path))
                PrintEvntHeader(path);
            appendToFile(path, line + QStringLiteral("\r\n"));
        } catch (const std::exception& e) {
            // The event still goes to the system event log and syslog.
            failure(e, QStringLiteral("Couldn't write log file to ") + path, QStringLiteral("PrintEvntBody"), path);
        }
    }
    if (o.LoggingNTEvntOn())
        WriteNTEvent(line, type, 1);
    if (o.LoggingSyslogOn()) {
        const bool ok = SendSyslog(label + safe, data::gVendorInfo.EXEName, o.LoggingSyslogServ(), 12, type);
        if (data::gDebug)
            debug_log(QStringLiteral("Syslog sent OK, result: ") + (ok ? QStringLiteral("True") : QStringLiteral("False")));
    }
}

void PrintEvntBodyAlsoToSystemLog(const QString& text, qint16 type)
{
    const COptions& o = data::gOptions();
    PrintEvntBody(text, type, o.LoggingEvntFileName());
    if (!o.LoggingNTEvntOn())
        WriteNTEvent(text, type, 1);
}

void PrintActionHeader(const QString& path, qint16 mode)
{
    try {
        if (mode == 1)
            appendToFile(path, headerText(QStringLiteral("Action Log"), kActionTitles, kActionRules));
        else if (mode == 2) {
            printHeader(QStringLiteral("Action Log"), kActionTitles, kActionRules);
            written(kPrinter);
        }
    } catch (const std::exception& e) {
        failure(e, QStringLiteral("Couldn't write log file to ") + data::gOptions().LoggingActionFile(),
                QStringLiteral("PrintActionHeader"), mode == 2 ? kPrinter : path);
    }
}

namespace {

// One record of the action log: time, function name, result, client and
// argument text. Each text field is written so that the record reads back as
// its five fields, whatever it holds (a double quote, a line end).
void printActionRecord(const QString& client, const QString& path, const QString& result, const QString& function,
                       const QString& argsText)
{
    const COptions& o = data::gOptions();
    const qint16 mode = o.LoggingMode();
    try {
        const QString time = log_time_text(now());
        const QString resultText = log_safe_text(result);
        const QString clientText = log_safe_text(client);
        const QString args = log_safe_text(argsText);
        if (mode == 1) {
            if (!logFileExists(path))
                PrintActionHeader(path, 1);
            appendToFile(path, QStringList{recordText(time), recordText(function), recordText(resultText),
                                           recordText(clientText), recordText(args)}
                                       .join(QLatin1Char(','))
                                   + QStringLiteral("\r\n"));
        } else if (mode == 2) {
            printBody({{1, time}, {20, function}, {35, resultText}, {42, clientText}, {60, args}},
                      QStringLiteral("Action Log - continued"));
            written(kPrinter);
        }
    } catch (const std::exception& e) {
        failure(e, QStringLiteral("Couldn't write log file to ") + o.LoggingActionFile(), QStringLiteral("PrintActionBody"),
                mode == 2 ? kPrinter : path);
    }
}

} // namespace

void PrintActionBody(const QString& client, const QString& path, const QString& result)
{
    const COptions& o = data::gOptions();
    printActionRecord(client, path, result, func_name_from_code(o.ControlFunction()), o.ControlFuncArgs());
}

void PrintActionBody(const QString& client, const QString& path, const QString& result, Function function,
                     const QString& args)
{
    printActionRecord(client, path, result, func_name_from_code(function_letter(function)), args);
}

} // namespace rln
