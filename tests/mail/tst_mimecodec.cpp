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

// The text of every encoded word of a header value ("=?charset?form?...?="),
// decoded in its character set and joined.
QString decodeWords(const QString& value, QStringList* words = nullptr)
{
    // Each value is a run of encoded words joined by CRLF plus a tab, so the loop splits at that
    // fold, decodes each word on its own and appends the texts; when words is given it also
    // collects the raw words, so the caller can check each one's length and charset.
    QString out;
    for (const QString& word : value.split(QStringLiteral("\r\n\t"))) {
        if (words)
            *words << word;
        // A word "=?charset?form?text?=" splits at '?' into exactly five parts: "=", the charset,
        // the form, the text and the closing "=". Any other count, such as the single part of
        // plain unencoded text, returns a marked text that can never equal the expected one, so
        // the comparison fails and shows the word.
        const QStringList parts = word.split(QLatin1Char('?'));
        if (parts.size() != 5)
            return QStringLiteral("<not an encoded word: ") + word + QLatin1Char('>');
        QByteArray bytes = parts[3].toLatin1();
        // "B" is base64. Any other form is read as Q, where an underscore stands for a blank and
        // "=" plus two hex digits stands for one byte, so "Gr=FC=DFe_Freunde" gives G, r, 0xFC,
        // 0xDF, e, a blank, then Freunde.
        if (parts[2] == QLatin1String("B")) {
            bytes = QByteArray::fromBase64(bytes);
        } else {
            bytes.replace('_', ' ');
            bytes = QByteArray::fromPercentEncoding(bytes, '=');
        }
        // Only the ISO-8859-1 label is read as Latin-1 and every other label as UTF-8, which
        // covers the two charsets the expected words use.
        out += parts[1] == QLatin1String("ISO-8859-1") ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
    }
    return out;
}

} // namespace

// Every slot that has a "_data" twin runs once for each row the twin adds, and reads that row's
// columns through QFETCH.
class MimeCodecTest : public QObject {
    Q_OBJECT

private slots:
    // One 76-character base64 line holds 57 bytes (57 / 3 × 4 = 76). The lengths therefore sit on
    // and around one line (56, 57, 58), two lines (114) and 200 lines (11400), and 11401 spills
    // one byte into a 201st line. The lengths 0 to 3 cover the padding cases.
    void base64LinesOfAnyLength_data()
    {
        QTest::addColumn<int>("length");
        for (int n : {0, 1, 2, 3, 56, 57, 58, 114, 11400, 11401})
            QTest::addRow("%d bytes", n) << n;
    }
    void base64LinesOfAnyLength()
    {
        QFETCH(int, length);
        // Seeding with the length gives each row the same bytes on every run, so a failure
        // repeats.
        QRandomGenerator rng(length + 7);
        QByteArray bytes(length, '\0');
        for (char& c : bytes)
            c = char(rng.bounded(256));
        const QByteArray lines = base64Lines(bytes);
        // No bytes give no text at all, not even a line end.
        if (length == 0) {
            QVERIFY(lines.isEmpty());
            return;
        }
        QVERIFY(lines.endsWith("\r\n"));
        // Dropping the final CRLF and splitting at LF leaves one piece per line. Every piece but
        // the last must still end in its CR, which proves each break is a full CRLF, and without
        // that CR it must be exactly 76 characters.
        const QList<QByteArray> parts = lines.chopped(2).split('\n');
        for (qsizetype i = 0; i < parts.size(); ++i) {
            QByteArray line = parts[i];
            if (i + 1 < parts.size()) {
                QVERIFY(line.endsWith('\r'));
                line.chop(1);
                QCOMPARE(line.size(), 76);   // every line but the last is full
            }
        }
        // With the CRLFs removed, the lines must decode back to exactly the random input, so no
        // byte is lost at a line boundary.
        QCOMPARE(QByteArray::fromBase64(QByteArray(lines).replace("\r\n", "")), bytes);
        // Chunks of 57-byte lines join into the lines of the whole.
        if (length == 11401)
            QCOMPARE(base64Lines(bytes.left(11400)) + base64Lines(bytes.mid(11400)), lines);
    }

    // base64Decode reads the server's challenges. It keeps padding down to the byte and keeps a
    // NUL inside the text. It stops at the first character outside the alphabet, so the "*" leaves
    // only "YWJj" and gives "abc". It also tells letter cases apart.
    void base64Decoding_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("full groups") << QByteArray("VXNlcm5hbWU6") << QByteArray("Username:");
        QTest::newRow("two pads") << QByteArray("YQ==") << QByteArray("a");
        QTest::newRow("one pad") << QByteArray("YWI=") << QByteArray("ab");
        QTest::newRow("NUL kept") << QByteArray("VXNlciBOYW1lAA==") << QByteArray("User Name\0", 10);
        QTest::newRow("stops outside the alphabet") << QByteArray("YWJj*WJj") << QByteArray("abc");
        // Lowercase "ywjj" must not decode like "YWJj" above: it gives three other bytes.
        QTest::newRow("case counts") << QByteArray("ywjj") << QByteArray("\xcb\x08\xe3");
    }
    void base64Decoding()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(base64Decode(text), bytes);
    }

    // A UU line opens with one length character, 32 plus the byte count ('!' for 1, '"' for 2, '#'
    // for 3), then four characters for each group of up to three bytes. A six-bit value of zero is
    // written as a grave accent, not a blank. 64 bytes, more than one line holds, give an empty
    // result.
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
    // 45 bytes make a full line: the length character is 32 + 45 = 77, which is 'M', followed by
    // 45 / 3 × 4 = 60 characters.
    void fullUuLineStartsWithM()
    {
        const QByteArray line = uuEncodeLine(QByteArray(45, 'z'));
        QCOMPARE(line.at(0), 'M');
        QCOMPARE(line.size(), 1 + 60);
    }

    // Plain ASCII comes back unchanged. With the second argument true, the same kind of text comes
    // back in double quotes.
    void plainHeaderTexts()
    {
        QCOMPARE(encodeHeader(QStringLiteral("Warning from Rallion (1)"), false),
                 QStringLiteral("Warning from Rallion (1)"));
        QCOMPARE(encodeHeader(QStringLiteral("Time Keeper"), true), QStringLiteral("\"Time Keeper\""));
    }

    // ISO-8859-1 where the text fits in it; UTF-8 only where it does not.
    void encodedWordsInTheirCharsetAndTheShorterForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Q 34 characters, B 37.
        QTest::newRow("Latin-1, Q shorter") << QStringLiteral("Grüße Freunde")
                                            << QStringLiteral("=?ISO-8859-1?Q?Gr=FC=DFe_Freunde?=");
        // Both 25: a tie goes to B.
        QTest::newRow("Latin-1, tie goes to B") << QStringLiteral("Zürich") << QStringLiteral("=?ISO-8859-1?B?WvxyaWNo?=");
        // Beyond Latin-1 (the dash): Q 45, B 40.
        QTest::newRow("UTF-8, B shorter") << QStringLiteral("Grüße — Freunde")
                                          << QStringLiteral("=?UTF-8?B?R3LDvMOfZSDigJQgRnJldW5kZQ==?=");
        // Beyond Latin-1 (the star): both 28.
        QTest::newRow("UTF-8, tie goes to B") << QStringLiteral("Gruppe ★") << QStringLiteral("=?UTF-8?B?R3J1cHBlIOKYhQ==?=");
        // Beyond Latin-1 (the minus sign): Q 34, B 36.
        QTest::newRow("UTF-8, Q shorter") << QStringLiteral("Uhr-Gruppe A−1")
                                          << QStringLiteral("=?UTF-8?Q?Uhr-Gruppe_A=E2=88=921?=");
    }
    // Decoding the expected word back to the input checks the table itself, so a wrong expected
    // word cannot pass by agreeing with a wrong encoder.
    void encodedWordsInTheirCharsetAndTheShorterForm()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(encodeHeader(text, true), expected);
        QCOMPARE(decodeWords(expected), text);
    }

    // Each row is too long for one encoded word, so the encoder must split it. The row name gives
    // the form expected to win, and any euro sign pushes the value beyond Latin-1.
    void longTextsBecomeWordsOfWholeCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("mostly 8-bit (B)") << QString(40, QChar(0x00FC)) + QStringLiteral("x") + QString(40, QChar(0x20AC));
        QTest::newRow("mostly plain (Q)") << QString(70, QLatin1Char('a')) + QStringLiteral(" ß ") + QString(70, QLatin1Char('b'))
                                                 + QString(3, QChar(0x20AC));
        QTest::newRow("Latin-1 (B)") << QString(50, QChar(0x00FC)) + QStringLiteral("x") + QString(50, QChar(0x00DF));
        QTest::newRow("Latin-1 (Q)") << QString(70, QLatin1Char('a')) + QStringLiteral(" ß ") + QString(70, QLatin1Char('b'));
    }
    void longTextsBecomeWordsOfWholeCharacters()
    {
        QFETCH(QString, text);
        QStringList words;
        const QString value = encodeHeader(text, false);
        QCOMPARE(decodeWords(value, &words), text);
        // More than one word proves the split happened.
        QVERIFY(words.size() > 1);
        // The charset is chosen once for the whole value. A euro sign anywhere makes every word
        // UTF-8. Without one, every word must be ISO-8859-1, even a word that holds only ASCII.
        const QString charset = text.contains(QChar(0x20AC)) ? QStringLiteral("=?UTF-8?") : QStringLiteral("=?ISO-8859-1?");
        for (const QString& w : words) {
            QVERIFY2(w.size() <= 75, qPrintable(w));   // an encoded word's limit
            QVERIFY2(w.startsWith(charset), qPrintable(w));
            // Each word holds whole characters: it decodes on its own.
            QVERIFY(!decodeWords(w).contains(QChar::ReplacementCharacter));
        }
    }

    // normalizeMessage turns CR, LF and CRLF each into one CRLF. It doubles a dot that opens a
    // line, so the server never reads a lone "." as the end of the message. An empty body stays
    // empty.
    void bodyNormalisation_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("dot line stuffed") << QByteArray("a\r\n.x\r\nb") << QByteArray("a\r\n..x\r\nb");
        QTest::newRow("lone dot stuffed") << QByteArray("a\r\n.\r\nb") << QByteArray("a\r\n..\r\nb");
        // The first line counts as a line start too, though no line end comes before it.
        QTest::newRow("first line") << QByteArray(".x") << QByteArray("..x");
        // A lone LF or CR is a line end of its own: the dot after it must be
        // stuffed, and no bare LF may reach the server.
        QTest::newRow("LF line ends") << QByteArray("a\n.\nQUIT\n") << QByteArray("a\r\n..\r\nQUIT\r\n");
        QTest::newRow("CR line ends") << QByteArray("a\r.\rb") << QByteArray("a\r\n..\r\nb");
        // "a\r\nb\nc\rd" shows that CRLF is taken as one line end, not as a CR followed by an LF,
        // which would leave an empty line between them.
        QTest::newRow("mixed line ends") << QByteArray("a\r\nb\nc\rd") << QByteArray("a\r\nb\r\nc\r\nd");
    }
    void bodyNormalisation()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, sent);
        QCOMPARE(normalizeMessage(body), sent);
    }

    // Lines over 998 bytes are cut into pieces of at most 998. The cut goes just after the last
    // blank when there is one, so 500 'a', a blank and 600 'b' (1101 bytes) become 501 and 600.
    // 2000 bytes with no blank become 998, 998 and 4.
    void longLinesAreCut_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<int>>("lengths");
        QTest::addColumn<bool>("utf8");
        QTest::newRow("2000 without blanks") << QByteArray(2000, 'x') << QList<int>{998, 998, 4} << true;
        QTest::newRow("998 stays") << QByteArray(998, 'x') << QList<int>{998} << true;
        QTest::newRow("999 is cut") << QByteArray(999, 'x') << QList<int>{998, 1} << true;
        QTest::newRow("after the last blank") << QByteArray(500, 'a') + ' ' + QByteArray(600, 'b')
                                              << QList<int>{501, 600} << true;
        // A cut inside a two-byte character moves before it.
        QTest::newRow("whole characters") << QByteArray(997, 'x') + QByteArray("\xc3\xa4") + QByteArray(10, 'y')
                                          << QList<int>{997, 12} << true;
        // In ISO-8859-1 every byte is a character: the cut stays at 998.
        QTest::newRow("Latin-1 characters") << QByteArray(997, 'x') + QByteArray("\xe4\xa4") + QByteArray(10, 'y')
                                            << QList<int>{998, 11} << false;
    }
    // With utf8 true, a cut that would split a multi-byte character moves to before its first
    // byte. After 997 'x', the two-byte character fills bytes 998 and 999, so the cut falls at 997
    // and the next piece is 2 + 10 = 12 bytes. With utf8 false, every byte is a whole character,
    // so the cut stays at 998.
    void longLinesAreCut()
    {
        QFETCH(QByteArray, body);
        QFETCH(QList<int>, lengths);
        QFETCH(bool, utf8);
        const QByteArray sent = normalizeMessage(body, utf8);
        QList<int> got;
        // Each piece is measured without its CR, and the last piece has none, so every line is
        // counted alike.
        for (const QByteArray& line : sent.split('\n'))
            got << int(line.endsWith('\r') ? line.size() - 1 : line.size());
        QCOMPARE(got, lengths);
        // With the inserted CRLFs removed, the output must equal the input, so cutting only adds
        // line breaks. This holds only because these bodies have no line ends or leading dots of
        // their own.
        QCOMPARE(QByteArray(sent).replace("\r\n", ""), body);
    }

    void cutPieceStartingWithADotIsStuffed()
    {
        // The 998 'x' fill the first piece exactly, so the dot becomes the first byte of a new
        // line and must be stuffed like any dot that opens a line.
        const QByteArray body = QByteArray(998, 'x') + ".";
        QCOMPARE(normalizeMessage(body), QByteArray(998, 'x') + "\r\n..");
    }

    // The boundary comes from the given moment alone, so a fixed moment must give this exact text
    // on every run.
    void boundaryOfAMoment()
    {
        const Date noon = Date::fromParts(2026, 12, 13, 12, 0, 0);
        QCOMPARE(mimeBoundary(noon), QStringLiteral("----_=_NextPart_000_0000B521.02FAF080"));
    }

    // The offset is in minutes east of UTC and becomes a sign plus hhmm: 330 is 5 h 30 min,
    // "+0530", and -210 is 3 h 30 min west, "-0330".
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
        // The same local time is used for every zone and comes back as 09:05:03 each time: it is
        // formatted as given with the zone text appended, not converted.
        const QDateTime local(QDate(2026, 12, 13), QTime(9, 5, 3));
        QCOMPARE(dateHeaderValue(local, zone), QStringLiteral("Sun, 13 Dec 2026 09:05:03 ") + zone);
    }

    // The type follows the extension whatever its letter case ("logo.GIF" gives image/gif). No
    // extension, or an unknown one, returns the default passed in.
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
