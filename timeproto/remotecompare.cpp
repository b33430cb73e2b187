#include "timeproto/remotetod.h"

#include "data/common.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/syncs.h"
#include "data/timeutil.h"
#include "data/value.h"

#include <QHash>
#include <cmath>

namespace rln {

namespace timeproto {

namespace {
QHash<QString, qint16>& pendingRequests()
{
    static QHash<QString, qint16> requests;
    return requests;
}
} // namespace

qint16& remoteSetRequests(const QString& computer) { return pendingRequests()[computer.toLower()]; }

void clearRemoteSetRequests() { pendingRequests().clear(); }

} // namespace timeproto

namespace {

// A product or sum of 32-bit positions that does not fit is an overflow.
qint32 position(qint64 minutes, qint64 seconds, qint64 fraction)
{
    const qint64 v = minutes * 60000 + seconds * 1000 + fraction;
    if (v > std::numeric_limits<qint32>::max() || v < std::numeric_limits<qint32>::min())
        raiseError(err::Overflow);
    return qint32(v);
}

qint64 msecsOf(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC).toMSecsSinceEpoch();
}


} // namespace

qint16 compare_remote_time(const TIME_OF_DAY_INFO& record, CSync& sync, const QString& computer)
{
    return compare_remote_time(record, sync, GetSysTimeUTC(), computer);
}

qint16 compare_remote_time(const TIME_OF_DAY_INFO& record, CSync& sync, const SYSTEMTIME& localUtc,
                           const QString& computer)
{
    qint16& gRemoteSetRequests = timeproto::remoteSetRequests(computer);
    try {
        // Fields beyond the 32-bit signed range are no date either.
        auto field = [](quint32 v) { return v > quint32(std::numeric_limits<int>::max()) ? -1 : int(v); };
        const int ry = field(record.year), rmo = field(record.month), rd = field(record.day);
        const int rh = field(record.hours), rmi = field(record.mins), rs = field(record.secs);
        if (!Date::tryFromParts(ry, rmo, rd, rh, rmi, rs)) {
            trace(QStringLiteral("%1/%2/%3 %4:%5:%6")
                      .arg(record.month).arg(record.day).arg(record.year)
                      .arg(record.hours).arg(record.mins).arg(record.secs)
                  + QStringLiteral(" is not a date."));
            return 1;
        }
        if (!Date::tryFromParts(localUtc.year, localUtc.month, localUtc.day, localUtc.hour, localUtc.minute,
                                localUtc.second)) {
            trace(QStringLiteral("%1/%2/%3 %4:%5:%6")
                      .arg(localUtc.month).arg(localUtc.day).arg(localUtc.year)
                      .arg(localUtc.hour).arg(localUtc.minute).arg(localUtc.second)
                  + QStringLiteral(" is not a date."));
            return 1;
        }

        // Positions within the hour, in milliseconds.
        const qint32 remotePos = position(rmi, rs, qint64(record.hunds) * 10);
        const qint32 localPos = position(localUtc.minute, localUtc.second, localUtc.milliseconds);
        const bool sameHour = ry == localUtc.year && rmo == localUtc.month && rd == localUtc.day && rh == localUtc.hour;

        // The difference in days, of the whole-second times.
        const double d = double(msecsOf(ry, rmo, rd, rh, rmi, rs)
                                - msecsOf(localUtc.year, localUtc.month, localUtc.day, localUtc.hour, localUtc.minute,
                                          localUtc.second))
            / 86400000.0;
        const double absD = std::fabs(d);

        sync.setSyncUseFrac(sameHour);
        if (sameHour)
            sync.setSyncSecFrac(float(double(remotePos - localPos) / 1000.0));
        sync.setSyncDifferenceSec(clng(d * 86400.0));
        sync.setSyncAccuracy(0.0f);

        // The value the limits are tested on, in days.
        float f = 0.0f;
        if (sameHour) {
            f = float(double(remotePos - localPos) / 86400000.0);
        } else {
            const double timeOfDay = absD - std::floor(absD);
            f = float(double(std::llround(timeOfDay * 86400.0) % 86400) / 86400.0);
        }
        if (sameHour)
            trace(QStringLiteral(" - time Difference: ") + formatNumber(f, QStringLiteral("0.000000")) + QStringLiteral(" days")
                  + QStringLiteral(" (") + formatNumber(double(f) * 86400.0, QStringLiteral("0.0##")) + QStringLiteral(" seconds)"));
        else
            trace(QStringLiteral("Time Difference: ") + formatNumber(f, QStringLiteral("0.000000")) + QStringLiteral(" days")
                  + QStringLiteral(" (") + formatNumber(double(f) * 86400.0, QStringLiteral("0.0")) + QStringLiteral(" seconds)"));

        if (absD > 1.0) {
            trace(QStringLiteral(" 4: Timediff > allowable"));
            return 4;
        }
        const qint32 minimum = data::gOptions().SetMinThreshold();
        if (std::fabs(f) < double(minimum) / 86400000.0) {
            trace(QStringLiteral(" 5: Timediff < minimum of ") + formatNumber(minimum, QStringLiteral("#"))
                  + QStringLiteral(" msec "));
            gRemoteSetRequests = 0;
            return 5;
        }
        if (std::fabs(f) >= float(5.0 / 86400.0)) {
            // A large difference counts only when the next check confirms it.
            if (gRemoteSetRequests <= 0) {
                ++gRemoteSetRequests;
                trace(QStringLiteral("MaxSettingRequest made. Need to verify. Request ") + QString::number(gRemoteSetRequests));
                return 4;
            }
            trace(QStringLiteral("MaxSettingRequest verified. Resetting time."));
            gRemoteSetRequests = 0;
            return 0;
        }
        trace(QStringLiteral("4,5: Time diff OK"));
        gRemoteSetRequests = 0;
        return 0;
    } catch (const std::exception&) {
        trace(QStringLiteral("TOD bad date conversion"));
        return 9;
    }
}

} // namespace rln
