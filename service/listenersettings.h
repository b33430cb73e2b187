#pragma once
// The role listener's own settings. They are not options (the console's
// options dialog and the option records know nothing of them): they live in
// the shared store's "Settings" beside "ServiceRole", and the first-run
// settings file may give them.
//
//   TimeSetConsoles      the addresses of the consoles that may set this
//                        computer's clock, separated by ";" (empty: none)
//   ListenerIdleSeconds  how long a connection may stay open from its
//                        accept, whatever it sends meanwhile (default 5)
//   TimeSetOverUdp       whether set requests ("S+", "F+") are taken over
//                        UDP at all, where a sender's address is not proven
//                        (default off: only over TCP)
//   ListenerMaxConnections  how many connections may wait for their request
//                        at once (default 4096, 1 to 65536; never more than
//                        half of the descriptors the process may open)
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

namespace rln::service {

constexpr qint32 kDefaultMaxConnections = 4096;

struct ListenerSettings {
    QString timeSetConsoles;
    qint32 idleSeconds = 5;
    bool timeSetOverUdp = false;
    qint32 maxConnections = kDefaultMaxConnections;
    // The names the first-run settings file gave a value (the first run
    // saves only those).
    QStringList fromFirstRun;
};

inline const QString kTimeSetConsoles = QStringLiteral("TimeSetConsoles");
inline const QString kListenerIdleSeconds = QStringLiteral("ListenerIdleSeconds");
inline const QString kTimeSetOverUdp = QStringLiteral("TimeSetOverUdp");
inline const QString kListenerMaxConnections = QStringLiteral("ListenerMaxConnections");
constexpr qint32 kDefaultIdleSeconds = 5;

// The program's listener settings.
ListenerSettings& gListenerSettings();

// Reads them from the shared store's "Settings". A store that others may
// write, or one too large to read, gives none of them: the values held stay
// as they are.
void read_listener_settings();
// Writes the values the first-run file gave into the shared store's
// "Settings" (the first run). A value the store already holds stays: the
// operator may have put it there, beside the role, before the first start.
void save_listener_settings();
// Takes one record of the first-run settings file when it names one of
// these settings; false for any other name.
bool apply_listener_setting(const QString& name, const QString& value);

// The addresses of the list; entries that are no address are left out.
QList<QHostAddress> time_set_consoles(const QString& list, QStringList* ignored = nullptr);
// Whether the peer at this address may set the clock.
bool console_may_set_clock(const QString& peerAddress);

} // namespace rln::service
