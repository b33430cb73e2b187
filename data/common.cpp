/*
 * Keeps the trace file and a pending half-line, builds the error report from data::gErr, runs
 * waits that let events run, and answers small file and text questions. debug_log is the one
 * writer of trace lines: trace adds the gDebug gate, and openTraceFile and closeTraceFile first
 * flush any pending half-line into the file that was open before they replace or drop it.
 * report_error reads data::gErr, may show a box, log an NT event and trace, and then clears gErr.
 * Pause and PauseMs share one loop that counts ticks and wakes at least once a second.
 */
#include "data/common.h"

#include "data/format.h"
#include "data/globals.h"
#include "data/ntevent.h"
#include "data/options.h"
#include "data/prompt.h"
#include "data/value.h"
#include "platform/clock.h"
#include "platform/eventpump.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>

namespace rln {

namespace {

// Owns the open trace file, or none; replacing or resetting the pointer closes the previous file.
std::unique_ptr<QFile>& traceFile()
{
    static std::unique_ptr<QFile> f;
    return f;
}

// A line begun without its end, written whole when the next call ends it:
// another program tracing into the same file (the console and its engine
// share the program folder) then cannot put its lines inside ours.
std::optional<QString> g_openLine;
// Mirrors whether traceFile holds an open file; it is atomic because traceFileOpen reads it on
// other threads while this one opens or closes the file.
std::atomic<bool> g_traceOpen = false;
// Set through setDesktopRectProvider; while it is empty, get_desktop_rect returns an all-zero
// rectangle.
std::function<DesktopRect()> g_desktopProvider;

// Drops the text silently when no file is open, so lines traced before openTraceFile or after
// closeTraceFile are lost rather than queued.
void writeTrace(const QString& text)
{
    auto& f = traceFile();
    if (!f || !f->isOpen())
        return;
    // The trace is Latin-1 text; write errors lose the line and nothing else.
    (void)f->write(text.toLatin1());
}

// The prefix of every line that starts a new trace line; text that completes a pending half-line
// gets none.
QString timePrefix() { return formatDate(now(), QStringLiteral("mm-dd hh:nn:ss")) + QStringLiteral("  "); }

// Writes a pending half-line as it stands, without CR LF, into whatever file is open now, and then
// forgets it; with no file open the text is lost.
void writeOpenLine()
{
    if (g_openLine)
        writeTrace(*g_openLine);
    g_openLine.reset();
}

} // namespace

// On failure the previous file stays open and the half-line stays pending. On success the
// half-line goes to the old file first, so it never lands at the start of the new one.
bool openTraceFile(const QString& path)
{
    auto f = std::make_unique<QFile>(path);
    if (!f->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    writeOpenLine();
    traceFile() = std::move(f);
    g_traceOpen = true;
    return true;
}

// With no file open this only discards a pending half-line.
void closeTraceFile()
{
    writeOpenLine();
    traceFile().reset();
    g_traceOpen = false;
}

bool traceFileOpen() { return g_traceOpen; }

// There are two gates: gDebug here and gDebugToFile in debug_log. Both must be on for a line to be
// written.
void trace(const QString& text, bool noLineEnd)
{
    if (data::gDebug)
        debug_log(text, noLineEnd);
}

// While gDebugToFile is off nothing is kept, not even a half-line. Each noLineEnd call adds its
// own time prefix, so two in a row put two prefixes on one line. Example: debug_log("Reading",
// true) followed by debug_log(" done") writes one line, "<prefix>Reading done" and CR LF.
void debug_log(const QString& text, bool noLineEnd)
{
    if (!data::gDebugToFile)
        return;
    if (noLineEnd) {
        g_openLine = g_openLine.value_or(QString()) + timePrefix() + text;
        return;
    }
    if (g_openLine) {
        writeTrace(*g_openLine + text + QStringLiteral("\r\n"));
        g_openLine.reset();
        return;
    }
    writeTrace(timePrefix() + text + QStringLiteral("\r\n"));
}

qint16 report_error(qint16 severity, const QString& message, qint32 helpContext, const QString& origin,
                    const QString& idText, qint16 idNumber)
{
    // The pending error is copied on entry, so the box text shows the values as they stood when
    // the report began.
    const qint32 errNumber = data::gErr.number;
    const QString errDescription = data::gErr.description;
    // A Problem is shown even when no error is pending. An Error or Critical report without one
    // returns 0 with no box and no trace, and gErr is left as it is.
    if (severity > 2 && errNumber == 0)
        return 0;

    const QString originText = QStringLiteral("Origination: ") + origin + QStringLiteral("\r\n") + QStringLiteral("ID: ")
        + idText + QLatin1Char(' ') + QString::number(idNumber);
    // With no error pending, the system part of the report is a single blank.
    const QString systemText = errNumber != 0
        ? QStringLiteral("System Error: ") + QString::number(errNumber) + QStringLiteral("\r")
            + QStringLiteral("Description: ") + errDescription
        : QStringLiteral(" ");
    QString report = message + QStringLiteral("\r") + originText + QStringLiteral("\r") + systemText;

    QString title;
    int style = 0;
    // Any severity other than 1, 2 or 3 takes the Critical title and the Abort, Retry and Ignore
    // buttons, with Retry as the default; a box is shown only for severities above 1.
    switch (severity) {
    case 1: title = QStringLiteral("Information"); break;
    case 2: title = QStringLiteral("Problem"); style = mb::Exclamation | mb::OKOnly; break;
    case 3: title = QStringLiteral("Error"); style = mb::Exclamation | mb::OKOnly; break;
    default:
        title = QStringLiteral("Critical");
        style = mb::Critical | mb::AbortRetryIgnore | mb::DefaultButton2;
        report += QStringLiteral("\r\rDo you wish to continue?");
        break;
    }

    int answer = 0;
    if (severity > 1) {
        answer = msg_box(report, style, title, data::gHelpFile, helpContext);
        // A Problem goes to the event log as Information; Error and Critical go as Warning.
        if (data::gOptions().LoggingNTEvntOn())
            WriteNTEvent(report, severity == 2 ? ntevent::Information : ntevent::Warning, 1);
    }
    // The trace records the chosen button as Resp, which is 0 when no box was shown.
    if (data::gDebug) {
        debug_log(QStringLiteral("ERROR  Severity:") + QString::number(severity) + QStringLiteral(", Err:")
                  + QString::number(data::gErr.number) + QStringLiteral(", Desc:") + data::gErr.description
                  + QStringLiteral(", ") + originText + QStringLiteral(", Msg:") + message + QStringLiteral(", Resp:")
                  + QString::number(answer));
    }
    // gErr is cleared on every path that reaches this point, so the next report does not reuse
    // this error.
    data::gErr.clear();
    return qint16(answer);
}

void show_error_box(const QString& message, qint16 helpContext)
{
    // Unlike report_error, this neither reads nor clears data::gErr and writes no trace.
    msg_box(message, mb::Exclamation | mb::OKOnly, QStringLiteral("Error"), data::gHelpFile, helpContext);
}

namespace {

// The wait loop of Pause and PauseMs: step is how long a blocked step may
// last at most; the event dispatcher wakes earlier for any event.
qint64 waitLoop(qint64 lengthMs, int resetBlockMs)
{
    const qint32 start = platform::clock::tickCount();
    // The end is held as a double so that start plus a long wait cannot overflow the 32-bit tick
    // count.
    const double end = double(start) + double(lengthMs);
    for (;;) {
        qint32 now = platform::clock::tickCount();
        if (double(now) >= end)
            break;
        now = platform::clock::tickCount();
        // A count below the start means the counter wrapped or was restarted. The loop then blocks
        // for resetBlockMs and gives up instead of waiting toward an end it may never reach.
        if (now < start) {
            debug_log(QStringLiteral("------->WINDOWS RESET!!!!!  Exiting loop!"));
            platform::blockThread(resetBlockMs);
            break;
        }
        // Sleep until the end, a second at most, and wake when the counter
        // passes 2^31 so that its wrap is seen at once.
        const double left = end - double(now);
        // Example: with now = 2147483000, 648 ms remain to the top of the range, so toWrap is 649
        // and the wait lasts at most 649 ms even when a whole second is left.
        const double toWrap = 2147483648.0 - double(now) + 1.0;
        platform::waitForEvents(int(std::min({left, 1000.0, toWrap})));
    }
    // Taken in 64 bits so that the difference of two 32-bit counts cannot overflow.
    return qint64(platform::clock::tickCount()) - qint64(start);
}

} // namespace

// Converts the seconds to milliseconds through mulLong before the shared loop; a counter reset
// blocks for a full second. The trace is gated on gDebug.
void Pause(qint32 seconds)
{
    const qint32 length = mulLong(seconds, 1000);
    const qint64 waited = waitLoop(length, 1000);
    if (data::gDebug)
        debug_log(QStringLiteral("Paused for ") + formatNumber(double(waited) / 1000.0, QStringLiteral("0.000"))
                  + QStringLiteral(" seconds"));
}

// A counter reset blocks for only 100 ms, and the trace is written whenever debug_log writes,
// without the gDebug gate that Pause uses.
void PauseMs(qint32 milliseconds)
{
    const qint64 waited = waitLoop(milliseconds, 100);
    debug_log(QStringLiteral("Paused for ") + formatNumber(double(waited), QStringLiteral("0000"))
              + QStringLiteral(" milliseconds"));
}

// An empty path, a file that opens, any failure other than "no such file", and a missing file
// whose folder is also missing all return true. Only a missing file in an existing folder returns
// false. Example: /tmp/none.txt gives false when /tmp exists; /nodir/none.txt gives true.
bool file_exists(const QString& path)
{
    if (path.isEmpty())
        return true;
    const QByteArray native = QFile::encodeName(path);
    // O_CLOEXEC keeps this short-lived descriptor from being inherited by a program started before
    // it is closed.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno != ENOENT)
        return true; // no right to open it, a folder on the way is a file, ...
    // Not found: only a missing file in an existing folder counts as absent.
    const QFileInfo info(path);
    return !QFileInfo(info.absolutePath()).isDir();
}

bool dir_exists(const QString& path)
{
    // Tests only the folder part up to the last separator, never the final name. Example:
    // "logs\run.txt" tests "logs/", "/var/log" tests "/var/", and "run.txt", which has no
    // separator, counts as existing.
    try {
        if (path.isEmpty()) {
            if (data::gDebug)
                debug_log(QStringLiteral("Empty!"));
            return false;
        }
        // Stored paths may still use "\" separators.
        const int slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
        if (slash < 0) {
            if (data::gDebug)
                debug_log(QStringLiteral("Directory:_") + path + QStringLiteral("_is a filename!"));
            return true;
        }
        const QString folder = path.left(slash + 1);
        QString native = folder;
        native.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (!QFileInfo(native).isDir()) {
            if (data::gDebug)
                debug_log(QStringLiteral("Directory:_") + folder + QStringLiteral("_does NOT exist!"));
            return false;
        }
        if (data::gDebug)
            debug_log(QStringLiteral("Directory:_") + folder + QStringLiteral("_exists!"));
        return true;
    } catch (const std::exception& e) {
        data::takeError(e);
        report_error(1, QStringLiteral("dir_exists error"), data::gErr.number, QStringLiteral("modMain"),
                     QStringLiteral("dir_exists"), qint16(data::gErrorBase + 6));
        return false;
    }
}

// Drops trailing NULs only: "ab\0\0" gives "ab", while "a\0b" stays whole.
QString trim_at_null(const QString& text)
{
    int n = int(text.size());
    while (n > 0 && text[n - 1] == QChar(0))
        --n;
    return text.left(n);
}

// Cuts at the first NUL, so "a\0b" gives "a"; the bytes are read as Latin-1.
QString bytes_to_string(const QByteArray& bytes)
{
    const int nul = int(bytes.indexOf('\0'));
    return QString::fromLatin1(nul < 0 ? bytes : bytes.left(nul));
}

DesktopRect get_desktop_rect()
{
    // Traces the size as width x height, for example 1920x1080 for left 0, right 1920, top 0 and
    // bottom 1080.
    const DesktopRect r = g_desktopProvider ? g_desktopProvider() : DesktopRect{};
    if (data::gDebug)
        debug_log(QString::number(r.right - r.left) + QLatin1Char('x') + QString::number(r.bottom - r.top));
    return r;
}

void setDesktopRectProvider(std::function<DesktopRect()> provider) { g_desktopProvider = std::move(provider); }

} // namespace rln
