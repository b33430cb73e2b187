// The listener of the module and time-server roles and the module's answers:
// each request of the console byte for byte over TCP and UDP, the clock set
// after an accepted set request (and only for a console that may set it),
// connections read side by side so that no hostile peer (silent, dripping,
// closed, flooding) delays a console, the deadline of each connection, peer
// text kept out of the logs' form, and the recovery after errors.
#include "data/common.h"
#include "data/format.h"
#include "data/localeprofile.h"
#include "data/registry.h"
#include "data/settingsstore.h"
#include "engine/globals.h"
#include "listenerfixture.h"
#include "platform/eventpump.h"
#include "platform/folders.h"
#include "support/connectionflood.h"
#include "support/recorders.h"
#include "support/spoofedudp.h"
#include "support/testmain.h"
#include "timeproto/enginehost.h"

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTest>
#include <optional>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace rln;
using namespace rln::service;
using test::ListenerFixture;

namespace {

QString readText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.readAll());
}

// n connections to the port, connected while the listener runs.
std::vector<std::unique_ptr<QTcpSocket>> connectMany(quint16 port, int n)
{
    std::vector<std::unique_ptr<QTcpSocket>> out;
    for (int i = 0; i < n; ++i) {
        out.push_back(std::make_unique<QTcpSocket>());
        out.back()->connectToHost(test::kLoopback, port);
    }
    test::runUntil([&] {
        for (const auto& s : out)
            if (s->state() != QAbstractSocket::ConnectedState)
                return false;
        return true;
    }, 5000);
    return out;
}

QByteArray padded(const QByteArray& text)
{
    QByteArray d = text;
    d.resize(48, '\0');
    return d;
}

const QDateTime kModuleTime = test::utcTime(2008, 12, 16, 19, 30, 45, 900);

} // namespace

class TestRoleListener : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        service::resetGlobals();
        test::resetState();
        data::gProgramTitle = kServiceTitle;
        QFile::remove(settingsFilePath(kServiceName));
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_US")));
        LocaleProfile::reset();
        COptions& o = data::gOptions();
        o.setSettingMode(2);
        o.setServerFormat(0);
        o.setSetMinThreshold(300);
        o.setSetMaxThreshold(86400);
        o.setServerCustomFormat(QStringLiteral("ddd mmm dd Hh:Nn:Ss yyyy"));
        o.setLoggingEvntFileName(platform::besideProgram(QStringLiteral("evntfile.txt")));
        QFile::remove(o.LoggingEvntFileName());
    }
    void cleanup() { platform::clock::setVirtualTime(false); }

    // ---- the module's answers ----

    void moduleAnswers_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("status");
        QTest::newRow("heartbeat") << QByteArray("H+") << QByteArray("OK-H") << "Check Heartbeat" << "OK";
        // Whole seconds: the fraction of 45.900 is dropped, not rounded.
        QTest::newRow("time check") << QByteArray("T+") << QByteArray("OK-T 08-12-16 19:30:45") << "Check client time"
                                    << "OK";
        QTest::newRow("run command") << QByteArray("C+ls -l") << QByteArray("Unknown") << "Unknown command" << "Error";
        QTest::newRow("relay") << QByteArray("X+1 ON") << QByteArray("Unknown") << "Unknown command" << "Error";
        QTest::newRow("file transfer") << QByteArray("C+rln_getfile a.txt") << QByteArray("Unknown") << "Unknown command"
                                       << "Error";
        QTest::newRow("lower case") << QByteArray("t+") << QByteArray("Unknown") << "Unknown command" << "Error";
        QTest::newRow("two letters") << QByteArray("TT+") << QByteArray("Unknown") << "Unknown command" << "Error";
        QTest::newRow("starts with +") << QByteArray("+T") << QByteArray("Unknown") << "Unknown command" << "Error";
        QTest::newRow("no plus") << QByteArray("T") << QByteArray() << QString() << QString();
    }
    void moduleAnswers()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(QString, action);
        QFETCH(QString, status);
        ListenerFixture f(Role::Module);
        QVERIFY(f.open());
        QVERIFY(test::standClockAt(kModuleTime));

        const test::TcpResult r = test::tcpExchange(f.port, request, reply.isEmpty() ? 300 : 2000);
        QVERIFY(r.connected);
        QCOMPARE(r.data, reply);
        if (reply.isEmpty()) {
            QCOMPARE(f.form->lblNISTLog.caption(), QString());
        } else {
            QCOMPARE(f.form->lblNISTLog.caption(), generalDate(now()) + QStringLiteral(" Request from 127.0.0.1\r\n\r\n")
                                                       + action + QStringLiteral("\r\n\r\nResponse: ") + status);
        }
        // The peer closed: the socket listens again for the next one.
        QVERIFY(f.listening());

        // The same request padded into a datagram gets the same answer.
        test::ListenerFixture u(Role::Module, 2);
        QVERIFY(u.open());
        QCOMPARE(u.listener->tcpServer().State(), platform::sck::Open);
        QCOMPARE(test::udpExchange(u.port, padded(request), reply.isEmpty() ? 300 : 2000), reply);
    }

    void consolesTimeCheckOverUdpGetsNoAnswer()
    {
        // The console's UDP time check is an SNTP request: it holds no "+".
        ListenerFixture f(Role::Module, 2);
        QVERIFY(f.open());
        QByteArray sntp(48, '\0');
        sntp[0] = 0x0B;
        sntp.replace(12, 4, "VLTR");
        QCOMPARE(test::udpExchange(f.port, sntp, 300), QByteArray());
        QCOMPARE(f.form->lblNISTLog.caption(), QString());
    }

    // ---- set requests: the clock, and who may set it ----

    void setRequests_data()
    {
        QTest::addColumn<QString>("allowed");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QDateTime>("clockAfter");
        const QDateTime unchanged = kModuleTime;
        const QDateTime set = test::utcTime(2008, 12, 16, 19, 30, 52, 250);
        QTest::newRow("allowed console sets") << "127.0.0.1" << "127.0.0.1" << QByteArray("S+ 08-12-16 19:30:52 250")
                                              << false << QByteArray("OK-S 08-12-16 19:30:45") << set;
        QTest::newRow("forced") << "127.0.0.1" << "127.0.0.1" << QByteArray("F+ 08-12-16 19:30:52 250") << false
                                << QByteArray("OK-F 08-12-16 19:30:45") << set;
        // Milliseconds of 1000 and more carry into the seconds.
        QTest::newRow("carried milliseconds") << "127.0.0.1" << "127.0.0.1" << QByteArray("S+ 08-12-16 19:30:51 1250.5")
                                              << false << QByteArray("OK-S 08-12-16 19:30:45") << set;
        QTest::newRow("one of several, with blanks") << "127.1.2.3; 127.0.0.2 ;;" << "127.0.0.2"
                                                     << QByteArray("S+ 08-12-16 19:30:52 250") << false
                                                     << QByteArray("OK-S 08-12-16 19:30:45") << set;
        QTest::newRow("mapped form of the address") << "::ffff:127.0.0.1" << "127.0.0.1"
                                                    << QByteArray("S+ 08-12-16 19:30:52 250") << false
                                                    << QByteArray("OK-S 08-12-16 19:30:45") << set;
        QTest::newRow("nobody allowed by default") << "" << "127.0.0.1" << QByteArray("S+ 08-12-16 19:30:52 250") << false
                                                   << QByteArray("Refused") << unchanged;
        QTest::newRow("another console") << "127.0.0.2" << "127.0.0.1" << QByteArray("F+ 08-12-16 19:30:52 250") << false
                                         << QByteArray("Refused") << unchanged;
        QTest::newRow("a name is no address") << "localhost" << "127.0.0.1" << QByteArray("S+ 08-12-16 19:30:52 250")
                                              << false << QByteArray("Refused") << unchanged;
        QTest::newRow("paused service") << "127.0.0.1" << "127.0.0.1" << QByteArray("S+ 08-12-16 19:30:52 250") << true
                                        << QByteArray("Refused") << unchanged;
        // Under the minimum time change (300 ms): only the forced setting sets.
        QTest::newRow("small difference") << "127.0.0.1" << "127.0.0.1" << QByteArray("S+ 08-12-16 19:30:46 50") << false
                                          << QByteArray("OK-S 08-12-16 19:30:45") << unchanged;
        QTest::newRow("small difference forced") << "127.0.0.1" << "127.0.0.1" << QByteArray("F+ 08-12-16 19:30:46 50")
                                                 << false << QByteArray("OK-F 08-12-16 19:30:45")
                                                 << test::utcTime(2008, 12, 16, 19, 30, 46, 50);
        // Another day, forced or not: the date is set and the time of day
        // stays; the next setting moves the time.
        QTest::newRow("forced, another day") << "127.0.0.1" << "127.0.0.1" << QByteArray("F+ 08-12-18 21:30:52 250")
                                             << false << QByteArray("OK-F 08-12-16 19:30:45")
                                             << test::utcTime(2008, 12, 18, 19, 30, 45, 900);
        QTest::newRow("another day") << "127.0.0.1" << "127.0.0.1" << QByteArray("S+ 08-12-18 21:30:52 250")
                                     << false << QByteArray("OK-S 08-12-16 19:30:45")
                                     << test::utcTime(2008, 12, 18, 19, 30, 45, 900);
        // A request that cannot be read sets nothing and is refused.
        QTest::newRow("unreadable date") << "127.0.0.1" << "127.0.0.1" << QByteArray("F+ 99-99-99 99:99:99 0") << false
                                         << QByteArray("Refused") << unchanged;
        // A date that is no date is not read in another order (month 13 as
        // the 13th of January).
        QTest::newRow("month 13") << "127.0.0.1" << "127.0.0.1" << QByteArray("S+ 08-13-01 19:30:52 250") << false
                                  << QByteArray("Refused") << unchanged;
        QTest::newRow("day 32, forced") << "127.0.0.1" << "127.0.0.1" << QByteArray("F+ 08-12-32 19:30:52 250")
                                        << false << QByteArray("Refused") << unchanged;
        QTest::newRow("30 February") << "127.0.0.1" << "127.0.0.1" << QByteArray("F+ 08-02-30 19:30:52 250") << false
                                     << QByteArray("Refused") << unchanged;
        QTest::newRow("no time at all") << "127.0.0.1" << "127.0.0.1" << QByteArray("F+") << false
                                        << QByteArray("Refused") << unchanged;
        QTest::newRow("64 KB request") << "127.0.0.1" << "127.0.0.1"
                                       << QByteArray("S+ 08-12-16 19:30:52 250") + QByteArray(65536, 'x') << false
                                       << QByteArray("Refused") << unchanged;
        // Time checks and heartbeats stay open to every console.
        QTest::newRow("time check from anyone") << "" << "127.0.0.1" << QByteArray("T+") << false
                                                << QByteArray("OK-T 08-12-16 19:30:45") << unchanged;
        QTest::newRow("heartbeat while paused") << "" << "127.0.0.1" << QByteArray("H+") << true << QByteArray("OK-H")
                                                << unchanged;
    }
    void setRequests()
    {
        QFETCH(QString, allowed);
        QFETCH(QString, from);
        QFETCH(QByteArray, request);
        QFETCH(bool, paused);
        QFETCH(QByteArray, reply);
        QFETCH(QDateTime, clockAfter);
        test::RecordingEventLog systemLog;
        data::gOptions().setLoggingEvntOn(true);
        test::allowConsoles(allowed);
        test::TraceCapture trace;

        // Over UDP only when the store allows it: a datagram's sender is not
        // proven.
        SaveSetting(kServiceName, QStringLiteral("Settings"), kTimeSetOverUdp, QStringLiteral("1"));
        for (const bool overUdp : {false, true}) {
            if (overUdp && request.size() > 47)
                continue;
            ListenerFixture f(Role::Module, overUdp ? 2 : 0);
            QVERIFY(f.open());
            f.form->bPaused = paused;
            QVERIFY(test::standClockAt(kModuleTime));
            const QByteArray got = overUdp ? test::udpExchange(f.port, padded(request), 2000, QHostAddress(from))
                                           : test::tcpExchange(f.port, request, 2000, QHostAddress(from)).data;
            QCOMPARE(got, reply);
            QCOMPARE(platform::clock::utcNow(), clockAfter);
            // The setting ended and let go of its interpreter.
            if (request.startsWith("S") || request.startsWith("F"))
                QCOMPARE(f.form->lblNISTLog.caption().endsWith(reply == "Refused" ? QStringLiteral("Response: Refused")
                                                                                   : QStringLiteral("Response: OK")),
                         true);
        }
        const int exchanges = request.size() > 47 ? 1 : 2;
        const QString events = readText(data::gOptions().LoggingEvntFileName());
        const QString refusedLine = QStringLiteral("Clock setting request from ") + from + QStringLiteral(" refused: ");
        QCOMPARE(trace.text().count(refusedLine), reply == "Refused" ? exchanges : 0);
        // Whatever the peer sent, its text in the trace stays short.
        QVERIFY(trace.text().size() < 60000);
        if (reply == "Refused") {
            // In the event log and in the system's log, for each exchange.
            QCOMPARE(events.count(refusedLine), exchanges);
            QCOMPARE(systemLog.entries.size(), exchanges);
            QCOMPARE(systemLog.entries[0].type, qint16(ntevent::Warning));
            const QString why = paused                            ? QStringLiteral("the service is paused")
                : allowed != from                                 ? QStringLiteral("the address is not in TimeSetConsoles")
                : request.size() > 47                             ? QStringLiteral("the request is too long")
                                                                  : QStringLiteral("no setting made");
            QVERIFY2(systemLog.entries[0].text.contains(why), qPrintable(systemLog.entries[0].text));
        } else {
            QVERIFY(!events.contains(QStringLiteral("refused")));
            QVERIFY(systemLog.entries.isEmpty());
        }
    }

    // The module answers "OK-S" only once its clock is set: a setting that
    // fails (here a difference over the maximum) is refused, so that the
    // console logs a failure instead of a setting.
    void settingThatFailsIsRefused()
    {
        test::allowConsoles(QStringLiteral("127.0.0.1"));
        data::gOptions().setLoggingEvntOn(true);
        data::gOptions().setSetMaxThreshold(60);
        ListenerFixture f(Role::Module);
        QVERIFY(f.open());
        QVERIFY(test::standClockAt(kModuleTime));
        QCOMPARE(test::tcpExchange(f.port, "S+ 08-12-16 21:30:45 0").data, QByteArray("Refused"));
        QCOMPARE(platform::clock::utcNow(), kModuleTime);
        QVERIFY(f.form->lblNISTLog.caption().endsWith(QStringLiteral("Response: Refused")));
        QVERIFY(readText(data::gOptions().LoggingEvntFileName())
                    .contains(QStringLiteral("Clock setting request from 127.0.0.1 refused: no setting made: Time difference exceeds maximum")));
    }

    // The milliseconds of a set request are a decimal number, as the
    // console writes them (a sign and a fraction allowed), of less than a
    // day either way. Anything else is refused, over TCP and UDP: the
    // interpreter would read a number from its start ("12a" as 12, "&H10" as
    // 16) or none at all ("1e309" as infinity, which set nothing and was
    // answered "OK-S"); 45 digits and more went past its number's range, and
    // the clock was set without them and answered "OK-S".
    void setRequestMilliseconds_data()
    {
        QTest::addColumn<QByteArray>("milliseconds");
        QTest::addColumn<QDateTime>("clockAfter"); // invalid: refused
        QTest::newRow("1e309") << QByteArray("1e309") << QDateTime();
        QTest::newRow("0x10") << QByteArray("0x10") << QDateTime();
        QTest::newRow("12a") << QByteArray("12a") << QDateTime();
        QTest::newRow("nan") << QByteArray("nan") << QDateTime();
        QTest::newRow("inf") << QByteArray("inf") << QDateTime();
        QTest::newRow("hexadecimal &H10") << QByteArray("&H10") << QDateTime();
        QTest::newRow("exponent 2.5e2") << QByteArray("2.5e2") << QDateTime();
        QTest::newRow("point without digits") << QByteArray("250.") << QDateTime();
        QTest::newRow("empty") << QByteArray("") << QDateTime();
        QTest::newRow("400 digits") << QByteArray(400, '9') << QDateTime();
        QTest::newRow("300 digits") << QByteArray(300, '9') << QDateTime();
        QTest::newRow("45 digits") << QByteArray(45, '9') << QDateTime();
        QTest::newRow("21 digits") << QByteArray(21, '9') << QDateTime();
        QTest::newRow("a day") << QByteArray("86400000") << QDateTime();
        QTest::newRow("a day before") << QByteArray("-86400000") << QDateTime();
        QTest::newRow("a minute") << QByteArray("60000") << test::utcTime(2008, 12, 16, 19, 31, 52, 0);
        QTest::newRow("digits") << QByteArray("250") << test::utcTime(2008, 12, 16, 19, 30, 52, 250);
        QTest::newRow("fraction") << QByteArray("250.5") << test::utcTime(2008, 12, 16, 19, 30, 52, 250);
        QTest::newRow("plus sign") << QByteArray("+250") << test::utcTime(2008, 12, 16, 19, 30, 52, 250);
    }
    void setRequestMilliseconds()
    {
        QFETCH(QByteArray, milliseconds);
        QFETCH(QDateTime, clockAfter);
        test::allowConsoles(QStringLiteral("127.0.0.1"));
        SaveSetting(kServiceName, QStringLiteral("Settings"), kTimeSetOverUdp, QStringLiteral("1"));
        data::gOptions().setLoggingEvntOn(true);
        const QByteArray request = "S+ 08-12-16 19:30:52 " + milliseconds;
        for (const bool overUdp : {false, true}) {
            if (overUdp && request.size() > 47)
                continue;
            QFile::remove(data::gOptions().LoggingEvntFileName());
            ListenerFixture f(Role::Module, overUdp ? 2 : 0);
            QVERIFY(f.open());
            QVERIFY(test::standClockAt(kModuleTime));
            const QByteArray got = overUdp ? test::udpExchange(f.port, padded(request))
                                           : test::tcpExchange(f.port, request).data;
            if (!clockAfter.isValid()) {
                QCOMPARE(got, QByteArray("Refused"));
                QCOMPARE(platform::clock::utcNow(), kModuleTime);
                QVERIFY(readText(data::gOptions().LoggingEvntFileName())
                            .contains(QStringLiteral("refused: its milliseconds are not a decimal number of less "
                                                     "than a day")));
            } else {
                QCOMPARE(got, QByteArray("OK-S 08-12-16 19:30:45"));
                QCOMPARE(platform::clock::utcNow(), clockAfter);
            }
        }
    }

    // A console is allowed after the first run by the store: the options
    // reload ("Changed" = "True") takes the new listener settings at once.
    void optionsReloadTakesTheNewListenerSettings()
    {
        set_shared_store_keys();
        test::allowConsoles(QString());
        qputenv("RALLION_BIND_ADDRESS", "127.0.0.1");
        const quint16 port = test::freeListenerPort();
        data::gOptions().setServerPort(port);
        QVERIFY(Registry_Set(data::gRegOptionsKey, data::gOptions()));
        SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed"), QStringLiteral("False"));
        frmMainVTSynSrvc form(Role::Module);
        form.Form_Load(false);
        QVERIFY(form.listener());
        QVERIFY(test::standClockAt(kModuleTime));
        const QByteArray request("S+ 08-12-16 19:30:52 250");
        QCOMPARE(test::tcpExchange(port, request).data, QByteArray("Refused"));
        // Nothing changed: the held settings stay.
        test::allowConsoles(QStringLiteral("127.0.0.1"));
        QVERIFY(!form.check_settings());
        QCOMPARE(test::tcpExchange(port, request).data, QByteArray("Refused"));

        QVERIFY(Registry_Set(data::gRegOptionsKey, data::gOptions()));
        SaveSetting(kServiceName, QStringLiteral("Settings"), service::kListenerIdleSeconds, QStringLiteral("42"));
        QVERIFY(form.check_settings());
        QCOMPARE(gListenerSettings().idleSeconds, 42);
        QCOMPARE(test::tcpExchange(port, request).data, QByteArray("OK-S 08-12-16 19:30:45"));
        QCOMPARE(platform::clock::utcNow(), test::utcTime(2008, 12, 16, 19, 30, 52, 250));
    }

    void settingTakesNoTimeAndReleasesTheInterpreter()
    {
        test::allowConsoles(QStringLiteral("127.0.0.1"));
        ListenerFixture f(Role::Module);
        QVERIFY(f.open());
        // Real time: the set clock must be the console's time, not that time
        // plus a display's seconds, and the answer must come at once.
        const qint64 aheadMs = 7250;
        QElapsedTimer sinceRead;
        sinceRead.start();
        const QDateTime console = platform::clock::utcNow().addMSecs(aheadMs);
        // The request in the console's own form: UTC fields, then milliseconds.
        const QString text = QStringLiteral("S+ %1 %2")
                                 .arg(console.toString(QStringLiteral("yy-MM-dd HH:mm:ss")))
                                 .arg(console.time().msec());
        QElapsedTimer timer;
        timer.start();
        const test::TcpResult r = test::tcpExchange(f.port, text.toLatin1());
        QVERIFY(r.data.startsWith("OK-S "));
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
        const qint64 error = platform::clock::utcNow().msecsTo(QDateTime::currentDateTimeUtc().addMSecs(aheadMs));
        // The clock lags by the time the request took from our reading to
        // the module's setting, and no more (a millisecond for the rounding).
        const qint64 span = sinceRead.elapsed();
        QVERIFY2(std::abs(error) <= span + 1, qPrintable(QStringLiteral("%1 ms off after %2 ms").arg(error).arg(span)));
        QVERIFY(f.form->lblSystem.caption() == QStringLiteral("Time Set"));
    }

    void moduleWithDaytimeFormatSendsDaytimeFirst()
    {
        ListenerFixture f(Role::Module, 1);
        QVERIFY(f.open());
        QVERIFY(test::standClockAt(kModuleTime));
        const QString local = formatDate(now(), QStringLiteral("ddd mmm dd Hh:Nn:Ss yyyy"));
        std::unique_ptr<QTcpSocket> s;
        const test::TcpResult first = test::tcpExchange(f.port, QByteArray(), 2000, QHostAddress(), &s);
        QCOMPARE(first.data, local.toLatin1());
        s->write("T+");
        QVERIFY(test::runUntil([&] { return s->bytesAvailable() > 0; }, 2000));
        QCOMPARE(s->readAll(), QByteArray("OK-T 08-12-16 19:30:45"));
    }

    // ---- hostile peers: none delays a console's answer ----

    void hostilePeersDelayNoConsole_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::newRow("twenty silent connections") << "silent";
        QTest::newRow("twenty closed connections") << "closed";
        QTest::newRow("a dripping peer") << "drip";
        QTest::newRow("a half-sent request") << "half";
    }
    void hostilePeersDelayNoConsole()
    {
        QFETCH(QString, peer);
        SaveSetting(kServiceName, QStringLiteral("Settings"), kListenerIdleSeconds, QStringLiteral("3"));
        ListenerFixture f(Role::Module);
        QVERIFY(f.open());
        QVERIFY(test::standClockAt(kModuleTime));
        const int n = peer == QLatin1String("silent") || peer == QLatin1String("closed") ? 20 : 1;
        std::vector<std::unique_ptr<QTcpSocket>> hostile = connectMany(f.port, n);
        QCOMPARE(hostile.back()->state(), QAbstractSocket::ConnectedState);
        if (peer == QLatin1String("closed")) {
            for (auto& s : hostile)
                s->abort();
        } else if (peer == QLatin1String("half")) {
            hostile[0]->write("S+ 08-12");
        }
        QTimer drip;
        if (peer == QLatin1String("drip")) {
            // One byte at a time, never a whole request.
            connect(&drip, &QTimer::timeout, this, [&] { hostile[0]->write("x"); });
            drip.start(100);
        }
        // Each console's request is answered while the hostile peers hold on.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(test::tcpExchange(f.port, "T+", 2000).data, QByteArray("OK-T 08-12-16 19:30:45"));
        // A peer that still holds a connection at its deadline loses it,
        // however it trickles; so nothing piles up.
        if (peer != QLatin1String("closed")) {
            QVERIFY(test::runUntil([&] { return hostile[0]->state() == QAbstractSocket::UnconnectedState; }, 30000));
            QVERIFY(test::runUntil([&] { return hostile.back()->state() == QAbstractSocket::UnconnectedState; }, 30000));
        }
    }

    // A trickle of connections from one address, each sending "x" every
    // 100 ms and never a whole request, past the bound: a console that waits
    // 200 ms before its "T+" is answered each time, and the connections that
    // make room are the trickle's. (When each byte counted as speech, the
    // console was the one silent longest within 100 ms, and the next
    // connection closed it.) The bound gives a console over a second.
    void trickleStarvesNoConsole()
    {
        constexpr int kBound = 64;
        SaveSetting(kServiceName, QStringLiteral("Settings"), kListenerMaxConnections, QString::number(kBound));
        ListenerFixture f(Role::Module);
        QVERIFY(f.open());
        QVERIFY(test::standClockAt(kModuleTime));
        test::TraceCapture trace;
        test::ConnectionFlood::Shape shape;
        shape.perSecond = 50;
        shape.keepMs = 3000;
        shape.held = 200;
        shape.trickleMs = 100;
        shape.catchUp = 2;
        test::ConnectionFlood trickle(3, 1, f.port, shape);
        QVERIFY(test::runUntil([&] { return trickle.opened() > kBound + 20; }, 30000));
        for (int i = 0; i < 5; ++i) {
            std::unique_ptr<QTcpSocket> console;
            QVERIFY(test::tcpExchange(f.port, QByteArray(), 0, QHostAddress(), &console).connected);
            QTimer::singleShot(200, console.get(), [&console] { console->write("T+"); });
            QByteArray reply;
            test::runUntil([&] {
                reply += console->readAll();
                return reply.startsWith("OK-T ") || console->state() != QAbstractSocket::ConnectedState;
            }, 10000);
            reply += console->readAll();
            QVERIFY2(reply == "OK-T 08-12-16 19:30:45",
                     qPrintable(QStringLiteral("console %1 got \"%2\" after %3 connections")
                                    .arg(i)
                                    .arg(QString::fromLatin1(reply))
                                    .arg(trickle.opened())));
        }
        QVERIFY(trace.contains(QStringLiteral("127.0.0.3 silent longest, closed to make room")));
        QVERIFY(!trace.contains(QStringLiteral("127.0.0.1 silent longest")));
    }

    void connectionsBeyondTheBoundDropTheOldest()
    {
        SaveSetting(kServiceName, QStringLiteral("Settings"), kListenerMaxConnections, QStringLiteral("64"));
        ListenerFixture f(Role::Module);
        QVERIFY(f.open());
        std::vector<std::unique_ptr<QTcpSocket>> silent = connectMany(f.port, 64 + 10);
        QCOMPARE(silent.back()->state(), QAbstractSocket::ConnectedState);
        QCOMPARE(test::tcpExchange(f.port, "H+").data, QByteArray("OK-H"));
        // The first ones made room; the newest still wait for their request.
        QVERIFY(test::runUntil([&] { return silent.front()->state() == QAbstractSocket::UnconnectedState; }, 2000));
        QCOMPARE(silent.back()->state(), QAbstractSocket::ConnectedState);
    }

    // Past the bound the connection that has gone longest without
    // completing a request goes, whichever address holds the most: here one
    // at 127.0.0.3 before three of 127.0.0.2 (which the rule of the source
    // holding the most would have spared). The first byte of a request is
    // no request: the connection that sent it keeps no place ahead of the
    // quiet ones (a trickle of such bytes once moved a peer to the back and
    // a quiet console to the front).
    void silentLongestMakesRoom_data()
    {
        QTest::addColumn<bool>("firstSpeaks");
        QTest::addColumn<int>("dropped");
        QTest::newRow("the oldest silent one goes") << false << 0;
        QTest::newRow("a part of a request keeps no place") << true << 0;
    }
    void silentLongestMakesRoom()
    {
        QFETCH(bool, firstSpeaks);
        QFETCH(int, dropped);
        SaveSetting(kServiceName, QStringLiteral("Settings"), kListenerMaxConnections, QStringLiteral("4"));
        SaveSetting(kServiceName, QStringLiteral("Settings"), kListenerIdleSeconds, QStringLiteral("60"));
        ListenerFixture f(Role::Module);
        QVERIFY(f.open());
        QVERIFY(test::standClockAt(kModuleTime));
        // A heartbeat answered says that the listener took every connection
        // made before it, and read what they sent.
        auto allTaken = [&] { return test::tcpExchange(f.port, "H+").data == "OK-H"; };
        std::vector<std::unique_ptr<QTcpSocket>> held(4);
        const char* sources[] = {"127.0.0.3", "127.0.0.2", "127.0.0.2", "127.0.0.2"};
        for (int i = 0; i < 3; ++i) {
            QVERIFY(test::tcpExchange(f.port, QByteArray(), 100, QHostAddress(QLatin1String(sources[i])), &held[i]).connected);
            QVERIFY(allTaken());
        }
        if (firstSpeaks) {
            // The first byte of a request: the connection is still gathering.
            held[0]->write("T");
            QVERIFY(held[0]->waitForBytesWritten(2000));
            QVERIFY(allTaken());
        }
        QVERIFY(test::tcpExchange(f.port, QByteArray(), 100, QHostAddress(QLatin1String(sources[3])), &held[3]).connected);
        // The fifth, taken after the fourth, makes room.
        std::unique_ptr<QTcpSocket> fifth;
        QVERIFY(test::tcpExchange(f.port, QByteArray(), 100, QHostAddress(QStringLiteral("127.0.0.4")), &fifth).connected);
        QVERIFY(test::runUntil([&] { return held[dropped]->state() == QAbstractSocket::UnconnectedState; }, 10000));
        for (int i = 0; i < 4; ++i)
            if (i != dropped)
                QVERIFY2(held[i]->state() == QAbstractSocket::ConnectedState, qPrintable(QString::number(i)));
        QCOMPARE(fifth->state(), QAbstractSocket::ConnectedState);
    }

    void maxConnectionsSetting_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("connections");
        QTest::newRow("missing") << QString() << 4096;
        QTest::newRow("set") << "2000" << 2000;
        QTest::newRow("zero") << "0" << 4096;
        QTest::newRow("text") << "many" << 4096;
        QTest::newRow("too many") << "1000000" << 4096;
    }
    void maxConnectionsSetting()
    {
        QFETCH(QString, stored);
        QFETCH(int, connections);
        if (!stored.isNull())
            SaveSetting(kServiceName, QStringLiteral("Settings"), kListenerMaxConnections, stored);
        read_listener_settings();
        QCOMPARE(gListenerSettings().maxConnections, connections);
        // Never more than half of the descriptors the process may open.
        QCOMPARE(ListenerCore::connectionBound(connections), qMin(connections, ListenerCore::descriptorRoom()));
    }

    void requestSplitAcrossReadsIsAnsweredWhole_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("letter, then plus") << QByteArray("T") << QByteArray("+") << QByteArray("OK-T 08-12-16 19:30:45");
        QTest::newRow("inside the time") << QByteArray("S+ 08-12-16 19:3") << QByteArray("0:52 250")
                                         << QByteArray("OK-S 08-12-16 19:30:45");
    }
    void requestSplitAcrossReadsIsAnsweredWhole()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QByteArray, reply);
        test::allowConsoles(QStringLiteral("127.0.0.1"));
        // Only the module's own close can end the connection in time.
        SaveSetting(kServiceName, QStringLiteral("Settings"), kListenerIdleSeconds, QStringLiteral("60"));
        ListenerFixture f(Role::Module);
        QVERIFY(f.open());
        QVERIFY(test::standClockAt(kModuleTime));
        std::unique_ptr<QTcpSocket> s;
        QVERIFY(test::tcpExchange(f.port, first, 150, QHostAddress(), &s).data.isEmpty());
        s->write(second);
        QVERIFY(test::runUntil([&] { return s->bytesAvailable() > 0; }, 2000));
        QCOMPARE(s->readAll(), reply);
        // Answered, the module closes.
        QVERIFY(test::runUntil([&] { return s->state() == QAbstractSocket::UnconnectedState || s->atEnd(); }, 2000));
    }

    // A console that resets its connection before the answer goes costs
    // the listener nothing: the next console is answered.
    void peerThatResetsBeforeTheAnswerLeavesTheListenerServing()
    {
        ListenerFixture f(Role::Module);
        QVERIFY(f.open());
        QVERIFY(test::standClockAt(kModuleTime));
        for (int i = 0; i < 5; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(f.port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
            QCOMPARE(::send(fd, "T+", 2, 0), ssize_t(2));
            // Gone with a reset, before the listener has run.
            const linger abortive{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
            ::close(fd);
        }
        QCOMPARE(test::tcpExchange(f.port, "T+").data, QByteArray("OK-T 08-12-16 19:30:45"));
        QVERIFY(f.listening());
        QCOMPARE(test::tcpExchange(f.port, "H+").data, QByteArray("OK-H"));
    }

    // Each connection has its own deadline from its accept: one taken later
    // than another is dropped at its own, after the other's.
    void connectionsTakenApartEachMeetTheirDeadline()
    {
        SaveSetting(kServiceName, QStringLiteral("Settings"), kListenerIdleSeconds, QStringLiteral("1"));
        ListenerFixture f(Role::Module);
        QVERIFY(f.open());
        std::unique_ptr<QTcpSocket> first, second;
        QVERIFY(test::tcpExchange(f.port, QByteArray(), 100, QHostAddress(), &first).connected);
        // The second comes when the first is half way to its deadline.
        QTest::qWait(500);
        QVERIFY(test::tcpExchange(f.port, QByteArray(), 100, QHostAddress(), &second).connected);
        QVERIFY(test::runUntil([&] { return first->state() == QAbstractSocket::UnconnectedState; }, 10000));
        QVERIFY(test::runUntil([&] { return second->state() == QAbstractSocket::UnconnectedState; }, 10000));
        QCOMPARE(test::tcpExchange(f.port, "H+").data, QByteArray("OK-H"));
    }

    // The request caption's time is written with the date conventions in
    // force, also when they change within one second of the clock.
    void requestCaptionFollowsTheDateConventions()
    {
        ListenerFixture f(Role::Module);
        QVERIFY(f.open());
        QVERIFY(test::standClockAt(kModuleTime));
        const QString tail = QStringLiteral(" Request from 127.0.0.1\r\n\r\nCheck client time\r\n\r\nResponse: OK");
        QCOMPARE(test::tcpExchange(f.port, "T+").data, QByteArray("OK-T 08-12-16 19:30:45"));
        const QString american = generalDate(now());
        QCOMPARE(f.form->lblNISTLog.caption(), american + tail);
        platform::setUserLocaleForTest(QLocale(QStringLiteral("de_DE")));
        LocaleProfile::reset();
        const QString german = generalDate(now());
        QVERIFY(german != american);
        QCOMPARE(test::tcpExchange(f.port, "T+").data, QByteArray("OK-T 08-12-16 19:30:45"));
        QCOMPARE(f.form->lblNISTLog.caption(), german + tail);
    }

    void silentPeerIsClosedAtItsDeadline()
    {
        SaveSetting(kServiceName, QStringLiteral("Settings"), kListenerIdleSeconds, QStringLiteral("1"));
        ListenerFixture f(Role::Module);
        QVERIFY(f.open());
        QCOMPARE(gListenerSettings().idleSeconds, 1);
        test::TraceCapture trace;
        std::unique_ptr<QTcpSocket> silent;
        QVERIFY(test::tcpExchange(f.port, QByteArray(), 100, QHostAddress(), &silent).connected);
        QVERIFY(test::runUntil([&] { return silent->state() == QAbstractSocket::UnconnectedState; }, 10000));
        QVERIFY(trace.contains(QStringLiteral("Listener: connection from 127.0.0.1 open for 1 s, closed")));
        QCOMPARE(f.listener->tcpServer().State(), platform::sck::Listening);
        QCOMPARE(test::tcpExchange(f.port, "H+").data, QByteArray("OK-H"));
    }

    // ---- hostile peers: the logs ----

    void peerTextReachesTheLogsBoundedAndOnOneLine()
    {
        test::allowConsoles(QStringLiteral("127.0.0.2"));
        data::gOptions().setLoggingEvntOn(true);
        test::RecordingEventLog systemLog;
        test::TraceCapture trace;
        ListenerFixture f(Role::Module);
        QVERIFY(f.open());
        QVERIFY(test::standClockAt(kModuleTime));
        const QByteArray forged = "S+ 08-12-16 19:30:52 250\r\n12:00:00 Clock setting request accepted";
        QCOMPARE(test::tcpExchange(f.port, forged).data, QByteArray("Refused"));
        for (const QString& line : trace.lines())
            QVERIFY2(!line.startsWith(QStringLiteral("12:00:00")), qPrintable(line));
        QVERIFY(trace.contains(QStringLiteral("<Time strg:_S+ 08-12-16 19:30:52 250  12:00:00 Clock")));
        QCOMPARE(peer_text(QByteArray(5000, 'a')).size(), kPeerTextMax + QStringLiteral("... (5000 characters)").size());
        QCOMPARE(peer_text(QStringLiteral("a\tb\x7f")), QStringLiteral("a b "));
    }

    void repeatedRefusalsAreLoggedOnceAMinuteWithACount()
    {
        data::gOptions().setLoggingEvntOn(true);
        test::RecordingEventLog systemLog;
        ListenerFixture f(Role::Module);
        QVERIFY(f.open());
        QVERIFY(test::standClockAt(kModuleTime));
        for (int i = 0; i < 5; ++i)
            QCOMPARE(test::tcpExchange(f.port, "S+ 08-12-16 19:30:52 250").data, QByteArray("Refused"));
        const QString refused = QStringLiteral("Clock setting request from 127.0.0.1 refused");
        QCOMPARE(readText(data::gOptions().LoggingEvntFileName()).count(refused), 1);
        QCOMPARE(systemLog.entries.size(), 1);
        platform::clock::advanceVirtualTime(RepeatGate::kIntervalMs);
        QCOMPARE(test::tcpExchange(f.port, "F+ 08-12-16 19:30:52 250").data, QByteArray("Refused"));
        const QString events = readText(data::gOptions().LoggingEvntFileName());
        QCOMPARE(events.count(refused), 2);
        QVERIFY(events.contains(QStringLiteral("(4 more from this sender in the last minute)")));
        QCOMPARE(systemLog.entries.size(), 2);
    }

    // Floods from many forged addresses, each sending once: every sender
    // passes its own once-a-minute gate, so only the listener's budget for
    // all senders together keeps the logs bounded. What it held back comes
    // in one line once the minute is over, with the count and the
    // addresses; the next minute starts afresh.
    void logBudgetHoldsFloodsFromManySources_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<bool>("clientEvents");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<int>("budget");
        QByteArray shortSntp(20, '\0');
        shortSntp[0] = 0x1B;
        QByteArray sntp(48, '\0');
        sntp[0] = 0x1B;
        const QString refusals = QStringLiteral("Refusals held back in the last minute: ");
        const QString requests = QStringLiteral("Time requests left out of the event log in the last minute: ");
        QTest::newRow("module: set requests over UDP")
            << int(Role::Module) << 2 << padded("S+ 08-12-16 19:30:52 250") << false
            << "Clock setting request from " << refusals << ServiceListener::kRefusalLinesPerMinute;
        // A short request's failed reply is an error report: it reaches the
        // system's event log (the option for it on), not the event log file.
        QTest::newRow("SNTP server: short requests")
            << int(Role::TimeServer) << 2 << shortSntp << false << "Port Error in sending NTP data." << refusals
            << ServiceListener::kRefusalLinesPerMinute;
        QTest::newRow("Time-UDP server: client events")
            << int(Role::TimeServer) << 4 << QByteArray("t") << true << " requests time." << requests
            << ServiceListener::kRequestLinesPerMinute;
        QTest::newRow("SNTP server: client events")
            << int(Role::TimeServer) << 2 << sntp << true << " requests time." << requests
            << ServiceListener::kRequestLinesPerMinute;
    }
    void logBudgetHoldsFloodsFromManySources()
    {
        QFETCH(int, role);
        QFETCH(int, format);
        QFETCH(QByteArray, datagram);
        QFETCH(bool, clientEvents);
        QFETCH(QString, line);
        QFETCH(QString, summary);
        QFETCH(int, budget);
        QString why;
        test::SpoofedUdp forger(&why);
        if (!forger.valid())
            QSKIP(qPrintable(why));
        data::gOptions().setLoggingEvntOn(true);
        data::gOptions().setLoggingCliEvntOn(clientEvents);
        const bool reported = line.startsWith(QLatin1String("Port Error"));
        data::gOptions().setLoggingNTEvntOn(reported);
        test::RecordingEventLog systemLog;
        ListenerFixture f{Role(role), qint16(format)};
        QVERIFY(f.open());
        QVERIFY(test::standClockAt(kModuleTime));
        const QString events = data::gOptions().LoggingEvntFileName();
        // The lines written: in the event log file, or as reports in the
        // system's event log.
        auto lines = [&] {
            if (!reported)
                return int(readText(events).count(line));
            int n = 0;
            for (const test::EventLogEntry& e : std::as_const(systemLog.entries))
                n += e.text.contains(line) ? 1 : 0;
            return n;
        };

        // The senders of the lines in the order the listener meets them: a
        // probe from 127.0.0.1 after each batch is answered once the batch
        // was read, and is a client's request itself where those are logged.
        QByteArray probe = format == 4 ? QByteArray("t") : QByteArray(48, '\0');
        if (role == int(Role::Module))
            probe = padded("H+");
        else if (format == 2)
            probe[0] = 0x1B;
        QStringList senders;
        auto ask = [&] {
            if (clientEvents)
                senders << QStringLiteral("127.0.0.1");
            return !test::udpExchange(f.port, probe, 5000).isEmpty();
        };
        const int total = budget + 40;
        for (int n = 0; n < total;) {
            for (int i = 0; i < 20 && n < total; ++i, ++n) {
                QVERIFY2(forger.send(test::forgedSender(n), quint16(20000 + n), QStringLiteral("127.0.0.1"), f.port, datagram, &why),
                         qPrintable(why));
                senders << test::forgedSender(n);
            }
            // Twice: the serving thread has then handed on what it took
            // with the first, which the program's thread takes now.
            QVERIFY(ask());
            QVERIFY(ask());
            QCoreApplication::processEvents();
        }
        QCOMPARE(lines(), budget);
        if (!clientEvents)
            QCOMPARE(systemLog.entries.size(), budget);

        // The minute ends: one line for what was held back.
        platform::clock::advanceVirtualTime(LogBudget::kMinuteMs);
        const QStringList held = senders.mid(budget);
        const QString expected = summary + QString::number(held.size()) + QStringLiteral(" more from ")
            + QString::number(QSet<QString>(held.begin(), held.end()).size()) + QStringLiteral(" addresses");
        QTRY_VERIFY2_WITH_TIMEOUT(readText(events).contains(expected), qPrintable(readText(events).right(600)), 10000);
        QCOMPARE(readText(events).count(summary), 1);
        if (!clientEvents) {
            QCOMPARE(systemLog.entries.size(), budget + 1);
            QVERIFY(systemLog.entries.last().text.contains(expected));
        }
        // A new minute writes lines again.
        QVERIFY(forger.send(test::forgedSender(total), 20000, QStringLiteral("127.0.0.1"), f.port, datagram, &why));
        QVERIFY(ask());
        QVERIFY(ask());
        QTRY_COMPARE(lines(), budget + (clientEvents ? 3 : 1));
    }

    // ---- set requests over UDP ----

    void udpSetRequestsOnlyWhenAllowed_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("default") << QString() << QByteArray("Refused");
        QTest::newRow("off") << "0" << QByteArray("Refused");
        QTest::newRow("on") << "1" << QByteArray("OK-S 08-12-16 19:30:45");
    }
    void udpSetRequestsOnlyWhenAllowed()
    {
        QFETCH(QString, setting);
        QFETCH(QByteArray, reply);
        test::allowConsoles(QStringLiteral("127.0.0.1"));
        if (!setting.isNull())
            SaveSetting(kServiceName, QStringLiteral("Settings"), kTimeSetOverUdp, setting);
        ListenerFixture f(Role::Module, 2);
        QVERIFY(f.open());
        QVERIFY(test::standClockAt(kModuleTime));
        QCOMPARE(test::udpExchange(f.port, padded("S+ 08-12-16 19:30:52 250")), reply);
        QCOMPARE(platform::clock::utcNow(),
                 reply == "Refused" ? kModuleTime : test::utcTime(2008, 12, 16, 19, 30, 52, 250));
    }

    // A datagram that claims a console's address from another process: with
    // the console allowed, it must still set nothing.
    void spoofedUdpSetRequestSetsNoClock()
    {
        test::allowConsoles(QStringLiteral("127.0.0.1"));
        test::TraceCapture trace;
        ListenerFixture f(Role::Module, 2);
        QVERIFY(f.open());
        QVERIFY(test::standClockAt(kModuleTime));
        QString why;
        if (!test::sendSpoofedUdp(QStringLiteral("127.0.0.1"), 40123, QStringLiteral("127.0.0.1"), f.port,
                                  padded("S+ 18-12-16 19:30:52 250"), &why)) {
            if (why.contains(QLatin1String("CAP_NET_RAW")))
                QSKIP(qPrintable(why));
            QFAIL(qPrintable(why));
        }
        QVERIFY(test::runUntil([&] { return trace.contains(QStringLiteral("set requests over UDP are not allowed")); }, 20000));
        QCOMPARE(platform::clock::utcNow(), kModuleTime);
    }

    void idleTimeSetting_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("seconds");
        QTest::newRow("missing") << QString() << 5;
        QTest::newRow("set") << "12" << 12;
        QTest::newRow("zero") << "0" << 5;
        QTest::newRow("text") << "soon" << 5;
        QTest::newRow("too long") << "86400" << 5;
    }
    void idleTimeSetting()
    {
        QFETCH(QString, stored);
        QFETCH(int, seconds);
        if (!stored.isNull())
            SaveSetting(kServiceName, QStringLiteral("Settings"), kListenerIdleSeconds, stored);
        read_listener_settings();
        QCOMPARE(gListenerSettings().idleSeconds, seconds);
    }

    void unknownClientFormatTakesNoConnection_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("5") << 5;
        QTest::newRow("-1") << -1;
    }
    void unknownClientFormatTakesNoConnection()
    {
        QFETCH(int, format);
        ListenerFixture f(Role::TimeServer, qint16(format));
        test::TraceCapture trace;
        QVERIFY(f.open());
        QCOMPARE(f.listener->tcpServer().State(), platform::sck::Listening);
        const test::TcpResult r = test::tcpExchange(f.port, "T+", 300);
        QVERIFY(r.data.isEmpty());
        QVERIFY(trace.contains(QStringLiteral("Connection rquest from unknown client format!")));
        QCOMPARE(f.listener->tcpServer().State(), platform::sck::Listening);
    }

    // ---- errors ----

    void socketErrorResetsAndClears()
    {
        ListenerFixture f(Role::Module);
        QVERIFY(f.open());
        test::TraceCapture trace;
        f.listener->tcpServer_Error(10054, QStringLiteral("reset by peer"));
        QVERIFY(!f.form->bServerError);
        QCOMPARE(f.listener->tcpServer().State(), platform::sck::Listening);
        QVERIFY(trace.contains(QStringLiteral("Server Winsock Error: 10054\r\nreset by peer")));
        QVERIFY(trace.contains(QStringLiteral(">SVC MOD: Resetting port.")));
        QCOMPARE(test::tcpExchange(f.port, "H+").data, QByteArray("OK-H"));
    }

    void failedStartIsRetriedByTheOptionsCheck_data()
    {
        QTest::addColumn<bool>("storeRefused");
        QTest::newRow("options unchanged") << false;
        QTest::newRow("shared store others may write") << true;
    }
    void failedStartIsRetriedByTheOptionsCheck()
    {
        QFETCH(bool, storeRefused);
        ListenerFixture f(Role::Module);
        // Someone else holds the port on our address.
        auto squatter = std::make_unique<QTcpServer>();
        QVERIFY(squatter->listen(test::kLoopback, f.port));
        test::TraceCapture trace;
        QVERIFY(!f.open());
        QVERIFY(f.form->bServerError);
        QVERIFY(trace.contains(QStringLiteral("Error init server")));
        QVERIFY(trace.contains(QStringLiteral("Can't init server.")));
        squatter.reset();
        // The options check of the main loop opens it, also when the shared
        // store is refused and its options are not taken.
        SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed"),
                    storeRefused ? QStringLiteral("True") : QStringLiteral("False"));
        const QString store = settingsFilePath(kServiceName);
        if (storeRefused)
            QVERIFY(QFile::setPermissions(store, QFile::permissions(store) | QFileDevice::WriteOther));
        QVERIFY(!f.form->check_settings());
        if (storeRefused) {
            QVERIFY(QFile::setPermissions(store, QFile::permissions(store) & ~QFileDevice::WriteOther));
            QCOMPARE(GetSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed")), QStringLiteral("True"));
        }
        QVERIFY(!f.form->bServerError);
        QCOMPARE(test::tcpExchange(f.port, "H+").data, QByteArray("OK-H"));
    }

    // The load waits for the clock's second to turn with its listener
    // already open, and sleeps through that wait in one piece: a request
    // during the wait finds the port listening, and the load ends at the
    // turn itself.
    void formLoadListensWhileItWaitsForTheSecond()
    {
        test::allowConsoles(QStringLiteral("127.0.0.9"));
        qputenv("RALLION_BIND_ADDRESS", "127.0.0.1");
        data::gOptions().setServerPort(test::freeListenerPort());
        platform::clock::setVirtualTime(true);
        auto realTime = qScopeGuard([] { platform::clock::setVirtualTime(false); });
        QVERIFY(platform::clock::setUtc(test::utcTime(2026, 5, 6, 7, 8, 9, 517)));
        const int second = platform::clock::localNow().time().second();
        frmMainVTSynSrvc form(Role::Module);
        std::optional<bool> listeningDuringTheWait;
        platform::singleShot(100, nullptr, [&] {
            listeningDuringTheWait =
                form.listener() && form.listener()->tcpServer().State() == platform::sck::Listening;
        });
        form.Form_Load(false);
        QVERIFY(listeningDuringTheWait.has_value());
        QVERIFY(*listeningDuringTheWait);
        QVERIFY(platform::clock::localNow().time().second() != second);
        QCOMPARE(platform::clock::localNow().time().msec(), 0);
        QCOMPARE(platform::clock::virtualElapsedMs(), qint64(483));
    }

    void formLoadOpensTheRoleListener()
    {
        test::allowConsoles(QStringLiteral("127.0.0.9"));
        qputenv("RALLION_BIND_ADDRESS", "127.0.0.1");
        const quint16 port = test::freeListenerPort();
        data::gOptions().setServerPort(port);
        frmMainVTSynSrvc form(Role::Module);
        form.Form_Load(false);
        QVERIFY(form.listener());
        QVERIFY(!form.bServerError);
        QCOMPARE(form.lblNISTLog.caption(), QStringLiteral("Ready"));
        QCOMPARE(gListenerSettings().timeSetConsoles, QStringLiteral("127.0.0.9"));
        QCOMPARE(test::tcpExchange(port, "H+").data, QByteArray("OK-H"));
        // The engine role has none: it listens for the modules' heartbeats
        // on the console's behalf, on the port the console would.
        data::gOptions().setTCPPort(qint16(test::freeListenerPort()));
        frmMainVTSynSrvc engineForm(Role::Engine);
        engineForm.Form_Load(false);
        QVERIFY(!engineForm.listener());
        QCOMPARE(engineForm.tcpServer(0)->State(), platform::sck::Listening);
        QCOMPARE(engineForm.tcpServer(0)->LocalPort(), qint32(data::gOptions().TCPPort()));
    }
};

RLN_TEST_MAIN(TestRoleListener)
#include "tst_rolelistener.moc"
