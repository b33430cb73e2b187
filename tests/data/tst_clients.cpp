// The client directory: the record layout of the client list file, keys by
// name and by address, duplicates, bad lines, saving, and the searches.
#include "data/clients.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/recordfile.h"
#include "support/fileutil.h"
#include "support/recorders.h"
#include "support/testmain.h"

#include <QFile>
#include <QTest>

using namespace rln;

namespace {

// Written by hand in the record layout.
const QByteArray kClientList =
    "1,1,0,\"pc-one\",\"127.168.1.10\",\"00:0C:29:11:22:33\",\"front desk\",2.5,#2006-03-15 12:34:56#,1,#2006-03-15#\r\n"
    "2,1,2,\"pc-two\",\"127.168.1.11\",\"\",\"\",-0.25,#00:00:00#,-1,#2007-01-02 03:04:05#\r\n"
    "3,1,0,\"pc-three\",\"127.10.0.3\",\"\",\"no, commas, matter\",1E-08,#2006-03-15#,2,#00:00:00#\r\n";

// Only builds the name under test::tempRoot() and creates nothing, so tests use it for files that
// a save must write or that must not exist yet.
QString path(const QString& name) { return test::tempRoot() + QLatin1Char('/') + name; }

// Writes the bytes and hands back their path, so a test can pass the result straight to
// Read_in_file.
QString file(const QString& name, const QByteArray& bytes)
{
    const QString p = path(name);
    test::writeBytes(p, bytes);
    return p;
}

// Records what fill_cbo does to a combo box: the items in the order they were added and the last
// text set. The text starts as "untouched" so a test can tell whether setText was called at all,
// and clear() empties the items so a second fill does not append to the first.
class ListCombo : public ComboList {
public:
    void clear() override { items.clear(); }
    void addItem(const QString& t) override { items << t; }
    void setText(const QString& t) override { text = t; }
    QStringList items;
    QString text = QStringLiteral("untouched");
};

} // namespace

class TestClients : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init before every test function, and once for each data row, so each one
    // starts from test::resetState() and not from what an earlier test left behind.
    void init() { test::resetState(); }

    // Reads the hand-written list keyed by address and checks each of the eleven stored fields of
    // the first client. It also checks the three date forms: date and time, date only, and
    // "#00:00:00#", which reads as a zero date.
    void handWrittenListLoadsEveryField()
    {
        // Records the message boxes shown while it lives; none may appear for a list that reads
        // whole.
        test::RecordingPresenter user;
        colClients clients;
        // The second argument picks the key: 0 keys by address and 1 by name, as the rows of
        // keysByNameAndByAddress_data show.
        QVERIFY(clients.Read_in_file(file(QStringLiteral("clients.txt"), kClientList), 0));
        QCOMPARE(clients.Count(), 3);
        QVERIFY(user.shown.isEmpty());

        // An integer look-up is by 1-based position in file order, so Item(1) is the first line's
        // client.
        const ClientPtr a = clients.Item(1);
        QCOMPARE(a->nClientID(), qint32(1));
        QCOMPARE(a->nClientType(), qint16(1));
        QCOMPARE(a->nClientProtocol(), qint16(0));
        QCOMPARE(a->sIPname(), QStringLiteral("pc-one"));
        QCOMPARE(a->sIPAddr(), QStringLiteral("127.168.1.10"));
        QCOMPARE(a->sMACaddr(), QStringLiteral("00:0C:29:11:22:33"));
        QCOMPARE(a->sNotes(), QStringLiteral("front desk"));
        // Exact float comparisons hold here because 2.5 and -0.25 are exact in binary, and "1E-08"
        // and 1e-8f round to the same float.
        QCOMPARE(a->uLastSettingDiff(), 2.5f);
        QCOMPARE(a->dLastSettingDate(), Date::fromParts(2006, 3, 15, 12, 34, 56));
        QCOMPARE(a->nStatus(), qint16(1));
        QCOMPARE(a->dStatusDate(), Date::fromParts(2006, 3, 15));
        // The key follows the read's key type, 0 here, so it is the address and not the name.
        QCOMPARE(a->sKey(), QStringLiteral("127.168.1.10"));
        // Not kept in the file: zero or empty after a read.
        QCOMPARE(a->lContactDelaymsec(), 0);
        QCOMPARE(a->sglTimeDiffSec(), 0.0f);
        QCOMPARE(a->nContactCount(), qint16(0));
        QVERIFY(a->dLastWarningDate().isZero());
        QCOMPARE(a->nWarningCnt(), qint16(0));
        QVERIFY(a->dContactDate().isZero());
        QCOMPARE(a->uLastSettingAccuracy(), 0.0f);
        QVERIFY(a->dTimeDiffDate().isZero());

        // A string look-up goes by key; with key type 0 that key is the address.
        const ClientPtr b = clients.Item(QStringLiteral("127.168.1.11"));
        QCOMPARE(b->nClientProtocol(), qint16(2));
        QCOMPARE(b->uLastSettingDiff(), -0.25f);
        QVERIFY(b->dLastSettingDate().isZero());
        QCOMPARE(b->nStatus(), qint16(-1));
        QCOMPARE(b->dStatusDate(), Date::fromParts(2007, 1, 2, 3, 4, 5));
        QVERIFY(b->sMACaddr().isEmpty());

        const ClientPtr c = clients.Item(3);
        // The quoted field keeps its commas, so fields are split only outside quotes.
        QCOMPARE(c->sNotes(), QStringLiteral("no, commas, matter"));
        QCOMPARE(c->uLastSettingDiff(), 1e-8f);
        QVERIFY(c->dStatusDate().isZero());
    }

    // The written bytes must equal the input exactly: CRLF endings, quoting, "1E-08" and "-0.25",
    // and each of the three date forms are written back as they were read.
    void savingAgainGivesTheSameBytes()
    {
        colClients clients;
        QVERIFY(clients.Read_in_file(file(QStringLiteral("in.txt"), kClientList), 1));
        const QString out = path(QStringLiteral("out.txt"));
        clients.SavetoDisk(out);
        QCOMPARE(test::readBytes(out), kClientList);
    }

    // Client numbers go past 32,767: a list of 100,000 loads whole, lists
    // every client and saves back byte for byte.
    void listOf100000ClientsLoadsAndSavesWhole()
    {
        // Each line averages under 80 bytes, so reserving that much avoids growing the array
        // 100,000 times.
        QByteArray text;
        text.reserve(100000 * 80);
        // The address is built from i's three low bytes, so every line has its own key; for
        // example 100000 is 0x0186A0, which gives 127.1.134.160.
        for (int i = 1; i <= 100000; ++i)
            text += QStringLiteral("%1,1,0,\"pc-%1\",\"127.%2.%3.%4\",\"\",\"\",0,#00:00:00#,1,#2026-01-02 03:04:05#\r\n")
                        .arg(i)
                        .arg(i >> 16)
                        .arg((i >> 8) & 255)
                        .arg(i & 255)
                        .toLatin1();
        colClients clients;
        QVERIFY(clients.Read_in_file(file(QStringLiteral("big.txt"), text), 0));
        QCOMPARE(clients.Count(), 100000);
        // The qint64 overload reaches position 100000, well past the 16-bit range.
        QCOMPARE(clients.Item(qint64(100000))->nClientID(), qint32(100000));
        QCOMPARE(clients.Item(qint64(100000))->sIPname(), QStringLiteral("pc-100000"));
        // cbo_items(0) starts with "<all>" and then lists every client, hence 100,001 entries.
        QCOMPARE(clients.cbo_items(0).size(), 100001); // "<all>" and every client
        // A client added to the full list takes the next number.
        qint32 id = 0;
        bool dup = false;
        QVERIFY(clients.Add(id, 1, 0, QStringLiteral("extra"), QStringLiteral("127.9.9.9"), QString(), 0.0f, Date(), 1,
                            Date(), QString(), dup, QStringLiteral("127.9.9.9")));
        QCOMPARE(id, qint32(100001));
        // The extra client is removed by key so that the save can be compared byte for byte with
        // the generated text.
        clients.Remove(QStringLiteral("127.9.9.9"));
        const QString out = path(QStringLiteral("big-out.txt"));
        QVERIFY(clients.SavetoDisk(out));
        QVERIFY(test::readBytes(out) == text);
    }

    // Writes one client made by Add and reads it back. The odd seconds, the 1999 and 2026 years
    // and the negative fraction in the difference check that no field is rounded or shifted on the
    // way out and back in.
    void savedAndReadBackGivesAllElevenFields()
    {
        colClients clients;
        qint32 id = 7;
        bool dup = false;
        const Date set = Date::fromParts(2026, 12, 31, 23, 59, 58);
        const Date status = Date::fromParts(1999, 1, 1, 0, 0, 1);
        clients.Add(id, 1, 2, QStringLiteral("name"), QStringLiteral("127.2.3.4"), QStringLiteral("a note"), -1234.5f, set,
                    2, status, QStringLiteral("aa-bb"), dup);
        const QString p = path(QStringLiteral("roundtrip.txt"));
        clients.SavetoDisk(p);
        colClients back;
        // Read keyed by address, so Item(1) is the only record; the original ID 7 survives the
        // round trip.
        QVERIFY(back.Read_in_file(p, 0));
        QCOMPARE(back.Count(), 1);
        const ClientPtr c = back.Item(1);
        QCOMPARE(c->nClientID(), qint32(7));
        QCOMPARE(c->nClientType(), qint16(1));
        QCOMPARE(c->nClientProtocol(), qint16(2));
        QCOMPARE(c->sIPname(), QStringLiteral("name"));
        QCOMPARE(c->sIPAddr(), QStringLiteral("127.2.3.4"));
        QCOMPARE(c->sNotes(), QStringLiteral("a note"));
        QCOMPARE(c->uLastSettingDiff(), -1234.5f);
        QCOMPARE(c->dLastSettingDate(), set);
        QCOMPARE(c->nStatus(), qint16(2));
        QCOMPARE(c->dStatusDate(), status);
        QCOMPARE(c->sMACaddr(), QStringLiteral("aa-bb"));
    }

    // Each row gives a key type, a key that must find client 2 and a key that must miss. The third
    // row shows that name keys match in any letter case.
    void keysByNameAndByAddress_data()
    {
        QTest::addColumn<qint16>("keyByName");
        QTest::addColumn<QString>("found");
        QTest::addColumn<QString>("notFound");
        QTest::newRow("by address") << qint16(0) << QStringLiteral("127.168.1.11") << QStringLiteral("pc-two");
        QTest::newRow("by name") << qint16(1) << QStringLiteral("pc-two") << QStringLiteral("127.168.1.11");
        QTest::newRow("by name, other letter case") << qint16(1) << QStringLiteral("PC-Two") << QStringLiteral("127.168.1.11");
    }

    void keysByNameAndByAddress()
    {
        QFETCH(qint16, keyByName);
        QFETCH(QString, found);
        QFETCH(QString, notFound);
        // Collects the trace; a failed look-up writes "colClients Get Item, key: …, error: …"
        // there.
        test::TraceCapture trace;
        colClients clients;
        QVERIFY(clients.Read_in_file(file(QStringLiteral("keys.txt"), kClientList), keyByName));
        const ClientPtr c = clients.Item(found);
        QVERIFY(c);
        QCOMPARE(c->nClientID(), qint32(2));
        // Compared without regard to case, since found may be "PC-Two" while the stored key is
        // "pc-two".
        QCOMPARE(c->sKey().compare(found, Qt::CaseInsensitive), 0);
        // A missed look-up gives a null pointer rather than throwing.
        QVERIFY(!clients.Item(notFound));
        QVERIFY(trace.contains(QStringLiteral("colClients Get Item, key: ") + notFound + QStringLiteral(", error: ")));
        // The record is shared: a change through one look-up is seen by the next.
        c->setnContactCount(5);
        QCOMPARE(clients.Item(2)->nContactCount(), qint16(5));
    }

    void duplicateKeyIsLeftOutAndReadingGoesOn_data()
    {
        QTest::addColumn<qint16>("keyByName");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("key");
        QTest::newRow("same name") << qint16(1)
                                   << QByteArray("1,1,0,\"pc\",\"127.10.0.1\",\"\",\"\",0,#00:00:00#,1,#00:00:00#\r\n"
                                                 "2,1,0,\"pc\",\"127.10.0.2\",\"\",\"\",0,#00:00:00#,1,#00:00:00#\r\n"
                                                 "3,1,0,\"other\",\"127.10.0.3\",\"\",\"\",0,#00:00:00#,1,#00:00:00#\r\n")
                                   << QStringLiteral("pc");
        QTest::newRow("same address") << qint16(0)
                                      << QByteArray("1,1,0,\"a\",\"127.10.0.1\",\"\",\"\",0,#00:00:00#,1,#00:00:00#\r\n"
                                                    "2,1,0,\"b\",\"127.10.0.1\",\"\",\"\",0,#00:00:00#,1,#00:00:00#\r\n"
                                                    "3,1,0,\"c\",\"127.10.0.3\",\"\",\"\",0,#00:00:00#,1,#00:00:00#\r\n")
                                      << QStringLiteral("127.10.0.1");
    }

    // The first of the duplicate lines wins (ID 1), and the later one is dropped. Position 2 then
    // holds the third line's client (ID 3), and one "Duplicate Entry" box names the key.
    void duplicateKeyIsLeftOutAndReadingGoesOn()
    {
        QFETCH(qint16, keyByName);
        QFETCH(QByteArray, content);
        QFETCH(QString, key);
        test::RecordingPresenter user;
        colClients clients;
        QVERIFY(clients.Read_in_file(file(QStringLiteral("dup.txt"), content), keyByName));
        QCOMPARE(clients.Count(), 2);
        QCOMPARE(clients.Item(key)->nClientID(), qint32(1));
        QCOMPARE(clients.Item(2)->nClientID(), qint32(3));
        QCOMPARE(user.shown.size(), 1);
        QCOMPARE(user.shown[0].title, QStringLiteral("Duplicate Entry"));
        QCOMPARE(user.shown[0].text, QStringLiteral("A client with the key field\r\n\t") + key
                                         + QStringLiteral("\r\nalready exists - not added"));
        QCOMPARE(user.shown[0].icon(), mb::Exclamation);
    }

    // Two records repeated 50 times: one box for the 98 lines left out.
    void repeatedRecordsGiveOneBox()
    {
        QByteArray bytes;
        for (int i = 0; i < 50; ++i)
            bytes += "1,1,0,\"a\",\"127.10.0.1\",\"\",\"\",0,#00:00:00#,1,#00:00:00#\r\n"
                     "2,1,0,\"b\",\"127.10.0.2\",\"\",\"\",0,#00:00:00#,1,#00:00:00#\r\n";
        // Seven more keys, each twice: five are named, the rest counted.
        for (int k = 3; k <= 9; ++k)
            for (int i = 0; i < 2; ++i)
                bytes += QStringLiteral("%1,1,0,\"h\",\"127.10.0.%1\",\"\",\"\",0,#00:00:00#,1,#00:00:00#\r\n").arg(k).toLatin1();
        const QString p = file(QStringLiteral("repeated.txt"), bytes);
        test::RecordingPresenter user;
        test::TraceCapture trace;
        colClients clients;
        QVERIFY(clients.Read_in_file(p, 0));
        QCOMPARE(clients.Count(), 9);
        QCOMPARE(user.shown.size(), 1);
        QCOMPARE(user.shown[0].title, QStringLiteral("Duplicate Entry"));
        QCOMPARE(user.shown[0].icon(), mb::Exclamation);
        QCOMPARE(user.shown[0].text, QStringLiteral("The client file,\r\n") + p
                                         + QStringLiteral("\r\n105 lines were not added: a client with the same key was "
                                                          "read before them.\r\n\t127.10.0.1 (49 lines)\r\n\t127.10.0.2 (49 lines)"
                                                          "\r\n\t127.10.0.3\r\n\t127.10.0.4\r\n\t127.10.0.5\r\n(4 more keys, named in "
                                                          "the trace)"));
        // The trace names every line left out.
        QCOMPARE(trace.text().count(QStringLiteral("Duplicate key not added: 127.10.0.1 (") + p + QLatin1Char(')')), 49);
        // Key 9 is not named in the box but still reaches the trace.
        QVERIFY(trace.contains(QStringLiteral("Duplicate key not added: 127.10.0.9 (")));
        // Repeats are read, not damage: the list saves.
        QVERIFY(clients.SavetoDisk(p));
    }

    // Add returns something falsy for a clash, and "k" and "K" clash, so its keys ignore letter
    // case. dup is set on a clash but never cleared, so a caller reusing the flag must reset it
    // itself.
    void addReportsDuplicateWithoutClearingTheFlag()
    {
        test::RecordingPresenter user;
        colClients clients;
        qint32 id = 0;
        bool dup = false;
        QVERIFY(clients.Add(id, 1, 0, QStringLiteral("n"), QStringLiteral("a"), {}, 0, {}, 1, {}, {}, dup, QStringLiteral("k")));
        // The first client takes Count + 1, which is 1; after the rejected add the count is still
        // 1, so the third client takes 2.
        QCOMPARE(id, qint16(1));
        QVERIFY(!dup);
        id = 0;
        QVERIFY(!clients.Add(id, 1, 0, QStringLiteral("n"), QStringLiteral("a"), {}, 0, {}, 1, {}, {}, dup, QStringLiteral("K")));
        QVERIFY(dup);
        QCOMPARE(clients.Count(), 1);
        id = 0;
        QVERIFY(clients.Add(id, 1, 0, QStringLiteral("m"), QStringLiteral("b"), {}, 0, {}, 1, {}, {}, dup, QStringLiteral("j")));
        QVERIFY(dup); // never set back to false by Add
        QCOMPARE(id, qint16(2));
    }

    // ID 5 is kept as it is. ID -1 is skipped entirely, so its address is not found. ID 0 gets
    // Count + 1 at the moment it is added, which is 2.
    void idZeroCountsAndNegativeIdIsSkipped()
    {
        test::TraceCapture trace;
        colClients clients;
        QVERIFY(clients.Read_in_file(file(QStringLiteral("ids.txt"),
                                          "5,1,0,\"a\",\"127.10.0.1\",\"\",\"\",0,#00:00:00#,1,#00:00:00#\r\n"
                                          "-1,1,0,\"b\",\"127.10.0.2\",\"\",\"\",0,#00:00:00#,1,#00:00:00#\r\n"
                                          "0,1,0,\"c\",\"127.10.0.3\",\"\",\"\",0,#00:00:00#,1,#00:00:00#\r\n"),
                                     0));
        QCOMPARE(clients.Count(), 2);
        QCOMPARE(clients.Item(1)->nClientID(), qint32(5));
        QCOMPARE(clients.Item(2)->nClientID(), qint32(2)); // Count + 1 when it was added
        QVERIFY(!clients.Item(QStringLiteral("127.10.0.2")));
        // The trace text is checked word for word, including the two spaces in "(Line  is empty)"
        // and the per-record line that starts "1->".
        QVERIFY(trace.lines().contains(QStringLiteral("(Line  is empty)")));
        QVERIFY(trace.lines().contains(QStringLiteral(
            "1-> ID:_5_ IPName:_a_ IPaddr:_127.10.0.1_ MACaddr:__ Notes:__ Status:_1<-")));
    }

    // The options say key type 0, but the read keys by name, which is empty for the first client.
    // That client is still listed and iterated, but no key look-up can reach it, and update and
    // delete each say so in a box.
    void emptyNameKeyedByNameIsReachedOnlyByPosition()
    {
        test::RecordingPresenter user;
        data::gOptions().setClientKeyType(0);
        colClients clients;
        QVERIFY(clients.Read_in_file(file(QStringLiteral("noname.txt"),
                                          "1,1,0,\"\",\"127.10.0.1\",\"\",\"\",0,#00:00:00#,1,#00:00:00#\r\n"
                                          "2,1,0,\"named\",\"127.10.0.2\",\"\",\"\",0,#00:00:00#,1,#00:00:00#\r\n"),
                                     1));
        QCOMPARE(clients.Count(), 2);
        const ClientPtr c = clients.Item(1);
        // sKey follows the option's ClientKeyType rather than the key type of the read.
        QCOMPARE(c->sKey(), QStringLiteral("127.10.0.1")); // from ClientKeyType 0
        int visited = 0;
        for (const ClientPtr& x : clients) {
            Q_UNUSED(x);
            ++visited;
        }
        QCOMPARE(visited, 2);
        // cbo_items(1) lists names, including the empty one.
        QCOMPARE(clients.cbo_items(1), (QStringList{QStringLiteral("<all>"), QString(), QStringLiteral("named")}));
        QVERIFY(!clients.Item(QString()));
        QCOMPARE(user.shown.size(), 1);
        QCOMPARE(user.shown[0].text, QStringLiteral("Can't update client with empty key.\r\n"
                                                     "Try changing the client key type under the Options->Client tab."));
        QCOMPARE(user.shown[0].title, data::gProgramTitle);
        // Removing the empty key shows a box instead of throwing, and the count stays 2.
        clients.Remove(QString());
        QCOMPARE(user.shown.last().text.left(29), QStringLiteral("Can't delete client with empt"));
        QCOMPARE(clients.Count(), 2);
    }

    // Removing by key shifts later clients down one position. Removing a key or a position that is
    // not there throws RuntimeError.
    void removeUnknownIsAnErrorForTheCaller()
    {
        colClients clients;
        QVERIFY(clients.Read_in_file(file(QStringLiteral("rm.txt"), kClientList), 1));
        clients.Remove(QStringLiteral("pc-two"));
        QCOMPARE(clients.Count(), 2);
        QVERIFY(!clients.Item(QStringLiteral("pc-two")));
        QCOMPARE(clients.Item(2)->sIPname(), QStringLiteral("pc-three"));
        QVERIFY_THROWS_EXCEPTION(RuntimeError, clients.Remove(QStringLiteral("pc-two")));
        // Only two clients are left, so position 3 is past the end.
        QVERIFY_THROWS_EXCEPTION(RuntimeError, clients.Remove(3));
        clients.Remove(1);
        // With pc-one removed, pc-three moves to position 1.
        QCOMPARE(clients.Item(1)->sIPname(), QStringLiteral("pc-three"));
    }

    // An empty path returns false and leaves the loaded clients alone. A missing file returns
    // false, empties the list and shows "File Error". An empty file reads as a list with no
    // clients.
    void readingWithoutAFile()
    {
        test::RecordingPresenter user;
        colClients clients;
        QVERIFY(clients.Read_in_file(file(QStringLiteral("keep.txt"), kClientList), 0));
        QVERIFY(!clients.Read_in_file(QString(), 0));
        QCOMPARE(clients.Count(), 3); // an empty path keeps the directory

        const QString missing = path(QStringLiteral("missing.txt"));
        QVERIFY(!clients.Read_in_file(missing, 0));
        QCOMPARE(clients.Count(), 0);
        QCOMPARE(user.shown.size(), 1);
        QCOMPARE(user.shown[0].text, QStringLiteral("The client file,\r\n") + missing + QStringLiteral("\r\nis missing or corrupt."));
        QCOMPARE(user.shown[0].title, QStringLiteral("File Error"));

        QVERIFY(clients.Read_in_file(file(QStringLiteral("empty.txt"), QByteArray()), 0));
        QCOMPARE(clients.Count(), 0);
    }

    // Each row is one kind of bad line. 4000000000 is beyond qint32's 2147483647, month 13 and day
    // 40 make no date, and the unclosed quote swallows the commas after it. Too few and too many
    // fields are counted against eleven.
    void malformedLineIsNamedAndTheRestLoads_data()
    {
        QTest::addColumn<QByteArray>("bad");
        QTest::newRow("number is text") << QByteArray("x,1,0,\"b\",\"127.10.0.2\",\"\",\"\",0,#00:00:00#,1,#00:00:00#");
        QTest::newRow("id out of range") << QByteArray("4000000000,1,0,\"b\",\"127.10.0.2\",\"\",\"\",0,#00:00:00#,1,#00:00:00#");
        QTest::newRow("bad date") << QByteArray("2,1,0,\"b\",\"127.10.0.2\",\"\",\"\",0,#2006-13-40#,1,#00:00:00#");
        QTest::newRow("unclosed quote") << QByteArray("2,1,0,\"b,\"127.10.0.2\",\"\",\"\",0,#00:00:00#,1,#00:00:00#");
        QTest::newRow("too few fields") << QByteArray("2,1,0,\"b\",\"127.10.0.2\"");
        QTest::newRow("too many fields") << QByteArray("2,1,0,\"b\",\"127.10.0.2\",\"\",\"\",0,#00:00:00#,1,#00:00:00#,9");
    }

    // The bad line sits between two good ones. Client 3's status 2 and its own date show that
    // nothing from the bad line leaked into the next record, and the box names the bad line by its
    // number.
    void malformedLineIsNamedAndTheRestLoads()
    {
        QFETCH(QByteArray, bad);
        test::RecordingPresenter user;
        const QByteArray good1 = "1,1,0,\"a\",\"127.10.0.1\",\"\",\"\",1.5,#2006-03-15#,1,#00:00:00#\r\n";
        const QByteArray good3 = "3,1,0,\"c\",\"127.10.0.3\",\"\",\"\",0,#00:00:00#,2,#2006-03-15 01:02:03#\r\n";
        const QString p = file(QStringLiteral("bad.txt"), good1 + bad + "\r\n" + good3);
        colClients clients;
        QVERIFY(clients.Read_in_file(p, 0));
        QCOMPARE(clients.Count(), 2);
        QCOMPARE(clients.Item(2)->sIPAddr(), QStringLiteral("127.10.0.3"));
        QCOMPARE(clients.Item(2)->nStatus(), qint16(2)); // nothing left over from the bad line
        QCOMPARE(user.shown.size(), 1);
        QVERIFY(user.shown[0].text.startsWith(QStringLiteral("The client file,\r\n") + p + QStringLiteral("\r\n")));
        QVERIFY2(user.shown[0].text.contains(QStringLiteral("line 2: ")), qPrintable(user.shown[0].text));
        // The file keeps its line that could not be read: no save writes over it.
        QVERIFY(!clients.SavetoDisk(p));
        QCOMPARE(test::readBytes(p), good1 + bad + "\r\n" + good3);
    }

    // Twelve bad lines, each with a different field count. The count 11 is left out so that every
    // bad line fails on its count. The box lists the first ten and then "(2 more)", while the
    // trace names all twelve.
    void boxNamesTenBadLinesAndCountsTheRest()
    {
        test::RecordingPresenter user;
        test::TraceCapture trace;
        // Line 1 good, 2 bad, 3 blank, 4 to 14 bad, 15 good: twelve bad lines,
        // each with its own number of fields.
        const QList<int> fieldCounts = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13};
        QByteArray bytes = "1,1,0,\"a\",\"127.10.0.1\",\"\",\"\",0,#00:00:00#,1,#00:00:00#\r\n";
        QList<int> badLineNumbers;
        int lineNo = 1;
        for (int i = 0; i < fieldCounts.size(); ++i) {
            QStringList fields;
            for (int f = 0; f < fieldCounts[i]; ++f)
                fields << QStringLiteral("9");
            bytes += fields.join(QLatin1Char(',')).toLatin1() + "\r\n";
            badLineNumbers << ++lineNo;
            // A blank line goes in only after the first bad line. It is not counted as bad, so the
            // remaining bad lines are 4 to 14.
            if (i == 0) {
                bytes += "\r\n";
                ++lineNo;
            }
        }
        bytes += "2,1,0,\"b\",\"127.10.0.2\",\"\",\"\",0,#00:00:00#,1,#00:00:00#\r\n";
        // Checks the file's own construction before the reader is tested.
        QCOMPARE(badLineNumbers.size(), 12);
        QCOMPARE(badLineNumbers.last(), 14);
        const QString p = file(QStringLiteral("twelve.txt"), bytes);

        colClients clients;
        QVERIFY(clients.Read_in_file(p, 0));
        QCOMPARE(clients.Count(), 2);
        QCOMPARE(user.shown.size(), 1);
        QCOMPARE(user.shown[0].title, QStringLiteral("File Error"));
        QString expected = QStringLiteral("The client file,\r\n") + p
            + QStringLiteral("\r\nhas lines that could not be read; they were left out:");
        for (int i = 0; i < 10; ++i)
            expected += QStringLiteral("\r\nline %1: expected 11 fields, found %2").arg(badLineNumbers[i]).arg(fieldCounts[i]);
        expected += QStringLiteral("\r\n(2 more)");
        expected += QStringLiteral("\r\n\r\nIt is kept as it is and is not saved until it can be read.");
        QCOMPARE(user.shown[0].text, expected);
        // The trace names every bad line, those past the tenth too.
        for (int n : badLineNumbers)
            QVERIFY2(trace.contains(p + QStringLiteral(", line %1: ").arg(n)), qPrintable(QString::number(n)));
    }

    // A text editor may save the list with a byte-order mark.
    void byteOrderMarkIsRead_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QString text = QString::fromLatin1(kClientList).replace(QStringLiteral("front desk"), QStringLiteral("Büro"));
        QTest::newRow("UTF-8") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
        QByteArray le("\xFF\xFE"), be("\xFE\xFF");
        // Every character of the text is one UTF-16 code unit, so each is written as two bytes,
        // low byte first for little-endian and high byte first for big-endian.
        for (QChar c : text) {
            le += char(c.unicode() & 0xFF);
            le += char(c.unicode() >> 8);
            be += char(c.unicode() >> 8);
            be += char(c.unicode() & 0xFF);
        }
        QTest::newRow("UTF-16 little-endian") << le;
        QTest::newRow("UTF-16 big-endian") << be;
    }
    // All three forms read with no box. The save that follows writes Latin-1 with no mark, so ü
    // becomes the single byte 0xFC.
    void byteOrderMarkIsRead()
    {
        QFETCH(QByteArray, bytes);
        test::RecordingPresenter user;
        const QString p = file(QStringLiteral("marked.txt"), bytes);
        colClients clients;
        QVERIFY(clients.Read_in_file(p, 0));
        QVERIFY2(user.shown.isEmpty(), qPrintable(user.shown.value(0).text));
        QCOMPARE(clients.Count(), 3);
        QCOMPARE(clients.Item(1)->nClientID(), qint32(1));
        QCOMPARE(clients.Item(1)->sNotes(), QStringLiteral("Büro"));
        QCOMPARE(clients.Item(3)->dLastSettingDate(), Date::fromParts(2006, 3, 15));
        // Saved again in the list's own form (Latin-1, no mark), every client kept.
        QVERIFY(clients.SavetoDisk(p));
        QCOMPARE(test::readBytes(p), QByteArray(kClientList).replace("front desk", "B\xFCro"));
    }

    // A list that could not be read whole is kept as it was found and is not
    // saved until a reading takes it whole; the operator hears of it in a box,
    // the event log and the system log.
    void listNotReadWholeIsNeverWrittenOver_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray utf16;
        for (char c : kClientList) {
            utf16 += c;
            utf16 += '\0';
        }
        QTest::newRow("a damaged line") << kClientList + "4,1,0,\"pc-four\",\"127.10.0.4\r\n";
        QTest::newRow("UTF-16 without its mark") << utf16;
    }
    // The read still returns true. The operator is told three ways: a box ending in the "kept as
    // it is" sentence, a line in the event log file and one Warning entry in the system log.
    void listNotReadWholeIsNeverWrittenOver()
    {
        QFETCH(QByteArray, bytes);
        COptions& o = data::gOptions();
        // The event log goes to a temporary file that is removed first, so the content check sees
        // only this reading.
        o.setLoggingEvntOn(true);
        o.setLoggingEvntFileName(path(QStringLiteral("events.txt")));
        QFile::remove(o.LoggingEvntFileName());
        test::RecordingPresenter user;
        test::RecordingEventLog systemLog;
        const QString p = file(QStringLiteral("damaged.txt"), bytes);
        colClients clients;
        QVERIFY(clients.Read_in_file(p, 0));
        QCOMPARE(user.shown.size(), 1);
        QVERIFY2(user.shown[0].text.endsWith(QStringLiteral("It is kept as it is and is not saved until it can be read.")),
                 qPrintable(user.shown[0].text));
        const QString told = QStringLiteral("The client file, ") + p + QStringLiteral(" could not be read (");
        QVERIFY2(test::readBytes(o.LoggingEvntFileName()).contains(told.toLatin1()),
                 test::readBytes(o.LoggingEvntFileName()).constData());
        QCOMPARE(systemLog.entries.size(), 1);
        QVERIFY(systemLog.entries[0].text.startsWith(told));
        QCOMPARE(systemLog.entries[0].type, ntevent::Warning);

        // A heartbeat's new client, then the save the run's end makes.
        qint32 id = 0;
        bool dup = false;
        // A client added after the damaged read does not unlock the save: it returns false, the
        // bytes stay unchanged and a box says why.
        QVERIFY(clients.Add(id, 1, 0, QStringLiteral("new"), QStringLiteral("127.9.9.9"), {}, 0, {}, 1, {}, {}, dup,
                            QStringLiteral("127.9.9.9")));
        user.shown.clear();
        QVERIFY(!clients.SavetoDisk(p));
        QCOMPARE(test::readBytes(p), bytes);
        QCOMPARE(user.shown.size(), 1);
        QCOMPARE(user.shown[0].text, QStringLiteral("The client file,\r\n") + p
                                         + QStringLiteral("\r\ncould not be read, so it is kept as it is and was not saved.\r\n"
                                                          "Correct it and open it again, or move it away, to save."));

        // Moved away by the operator: the list is written anew.
        QFile::remove(p + QStringLiteral(".mine"));
        QVERIFY(QFile::rename(p, p + QStringLiteral(".mine")));
        // Once the damaged file is moved away, the save goes through and writes the new client,
        // and the moved copy keeps the damaged bytes.
        QVERIFY(clients.SavetoDisk(p));
        QVERIFY(test::readBytes(p).contains("\"127.9.9.9\""));
        QCOMPARE(test::readBytes(p + QStringLiteral(".mine")), bytes);

        // Damaged again, then mended and read whole: saves go through again.
        test::writeBytes(p, bytes);
        QVERIFY(clients.Read_in_file(p, 0));
        QVERIFY(!clients.SavetoDisk(p));
        test::writeBytes(p, kClientList);
        QVERIFY(clients.Read_in_file(p, 0));
        QVERIFY(clients.SavetoDisk(p));
        QCOMPARE(test::readBytes(p), kClientList);
    }

    // The 200 added clients push the new list past the 4096-byte limit, so the write fails
    // partway. The old file must still hold its original bytes, and one box reports the error.
    void failedSaveLeavesTheOldFileWhole()
    {
        test::RecordingPresenter user;
        const QString p = file(QStringLiteral("whole.txt"), kClientList);
        colClients clients;
        QVERIFY(clients.Read_in_file(p, 0));
        for (int i = 0; i < 200; ++i) {
            qint32 id = 0;
            bool dup = false;
            clients.Add(id, 1, 0, QStringLiteral("host%1").arg(i), QStringLiteral("127.1.0.%1").arg(i), {}, 0, {}, 1, {}, {},
                        dup, QStringLiteral("127.1.0.%1").arg(i));
        }
        {
            // The limit applies only inside this block and is lifted before the file is checked.
            test::FileSizeLimit full(4096); // the new list is larger than this
            clients.SavetoDisk(p);
        }
        QCOMPARE(test::readBytes(p), kClientList);
        QCOMPARE(user.shown.size(), 1);
        QVERIFY(user.shown[0].text.startsWith(QStringLiteral("You selected an invalid file, Error: ")));
    }

    // Notes holding quotes and a line break are written so the file still reads as a single
    // record. Double quotes come back as single quotes, and CR and LF each become a space, hence
    // the two spaces in "say 'hi'  next".
    void quoteInATextFieldKeepsTheFileReadable()
    {
        colClients clients;
        qint32 id = 0;
        bool dup = false;
        clients.Add(id, 1, 0, QStringLiteral("pc"), QStringLiteral("127.10.0.1"), QStringLiteral("say \"hi\"\r\nnext"), 0, {}, 1,
                    {}, {}, dup, QStringLiteral("127.10.0.1"));
        const QString p = path(QStringLiteral("quote.txt"));
        clients.SavetoDisk(p);
        colClients back;
        QVERIFY(back.Read_in_file(p, 0));
        QCOMPARE(back.Count(), 1);
        QCOMPARE(back.Item(1)->sNotes(), QStringLiteral("say 'hi'  next"));
    }

    // Neither a save nor a read clears Changed; only a caller's setChanged does.
    void changedIsLeftToTheEditors()
    {
        colClients clients;
        QVERIFY(!clients.Changed());
        clients.setChanged(true);
        clients.SavetoDisk(path(QStringLiteral("changed.txt")));
        QVERIFY(clients.Changed());
        QVERIFY(clients.Read_in_file(file(QStringLiteral("c2.txt"), kClientList), 0));
        QVERIFY(clients.Changed());
    }

    // The result is the difference with the largest absolute value, keeping its sign. A tie keeps
    // the first one, an empty list gives 0, and halves round to even: 2.5 gives 2 and 3.5 gives 4.
    void findMaxTimeDiff_data()
    {
        QTest::addColumn<QList<float>>("diffs");
        QTest::addColumn<qint32>("expected");
        QTest::newRow("negative largest") << QList<float>{-50, 10, 30} << -50;
        QTest::newRow("first of equals") << QList<float>{20, -20} << 20;
        QTest::newRow("empty") << QList<float>{} << 0;
        QTest::newRow("2.5 to even") << QList<float>{2.5f} << 2;
        QTest::newRow("3.5 to even") << QList<float>{3.5f} << 4;
        QTest::newRow("later larger") << QList<float>{1, -0.4f, 7.25f} << 7;
    }

    void findMaxTimeDiff()
    {
        QFETCH(QList<float>, diffs);
        QFETCH(qint32, expected);
        colClients clients;
        for (float d : diffs) {
            qint32 id = 0;
            bool dup = false;
            // Add returns the new record, so its time difference is set directly on the result.
            clients.Add(id, 1, 0, {}, QString::number(id), {}, 0, {}, 1, {}, {}, dup)->setsglTimeDiffSec(d);
        }
        QCOMPARE(clients.find_max_time_diff(), expected);
    }

    // With no clients, fill_cbo still adds "<all>". The third argument becomes the combo's text,
    // and the second picks the field listed: 0 gives the addresses in file order.
    void fillCboListsTheFieldTheArgumentNames()
    {
        colClients clients;
        ListCombo combo;
        clients.fill_cbo(combo, 1, QStringLiteral("<all>"));
        QCOMPARE(combo.items, QStringList{QStringLiteral("<all>")});
        QCOMPARE(combo.text, QStringLiteral("<all>"));

        // Reading keyed by name while listing addresses shows that the listed field is chosen by
        // the argument and not by the key.
        data::gOptions().setClientKeyType(1);
        QVERIFY(clients.Read_in_file(file(QStringLiteral("cbo.txt"), kClientList), 1));
        clients.fill_cbo(combo, 0, QStringLiteral("127.10.0.3"));
        QCOMPARE(combo.items, (QStringList{QStringLiteral("<all>"), QStringLiteral("127.168.1.10"),
                                           QStringLiteral("127.168.1.11"), QStringLiteral("127.10.0.3")}));
        QCOMPARE(combo.text, QStringLiteral("127.10.0.3"));
    }

    // Sets the log date format to two-digit years, so "06" reads as 2006 and "26" as 2026. Each
    // log row is matched to a client by server name. A row replaces the last setting date and
    // difference only when it is later: pc-one's 2006-03-15 12:00:00 row comes before its 12:34:56
    // setting and is ignored, while its 2026 row with "3." applies. pc-two had no setting date, so
    // its row is taken.
    void readInDataTakesLaterSettingsFromTheLog()
    {
        data::gLogDateFmt = QStringLiteral("yy-mm-dd hh:nn:ss");
        test::TraceCapture trace;
        colClients clients;
        QVERIFY(clients.Read_in_file(file(QStringLiteral("rid.txt"), kClientList), 1));
        // pc-one was last set 2006-03-15 12:34:56; pc-two never.
        const QByteArray log =
            "Synchronization Log         3/15/2026 1:00:00 PM\r\n"
            "Date     Time      Difference Accuracy  Status Server\r\n"
            "-----    ----      ---------- --------  ------ ------\r\n"
            "06-03-15 12:00:00  -9.5       0.0        0     pc-one\r\n"
            "26-03-15 12:34:56  12.25      1.5        0     pc-two\r\n"
            "26-03-16 08:00:00  .5         0.0        0     pc-unknown\r\n"
            "26-03-17 09:10:11  3.         0.0        3     pc-one\r\n";
        clients.ReadInData(3, file(QStringLiteral("logfile.txt"), log));
        const ClientPtr one = clients.Item(QStringLiteral("pc-one"));
        QCOMPARE(one->dLastSettingDate(), Date::fromParts(2026, 3, 17, 9, 10, 11));
        QCOMPARE(one->uLastSettingDiff(), 3.0f);
        const ClientPtr two = clients.Item(QStringLiteral("pc-two"));
        QCOMPARE(two->dLastSettingDate(), Date::fromParts(2026, 3, 15, 12, 34, 56));
        QCOMPARE(two->uLastSettingDiff(), 12.25f);
        // The unknown name is reported (traced) and reading went on.
        QVERIFY(trace.contains(QStringLiteral("ReadInFile error")));
        QVERIFY(trace.contains(QStringLiteral("pc-unknown")));
    }
};

RLN_TEST_MAIN(TestClients)
#include "tst_clients.moc"
