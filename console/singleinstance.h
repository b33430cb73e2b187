#pragma once
// One console per user. The running console holds a lock file and listens
// on a local socket, both in the runtime folder; a second start finds the
// lock taken, asks the running console over the socket to bring its window
// to the front, and ends when it did.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

namespace rln::console {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when another console holds the lock (a previous instance runs).
    bool previousInstance();
    // Takes the lock and listens; false when another console holds it.
    bool claim();
    bool claimed() const { return m_server != nullptr; }

    // Asks the running console to bring its window to the front; true when
    // it answered that it did, false when it has no window or does not answer.
    static bool activateRunning(int timeoutMs = 3000);

    // The running side: brings the window to the front; false without one.
    std::function<bool()> onActivate;

    // Whether the runtime folder is ours and others cannot write it; why
    // says what is wrong with it. Nothing of a folder refused is used.
    static bool folderUsable(QString* why = nullptr);

    static QString lockPath();
    static QString socketPath();

private:
    void answer();

    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};

} // namespace rln::console
