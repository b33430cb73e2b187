#include "console/singleinstance.h"

#include "data/common.h"
#include "data/globals.h"
#include "platform/folders.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

namespace rln::console {

namespace {

// The runtime folder once the one check of both programs passed it; empty
// otherwise, and then no lock or socket of it is used: another user's folder
// could hold a lock and a socket of his own.
QString runtimeFolderMade()
{
    return platform::ensureRuntimeFolder() ? platform::runtimeFolder() : QString();
}

} // namespace

bool SingleInstance::folderUsable(QString* why) { return platform::ensureRuntimeFolder(why); }

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance()
{
    if (m_server) {
        m_server->close();
        QLocalServer::removeServer(socketPath());
    }
}

QString SingleInstance::lockPath() { return runtimeFolderMade() + QStringLiteral("/Rallion.lock"); }

QString SingleInstance::socketPath() { return runtimeFolderMade() + QStringLiteral("/Rallion.sock"); }

bool SingleInstance::previousInstance()
{
    if (m_server || !folderUsable())
        return false;
    QLockFile probe(lockPath());
    probe.setStaleLockTime(0);
    if (probe.tryLock(0)) {
        probe.unlock();
        return false;
    }
    return probe.error() == QLockFile::LockFailedError;
}

bool SingleInstance::claim()
{
    if (m_server)
        return true;
    if (!folderUsable())
        return false;
    auto lock = std::make_unique<QLockFile>(lockPath());
    // The lock names the process that holds it; a lock whose process has
    // ended is taken over at once.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return false;
    const QString path = socketPath();
    QLocalServer::removeServer(path); // left by a console that ended without cleaning up
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        if (data::gDebug)
            debug_log(QStringLiteral("Single instance: cannot listen on ") + path + QStringLiteral(": ")
                      + server->errorString());
        delete server;
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::answer);
    m_lock = std::move(lock);
    m_server = server;
    return true;
}

void SingleInstance::answer()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            if (!socket->canReadLine())
                return;
            const QByteArray request = socket->readLine().trimmed();
            QByteArray reply = "unknown\n";
            if (request == "activate") {
                const bool shown = onActivate && onActivate();
                reply = shown ? "ok\n" : "none\n";
            }
            socket->write(reply);
            socket->flush();
            socket->disconnectFromServer();
        });
    }
}

bool SingleInstance::activateRunning(int timeoutMs)
{
    if (!folderUsable())
        return false;
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // The running console may still be starting: try again until the time is up.
    for (;;) {
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        if (deadline.hasExpired())
            return false;
        socket.abort();
        QThread::msleep(50);
    }
    socket.write("activate\n");
    if (!socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
        return false;
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
    }
    return socket.readLine().trimmed() == "ok";
}

} // namespace rln::console
