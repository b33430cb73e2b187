#include "service/servicedata.h"

#include "data/clients.h"
#include "data/common.h"
#include "data/globals.h"
#include "data/logs.h"
#include "data/options.h"
#include "data/recordfile.h"
#include "platform/clock.h"
#include "platform/eventpump.h"

#include <QFileInfo>

namespace rln::service {

bool read_client_list(colClients& clients, const QString& fileName, qint16 keyByName)
{
    if (fileName.isEmpty())
        return false;
    LineFile probe(fileName);
    qint32 errNo = 0;
    QString errText;
    if (!probe.open(&errNo, &errText)) {
        if (data::gDebug)
            debug_log(QStringLiteral("Opening read_in_file ERROR: ") + QString::number(errNo) + QStringLiteral("\r\n")
                      + QStringLiteral("Description: ") + errText);
        const COptions& o = data::gOptions();
        if (QFileInfo::exists(fileName))
            // There but not readable: kept as it is, and not written over.
            note_unread_file(QStringLiteral("client"), fileName, errText);
        else if (o.LoggingEvntOn())
            PrintEvntBody(QStringLiteral("The client file, ") + fileName + QStringLiteral(" is missing or corrupt."),
                          logtype::Warning, o.LoggingEvntFileName());
        clients.EraseAll();
        return false;
    }
    return clients.Read_in_file(fileName, keyByName);
}

double wait_next_second()
{
    // One wait for the rest of the second, not a poll: it ends early only
    // for events, which run, and then waits for what is left.
    const int second = platform::clock::localNow().time().second();
    for (;;) {
        const QTime now = platform::clock::localNow().time();
        if (now.second() != second)
            break;
        platform::waitForEvents(1000 - now.msec());
    }
    return double(platform::clock::tickCount());
}

} // namespace rln::service
