/*
 * Turns the Qt-side request into the UTF-8 strings the C shim takes, makes one
 * rln_netapi_remote_tod call, and copies the shim's plain struct into TimeOfDayInfo field by
 * field. On failure, out stays all zero and the shim's text becomes errorText. The password's
 * UTF-8 copy is zeroed as soon as the call returns.
 */
#include "platform/netapi.h"

#include "platform/netapi_shim.h"

namespace rln::platform::netapi {

namespace {

// Overwrites a secret before its memory is given back.
void wipe(QByteArray& bytes)
{
    // The stores go through a volatile pointer so they are not dropped as dead writes just before
    // clear() releases the buffer.
    volatile char* p = bytes.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        p[i] = 0;
    bytes.clear();
}

QString serverName(const QString& server)
{
    // Windows names a server "\\name"; Samba's library takes the plain name.
    QString name = server.trimmed();
    // Strips any number of leading backslashes, so "\\\\srv" and "srv" both give "srv".
    while (name.startsWith(QLatin1Char('\\')))
        name.remove(0, 1);
    return name;
}

} // namespace

quint32 remoteTimeOfDay(const QString& server, const Credentials& credentials, TimeOfDayInfo& out, QString* errorText)
{
    // Reset first so that a failure leaves out all zero.
    out = TimeOfDayInfo{};
    rln_netapi_tod tod{};
    char detail[512];
    // Only the password is held in a named copy, so that this copy can be wiped after the call.
    QByteArray password = credentials.password.toUtf8();
    // The temporary QByteArrays live until the end of this full expression, so their constData()
    // pointers stay valid for the whole call.
    const quint32 status = rln_netapi_remote_tod(serverName(server).toUtf8().constData(),
                                                 credentials.user.toUtf8().constData(), password.constData(),
                                                 credentials.workgroup.toUtf8().constData(), &tod, detail, sizeof detail);
    wipe(password);
    if (status == 0) {
        out.elapsedt = tod.elapsedt;
        out.msecs = tod.msecs;
        out.hours = tod.hours;
        out.mins = tod.mins;
        out.secs = tod.secs;
        out.hunds = tod.hunds;
        out.timezone = tod.timezone;
        out.tinterval = tod.tinterval;
        out.day = tod.day;
        out.month = tod.month;
        out.year = tod.year;
        out.weekday = tod.weekday;
    } else if (errorText) {
        *errorText = QString::fromUtf8(detail);
    }
    return status;
}

} // namespace rln::platform::netapi
