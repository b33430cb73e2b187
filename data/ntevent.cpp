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

class SyslogBackend : public EventLogBackend {
public:
    bool report(const QString& source, qint16 type, qint32, const QString& text, const QByteArray&) override
    {
        const QByteArray ident = source.toLocal8Bit();
        const int priority = type == ntevent::Error ? LOG_ERR : type == ntevent::Warning ? LOG_WARNING : LOG_INFO;
        if (!QFileInfo::exists(systemLogSocket())) {
            // No system logger here (a container, a service under systemd
            // without one): standard error, which the journal keeps, or the
            // line would reach nobody.
            const char* level = priority == LOG_ERR ? "error" : priority == LOG_WARNING ? "warning" : "info";
            std::fprintf(stderr, "%s: %s: %s\n", ident.constData(), level, text.toLocal8Bit().constData());
            std::fflush(stderr);
            return true;
        }
        openlog(ident.constData(), LOG_PID, LOG_USER);
        syslog(priority, "%s", text.toLocal8Bit().constData());
        closelog();
        return true;
    }
};

EventLogBackend* g_backend = nullptr;

} // namespace

void setEventLogBackend(EventLogBackend* backend) { g_backend = backend; }

void WriteNTEvent(const QString& text, qint16 type, qint32 eventID)
{
    static SyslogBackend syslogBackend;
    EventLogBackend* b = g_backend ? g_backend : &syslogBackend;
    // The text in the single-byte code page with its terminating NUL, as the
    // insertion string and as the raw data.
    QByteArray raw = text.toLatin1();
    raw.append('\0');
    (void)b->report(data::gProgramTitle, type, eventID, text, raw);
}

} // namespace rln
