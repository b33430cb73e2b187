// The domain's computers from its LDAP directory, against slapd on
// loopback: the names in the directory's order (DNS name, else common name),
// the paged search past a directory's size limit, a directory that stops
// early gives a partial list, and the failures (no server, no such base, a
// password that would go in the clear).
#include "platform/ldapdomain.h"
#include "support/slapdpeer.h"
#include "support/testmain.h"

#include <QTest>

using namespace rln;
using platform::LdapDirectory;
using platform::LdapDomainComputers;

// Each test starts its own slapd on loopback through SlapdPeer, fills it with entries, points
// LdapDomainComputers at it and checks the names list(), complete() and the reason string give
// back.
class TestLdapDomain : public QObject {
    Q_OBJECT

    LdapDirectory directoryOf(const test::SlapdPeer& peer)
    {
        // Only the address and the computers' base are set; the bind account, page size and
        // time-out keep their defaults, so each test changes just what it checks.
        LdapDirectory d;
        d.uri = peer.uri();
        d.base = test::SlapdPeer::kComputers;
        return d;
    }

private slots:
    // Clears the shared test state so that no slot sees what an earlier one left.
    void init() { test::resetState(); }

    void listsTheComputersByTheirDnsNames()
    {
        test::SlapdPeer slapd;
        QVERIFY2(slapd.start(), qPrintable(slapd.error));
        QVERIFY(slapd.addDevice(QStringLiteral("pc1"), QStringLiteral("pc1.example.test")));
        // This device has no DNS name, so it is expected to be listed by its common name.
        QVERIFY(slapd.addDevice(QStringLiteral("printer-room"), QString()));
        QVERIFY2(slapd.addAdComputer(QStringLiteral("WS7"), QStringLiteral("ws7.example.test")), qPrintable(slapd.error));
        // A second object with the same DNS name is listed once.
        QVERIFY(slapd.addDevice(QStringLiteral("pc1-alias"), QStringLiteral("PC1.example.test")));

        LdapDomainComputers provider(directoryOf(slapd));
        QStringList names;
        QString why;
        QVERIFY2(provider.list(QStringLiteral("example.test"), names, why), qPrintable(why));
        // Four objects give three names in the directory's order: the alias's DNS name differs
        // from pc1's only in case, so duplicates are matched without regard to case and the first
        // spelling is kept.
        QCOMPARE(names, (QStringList{QStringLiteral("pc1.example.test"), QStringLiteral("printer-room"),
                                     QStringLiteral("ws7.example.test")}));
        // True here because the search read the whole base without being cut short.
        QVERIFY(provider.complete());
    }

    void defaultsComeFromTheDomainName()
    {
        // With an empty directory, uriFor and baseFor derive the address and base from the domain
        // name alone.
        LdapDomainComputers provider{LdapDirectory{}};
        QCOMPARE(provider.uriFor(QStringLiteral("example.test")), QStringLiteral("ldap://example.test"));
        // Each dot-separated label becomes one dc component: "example.test" gives
        // "dc=example,dc=test".
        QCOMPARE(provider.baseFor(QStringLiteral("example.test")), QStringLiteral("dc=example,dc=test"));
        QStringList names;
        QString why;
        // An empty domain name cannot give an address or a base, so list fails and must still fill
        // in a reason.
        QVERIFY(!provider.list(QString(), names, why));
        QVERIFY(!why.isEmpty());
        // A name that would change the address or the base gives neither.
        for (const QString& bad : {QStringLiteral("example.test,ou=admins"), QStringLiteral("evil.test/??sub"),
                                  QStringLiteral("ex ample.test")}) {
            // A comma, a slash or a space in the name makes both derivations empty, and list names
            // the refusal.
            QVERIFY2(provider.uriFor(bad).isEmpty(), qPrintable(bad));
            QVERIFY2(provider.baseFor(bad).isEmpty(), qPrintable(bad));
            why.clear();
            QVERIFY(!provider.list(bad, names, why));
            QVERIFY2(why.contains(QLatin1String("names none")), qPrintable(why));
        }
        // A name with no dot gives a base of a single component.
        QCOMPARE(provider.baseFor(QStringLiteral("WORKGROUP")), QStringLiteral("dc=WORKGROUP"));

        // The domain's own directory, found by the base from its name.
        test::SlapdPeer slapd;
        QVERIFY2(slapd.start(), qPrintable(slapd.error));
        QVERIFY(slapd.addDevice(QStringLiteral("pc1"), QStringLiteral("pc1.example.test")));
        // Only the address is set; the base is left empty, so list must take it from baseFor on
        // the domain name and still find pc1.
        LdapDirectory byName;
        byName.uri = slapd.uri();
        LdapDomainComputers fromDomain(byName);
        QVERIFY2(fromDomain.list(QStringLiteral("example.test"), names, why), qPrintable(why));
        QCOMPARE(names, QStringList{QStringLiteral("pc1.example.test")});
    }

    void pagesGetPastTheSizeLimit()
    {
        // Five computers; a plain search would stop at two.
        test::SlapdPeer slapd;
        // size.soft and size.hard stop a plain search at two, size.pr caps each page at two, and
        // size.prtotal=unlimited lets a paged search go on past them.
        QVERIFY2(slapd.start(QStringLiteral("slapd"), QStringLiteral("sizelimit size.soft=2 size.hard=2 size.pr=2 "
                                                                     "size.prtotal=unlimited")),
                 qPrintable(slapd.error));
        for (int i = 1; i <= 5; ++i)
            QVERIFY(slapd.addDevice(QStringLiteral("pc%1").arg(i), QStringLiteral("pc%1.example.test").arg(i)));

        LdapDirectory d = directoryOf(slapd);
        // With pages of two, the five entries come back in three pages: 2, 2 and 1.
        d.pageSize = 2;
        LdapDomainComputers provider(d);
        QStringList names;
        QString why;
        QVERIFY2(provider.list(QStringLiteral("example.test"), names, why), qPrintable(why));
        QCOMPARE(names.size(), 5);
        QVERIFY(provider.complete());
    }

    void aDirectoryThatStopsEarlyGivesAPartialList()
    {
        test::SlapdPeer slapd;
        // size.prtotal=2 caps a paged search's total, so the server stops after two of the four
        // entries.
        QVERIFY2(slapd.start(QStringLiteral("slapd"), QStringLiteral("sizelimit size.soft=2 size.hard=2 size.prtotal=2")),
                 qPrintable(slapd.error));
        for (int i = 1; i <= 4; ++i)
            QVERIFY(slapd.addDevice(QStringLiteral("pc%1").arg(i), QStringLiteral("pc%1.example.test").arg(i)));

        LdapDomainComputers provider(directoryOf(slapd));
        QStringList names;
        QString why;
        // Running into the server's limit still counts as success: list returns true with the
        // names it got.
        QVERIFY2(provider.list(QStringLiteral("example.test"), names, why), qPrintable(why));
        QCOMPARE(names.size(), 2);
        // complete() is the only sign to the caller that the list is partial.
        QVERIFY(!provider.complete());
    }

    void failuresSayWhy_data()
    {
        // "what" selects the fault set up below; "reason" is a part that the returned explanation
        // must contain.
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no server") << "port" << "Can't contact LDAP server";
        QTest::newRow("no such base") << "base" << "search failed";
        QTest::newRow("wrong password") << "bind" << "bind refused (Invalid credentials)";
        QTest::newRow("password in the clear") << "clear" << "the password is not sent in the clear";
    }
    void failuresSayWhy()
    {
        QFETCH(QString, what);
        QFETCH(QString, reason);
        test::SlapdPeer slapd;
        QVERIFY2(slapd.start(), qPrintable(slapd.error));
        QVERIFY(slapd.addDevice(QStringLiteral("pc1"), QStringLiteral("pc1.example.test")));
        LdapDirectory d = directoryOf(slapd);
        // A five-second time-out bounds any wait on a server that does not answer.
        d.timeoutSeconds = 5;
        if (what == QLatin1String("port")) {
            // The server is stopped after its address was taken, so nothing listens there.
            slapd.stop();
        } else if (what == QLatin1String("base")) {
            d.base = QStringLiteral("ou=Nowhere,dc=example,dc=test");
        } else if (what == QLatin1String("bind")) {
            // A local socket is protected; over it a wrong password is refused.
            d.uri = slapd.ldapiUri();
            d.bindDn = test::SlapdPeer::kAdmin;
            d.password = QStringLiteral("wrong");
        } else {
            // Right account and password, but over the plain ldap address from directoryOf: the
            // bind is refused before the password is sent.
            d.bindDn = test::SlapdPeer::kAdmin;
            d.password = test::SlapdPeer::kAdminPassword;
        }
        LdapDomainComputers provider(d);
        // The list starts non-empty to show that a failure leaves it empty rather than keeping old
        // names.
        QStringList names{QStringLiteral("left over")};
        QString why;
        QVERIFY(!provider.list(QStringLiteral("example.test"), names, why));
        QVERIFY(names.isEmpty());
        QVERIFY2(why.contains(reason), qPrintable(why));
    }

    void anAccountBindsOverAProtectedConnection()
    {
        test::SlapdPeer slapd;
        QVERIFY2(slapd.start(), qPrintable(slapd.error));
        QVERIFY(slapd.addDevice(QStringLiteral("pc1"), QStringLiteral("pc1.example.test")));
        LdapDirectory d = directoryOf(slapd);
        // Over the local socket the connection counts as protected, so the correct password binds
        // and the search runs.
        d.uri = slapd.ldapiUri();
        d.bindDn = test::SlapdPeer::kAdmin;
        d.password = test::SlapdPeer::kAdminPassword;
        LdapDomainComputers provider(d);
        QStringList names;
        QString why;
        QVERIFY2(provider.list(QStringLiteral("example.test"), names, why), qPrintable(why));
        QCOMPARE(names, QStringList{QStringLiteral("pc1.example.test")});
    }
};

RLN_TEST_MAIN(TestLdapDomain)
#include "tst_ldapdomain.moc"
