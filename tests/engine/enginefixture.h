#pragma once
// The console engine on a recording view, with clients on loopback and the
// logs in the test's program folder.
#include "data/clients.h"
#include "data/globals.h"
#include "data/options.h"
#include "engine/consoleengine.h"
#include "engine/globals.h"
#include "engine/pollrun.h"
#include "platform/folders.h"
#include "support/fakemodule.h"
#include "support/recordingview.h"

#include <QFile>
#include <QStringList>
#include <memory>

namespace rln::test {

struct EngineFixture {
    RecordingView view;
    std::unique_ptr<ConsoleEngine> engine;

    explicit EngineFixture(quint16 port = 0)
    {
        COptions& o = data::gOptions();
        o.setClientKeyType(0);
        if (port != 0) // 0: the test talks to no module, the port keeps its value
            o.setTCPPort(port);
        o.setControlMode(1);
        o.setLoggingOn(true);
        o.setLoggingMode(1);
        o.setLoggingActionFile(actionLogPath());
        o.setLoggingFileName(platform::programFolder() + QStringLiteral("/logfile.txt"));
        o.setLoggingEvntFileName(platform::programFolder() + QStringLiteral("/evntfile.txt"));
        o.setSetMinThreshold(500);
        o.setSetMaxThreshold(3600);
        QFile::remove(actionLogPath());
        engine = std::make_unique<ConsoleEngine>(view);
    }

    static QString actionLogPath() { return platform::programFolder() + QStringLiteral("/EventLog.txt"); }

    // An exchange of the function with the client, open without a request on
    // the wire: what a reply, a failure or the evaluation then ends.
    Exchange& openExchange(const QString& key, Function function, LinkProtocol protocol = LinkProtocol::Tcp)
    {
        Exchange exchange;
        exchange.key = key;
        exchange.host = key;
        exchange.function = function;
        exchange.protocol = protocol;
        return engine->exchanges().begin(exchange);
    }

    // A client keyed by its address (or by the key given), with its tree nodes.
    ClientPtr addClient(const QString& address, qint16 protocol = 0, qint16 status = 1, const QString& key = QString())
    {
        qint32 id = 0;
        bool duplicate = false;
        const QString k = key.isEmpty() ? address : key;
        ClientPtr c = engine->myClients().Add(id, 0, protocol, QStringLiteral("pc-") + address, address, QString(), 0.0f,
                                              Date(), status, Date(), QString(), duplicate, k);
        view.addClientNodes(k);
        return c;
    }

    // The records of the action log: result and client of each.
    QStringList actions() const
    {
        QFile f(actionLogPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList out;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> fields = line.trimmed().split(',');
            if (fields.size() >= 4 && fields[0].startsWith('"'))
                out << QString::fromLatin1(fields[2] + ' ' + fields[3]).remove(QLatin1Char('"'));
        }
        return out;
    }
};

} // namespace rln::test
