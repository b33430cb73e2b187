// The first-run settings file: records of a stored option name and its
// value, applied in order to the options.
#include "data/firstrun.h"
#include "data/globals.h"
#include "data/options.h"
#include "support/recorders.h"
#include "support/testmain.h"

#include <QFile>
#include <QTest>

using namespace rln;

namespace {
// Each call replaces the content of VTSyninit.ini in the program home with the given bytes and
// returns its path, so every case reads only its own records.
QString writeFile(const QByteArray& text)
{
    const QString path = test::programHome() + QStringLiteral("/VTSyninit.ini");
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text);
    return path;
}
} // namespace

class TestFirstRun : public QObject {
    Q_OBJECT

private slots:
    void init() { test::resetState(); }

    void recordsAreAppliedInOrder()
    {
        // A record is a quoted name and a quoted value separated by a comma. Lines end in "\r\n"
        // or "\n", and the last record shows that unquoted fields are read too.
        const QString path = writeFile("\"TCPPort\",\"2001\"\r\n"
                                       "\"LoggingOn\",\"True\"\r\n"
                                       "\"ControlFuncArgs\",\"a, b\"\n"
                                       "\"TCPPort\",\"2002\"\r\n"
                                       "ServerName,host.example\r\n");
        COptions o;
        ReadInFile(path, o);
        QCOMPARE(o.TCPPort(), qint32(2002)); // a later record wins
        QVERIFY(o.LoggingOn());
        QCOMPARE(o.ControlFuncArgs(), QStringLiteral("a, b")); // a quoted comma stays in the value
        QCOMPARE(o.Servername(), QStringLiteral("host.example"));
    }

    // A module told to use a port above 32767 listens there, not on the default.
    void portsAbove32767AreTaken()
    {
        // Both numbers are above 32767, so they must be held in an integer wider than a signed
        // 16-bit one to reach the options unchanged.
        const QString path = writeFile("\"ServerPort\",\"41513\"\r\n\"TCPPort\",\"65535\"\r\n");
        COptions o;
        ReadInFile(path, o);
        QCOMPARE(o.ServerPort(), qint32(41513));
        QCOMPARE(o.TCPPort(), qint32(65535));
    }

    void emptyNamesUnknownNamesAndBadValuesChangeNothing()
    {
        // Each TCPPort record here is rejected: not a number, above 65535, zero or negative. The
        // empty and unknown names are traced and skipped.
        const QString path = writeFile("\"\",\"5\"\r\n"
                                       "\"NoSuchOption\",\"7\"\r\n"
                                       "\"TCPPort\",\"many\"\r\n"
                                       "\"TCPPort\",\"99999\"\r\n"
                                       "\"TCPPort\",\"0\"\r\n"
                                       "\"TCPPort\",\"-5\"\r\n"
                                       "\"ServerPort\",\"1200\"\r\n");
        COptions o;
        // The port is set first so that any record taken would show as a change from a known
        // value.
        o.setTCPPort(1001);
        test::TraceCapture trace;
        ReadInFile(path, o);
        QCOMPARE(o.TCPPort(), qint32(1001));
        QCOMPARE(o.ServerPort(), qint32(1200)); // reading went on after the bad ones
        // An empty name is traced with its value rather than applied, and an unknown name falls to
        // the "CASE ElseParam" trace. The end marker shows the whole file was read.
        QVERIFY(trace.contains(QStringLiteral("1(Line  is empty:) 5")));
        QVERIFY(trace.contains(QStringLiteral("CASE ElseParam: NoSuchOption")));
        QVERIFY(trace.contains(QStringLiteral("--End: ReadIn Initial Option Settings--")));
    }

    void unreadableRecordIsReportedAndSkipped()
    {
        // The first line has an opening quote but no closing one and no value. It is reported, and
        // the next line is still applied.
        const QString path = writeFile("\"TCPPort\r\n\"ServerPort\",\"1300\"\r\n");
        COptions o;
        test::TraceCapture trace;
        ReadInFile(path, o);
        QVERIFY(trace.contains(QStringLiteral("ReadInSetting error")));
        QCOMPARE(o.ServerPort(), qint32(1300));
    }

    void fileThatCannotBeOpenedAppliesNothing()
    {
        COptions o;
        test::TraceCapture trace;
        // A file that does not exist is traced as a ReadInSetting error, and no option changes.
        ReadInFile(test::programHome() + QStringLiteral("/no-such-file.ini"), o);
        QVERIFY(trace.contains(QStringLiteral("ReadInSetting error")));
        QCOMPARE(o.TCPPort(), qint32(1001)); // a new object's port
    }
};

RLN_TEST_MAIN(TestFirstRun)
#include "tst_firstrun.moc"
