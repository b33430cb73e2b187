// A minimal service for the tests of the service control layer: it records
// every event it receives, one line each, in $RLN_SERVICE_EVENTS and ends on
// the stop event. With $RLN_SERVICE_HOLD_AT_END set it stops itself (SIGSTOP)
// just before its pid file is removed, for the test to look at it there and
// let it go (SIGCONT); with $RLN_SERVICE_HOLD_IN_STOP set, on its stop event,
// its socket still open (a stopping service busy before it lets it go).
#include "platform/service.h"

#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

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
        if (!qEnvironmentVariableIsEmpty("RLN_SERVICE_HOLD_IN_STOP"))
            ::raise(SIGSTOP);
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

// The service control removes its files with unlink(2): this one takes its
// place in the program. Its control socket is gone by then and its lock still
// held, the moment a busy machine may stretch between the two.
extern "C" int unlink(const char* path)
{
    if (!qEnvironmentVariableIsEmpty("RLN_SERVICE_HOLD_AT_END")
        && QFile::encodeName(pidFilePath(QStringLiteral("RlnTestSvc"))) == path)
        ::raise(SIGSTOP);
    return ::unlinkat(AT_FDCWD, path, 0);
}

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
