// The binary time formats: the SNTP packet and the Time protocol's seconds,
// both counting seconds since 1900-01-01 00:00 UTC in an unsigned 32-bit
// number, and the converters between that count and Date values.
#include "timeproto/nisttimeset.h"

#include "data/common.h"
#include "data/format.h"
#include "data/globals.h"

namespace rln {

namespace {

// 1900-01-01 00:00 as a Date.
constexpr double kEra0 = 2.0;
constexpr double kMaxSeconds = 4294967295.0;


// Bytes first..first+3 of a reply; bytes the reply lacks stay 0.
QByteArray fourBytes(const QByteArray& reply, int first)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        if (first + i < reply.size())
            out[i] = reply[first + i];
    return out;
}

} // namespace

Date CNISTtimeset::byte_to_date(const QByteArray& bytes) const
{
    if (bytes.size() < 4) {
        trace(QStringLiteral("byte_to_date: array error"));
        return Date();
    }
    const auto b = [&](int i) { return double(quint8(bytes[i])); };
    const double seconds = b(0) * 16777216.0 + b(1) * 65536.0 + b(2) * 256.0 + b(3);
    const Date result(seconds / 86400.0 + kEra0);
    if (data::gDebug)
        debug_log(QStringLiteral("Byte to Date: ") + formatDate(result, QStringLiteral("Long Date")) + QLatin1Char(' ')
                  + formatDate(result, QStringLiteral("hh:mm:ss")));
    return result;
}

QByteArray CNISTtimeset::date_to_byte(Date value) const
{
    const double seconds = roundHalfEven((value.serial() - kEra0) * 86400.0);
    // The count has 32 bits: a time outside 1900 to 2036-02-07 06:28:15 has
    // no such form, and wrapping it would send a time in the wrong era.
    if (!(seconds >= 0.0 && seconds <= kMaxSeconds))
        raiseError(err::Overflow);
    const quint32 s = quint32(seconds);
    QByteArray out(4, '\0');
    out[0] = char(s / 16777216u);
    out[1] = char((s % 16777216u) / 65536u);
    out[2] = char((s % 65536u) / 256u);
    out[3] = char(s % 256u);
    return out;
}

float CNISTtimeset::byte_to_frac(const QByteArray& bytes) const
{
    const double b0 = bytes.size() > 0 ? double(quint8(bytes[0])) : 0.0;
    const double b1 = bytes.size() > 1 ? double(quint8(bytes[1])) : 0.0;
    return float((b0 + b1 / 256.0) / 256.0);
}

float CNISTtimeset::SNTP_get_fraction(const QByteArray& reply) const
{
    const float fraction = byte_to_frac(fourBytes(reply, 44));
    if (data::gDebug)
        debug_log(QStringLiteral("Fractional part: ") + formatNumber(double(fraction), QStringLiteral("0.0000")));
    return fraction;
}

bool CNISTtimeset::SNTP_check_mode(quint8 byte0) const
{
    if ((byte0 & 3) == 3) {
        trace(QStringLiteral("-is a client (should be a server)"));
        return false;
    }
    if ((byte0 & 4) == 4)
        return true;
    trace(QStringLiteral("Unknown mode: ") + QString::number(byte0));
    return false;
}

bool CNISTtimeset::Check_received_date(Date value) const
{
    if (!value.isValidRange()) {
        trace(QStringLiteral("Bad date"));
        return false;
    }
    if (value.year() < 2001) {
        trace(QStringLiteral("Bad year"));
        return false;
    }
    return true;
}

bool CNISTtimeset::SNTP_parse_bytes(const QByteArray& reply)
{
    const Date received = byte_to_date(fourBytes(reply, 40));
    if (!Check_received_date(received)) {
        trace(QStringLiteral("Protocol Error."));
        return false;
    }
    const QString text = generalDate(received);
    trace(QStringLiteral("Date Received: ") + text);
    m_NISTDate = text;
    m_NISTSecFrac = SNTP_get_fraction(reply);
    m_NISTServerHealth = SNTP_check_mode(reply.isEmpty() ? 0 : quint8(reply[0])) ? 0 : 3;
    return true;
}

bool CNISTtimeset::Time_parse_bytes(const QByteArray& reply)
{
    const Date received = byte_to_date(reply.left(4));
    if (!Check_received_date(received)) {
        trace(QStringLiteral("Protocol Error."));
        return false;
    }
    const QString text = generalDate(received);
    trace(QStringLiteral("Date Received: ") + text);
    m_NISTDate = text;
    return true;
}

} // namespace rln
