/*
 * Keeps the listener's settings in one process-wide struct and fills it from the shared store's
 * "Settings" section or from first-run records. Out-of-range or unparsable numbers fall back to
 * their defaults. apply_listener_setting notes each name it takes in fromFirstRun, and
 * save_listener_settings writes back only those names, and only when the store holds no value for
 * them yet. console_may_set_clock parses the ";"-separated console list again on every call and
 * matches the peer against each entry.
 */
#include "service/listenersettings.h"

#include "data/common.h"
#include "data/globals.h"
#include "data/settingsstore.h"

namespace rln::service {

namespace {


qint32 idleSecondsOf(const QString& text)
{
    bool ok = false;
    // For example " 30 " gives 30, while "", "x", "0" or "3601" give kDefaultIdleSeconds (5).
    const qint32 n = text.trimmed().toInt(&ok);
    // A time-out of nothing, or of more than an hour, is no setting.
    return ok && n >= 1 && n <= 3600 ? n : kDefaultIdleSeconds;
}

qint32 maxConnectionsOf(const QString& text)
{
    bool ok = false;
    const qint32 n = text.trimmed().toInt(&ok);
    // For example "100000" or "-3" give kDefaultMaxConnections (4096).
    return ok && n >= 1 && n <= 65536 ? n : kDefaultMaxConnections;
}

// "1", "-1", "true" or "yes" switch a setting on; anything else leaves it off.
bool switchOf(const QString& text)
{
    const QString t = text.trimmed().toLower();
    return t == QLatin1String("1") || t == QLatin1String("-1") || t == QLatin1String("true") || t == QLatin1String("yes");
}

bool sameAddress(const QHostAddress& a, const QHostAddress& b)
{
    bool okA = false, okB = false;
    const quint32 va = a.toIPv4Address(&okA);
    const quint32 vb = b.toIPv4Address(&okB);
    if (okA && okB)
        return va == vb;
    return a.isEqual(b, QHostAddress::TolerantConversion);
}

} // namespace

ListenerSettings& gListenerSettings()
{
    // A function-local static is built on first use, so every caller shares this one instance.
    static ListenerSettings settings;
    return settings;
}

void read_listener_settings()
{
    QString why;
    const QString store = settingsFilePath(kServiceName);
    // On refusal, no field is touched: earlier values, or the struct's defaults, stay in force.
    if (!storeFileTrusted(store, &why) || storeFileTooLarge(store, &why)) {
        trace(QStringLiteral("Listener settings not read, shared store refused: ") + why);
        return;
    }
    ListenerSettings& s = gListenerSettings();
    s.timeSetConsoles = GetSetting(kServiceName, QStringLiteral("Settings"), kTimeSetConsoles);
    s.idleSeconds = idleSecondsOf(GetSetting(kServiceName, QStringLiteral("Settings"), kListenerIdleSeconds,
                                             QString::number(kDefaultIdleSeconds)));
    s.timeSetOverUdp = switchOf(GetSetting(kServiceName, QStringLiteral("Settings"), kTimeSetOverUdp));
    s.maxConnections = maxConnectionsOf(GetSetting(kServiceName, QStringLiteral("Settings"), kListenerMaxConnections,
                                                   QString::number(kDefaultMaxConnections)));
    QStringList ignored;
    // The list is parsed here only so that bad entries get logged; the raw text is what is kept
    // and parsed again at each check.
    time_set_consoles(s.timeSetConsoles, &ignored);
    for (const QString& entry : ignored)
        debug_log(kTimeSetConsoles + QStringLiteral(": not an address, left out: ") + entry);
    trace(kTimeSetConsoles + QStringLiteral(": ") + s.timeSetConsoles + QStringLiteral(", ") + kListenerIdleSeconds
          + QStringLiteral(": ") + QString::number(s.idleSeconds) + QStringLiteral(", ") + kTimeSetOverUdp
          + QStringLiteral(": ") + (s.timeSetOverUdp ? QStringLiteral("1") : QStringLiteral("0")) + QStringLiteral(", ")
          + kListenerMaxConnections + QStringLiteral(": ") + QString::number(s.maxConnections));
}

void save_listener_settings()
{
    const ListenerSettings& s = gListenerSettings();
    const QString path = settingsFilePath(kServiceName);
    auto save = [&](const QString& name, const QString& value) {
        if (!s.fromFirstRun.contains(name))
            return;
        QString stored;
        // A value already in the store wins over the first-run file, and the field in memory is
        // left as it is.
        if (readStoreValue(path, QStringLiteral("Settings"), name, stored, kServiceName) == StoreRead::Ok) {
            trace(name + QStringLiteral(" of the first-run file not taken: the shared store holds ") + stored);
            return;
        }
        SaveSetting(kServiceName, QStringLiteral("Settings"), name, value);
    };
    save(kTimeSetConsoles, s.timeSetConsoles);
    save(kListenerIdleSeconds, QString::number(s.idleSeconds));
    save(kTimeSetOverUdp, s.timeSetOverUdp ? QStringLiteral("1") : QStringLiteral("0"));
    save(kListenerMaxConnections, QString::number(s.maxConnections));
}

bool apply_listener_setting(const QString& name, const QString& value)
{
    ListenerSettings& s = gListenerSettings();
    if (name == kTimeSetConsoles)
        s.timeSetConsoles = value.trimmed();
    else if (name == kListenerIdleSeconds)
        s.idleSeconds = idleSecondsOf(value);
    else if (name == kTimeSetOverUdp)
        s.timeSetOverUdp = switchOf(value);
    else if (name == kListenerMaxConnections)
        s.maxConnections = maxConnectionsOf(value);
    else
        return false;
    // A name given twice is listed once, and the later value overwrites the earlier.
    if (!s.fromFirstRun.contains(name))
        s.fromFirstRun.append(name);
    return true;
}

QList<QHostAddress> time_set_consoles(const QString& list, QStringList* ignored)
{
    QList<QHostAddress> out;
    for (const QString& part : list.split(QLatin1Char(';'))) {
        const QString entry = part.trimmed();
        if (entry.isEmpty())
            continue;
        const QHostAddress address(entry);
        if (address.isNull()) {
            if (ignored)
                ignored->append(entry);
            continue;
        }
        out.append(address);
    }
    return out;
}

bool console_may_set_clock(const QString& peerAddress)
{
    const QHostAddress peer(peerAddress);
    // A peer text that does not parse as an address is never allowed, and neither is any peer when
    // the list is empty.
    if (peer.isNull())
        return false;
    for (const QHostAddress& allowed : time_set_consoles(gListenerSettings().timeSetConsoles))
        if (sameAddress(peer, allowed))
            return true;
    return false;
}

} // namespace rln::service
