/*
 * Fills, compares and saves time-setting results and keeps the console's list of them. A record is
 * filled from the options (Init_Registry) or from a reply (Save_Setting). Compare_Sync then
 * derives its drift from an earlier record, and Save_Registry writes the result into the stores
 * and into the shared options object. colSyncs numbers records as they are added, drops the oldest
 * on request and prints them in debug mode.
 */
#include "data/syncs.h"

#include "data/common.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/registry.h"

#include <algorithm>

namespace rln {

double CSync::difference() const
{
    return double(m_SyncDifferenceSec) + (m_SyncUseFrac ? double(m_SyncSecFrac) : 0.0);
}

void CSync::Init_Registry(const COptions& options)
{
    m_SyncLocalTime = options.AutoPrevSyncTime();
    m_SyncDifferenceSec = options.AutoPrevDifference();
    m_SyncAccuracy = float(options.AutoPrevAccuracy());
    m_SyncStatus = 0;
    m_SyncServer = QStringLiteral("(Registry values)");
}

void CSync::Save_Setting(qint32 settingDifferenceSec, qint16 settingStatus, const QString& server)
{
    m_SyncLocalTime = now();
    m_SyncServer = server;
    m_SyncDifferenceSec = settingDifferenceSec;
    m_SyncStatus = settingStatus;
}

void CSync::Compare_Sync(const CSync& previous)
{
    const double d = difference();
    // Date values count days, a time of day being a fraction of one, so 30 seconds over a span of
    // 2 days gives 15 seconds per day.
    const float span = float(m_SyncLocalTime - previous.SyncLocalTime());
    // The drift is 0 for the record made from the options' last setting (its time equals
    // AutoPrevSyncTime), when no time elapsed, which would divide by zero, and when there is no
    // difference.
    if (m_SyncLocalTime == data::gOptions().AutoPrevSyncTime() || span == 0.0f || d == 0.0) {
        m_SyncAccuracy = 0.0f;
    } else {
        m_SyncAccuracy = float(d / double(span));
        if (data::gDebug)
            debug_log(QStringLiteral("Difference Sec: ") + formatNumber(m_SyncDifferenceSec, QStringLiteral("0.0##"))
                      + QStringLiteral(", Prev Sync Time: ")
                      + formatDate(previous.SyncLocalTime(), QStringLiteral("mm/dd/yy hh:nn")));
    }
    if (data::gDebug)
        debug_log(QStringLiteral(" Client Accuracy: ") + formatNumber(m_SyncAccuracy, QStringLiteral("0.#")));
}

void CSync::Save_Registry() const
{
    COptions& o = data::gOptions();
    o.setLastSyncTime(m_SyncLocalTime);
    RegistrySyncSettingSave(m_SyncLocalTime, data::gProgramTitle);
    // Without a drift only LastSyncTime is saved, so the stored previous setting stays the base
    // for later drifts.
    if (m_SyncAccuracy != 0.0f) {
        const double cut = fix(double(m_SyncAccuracy));
        RegistrySyncSave(float(cut), m_SyncLocalTime, m_SyncDifferenceSec, data::gProgramTitle);
        // The options object keeps the same values, so that saving the
        // options at exit does not put the older ones back into the stores.
        if (const auto acc = toInt32(cut))
            o.setAutoPrevAccuracy(*acc);
        o.setAutoPrevSyncTime(m_SyncLocalTime);
        o.setAutoPrevDifference(m_SyncDifferenceSec);
    }
}

bool colSyncs::AddSync(const SyncPtr& sync)
{
    // The number is 16-bit: a console that runs long keeps the last number
    // instead of failing the evaluation with an overflow.
    sync->setSyncID(qint16(std::min<qint32>(Count() + 1, 32767)));
    m_list.add(sync);
    return true;
}

SyncPtr colSyncs::Add(const QString& key)
{
    auto s = std::make_shared<CSync>();
    m_list.add(s, key);
    return s;
}

void colSyncs::EmptyData(qint16 keep)
{
    // A negative keep counts as 0; with 10 records and keep 3 the first 7 are removed, with one
    // debug line per removed record.
    const qint32 n = std::max<qint32>(keep, 0);
    if (Count() <= n)
        return;
    if (data::gDebug)
        for (qint32 i = n; i < Count(); ++i)
            debug_log(QStringLiteral("Removing  first Sync record..."));
    m_list.removeFirst(Count() - n);
}

void colSyncs::Print_Col() const
{
    if (!data::gDebug)
        return;
    debug_log(QStringLiteral("Printing collection of Syncs: "));
    qint32 number = 0;
    for (const SyncPtr& s : m_list) {
        ++number;
        debug_log(QStringLiteral("ID: ") + QString::number(s->SyncID()) + QStringLiteral("  Number: ") + QString::number(number)
                  + QStringLiteral(" Local Time: ") + generalDate(s->SyncLocalTime()) + QStringLiteral(" Status: ")
                  + QString::number(s->SyncStatus()));
        debug_log(QStringLiteral(" Time Difference: ") + QString::number(s->SyncDifferenceSec()) + QStringLiteral(" sec,")
                  + QStringLiteral(" Accuracy: ") + formatNumber(s->SyncAccuracy(), QStringLiteral("0.0"))
                  + QStringLiteral(" sec/day,") + QStringLiteral(" Server: ") + s->SyncServer());
    }
}

} // namespace rln
