// The SMTP sender against real servers on loopback (aiosmtpd for SMTP with
// STARTTLS, TLS and AUTH LOGIN; Dovecot for the POP3 log-in) and against small
// servers of the test's own for what no real server does on purpose: silence,
// replies in pieces, refusals. Every received message is read by Python's
// email package. Waits use time-outs of one or two seconds.
#include "data/settingsstore.h"
#include "mail/mimecodec.h"
#include "mail/sendmail.h"
#include "support/mailpeers.h"
#include "support/recorders.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace rln;

namespace {

// These are the sender and recipient every prepared message uses. kFrom also opens each envelope
// the peers record.
const QString kFrom = QStringLiteral("ops@example.com");
const QString kTo = QStringLiteral("admin@example.com");
// This is the failure text of a wait that ran out. Like every failure text checked here, it ends
// in CRLF.
const QString kTimeout = QStringLiteral("Timeout occurred: The SMTP Host did not respond to the request\r\n");

// A small SMTP server of the test's own: it answers each line as its script
// says, in the pieces the script gives (sent a few milliseconds apart), and
// records what it received.
class FakeSmtp : public QObject {
public:
    using Script = std::function<QList<QByteArray>(const QByteArray& line)>;

    // The greeting is sent in pieces as soon as a client connects. Cleared, it makes a server that
    // never greets.
    QList<QByteArray> greeting{"220 fake ESMTP\r\n"};
    // The default EHLO reply offers AUTH LOGIN but not STARTTLS, which the tests that need an
    // unencrypted log-in offer rely on.
    QList<QByteArray> ehlo{"250-fake\r\n250-AUTH LOGIN PLAIN\r\n250 HELP\r\n"};
    Script answer;   // empty: the standard answers below
    // Holds every command line outside DATA, in the order received, without its CRLF.
    QList<QByteArray> received;
    // Holds the message lines between DATA and the lone dot, each with its CRLF put back. Dots
    // stay doubled as the client sent them.
    QByteArray data;
    // Accepted connections, each counted before its greeting goes out.
    int connections = 0;

    // Listens on loopback at a port the system picks. Each new connection becomes the current
    // peer, clears the DATA and AUTH state left by the one before, and gets the greeting. All
    // replies go through say to m_peer, so only the newest connection is answered.
    FakeSmtp()
    {
        m_server.listen(QHostAddress(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                ++connections;
                m_peer = s;
                m_inData = false;
                m_authStep = -1;
                connect(s, &QTcpSocket::readyRead, this, [this, s] { read(s); });
                say(greeting);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    // Null once the socket is gone, since m_peer is a QPointer.
    QTcpSocket* peer() const { return m_peer; }
    // Closes only the current connection, and does nothing when there is none.
    void closePeer()
    {
        if (m_peer)
            m_peer->disconnectFromHost();
    }
    // Answers the lines that start so with the pieces, every other line as usual.
    void answerWith(const QByteArray& start, const QList<QByteArray>& pieces)
    {
        // The pieces replace the answer only for lines with that start, so the rest of the
        // dialogue stays standard. A later call replaces the whole script.
        answer = [this, start, pieces](const QByteArray& line) {
            return line.startsWith(start) ? pieces : standard(line);
        };
    }
    // Matches by prefix, so "RCPT" finds any RCPT TO line and "AUTH" finds any AUTH command.
    bool sawCommand(const QByteArray& start) const
    {
        return std::any_of(received.begin(), received.end(), [&](const QByteArray& l) { return l.startsWith(start); });
    }

    // A fixed dialogue: the verb is the line's first four characters in any letter case, and
    // unknown verbs get 500. AUTH starts an exchange tracked by m_authStep: -1 outside it, 0 after
    // the first prompt. The next line, the user, moves it to 1 and gets the second prompt. The
    // line after that ends the exchange with 235, whatever was sent.
    QList<QByteArray> standard(const QByteArray& line)
    {
        if (m_authStep >= 0) {
            if (++m_authStep == 1)
                return {"334 UGFzc3dvcmQ6\r\n"};
            m_authStep = -1;
            return {"235 2.7.0 Authentication successful\r\n"};
        }
        const QByteArray verb = line.left(4).toUpper();
        if (verb == "EHLO")
            return ehlo;
        if (verb == "HELO" || verb == "MAIL" || verb == "RCPT")
            return {"250 OK\r\n"};
        if (verb == "AUTH") {
            m_authStep = 0;
            return {"334 VXNlcm5hbWU6\r\n"};
        }
        if (verb == "DATA") {
            m_inData = true;
            return {"354 go ahead\r\n"};
        }
        // QUIT only sets a flag. say, called with this reply, then closes the connection 20 ms
        // after the reply, so the client reads 221 before the close.
        if (verb == "QUIT") {
            m_closeAfter = true;
            return {"221 bye\r\n"};
        }
        return {"500 unknown\r\n"};
    }

    // Each piece goes out 20 ms after the one before, so the client sees a reply arrive in parts.
    // Each timer holds a QPointer, so a socket closed meanwhile is skipped. An empty list sends
    // nothing, which is how scripts stay silent.
    void say(const QList<QByteArray>& pieces)
    {
        int delay = 0;
        for (const QByteArray& p : pieces) {
            QTimer::singleShot(delay, this, [peer = m_peer, p] {
                if (peer) {
                    peer->write(p);
                    peer->flush();
                }
            });
            delay += 20;
        }
        if (m_closeAfter) {
            m_closeAfter = false;
            QTimer::singleShot(delay + 20, this, [peer = m_peer] {
                if (peer)
                    peer->disconnectFromHost();
            });
        }
    }

private:
    // Lines are cut at CRLF only, and a partial line waits in m_buffer for the rest. Inside DATA
    // only a lone dot ends the message and gets 250, and those lines never reach received or the
    // script. Every other line is recorded first, then answered by the script if one is set.
    void read(QTcpSocket* s)
    {
        m_buffer += s->readAll();
        for (;;) {
            const qsizetype nl = m_buffer.indexOf("\r\n");
            if (nl < 0)
                return;
            const QByteArray line = m_buffer.left(nl);
            m_buffer.remove(0, nl + 2);
            if (m_inData) {
                if (line == ".") {
                    m_inData = false;
                    say({"250 queued\r\n"});
                } else {
                    data += line + "\r\n";
                }
                continue;
            }
            received << line;
            say(answer ? answer(line) : standard(line));
        }
    }

    QTcpServer m_server;
    QPointer<QTcpSocket> m_peer;
    QByteArray m_buffer;
    bool m_inData = false;
    bool m_closeAfter = false;
    int m_authStep = -1;
};

// What a send told through its events.
struct Outcome {
    // Counts of the four signals a send emits, each list in the order the signals came.
    int succeeded = 0;
    QStringList failures;
    QStringList statuses;
    QList<qint32> progress;
};

// A local context object owns the four connections, so they all end at the return. Only what m
// emits before Send returns reaches the Outcome.
Outcome send(clsSendMail& m)
{
    Outcome o;
    QObject context;
    QObject::connect(&m, &clsSendMail::SendSuccesful, &context, [&o] { ++o.succeeded; });
    QObject::connect(&m, &clsSendMail::SendFailed, &context, [&o](const QString& e) { o.failures << e; });
    QObject::connect(&m, &clsSendMail::status, &context, [&o](const QString& s) { o.statuses << s; });
    QObject::connect(&m, &clsSendMail::Progress, &context, [&o](qint32 p) { o.progress << p; });
    m.Send();
    return o;
}

// Turns authentication on with this user and password. Whether the password then goes out depends
// on the security setting, as passwordNeverGoesUnencrypted shows.
void logIn(clsSendMail& m, const QString& user, const QString& password)
{
    m.setUseAuthentication(true);
    m.setusername(user);
    m.setPassword(password);
}

// A plain message to a server at the port, with short waits.
void prepare(clsSendMail& m, quint16 port, mail::Security security)
{
    m.setSMTPHostValidation(3);
    m.setSMTPHost(QStringLiteral("127.0.0.1"));
    m.setSMTPPort(port);
    m.setConnectTimeout(2);
    m.setMessageTimeout(2);
    m.setConnectionSecurity(qint32(security));
    m.setfrom(kFrom);
    m.setRecipient(kTo);
    m.setSubject(QStringLiteral("Test"));
    m.setMessage(QStringLiteral("Hello"));
}

// A fixed seed gives the same bytes on every run, so a failing attachment comparison repeats.
QByteArray randomBytes(int n, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray b(n, '\0');
    for (char& c : b)
        c = char(rng.bounded(256));
    return b;
}

// Writes under the test's temporary root and returns the path, for setAttachment or the hosts
// variable.
QString writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = test::tempRoot() + QLatin1Char('/') + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    return path;
}

// Returns the first part with that filename, or an empty object, so a missing part makes the
// payload comparison fail rather than crash.
QJsonObject partNamed(const QJsonObject& mail, const QString& filename)
{
    for (const QJsonValue& p : mail.value(QStringLiteral("parts")).toArray())
        if (p.toObject().value(QStringLiteral("filename")).toString() == filename)
            return p.toObject();
    return {};
}

// The parsed mail carries each part's decoded bytes as base64 text. This turns them back into
// bytes for exact comparison.
QByteArray payload(const QJsonObject& part)
{
    return QByteArray::fromBase64(part.value(QStringLiteral("payload_b64")).toString().toLatin1());
}

} // namespace

// Each test builds a MailSocket and then a clsSendMail on it. Objects are destroyed in reverse
// order, so the socket outlives its sender.
class SendMailTest : public QObject {
    Q_OBJECT

    test::TlsFiles m_tls;
    // Holds the certificate and key the TLS peers present, made once for all tests in
    // initTestCase.
    QTemporaryDir m_certDir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_certDir.isValid());
        QVERIFY(test::makeCertificate(m_certDir.path(), m_tls));
    }
    // The stored settings file is removed before every test, so each clsSendMail starts from
    // defaults unless the test turns persistence on itself.
    void init()
    {
        test::resetState();
        QFile::remove(settingsFilePath(mail::kSendMailAppName));
    }

    // ---- the stored settings -------------------------------------------------

    void defaultsWithoutStoredSettings()
    {
        // With no settings file, every getter returns its default.
        mail::MailSocket s;
        clsSendMail m(s);
        QCOMPARE(m.PersistentSettings(), false);
        QCOMPARE(m.SMTPPort(), 25);
        QCOMPARE(m.SMTPHostValidation(), 3);
        QCOMPARE(m.EmailAddressValidation(), 1);
        QCOMPARE(m.ConnectTimeout(), 30);
        QCOMPARE(m.MessageTimeout(), 60);
        QCOMPARE(m.ConnectRetry(), 4);
        QCOMPARE(m.EncodeType(), 0);
        QCOMPARE(m.Priority(), 3);
        QCOMPARE(m.Delimiter(), QStringLiteral(";"));
        QCOMPARE(m.ConnectionSecurity(), qint32(mail::Security::StartTlsWhenOffered));
        QCOMPARE(m.CheckCertificate(), true);
        QCOMPARE(m.POP3Port(), 110);
        // Nothing is written while persistence is off.
        m.setSMTPPort(2525);
        QVERIFY(!QFile::exists(settingsFilePath(mail::kSendMailAppName)));
    }

    // The first sender writes with persistence on and goes out of scope, and the second reads the
    // file. A connect time-out and retry count of 0 are stored but not taken: the getters stay at
    // 30 and 4 while the file holds 0, which a fresh sender then reads. The address is trimmed for
    // use but stored as given, and a message time-out of -45 reads back as 45.
    void persistentSettingsReadBack()
    {
        {
            mail::MailSocket s;
            clsSendMail m(s);
            m.setPersistentSettings(true);
            m.setfrom(QStringLiteral("  ops@example.com "));
            m.setSMTPHostValidation(0);
            m.setSMTPHost(QStringLiteral("mail.example.com"));
            m.setSMTPPort(587);
            m.setConnectTimeout(0);      // not kept, but stored
            m.setConnectRetry(0);
            m.setMessageTimeout(-45);
            m.setusername(QStringLiteral("bob"));
            m.setUseAuthentication(true);
            m.setConnectionSecurity(qint32(mail::Security::ImplicitTls));
            m.setCheckCertificate(false);
            m.setPOP3Port(995);
            QCOMPARE(m.ConnectTimeout(), 30);
            QCOMPARE(m.ConnectRetry(), 4);
            QCOMPARE(m.from(), QStringLiteral("ops@example.com"));
        }
        mail::MailSocket s;
        clsSendMail m(s);
        QCOMPARE(m.PersistentSettings(), true);
        QCOMPARE(m.from(), QStringLiteral("  ops@example.com "));   // the text as given
        QCOMPARE(m.SMTPHost(), QStringLiteral("mail.example.com"));
        QCOMPARE(m.SMTPPort(), 587);
        QCOMPARE(m.ConnectTimeout(), 0);
        QCOMPARE(m.ConnectRetry(), 0);
        QCOMPARE(m.MessageTimeout(), 45);
        QCOMPARE(m.username(), QStringLiteral("bob"));
        QCOMPARE(m.UseAuthentication(), true);
        QCOMPARE(m.ConnectionSecurity(), qint32(mail::Security::ImplicitTls));
        QCOMPARE(m.CheckCertificate(), false);
        QCOMPARE(m.POP3Port(), 995);
        // Turned off, it stays off.
        m.setPersistentSettings(false);
        mail::MailSocket s2;
        QCOMPARE(clsSendMail(s2).PersistentSettings(), false);
    }

    // The file is opened to others before the password is written, so storing the password must
    // take group and other read rights away again. A fresh sender then reads the password back.
    void passwordIsStoredOnlyInAPrivateFile()
    {
        const QString path = settingsFilePath(mail::kSendMailAppName);
        const QString secret = QStringLiteral("Pa55-word!");
        {
            mail::MailSocket s;
            clsSendMail m(s);
            m.setPersistentSettings(true);
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
            m.setPassword(secret);
        }
        QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions{});
        {
            mail::MailSocket s;
            QCOMPARE(clsSendMail(s).Password(), secret);
        }
        // Opened to others, the store's password is left alone.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
        // Once others may read the file, a new sender must drop the stored password and trace that
        // it did so, without putting the password itself in the trace.
        test::TraceCapture trace;
        mail::MailSocket s;
        QCOMPARE(clsSendMail(s).Password(), QString());
        QVERIFY(trace.contains(QStringLiteral("password ignored")));
        QVERIFY(!trace.contains(secret));
    }

    // Rule 0 takes any text, rule 1 wants a name with a dot, and rule 3 wants a name that
    // resolves. An empty host passes even rule 3.
    void hostChecks_data()
    {
        QTest::addColumn<int>("rule");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("0 takes anything") << 0 << QStringLiteral("no such host") << true;
        QTest::newRow("1 single label") << 1 << QStringLiteral("localhost") << false;
        QTest::newRow("1 domain") << 1 << QStringLiteral("mail.example.com") << true;
        QTest::newRow("3 resolves") << 3 << QStringLiteral("mailhost") << true;
        QTest::newRow("3 does not resolve") << 3 << QStringLiteral("nowhere.example.com") << false;
        QTest::newRow("empty") << 3 << QString() << true;
    }
    void hostChecks()
    {
        QFETCH(int, rule);
        QFETCH(QString, host);
        QFETCH(bool, accepted);
        // The hosts file maps "mailhost" to a loopback address, and RALLION_HOSTS_FILE names it,
        // so under rule 3 "mailhost" resolves and "nowhere.example.com" does not.
        const QString hosts = writeFile(QStringLiteral("hosts"), "127.0.0.9 mailhost\n");
        qputenv("RALLION_HOSTS_FILE", QFile::encodeName(hosts));
        mail::MailSocket s;
        clsSendMail m(s);
        // A known host is set first with checks off, so a refused name can be seen to leave the
        // old host in place.
        m.setSMTPHostValidation(0);
        m.setSMTPHost(QStringLiteral("old.example.com"));
        m.setSMTPHostValidation(rule);
        m.setSMTPHost(host);
        QCOMPARE(m.SMTPHost(), accepted ? host : QStringLiteral("old.example.com"));
        // A refused host is not silent: its error waits in pendingErrors.
        QCOMPARE(m.pendingErrors().contains(QStringLiteral("Invalid or Missing SMTP Host Name")), !accepted);
        qunsetenv("RALLION_HOSTS_FILE");
    }

    // ---- checks before anything is sent --------------------------------------

    void checksOfSendReportAllErrors()
    {
        // Every check runs before connecting. An invalid port, a missing sender, HTML without MIME
        // encoding and no recipient are all reported in one SendFailed, each ending in CRLF and in
        // this order, and the server sees no connection.
        FakeSmtp server;
        mail::MailSocket s;
        clsSendMail m(s);
        prepare(m, server.port(), mail::Security::None);
        m.setfrom(QString());
        m.setRecipient(QString());
        m.setAsHTML(true);
        m.setEncodeType(1);
        m.setSMTPPort(0);
        Outcome o = send(m);
        QCOMPARE(o.succeeded, 0);
        QCOMPARE(o.failures, QStringList{QStringLiteral("Invalid Remote Port\r\nMissing or Invalid Sender email Address\r\n"
                                                        "Sending HTML requires MIME encoding\r\n"
                                                        "No Recipient email Address Specified\r\n")});
        QCOMPARE(server.connections, 0);
        // The errors went with the event: the next send goes ahead.
        prepare(m, server.port(), mail::Security::None);
        // prepare set port, sender and recipient again; HTML and encoding are put back by hand
        // here.
        m.setAsHTML(false);
        m.setEncodeType(0);
        o = send(m);
        QCOMPARE(o.failures, QStringList{});
        QCOMPARE(o.succeeded, 1);
    }

    // Each row names one setter that is fed text with a line break, and the one error that text
    // must cause.
    void lineBreaksInHeaderTextsAreRefused_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("error");
        QTest::newRow("sender") << QStringLiteral("from") << QStringLiteral("Missing or Invalid Sender email Address");
        QTest::newRow("recipient") << QStringLiteral("to") << QStringLiteral("Missing or Invalid Recipient email Address");
        QTest::newRow("cc") << QStringLiteral("cc") << QStringLiteral("Invalid Cc: Recipient email Address");
        QTest::newRow("bcc") << QStringLiteral("bcc") << QStringLiteral("Invalid Bcc: Recipient email Address");
        QTest::newRow("sender name") << QStringLiteral("fromName")
                                     << QStringLiteral("Invalid Sender Display Name: line breaks are not allowed");
        QTest::newRow("recipient name") << QStringLiteral("toName")
                                        << QStringLiteral("Invalid Recipient Display Name: line breaks are not allowed");
        QTest::newRow("cc name") << QStringLiteral("ccName")
                                 << QStringLiteral("Invalid Cc: Display Name: line breaks are not allowed");
        QTest::newRow("subject") << QStringLiteral("subject") << QStringLiteral("Invalid Subject: line breaks are not allowed");
        QTest::newRow("reply-to") << QStringLiteral("replyTo")
                                  << QStringLiteral("Invalid Reply-To email Address: line breaks are not allowed");
    }
    void lineBreaksInHeaderTextsAreRefused()
    {
        QFETCH(QString, property);
        QFETCH(QString, error);
        FakeSmtp server;
        mail::MailSocket s;
        clsSendMail m(s);
        prepare(m, server.port(), mail::Security::None);
        // Address checks off: the line break alone must stop it.
        m.setEmailAddressValidation(0);
        // An address with a bare LF and a text with CRLF, each carrying a Bcc header after the
        // break. The sender name uses a lone CR instead.
        const QString evil = QStringLiteral("x@example.com\nBcc: victim@example.com");
        const QString evilText = QStringLiteral("Hi\r\nBcc: victim@example.com");
        const QHash<QString, std::function<void()>> set{
            {QStringLiteral("from"), [&] { m.setfrom(evil); }},
            {QStringLiteral("to"), [&] { m.setRecipient(evil); }},
            {QStringLiteral("cc"), [&] { m.setCcRecipient(evil); }},
            {QStringLiteral("bcc"), [&] { m.setBccRecipient(evil); }},
            {QStringLiteral("fromName"), [&] { m.setFromDisplayName(QStringLiteral("A\rB")); }},
            {QStringLiteral("toName"), [&] { m.setRecipientDisplayName(evilText); }},
            {QStringLiteral("ccName"), [&] { m.setCcDisplayName(evilText); }},
            {QStringLiteral("subject"), [&] { m.setSubject(evilText); }},
            {QStringLiteral("replyTo"), [&] { m.setReplyToAddress(evil); }},
        };
        // Only this row's property is set; the rest stay as prepare left them.
        set[property]();
        const Outcome o = send(m);
        QCOMPARE(o.succeeded, 0);
        // Exactly one error, with no other check failing, and no connection made.
        QCOMPARE(o.failures, QStringList{error + QStringLiteral("\r\n")});
        QCOMPARE(server.connections, 0);
    }

    // A hundred recipients go out, and the peer's envelope lists the sender and all 100. One Bcc
    // more, 101 in all, is refused before anything is sent, so the peer still holds one message.
    void hundredRecipientsAreAllowed()
    {
        test::SmtpPeer peer;
        QVERIFY(peer.start({}));
        mail::MailSocket s;
        clsSendMail m(s);
        prepare(m, peer.port(), mail::Security::None);
        QStringList to;
        for (int i = 0; i < 100; ++i)
            to << QStringLiteral("r%1@example.com").arg(i);
        m.setRecipient(to.join(QLatin1Char(';')));
        Outcome o = send(m);
        QCOMPARE(o.failures, QStringList{});
        QCOMPARE(peer.envelope(1).size(), 101);
        m.setBccRecipient(QStringLiteral("one.more@example.com"));
        o = send(m);
        QCOMPARE(o.failures, QStringList{QStringLiteral("Too many recipients\r\n")});
        QCOMPARE(peer.messages().size(), 1);
    }

    // ---- the whole message at a real server ----------------------------------

    void messageReadByPythonsEmailPackage()
    {
        // The peer offers STARTTLS and expects bob to log in with this password.
        test::SmtpPeer peer;
        QVERIFY(peer.start({QStringLiteral("starttls"), QStringLiteral("bob"), QStringLiteral("s3cret-Pw"), true}, m_tls));
        // 30000 random bytes test base64 over many lines, the text file has CRLF line ends, and
        // the third file name goes beyond ASCII.
        const QByteArray binary = randomBytes(30000, 19);
        const QByteArray notes("first line\r\nsecond line\r\n");
        const QString binPath = writeFile(QStringLiteral("data.bin"), binary);
        const QString notesPath = writeFile(QStringLiteral("notes.txt"), notes);
        const QString umlautPath = writeFile(QStringLiteral("größe.txt"), "klein\n");
        // The em dash lies beyond Latin-1, so the subject must go out as a UTF-8 encoded word,
        // which raw_subject checks below.
        const QString subject = QStringLiteral("Warnung: die Uhr von Müller geht nach — 3 s");
        test::TraceCapture trace;

        mail::MailSocket s;
        clsSendMail m(s);
        prepare(m, peer.port(), mail::Security::StartTlsWhenOffered);
        m.setCheckCertificate(false);   // the test's certificate is its own
        logIn(m, QStringLiteral("bob"), QStringLiteral("s3cret-Pw"));
        m.setFromDisplayName(QStringLiteral("Konsole Zürich"));
        m.setRecipient(QStringLiteral("admin@example.com;backup@example.de"));
        // Display names are split at ';' like the addresses and paired with them in order: "Admin"
        // with the first, "Jörg Müller" with the second.
        m.setRecipientDisplayName(QStringLiteral("Admin;Jörg Müller"));
        m.setCcRecipient(QStringLiteral("cc@example.org"));
        m.setBccRecipient(QStringLiteral("hidden@example.net"));
        m.setReplyToAddress(QStringLiteral("replies@example.com"));
        m.setSubject(subject);
        // The line holding one dot must come back as written, which needs stuffing on the way out
        // and unstuffing by the server. The euro sign makes the text UTF-8.
        m.setMessage(QStringLiteral("Zeile eins\r\n.\r\nZeile drei kostet 5 €"));
        // Priority 1 shows as X-Priority 1 and X-MSMail-Priority High, and the receipt request
        // adds Disposition-Notification-To with the sender.
        m.setPriority(1);
        m.setReceipt(true);
        // Attachments are one ';'-separated list of paths, and each becomes its own part.
        m.setAttachment(binPath + QLatin1Char(';') + notesPath + QLatin1Char(';') + umlautPath);
        const Outcome o = send(m);
        QCOMPARE(o.failures, QStringList{});
        QCOMPARE(o.succeeded, 1);
        QVERIFY(o.statuses.contains(QStringLiteral("Host Login OK!")));
        QVERIFY(o.statuses.contains(QStringLiteral("Sending Attachment, data.bin...")));
        // Progress is reported at least once, never goes back and ends at 100.
        QVERIFY(!o.progress.isEmpty());
        QCOMPARE(o.progress.last(), 100);
        QVERIFY(std::is_sorted(o.progress.begin(), o.progress.end()));

        // The envelope holds the sender, then the To, Cc and Bcc addresses in that order. The Bcc
        // address appears only here, never in the raw message.
        QCOMPARE(peer.envelope(1), (QStringList{kFrom, QStringLiteral("admin@example.com"),
                                                QStringLiteral("backup@example.de"), QStringLiteral("cc@example.org"),
                                                QStringLiteral("hidden@example.net")}));
        const QJsonObject mail = test::parseMail(peer.messages().value(0));
        QVERIFY(!mail.isEmpty());
        // Python's parser found nothing wrong in the message's structure.
        QCOMPARE(mail.value(QStringLiteral("defects")).toArray(), QJsonArray{});
        const auto address = [](const QJsonValue& v) {
            return v.toObject().value(QStringLiteral("name")).toString() + QLatin1Char('|')
                   + v.toObject().value(QStringLiteral("address")).toString();
        };
        QCOMPARE(address(mail[QStringLiteral("from")].toArray().at(0)), QStringLiteral("Konsole Zürich|") + kFrom);
        const QJsonArray to = mail[QStringLiteral("to")].toArray();
        QCOMPARE(to.size(), 2);
        QCOMPARE(address(to.at(0)), QStringLiteral("Admin|admin@example.com"));
        QCOMPARE(address(to.at(1)), QStringLiteral("Jörg Müller|backup@example.de"));
        // The Cc has no display name, so the parsed name equals the address.
        QCOMPARE(address(mail[QStringLiteral("cc")].toArray().at(0)), QStringLiteral("cc@example.org|cc@example.org"));
        QCOMPARE(mail[QStringLiteral("subject")].toString(), subject);
        QVERIFY(mail[QStringLiteral("raw_subject")].toString().startsWith(QStringLiteral("=?UTF-8?")));
        const QJsonObject headers = mail[QStringLiteral("headers")].toObject();
        QCOMPARE(headers[QStringLiteral("X-Priority")].toString(), QStringLiteral("1"));
        QCOMPARE(headers[QStringLiteral("X-MSMail-Priority")].toString(), QStringLiteral("High"));
        QVERIFY(headers[QStringLiteral("Reply-to")].toString().contains(QStringLiteral("replies@example.com")));
        QVERIFY(headers[QStringLiteral("Disposition-Notification-To")].toString().contains(kFrom));
        QVERIFY(!peer.raw(1).contains("hidden@example.net"));   // Bcc in no header
        QCOMPARE(mail[QStringLiteral("content_type")].toString(), QStringLiteral("multipart/mixed"));

        // The text body is the first part, before any attachment.
        const QJsonObject text = mail[QStringLiteral("parts")].toArray().at(0).toObject();
        QCOMPARE(text[QStringLiteral("content_type")].toString(), QStringLiteral("text/plain"));
        QCOMPARE(text[QStringLiteral("charset")].toString(), QStringLiteral("utf-8"));
        QCOMPARE(text[QStringLiteral("transfer_encoding")].toString(), QStringLiteral("8bit"));
        QString body = mail[QStringLiteral("body")].toString();
        body.remove(QLatin1Char('\r'));
        // The dot line is back as written, after the server removed the stuffing.
        QCOMPARE(body, QStringLiteral("\nZeile eins\n.\nZeile drei kostet 5 €\n\n"));

        // Each attachment arrives byte for byte, and its type comes from the extension; the .bin
        // file gets application/octet-stream.
        QCOMPARE(payload(partNamed(mail, QStringLiteral("data.bin"))), binary);
        QCOMPARE(partNamed(mail, QStringLiteral("data.bin"))[QStringLiteral("content_type")].toString(),
                 QStringLiteral("application/octet-stream"));
        QCOMPARE(payload(partNamed(mail, QStringLiteral("notes.txt"))), notes);
        QCOMPARE(partNamed(mail, QStringLiteral("notes.txt"))[QStringLiteral("content_type")].toString(),
                 QStringLiteral("text/plain"));
        QCOMPARE(payload(partNamed(mail, QStringLiteral("größe.txt"))), QByteArray("klein\n"));

        // The password went to the server only, never into the trace.
        QVERIFY(!trace.contains(QStringLiteral("s3cret-Pw")));
        // The password's base64 form, as AUTH LOGIN sends it, must be missing from the trace as
        // well.
        QVERIFY(!trace.contains(QString::fromLatin1(mail::base64Line("s3cret-Pw"))));
    }

    // Text that fits in ISO-8859-1 goes out in it; only text beyond it in UTF-8.
    void latin1TextGoesOutAsLatin1()
    {
        // A plain peer, with no TLS and no log-in.
        test::SmtpPeer peer;
        QVERIFY(peer.start({}));
        mail::MailSocket s;
        clsSendMail m(s);
        prepare(m, peer.port(), mail::Security::None);
        m.setFromDisplayName(QStringLiteral("Konsole Zürich"));
        m.setSubject(QStringLiteral("Grüße Freunde"));
        m.setMessage(QStringLiteral("Die Uhr in Zürich geht nach: 3 s.\r\nGrüße"));
        const Outcome o = send(m);
        QCOMPARE(o.failures, QStringList{});
        QCOMPARE(o.succeeded, 1);
        const QByteArray raw = peer.raw(1);
        // Q is the shorter form here, matching the codec's own table for the same text.
        QVERIFY2(raw.contains("Subject: =?ISO-8859-1?Q?Gr=FC=DFe_Freunde?=\r\n"), raw.constData());
        QVERIFY2(raw.contains("\tcharset=\"iso-8859-1\"\r\n"), raw.constData());
        QVERIFY(raw.contains("Content-Transfer-Encoding: 8bit\r\n"));
        // The body goes out one byte per character in Latin-1, not as UTF-8 pairs.
        QVERIFY(raw.contains("Die Uhr in Z\xfcrich geht nach: 3 s.\r\nGr\xfc\xdf" "e"));
        const QJsonObject mail = test::parseMail(peer.messages().value(0));
        QCOMPARE(mail.value(QStringLiteral("defects")).toArray(), QJsonArray{});
        QCOMPARE(mail[QStringLiteral("subject")].toString(), QStringLiteral("Grüße Freunde"));
        QCOMPARE(mail[QStringLiteral("from")].toArray().at(0).toObject().value(QStringLiteral("name")).toString(),
                 QStringLiteral("Konsole Zürich"));
        QCOMPARE(mail[QStringLiteral("parts")].toArray().at(0).toObject()[QStringLiteral("charset")].toString(),
                 QStringLiteral("iso-8859-1"));
        QString body = mail[QStringLiteral("body")].toString();
        body.remove(QLatin1Char('\r'));
        QCOMPARE(body, QStringLiteral("\nDie Uhr in Zürich geht nach: 3 s.\nGrüße\n\n\n"));
    }

    // Encode type 1 gives a UU mail: the file is read back by Python's UU handling with its name
    // and mode.
    void uuEncodedAttachments()
    {
        test::SmtpPeer peer;
        QVERIFY(peer.start({}));
        // 45 × 88 bytes fill 88 full UU lines. The extra "a" makes a last line of one byte, which
        // must read "!80==" as in the codec test.
        const QByteArray bytes = randomBytes(45 * 88, 5) + "a";   // the last line holds one byte
        const QString path = writeFile(QStringLiteral("clock.dat"), bytes);
        mail::MailSocket s;
        clsSendMail m(s);
        prepare(m, peer.port(), mail::Security::None);
        // With UU encoding there are no MIME headers and no priority header, even though priority
        // 1 is set.
        m.setEncodeType(1);
        m.setPriority(1);
        m.setAttachment(path);
        const Outcome o = send(m);
        QCOMPARE(o.failures, QStringList{});
        const QJsonObject mail = test::parseMail(peer.messages().value(0));
        const QJsonArray uu = mail[QStringLiteral("uu")].toArray();
        QCOMPARE(uu.size(), 1);
        QCOMPARE(uu.at(0)[QStringLiteral("name")].toString(), QStringLiteral("clock.dat"));
        // Python reads the mode "600" from the begin line.
        QCOMPARE(uu.at(0)[QStringLiteral("mode")].toString(), QStringLiteral("600"));
        QCOMPARE(QByteArray::fromBase64(uu.at(0)[QStringLiteral("payload_b64")].toString().toLatin1()), bytes);
        // No MIME and no priority in a UU mail.
        const QByteArray raw = peer.raw(1);
        QVERIFY(!raw.contains("MIME-Version"));
        QVERIFY(!raw.contains("X-Priority"));
        QVERIFY(raw.contains("\r\n!80==\r\nend\r\n"));
    }

    // An HTML body with an attached image becomes multipart/related. The img source whose file
    // name matches the attachment becomes cid:logo.gif, the bare word logo.gif in the text stays,
    // and the image part carries the Content-ID <logo.gif>.
    void htmlBodyEmbedsAttachedImages()
    {
        test::SmtpPeer peer;
        QVERIFY(peer.start({}));
        const QByteArray gif = randomBytes(700, 3);
        const QString path = writeFile(QStringLiteral("logo.gif"), gif);
        mail::MailSocket s;
        clsSendMail m(s);
        prepare(m, peer.port(), mail::Security::None);
        m.setAsHTML(true);
        m.setMessage(QStringLiteral("<html><body><img src=\"C:\\pics\\logo.gif\"> see logo.gif</body></html>"));
        m.setAttachment(path);
        QCOMPARE(send(m).failures, QStringList{});
        const QJsonObject mail = test::parseMail(peer.messages().value(0));
        QCOMPARE(mail[QStringLiteral("content_type")].toString(), QStringLiteral("multipart/related"));
        QCOMPARE(mail[QStringLiteral("body")].toString().remove(QLatin1Char('\r')),
                 QStringLiteral("\n<html><body><img src=\"cid:logo.gif\"> see logo.gif</body></html>\n\n"));
        const QJsonObject image = partNamed(mail, QStringLiteral("logo.gif"));
        QCOMPARE(image[QStringLiteral("content_id")].toString(), QStringLiteral("<logo.gif>"));
        QCOMPARE(image[QStringLiteral("content_type")].toString(), QStringLiteral("image/gif"));
        QCOMPARE(payload(image), gif);
    }

    // ---- connection security -------------------------------------------------

    void implicitTls()
    {
        // The connection is encrypted from its first byte, and the log-in and message then go over
        // it.
        test::SmtpPeer peer;
        QVERIFY(peer.start({QStringLiteral("implicit"), QStringLiteral("bob"), QStringLiteral("pw"), true}, m_tls));
        mail::MailSocket s;
        clsSendMail m(s);
        prepare(m, peer.port(), mail::Security::ImplicitTls);
        m.setCheckCertificate(false);
        logIn(m, QStringLiteral("bob"), QStringLiteral("pw"));
        const Outcome o = send(m);
        QCOMPARE(o.failures, QStringList{});
        QCOMPARE(peer.messages().size(), 1);
    }

    // Both TLS modes run with certificate checks left at their default, on. The peer presents the
    // test's own certificate, which cannot be verified.
    void certificateThatDoesNotVerifyEndsTheSend_data()
    {
        QTest::addColumn<QString>("tls");
        QTest::addColumn<int>("security");
        QTest::newRow("STARTTLS") << QStringLiteral("starttls") << int(mail::Security::StartTlsWhenOffered);
        QTest::newRow("TLS") << QStringLiteral("implicit") << int(mail::Security::ImplicitTls);
    }
    void certificateThatDoesNotVerifyEndsTheSend()
    {
        QFETCH(QString, tls);
        QFETCH(int, security);
        test::SmtpPeer peer;
        QVERIFY(peer.start({tls, {}, {}, false}, m_tls));
        mail::MailSocket s;
        clsSendMail m(s);
        prepare(m, peer.port(), mail::Security(security));
        const Outcome o = send(m);
        // The send ends with one failure that names the host, and nothing is delivered.
        QCOMPARE(o.succeeded, 0);
        QCOMPARE(o.failures.size(), 1);
        QVERIFY2(o.failures[0].startsWith(QStringLiteral("The certificate of 127.0.0.1 could not be verified: ")),
                 qPrintable(o.failures[0]));
        QCOMPARE(peer.messages().size(), 0);
    }

    void passwordNeverGoesUnencrypted()
    {
        // The server offers AUTH LOGIN but no STARTTLS.
        FakeSmtp server;
        mail::MailSocket s;
        clsSendMail m(s);
        // STARTTLS is wanted only when offered, and it is not, while a log-in is set. The sender
        // must stop before AUTH, say why, and send no MAIL either.
        prepare(m, server.port(), mail::Security::StartTlsWhenOffered);
        logIn(m, QStringLiteral("bob"), QStringLiteral("pw"));
        const Outcome o = send(m);
        QCOMPARE(o.failures, QStringList{QStringLiteral("The SMTP Host offers no encryption (STARTTLS): the password is "
                                                        "not sent over an unencrypted connection\r\n")});
        QVERIFY(!server.sawCommand("AUTH"));
        QVERIFY(!server.sawCommand("MAIL"));
    }

    // With security None chosen, the log-in goes over the plain connection and the mail is
    // delivered.
    void noEncryptionWhenTheOperatorChoseNone()
    {
        test::SmtpPeer peer;
        QVERIFY(peer.start({QStringLiteral("none"), QStringLiteral("bob"), QStringLiteral("pw"), true, true}));
        mail::MailSocket s;
        clsSendMail m(s);
        prepare(m, peer.port(), mail::Security::None);
        logIn(m, QStringLiteral("bob"), QStringLiteral("pw"));
        QCOMPARE(send(m).failures, QStringList{});
        QCOMPARE(peer.messages().size(), 1);
    }

    // EHLO is refused with 502, so HELO follows, and the message still goes through: nothing here
    // needs the extensions EHLO would have listed.
    void serverWithoutEhloStillGetsTheMail()
    {
        FakeSmtp server;
        server.answerWith("EHLO", {"502 5.5.2 Error: command not recognized\r\n"});
        mail::MailSocket s;
        clsSendMail m(s);
        prepare(m, server.port(), mail::Security::StartTlsWhenOffered);
        const Outcome o = send(m);
        QCOMPARE(o.failures, QStringList{});
        QVERIFY(server.sawCommand("HELO example.com"));
        QVERIFY(server.data.contains("Hello"));
    }

    // ---- the POP3 log-in before sending --------------------------------------

    void pop3LogInBeforeSending()
    {
        // Dovecot handles the POP3 log-in over TLS, and a plain SMTP peer takes the mail.
        test::Pop3Peer pop;
        QVERIFY(pop.start(QStringLiteral("tester"), QStringLiteral("secret"), &m_tls));
        test::SmtpPeer peer;
        QVERIFY(peer.start({}));
        // The right password first: after a failed log-in Dovecot slows the next one down.
        for (const QString& password : {QStringLiteral("secret"), QStringLiteral("wrong")}) {
            mail::MailSocket s;
            clsSendMail m(s);
            prepare(m, peer.port(), mail::Security::StartTlsWhenOffered);
            // The whole POP3 log-in has the connect time-out, and Dovecot
            // answers a wrong password only after a delay.
            m.setConnectTimeout(10);
            m.setCheckCertificate(false);
            m.setUsePopAuthentication(true);
            m.setSMTPHostValidation(0);
            m.setPOP3Host(QStringLiteral("127.0.0.1"));
            m.setPOP3Port(pop.port());
            m.setusername(QStringLiteral("tester"));
            m.setPassword(password);
            const Outcome o = send(m);
            // A wrong password ends the send with Dovecot's "-ERR" reply as its failure, and no
            // second message reaches the SMTP peer.
            if (password == QLatin1String("wrong")) {
                QCOMPARE(o.failures.size(), 1);
                QVERIFY2(o.failures[0].startsWith(QStringLiteral("-ERR")), qPrintable(o.failures[0]));
                QCOMPARE(peer.messages().size(), 1);   // only the first
            } else {
                QVERIFY2(o.failures.isEmpty(), qPrintable(o.failures.join(QString())));
                QVERIFY(o.statuses.contains(QStringLiteral("POP3 Authentication Successful...")));
                QCOMPARE(peer.messages().size(), 1);
            }
        }
        // Logged in over the encrypted connection.
        QTRY_VERIFY(pop.log().contains(QStringLiteral("Login: user=<tester>")));
        QVERIFY(pop.log().contains(QStringLiteral("TLS")));
    }

    // The POP3 peer offers no STLS, so the sender refuses to log in there. The only failure is
    // that refusal, none from SMTP port 1.
    void pop3WithoutEncryptionKeepsThePassword()
    {
        test::Pop3Peer pop;
        QVERIFY(pop.start(QStringLiteral("tester"), QStringLiteral("secret"), nullptr));
        mail::MailSocket s;
        clsSendMail m(s);
        prepare(m, 1, mail::Security::StartTlsWhenOffered);
        m.setUsePopAuthentication(true);
        m.setSMTPHostValidation(0);
        m.setPOP3Host(QStringLiteral("127.0.0.1"));
        m.setPOP3Port(pop.port());
        m.setusername(QStringLiteral("tester"));
        m.setPassword(QStringLiteral("secret"));
        const Outcome o = send(m);
        QCOMPARE(o.failures, QStringList{QStringLiteral("The POP3 Host offers no encryption (STLS): the password is "
                                                        "not sent over an unencrypted connection\r\n")});
        // Dovecot logged no log-in at all.
        QVERIFY(!pop.log().contains(QStringLiteral("Login:")));
    }

    // A POP3 server that says nothing holds up the mail only for the connect
    // time-out: then it goes to the SMTP server all the same.
    void silentPop3ServerIsPassedOver()
    {
        // The server listens but never accepts, so the connection waits with no greeting. After
        // the one-second connect time-out the status still reads POP3 success, and the mail goes
        // to the SMTP server.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress(QHostAddress::LocalHost)));
        FakeSmtp server;
        mail::MailSocket s;
        clsSendMail m(s);
        prepare(m, server.port(), mail::Security::None);
        m.setConnectTimeout(1);
        m.setUsePopAuthentication(true);
        m.setSMTPHostValidation(0);
        m.setPOP3Host(QStringLiteral("127.0.0.1"));
        m.setPOP3Port(silent.serverPort());
        m.setusername(QStringLiteral("tester"));
        m.setPassword(QStringLiteral("secret"));
        const Outcome o = send(m);
        QCOMPARE(o.failures, QStringList{});
        QCOMPARE(o.succeeded, 1);
        QVERIFY(o.statuses.contains(QStringLiteral("POP3 Authentication Successful...")));
        // The connection still waiting unaccepted shows that the POP3 step did try.
        QVERIFY(silent.hasPendingConnections());   // the POP3 server was asked first
        QVERIFY(server.data.contains("Hello"));
    }

    // ---- servers that misbehave ----------------------------------------------

    void silentServerEndsInTheTimeout()
    {
        // With no greeting, the one-second wait for it runs out. The server counts exactly one
        // connection.
        FakeSmtp server;
        server.greeting.clear();
        mail::MailSocket s;
        clsSendMail m(s);
        prepare(m, server.port(), mail::Security::None);
        m.setConnectTimeout(1);
        const Outcome o = send(m);
        QCOMPARE(o.succeeded, 0);
        QCOMPARE(o.failures, QStringList{kTimeout});
        QCOMPARE(server.connections, 1);
    }

    // RCPT gets no answer, so after the one-second message time-out the send fails before DATA.
    void silenceAfterACommandEndsInTheTimeout()
    {
        FakeSmtp server;
        server.answerWith("RCPT", {});
        mail::MailSocket s;
        clsSendMail m(s);
        prepare(m, server.port(), mail::Security::None);
        m.setMessageTimeout(1);
        QCOMPARE(send(m).failures, QStringList{kTimeout});
        QVERIFY(!server.sawCommand("DATA"));
    }

    // A wait of less than a second fails at once and ends the send without
    // an event; only the greeting's wait ends in the time-out.
    void waitsShorterThanASecondEndTheSendWithoutAnEvent()
    {
        // With a message time-out of 0, the send stops right after MAIL FROM: the
        // sender-information status came, the recipient one never did. The server may read MAIL
        // FROM only after Send returns, hence QTRY.
        FakeSmtp server;
        mail::MailSocket s;
        clsSendMail m(s);
        prepare(m, server.port(), mail::Security::None);
        m.setMessageTimeout(0);
        const Outcome o = send(m);
        QCOMPARE(o.failures, QStringList{});
        QCOMPARE(o.succeeded, 0);
        QVERIFY(o.statuses.contains(QStringLiteral("Sending Sender Information...")));
        QVERIFY(!o.statuses.contains(QStringLiteral("Sending Recipient Information...")));
        QTRY_VERIFY(server.sawCommand("MAIL FROM: <ops@example.com>"));
        QVERIFY(!server.sawCommand("RCPT"));
    }

    // Stored with persistence on, a retry count of 0 reaches the next sender through the file,
    // where the setter alone would have kept 4. With no attempt to connect, the send fails with
    // the time-out text and the server sees no connection.
    void noConnectAttemptsMeansTheTimeout()
    {
        {
            mail::MailSocket s;
            clsSendMail m(s);
            m.setPersistentSettings(true);
            m.setConnectRetry(0);
        }
        FakeSmtp server;
        mail::MailSocket s;
        clsSendMail m(s);
        QCOMPARE(m.ConnectRetry(), 0);
        prepare(m, server.port(), mail::Security::None);
        QCOMPARE(send(m).failures, QStringList{kTimeout});
        QCOMPARE(server.connections, 0);
    }

    // Replies are cut anywhere: the greeting inside its code, EHLO inside the AUTH keyword, and
    // RCPT's "250 OK" in four pieces with CR and LF apart. The sender must join the pieces into
    // lines and read each multi-line reply to its last line.
    void repliesInPiecesAndSeveralAtOnce()
    {
        FakeSmtp server;
        server.greeting = {"2", "20-fake ESMTP\r\n220-", "second line\r\n220 ready\r\n"};
        server.ehlo = {"250-fa", "ke\r\n250-SIZE 1000\r\n250-AU", "TH PLAIN LOGIN\r\n", "250 HELP\r\n"};
        // MAIL gets a 214 help line before its 250. The sender must skip the 214 and take the 250
        // as the answer.
        server.answer = [&server](const QByteArray& line) -> QList<QByteArray> {
            if (line.startsWith("RCPT"))
                return {"25", "0 ", "OK\r", "\n"};
            if (line.startsWith("MAIL"))
                // A help reply first: it is no answer to the command.
                return {"214 see the manual\r\n250 OK\r\n"};
            return server.standard(line);
        };
        mail::MailSocket s;
        clsSendMail m(s);
        prepare(m, server.port(), mail::Security::None);
        logIn(m, QStringLiteral("bob"), QStringLiteral("pw"));
        m.setRecipient(QStringLiteral("a@example.com;b@example.com"));
        const Outcome o = send(m);
        QCOMPARE(o.failures, QStringList{});
        QCOMPARE(o.succeeded, 1);
        // "AUTH PLAIN LOGIN" offers LOGIN too; the answers come in order.
        const qsizetype auth = server.received.indexOf("AUTH LOGIN");
        QVERIFY(auth >= 0);
        // After AUTH LOGIN the user and then the password go out base64 encoded, one line each, as
        // the two prompts asked.
        QCOMPARE(server.received.value(auth + 1), mail::base64Line("bob"));
        QCOMPARE(server.received.value(auth + 2), mail::base64Line("pw"));
        QVERIFY(server.data.contains("Hello"));
    }

    // Each row gives the command start to refuse, the reply given instead, the failure text
    // expected (the reply itself, every line and CRLF kept) and a command that must never follow.
    // A refused second RCPT stops the third; an empty reply followed by a close gives "Socket not
    // Open".
    void refusedReplies_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QList<QByteArray>>("reply");
        QTest::addColumn<QString>("explanation");
        QTest::addColumn<QByteArray>("neverSent");
        QTest::newRow("AUTH refused") << QByteArray("AUTH") << QList<QByteArray>{"535 5.7.8 Authentication failed\r\n"}
                                      << QStringLiteral("535 5.7.8 Authentication failed\r\n") << QByteArray("MAIL");
        QTest::newRow("second RCPT refused")
            << QByteArray("RCPT TO: <b@") << QList<QByteArray>{"550-5.1.1 No such user\r\n550 5.1.1 try another\r\n"}
            << QStringLiteral("550-5.1.1 No such user\r\n550 5.1.1 try another\r\n") << QByteArray("RCPT TO: <c@");
        QTest::newRow("temporary failure") << QByteArray("MAIL") << QList<QByteArray>{"451 4.3.0 try later\r\n"}
                                           << QStringLiteral("451 4.3.0 try later\r\n") << QByteArray("RCPT");
        QTest::newRow("closed after greeting") << QByteArray("EHLO") << QList<QByteArray>{}
                                               << QStringLiteral("Socket not Open\r\n") << QByteArray("MAIL");
    }
    void refusedReplies()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QList<QByteArray>, reply);
        QFETCH(QString, explanation);
        QFETCH(QByteArray, neverSent);
        FakeSmtp server;
        server.answer = [&](const QByteArray& line) -> QList<QByteArray> {
            if (line.startsWith(verb)) {
                // The close is queued for the next pass of the event loop, so the script returns
                // its empty reply first.
                if (reply.isEmpty())
                    QTimer::singleShot(0, &server, [&server] { server.closePeer(); });
                return reply;
            }
            return server.standard(line);
        };
        mail::MailSocket s;
        clsSendMail m(s);
        prepare(m, server.port(), mail::Security::None);
        logIn(m, QStringLiteral("bob"), QStringLiteral("pw"));
        m.setRecipient(QStringLiteral("a@example.com;b@example.com;c@example.com"));
        const Outcome o = send(m);
        QCOMPARE(o.succeeded, 0);
        QCOMPARE(o.failures, QStringList{explanation});
        QVERIFY(!server.sawCommand(neverSent));
        // The failure event took every error with it, so none wait for the next send.
        QVERIFY(m.pendingErrors().isEmpty());
    }

    // A reply has bounds: 512 bytes a line with its CR LF, 100 lines. A
    // server past them (one that talks without end included) loses its
    // connection at once, and the send fails saying why.
    void repliesPastTheirBoundsEndTheSend_data()
    {
        // "250-" is 4 bytes, so 506 'x' plus CRLF make 512, the most allowed, and 507 make 513. 99
        // "250-EXT" lines plus the last make 100 lines, allowed; 100 plus the last make 101. A
        // line of 100004 bytes never ends, and the endless row streams lines instead.
        QTest::addColumn<QByteArray>("helloReply");
        QTest::addColumn<bool>("endless");
        QTest::addColumn<bool>("sent");
        const QByteArray last = "250 OK\r\n";
        QTest::newRow("line of 512 bytes") << "250-" + QByteArray(506, 'x') + "\r\n" + last << false << true;
        QTest::newRow("line of 513 bytes") << "250-" + QByteArray(507, 'x') + "\r\n" + last << false << false;
        QTest::newRow("line without end") << "250-" + QByteArray(100000, 'x') << false << false;
        QTest::newRow("100 lines") << QByteArray("250-EXT\r\n").repeated(99) + last << false << true;
        QTest::newRow("101 lines") << QByteArray("250-EXT\r\n").repeated(100) + last << false << false;
        QTest::newRow("lines without end") << QByteArray() << true << false;
    }
    void repliesPastTheirBoundsEndTheSend()
    {
        QFETCH(QByteArray, helloReply);
        QFETCH(bool, endless);
        QFETCH(bool, sent);
        FakeSmtp server;
        // Counts the bytes streamed so far. The 400 MiB limit ends the stream in any case, so a
        // sender that keeps reading cannot hold the test forever.
        qint64 streamed = 0;
        QTimer stream;
        constexpr qint64 kStreamLimit = 400LL * 1024 * 1024;
        // 3000 continuation lines of 22 bytes each, 66000 bytes a write, so the reply never
        // reaches its last line.
        const QByteArray chunk = QByteArray("250-more of the same\r\n").repeated(3000);
        QObject::connect(&stream, &QTimer::timeout, &server, [&] {
            QTcpSocket* peer = server.peer();
            // Stops once the connection is closed, the socket is gone or the limit is reached.
            if (!peer || peer->state() != QAbstractSocket::ConnectedState || streamed > kStreamLimit) {
                stream.stop();
                return;
            }
            // Written as fast as the sender reads, no faster.
            if (peer->bytesToWrite() < 4 * chunk.size()) {
                peer->write(chunk);
                streamed += chunk.size();
            }
        });
        server.answer = [&](const QByteArray& line) -> QList<QByteArray> {
            if (!line.startsWith("EHLO") && !line.startsWith("HELO"))
                return server.standard(line);
            if (endless) {
                // An interval of 0 fires on every pass of the event loop. The EHLO reply itself is
                // empty, since the stream stands in for it.
                stream.start(0);
                return {};
            }
            return {helloReply};
        };
        mail::MailSocket s;
        clsSendMail m(s);
        prepare(m, server.port(), mail::Security::None);
        // Ten-second waits, so only the reply bounds, not a time-out, can end these sends.
        m.setConnectTimeout(10);
        m.setMessageTimeout(10);
        const Outcome o = send(m);
        if (sent) {
            QCOMPARE(o.failures, QStringList{});
            QCOMPARE(o.succeeded, 1);
            return;
        }
        QCOMPARE(o.succeeded, 0);
        QCOMPARE(o.failures, QStringList{QStringLiteral("The mail server's reply is too long (over 512 bytes a line or "
                                                        "100 lines): connection given up\r\n")});
        QVERIFY(!server.sawCommand("MAIL"));
        // The sender let the connection go rather than reading on.
        QTRY_VERIFY_WITH_TIMEOUT(!server.peer() || server.peer()->state() != QAbstractSocket::ConnectedState, 10000);
        // The count far below the limit shows the sender stopped at the bound, not the test.
        if (endless)
            QVERIFY2(streamed < kStreamLimit, qPrintable(QString::number(streamed)));
    }

    // A log-in the server leaves unfinished for 5 seconds ends the send with
    // the status "Host Login Failed!" and no further event.
    void authLoginNotCompletedEndsTheSendWithoutAnEvent()
    {
        // AUTH gets the first prompt, and the user's line gets nothing at all, so the log-in never
        // finishes.
        FakeSmtp server;
        server.answer = [&server](const QByteArray& line) -> QList<QByteArray> {
            if (line.startsWith("AUTH"))
                return {"334 VXNlcm5hbWU6\r\n"};
            if (line == mail::base64Line("bob"))
                return {};   // and nothing more
            return server.standard(line);
        };
        mail::MailSocket s;
        clsSendMail m(s);
        prepare(m, server.port(), mail::Security::None);
        logIn(m, QStringLiteral("bob"), QStringLiteral("pw"));
        const Outcome o = send(m);
        QCOMPARE(o.succeeded, 0);
        QCOMPARE(o.failures, QStringList{});
        QCOMPARE(o.statuses.last(), QStringLiteral("Host Login Failed!"));
        QVERIFY(!server.sawCommand("MAIL"));
    }

    // Each challenge is decoded and answered by what it asks for, in any
    // letter case; one that asks for neither gets an empty line and "*".
    void challengesAreAnsweredByWhatTheyAsk_data()
    {
        // challenges are the server's 334 prompts in order, and last is its reply once they are
        // used up. answers are the lines the sender must send after AUTH LOGIN, and sent says
        // whether the mail should go out.
        QTest::addColumn<QList<QByteArray>>("challenges");
        QTest::addColumn<QByteArray>("last");
        QTest::addColumn<QList<QByteArray>>("answers");
        QTest::addColumn<bool>("sent");
        const QByteArray user = mail::base64Line("bob");
        const QByteArray password = mail::base64Line("pw");
        const QByteArray ok = "235 2.7.0 Authentication successful\r\n";
        QTest::newRow("user, then password")
            << QList<QByteArray>{"334 VXNlcm5hbWU6\r\n", "334 UGFzc3dvcmQ6\r\n"} << ok
            << QList<QByteArray>{user, password} << true;
        QTest::newRow("password first")
            << QList<QByteArray>{"334 UGFzc3dvcmQ6\r\n", "334 VXNlcm5hbWU6\r\n"} << ok
            << QList<QByteArray>{password, user} << true;
        QTest::newRow("any letter case")
            << QList<QByteArray>{"334 " + mail::base64Line("Your USERNAME?") + "\r\n",
                                 "334 " + mail::base64Line("PassWord, please") + "\r\n"}
            << ok << QList<QByteArray>{user, password} << true;
        // aiosmtpd asks for the "User Name" (and ends its prompts with a NUL).
        QTest::newRow("user name with a blank")
            << QList<QByteArray>{"334 " + mail::base64Line(QByteArray("User Name\0", 10)) + "\r\n",
                                 "334 " + mail::base64Line(QByteArray("Password\0", 9)) + "\r\n"}
            << ok << QList<QByteArray>{user, password} << true;
        // For "Token:" the sender answers with an empty line, which gets 535, and "*" also reaches
        // the server. The 535 text becomes the failure.
        QTest::newRow("neither") << QList<QByteArray>{"334 " + mail::base64Line("Token:") + "\r\n"}
                                 << QByteArray("535 5.7.8 Authentication failed\r\n")
                                 << QList<QByteArray>{QByteArray(), "*"} << false;
    }
    void challengesAreAnsweredByWhatTheyAsk()
    {
        QFETCH(QList<QByteArray>, challenges);
        QFETCH(QByteArray, last);
        QFETCH(QList<QByteArray>, answers);
        QFETCH(bool, sent);
        FakeSmtp server;
        // -1 means outside the exchange. The AUTH line sets 0 and falls through to get the first
        // prompt. Each later line gets the next prompt, and the line after the last prompt gets
        // last, which ends the exchange.
        int step = -1;
        server.answer = [&](const QByteArray& line) -> QList<QByteArray> {
            if (line.startsWith("AUTH"))
                step = 0;
            else if (step < 0)
                return server.standard(line);
            if (step < challenges.size())
                return {challenges[step++]};
            step = -1;
            return {last};
        };
        mail::MailSocket s;
        clsSendMail m(s);
        prepare(m, server.port(), mail::Security::None);
        logIn(m, QStringLiteral("bob"), QStringLiteral("pw"));
        const Outcome o = send(m);
        QCOMPARE(o.succeeded, sent ? 1 : 0);
        const qsizetype auth = server.received.indexOf("AUTH LOGIN");
        QVERIFY(auth >= 0);
        // The last answers may reach the server after Send returns, so this waits for them.
        QTRY_VERIFY(server.received.size() >= auth + 1 + answers.size());
        QCOMPARE(server.received.mid(auth + 1, answers.size()), answers);
        if (sent)
            QVERIFY(server.data.contains("Hello"));
        else
            QCOMPARE(o.failures, QStringList{QString::fromLatin1(last)});
    }

    // Connect opens the connection before any Send, and both sends use it. So the server counts
    // one connection and sees no QUIT until Disconnect, after which the socket's State is 0.
    void keptOpenConnectionServesSeveralSends()
    {
        FakeSmtp server;
        mail::MailSocket s;
        clsSendMail m(s);
        prepare(m, server.port(), mail::Security::None);
        QVERIFY(m.Connect());
        QCOMPARE(send(m).succeeded, 1);
        m.setSubject(QStringLiteral("second"));
        QCOMPARE(send(m).succeeded, 1);
        QCOMPARE(server.connections, 1);
        QVERIFY(!server.sawCommand("QUIT"));
        m.Disconnect();
        QVERIFY(server.sawCommand("QUIT"));
        QCOMPARE(s.State(), qint16(0));
    }

    // A path that does not exist is refused before connecting. A file removed after setAttachment
    // is found missing only when it is read, so the failure carries the system's own error text.
    void attachmentsThatAreGone()
    {
        FakeSmtp server;
        mail::MailSocket s;
        clsSendMail m(s);
        prepare(m, server.port(), mail::Security::None);
        m.setAttachment(test::tempRoot() + QStringLiteral("/missing.bin"));
        QCOMPARE(send(m).failures, QStringList{QStringLiteral("The file you tried to attach does not exist\r\n")});
        QCOMPARE(server.connections, 0);
        // Deleted after it was attached: the file's own error ends the send.
        const QString path = writeFile(QStringLiteral("gone.bin"), "abc");
        m.setAttachment(path);
        QFile::remove(path);
        const Outcome o = send(m);
        QCOMPARE(o.succeeded, 0);
        QCOMPARE(o.failures.size(), 1);
        QVERIFY2(o.failures[0].contains(QStringLiteral("No such file")), qPrintable(o.failures[0]));
    }

    void acceptedRecipientVariants()
    {
        FakeSmtp server;
        // A 211 status line comes first and is skipped, as 214 was for MAIL. Then 251, forwarding,
        // counts as the recipient accepted.
        server.answerWith("RCPT", {"211 status\r\n251 User not local; will forward\r\n"});
        mail::MailSocket s;
        clsSendMail m(s);
        prepare(m, server.port(), mail::Security::None);
        const Outcome o = send(m);
        QCOMPARE(o.failures, QStringList{});
        QCOMPARE(o.succeeded, 1);
    }
};

RLN_TEST_MAIN(SendMailTest)
#include "tst_sendmail.moc"
