// The code and name tables and the dotted-address test.
#include "data/conversion.h"
#include "data/localeprofile.h"
#include "support/recorders.h"
#include "support/testmain.h"

#include <QTest>

using namespace rln;

// Each slot checks the lookup functions of data/conversion against fixed expected values. init
// calls test::resetState before every slot, so each slot starts from the same state.
class TestConversion : public QObject {
    Q_OBJECT

private slots:
    void init() { test::resetState(); }

    // Index i pairs with names[i] and ports[i], so the loop checks index to name, name to index
    // and name to default port for indices 0 to 4.
    void protocols()
    {
        const QStringList names{"NIST", "Daytime", "SNTP", "Time-TCP", "Time-UDP"};
        const QList<int> ports{13, 13, 123, 37, 37};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(protocol_name(qint16(i)), names[i]);
            QCOMPARE(protocol_number(names[i]), qint16(i));
            QCOMPARE(protocol_default_port(names[i]), qint16(ports[i]));
        }
        // An index past either end of the table gives an empty string rather than a name.
        QCOMPARE(protocol_name(5), QString());
        QCOMPARE(protocol_name(-1), QString());
        // Names match with letter case, so "sntp" is not "SNTP". The miss gives 0, which is also
        // the index of "NIST", so 0 alone does not show that the name was found.
        QCOMPARE(protocol_number(QStringLiteral("sntp")), qint16(0));
        // The capture is created before the call so that the trace line written for the unknown
        // name is recorded.
        test::TraceCapture trace;
        QCOMPARE(protocol_default_port(QStringLiteral("sntp")), qint16(0));
        QVERIFY(trace.contains(QStringLiteral("Unknown protocol: sntp")));
    }

    // Character i of codes is the one-letter code for index i. For example, index 3 gives "F" and
    // index 6 gives "-". Each row checks the code, the name and the index in both directions.
    void functionsByIndex()
    {
        const QString codes = QStringLiteral("HTSFCX-PWD");
        for (int i = 0; i < 10; ++i) {
            QString name, desc;
            const QString code = func_from_index(qint16(i), &name, &desc);
            QCOMPARE(code, QString(codes[i]));
            QCOMPARE(func_name_from_code(code), name);
            QCOMPARE(func_code(name), code);
            QCOMPARE(func_index(code), qint16(i));
            QCOMPARE(func_index(name), qint16(i));
        }
        QString name, desc;
        QCOMPARE(func_from_index(3, &name, &desc), QStringLiteral("F"));
        QCOMPARE(name, QStringLiteral("Force time set"));
        QCOMPARE(desc, QStringLiteral("forced client timeset"));
        // Index 10 is past the table. The code is empty, and the out-parameters are still
        // overwritten: name becomes "?" and desc, which held "forced client timeset" from the call
        // above, becomes empty.
        QCOMPARE(func_from_index(10, &name, &desc), QString());
        QCOMPARE(name, QStringLiteral("?"));
        QCOMPARE(desc, QString());
    }

    // "(none)", "-" and "?" all resolve to index 6, the same index as code "-". Lookups are
    // case-sensitive, so "ping" and the lowercase code "h" miss. Empty and unknown text give -1.
    void functionLookUpsAndFallbacks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("index");
        QTest::newRow("(none)") << "(none)" << 6;
        QTest::newRow("-") << "-" << 6;
        QTest::newRow("?") << "?" << 6;
        QTest::newRow("Ping") << "Ping" << 7;
        QTest::newRow("ping") << "ping" << -1;
        QTest::newRow("h") << "h" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("unknown name") << "Reboot" << -1;
    }

    void functionLookUpsAndFallbacks()
    {
        QFETCH(QString, text);
        QFETCH(int, index);
        QCOMPARE(func_index(text), qint16(index));
    }

    void keywordsAndNames()
    {
        // Keywords are not made by simply removing spaces: "Force time set" gives "ForceTime", not
        // "ForceTimeSet".
        QCOMPARE(func_keyword(QStringLiteral("Check time")), QStringLiteral("CheckTime"));
        QCOMPARE(func_keyword(QStringLiteral("Set time")), QStringLiteral("SetTime"));
        QCOMPARE(func_keyword(QStringLiteral("Force time set")), QStringLiteral("ForceTime"));
        QCOMPARE(func_keyword(QStringLiteral("Ping")), QStringLiteral("Ping"));
        // A miss in either direction gives "?", not an empty string.
        QCOMPARE(func_name_from_code(QStringLiteral("Z")), QStringLiteral("?"));
        QCOMPARE(func_code(QStringLiteral("ping")), QStringLiteral("?"));
    }

    void statusAndType()
    {
        // Only -1, 1 and 2 have status names. Any other value, such as 0, is shown as "Unknown - "
        // followed by the number.
        QCOMPARE(status_name(-1), QStringLiteral("Inactive"));
        QCOMPARE(status_name(1), QStringLiteral("Active"));
        QCOMPARE(status_name(2), QStringLiteral("Passive"));
        QCOMPARE(status_name(0), QStringLiteral("Unknown - 0"));
        QCOMPARE(status_from_name(QStringLiteral("Passive")), qint16(2));
        // The two reverse lookups fail differently: a status miss gives 0, while a client-type
        // miss gives -1. Both compare names with letter case.
        QCOMPARE(status_from_name(QStringLiteral("active")), qint16(0));
        QCOMPARE(client_type_name(1), QStringLiteral("Client"));
        QCOMPARE(client_type_name(3), QStringLiteral("Unknown - 3"));
        QCOMPARE(client_type_from_name(QStringLiteral("Client")), qint16(1));
        QCOMPARE(client_type_from_name(QStringLiteral("client")), qint16(-1));
        QCOMPARE(column_title(QStringLiteral("timdf")), QStringLiteral("Sec Diff"));
        QCOMPARE(column_title(QStringLiteral("cliPl")), QStringLiteral("Client Protocol"));
        // Column titles are keyed by the exact short column key, so "clipl" misses where "cliPl"
        // matches.
        QCOMPARE(column_title(QStringLiteral("clipl")), QString());
    }

    // The listed codes have fixed texts. Any other code, including a negative one, is shown as
    // "Error Code: " followed by the number.
    void resultTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "Clock setting made";
        QTest::newRow("3") << 3 << "Dates changed. Setting date";
        QTest::newRow("5") << 5 << "Time difference too small";
        QTest::newRow("7") << 7 << "Timecheck OK";
        QTest::newRow("9") << 9 << "Time conversion error";
        QTest::newRow("100") << 100 << "Server error";
        QTest::newRow("200") << 200 << "String was corrupt or format was wrong";
        QTest::newRow("15") << 15 << "Error Code: 15";
        QTest::newRow("-1") << -1 << "Error Code: -1";
    }

    void resultTexts()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(result_text(qint16(code)), text);
    }

    void dottedAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isAddress");
        QTest::newRow("loopback") << "127.0.0.1" << true;
        QTest::newRow("parts above 255") << "999.300.1.1" << true;
        QTest::newRow("three parts") << "10.0.1" << false;
        QTest::newRow("five parts") << "10.0.0.1.5" << false;
        QTest::newRow("empty part") << "10..0.1" << false;
        QTest::newRow("four digits") << "1000.0.0.1" << false;
        QTest::newRow("name") << "server.example.com" << false;
        QTest::newRow("letters") << "10.a.0.1" << false;
    }

    void dottedAddresses()
    {
        QFETCH(QString, text);
        QFETCH(bool, isAddress);
        QCOMPARE(is_IP_address(text), isAddress);
    }
};

// The test class is declared with Q_OBJECT inside this .cpp, so its moc output is included after
// it.
RLN_TEST_MAIN(TestConversion)
#include "tst_conversion.moc"
