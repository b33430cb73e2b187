#include "data/ntevent.h"

#include "data/globals.h"

#include <QFileInfo>
#include <cstdio>
#include <syslog.h>

namespace rln {

namespace {

// The system log's socket; RALLION_SYSLOG_SOCKET names another (tests).
QString systemLogSocket()
{
    const QString other = qEnvironmentVariable("RALLION_SYSLOG_SOCKET");
    return other.isEmpty() ? QStringLiteral("/dev/log") : other;
}

int priorityOf(qint16 type)
{
    return type == ntevent::Error ? LOG_ERR : type == ntevent::Warning ? LOG_WARNING : LOG_INFO;
}

class SyslogBackend : public EventLogBackend {
public:
    bool report(const QString& source, qint16 type, qint32, const QString& text, const QByteArray&) override
    {
        if (toSystemLog(source, type, text))
            return true;
        // No system logger here (a container, a service under systemd
        // without one): standard error, which the journal keeps, or the
        // line would reach nobody.
        const int priority = priorityOf(type);
        const char* level = priority == LOG_ERR ? "error" : priority == LOG_WARNING ? "warning" : "info";
        std::fprintf(stderr, "%s: %s: %s\n", source.toLocal8Bit().constData(), level, text.toLocal8Bit().constData());
        std::fflush(stderr);
        return true;
    }
    // False, and nothing written, where there is no system logger.
    static bool toSystemLog(const QString& source, qint16 type, const QString& text)
    {
        if (!QFileInfo::exists(systemLogSocket()))
            return false;
        const QByteArray ident = source.toLocal8Bit();
        openlog(ident.constData(), LOG_PID, LOG_USER);
        syslog(priorityOf(type), "%s", text.toLocal8Bit().constData());
        closelog();
        return true;
    }
};

EventLogBackend* g_backend = nullptr;

// The text in the single-byte code page with its terminating NUL, as the
// insertion string and as the raw data.
QByteArray rawDataOf(const QString& text)
{
    QByteArray raw = text.toLatin1();
    raw.append('\0');
    return raw;
}

} // namespace

void setEventLogBackend(EventLogBackend* backend) { g_backend = backend; }

void WriteNTEvent(const QString& text, qint16 type, qint32 eventID)
{
    static SyslogBackend syslogBackend;
    EventLogBackend* b = g_backend ? g_backend : &syslogBackend;
    (void)b->report(data::gProgramTitle, type, eventID, text, rawDataOf(text));
}

void tellSystemLogAndStandardError(const QString& text, qint16 type)
{
    if (g_backend)
        (void)g_backend->report(data::gProgramTitle, type, 1, text, rawDataOf(text));
    else
        (void)SyslogBackend::toSystemLog(data::gProgramTitle, type, text);
    std::fprintf(stderr, "%s: %s\n", data::gProgramTitle.toLocal8Bit().constData(), text.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace rln
