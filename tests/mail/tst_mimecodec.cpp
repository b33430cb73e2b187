// The encoders behind a mail: base64 and UU lines, the base64 decoder of the
// server's challenges, encoded words of header texts, the body's line ends,
// dot stuffing and long lines, the boundary, the Date header and the content
// type of an attachment.
#include "mail/mimecodec.h"
#include "support/testmain.h"

#include <QRandomGenerator>
#include <QTest>

using namespace rln;
using namespace rln::mail;

namespace {

// The text of every encoded word of a header value, decoded and joined.
QByteArray decodeWords(const QString& value, QStringList* words = nullptr)
{
    QByteArray out;
    for (const QString& word : value.split(QStringLiteral("\r\n\t"))) {
        if (words)
            *words << word;
        const QString body = word.mid(10, word.size() - 12);
        if (word.startsWith(QStringLiteral("=?UTF-8?B?"))) {
            out += QByteArray::fromBase64(body.toLatin1());
        } else {
            QByteArray q = body.toLatin1();
            q.replace('_', ' ');
            out += QByteArray::fromPercentEncoding(q, '=');
        }
    }
    return out;
}

} // namespace

class MimeCodecTest : public QObject {
    Q_OBJECT

private slots:
    void base64LinesOfAnyLength_data()
    {
        QTest::addColumn<int>("length");
        for (int n : {0, 1, 2, 3, 56, 57, 58, 114, 11400, 11401})
            QTest::addRow("%d bytes", n) << n;
    }
    void base64LinesOfAnyLength()
    {
        QFETCH(int, length);
        QRandomGenerator rng(length + 7);
        QByteArray bytes(length, '\0');
        for (char& c : bytes)
            c = char(rng.bounded(256));
        const QByteArray lines = base64Lines(bytes);
        if (length == 0) {
            QVERIFY(lines.isEmpty());
            return;
        }
        QVERIFY(lines.endsWith("\r\n"));
        const QList<QByteArray> parts = lines.chopped(2).split('\n');
        for (qsizetype i = 0; i < parts.size(); ++i) {
            QByteArray line = parts[i];
            if (i + 1 < parts.size()) {
                QVERIFY(line.endsWith('\r'));
                line.chop(1);
                QCOMPARE(line.size(), 76);   // every line but the last is full
            }
        }
        QCOMPARE(QByteArray::fromBase64(QByteArray(lines).replace("\r\n", "")), bytes);
        // Chunks of 57-byte lines join into the lines of the whole.
        if (length == 11401)
            QCOMPARE(base64Lines(bytes.left(11400)) + base64Lines(bytes.mid(11400)), lines);
    }

    void base64Decoding_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("full groups") << QByteArray("VXNlcm5hbWU6") << QByteArray("Username:");
        QTest::newRow("two pads") << QByteArray("YQ==") << QByteArray("a");
        QTest::newRow("one pad") << QByteArray("YWI=") << QByteArray("ab");
        QTest::newRow("NUL kept") << QByteArray("VXNlciBOYW1lAA==") << QByteArray("User Name\0", 10);
        QTest::newRow("stops outside the alphabet") << QByteArray("YWJj*WJj") << QByteArray("abc");
        QTest::newRow("case counts") << QByteArray("ywjj") << QByteArray("\xcb\x08\xe3");
    }
    void base64Decoding()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(base64Decode(text), bytes);
    }

    void uuLines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("one byte") << QByteArray("a") << QByteArray("!80==");
        QTest::newRow("two bytes") << QByteArray("ab") << QByteArray("\"86(=");
        QTest::newRow("three bytes") << QByteArray("abc") << QByteArray("#86)C");
        QTest::newRow("zero values are grave accents") << QByteArray(3, '\0') << QByteArray("#````");
        QTest::newRow("too long") << QByteArray(64, 'x') << QByteArray();
    }
    void uuLines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, line);
        QCOMPARE(uuEncodeLine(bytes), line);
    }
    void fullUuLineStartsWithM()
    {
        const QByteArray line = uuEncodeLine(QByteArray(45, 'z'));
        QCOMPARE(line.at(0), 'M');
        QCOMPARE(line.size(), 1 + 60);
    }

    void plainHeaderTexts()
    {
        QCOMPARE(encodeHeader(QStringLiteral("Warning from Rallion (1)"), false),
                 QStringLiteral("Warning from Rallion (1)"));
        QCOMPARE(encodeHeader(QStringLiteral("Time Keeper"), true), QStringLiteral("\"Time Keeper\""));
    }

    void encodedWordsAreUtf8AndTheShorterForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Q 35 characters, B 32.
        QTest::newRow("B shorter") << QStringLiteral("Grüße Freunde")
                                   << QStringLiteral("=?UTF-8?B?R3LDvMOfZSBGcmV1bmRl?=");
        // Both 24: a tie goes to B.
        QTest::newRow("tie goes to B") << QStringLiteral("Zürich!") << QStringLiteral("=?UTF-8?B?WsO8cmljaCE=?=");
        // Q 32, B 36.
        QTest::newRow("Q shorter") << QStringLiteral("Zürich-Gruppe A")
                                   << QStringLiteral("=?UTF-8?Q?Z=C3=BCrich-Gruppe_A?=");
    }
    void encodedWordsAreUtf8AndTheShorterForm()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(encodeHeader(text, true), expected);
        QCOMPARE(decodeWords(expected), text.toUtf8());
    }

    void longTextsBecomeWordsOfWholeCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("mostly 8-bit (B)") << QString(40, QChar(0x00FC)) + QStringLiteral("x") + QString(40, QChar(0x20AC));
        QTest::newRow("mostly plain (Q)") << QString(70, QLatin1Char('a')) + QStringLiteral(" ß ") + QString(70, QLatin1Char('b'))
                                                 + QString(3, QChar(0x20AC));
    }
    void longTextsBecomeWordsOfWholeCharacters()
    {
        QFETCH(QString, text);
        QStringList words;
        const QString value = encodeHeader(text, false);
        QCOMPARE(QString::fromUtf8(decodeWords(value, &words)), text);
        QVERIFY(words.size() > 1);
        for (const QString& w : words) {
            QVERIFY2(w.size() <= 75, qPrintable(w));   // an encoded word's limit
            // Each word holds whole characters: it decodes on its own.
            const QByteArray bytes = decodeWords(w);
            QCOMPARE(QString::fromUtf8(bytes).toUtf8(), bytes);
            QVERIFY(!QString::fromUtf8(bytes).contains(QChar::ReplacementCharacter));
        }
    }

    void bodyNormalisation_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("dot line stuffed") << QByteArray("a\r\n.x\r\nb") << QByteArray("a\r\n..x\r\nb");
        QTest::newRow("lone dot stuffed") << QByteArray("a\r\n.\r\nb") << QByteArray("a\r\n..\r\nb");
        QTest::newRow("first line") << QByteArray(".x") << QByteArray("..x");
        // A lone LF or CR is a line end of its own: the dot after it must be
        // stuffed, and no bare LF may reach the server.
        QTest::newRow("LF line ends") << QByteArray("a\n.\nQUIT\n") << QByteArray("a\r\n..\r\nQUIT\r\n");
        QTest::newRow("CR line ends") << QByteArray("a\r.\rb") << QByteArray("a\r\n..\r\nb");
        QTest::newRow("mixed line ends") << QByteArray("a\r\nb\nc\rd") << QByteArray("a\r\nb\r\nc\r\nd");
    }
    void bodyNormalisation()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, sent);
        QCOMPARE(normalizeMessage(body), sent);
    }

    void longLinesAreCut_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<int>>("lengths");
        QTest::newRow("2000 without blanks") << QByteArray(2000, 'x') << QList<int>{998, 998, 4};
        QTest::newRow("998 stays") << QByteArray(998, 'x') << QList<int>{998};
        QTest::newRow("999 is cut") << QByteArray(999, 'x') << QList<int>{998, 1};
        QTest::newRow("after the last blank") << QByteArray(500, 'a') + ' ' + QByteArray(600, 'b')
                                              << QList<int>{501, 600};
        // A cut inside a two-byte character moves before it.
        QTest::newRow("whole characters") << QByteArray(997, 'x') + QByteArray("\xc3\xa4") + QByteArray(10, 'y')
                                          << QList<int>{997, 12};
    }
    void longLinesAreCut()
    {
        QFETCH(QByteArray, body);
        QFETCH(QList<int>, lengths);
        const QByteArray sent = normalizeMessage(body);
        QList<int> got;
        for (const QByteArray& line : sent.split('\n'))
            got << int(line.endsWith('\r') ? line.size() - 1 : line.size());
        QCOMPARE(got, lengths);
        QCOMPARE(QByteArray(sent).replace("\r\n", ""), body);
    }

    void cutPieceStartingWithADotIsStuffed()
    {
        const QByteArray body = QByteArray(998, 'x') + ".";
        QCOMPARE(normalizeMessage(body), QByteArray(998, 'x') + "\r\n..");
    }

    void boundaryOfAMoment()
    {
        const Date noon = Date::fromParts(2026, 12, 13, 12, 0, 0);
        QCOMPARE(mimeBoundary(noon), QStringLiteral("----_=_NextPart_000_0000B521.02FAF080"));
    }

    void dateHeader_data()
    {
        QTest::addColumn<qint32>("offset");
        QTest::addColumn<QString>("zone");
        QTest::newRow("CET") << 60 << QStringLiteral("+0100");
        QTest::newRow("EST") << -300 << QStringLiteral("-0500");
        QTest::newRow("IST") << 330 << QStringLiteral("+0530");
        QTest::newRow("UTC") << 0 << QStringLiteral("+0000");
        QTest::newRow("NST") << -210 << QStringLiteral("-0330");
    }
    void dateHeader()
    {
        QFETCH(qint32, offset);
        QFETCH(QString, zone);
        QCOMPARE(timeZoneText(offset), zone);
        const QDateTime local(QDate(2026, 12, 13), QTime(9, 5, 3));
        QCOMPARE(dateHeaderValue(local, zone), QStringLiteral("Sun, 13 Dec 2026 09:05:03 ") + zone);
    }

    void contentTypes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::newRow("text") << QStringLiteral("notes.txt") << QStringLiteral("text/plain");
        QTest::newRow("gif") << QStringLiteral("logo.GIF") << QStringLiteral("image/gif");
        QTest::newRow("no extension") << QStringLiteral("README") << QStringLiteral("application/x-default");
        QTest::newRow("unknown extension") << QStringLiteral("data.zzqq") << QStringLiteral("application/x-default");
    }
    void contentTypes()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QCOMPARE(contentTypeFor(name, QStringLiteral("application/x-default")), type);
    }
};

RLN_TEST_MAIN(MimeCodecTest)
#include "tst_mimecodec.moc"
