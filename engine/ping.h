#pragma once
// ICMP echo and name resolution for the rest of the program: the ping of a
// client by the engine, the heartbeat handling, the test window, the computer
// listing and the function dialogs; and the ping of one client that a function
// dialog shows on two labels (one_act_ping).
#include <QByteArray>
#include <QString>

namespace rln {

class CaptionControl;

// The four numbers of a dotted address as a 32-bit address whose bytes lie in
// memory in text order (network byte order), as the socket functions take
// them. Each number is taken modulo 256 and a character that is not a digit
// counts as 0; a fifth number is ignored. valid, when given, says whether the
// text is a well-formed address: four numbers of one to three digits, none
// above 255. A malformed text must not be used as an address (300.1.1.1 would
// otherwise name 44.1.1.1).
quint32 ip_to_long(const QString& text, bool* valid = nullptr);
// The codes of the four characters as decimal numbers joined by ".".
QString bytes_to_dotted(const QByteArray& fourBytes);
// A name: its first IPv4 address. An address: the first address of its
// reverse entry. "0" when the lookup finds nothing, "" for an entry without
// addresses.
QString resolve_host(const QString& text);

// The socket library needs no start on this platform: always 0.
qint16 winsock_start();
// Opens the program's ICMP socket (or keeps the open one) and returns its
// handle, 0 when no ICMP socket may be opened; icmp_open_failure() says why.
qintptr icmp_open();
QString icmp_open_failure();
void icmp_close();
// One echo request (32 blanks of data, time-to-live ttl, type of service 7,
// don't fragment) through the program's ICMP socket. Returns the number of
// replies; with a reply, the reply's address, its status number as text and
// the round trip; without, "ICMP ERROR" and the error number as text.
qint32 ping_host(const QString& address, qint32 timeoutMs, quint8 ttl, QString& replyAddress, QString& status,
                 qint32& roundTripMs);
bool ping_init();
// The ping of one client for a function dialog.
bool one_act_ping(const QString& target, CaptionControl& statusLabel, CaptionControl& addressLabel);
// The same ping, telling an echo that did not come from a ping that could not
// be sent at all (no ICMP socket, a name that does not resolve): only the
// first says the computer is silent.
enum class PingOutcome { Answered, NoAnswer, NotRun };
PingOutcome one_act_ping_outcome(const QString& target, CaptionControl& statusLabel, CaptionControl& addressLabel);

} // namespace rln
