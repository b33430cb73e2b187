// The reply handlers of the client-module functions: what each makes of a
// reply, what it tells the host, and the file transfer in segments with its
// bounds.
#include "data/globals.h"
#include "data/localeprofile.h"
#include "data/options.h"
#include "data/settingsstore.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "support/fakemodule.h"
#include "support/recorders.h"
#include "support/recordinghost.h"
#include "support/testmain.h"
#include "timeproto/commandwindow.h"
#include "timeproto/nisttimeset.h"

#include <QFile>
#include <QTest>

using namespace rln;

// Registers TimeReply with Qt's meta-type system so it can be a QTest data column and be fetched
// with QFETCH in heartbeatReplies.
Q_DECLARE_METATYPE(rln::TimeReply)

namespace {

// Stands in for the remote command window and collects everything appended. Tests read text to see
// what reached the window.
struct OutputWindow : CommandOutputWindow {
    QString text;
    void appendOutput(const QString& t) override { text += t; }
};

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened yields "<missing>". A missing file therefore never compares
    // equal to any expected content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every file a transfer may write lies under the program folder; this builds such a path.
QString home(const QString& name) { return platform::programFolder() + QLatin1Char('/') + name; }

// A file outside the program folder that a transfer must never write.
QString outsideTarget() { return test::tempRoot() + QStringLiteral("/rln_escape.txt"); }

} // namespace

class TestClientReplies : public QObject {
    Q_OBJECT

    OutputWindow m_window;

private slots:
    void init()
    {
        // The shared test state and the time-protocol globals are reset first. The window hook and
        // options set after them then start from a known state.
        test::resetState();
        timeproto::resetGlobals();
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_US")));
        LocaleProfile::reset();
        m_window.text.clear();
        // The hook hands the module code this test's window.
        // commandOutputGoesToTheWindowAndEndsTheCommand later clears it to nullptr to test the
        // path without a window.
        timeproto::gRmtCmdWindow = [this] { return &m_window; };
        COptions& o = data::gOptions();
        o.setServerFormat(0);
        o.setSetMinThreshold(500);
        o.setSetMaxThreshold(3600);
        // Removing both transfer bounds makes every test start from the default limits that
        // defaultBoundsAreGenerous checks.
        DeleteSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("FileTransferMaxSegments"));
        DeleteSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("FileTransferMaxBytes"));
    }

    // ---- time check and time set ----

    void timeReplies_data()
    {
        // The reply is made when the row runs: kind "line" is the module's
        // time line, "sntp" an SNTP server reply, anything else the text itself.
        QTest::addColumn<QString>("kind");
        // offsetMs is how far ahead of the local clock the built reply claims to be.
        QTest::addColumn<int>("offsetMs");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("traceLine");
        QTest::newRow("7 s ahead") << "line" << 7000 << 0 << int(status::Accepted) << "";
        QTest::newRow("under the minimum") << "line" << 0 << 0 << int(status::UnderMinimum)
                                           << "....No Time difference No time set";
        // An ERR-T line is not read as a time. It ends with a parse error while the exchange still
        // completes.
        QTest::newRow("not an own line") << "ERR-T 26-12-13 17:45:09" << 0 << 0 << int(status::ParseError)
                                         << "....Error in parsing";
        QTest::newRow("SNTP reply") << "sntp" << 7000 << 2 << int(status::Accepted) << "";
        // With kind "" and format 2, the reply is 48 zero bytes, an SNTP packet with a zero
        // timestamp.
        QTest::newRow("SNTP garbage") << "" << 0 << 2 << int(status::ParseError) << "....Error in parsing";
        // The reply's form says how it is read, not the server format of the
        // operator's time-server settings.
        QTest::newRow("text line, any server format") << "line" << 7000 << 3 << int(status::Accepted) << "";
    }

    void timeReplies()
    {
        QFETCH(QString, kind);
        QFETCH(int, offsetMs);
        QFETCH(int, format);
        QFETCH(int, status);
        QFETCH(QString, traceLine);
        // The server format option is set before the reply is made. Only format 2 below turns the
        // reply into a byte TimeReply.
        data::gOptions().setServerFormat(qint16(format));
        QByteArray reply = kind.toLatin1();
        if (kind == QLatin1String("line"))
            reply = test::moduleTimeLine("OK-T ", offsetMs);
        else if (kind == QLatin1String("sntp"))
            reply = test::sntpServerReply(offsetMs);
        else if (format == 2)
            reply = QByteArray(48, '\0');
        test::TraceCapture trace;
        test::RecordingHost host;
        CNISTtimeset timeset;
        // Format 2 passes raw bytes; every other format passes the reply as Latin-1 text.
        const TimeReply r = format == 2 ? TimeReply(reply) : TimeReply(QString::fromLatin1(reply));
        timeset.ClientTimeArrived(QStringLiteral("127.0.0.2"), r, &host);
        QCOMPARE(timeset.SettingStatus(), qint16(status));
        // Whatever the status, the host first gets set_tree_icon for the sender with
        // Computer_Open, then NISTdone for the same key, and nothing else.
        QCOMPARE(host.members(), (QStringList{QStringLiteral("set_tree_icon"), QStringLiteral("NISTdone")}));
        QCOMPARE(host.calls[0].args, (QStringList{QStringLiteral("127.0.0.2"), QStringLiteral("Computer_Open")}));
        QCOMPARE(host.nistDoneKeys, QStringList{QStringLiteral("127.0.0.2")});
        if (status == status::Accepted) {
            // The module's whole seconds against the receipt time with its milliseconds.
            const double diff = timeset.SettingDifferenceSec() + timeset.SettingDifferenceFrac();
            // The offset was 7 s. The bounds leave room for the module's whole seconds measured
            // against a receipt time with milliseconds.
            QVERIFY2(diff > 5.9 && diff < 7.6, qPrintable(QString::number(diff)));
        }
        const QStringList lines = trace.lines();
        QVERIFY(lines.contains(QStringLiteral("CLIENT TIME ARRIVED Event")));
        QVERIFY(lines.contains(QStringLiteral("CLIENT TIME ARRIVED DONE")));
        // ClientTimeArrived indents this line by nine spaces; ClientTimeSet uses eight, as
        // timeSetReplyEndsTheSameWay checks.
        QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString& l) {
            return l.startsWith(QStringLiteral("         Current System time: "));
        }));
        if (!traceLine.isEmpty())
            QVERIFY2(lines.contains(traceLine), qPrintable(trace.text()));
    }

    void timeSetReplyEndsTheSameWay()
    {
        test::TraceCapture trace;
        test::RecordingHost host;
        CNISTtimeset timeset;
        // An OK-S line is the reply to a time set. It goes through ClientTimeSet, which writes its
        // own trace heading instead of the arrival ones.
        timeset.ClientTimeSet(QStringLiteral("pc1"), QString::fromLatin1(test::moduleTimeLine("OK-S ", 7000)), &host);
        QCOMPARE(timeset.SettingStatus(), status::Accepted);
        QCOMPARE(host.nistDoneKeys, QStringList{QStringLiteral("pc1")});
        const QStringList lines = trace.lines();
        QVERIFY(lines.contains(QStringLiteral("Client Time Set Event")));
        QVERIFY(!lines.contains(QStringLiteral("CLIENT TIME ARRIVED DONE")));
        QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString& l) {
            return l.startsWith(QStringLiteral("        Current System time: ")) && !l.startsWith(QStringLiteral("         "));
        }));
    }

    void hostWithoutTreeStillEndsTheExchange()
    {
        // The service's form has no client tree.
        test::RecordingHost host;
        // The host reports set_tree_icon as absent. Both the time reply and the relay reply must
        // still reach NISTdone, so the key appears twice.
        host.missingMembers << QStringLiteral("set_tree_icon");
        CNISTtimeset timeset;
        timeset.ClientTimeArrived(QStringLiteral("pc1"), QString::fromLatin1(test::moduleTimeLine("OK-T ", 0)), &host);
        timeset.ClientRelay(QStringLiteral("pc1"), QStringLiteral("RELAY ON"), &host);
        QCOMPARE(host.nistDoneKeys, (QStringList{QStringLiteral("pc1"), QStringLiteral("pc1")}));
    }

    // ---- heartbeat ----

    void heartbeatReplies_data()
    {
        QTest::addColumn<TimeReply>("reply");
        QTest::addColumn<bool>("isText");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("upDown");
        QTest::addColumn<QString>("mac");
        // As a datagram, even a reply with an up/down letter and an address gives empty flags.
        // Only text replies are read for flags.
        QTest::newRow("datagram with flags") << TimeReply(QByteArray("OK-H U 00-0C-29-11-22-33")) << false
                                             << int(status::HeartbeatOk) << "" << "";
        QTest::newRow("datagram padded") << TimeReply(QByteArray("OK-H") + QByteArray(44, '\0')) << false
                                         << int(status::HeartbeatOk) << "" << "";
        // A datagram must begin with OK-H. One leading byte before it makes the format unknown.
        QTest::newRow("datagram not OK-H") << TimeReply(QByteArray("XOK-H")) << false << int(status::UnknownFormat)
                                           << "" << "";
        QTest::newRow("text OK-H alone") << TimeReply(QStringLiteral("OK-H")) << true << int(status::HeartbeatOk) << ""
                                         << "";
        QTest::newRow("text up") << TimeReply(QStringLiteral("OK-H U 00-0C-29-11-22-33")) << true
                                 << int(status::HeartbeatOk) << "U" << "00-0C-29-11-22-33";
        QTest::newRow("text without letter") << TimeReply(QStringLiteral("OK-H 00-0C-29-11-22-33")) << true
                                             << int(status::HeartbeatOk) << "" << "00-0C-29-11-22-33";
        // H+ followed by a letter and an address is the module's own heartbeat. Its letter D is
        // passed to the host as well as its address.
        QTest::newRow("text H+ down") << TimeReply(QStringLiteral("H+D 00-0C-29-11-22-33")) << true
                                      << int(status::HeartbeatOk) << "D" << "00-0C-29-11-22-33";
        // Only the module's answer is a heartbeat: what else answered is no module.
        QTest::newRow("any other text") << TimeReply(QStringLiteral("whatever")) << true << int(status::UnknownFormat)
                                        << "" << "";
        QTest::newRow("unknown command") << TimeReply(QStringLiteral("Unknown")) << true << int(status::UnknownFormat)
                                         << "" << "";
    }

    void heartbeatReplies()
    {
        QFETCH(TimeReply, reply);
        QFETCH(bool, isText);
        QFETCH(int, status);
        QFETCH(QString, upDown);
        QFETCH(QString, mac);
        test::RecordingHost host;
        CNISTtimeset timeset;
        // The last argument tells HeartbeatOK whether the reply is text or a datagram, which
        // decides whether flags are read.
        timeset.HeartbeatOK(QStringLiteral("127.0.0.2"), reply, &host, isText);
        QCOMPARE(timeset.SettingStatus(), qint16(status));
        // Each reply, known or not, ends in exactly one HeartbeatDone call carrying the sender and
        // the flags found.
        QCOMPARE(host.members(), QStringList{QStringLiteral("HeartbeatDone")});
        QCOMPARE(host.heartbeats.size(), 1);
        QCOMPARE(host.heartbeats[0].sender, QStringLiteral("127.0.0.2"));
        QCOMPARE(host.heartbeats[0].upDown, upDown);
        QCOMPARE(host.heartbeats[0].mac, mac);
    }

    // Flags that are not whole never reach the client's record. A module's
    // answer to our request still counts as answered; a heartbeat sent
    // unasked (the listener's interpreter) is then no heartbeat at all.
    void heartbeatFlagsThatAreNotWhole_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("unasked");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("upDown");
        QTest::addColumn<QString>("mac");
        const QString cutAnswer = QStringLiteral("OK-H U 00-0C");
        const QString cutHeartbeat = QStringLiteral("H+U 00-0C-29");
        const QString withLineEnd = QStringLiteral("H+U 00-11-22-33-44-55\r\n");
        QTest::newRow("answer cut short") << cutAnswer << false << int(status::HeartbeatOk) << "" << "";
        // With flags required, a cut address makes the whole reply unknown. Without them it still
        // counts as an answer, only with empty flags.
        QTest::newRow("unasked answer cut short") << cutAnswer << true << int(status::UnknownFormat) << "" << "";
        QTest::newRow("heartbeat cut short") << cutHeartbeat << false << int(status::HeartbeatOk) << "" << "";
        QTest::newRow("unasked heartbeat cut short") << cutHeartbeat << true << int(status::UnknownFormat) << "" << "";
        // An address with a seventh group is not whole either, so its flags are dropped too.
        QTest::newRow("answer with more than an address")
            << QStringLiteral("OK-H U 00-0C-29-11-22-33-44") << false << int(status::HeartbeatOk) << "" << "";
        // The trailing CR LF is removed before the address is checked, so the full six groups
        // still pass.
        QTest::newRow("unasked, its line end left out")
            << withLineEnd << true << int(status::HeartbeatOk) << "U" << "00-11-22-33-44-55";
        QTest::newRow("unasked whole") << QStringLiteral("H+D 00-0C-29-11-22-33") << true << int(status::HeartbeatOk)
                                       << "D" << "00-0C-29-11-22-33";
    }

    void heartbeatFlagsThatAreNotWhole()
    {
        QFETCH(QString, text);
        QFETCH(bool, unasked);
        QFETCH(int, status);
        QFETCH(QString, upDown);
        QFETCH(QString, mac);
        test::RecordingHost host;
        CNISTtimeset timeset;
        // Required flags stand for the unasked heartbeat; not required, for an answer to a
        // request.
        timeset.setHeartbeatFlagsRequired(unasked);
        timeset.HeartbeatOK(QStringLiteral("127.0.0.2"), TimeReply(text), &host, true);
        QCOMPARE(timeset.SettingStatus(), qint16(status));
        QCOMPARE(host.heartbeats.size(), 1);
        QCOMPARE(host.heartbeats[0].upDown, upDown);
        QCOMPARE(host.heartbeats[0].mac, mac);
    }

    // ---- remote command and relay ----

    void commandDoneEndsTheExchange()
    {
        test::RecordingHost host;
        CNISTtimeset timeset;
        // A reply starting OK-C is the end of a command. It ends the exchange and writes nothing
        // to the window.
        timeset.ClientCommand(QStringLiteral("pc1"), QStringLiteral("OK-C finished"), &host, QStringLiteral("dir"));
        QCOMPARE(host.members(), (QStringList{QStringLiteral("set_tree_icon"), QStringLiteral("NISTdone")}));
        QVERIFY(m_window.text.isEmpty());
    }

    void commandOutputGoesToTheWindowAndEndsTheCommand()
    {
        // The reply is read whole: its output has all come.
        test::RecordingHost host;
        CNISTtimeset timeset;
        // The reply text goes to the window unchanged, line ends included, and the exchange ends
        // after it.
        timeset.ClientCommand(QStringLiteral("pc1"), QStringLiteral("line 1\r\nline 2\r\n"), &host, QStringLiteral("dir"));
        QCOMPARE(m_window.text, QStringLiteral("line 1\r\nline 2\r\n"));
        QCOMPARE(host.members(), (QStringList{QStringLiteral("set_tree_icon"), QStringLiteral("NISTdone")}));
        // Without a window the output only goes to the trace.
        timeproto::gRmtCmdWindow = nullptr;
        timeset.ClientCommand(QStringLiteral("pc1"), QStringLiteral("line 3"), &host, QStringLiteral("dir"));
        QCOMPARE(host.nistDoneKeys, (QStringList{QStringLiteral("pc1"), QStringLiteral("pc1")}));
    }

    void relayStatus()
    {
        test::RecordingHost host;
        CNISTtimeset timeset;
        // The word after RELAY becomes the relay status.
        timeset.ClientRelay(QStringLiteral("pc1"), QStringLiteral("RELAY ON"), &host);
        QCOMPARE(timeset.OmnStatus(), QStringLiteral("ON"));
        // A reply of one word leaves the status and still ends the exchange.
        timeset.ClientRelay(QStringLiteral("pc1"), QStringLiteral("RELAY"), &host);
        QCOMPARE(timeset.OmnStatus(), QStringLiteral("ON"));
        QCOMPARE(host.nistDoneKeys.size(), 2);
    }

    // ---- file transfer ----

    void threeSegmentTransfer()
    {
        // The transfer's command, as its exchanges carry it from segment to segment.
        const QString command = QStringLiteral("rln_getfile c:\\log.txt in.txt");
        // With two names after rln_getfile, the second is the local name, written under the
        // program folder.
        const QString target = home(QStringLiteral("in.txt"));
        QFile::remove(target);
        test::RecordingHost host;
        CNISTtimeset timeset;
        const QString key = QStringLiteral("127.0.0.2");
        timeset.ClientCommand(key, QStringLiteral("first\r\n"), &host, command);
        QCOMPARE(fileBytes(target), QByteArray("first\r\n"));
        // QStringLiteral holds U+00E9. The file gets the single byte 0xE9 next, so segments are
        // written as Latin-1, not UTF-8.
        timeset.ClientCommand(key, QStringLiteral("second\xe9"), &host, command);
        // An OK-C at the end of a segment is cut from the data, yet the transfer goes on: a third
        // DoConnect is still asked for.
        timeset.ClientCommand(key, QStringLiteral("thirdOK-C"), &host, command);
        QCOMPARE(fileBytes(target), QByteArray("first\r\nsecond\xe9third"));
        QCOMPARE(host.members(), QStringList(3, QStringLiteral("DoConnect")));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(host.calls[i].args, (QStringList{key, key, QStringLiteral("rln_getfile.") + QString::number(i + 1)}));
        QCOMPARE(timeset.transferSegment(), qint16(3));
        // The reply to the last request ends the transfer without touching the file.
        timeset.ClientCommand(key, QStringLiteral("OK-C"), &host, command);
        QCOMPARE(host.nistDoneKeys, QStringList{key});
        QCOMPARE(fileBytes(target), QByteArray("first\r\nsecond\xe9third"));
        // The output window shows everything that came.
        QVERIFY(m_window.text.startsWith(QStringLiteral("first\r\nsecond")));
    }

    void firstSegmentReplacesAnOldFile()
    {
        const QString target = home(QStringLiteral("report.txt"));
        {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("an older and longer content");
        }
        test::RecordingHost host;
        CNISTtimeset timeset;
        // With one name, that name is also the local one. The first segment truncates the old file
        // instead of appending to it.
        timeset.ClientCommand(QStringLiteral("pc1"), QStringLiteral("new"), &host, QStringLiteral("rln_getfile report.txt"));
        QCOMPARE(fileBytes(target), QByteArray("new"));
    }

    void remoteNameNeverLeavesTheProgramFolder_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("written");
        QTest::newRow("windows path") << "rln_getfile c:\\logs\\report.txt" << "report.txt";
        // Only the last part of the name is used, so ../ steps and drive prefixes cannot place the
        // file outside the program folder.
        QTest::newRow("climbing path") << "rln_getfile ../../../escape.txt" << "escape.txt";
        // An absolute path outside the program folder, inside this run's own folder.
        QTest::newRow("absolute path") << QStringLiteral("rln_getfile ") + outsideTarget() << "rln_escape.txt";
    }

    void remoteNameNeverLeavesTheProgramFolder()
    {
        QFETCH(QString, command);
        QFETCH(QString, written);
        QFile::remove(outsideTarget());
        test::RecordingHost host;
        CNISTtimeset timeset;
        timeset.ClientCommand(QStringLiteral("pc1"), QStringLiteral("data"), &host, command);
        // The data lands under the program folder under the remote name's last part.
        QCOMPARE(fileBytes(home(written)), QByteArray("data"));
        QVERIFY(!QFile::exists(outsideTarget()));
        QVERIFY(!QFile::exists(platform::programFolder() + QStringLiteral("/../escape.txt")));
    }

    void failedSegmentIsLostButTheTransferGoesOn()
    {
        test::TraceCapture trace;
        test::RecordingHost host;
        CNISTtimeset timeset;
        // The local name has folders that do not exist. The write fails and is traced, but the
        // segment is counted and the next one still asked for.
        timeset.ClientCommand(QStringLiteral("pc1"), QStringLiteral("segment"), &host,
                              QStringLiteral("rln_getfile c:\\log.txt no/such/folder/log.txt"));
        QVERIFY2(trace.contains(QStringLiteral("Save to file: invalid file: ") + home(QStringLiteral("no/such/folder/log.txt"))),
                 qPrintable(trace.text()));
        QCOMPARE(timeset.transferSegment(), qint16(1));
        QCOMPARE(host.members(), QStringList{QStringLiteral("DoConnect")});

        // A remote name that names no file writes nothing anywhere.
        CNISTtimeset other;
        // A name of .. has no file part left. It is traced as invalid and nothing is written.
        other.ClientCommand(QStringLiteral("pc1"), QStringLiteral("segment"), &host, QStringLiteral("rln_getfile .."));
        QVERIFY(trace.contains(QStringLiteral("Save to file: invalid file: ..")));
    }

    void segmentFloodStopsAtTheBound_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("written");
        QTest::newRow("segments") << "FileTransferMaxSegments" << "5" << 5;
        // Each reply is four bytes. Against a 10-byte bound, two segments (8 bytes) fit and a
        // third (12) would pass it, so two are written.
        QTest::newRow("bytes") << "FileTransferMaxBytes" << "10" << 2;
    }

    void segmentFloodStopsAtTheBound()
    {
        QFETCH(QString, setting);
        QFETCH(QString, value);
        QFETCH(int, written);
        SaveSetting(data::gProgramTitle, QStringLiteral("Settings"), setting, value);
        // The operator's own run on one client: the box tells why.
        data::gOptions().setControlMode(1);
        data::gOptions().setSettingMode(2);
        test::RecordingPresenter presenter;
        test::RecordingHost host;
        CNISTtimeset timeset;
        // A module that never says "OK-C".
        for (int i = 0; i < 20 && host.nistDoneKeys.isEmpty(); ++i)
            timeset.ClientCommand(QStringLiteral("pc1"), QStringLiteral("abcd"), &host, QStringLiteral("rln_getfile flood.bin"));
        QCOMPARE(fileBytes(home(QStringLiteral("flood.bin"))), QByteArray("abcd").repeated(written));
        QCOMPARE(host.count(QStringLiteral("DoConnect")), written);
        QCOMPARE(host.nistDoneKeys, QStringList{QStringLiteral("pc1")});
        // A transfer stopped at a bound ends with its own status and one box naming the number of
        // segments written.
        QCOMPARE(timeset.SettingStatus(), status::TransferStopped);
        QCOMPARE(presenter.shown.size(), 1);
        QVERIFY(presenter.shown[0].text.contains(QStringLiteral("was stopped after ") + QString::number(written)));
    }

    // In a timed run (or the unattended once mode) nobody closes a box: the
    // stop is logged and the run goes on with the next client.
    void stoppedTransferInATimedRunShowsNoBox_data()
    {
        QTest::addColumn<int>("controlMode");
        QTest::addColumn<int>("settingMode");
        QTest::newRow("polling") << 3 << 2;
        QTest::newRow("once mode") << 1 << 0;
    }
    void stoppedTransferInATimedRunShowsNoBox()
    {
        QFETCH(int, controlMode);
        QFETCH(int, settingMode);
        SaveSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("FileTransferMaxSegments"),
                    QStringLiteral("1"));
        COptions& o = data::gOptions();
        o.setControlMode(controlMode);
        o.setSettingMode(qint16(settingMode));
        o.setLoggingEvntOn(true);
        o.setLoggingEvntFileName(home(QStringLiteral("evntfile.txt")));
        test::RecordingPresenter presenter;
        test::RecordingHost host;
        CNISTtimeset timeset;
        // With a bound of one segment, the first reply is written and the second stops the
        // transfer.
        for (int i = 0; i < 2; ++i)
            timeset.ClientCommand(QStringLiteral("pc1"), QStringLiteral("abcd"), &host, QStringLiteral("rln_getfile flood.bin"));
        QCOMPARE(timeset.SettingStatus(), status::TransferStopped);
        QCOMPARE(host.nistDoneKeys, QStringList{QStringLiteral("pc1")});
        QVERIFY(presenter.shown.isEmpty());
        // In these modes the stop message goes to the event log file instead of a box.
        QVERIFY(fileBytes(home(QStringLiteral("evntfile.txt"))).contains("was stopped after 1 segments"));
    }

    void defaultBoundsAreGenerous()
    {
        const TransferLimits limits = transfer_limits();
        // Default bounds: 10000 segments and 256 MiB (268435456 bytes).
        QCOMPARE(limits.maxSegments, 10000);
        QCOMPARE(limits.maxBytes, qint64(256) * 1024 * 1024);
        // The segment number is 16-bit: a larger setting is held to it.
        SaveSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("FileTransferMaxSegments"),
                    QStringLiteral("100000"));
        // 100000 is held to 32767, the largest signed 16-bit value, which the segment counter can
        // hold.
        QCOMPARE(transfer_limits().maxSegments, 32767);
    }
};

RLN_TEST_MAIN(TestClientReplies)
#include "tst_clientreplies.moc"
