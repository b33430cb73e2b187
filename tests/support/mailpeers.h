#pragma once
// Real mail servers on loopback for the mail tests: aiosmtpd (SMTP, with
// STARTTLS or TLS and AUTH LOGIN, saving what it receives) and Dovecot (POP3,
// with STLS), each with a throw-away certificate and its files in a folder of
// the test; and the reading of a received message by Python's email package.
#include "mail/mailsettings.h"
#include "support/ports.h"
#include "support/process.h"
#include "support/testpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <unistd.h>
#include <pwd.h>
#include <grp.h>

namespace rln::test {

// Debian's Python with its modules (another python3 on PATH may lack them).
inline const QString kPython = QStringLiteral("/usr/bin/python3");

inline QString supportScript(const char* name)
{
    return givenPath("RLN_TEST_SUPPORT_DIR") + QLatin1Char('/') + QString::fromLatin1(name);
}

// A TCP port on 127.0.0.1 that nobody listens on now.
inline quint16 freeLoopbackPort()
{
    const quint16 first = quint16(20000 + (QCoreApplication::applicationPid() * 7) % 12000);
    for (quint32 i = 0; i < 12000; ++i) {
        const quint16 port = quint16(20000 + (first - 20000 + i) % 12000);
        if (!reservePort(port))
            continue;
        QTcpServer probe;
        if (probe.listen(QHostAddress(QHostAddress::LocalHost), port))
            return port;
    }
    return 0;
}

struct TlsFiles {
    QString cert;
    QString key;
};

// A self-signed certificate for localhost and 127.0.0.1, valid one day.
inline bool makeCertificate(const QString& folder, TlsFiles& files)
{
    files.cert = folder + QStringLiteral("/cert.pem");
    files.key = folder + QStringLiteral("/key.pem");
    QProcess p;
    p.start(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
             QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
             QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
             QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1"), QStringLiteral("-keyout"), files.key,
             QStringLiteral("-out"), files.cert});
    return p.waitForFinished(30000) && p.exitCode() == 0 && QFile::exists(files.cert);
}

class SmtpPeer {
public:
    struct Options {
        QString tls = QStringLiteral("none");   // none, starttls, implicit
        QString user;
        QString password;
        bool requireAuth = false;
        bool authInClear = false;
        // Seconds from taking a connection to its greeting (none: at once).
        double greetAfter = 0;
        // Seconds from each command to its answer, and to the greeting when
        // greetAfter gives none (none: at once).
        double answerAfter = 0;
    };

    ~SmtpPeer() { stop(); }

    bool start(const Options& o, const TlsFiles& tls = {})
    {
        if (!m_dir.isValid())
            return false;
        m_port = freeLoopbackPort();
        QStringList args{supportScript("smtppeer.py"), QStringLiteral("--port"), QString::number(m_port),
                         QStringLiteral("--folder"), m_dir.path(), QStringLiteral("--tls"), o.tls};
        if (o.tls != QLatin1String("none"))
            args << QStringLiteral("--cert") << tls.cert << QStringLiteral("--key") << tls.key;
        if (!o.user.isEmpty())
            args << QStringLiteral("--user") << o.user << QStringLiteral("--password") << o.password;
        if (o.requireAuth)
            args << QStringLiteral("--require-auth");
        if (o.authInClear)
            args << QStringLiteral("--auth-in-clear");
        if (o.greetAfter > 0)
            args << QStringLiteral("--greet-after") << QString::number(o.greetAfter);
        if (o.answerAfter > 0)
            args << QStringLiteral("--answer-after") << QString::number(o.answerAfter);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        endsWithTest(m_process);
        m_process.start(kPython, args);
        if (!m_process.waitForStarted(10000))
            return false;
        // It says so once it listens.
        QByteArray said;
        for (int i = 0; i < 200 && !said.contains('\n'); ++i) {
            if (!m_process.waitForReadyRead(100) && m_process.state() != QProcess::Running)
                return false;
            said += m_process.readAllStandardOutput();
        }
        return said.startsWith("ready");
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();   // its end
        if (!m_process.waitForFinished(5000))
            endProcess(m_process);
    }

    quint16 port() const { return m_port; }
    QString folder() const { return m_dir.path(); }
    // The connections taken so far (only with greetAfter or answerAfter).
    int connectionsTaken() const
    {
        int n = 0;
        while (QFile::exists(m_dir.path() + QStringLiteral("/connection-%1").arg(n + 1)))
            ++n;
        return n;
    }
    // The messages received so far, in order.
    QStringList messages() const
    {
        QStringList out;
        for (int n = 1;; ++n) {
            const QString path = m_dir.path() + QStringLiteral("/mail-%1.eml").arg(n);
            if (!QFile::exists(path))
                return out;
            out << path;
        }
    }
    // MAIL FROM, then every RCPT TO of message n (from 1).
    QStringList envelope(int n) const
    {
        QFile f(m_dir.path() + QStringLiteral("/mail-%1.env").arg(n));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QByteArray raw(int n) const
    {
        QFile f(m_dir.path() + QStringLiteral("/mail-%1.eml").arg(n));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

// A mail server that takes every connection on 127.0.0.1 and never says a
// word unless the test turns one away: it counts the connections and holds
// them open.
class SilentMailServer {
public:
    bool listen()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection())
                m_held.append(s);
        });
        return m_server.listen(QHostAddress(QHostAddress::LocalHost));
    }
    quint16 port() const { return m_server.serverPort(); }
    qsizetype connections() const { return m_held.size(); }
    // The n-th connection (from 0) greeted with a refusal of service, as a
    // server that takes no mail greets: its mail fails at once, whatever
    // its wait for the greeting.
    bool turnAway(qsizetype n)
    {
        QTcpSocket* s = m_held.value(n);
        return s && s->write("554 No mail service here\r\n") > 0 && s->flush();
    }
    // The connections that their client has closed.
    qsizetype closedByClients() const
    {
        return std::count_if(m_held.begin(), m_held.end(),
                             [](const QTcpSocket* s) { return s->state() == QAbstractSocket::UnconnectedState; });
    }

private:
    QTcpServer m_server;
    QList<QTcpSocket*> m_held;   // children of the server
};

// A mail server that fails every mail: one that refuses the connection
// (nothing listens on its port), or with answersNever one that takes it and
// never answers (the silent server, which counts the connections).
struct FailingMailServer {
    SilentMailServer silent;
    // The server's port; 0 when it could not listen.
    quint16 start(bool answersNever) { return answersNever ? (silent.listen() ? silent.port() : 0) : freeLoopbackPort(); }
};

// The rows of a test run with each failing mail server (its column answersNever).
inline void addFailingMailServerRows()
{
    QTest::addColumn<bool>("answersNever");
    QTest::newRow("server refuses") << false;
    QTest::newRow("server never answers") << true;
}

// The sender's stored connection to a plain mail server at the port (the
// server's name is EmailOptions'), with a wait of seconds for its greeting.
inline void storePlainMailServer(quint16 port, qint32 greetingWait)
{
    mail::ConnectionSettings c;
    c.port = port;
    c.security = mail::Security::None;
    mail::storeConnectionSettings(c, QString());
    mail::MailSocket socket;
    clsSendMail m(socket);
    m.setConnectTimeout(greetingWait);
}

// What Python's email package reads in a received message (mailparse.py).
inline QJsonObject parseMail(const QString& path)
{
    QProcess p;
    p.start(kPython, {supportScript("mailparse.py"), path});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// Dovecot's POP3 server with a private configuration and password file.
class Pop3Peer {
public:
    ~Pop3Peer() { stop(); }

    bool start(const QString& user, const QString& password, const TlsFiles* tls)
    {
        if (!m_dir.isValid())
            return false;
        const QString t = m_dir.path();
        // Dovecot's unprivileged processes must reach into the folder.
        QFile::setPermissions(t, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                     | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                     | QFileDevice::ExeOther);
        for (const char* sub : {"run", "state", "mail"})
            QDir(t).mkpath(QString::fromLatin1(sub));
        QDir(t).mkpath(QStringLiteral("mail/") + user);
        const bool root = ::geteuid() == 0;
        const uid_t uid = root ? 65534 : ::geteuid();
        const gid_t gid = root ? 65534 : ::getegid();
        if (root) {
            const QByteArray mail = QFile::encodeName(t + QStringLiteral("/mail"));
            const QByteArray box = QFile::encodeName(t + QStringLiteral("/mail/") + user);
            if (::chown(mail.constData(), uid, gid) != 0 || ::chown(box.constData(), uid, gid) != 0)
                return false;
        }
        QString loginUser = QStringLiteral("dovenull");
        QString internalUser = QStringLiteral("dovecot");
        QString internalGroup = QStringLiteral("dovecot");
        if (!root) {
            const passwd* pw = ::getpwuid(uid);
            const group* gr = ::getgrgid(gid);
            if (!pw || !gr)
                return false;
            loginUser = internalUser = QString::fromLocal8Bit(pw->pw_name);
            internalGroup = QString::fromLocal8Bit(gr->gr_name);
        }
        m_port = freeLoopbackPort();
        QString conf;
        conf += QStringLiteral("base_dir = %1/run\nstate_dir = %1/state\nprotocols = pop3\nlisten = 127.0.0.1\n").arg(t);
        if (tls)
            conf += QStringLiteral("ssl = yes\nssl_cert = <%1\nssl_key = <%2\n").arg(tls->cert, tls->key);
        else
            conf += QStringLiteral("ssl = no\n");
        conf += QStringLiteral("disable_plaintext_auth = no\nauth_mechanisms = plain login\nauth_failure_delay = 0\n");
        conf += QStringLiteral("log_path = %1/dovecot.log\nmail_location = maildir:%1/mail/%u\n").arg(t);
        conf += QStringLiteral("default_login_user = %1\ndefault_internal_user = %2\ndefault_internal_group = %3\n")
                    .arg(loginUser, internalUser, internalGroup);
        if (root)
            conf += QStringLiteral("first_valid_uid = 500\n");
        conf += QStringLiteral("passdb {\n  driver = passwd-file\n  args = %1/passwd\n}\n"
                               "userdb {\n  driver = passwd-file\n  args = %1/passwd\n}\n")
                    .arg(t);
        conf += QStringLiteral("service pop3-login {\n  chroot =\n  inet_listener pop3 {\n    address = 127.0.0.1\n"
                               "    port = %1\n  }\n  inet_listener pop3s {\n    port = 0\n  }\n}\n")
                    .arg(m_port);
        conf += QStringLiteral("service anvil {\n  chroot =\n}\nservice ipc {\n  chroot =\n}\n"
                               "service old-stats {\n  chroot =\n}\n");
        QFile c(t + QStringLiteral("/dovecot.conf"));
        QFile pw(t + QStringLiteral("/passwd"));
        if (!c.open(QIODevice::WriteOnly) || !pw.open(QIODevice::WriteOnly))
            return false;
        c.write(conf.toUtf8());
        pw.write(QStringLiteral("%1:{PLAIN}%2:%3:%4::%5/mail/%1::\n").arg(user, password).arg(uid).arg(gid).arg(t).toUtf8());
        c.close();
        pw.close();
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        endsWithTest(m_process);
        m_process.start(QStringLiteral("dovecot"), {QStringLiteral("-F"), QStringLiteral("-c"), c.fileName()});
        if (!m_process.waitForStarted(10000))
            return false;
        // Ready once the port takes connections.
        for (int i = 0; i < 100; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress(QHostAddress::LocalHost), m_port);
            if (probe.waitForConnected(200))
                return true;
            if (m_process.state() != QProcess::Running)
                return false;
            QTest::qWait(50);
        }
        return false;
    }

    void stop() { endProcess(m_process); }
    quint16 port() const { return m_port; }
    QString log() const
    {
        QFile f(m_dir.path() + QStringLiteral("/dovecot.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace rln::test
