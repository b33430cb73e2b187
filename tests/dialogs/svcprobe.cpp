// The console's service calls as a program of their own, so that a test can
// make them as another user: each argument is one call ("status", "start",
// "stop", "pause", "continue", or "send:" and a command word), each result
// one line on the standard output ("text|code", or "true|reply").
#include "data/globals.h"
#include "data/registry.h"
#include "data/settingsstore.h"
#include "dialogs/servicecalls.h"

#include <QCoreApplication>
#include <cstdio>

using namespace rln;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    data::gProgramTitle = QStringLiteral("Rallion");
    set_shared_store_keys();
    const QStringList args = app.arguments().mid(1);
    for (const QString& call : args) {
        QString line;
        qint16 code = -1;
        if (call == QLatin1String("status"))
            line = ServiceStatus(QString(), kServiceName, code);
        else if (call == QLatin1String("start"))
            line = ServiceStart(QString(), kServiceName, code);
        else if (call == QLatin1String("stop"))
            line = ServiceStop(QString(), kServiceName, code);
        else if (call == QLatin1String("pause"))
            line = ServicePause(QString(), kServiceName, code);
        else if (call == QLatin1String("continue"))
            line = ServiceContinue(QString(), kServiceName, code);
        if (code >= 0) {
            line += QLatin1Char('|') + QString::number(code);
        } else if (call.startsWith(QLatin1String("send:"))) {
            QString reply;
            const bool sent = svc_call_func(call.mid(5), data::gProgramTitle, data::gRegSettingsKey, reply);
            line = (sent ? QStringLiteral("true|") : QStringLiteral("false|")) + reply;
        } else {
            line = QStringLiteral("unknown call ") + call;
        }
        std::printf("%s\n", line.toUtf8().constData());
    }
    return 0;
}
