#pragma once
// The console in a test: the options stored as a returning user has them,
// a client list file, message and input boxes recorded and answered, modal
// windows answered in place of the user, and the end of the program recorded.
#include "console/consolemain.h"
#include "console/globals.h"
#include "console/mainwindow.h"
#include "console/systray.h"
#include "console/vendorinfo.h"
#include "engine/consoleengine.h"
#include "engine/timeobj.h"
#include <QAction>
#include <QMenu>
#include "data/clients.h"
#include "dialogs/eventedit.h"
#include "data/globals.h"
#include "data/inputbox.h"
#include "data/logs.h"
#include "data/options.h"
#include "data/registry.h"
#include "data/settingsstore.h"
#include "data/syncs.h"
#include "platform/folders.h"
#include "support/ports.h"
#include "support/recorders.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QHostAddress>
#include <QLineEdit>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QTimer>
#include <QStringList>
#include <memory>

namespace rln::test {

// One client record of the client list file.
struct ClientLine {
    QString name;
    QString address;
    int status = 1;
    QString notes;
};

inline QString clientListPath() { return platform::besideProgram(QStringLiteral("clientlist.txt")); }

inline void writeClientList(const QList<ClientLine>& clients)
{
    QFile f(clientListPath());
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    int id = 0;
    for (const ClientLine& c : clients)
        f.write(QStringLiteral("%1,1,0,\"%2\",\"%3\",\"\",\"%4\",0,#1899-12-30#,%5,#2026-01-02 03:04:05#\r\n")
                    .arg(++id)
                    .arg(c.name, c.address, c.notes)
                    .arg(c.status)
                    .toLatin1());
}

// n clients keyed by their addresses, as long as addresses get (from
// 127.168.100.101 on), and n settings a minute apart in the synchronisation
// log: one of each client, or all of the first.
inline void writeGraphedClients(int n, const QString& log, bool allOfTheFirst = false)
{
    QFile::remove(log);
    QList<ClientLine> lines;
    for (int i = 0; i < n; ++i)
        lines << ClientLine{QStringLiteral("pc-%1").arg(i + 1), QStringLiteral("127.168.100.%1").arg(101 + i), 1, QString()};
    writeClientList(lines);
    for (int i = 0; i < n; ++i) {
        CSync setting;
        setting.setSyncLocalTime(now() - 1.0 + i / 1440.0);
        setting.setSyncDifferenceSec(i % 3 == 0 ? -(i + 2) : i + 2);
        setting.setSyncStatus(0);
        PrintSyncBody(setting, lines[allOfTheFirst ? 0 : i].address, log, 1);
    }
}

// A TCP port on 127.0.0.1 below 32768 that nobody listens on now.
inline quint16 freeTcpPort()
{
    // Reserved against the other test programs for this one's life.
    static quint16 reserved = 0;
    for (quint16 port = reserved ? reserved : quint16(20000 + QCoreApplication::applicationPid() % 10000);
         port < 32768; ++port) {
        if (port != reserved && !reservePort(port))
            continue;
        QTcpServer probe;
        if (probe.listen(QHostAddress(QHostAddress::LocalHost), port)) {
            reserved = port;
            return port;
        }
    }
    return 0;
}

// The options of a returning user: the defaults, Manual mode, clients keyed
// by address, the files in the test's program folder, no tips.
inline COptions returningUserOptions()
{
    COptions& o = data::gOptions();
    o.setSettingMode(2);
    init_option_defaults();
    o.setClientKeyType(0);
    // The console's heartbeat listener takes a port of the test's own.
    o.setTCPPort(freeTcpPort());
    o.setClientFileName(clientListPath());
    o.setDisplayTips(false);
    o.setDisplayClientTree(true);
    o.setDisplayControlPanel(true);
    o.setDisplayOneAct(false);
    o.setDisplayGraphData(false);
    o.setGraphOn(false);
    o.setGraphAutoSelect(false);
    o.setDomainName(QStringLiteral("TESTGROUP"));
    o.setDisplayCliViewAll(false);
    o.setControlFunction(QStringLiteral("-"));
    o.setClientStart(QStringLiteral("<all>"));
    o.setLoggingFileName(platform::besideProgram(QStringLiteral("logfile.txt")));
    o.setLoggingEvntFileName(platform::besideProgram(QStringLiteral("evntfile.txt")));
    o.setLoggingActionFile(platform::besideProgram(QStringLiteral("EventLog.txt")));
    o.setScheduleFileName(QString());
    COptions copy = o;
    data::resetOptions();
    return copy;
}

// A returning user's options with the modules on port and the logs on: the
// synchronisation log with its finished checks, and the event log.
inline COptions loggingUserOptions(quint16 port)
{
    COptions o = returningUserOptions();
    o.setTCPPort(port);
    o.setLoggingOn(true);
    o.setLoggingMode(1);
    o.setLoggingFileOn(true);
    o.setLoggingEvntOn(true);
    o.setLoggingSyncDoneOn(true);
    return o;
}

// The shared store as the service's registration leaves it: the file exists.
inline void createSharedStore()
{
    set_shared_store_keys();
    CreateNewKey(data::gRegOptionsKey, data::gRegHive);
    CreateNewKey(data::gRegSettingsKey, data::gRegHive);
}

// While it lives, the schedule loop's waits end as soon as they run, before
// the event is due.
class WaitEnder {
public:
    WaitEnder()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [] {
            if (engine::gTimeObj().runningWaits() > 0)
                engine::gTimeObj().EndRunningWaits();
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};

struct ConsoleFixture {
    RecordingPresenter boxes;
    RecordingInput inputs;
    QList<QDialog*> modals;          // the modal windows shown, while they are open
    QStringList modalTitles;
    std::function<int(QDialog&)> answerModal = [](QDialog&) { return int(QDialog::Rejected); };
    QList<int> ends;                 // the program's ends
    std::unique_ptr<frmMDIMain> window;

    ConsoleFixture()
    {
        data::gProgramTitle = console::kConsoleTitle;
        init_vendor_info();
        set_shared_store_keys();
        console::gDesktopRect = {0, 0, 1024, 768};
        console::setProgramEnd([this](int code) { ends << code; });
        // The console's heartbeat listener listens on 127.0.0.1 only.
        qputenv("RALLION_BIND_ADDRESS", "127.0.0.1");
        // The workgroup is looked up in the test's own Samba configuration.
        qputenv("RALLION_SMB_CONF", QFile::encodeName(platform::programFolder() + QStringLiteral("/smb.conf")));
    }
    ~ConsoleFixture()
    {
        window.reset();
        console::setProgramEnd(nullptr);
        qunsetenv("RALLION_SMB_CONF");
        qunsetenv("RALLION_BIND_ADDRESS");
    }

    // Stores the options (per-user store) and makes the main window.
    frmMDIMain& open(const COptions& options, bool load = true)
    {
        data::gOptions() = options;
        RegistrySet(options, data::gProgramTitle);
        return make(load);
    }

    frmMDIMain& make(bool load = true)
    {
        window = std::make_unique<frmMDIMain>();
        window->modalRunner = [this](QDialog& d) {
            modalTitles << d.windowTitle();
            modals << &d;
            const int answer = answerModal(d);
            modals.removeAll(&d);
            return answer;
        };
        if (load)
            window->MDIForm_Load();
        return *window;
    }

    QStringList boxTexts() const
    {
        QStringList t;
        for (const auto& b : boxes.shown)
            t << b.text;
        return t;
    }
};

// The event dialog, when it opens, answered as the operator adds an event:
// a ping of 127.0.0.9 at the time given.
inline void addPingEventWhenAsked(ConsoleFixture& f, const QString& time)
{
    f.answerModal = [time](QDialog& d) {
        auto* e = qobject_cast<frmEventEdit*>(&d);
        if (!e)
            return int(QDialog::Rejected);
        e->txtTime->setText(time);
        e->cboClients->setEditText(QStringLiteral("127.0.0.9"));
        e->optCntrlFunc[7]->click();
        e->cmdOK->click();
        return e->result();
    };
}

} // namespace rln::test
