// The checks of addresses and host names: the address rule, the domain
// against the text of the top-level names (any piece of it), dotted addresses,
// the address of a host by the program's resolver, and the list cleaning.
#include "mail/addresscheck.h"
#include "platform/icmp.h"
#include "support/testmain.h"

#include <QFile>
#include <QTest>

using namespace rln;
using namespace rln::mail;

class AddressCheckTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Names resolve from a hosts file of the test's own, never a name server.
        const QString hosts = test::tempRoot() + QStringLiteral("/hosts");
        QFile f(hosts);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("127.0.0.9 mailhost mailhost.example.com\n");
        f.close();
        qputenv("RALLION_HOSTS_FILE", QFile::encodeName(hosts));
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << QStringLiteral("ops@example.com") << true;
        QTest::newRow("country name") << QStringLiteral("ops@example.co.uk") << true;   // UK: a piece of UKAERO
        QTest::newRow("listed country") << QStringLiteral("ops@example.de") << true;
        QTest::newRow("lower case") << QStringLiteral("ops@Example.Org") << true;
        QTest::newRow("nothing before @") << QStringLiteral("@example.com") << true;
        QTest::newRow("single label") << QStringLiteral("ops@localhost") << false;
        QTest::newRow("two @") << QStringLiteral("a@b@example.com") << false;
        QTest::newRow("no @") << QStringLiteral("example.com") << false;
        QTest::newRow("dotted address") << QStringLiteral("ops@192.168.1.2") << true;
        QTest::newRow("dotted 239") << QStringLiteral("ops@239.1.1.1") << true;
        QTest::newRow("dotted 240") << QStringLiteral("ops@240.1.1.1") << false;
        // The last label is looked for anywhere in the list's text: OM (Oman),
        // RG (a piece of ORG), "M O" (across COM ORG) and the empty label are
        // found; XY and KOM are not.
        QTest::newRow("OM") << QStringLiteral("ops@example.om") << true;
        QTest::newRow("piece of a name") << QStringLiteral("ops@example.rg") << true;
        QTest::newRow("piece across names") << QStringLiteral("ops@example.m o") << true;
        QTest::newRow("XY") << QStringLiteral("ops@example.xy") << false;
        QTest::newRow("not in the text") << QStringLiteral("ops@example.kom") << false;
        QTest::newRow("empty last label") << QStringLiteral("ops@example.") << true;
        QTest::newRow("empty label inside") << QStringLiteral("ops@example..com") << true;
        QTest::newRow("line break in the domain") << QStringLiteral("ops@example.com\r\nBcc: x@example.com") << false;
    }
    void addresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        QCOMPARE(IsValidEmailAddress(address), valid);
    }

    void dottedAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("dotted");
        QTest::newRow("loopback") << QStringLiteral("127.0.0.1") << true;
        QTest::newRow("255 after the first") << QStringLiteral("10.255.255.255") << true;
        QTest::newRow("256") << QStringLiteral("10.256.0.1") << false;
        QTest::newRow("three parts") << QStringLiteral("10.0.1") << false;
        QTest::newRow("five parts") << QStringLiteral("10.0.0.1.2") << false;
        QTest::newRow("not a number") << QStringLiteral("10.0.x.1") << false;
        QTest::newRow("empty part") << QStringLiteral("10..0.1") << false;
    }
    void dottedAddresses()
    {
        QFETCH(QString, text);
        QFETCH(bool, dotted);
        QCOMPARE(IsDottedIP(text), dotted);
    }

    void addressAsNumber()
    {
        // The first part is the lowest byte in memory.
        QCOMPARE(IPToLong(QStringLiteral("192.168.1.2")), quint32(0x0201A8C0));
        QCOMPARE(IPToLong(QStringLiteral("192.168.1")), quint32(0));
    }

    void hostAddressByTheProgramsResolver()
    {
        QString host = QStringLiteral("  mailhost ");
        QCOMPARE(GetIPAddress(host), QStringLiteral("127.0.0.9"));
        QCOMPARE(host, QStringLiteral("mailhost"));   // the caller's name, trimmed
        QString unknown = QStringLiteral("nowhere.example.com");
        QCOMPARE(GetIPAddress(unknown), QString());
        QString dotted = QStringLiteral("127.0.0.5");
        QCOMPARE(GetIPAddress(dotted), QStringLiteral("127.0.0.5"));
        QVERIFY(!GetIPHost().isEmpty());
    }

    void pingOfLoopback()
    {
        platform::IcmpEcho probe;
        if (!probe.open())
            QSKIP("no ICMP socket may be opened here");
        QString host = QStringLiteral("127.0.0.1");
        QString rtt;
        QString size;
        bool match = false;
        QVERIFY(Ping(host, rtt, size, match));
        QCOMPARE(host, QStringLiteral("127.0.0.1"));
        QCOMPARE(size, QStringLiteral("32 bytes"));
        QVERIFY(match);
    }

    void listCleaning()
    {
        QStringList items{QStringLiteral("  a@example.com "), QStringLiteral("\r\nb@exa\tmple.com")};
        CleanAddressList(items);
        QCOMPARE(items, (QStringList{QStringLiteral("a@example.com"), QStringLiteral("b@example.com")}));
    }
};

RLN_TEST_MAIN(AddressCheckTest)
#include "tst_addresscheck.moc"
