// A minimal service for the tests of the service control layer: it records
// every event it receives, one line each, in $RLN_SERVICE_EVENTS and ends on
// the stop event.
#include "platform/service.h"

#include <QCoreApplication>
#include <QFile>

using namespace rln::platform::service;

namespace {

void record(const QByteArray& line)
{
    QFile f(qEnvironmentVariable("RLN_SERVICE_EVENTS"));
    if (f.open(QIODevice::Append))
        f.write(line + '\n');
}

class Handler : public ServiceHandler {
public:
    ServiceControl* control = nullptr;
    bool serviceStart() override
    {
        record("start");
        return true;
    }
    void serviceStop() override
    {
        record("stop");
        control->reportStopped();
        QCoreApplication::quit();
    }
    bool servicePause() override
    {
        record("pause");
        return true;
    }
    bool serviceContinue() override
    {
        record("continue");
        return true;
    }
    void serviceControl(int code) override { record("control " + QByteArray::number(code)); }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Handler handler;
    ServiceControl control(QStringLiteral("RlnTestSvc"), &handler);
    handler.control = &control;
    QString why;
    if (!control.startService(&why)) {
        record("refused " + why.toUtf8());
        return 2;
    }
    return app.exec();
}
