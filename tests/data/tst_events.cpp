// The schedule: its file layout, the save question, bad lines and the
// look-ups by position and by client name.
#include "data/events.h"
#include "data/globals.h"
#include "support/fileutil.h"
#include "support/recorders.h"
#include "support/testmain.h"

#include <QFile>
#include <QTest>

using namespace rln;

namespace {

// Each line holds six comma-separated fields: days, a start time between # signs, client, function
// name, command, and a skip flag written #TRUE# or #FALSE#. Lines end in CRLF. The second command,
// "-x, y", has a comma inside quotes that must not split the field. The third line's 00:00:00
// start reads as zero.
const QByteArray kSchedule = "\"<all>\",#08:30:00#,\"<all>\",\"Check time\",\"\",#FALSE#\r\n"
                             "\"M-F\",#23:59:59#,\"pc-one\",\"Set time\",\"-x, y\",#TRUE#\r\n"
                             "\"Sun\",#00:00:00#,\"127.10.0.3\",\"Run command\",\"cmd /c dir\",#FALSE#\r\n";

// All files go under the per-test temporary root.
QString path(const QString& name) { return test::tempRoot() + QLatin1Char('/') + name; }

QString file(const QString& name, const QByteArray& bytes)
{
    const QString p = path(name);
    test::writeBytes(p, bytes);
    return p;
}

} // namespace

// Positions in colEvents start at 1: Item(1) is the first event. Item(0) and Item(Count() + 1)
// give no event, and Find_Index returns 0 when nothing matches.
class TestEvents : public QObject {
    Q_OBJECT

private slots:
    void init() { test::resetState(); }

    void handWrittenScheduleLoadsAndSavesTheSameBytes()
    {
        test::RecordingPresenter user;
        colEvents schedule;
        const QString in = file(QStringLiteral("events.txt"), kSchedule);
        QVERIFY(schedule.Read_in_file(in));
        QCOMPARE(schedule.EventsFileName(), in);
        QCOMPARE(schedule.Count(), 3);
        const EventPtr e = schedule.Item(2);
        QCOMPARE(e->sDays(), QStringLiteral("M-F"));
        QCOMPARE(e->dStartTime(), timeSerial(23, 59, 59));
        QCOMPARE(e->sClient(), QStringLiteral("pc-one"));
        QCOMPARE(e->sFunction(), QStringLiteral("Set time"));
        QCOMPARE(e->sCommand(), QStringLiteral("-x, y"));
        QVERIFY(e->SkipField());
        QVERIFY(!schedule.Item(1)->SkipField());
        QVERIFY(schedule.Item(3)->dStartTime().isZero());

        // Saving under a different name that already exists asks no question. It clears Changed
        // and must reproduce the input bytes exactly, including quoting, the quoted comma and
        // CRLF.
        const QString out = path(QStringLiteral("out.txt"));
        // The file must already exist before the save; otherwise SavetoDisk asks whether to create
        // it, and user.shown would not stay empty.
        test::writeBytes(out, "old"); // exists: no question
        schedule.setEventsFileName(out);
        schedule.setChanged(true);
        schedule.SavetoDisk();
        QVERIFY(!schedule.Changed());
        QCOMPARE(test::readBytes(out), kSchedule);
        QVERIFY(user.shown.isEmpty());
    }

    // A line is dropped only when both days and client are empty; a line with just one of them
    // filled in is kept. The dropped line is traced as "(Line  is empty)", and kept events are
    // traced in the Days/Start Time/Client/Func/Skip form.
    void lineWithoutDaysAndClientIsSkipped()
    {
        test::TraceCapture trace;
        colEvents schedule;
        QVERIFY(schedule.Read_in_file(file(QStringLiteral("skip.txt"),
                                           "\"\",#08:00:00#,\"\",\"Ping\",\"\",#FALSE#\r\n"
                                           "\"\",#09:00:00#,\"pc\",\"Ping\",\"\",#FALSE#\r\n"
                                           "\"Mon\",#10:00:00#,\"\",\"Ping\",\"\",#FALSE#\r\n")));
        QCOMPARE(schedule.Count(), 2);
        QCOMPARE(schedule.Item(1)->sClient(), QStringLiteral("pc"));
        QCOMPARE(schedule.Item(2)->sDays(), QStringLiteral("Mon"));
        QVERIFY(trace.lines().contains(QStringLiteral("(Line  is empty)")));
        QVERIFY(trace.lines().contains(QStringLiteral("1-> Days:__ Start Time:_09:00:00_ Client:_pc_ Func:_Ping_ Skip:_False<-")));
    }

    // Saving to a name that does not exist asks one Yes/No/Cancel question. Only Yes writes the
    // file and clears Changed. No and Cancel write nothing, keep Changed set, and trace different
    // lines.
    void saveAsksBeforeCreatingAFile_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("traced");
        QTest::newRow("yes") << mb::Yes << true << QStringLiteral("Creating new file");
        QTest::newRow("no") << mb::No << false << QStringLiteral("do not save..");
        QTest::newRow("cancel") << mb::Cancel << false << QStringLiteral("Aborting save..");
    }

    void saveAsksBeforeCreatingAFile()
    {
        QFETCH(int, answer);
        QFETCH(bool, written);
        QFETCH(QString, traced);
        test::RecordingPresenter user;
        // The answer is queued before the save, so the recording presenter returns it when the
        // question is asked.
        user.answers << answer;
        test::TraceCapture trace;
        colEvents schedule;
        schedule.Add(QStringLiteral("Sat-Sun"), timeSerial(6, 0, 0), QStringLiteral("<all>"), QStringLiteral("Ping"), {}, false);
        schedule.setChanged(true);
        // The answer is part of the file name, so each data row works on its own file.
        const QString p = path(QStringLiteral("new-") + QString::number(answer) + QStringLiteral(".txt"));
        schedule.setEventsFileName(p);
        schedule.SavetoDisk();
        QCOMPARE(user.shown.size(), 1);
        QCOMPARE(user.shown[0].text, QStringLiteral("The file, ") + p
                                         + QStringLiteral(" does not currently exist.\r\nDo you want to create this file?"));
        QCOMPARE(user.shown[0].title, QStringLiteral("Save File"));
        QCOMPARE(user.shown[0].buttons(), mb::YesNoCancel);
        QCOMPARE(user.shown[0].icon(), mb::Exclamation);
        QCOMPARE(QFile::exists(p), written);
        QCOMPARE(schedule.Changed(), !written);
        QVERIFY(trace.lines().contains(traced));
        if (written)
            QCOMPARE(test::readBytes(p), QByteArray("\"Sat-Sun\",#06:00:00#,\"<all>\",\"Ping\",\"\",#FALSE#\r\n"));
    }

    // With no file name, nothing is written, Changed stays set, and the missing name is traced.
    void saveWithoutAFileNameWritesNothing()
    {
        test::TraceCapture trace;
        colEvents schedule;
        schedule.setChanged(true);
        schedule.SavetoDisk();
        QVERIFY(schedule.Changed());
        QVERIFY(trace.lines().contains(QStringLiteral("Missing event file name.")));
    }

    // The 200 extra events make the output larger than the 4096-byte limit, so the write fails.
    // The old file must keep its exact bytes, Changed must stay set, and one error message is
    // shown.
    void failedSaveKeepsTheOldFileAndChanged()
    {
        test::RecordingPresenter user;
        const QString p = file(QStringLiteral("keep.txt"), kSchedule);
        colEvents schedule;
        QVERIFY(schedule.Read_in_file(p));
        for (int i = 0; i < 200; ++i)
            schedule.Add(QStringLiteral("<all>"), timeSerial(1, 2, 3), QStringLiteral("client %1").arg(i),
                         QStringLiteral("Ping"), QStringLiteral("a long argument text to fill the file"), false);
        schedule.setChanged(true);
        {
            test::FileSizeLimit full(4096);
            schedule.SavetoDisk();
        }
        QCOMPARE(test::readBytes(p), kSchedule);
        QVERIFY(schedule.Changed());
        QCOMPARE(user.shown.size(), 1);
        QVERIFY(user.shown[0].text.startsWith(QStringLiteral("You selected an invalid file, Error: ")));
    }

    // An empty name returns false and leaves the three loaded events in place. A missing file also
    // returns false, but it empties the schedule and shows one File Error message.
    void readingWithoutAFile()
    {
        test::RecordingPresenter user;
        colEvents schedule;
        QVERIFY(schedule.Read_in_file(file(QStringLiteral("a.txt"), kSchedule)));
        QVERIFY(!schedule.Read_in_file(QString()));
        QCOMPARE(schedule.Count(), 3);
        const QString missing = path(QStringLiteral("none.txt"));
        QVERIFY(!schedule.Read_in_file(missing));
        QCOMPARE(schedule.Count(), 0);
        QCOMPARE(user.shown.size(), 1);
        QCOMPARE(user.shown[0].text, QStringLiteral("The event file,\r\n") + missing + QStringLiteral("\r\nis missing or corrupt."));
        QCOMPARE(user.shown[0].title, QStringLiteral("File Error"));
    }

    void malformedLineIsNamedAndTheRestLoads()
    {
        test::RecordingPresenter user;
        const QString p = file(QStringLiteral("bad.txt"), "\"Mon\",#08:00:00#,\"a\",\"Ping\",\"\",#FALSE#\r\n"
                                                          "\"Tue\",#25:00:00#,\"b\",\"Ping\",\"\",#FALSE#\r\n"
                                                          "\"Wed\",#09:00:00#,\"c\",\"Ping\",\"\",#MAYBE#\r\n"
                                                          "\"Thu\",#10:00:00#,\"d\",\"Ping\",\"x\",#TRUE#\r\n");
        colEvents schedule;
        QVERIFY(schedule.Read_in_file(p));
        QCOMPARE(schedule.Count(), 2);
        QCOMPARE(schedule.Item(2)->sClient(), QStringLiteral("d"));
        QCOMPARE(schedule.Item(2)->sCommand(), QStringLiteral("x"));
        QVERIFY(schedule.Item(2)->SkipField());
        QCOMPARE(user.shown.size(), 1);
        QVERIFY(user.shown[0].text.startsWith(QStringLiteral("The event file,\r\n") + p));
        QVERIFY(user.shown[0].text.contains(QStringLiteral("line 2: ")));
        QVERIFY(user.shown[0].text.contains(QStringLiteral("line 3: ")));
    }

    // A schedule holds a few hundred events; one of many megabytes is
    // damaged: it is not read but kept aside, and the schedule starts empty.
    void oversizedScheduleIsSetAside()
    {
        // Whole copies of kSchedule are appended while the size is at most 4194304 bytes, so the
        // file ends up larger than that limit. Reading it returns false, empties the schedule, and
        // renames the file to ".bad" with its bytes unchanged. The message reports the actual
        // size.
        test::RecordingPresenter user;
        QByteArray big;
        while (big.size() <= 4 * 1024 * 1024)
            big += kSchedule;
        const QString p = file(QStringLiteral("big.txt"), big);
        colEvents schedule;
        QVERIFY(schedule.Read_in_file(file(QStringLiteral("a.txt"), kSchedule)));
        QVERIFY(!schedule.Read_in_file(p));
        QCOMPARE(schedule.Count(), 0);
        QVERIFY(!QFile::exists(p));
        QCOMPARE(test::readBytes(p + QStringLiteral(".bad")), big);
        QCOMPARE(user.shown.size(), 1);
        QCOMPARE(user.shown[0].title, QStringLiteral("File Error"));
        QCOMPARE(user.shown[0].text, QStringLiteral("The event file,\r\n") + p + QStringLiteral("\r\nis %1 bytes, more than such a file "
                                                                                   "can be (4194304 bytes). It was not "
                                                                                   "read and was moved to ")
                                                                        .arg(big.size())
                                         + p + QStringLiteral(".bad."));
        // A new schedule may be saved under the name.
        schedule.setEventsFileName(p);
        // The set-aside file frees the name, so the create question is asked and answered Yes.
        schedule.Add(QStringLiteral("Mon"), timeSerial(8, 0, 0), QStringLiteral("a"), QStringLiteral("Ping"), QString(), false);
        user.answers << mb::Yes; // the file does not exist: create it
        QVERIFY(schedule.SavetoDisk());
        QVERIFY(test::readBytes(p).startsWith("\"Mon\",#08:00:00#"));
    }

    // A schedule with lines that could not be read keeps them: it is not saved.
    void scheduleNotReadWholeIsNotWrittenOver()
    {
        // One unreadable line still lets the other three load, but the schedule is then not read
        // whole. SavetoDisk refuses: it returns false, keeps Changed set and leaves the bytes
        // alone. shown is cleared first because reading already showed the bad-line message.
        test::RecordingPresenter user;
        const QByteArray bytes = kSchedule + "\"Tue\",#25:00:00#,\"b\",\"Ping\",\"\",#FALSE#\r\n";
        const QString p = file(QStringLiteral("damaged.txt"), bytes);
        colEvents schedule;
        QVERIFY(schedule.Read_in_file(p));
        QCOMPARE(schedule.Count(), 3);
        schedule.setChanged(true);
        user.shown.clear();
        QVERIFY(!schedule.SavetoDisk());
        QVERIFY(schedule.Changed());
        QCOMPARE(test::readBytes(p), bytes);
        QCOMPARE(user.shown.size(), 1);
        QVERIFY(user.shown[0].text.startsWith(QStringLiteral("The event file,\r\n") + p
                                              + QStringLiteral("\r\ncould not be read, so it is kept as it is")));
    }

    void findIndexMatchesTheEndOfTheClient()
    {
        colEvents schedule;
        QVERIFY(schedule.Read_in_file(file(QStringLiteral("f.txt"), kSchedule)));
        QCOMPARE(schedule.Find_Index(QStringLiteral("0.3")), qint16(3)); // the last event
        QCOMPARE(schedule.Find_Index(QStringLiteral("one")), qint16(2));
        QCOMPARE(schedule.Find_Index(QStringLiteral("<all>")), qint16(1));
        QCOMPARE(schedule.Find_Index(QStringLiteral("ONE")), qint16(0)); // letter case counts
        QCOMPARE(schedule.Find_Index(QStringLiteral("pc")), qint16(0));
        QCOMPARE(schedule.Find_Index(QString()), qint16(1));
        QCOMPARE(colEvents().Find_Index(QString()), qint16(0));
    }

    // Positions 0 and 4 give no event. The trace for the bad index joins "Invalid colURLS index"
    // and the number with no space.
    void itemOutOfRangeGivesNone()
    {
        test::TraceCapture trace;
        colEvents schedule;
        QVERIFY(schedule.Read_in_file(file(QStringLiteral("i.txt"), kSchedule)));
        QVERIFY(!schedule.Item(0));
        QVERIFY(!schedule.Item(4));
        QVERIFY(schedule.Item(3));
        QVERIFY(trace.lines().contains(QStringLiteral("Invalid colURLS index4")));
    }

    // A start time of -0.5 or 0 is stored as zero. The optional seventh argument is a key: adding
    // a second event with the same key throws, so the count stays at 3.
    void addKeepsOnlyAPositiveStartTimeAndRefusesADuplicateKey()
    {
        colEvents schedule;
        QVERIFY(schedule.Add(QStringLiteral("Mon"), Date(-0.5), QStringLiteral("a"), QStringLiteral("Ping"), {}, false)
                    ->dStartTime().isZero());
        QVERIFY(schedule.Add(QStringLiteral("Mon"), Date(0), QStringLiteral("a"), QStringLiteral("Ping"), {}, false)
                    ->dStartTime().isZero());
        schedule.Add(QStringLiteral("Mon"), timeSerial(1, 0, 0), QStringLiteral("a"), QStringLiteral("Ping"), {}, false,
                     QStringLiteral("k"));
        QVERIFY_THROWS_EXCEPTION(RuntimeError, schedule.Add(QStringLiteral("Tue"), Date(), QStringLiteral("b"),
                                                            QStringLiteral("Ping"), {}, false, QStringLiteral("k")));
        QCOMPARE(schedule.Count(), 3);
        // Removing by key works once and then throws. Removing position 5 throws when only two
        // events remain.
        schedule.Remove(QStringLiteral("k"));
        QCOMPARE(schedule.Count(), 2);
        QVERIFY_THROWS_EXCEPTION(RuntimeError, schedule.Remove(QStringLiteral("k")));
        QVERIFY_THROWS_EXCEPTION(RuntimeError, schedule.Remove(5));
    }

    // copy_to fills a separate cEvent with all six fields, including a skip flag of true.
    void copyToCopiesAllSixFields()
    {
        colEvents schedule;
        const EventPtr e = schedule.Add(QStringLiteral("Fri"), timeSerial(7, 8, 9), QStringLiteral("c"),
                                        QStringLiteral("Relay"), QStringLiteral("arg"), true);
        cEvent target;
        e->copy_to(target);
        QCOMPARE(target.sDays(), QStringLiteral("Fri"));
        QCOMPARE(target.dStartTime(), timeSerial(7, 8, 9));
        QCOMPARE(target.sClient(), QStringLiteral("c"));
        QCOMPARE(target.sFunction(), QStringLiteral("Relay"));
        QCOMPARE(target.sCommand(), QStringLiteral("arg"));
        QVERIFY(target.SkipField());
    }
};

RLN_TEST_MAIN(TestEvents)
#include "tst_events.moc"
