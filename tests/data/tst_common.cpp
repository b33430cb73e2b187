// Tracing, the error report, the waits and the small file and text helpers.
#include "data/common.h"
#include "data/globals.h"
#include "data/options.h"
#include "platform/clock.h"
#include "support/recorders.h"
#include "support/testmain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QUdpSocket>

using namespace rln;

// Qt Test runs each private slot below as one test case, in the order declared, and calls init
// before every one of them.
class TestCommon : public QObject {
    Q_OBJECT

private slots:
    // Each case starts from the state test::resetState sets up, not from whatever flags, options,
    // error or trace file the case before it left behind.
    void init() { test::resetState(); }

    // ---- trace ----

    void traceLineHasTimePrefixAndCrLf()
    {
        // The clock is fixed so the expected prefix can be worked out. The prefix is in local
        // time, so the expected text converts the same instant with toLocalTime and compares it
        // only up to the minutes.
        QVERIFY(platform::clock::setUtc(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC)));
        test::TraceCapture trace;
        debug_log(QStringLiteral("hello"));
        const QString local = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC).toLocalTime().toString(QStringLiteral("MM-dd HH:mm"));
        QVERIFY(trace.text().startsWith(local));
        // The whole line is matched: month-day, time with seconds, exactly two blanks, the text,
        // then CR LF and nothing after it.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  hello\\r\\n$")).match(trace.text()).hasMatch());
    }

    void openLineIsCompletedByTheNextCall()
    {
        test::TraceCapture trace;
        // Passing true leaves the line open. The next call appends "second" without a new time and
        // ends the line, so three calls give two lines and two CR LFs.
        debug_log(QStringLiteral("first "), true);
        debug_log(QStringLiteral("second"));
        debug_log(QStringLiteral("third"));
        QCOMPARE(trace.lines(), (QStringList{QStringLiteral("first second"), QStringLiteral("third")}));
        QCOMPARE(trace.text().count(QStringLiteral("\r\n")), 2);
    }

    // A line is the time, two blanks and the text, nothing between them; a
    // line begun without its end reaches the file only whole, when the next
    // call ends it (another program tracing into the same file cannot put a
    // line inside it). A text of several lines goes as it is, after one time.
    void aLineIsTheTimeAndTheTextWrittenWhole()
    {
        test::TraceCapture trace;
        debug_log(QStringLiteral("one\r\ntwo"));
        // A text that holds CR LF is written as soon as it is ended. The open line that follows
        // must not change the captured text until a later call ends it.
        const QString before = trace.text();
        debug_log(QStringLiteral("open "), true);
        QCOMPARE(trace.text(), before);
        debug_log(QStringLiteral("closed"));
        // The pattern allows one time before the two-line text and a second time only before "open
        // closed". A time written before "two" or before "closed" would fail it.
        static const QRegularExpression whole(QStringLiteral("^(\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  )one\\r\\ntwo\\r\\n"
                                                             "\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  open closed\\r\\n$"));
        QVERIFY2(whole.match(trace.text()).hasMatch(), qPrintable(trace.text()));
    }

    // Each open call writes its own time, so "b" gets a prefix right after "a" with no line end
    // between them. "c" carries no prefix and ends the line: the result is time, "a", time, "bc",
    // CR LF.
    void twoOpenLinesEachGetAPrefix()
    {
        test::TraceCapture trace;
        debug_log(QStringLiteral("a"), true);
        debug_log(QStringLiteral("b"), true);
        debug_log(QStringLiteral("c"));
        QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  a"
                                                   "\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  bc\\r\\n$"))
                    .match(trace.text()).hasMatch());
    }

    void screenTracingWritesNothing()
    {
        const QString path = test::tempRoot() + QStringLiteral("/closed.txt");
        data::gDebug = true;       // "screen": tracing on, no file
        data::gDebugToFile = false;
        debug_log(QStringLiteral("lost"));
        // With no trace file open, debug_log creates none.
        QVERIFY(!QFile::exists(path));
        // An open file still receives nothing while gDebugToFile is off.
        QVERIFY(openTraceFile(path));
        debug_log(QStringLiteral("lost too"));
        closeTraceFile();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.size(), 0);
    }

    void traceFileIsAppended()
    {
        const QString path = test::tempRoot() + QStringLiteral("/append.txt");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // These bytes must survive openTraceFile, which appends to the file rather than truncating
        // it.
        f.write("old\r\n");
        f.close();
        QVERIFY(openTraceFile(path));
        data::gDebugToFile = true;
        debug_log(QStringLiteral("new"));
        closeTraceFile();
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray all = f.readAll();
        QVERIFY(all.startsWith("old\r\n"));
        // The new line keeps its usual shape after the old content: a time, two blanks, the text,
        // then CR LF.
        QVERIFY(all.endsWith("  new\r\n"));
    }

    // ---- error report ----

    void informationOnlyTraces()
    {
        // Severity 1 returns 0. It shows no box and writes no event log entry, even with logging
        // on; it only traces one line in the form the expected text spells out.
        test::RecordingPresenter boxes;
        test::RecordingEventLog log;
        data::gOptions().setLoggingNTEvntOn(true);
        test::TraceCapture trace;
        QCOMPARE(report_error(1, QStringLiteral("note"), 0, QStringLiteral("modMain"), QStringLiteral("proc"), 7), qint16(0));
        QVERIFY(boxes.shown.isEmpty());
        QVERIFY(log.entries.isEmpty());
        QVERIFY(trace.text().contains(QStringLiteral("ERROR  Severity:1, Err:0, Desc:, Origination: modMain\r\nID: proc 7, Msg:note, Resp:0")));
    }

    // Severities 3 and 4 need a pending error. While gErr holds none, both return 0 and neither
    // show a box nor write a trace.
    void errorWithoutPendingErrorDoesNothing()
    {
        test::RecordingPresenter boxes;
        test::TraceCapture trace;
        QCOMPARE(report_error(3, QStringLiteral("x"), 0, QStringLiteral("o"), QStringLiteral("i"), 1), qint16(0));
        QCOMPARE(report_error(4, QStringLiteral("x"), 0, QStringLiteral("o"), QStringLiteral("i"), 1), qint16(0));
        QVERIFY(boxes.shown.isEmpty());
        QVERIFY(trace.text().isEmpty());
    }

    void errorFromAHandlerShowsTheBoxAndClearsTheError()
    {
        test::RecordingPresenter boxes;
        test::RecordingEventLog log;
        data::gOptions().setLoggingNTEvntOn(true);
        try {
            // raiseError throws. takeError then loads the caught exception into gErr, so
            // report_error is called while that error is pending.
            raiseError(err::FileNotFound);
        } catch (const std::exception& e) {
            data::takeError(e);
            // The box has only an OK button, so its answer, mb::OK, becomes the return value.
            QCOMPARE(report_error(3, QStringLiteral("Cannot read"), 53, QStringLiteral("modMain"), QStringLiteral("load"), 105),
                     qint16(mb::OK));
        }
        QCOMPARE(boxes.shown.size(), 1);
        const MessageRequest& box = boxes.shown[0];
        QCOMPARE(box.title, QStringLiteral("Error"));
        QCOMPARE(box.icon(), mb::Exclamation);
        QCOMPARE(box.buttons(), mb::OKOnly);
        QCOMPARE(box.helpContext, 53);
        // The third argument reaches the box as helpContext. The parts of the text are joined by a
        // lone CR, except Origination and ID, which are joined by CR LF.
        QCOMPARE(box.text, QStringLiteral("Cannot read\rOrigination: modMain\r\nID: load 105\rSystem Error: 53\rDescription: File not found"));
        QCOMPARE(log.entries.size(), 1);
        // Severity 3 goes to the event log as a Warning with event id 1.
        QCOMPARE(log.entries[0].type, ntevent::Warning);
        QCOMPARE(log.entries[0].eventId, 1);
        // The report clears the pending error once it has been shown.
        QCOMPARE(data::gErr.number, 0);
    }

    // Severity 2 shows a box titled Problem even with no pending error. The description part is
    // then blank, which leaves the text ending in CR and a space, and the entry is logged as
    // Information under a fixed source name.
    void problemWithoutErrorEndsInABlank()
    {
        test::RecordingPresenter boxes;
        test::RecordingEventLog log;
        data::gOptions().setLoggingNTEvntOn(true);
        report_error(2, QStringLiteral("Careful"), 0, QStringLiteral("frm"), QStringLiteral("p"), 1);
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].title, QStringLiteral("Problem"));
        QVERIFY(boxes.shown[0].text.endsWith(QStringLiteral("\r ")));
        QCOMPARE(log.entries.size(), 1);
        QCOMPARE(log.entries[0].type, ntevent::Information);
        QCOMPARE(log.entries[0].source, QStringLiteral("Rallion"));
    }

    // Event logging is off after reset, so a box still appears but no log entry is written.
    void eventLogOffWritesNoEntry()
    {
        test::RecordingPresenter boxes;
        test::RecordingEventLog log;
        report_error(2, QStringLiteral("Careful"), 0, QStringLiteral("frm"), QStringLiteral("p"), 1);
        QVERIFY(log.entries.isEmpty());
    }

    void criticalAsksToContinueAndReturnsTheAnswer()
    {
        test::RecordingPresenter boxes;
        // The recording presenter gives its queued answers in turn, so this box is answered Abort.
        boxes.answers << mb::Abort;
        test::TraceCapture trace;
        data::gErr.set(err::Overflow, QStringLiteral("Overflow"));
        // Severity 4 returns the user's answer unchanged.
        QCOMPARE(report_error(4, QStringLiteral("Bad"), 6, QStringLiteral("o"), QStringLiteral("i"), 2), qint16(mb::Abort));
        const MessageRequest& box = boxes.shown.at(0);
        QCOMPARE(box.title, QStringLiteral("Critical"));
        QCOMPARE(box.icon(), mb::Critical);
        QCOMPARE(box.buttons(), mb::AbortRetryIgnore);
        // The box offers Abort, Retry and Ignore with Retry as the default, and its text ends with
        // the question after a blank line.
        QCOMPARE(box.defaultAnswer(), mb::Retry);
        QVERIFY(box.text.endsWith(QStringLiteral("\r\rDo you wish to continue?")));
        QVERIFY(trace.text().contains(QStringLiteral("Severity:4, Err:6, Desc:Overflow")));
        // The trace records the answer as Resp, checked here only as the literal text.
        QVERIFY(trace.text().contains(QStringLiteral(", Resp:3")));
    }

    void errorBoxShowsTheMessage()
    {
        test::RecordingPresenter boxes;
        // The message reaches the box unchanged, under the title Error, with the given help
        // context.
        show_error_box(QStringLiteral("Wrong value"), 12);
        QCOMPARE(boxes.shown.at(0).title, QStringLiteral("Error"));
        QCOMPARE(boxes.shown.at(0).text, QStringLiteral("Wrong value"));
        QCOMPARE(boxes.shown.at(0).helpContext, 12);
    }

    // ---- waits ----

    void zeroWaitReturnsAtOnceWithoutRunningEvents()
    {
        bool fired = false;
        QObject scope; // the timer dies with the test
        // A zero-length timer is queued. It fires only if some wait runs the event loop.
        QTimer::singleShot(0, &scope, [&] { fired = true; });
        // In virtual time the clock moves only when a wait sleeps: a zero
        // wait must not move it at all, however busy the machine is.
        platform::clock::setVirtualTime(true);
        // In virtual time, sleeping is counted rather than waited. Both zero waits must add
        // nothing and must not run the queued timer.
        Pause(0);
        PauseMs(0);
        const qint64 slept = platform::clock::virtualElapsedMs();
        // Virtual time is switched off before QCOMPARE, because a failing compare returns from the
        // function and would leave it on for later cases.
        platform::clock::setVirtualTime(false);
        QCOMPARE(slept, qint64(0));
        QVERIFY(!fired);
    }

    void waitDeliversTimerAndSocketEvents()
    {
        QUdpSocket receiver;
        // Port 0 lets the system pick a free port, and localPort tells the sender which one.
        QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
        QByteArray got;
        connect(&receiver, &QUdpSocket::readyRead, this, [&] {
            // Every pending datagram is read, in case more than one arrives before the signal is
            // handled.
            while (receiver.hasPendingDatagrams()) {
                QByteArray d(int(receiver.pendingDatagramSize()), 0);
                receiver.readDatagram(d.data(), d.size());
                got += d;
            }
        });
        bool timer = false;
        QObject scope;
        QTimer::singleShot(20, &scope, [&] { timer = true; });
        QUdpSocket sender;
        sender.writeDatagram("ping", QHostAddress::LocalHost, receiver.localPort());
        // A 150 ms wait must run the event loop, so both the 20 ms timer and the socket read are
        // delivered before it returns.
        PauseMs(150);
        QVERIFY(timer);
        QCOMPARE(got, QByteArray("ping"));
    }

    void waitLastsItsLengthAndTracesIt()
    {
        test::TraceCapture trace;
        QElapsedTimer t;
        t.start();
        PauseMs(120);
        // 115 rather than 120 leaves room for the timer's coarse resolution.
        QVERIFY(t.elapsed() >= 115);
        // How late a wait ends is rln_bench_wait's to measure: the trace
        // gives at least the length asked for, in its four digits.
        QVERIFY(QRegularExpression(QStringLiteral("Paused for 0(1[2-9]|[2-9]\\d)\\d milliseconds")).match(trace.text()).hasMatch());
        Pause(1);
        // Seconds are traced with three decimals, after a point or a comma depending on the
        // locale.
        QVERIFY(QRegularExpression(QStringLiteral("Paused for [1-9][.,]\\d\\d\\d seconds")).match(trace.text()).hasMatch());
    }

    void pauseTracesOnlyWithTracingOn()
    {
        const QString path = test::tempRoot() + QStringLiteral("/quiet.txt");
        QVERIFY(openTraceFile(path));
        data::gDebugToFile = true;
        data::gDebug = false;
        Pause(0);
        // With gDebug off, Pause traces nothing. PauseMs still writes its line, zero-padded to
        // four digits.
        PauseMs(0); // writes without testing gDebug
        closeTraceFile();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString all = QString::fromLatin1(f.readAll());
        QVERIFY(!all.contains(QStringLiteral(" seconds")));
        QVERIFY(all.contains(QStringLiteral("Paused for 0000 milliseconds")));
    }

    void tickCounterWrapEndsTheWait()
    {
        test::TraceCapture trace;
        // 50 ms before the counter passes 2^31 and turns negative.
        const qint64 toEdge = (qint64(1) << 31) - 50 - qint64(quint32(platform::clock::tickCount()));
        platform::clock::setTickOffsetForTest(toEdge);
        QElapsedTimer t;
        t.start();
        // Once the counter turns negative, the wait must leave early and trace the reset message
        // instead of waiting the full 20 seconds.
        PauseMs(20000);
        QVERIFY(t.elapsed() < 2000); // 50 ms, then the 100 ms block, not the 20 s
        QVERIFY(trace.text().contains(QStringLiteral("------->WINDOWS RESET!!!!!  Exiting loop!")));
    }

    // ---- files and texts ----

    void fileExists()
    {
        const QString dir = test::tempRoot();
        const QString file = dir + QStringLiteral("/there.txt");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(file_exists(file));
        // file_exists answers false only for a missing file inside a folder that exists.
        QVERIFY(!file_exists(dir + QStringLiteral("/missing.txt")));
        // Not a plain "missing file in an existing folder": counted as present.
        QVERIFY(file_exists(dir + QStringLiteral("/nofolder/missing.txt")));
        // An empty path, a folder itself and a path below a file are all reported as present.
        QVERIFY(file_exists(QString()));
        QVERIFY(file_exists(dir));
        QVERIFY(file_exists(file + QStringLiteral("/below")));
        // A file nobody may read still exists.
        QFile::setPermissions(file, QFileDevice::Permissions());
        QVERIFY(file_exists(file));
    }

    void dirExists()
    {
        test::TraceCapture trace;
        // An empty name is false and is traced as "Empty!".
        QVERIFY(!dir_exists(QString()));
        QVERIFY(trace.text().contains(QStringLiteral("Empty!")));
        // A name with no folder part is taken as a bare file name and counts as an existing
        // folder.
        QVERIFY(dir_exists(QStringLiteral("bare-name.txt")));
        QVERIFY(trace.text().contains(QStringLiteral("Directory:_bare-name.txt_is a filename!")));
        // The folder part is cut at the last separator and keeps its trailing slash, as the traced
        // text shows.
        QVERIFY(!dir_exists(test::tempRoot() + QStringLiteral("/nofolder/x.txt")));
        QVERIFY(trace.text().contains(QStringLiteral("/nofolder/_does NOT exist!")));
        QVERIFY(dir_exists(test::tempRoot() + QStringLiteral("/x.txt")));
        QVERIFY(trace.text().contains(test::tempRoot() + QStringLiteral("/_exists!")));
        // A backslash is accepted as the separator as well.
        QVERIFY(dir_exists(test::tempRoot() + QStringLiteral("\\x.txt")));
    }

    void trimAtNull()
    {
        // Only trailing NUL characters are removed: a string of them alone becomes empty, while an
        // inner NUL stays.
        QCOMPARE(trim_at_null(QString(3, QChar(0))), QString());
        QCOMPARE(trim_at_null(QString()), QString());
        const QString inner = QStringLiteral("ab") + QChar(0) + QStringLiteral("cd") + QChar(0) + QChar(0);
        QCOMPARE(trim_at_null(inner), QStringLiteral("ab") + QChar(0) + QStringLiteral("cd"));
        QCOMPARE(trim_at_null(QStringLiteral("plain")), QStringLiteral("plain"));
    }

    void bytesToString()
    {
        // Conversion stops at the first zero byte, so a leading zero gives an empty string.
        QCOMPARE(bytes_to_string(QByteArray("\0abc", 4)), QString());
        QCOMPARE(bytes_to_string(QByteArray("abc\0def", 7)), QStringLiteral("abc"));
        // Each byte maps to the code point of the same value, as in Latin-1, so 0xE9 becomes
        // U+00E9.
        QCOMPARE(bytes_to_string(QByteArray("caf\xe9", 4)), QStringLiteral("caf\u00e9"));
    }

    void desktopRect()
    {
        test::TraceCapture trace;
        // The injected provider replaces the real desktop query. It is removed before the checks
        // so that a failing compare cannot leave it installed.
        setDesktopRectProvider([] { return DesktopRect{0, 0, 1024, 768}; });
        const DesktopRect r = get_desktop_rect();
        setDesktopRectProvider(nullptr);
        QCOMPARE(r.right, 1024);
        // The traced size shows right and bottom joined by "x".
        QVERIFY(trace.text().contains(QStringLiteral("1024x768")));
    }
};

RLN_TEST_MAIN(TestCommon)
#include "tst_common.moc"
