// RLNsrvc: the service program. It runs in the foreground, from a terminal,
// from systemd, or started detached by the console; the control socket is the
// same in each case.
#include "platform/zonefollow.h"
#include "service/servicemain.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    // Qt's own event dispatcher: it wakes once for a burst of posted events
    // where glib's writes a wake-up for each, which a busy listener pays for
    // on every connection. The service has no window that would need glib.
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    // A listener keeps many connections while silent ones pour in: the
    // soft limit of descriptors (often 1,024) goes up to what the hard one
    // allows, as far as 65,536. The connections wait in one epoll set
    // behind one notifier (platform/waitset.h), so the loop's poll(2) sees
    // a handful of descriptors however many are held.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        const rlim_t wanted = files.rlim_max == RLIM_INFINITY ? rlim_t(65536) : std::min<rlim_t>(files.rlim_max, 65536);
        if (wanted > files.rlim_cur) {
            files.rlim_cur = wanted;
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
    }
    QCoreApplication app(argc, argv);
    // Every reply made in local time would otherwise look at the zone file.
    rln::platform::clock::followSystemZone();
    // The end of the program comes from deep inside waits (a stop control
    // during the main loop's wait): everything is saved and closed by then,
    // and the program ends there and then. The service's lock goes with the
    // process, so no second start runs while this one still ends.
    rln::service::setProgramEnd([](int code) {
        std::fflush(nullptr);
        ::_exit(code);
    });
    if (!rln::service::Main(QCoreApplication::arguments().mid(1)))
        return 0;
    return app.exec();
}
