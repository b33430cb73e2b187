// The time-server role against real peers on loopback: chronyd -Q as an
// SNTP client (it only prints the offset it finds), rdate -p over TCP and
// UDP, a plain TCP read of the Daytime reply read back by our own Daytime
// parsers, and socat reading Daytime and Time to the end, several at once.
// Our clock is the simulated one, set apart from the machine's; no peer
// touches any clock.
#include "data/dateparse.h"
#include "data/format.h"
#include "data/localeprofile.h"
#include "listenerfixture.h"
#include "platform/folders.h"
#include "support/process.h"
#include "support/testmain.h"
#include "timeproto/customformat.h"
#include "timeproto/nisttimeset.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <memory>
#include <vector>

using namespace rln;
using namespace rln::service;
using test::ListenerFixture;

namespace {

QString findProgram(const QString& name)
{
    return QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"),
                                                 QStringLiteral("/sbin"), QStringLiteral("/bin")});
}

// Runs a peer to its end while our listener keeps answering; its output.
QString runPeer(const QString& program, const QStringList& args, int timeoutMs, int* exitCode,
                const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    test::endsWithTest(p);
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return QStringLiteral("<not started>");
    if (!test::runUntil([&] { return p.state() == QProcess::NotRunning; }, timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        return QStringLiteral("<timed out> ") + QString::fromLocal8Bit(p.readAll());
    }
    *exitCode = p.exitCode();
    return QString::fromLocal8Bit(p.readAll());
}

} // namespace

class TestRolePeers : public QObject {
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
    }

    void chronydFindsOurOffset_data()
    {
        QTest::addColumn<qint64>("offsetMs");
        QTest::newRow("ahead 7.25 s") << qint64(7250);
        QTest::newRow("behind 31.5 s") << qint64(-31500);
    }
    void chronydFindsOurOffset()
    {
        QFETCH(qint64, offsetMs);
        const QString chronyd = findProgram(QStringLiteral("chronyd"));
        QVERIFY2(!chronyd.isEmpty(), "chronyd is missing: scripts/deps.sh installs chrony");
        ListenerFixture f(Role::TimeServer, 2);
        QVERIFY(f.open());
        QVERIFY(platform::clock::setUtc(QDateTime::currentDateTimeUtc().addMSecs(offsetMs)));
        int code = -1;
        // -Q: it asks, prints what it found and ends; the clock is left alone.
        const QString out = runPeer(chronyd,
                                    {QStringLiteral("-Q"), QStringLiteral("-f"), QStringLiteral("/dev/null"),
                                     QStringLiteral("-t"), QStringLiteral("8"),
                                     QStringLiteral("server 127.0.0.1 port %1 iburst maxsamples 1").arg(f.port)},
                                    15000, &code);
        const QRegularExpression wrong(QStringLiteral("System clock wrong by (-?[0-9.]+) seconds"));
        const QRegularExpressionMatch m = wrong.match(out);
        QVERIFY2(m.hasMatch(), qPrintable(out));
        const double found = m.captured(1).toDouble();
        qInfo("%s", qPrintable(m.captured(0)));
        // A few milliseconds: the request's travel on a busy machine is the only error.
        QVERIFY2(std::abs(found - double(offsetMs) / 1000.0) < 0.010, qPrintable(out));
    }

    void rdateReadsOurTime_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("tcp") << 3;
        QTest::newRow("udp") << 4;
    }
    void rdateReadsOurTime()
    {
        QFETCH(int, format);
        const QString rdate = findProgram(QStringLiteral("rdate"));
        QVERIFY2(!rdate.isEmpty(), "rdate is missing: scripts/deps.sh installs it");
        ListenerFixture f(Role::TimeServer, qint16(format));
        QVERIFY(f.open());
        // Far from the machine's clock, so that only our seconds can give it.
        QVERIFY(platform::clock::setUtc(test::utcTime(2031, 5, 6, 7, 8, 9, 0)));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        QStringList args{QStringLiteral("-p")};
        if (format == 4)
            args << QStringLiteral("-u");
        args << QStringLiteral("-o") << QString::number(f.port) << QStringLiteral("127.0.0.1");
        int code = -1;
        const QString out = runPeer(rdate, args, 10000, &code, env);
        QCOMPARE(code, 0);
        QVERIFY2(out.contains(QStringLiteral("May  6 07:08:")) && out.contains(QStringLiteral("2031")), qPrintable(out));
    }

    // Clients that read to the end (as RFC 867 and RFC 868 allow) get the
    // time and the end at once, eight at a time: a connection the server
    // left open would hold each of them until its deadline, two minutes.
    void clientsReadingToTheEndGetTheEnd_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("bytes");
        QTest::newRow("daytime") << 1 << int(QByteArray("Tue Dec 16 19:30:45 2008").size());
        QTest::newRow("time") << 3 << 4;
    }
    void clientsReadingToTheEndGetTheEnd()
    {
        QFETCH(int, format);
        QFETCH(int, bytes);
        const QString socat = findProgram(QStringLiteral("socat"));
        QVERIFY2(!socat.isEmpty(), "socat is missing: scripts/deps.sh installs it");
        SaveSetting(kServiceName, QStringLiteral("Settings"), kListenerIdleSeconds, QStringLiteral("120"));
        data::gOptions().setServerCustomFormat(QStringLiteral("ddd mmm dd Hh:Nn:Ss yyyy"));
        ListenerFixture f(Role::TimeServer, qint16(format));
        QVERIFY(f.open());
        QCOMPARE(gListenerSettings().idleSeconds, 120);
        std::vector<std::unique_ptr<QProcess>> readers;
        for (int i = 0; i < 8; ++i) {
            readers.push_back(std::make_unique<QProcess>());
            test::endsWithTest(*readers.back());
            readers.back()->start(socat, {QStringLiteral("-u"), QStringLiteral("TCP:127.0.0.1:%1").arg(f.port),
                                          QStringLiteral("STDOUT")});
        }
        const bool ended = test::runUntil([&] {
            for (const auto& r : readers)
                if (r->state() != QProcess::NotRunning)
                    return false;
            return true;
        }, 12000);
        for (const auto& r : readers) {
            if (r->state() != QProcess::NotRunning)
                r->kill();
            r->waitForFinished(2000);
        }
        QVERIFY(ended);
        for (const auto& r : readers) {
            QCOMPARE(r->exitStatus(), QProcess::NormalExit);
            QCOMPARE(r->exitCode(), 0);
            QCOMPARE(r->readAllStandardOutput().size(), qsizetype(bytes));
        }
    }

    void daytimeReadsBackWithOurParsers_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::newRow("default") << QStringLiteral("ddd mmm dd Hh:Nn:Ss yyyy");
        QTest::newRow("own") << QStringLiteral("yyyy-mm-dd Hh:Nn:Ss");
    }
    void daytimeReadsBackWithOurParsers()
    {
        QFETCH(QString, pattern);
        data::gOptions().setServerCustomFormat(pattern);
        ListenerFixture f(Role::TimeServer, 1);
        QVERIFY(f.open());
        QVERIFY(platform::clock::setUtc(QDateTime::currentDateTimeUtc().addMSecs(-31500)));
        const Date before = now();
        const QByteArray reply = test::tcpExchange(f.port, QByteArray()).data;
        const Date after = now();
        const QString text = QString::fromLatin1(reply);
        QVERIFY2(text == formatDate(before, pattern) || text == formatDate(after, pattern), qPrintable(text));

        QString dateText, timeText;
        CNISTtimeset t;
        if (pattern == QLatin1String("ddd mmm dd Hh:Nn:Ss yyyy")) {
            QVERIFY(t.Daytime_parse_string(text));
            dateText = t.NISTDate();
            timeText = t.NISTTime();
        } else {
            QVERIFY(Custom_parse_string(text, pattern, dateText, timeText));
        }
        const auto parsed = parseDate(dateText + QLatin1Char(' ') + timeText);
        QVERIFY2(parsed.has_value(), qPrintable(dateText + QLatin1Char(' ') + timeText));
        QVERIFY2(*parsed >= before - 0.5 / 86400.0 && *parsed <= after + 0.5 / 86400.0, qPrintable(text));
    }
};

RLN_TEST_MAIN(TestRolePeers)
#include "tst_rolepeers.moc"
