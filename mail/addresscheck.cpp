/*
 * Checks mail addresses and host names, and offers host lookups and an ICMP echo.
 * IsValidEmailAddress passes the text after the one "@" to IsValidDomain, which accepts a dotted
 * IPv4 address through IsDottedIP or else tests the last label against the top-level list. Ping
 * resolves a name through GetIPAddress, which falls back to GetIPHost for an empty name, and then
 * sends one echo. No state is kept between calls.
 */
#include "mail/addresscheck.h"

#include "platform/icmp.h"
#include "platform/resolver.h"

#include <QRandomGenerator>
#include <QSysInfo>

namespace rln::mail {

namespace {

// The top-level names the domain check knows, searched as one text.
const QString kTopLevelNames = QStringLiteral(
    "COM ORG NET EDU GOV MIL INT AF AL DZ AS AD AO AI AQ AG AR AM AW AC AU AT AZ BS BH BD BB BY BZ BT BJ BE BM "
    "BO BA BW BV BR IO BN BG BF BI KH CM CA CV KY CF TD CL CN CX CC CO KM CD CG CK CR CI HR CU CY CZ DK DJ DM "
    "DO TP EC EG SV GQ ER EE ET FK FO FJ FI FR GF PF TF GA GM GE DE GH GI GR GL GD GP GU GT GG GN GW GY HT HM "
    "VA HN HK HU IS IN ID IR IQ IE IM IL IT JM JP JE JO KZ KE KI KP KR KW KG LA LV LB LS LR LY LI LT LU MO MK "
    "MG MW MY MV ML MT MH MQ MR MU YT MX FM MD MC MN MS MA MZ MM NA NR NP NL AN NC NZ NI NE NG NU NF MP NO OM "
    "PK PW PA PG PY PE PH PN PL PT PR QA RE RO RU RW KN LC VC WS SM ST SA SN SC SL SG SK SI SB SO ZA GS ES LK "
    "SH PM SD SR SJ SZ SE CH SY TW TJ TZ TH TG TK TO TT TN TR TM TC TV UG UA AE GB US UM UY UZ VU VE VN VG VI "
    "WF EH YE YU ZR ZM ZW UKAERO BIZ COOP INFO MUSEUM NAME PRO");

bool isDecimal(const QString& s)
{
    if (s.isEmpty())
        return false;
    for (const QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

QString dotted(const platform::Ipv4Bytes& b)
{
    return QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
}

} // namespace

bool IsValidEmailAddress(const QString& address)
{
    const QStringList parts = address.split(QLatin1Char('@'));
    return parts.size() == 2 && IsValidDomain(parts[1]);
}

bool IsValidDomain(const QString& host)
{
    const QString name = host.trimmed().toUpper();
    if (IsDottedIP(name))
        return true;
    const QStringList labels = name.split(QLatin1Char('.'));
    if (labels.size() < 2)
        return false;
    // The last label is looked for anywhere in the list's text.
    return kTopLevelNames.contains(labels.last(), Qt::CaseInsensitive);
}

bool IsDottedIP(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        // isDecimal rejects an empty part and any sign or space, and the length limit rejects
        // padded parts such as "0001" before toInt runs.
        if (!isDecimal(parts[i]) || parts[i].size() > 3)
            return false;
        const int v = parts[i].toInt();
        if (v > (i == 0 ? 239 : 255))
            return false;
    }
    return true;
}

quint32 IPToLong(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return 0;
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | (quint32(parts[i].toUInt()) & 0xFF);
    return v;
}

// host is changed in place: an empty name becomes this computer's name, and the name is stored
// trimmed even when it then fails to resolve.
QString GetIPAddress(QString& host)
{
    if (host.isEmpty())
        host = GetIPHost();
    host = host.trimmed();
    if (host.isEmpty())
        return {};
    if (IsDottedIP(host))
        return host;
    const auto entry = platform::resolver::byName(host);
    if (!entry || entry->addresses.isEmpty())
        return {};
    return dotted(entry->addresses.first());
}

QString GetIPHost() { return QSysInfo::machineHostName().left(256); }

bool Ping(QString& host, QString& roundTrip, QString& size, bool& dataMatch)
{
    QString name = host;
    // name is a copy, so GetIPAddress's trimming does not reach the caller's host, which is
    // overwritten below anyway.
    const QString address = IsDottedIP(name) ? name : GetIPAddress(name);
    if (address.isEmpty())
        return false;
    platform::IcmpEcho echo;
    if (!echo.open())
        return false;
    QByteArray data(32, '\0');
    // bounded(1, 256) gives 1 to 255, so the sent data holds no zero byte and the cut at the first
    // NUL below cannot shorten a reply that matches.
    for (char& c : data)
        c = char(QRandomGenerator::global()->bounded(1, 256));
    const QStringList parts = address.split(QLatin1Char('.'));
    platform::Ipv4Bytes target{};
    // address came from IsDottedIP or dotted(), so it always has four numeric parts here.
    for (int i = 0; i < 4; ++i)
        target[size_t(i)] = quint8(parts[i].toUInt());
    platform::IcmpEchoReply reply;
    const int replies = echo.sendEcho(target, data, platform::IcmpOptions{}, reply, 255);
    roundTrip = QString::number(reply.roundTripMs);
    host = replies > 0 ? dotted(reply.address) : QStringLiteral("0.0.0.0");
    size = QString::number(reply.data.size()) + QStringLiteral(" bytes");
    const qsizetype nul = reply.data.indexOf('\0');
    dataMatch = (nul >= 0 ? reply.data.left(nul) : reply.data) == data;
    // Success also needs the answer to come from the target address itself, not from another host.
    return replies > 0 && reply.status == platform::ipstatus::Success && reply.address == target;
}

// Only the pair CR LF is removed, so a lone CR or LF inside an item stays.
void CleanAddressList(QStringList& items)
{
    for (QString& item : items) {
        item = item.trimmed();
        item.remove(QStringLiteral("\r\n"));
        item.remove(QLatin1Char('\t'));
    }
}

} // namespace rln::mail
