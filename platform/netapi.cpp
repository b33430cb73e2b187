// The one file that includes Samba's header: its folder holds headers whose
// names would shadow others, so only this file sees it.
#include "platform/netapi.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <netapi.h>

namespace rln::platform::netapi {

namespace {

// Overwrites a secret before its memory is given back.
void wipe(QByteArray& bytes)
{
    volatile char* p = bytes.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        p[i] = 0;
    bytes.clear();
}

// The library keeps one context per process; it is made on first use.
libnetapi_ctx* context(NET_API_STATUS& status)
{
    static libnetapi_ctx* ctx = nullptr;
    status = NET_API_STATUS_SUCCESS;
    if (!ctx) {
        status = libnetapi_init(&ctx);
        if (status != NET_API_STATUS_SUCCESS) {
            ctx = nullptr;
            return nullptr;
        }
        // Quiet: nothing of a session, its user or its secrets goes to Samba's log.
        libnetapi_set_debuglevel(ctx, "0");
    }
    return ctx;
}

QString serverName(const QString& server)
{
    // Windows names a server "\\name"; Samba's library takes the plain name.
    QString name = server.trimmed();
    while (name.startsWith(QLatin1Char('\\')))
        name.remove(0, 1);
    return name;
}

} // namespace

quint32 remoteTimeOfDay(const QString& server, const Credentials& credentials, TimeOfDayInfo& out, QString* errorText)
{
    out = TimeOfDayInfo{};
    if (errorText)
        errorText->clear();
    NET_API_STATUS status = NET_API_STATUS_SUCCESS;
    libnetapi_ctx* ctx = context(status);
    if (!ctx) {
        if (errorText)
            *errorText = QStringLiteral("Samba's NetAPI library could not start");
        return quint32(status);
    }

    // Every call sets the user and the password, so that the library never
    // falls back on asking for a password at the terminal. No user name means
    // the library's own default user with an empty password, which Samba turns
    // into an anonymous session.
    const QByteArray user = credentials.user.toUtf8();
    if (!user.isEmpty())
        libnetapi_set_username(ctx, user.constData());
    QByteArray password = credentials.password.toUtf8();
    libnetapi_set_password(ctx, password.constData());
    wipe(password);
    if (!credentials.workgroup.isEmpty())
        libnetapi_set_workgroup(ctx, credentials.workgroup.toUtf8().constData());

    const QByteArray name = serverName(server).toUtf8();
    uint8_t* buffer = nullptr;
    status = NetRemoteTOD(name.constData(), &buffer);
    if (status == NET_API_STATUS_SUCCESS && buffer) {
        const auto* tod = reinterpret_cast<const TIME_OF_DAY_INFO*>(buffer);
        out.elapsedt = tod->tod_elapsedt;
        out.msecs = tod->tod_msecs;
        out.hours = tod->tod_hours;
        out.mins = tod->tod_mins;
        out.secs = tod->tod_secs;
        out.hunds = tod->tod_hunds;
        out.timezone = tod->tod_timezone;
        out.tinterval = tod->tod_tinterval;
        out.day = tod->tod_day;
        out.month = tod->tod_month;
        out.year = tod->tod_year;
        out.weekday = tod->tod_weekday;
    } else if (errorText && status != NET_API_STATUS_SUCCESS) {
        if (char* text = libnetapi_get_error_string(ctx, status)) {
            *errorText = QString::fromUtf8(text);
            NetApiBufferFree(text);
        }
    }
    if (buffer)
        NetApiBufferFree(buffer);
    // The library keeps what it was given; leave no password behind in it.
    libnetapi_set_password(ctx, "");
    if (status == NET_API_STATUS_SUCCESS && !buffer)
        return 13;   // success without an answer: the data is invalid
    return quint32(status);
}

} // namespace rln::platform::netapi
