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
        const QString path = writeFile("\"TCPPort\",\"2001\"\r\n"
                                       "\"LoggingOn\",\"True\"\r\n"
                                       "\"ControlFuncArgs\",\"a, b\"\n"
                                       "\"TCPPort\",\"2002\"\r\n"
                                       "ServerName,host.example\r\n");
        COptions o;
        ReadInFile(path, o);
        QCOMPARE(o.TCPPort(), qint16(2002)); // a later record wins
        QVERIFY(o.LoggingOn());
        QCOMPARE(o.ControlFuncArgs(), QStringLiteral("a, b")); // a quoted comma stays in the value
        QCOMPARE(o.Servername(), QStringLiteral("host.example"));
    }

    void emptyNamesUnknownNamesAndBadValuesChangeNothing()
    {
        const QString path = writeFile("\"\",\"5\"\r\n"
                                       "\"NoSuchOption\",\"7\"\r\n"
                                       "\"TCPPort\",\"many\"\r\n"
                                       "\"TCPPort\",\"99999\"\r\n"
                                       "\"ServerPort\",\"1200\"\r\n");
        COptions o;
        o.setTCPPort(1001);
        test::TraceCapture trace;
        ReadInFile(path, o);
        QCOMPARE(o.TCPPort(), qint16(1001));
        QCOMPARE(o.ServerPort(), qint16(1200)); // reading went on after the bad ones
        QVERIFY(trace.contains(QStringLiteral("1(Line  is empty:) 5")));
        QVERIFY(trace.contains(QStringLiteral("CASE ElseParam: NoSuchOption")));
        QVERIFY(trace.contains(QStringLiteral("--End: ReadIn Initial Option Settings--")));
    }

    void unreadableRecordIsReportedAndSkipped()
    {
        const QString path = writeFile("\"TCPPort\r\n\"ServerPort\",\"1300\"\r\n");
        COptions o;
        test::TraceCapture trace;
        ReadInFile(path, o);
        QVERIFY(trace.contains(QStringLiteral("ReadInSetting error")));
        QCOMPARE(o.ServerPort(), qint16(1300));
    }

    void fileThatCannotBeOpenedAppliesNothing()
    {
        COptions o;
        test::TraceCapture trace;
        ReadInFile(test::programHome() + QStringLiteral("/no-such-file.ini"), o);
        QVERIFY(trace.contains(QStringLiteral("ReadInSetting error")));
        QCOMPARE(o.TCPPort(), qint16(0));
    }
};

RLN_TEST_MAIN(TestFirstRun)
#include "tst_firstrun.moc"
