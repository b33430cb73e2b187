// The failure handling of an exchange and the warning about a client whose
// time has gone unchecked too long: the failed image, the records and log
// lines of a failure, the warning event, and the warning mail with its
// doubling intervals, in virtual time against a recording mail window.
#include "data/format.h"
#include "data/localeprofile.h"
#include "engine/lastresults.h"
#include "engine/warning.h"
#include "enginefixture.h"
#include "mail/sendmailsettings.h"
#include "platform/clock.h"
#include "support/recorders.h"
#include "support/recordingmail.h"
#include "support/testmain.h"

#include <QTest>

using namespace rln;
using namespace rln::engine;

namespace {

// The client address each Warnings fixture adds to the directory; fail() without a key reaches it
// through the exchange it opens.
const QString kClient = QStringLiteral("127.0.0.2");
// Local wall time the virtual clock starts from in init, so every log line and "now" in these
// tests is fixed and repeatable.
const QDateTime kNow(QDate(2026, 12, 13), QTime(17, 45, 9));
const QString kLogTime = QStringLiteral("26-12-13 17:45:09");
// One hour in milliseconds, the unit that advance and checkedAgo take; 25 * kHour is just past the
// one-day warning interval that the fixture sets.
constexpr qint64 kHour = 3600 * 1000;

void startAt(const QDateTime& local)
{
    // Virtual time has to be switched on before the instant is set; otherwise the clock would keep
    // reading the system time.
    platform::clock::setVirtualTime(true);
    // The clock is set in UTC, so the local start is converted here, while the engine and
    // checkedAgo read it back through localNow.
    platform::clock::setUtc(local.toUTC());
}

QString eventFile() { return platform::programFolder() + QStringLiteral("/evntfile.txt"); }

// The event lines after the header, without their time.
QStringList events()
{
    QFile f(eventFile());
    // A missing event file gives an empty list, which is what the tests compare against when no
    // event may be written.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Splits on CRLF and drops empty lines; mid(3) skips the three header lines, so only event
    // lines are counted.
    QStringList lines = QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).mid(3);
    for (QString& line : lines)
        line = line.mid(19);
    return lines;
}

// Turns on the event log, connection-failure events, the overdue warning and its mail, with a
// one-day interval. It routes mail to a recorder and adds one client.
struct Warnings {
    test::EngineFixture f;
    test::RecordingMailSettings mail;
    ClientPtr client;
    Warnings()
    {
        // Starting from no event file makes events() return only what this test writes.
        QFile::remove(eventFile());
        COptions& o = data::gOptions();
        o.setLoggingEvntOn(true);
        o.setLoggingConnFailOn(true);
        o.setSyncWarning(true);
        o.setSyncWarnEmail(true);
        // 86400 seconds is one day: a client last checked 25 hours ago is overdue, but one checked
        // exactly 24 hours ago is not (see whenNoWarningIsDue).
        o.setSyncWarningInterval(86400);
        // Every warning mail is captured by this recorder instead of being sent.
        mail::setSendMailSettings(&mail);
        client = f.addClient(kClient);
    }
    // Unregisters the recorder so the global setting does not keep pointing at it after the
    // fixture is gone.
    ~Warnings() { mail::setSendMailSettings(nullptr); }

    // A failed exchange of the current function with the client.
    void fail(const QString& letter = QStringLiteral("T"))
    {
        // The control function is set before the exchange opens, because log_failure's trace text
        // and time result depend on which function failed.
        data::gOptions().setControlFunction(letter);
        f.openExchange(kClient, *function_from_letter(letter));
        // Called with no key, so the failure falls on the client of the open exchange.
        f.engine->log_failure();
    }
    // Backdates the client's last good time check by ms of virtual time; the overdue span in the
    // warning is measured from this date.
    void checkedAgo(qint64 ms) { client->setdTimeDiffDate(Date::fromDateTime(platform::clock::localNow().addMSecs(-ms))); }
    QStringList subjects() const
    {
        QStringList out;
        // Subjects are returned in send order, so a test can read the numbering of the series.
        for (const auto& m : mail.mails)
            out << m.subject;
        return out;
    }
};

// Moves only the virtual clock; no timers or waiting are involved.
void advance(qint64 ms) { platform::clock::advanceVirtualTime(ms); }

} // namespace

class TestWarnings : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Clears global state between test functions, because options, the last time result and
        // the clock are globals.
        test::resetState();
        // With the locale fixed to en_US, durations are formatted with a decimal point, as in "1.0
        // days".
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_US")));
        LocaleProfile::reset();
        data::gLogDateFmt = QStringLiteral("yy-mm-dd hh:nn:ss");
        startAt(kNow);
    }

    // ---- the failure ----

    void failureIsLoggedAndRecorded()
    {
        Warnings w;
        // With the warning off, only the plain failure effects are left to check, and no mail may
        // go out.
        data::gOptions().setSyncWarning(false);
        test::TraceCapture trace;
        w.fail();
        QCOMPARE(w.f.view.image(kClient), QStringLiteral("Computer_Fail"));
        QCOMPARE(w.f.actions(), QStringList{QStringLiteral("Failed 127.0.0.2")});
        QCOMPARE(events(), QStringList{QStringLiteral("Warning Connection with 127.0.0.2 failed.")});
        QCOMPARE(gLastTimeResult().sKey(), kClient);
        // A failed time check records status 100 and a zero time difference for the failed key.
        QCOMPARE(gLastTimeResult().nStatus(), qint16(100));
        QCOMPARE(gLastTimeResult().sglTimeDiffSec(), 0.0f);
        QVERIFY(trace.lines().contains(QStringLiteral("TIME CHECK FAILED at ") + generalDate(now())));
        QVERIFY(w.mail.mails.isEmpty());
    }

    void failureTracesByFunction_data()
    {
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("traceText");
        QTest::addColumn<bool>("timeFunction");
        // Columns: the function letter, the expected trace prefix (when empty, no trace is
        // checked, as for wake), and whether the function is a time function.
        QTest::newRow("heartbeat") << "H" << "HEARTBEAT FAILED at " << false;
        QTest::newRow("ping") << "P" << "PING FAILED at " << false;
        QTest::newRow("check") << "T" << "TIME CHECK FAILED at " << true;
        QTest::newRow("set") << "S" << "TIME SETTING FAILED at " << true;
        QTest::newRow("forced set") << "F" << "FORCED TIME SETTING FAILED at " << true;
        QTest::newRow("command") << "C" << "REMOTE COMMAND FAILED at " << false;
        QTest::newRow("relay") << "X" << "Relay FAILED at " << false;
        QTest::newRow("wake") << "W" << "" << false;
    }

    void failureTracesByFunction()
    {
        QFETCH(QString, letter);
        QFETCH(QString, traceText);
        QFETCH(bool, timeFunction);
        Warnings w;
        // 25 hours overdue, so a time-function failure also raises a warning event and sends a
        // mail.
        w.checkedAgo(25 * kHour);
        // Sentinel status: if 42 is still there after the failure, log_failure did not write a
        // time result.
        gLastTimeResult().setnStatus(42);
        test::TraceCapture trace;
        w.fail(letter);
        if (!traceText.isEmpty())
            QVERIFY(trace.lines().contains(traceText + generalDate(now())));
        QCOMPARE(w.f.actions(), QStringList{QStringLiteral("Failed 127.0.0.2")});
        // Only the time functions record a time result and warn.
        QCOMPARE(gLastTimeResult().nStatus(), qint16(timeFunction ? 100 : 42));
        QCOMPARE(w.mail.mails.size(), timeFunction ? 1 : 0);
        // Time functions write two events, warning then connection, which is why the connection
        // event is always the last one.
        QCOMPARE(events().size(), timeFunction ? 2 : 1);
        QCOMPARE(events().last(), QStringLiteral("Warning Connection with 127.0.0.2 failed."));
    }

    void failureKeyComesFromTheCallerTheExchangeOrTheLastOne()
    {
        Warnings w;
        w.f.addClient(QStringLiteral("127.0.0.3"));
        data::gOptions().setControlFunction(QStringLiteral("P"));
        w.f.openExchange(kClient, Function::Ping);
        w.f.engine->log_failure(QStringLiteral("127.0.0.3"));
        QCOMPARE(w.f.view.image(QStringLiteral("127.0.0.3")), QStringLiteral("Computer_Fail"));
        QCOMPARE(w.f.view.image(kClient), QStringLiteral("Computer"));
        w.f.engine->log_failure();
        QCOMPARE(w.f.view.image(kClient), QStringLiteral("Computer_Fail"));
        // Between exchanges: the one that ran last.
        w.f.openExchange(QStringLiteral("127.0.0.3"), Function::Ping);
        // Once the exchange has ended, a keyless failure falls back to the client of the exchange
        // that ran last, here 127.0.0.3.
        w.f.engine->exchanges().end();
        w.f.engine->log_failure();
        QCOMPARE(w.f.actions(), (QStringList{QStringLiteral("Failed 127.0.0.3"), QStringLiteral("Failed 127.0.0.2"),
                                             QStringLiteral("Failed 127.0.0.3")}));
    }

    void withoutClientsInTheTreeTheChosenEntryFails()
    {
        // No Warnings fixture is used, so no client is added and the tree is empty; the failure
        // then goes to the text of the client combo box.
        test::EngineFixture f;
        QFile::remove(eventFile());
        COptions& o = data::gOptions();
        o.setLoggingEvntOn(true);
        o.setLoggingConnFailOn(true);
        o.setControlFunction(QStringLiteral("T"));
        f.view.m_cboClients.setText(QStringLiteral("<all>"));
        f.openExchange(kClient, Function::TimeCheck);
        f.engine->log_failure(kClient);
        QCOMPARE(f.actions(), QStringList{QStringLiteral("Failed <all>")});
        QCOMPARE(events(), QStringList{QStringLiteral("Warning Connection with <all> failed.")});
        // kClient gets no image at all, even though it was passed as the key.
        QCOMPARE(f.view.images(kClient), QStringList());
    }

    void connectionEventNeedsBothSwitches()
    {
        Warnings w;
        // With the connection-failure switch off, no event is written even though the event log is
        // on.
        data::gOptions().setLoggingConnFailOn(false);
        w.fail(QStringLiteral("P"));
        QCOMPARE(events(), QStringList());
        // The event does not depend on the action log.
        data::gOptions().setLoggingConnFailOn(true);
        // The action log is off, yet the action list below still records the failure.
        data::gOptions().setLoggingOn(false);
        w.fail(QStringLiteral("P"));
        QCOMPARE(events(), QStringList{QStringLiteral("Warning Connection with 127.0.0.2 failed.")});
        QCOMPARE(w.f.actions(), QStringList{QStringLiteral("Failed 127.0.0.2")});
    }

    void moduleSearchMakesASilentActiveClientPassive()
    {
        Warnings w;
        // While service modules are being searched for, a heartbeat failure sets the client's
        // status to 2 and marks the client list as changed.
        w.f.engine->bFindSvcMod = true;
        w.fail(QStringLiteral("H"));
        QCOMPARE(w.client->nStatus(), qint16(2));
        QVERIFY(w.f.engine->bClientsChg);
    }

    // ---- the warning series ----

    void warningSeriesDoublesItsInterval()
    {
        Warnings w;
        // The check is 25 hours old: 25 / 24 = 1.04 days, shown to one decimal as "1.0 days".
        w.checkedAgo(25 * kHour);
        test::TraceCapture trace;

        w.fail();
        QCOMPARE(w.subjects(), QStringList{QStringLiteral("Warning from Rallion (1)")});
        // Built from the engine's own TCP client, so the expected text does not depend on the
        // machine the test runs on.
        const QString consoleLine = QStringLiteral("Console:  ") + w.f.engine->tcpClient().LocalHostName()
            + QStringLiteral(" (") + w.f.engine->tcpClient().LocalIP() + QStringLiteral(")");
        QCOMPARE(w.mail.mails[0].message,
                 consoleLine + QStringLiteral("\r\nClient:  127.0.0.2\r\nDate/Time: ") + generalDate(now())
                     + QStringLiteral("\r\nMessage:   Unable to check client for the last 1.0 days"));
        // The mail is handed the global options, which hold the mail settings.
        QCOMPARE(w.mail.mails[0].options, &data::gOptions());
        QCOMPARE(w.client->nWarningCnt(), qint16(1));
        // The date of the last warning is the base from which the interval to the next mail is
        // counted.
        QCOMPARE(w.client->dLastWarningDate(), now());
        QCOMPARE(events(), (QStringList{QStringLiteral("Warning Client 127.0.0.2: Unable to check time for the last 1.0 days"),
                                        QStringLiteral("Warning Connection with 127.0.0.2 failed.")}));

        // An hour later: the event again, no mail, and the skip is traced.
        advance(kHour);
        w.fail();
        QCOMPARE(w.mail.mails.size(), 1);
        QCOMPARE(events().size(), 4);
        QVERIFY(trace.lines().contains(QStringLiteral(
            "warn_timecheck: skipping duplicate email notification for client 127.0.0.2 (not checked for 1.1 days)")));
        // The trace gives minutes: 60 since the last warning, an interval of 1440, and the next
        // mail due at 2880 = 2 × 1440.
        QVERIFY(trace.lines().contains(QStringLiteral("WarnDiff: 60, TimeDiff: 1440, next email: 2880")));

        // The second mail is due two intervals after the first.
        advance(46 * kHour);
        // 47 hours after the first mail, still under 48, so nothing is sent; one more hour reaches
        // 2880 minutes and mail 2 goes out.
        w.fail();
        QCOMPARE(w.mail.mails.size(), 1);
        advance(kHour);
        w.fail();
        QCOMPARE(w.subjects(), (QStringList{QStringLiteral("Warning from Rallion (1)"), QStringLiteral("Warning from Rallion (2)")}));
        // The third four intervals after the second.
        advance(96 * kHour - 1000);
        // One second short of 96 hours sends nothing; at exactly 96 hours mail 3 goes out, so the
        // mail is due at the boundary itself.
        w.fail();
        QCOMPARE(w.mail.mails.size(), 2);
        advance(1000);
        w.fail();
        QCOMPARE(w.subjects().last(), QStringLiteral("Warning from Rallion (3)"));

        // A good check ends the series; the next overdue failure starts at 1.
        advance(kHour);
        // A fresh good check ends the series: the count starts again from 1 once the client is 25
        // hours overdue again.
        w.client->setdTimeDiffDate(now());
        advance(25 * kHour);
        w.fail();
        QCOMPARE(w.subjects().last(), QStringLiteral("Warning from Rallion (1)"));
        QCOMPARE(w.client->nWarningCnt(), qint16(1));
    }

    // However the mail fails, the series counts it: the next failures send
    // none until two intervals have passed, and that mail is number 2. The
    // trace says only that the warning could not be sent.
    void aMailThatFailedCountsAsSent_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("server refused") << "refused";
        QTest::newRow("transport error") << "throws";
        QTest::newRow("no mail window") << "none";
    }

    void aMailThatFailedCountsAsSent()
    {
        QFETCH(QString, failure);
        Warnings w;
        w.checkedAgo(25 * kHour);
        // accept=false makes the recorder refuse; throws makes it raise a transport error; "none"
        // removes the mail window altogether.
        w.mail.accept = false;
        w.mail.throws = failure == QLatin1String("throws");
        if (failure == QLatin1String("none"))
            mail::setSendMailSettings(nullptr);
        test::TraceCapture trace;
        w.fail();
        // Each attempt that fails leaves exactly one generic trace line, whatever the cause.
        QCOMPARE(trace.lines().count(QStringLiteral("Warning email could not be sent.")), 1);
        QCOMPARE(w.client->nWarningCnt(), qint16(1));
        QCOMPARE(w.client->dLastWarningDate(), now());
        for (const QString& line : trace.lines())
            QVERIFY2(!line.startsWith(QStringLiteral("Email send failed")), qPrintable(line));

        // Failures within two intervals of it try no mail.
        advance(kHour);
        w.fail();
        advance(46 * kHour);
        w.fail();
        QCOMPARE(trace.lines().count(QStringLiteral("Warning email could not be sent.")), 1);
        // WarnDiff 2820 minutes is 47 hours after the failed mail, still short of the 2880 needed
        // for the second.
        QVERIFY(trace.lines().contains(QStringLiteral("WarnDiff: 2820, TimeDiff: 1440, next email: 2880")));
        QCOMPARE(w.client->nWarningCnt(), qint16(1));
        // The warning event went out at every failure.
        QCOMPARE(events().count(QStringLiteral("Warning Connection with 127.0.0.2 failed.")), 3);
        // Three failures, each writing a warning event and a connection event: 6 lines in all.
        QCOMPARE(events().size(), 6);

        // Two intervals after the first, the second, numbered so.
        advance(kHour);
        w.fail();
        QCOMPARE(trace.lines().count(QStringLiteral("Warning email could not be sent.")), 2);
        QCOMPARE(w.client->nWarningCnt(), qint16(2));
        QCOMPARE(w.client->dLastWarningDate(), now());
        // With no mail window nothing is recorded, so the subjects can only be checked for the
        // other two cases.
        if (failure != QLatin1String("none"))
            QCOMPARE(w.subjects(),
                     (QStringList{QStringLiteral("Warning from Rallion (1)"), QStringLiteral("Warning from Rallion (2)")}));
    }

    void durationText_data()
    {
        QTest::addColumn<qint64>("agoMs");
        QTest::addColumn<qint32>("interval");
        QTest::addColumn<QString>("duration");
        // Under an hour the text is in whole minutes, rounded: 59.6 minutes gives "60 minutes".
        // Each interval is set below the age so that a warning is due.
        QTest::newRow("59 minutes") << qint64(59 * 60000) << 1800 << "59 minutes";
        QTest::newRow("59.6 minutes") << qint64(59 * 60000 + 36000) << 1800 << "60 minutes";
        // From an hour up the text is in hours with one decimal (90 minutes is 1.5 hours); from a
        // day up it is in days.
        QTest::newRow("90 minutes") << qint64(90 * 60000) << 3600 << "1.5 hours";
        QTest::newRow("25 hours") << 25 * kHour << 86400 << "1.0 days";
        QTest::newRow("ten days") << 240 * kHour << 86400 << "10.0 days";
    }

    void durationText()
    {
        QFETCH(qint64, agoMs);
        QFETCH(qint32, interval);
        QFETCH(QString, duration);
        Warnings w;
        data::gOptions().setSyncWarningInterval(interval);
        w.checkedAgo(agoMs);
        w.fail();
        QCOMPARE(events().first(), QStringLiteral("Warning Client 127.0.0.2: Unable to check time for the last ") + duration);
        QCOMPARE(w.mail.mails.size(), 1);
        QVERIFY(w.mail.mails[0].message.endsWith(QStringLiteral("Unable to check client for the last ") + duration));
    }

    void whenNoWarningIsDue_data()
    {
        QTest::addColumn<qint64>("agoMs");   // -1: never checked
        QTest::addColumn<bool>("warningOn");
        // Exactly 86400000 ms equals the interval, and no warning follows, so the client must be
        // strictly past the interval to be warned about.
        QTest::newRow("exactly one interval") << qint64(86400000) << true;
        // Without a date of a last check there is nothing to measure from; the trace says so and
        // no warning is raised.
        QTest::newRow("never checked") << qint64(-1) << true;
        QTest::newRow("warning off") << 25 * kHour << false;
    }

    void whenNoWarningIsDue()
    {
        QFETCH(qint64, agoMs);
        QFETCH(bool, warningOn);
        Warnings w;
        data::gOptions().setSyncWarning(warningOn);
        if (agoMs >= 0)
            w.checkedAgo(agoMs);
        test::TraceCapture trace;
        w.fail();
        QVERIFY(w.mail.mails.isEmpty());
        QCOMPARE(events(), QStringList{QStringLiteral("Warning Connection with 127.0.0.2 failed.")});
        QCOMPARE(trace.lines().contains(QStringLiteral("warn_timecheck: No previous reading for 127.0.0.2")),
                 agoMs < 0);
    }

    void noMailWhileTheFormLoadsOrWhenMailIsOff()
    {
        Warnings w;
        w.checkedAgo(25 * kHour);
        // While the form loads, the warning event is still written but no mail is sent; the same
        // happens when warning mail is switched off.
        w.f.engine->bLoading = true;
        w.fail();
        w.f.engine->bLoading = false;
        data::gOptions().setSyncWarnEmail(false);
        w.fail();
        QVERIFY(w.mail.mails.isEmpty());
        QCOMPARE(events().count(QStringLiteral("Warning Client 127.0.0.2: Unable to check time for the last 1.0 days")), 2);
        // Without the event file on, the warning is only the mail.
        data::gOptions().setSyncWarnEmail(true);
        data::gOptions().setLoggingEvntOn(false);
        w.fail();
        QCOMPARE(w.mail.mails.size(), 1);
        // With the event log off, the third failure adds no event, so the count stays at the 4
        // from the first two.
        QCOMPARE(events().size(), 4);
    }

    void aClientOutsideTheDirectoryIsNotWarnedAbout()
    {
        Warnings w;
        w.checkedAgo(25 * kHour);
        data::gOptions().setControlFunction(QStringLiteral("T"));
        w.f.engine->log_failure(QStringLiteral("127.9.9.9"));
        QVERIFY(w.mail.mails.isEmpty());
        QCOMPARE(events(), QStringList{QStringLiteral("Warning Connection with 127.9.9.9 failed.")});
        QCOMPARE(w.f.actions(), QStringList{QStringLiteral("Failed 127.9.9.9")});
    }

    void aTimeReplyThatFailsWarnsThroughNISTdone()
    {
        Warnings w;
        w.checkedAgo(25 * kHour);
        data::gOptions().setControlFunction(QStringLiteral("S"));
        w.f.openExchange(kClient, Function::TimeSet);
        // With the timeset's setting status at 4, NISTdone takes the failure path: fail image,
        // warning mail and a single redraw.
        w.f.engine->myTimeset().setSettingStatus(4);
        w.f.engine->NISTdone(kClient);
        QCOMPARE(w.subjects(), QStringList{QStringLiteral("Warning from Rallion (1)")});
        QCOMPARE(w.f.view.image(kClient), QStringLiteral("Computer_Fail"));
        QCOMPARE(w.f.view.redraws, 1);
    }
};

RLN_TEST_MAIN(TestWarnings)
#include "tst_warnings.moc"
