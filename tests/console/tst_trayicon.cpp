// The notification-area icon in a real notification area, clicked as the
// operator clicks it. Rallion runs on a private X display (Xvfb) with openbox
// and trayer, a notification area that embeds icons the XEmbed way; the
// test finds the console's icon among trayer's windows and clicks it with
// xdotool. A left click hides the main window and shows it again (as X maps
// it); a left double-click leaves it as it was, having hidden and shown it
// (or shown and hidden it). A right double-click starts the current
// function, a time check that reaches a client module on 127.0.0.2, with
// the window hidden too; one right click, two right clicks 8 px apart (no
// double-click for the platform) and a middle double-click start nothing,
// and three quick right clicks on one spot are one double-click. Started
// with "background", the console's first show from the icon leaves it
// minimised, and a click on the minimised console restores it and hides it.
#include "consolefixture.h"
#include "xsession.h"

#include "support/fakemodule.h"
#include "support/ports.h"
#include "support/process.h"
#include "support/testmain.h"
#include "support/testpaths.h"
#include "support/wait.h"
#include "views/windowapplication.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <memory>

using namespace rln;
using test::XSession;

namespace {

// A sanitized console on two busy cores takes its time to come up.
constexpr int kStartMs = 180000;
constexpr int kEventMs = 120000;

// Why the test cannot run here, or empty when it can.
QString missingTools()
{
    QString missing = test::missingXTools();
    if (missing.isEmpty() && QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        missing = QStringLiteral("Needs an X server and a window manager with a notification area: trayer not "
                                 "installed (scripts/deps.sh installs it)");
    return missing;
}

// An icon in the notification area: its window and its size.
struct Icon {
    quint64 window = 0;
    QSize size;
    bool isValid() const { return window != 0 && !size.isEmpty(); }
};

// trayer on the session: a notification area at the top right of the
// screen, of a fixed size (it does not move as icons come). It starts before
// the window manager and shows its panel at once; openbox then takes it
// among the windows it finds. (Started after openbox, it sometimes waited for
// ever for openbox to map its panel.)
class NotificationArea {
public:
    ~NotificationArea() { test::endProcess(m_trayer); }

    // False (and why) when trayer's panel did not come up.
    bool start(const XSession& x, QString* why)
    {
        m_x = &x;
        QProcessEnvironment env = x.environment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_trayer.setProcessEnvironment(env);
        m_trayer.setProcessChannelMode(QProcess::MergedChannels);
        const QString log = test::tempRoot() + QStringLiteral("/trayer.log");
        m_trayer.setStandardOutputFile(log);
        test::endsWithTest(m_trayer);
        m_trayer.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                                  QStringLiteral("right"), QStringLiteral("--widthtype"),
                                                  QStringLiteral("pixel"), QStringLiteral("--width"),
                                                  QStringLiteral("64"), QStringLiteral("--height"),
                                                  QStringLiteral("32")});
        static const QRegularExpression panel(QStringLiteral("(0x[0-9a-f]+) .*\\(\"panel\" \"trayer\"\\)"));
        test::runUntil(
            [&] {
                const QRegularExpressionMatch m =
                    panel.match(m_x->run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}));
                if (m.hasMatch() && m_x->mapped(m.captured(1).toULongLong(nullptr, 16)))
                    m_panel = m.captured(1).toULongLong(nullptr, 16);
                return m_panel != 0 || m_trayer.state() == QProcess::NotRunning;
            },
            kEventMs);
        if (m_panel != 0)
            return true;
        QFile text(log);
        text.open(QIODevice::ReadOnly);
        *why = QStringLiteral("trayer's panel did not come up (trayer %1): %2")
                   .arg(m_trayer.state() == QProcess::NotRunning ? QStringLiteral("ended with %1").arg(m_trayer.exitCode())
                                                                 : QStringLiteral("running"),
                        QString::fromLocal8Bit(text.readAll()));
        return false;
    }

    // The console's icon embedded in the panel; none while X shows none.
    Icon consoleIcon() const
    {
        static const QRegularExpression line(
            QStringLiteral("(0x[0-9a-f]+) .*\\(\"Rallion\" \"Rallion\"\\)\\s+(\\d+)x(\\d+)"));
        const QString tree = m_x->run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), XSession::hex(m_panel),
                                                                   QStringLiteral("-tree")});
        const QRegularExpressionMatch m = line.match(tree);
        const Icon icon{m.captured(1).toULongLong(nullptr, 16), QSize(m.captured(2).toInt(), m.captured(3).toInt())};
        return m.hasMatch() && m_x->mapped(icon.window) ? icon : Icon();
    }

private:
    const XSession* m_x = nullptr;
    QProcess m_trayer;
    quint64 m_panel = 0;
};

// The console's main window as X and the window manager have it.
struct MainWindowState {
    bool viewable = false;
    bool managed = false;  // among the window manager's clients
    QString wmState;       // "Normal", "Iconic", or empty: withdrawn
    bool hidden = false;   // _NET_WM_STATE_HIDDEN

    bool shownNormal() const { return viewable && managed && wmState == QLatin1String("Normal") && !hidden; }
    bool minimised() const { return !viewable && managed && (wmState == QLatin1String("Iconic") || hidden); }
    bool withdrawn() const { return !viewable && !managed && wmState.isEmpty(); }
    QString describe() const
    {
        return QStringLiteral("%1, %2, WM_STATE %3%4")
            .arg(viewable ? QStringLiteral("viewable") : QStringLiteral("not viewable"),
                 managed ? QStringLiteral("managed") : QStringLiteral("not managed"),
                 wmState.isEmpty() ? QStringLiteral("none") : wmState,
                 hidden ? QStringLiteral(", hidden") : QString());
    }
};

MainWindowState mainWindowState(const XSession& x, quint64 window)
{
    MainWindowState s;
    s.viewable = x.mapped(window);
    s.managed = x.root(QStringLiteral("_NET_CLIENT_LIST")).contains(window);
    const QString wmState =
        x.run(QStringLiteral("xprop"), {QStringLiteral("-id"), XSession::hex(window), QStringLiteral("WM_STATE")});
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("window state: (\\w+)")).match(wmState);
    if (m.hasMatch() && m.captured(1) != QLatin1String("Withdrawn"))
        s.wmState = m.captured(1);
    s.hidden = x.state(window).contains(QStringLiteral("_NET_WM_STATE_HIDDEN"));
    return s;
}

// The console's windows among the window manager's clients.
QList<quint64> consoleWindows(const XSession& x)
{
    QList<quint64> windows;
    for (quint64 w : x.root(QStringLiteral("_NET_CLIENT_LIST")))
        if (x.title(w).startsWith(QLatin1String("Rallion")))
            windows << w;
    return windows;
}

// One click, or a few chained in one run of xdotool, at points given as
// offsets from a point of the icon.
struct Click {
    int dx = 0;
    QStringList click;  // xdotool's click command: "click [--repeat n --delay ms] button"
};

QStringList clickArgs(int repeat, int button)
{
    QStringList args{QStringLiteral("click")};
    if (repeat > 1)
        // A double-click for the platform: within its interval (400 ms).
        args << QStringLiteral("--repeat") << QString::number(repeat) << QStringLiteral("--delay") << QStringLiteral("80");
    return args << QString::number(button);
}

// The pointer goes to a point inside the icon with room for a second 8 px
// to its right; xdotool takes the icon's place on the screen as it moves the
// pointer (the notification area may move as it lays out its icons).
void clickIcon(const XSession& x, const Icon& icon, const QList<Click>& clicks)
{
    const QPoint at(icon.size.width() / 2 - 4, icon.size.height() / 2);
    QStringList args;
    for (const Click& c : clicks)
        args << QStringLiteral("mousemove") << QStringLiteral("--window")
             << XSession::hex(icon.window) << QString::number(at.x() + c.dx) << QString::number(at.y()) << c.click;
    x.run(QStringLiteral("xdotool"), args);
}

QString traceText()
{
    QFile f(platform::besideProgram(QStringLiteral("DebugFile.txt")));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

int traceCount(const QString& line) { return int(traceText().count(line)); }

// The console's first request to a module in an exchange, traced before it
// connects: one a run with one client.
const QString kConnecting = QStringLiteral("<RLN MOD connecting to console ");
const QString kCompleted = QStringLiteral("...Completed polling of clients.");

} // namespace

Q_DECLARE_METATYPE(QList<Click>)

class TrayIconTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (const QString missing = missingTools(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        test::resetState();
        data::gProgramTitle = QStringLiteral("Rallion");
    }

    void cleanupTestCase() { endSession(); }

    // The rows share one console; each puts its window in the state it
    // names first. After the row's clicks a left click hides or shows the
    // window: once X shows that, the console has handled the clicks before
    // it, and a run they started has traced its connection.
    void mouseActionsOnTheIcon_data()
    {
        QTest::addColumn<QList<Click>>("clicks");
        QTest::addColumn<bool>("windowHidden");
        QTest::addColumn<int>("runs");
        QTest::newRow("one right click") << QList<Click>{{0, clickArgs(1, 3)}} << false << 0;
        QTest::newRow("right double-click, window shown") << QList<Click>{{0, clickArgs(2, 3)}} << false << 1;
        QTest::newRow("right double-click, window hidden") << QList<Click>{{0, clickArgs(2, 3)}} << true << 1;
        QTest::newRow("two right clicks 8 px apart")
            << QList<Click>{{0, clickArgs(1, 3)}, {8, clickArgs(1, 3)}} << false << 0;
        QTest::newRow("middle double-click") << QList<Click>{{0, clickArgs(2, 2)}} << false << 0;
        QTest::newRow("three quick right clicks on one spot") << QList<Click>{{0, clickArgs(3, 3)}} << true << 1;
    }

    void mouseActionsOnTheIcon()
    {
        QFETCH(QList<Click>, clicks);
        QFETCH(bool, windowHidden);
        QFETCH(int, runs);
        startSessionOnce();
        QVERIFY2(m_session && m_session->main != 0, "The console did not come up with its icon");
        const XSession& x = m_session->x;
        const quint64 main = m_session->main;

        QVERIFY(setHidden(windowHidden));
        const Icon icon = m_session->tray.consoleIcon();
        QVERIFY(icon.isValid());
        const int connects = traceCount(kConnecting);
        const int completed = traceCount(kCompleted);
        const qsizetype requests = m_session->module.requests.size();

        clickIcon(x, icon, clicks);
        if (runs > 0) {
            QVERIFY2(test::runUntil([&] { return m_session->module.requests.size() >= requests + runs; }, kEventMs),
                     "No request reached the client module");
            QVERIFY2(test::runUntil([&] { return traceCount(kCompleted) >= completed + runs; }, kEventMs),
                     "The run did not end");
            QCOMPARE(m_session->module.requests.last().left(2), QByteArray("T+"));
            // The run leaves the window as it was.
            const MainWindowState state = mainWindowState(x, main);
            QVERIFY2(windowHidden ? state.withdrawn() : state.shownNormal(), qPrintable(state.describe()));
        }
        MainWindowState state;

        clickIcon(x, icon, {{0, clickArgs(1, 1)}});
        QVERIFY2(test::runUntil(
                     [&] {
                         state = mainWindowState(x, main);
                         return windowHidden ? state.shownNormal() : state.withdrawn();
                     },
                     kEventMs),
                 qPrintable(QStringLiteral("A left click did not %1 the window: %2")
                                .arg(windowHidden ? QStringLiteral("show") : QStringLiteral("hide"), state.describe())));
        QCOMPARE(traceCount(kConnecting) - connects, runs);
        QCOMPARE(m_session->module.requests.size() - requests, runs);
        QCOMPARE(m_session->console.state(), QProcess::Running);
    }

    // A left double-click hides and shows the window (or shows and hides
    // it), as X reports to a watcher of the window.
    void leftDoubleClickLeavesTheWindowAsItWas()
    {
        startSessionOnce();
        QVERIFY2(m_session && m_session->main != 0, "The console did not come up with its icon");
        const XSession& x = m_session->x;
        const quint64 main = m_session->main;
        for (const bool hidden : {false, true}) {
            QVERIFY(setHidden(hidden));
            QProcess xev;
            xev.setProcessEnvironment(x.environment());
            test::endsWithTest(xev);
            xev.start(QStringLiteral("xev"), {QStringLiteral("-id"), XSession::hex(main), QStringLiteral("-event"),
                                              QStringLiteral("structure"), QStringLiteral("-event"),
                                              QStringLiteral("property")});
            QVERIFY(xev.waitForStarted());
            auto endXev = qScopeGuard([&xev] { test::endProcess(xev); });
            // xev watches the window once it reports a change of a property
            // of the test's own there.
            QByteArray seen;
            QVERIFY2(test::runUntil(
                         [&] {
                             x.run(QStringLiteral("xprop"), {QStringLiteral("-id"), XSession::hex(main),
                                                             QStringLiteral("-f"), QStringLiteral("_RLN_TEST_PROBE"),
                                                             QStringLiteral("8s"), QStringLiteral("-set"),
                                                             QStringLiteral("_RLN_TEST_PROBE"), QStringLiteral("1")});
                             seen += xev.readAllStandardOutput();
                             return seen.contains("PropertyNotify");
                         },
                         kEventMs),
                     "xev did not start watching the window");
            seen.clear();

            // 8 px beside the click that hid or showed the window, so that
            // the two do not make a double-click for the platform.
            clickIcon(x, m_session->tray.consoleIcon(), {{8, clickArgs(2, 1)}});
            const QList<QByteArray> expected = hidden ? QList<QByteArray>{"MapNotify", "UnmapNotify"}
                                                      : QList<QByteArray>{"UnmapNotify", "MapNotify"};
            auto inOrder = [&] {
                const qsizetype first = seen.indexOf(expected[0]);
                return first >= 0 && seen.indexOf(expected[1], first) > first;
            };
            MainWindowState state;
            QVERIFY2(test::runUntil(
                         [&] {
                             seen += xev.readAllStandardOutput();
                             state = mainWindowState(x, main);
                             return inOrder() && (hidden ? state.withdrawn() : state.shownNormal());
                         },
                         kEventMs),
                     qPrintable(QStringLiteral("from %1: %2; X reported:\n%3")
                                    .arg(hidden ? QStringLiteral("hidden") : QStringLiteral("shown"), state.describe(),
                                         QString::fromLatin1(seen))));
        }
    }

    // Started with "background": nothing of the console on the screen but
    // its icon. The first click shows the window, and its first activation
    // minimises it; a click on the minimised console restores it to the
    // normal state and hides it; the next shows it as a normal window.
    void backgroundStartMinimisesAtTheFirstClick()
    {
        endSession();
        RegistrySet(test::returningUserOptions(), QStringLiteral("Rallion"));
        test::writeClientList({});
        XSession x;
        QString why;
        NotificationArea tray;
        QVERIFY2(x.startServer(test::screenSize(), &why) && tray.start(x, &why) && x.startWindowManager(&why), qPrintable(why));
        QProcess console;
        auto endConsole = qScopeGuard([&console] { test::endProcess(console); });
        QVERIFY(test::launchConsole(console, x, {QStringLiteral("background")}));
        Icon icon;
        QVERIFY2(test::runUntil([&] { return (icon = tray.consoleIcon()).isValid(); }, kStartMs),
                 "The console's icon did not come up in the notification area");
        QVERIFY(consoleWindows(x).isEmpty());
        x.screenshot(QStringLiteral("tray-background"));

        clickIcon(x, icon, {{0, clickArgs(1, 1)}});
        quint64 main = 0;
        MainWindowState state;
        QVERIFY2(test::runUntil(
                     [&] {
                         main = consoleWindows(x).value(0);
                         state = main ? mainWindowState(x, main) : MainWindowState();
                         return state.minimised();
                     },
                     kEventMs),
                 qPrintable(QStringLiteral("The first click left the window %1")
                                .arg(main ? state.describe() : QStringLiteral("unmanaged"))));
        x.screenshot(QStringLiteral("tray-minimised"));

        clickIcon(x, icon, {{0, clickArgs(1, 1)}});
        QVERIFY2(test::runUntil([&] { return (state = mainWindowState(x, main)).withdrawn(); }, kEventMs),
                 qPrintable(QStringLiteral("A click on the minimised console left it ") + state.describe()));

        clickIcon(x, icon, {{0, clickArgs(1, 1)}});
        QVERIFY2(test::runUntil([&] { return (state = mainWindowState(x, main)).shownNormal(); }, kEventMs),
                 qPrintable(QStringLiteral("The next click left it ") + state.describe()));
        x.screenshot(QStringLiteral("tray-shown"));
        QCOMPARE(console.state(), QProcess::Running);
    }

private:
    // The console with a module on 127.0.0.2 to check: the X session,
    // trayer, the module and the console, from the first row on.
    struct Session {
        XSession x;
        NotificationArea tray;
        test::FakeModule module;
        QProcess console;
        quint64 main = 0;
        ~Session() { test::endProcess(console); }
    };

    void startSession()
    {
        auto s = std::make_unique<Session>();
        const quint16 port = test::commonModulePort({1, 2});
        QVERIFY(port != 0);
        QVERIFY(s->module.listenTcp(QHostAddress(test::loopback(2)), port));
        s->module.script = [](const QByteArray&) { return test::ModuleReply::answer(test::moduleTimeLine("OK-T ", 0)); };
        test::writeClientList({{QStringLiteral("m2"), test::loopback(2), 1, QString()}});
        COptions o = test::returningUserOptions();
        o.setTCPPort(port);
        o.setControlFunction(QStringLiteral("T"));
        RegistrySet(o, QStringLiteral("Rallion"));
        QFile::remove(platform::besideProgram(QStringLiteral("DebugFile.txt")));

        QString why;
        QVERIFY2(s->x.startServer(test::screenSize(), &why) && s->tray.start(s->x, &why) && s->x.startWindowManager(&why),
                 qPrintable(why));
        QVERIFY(test::launchConsole(s->console, s->x, {QStringLiteral("debug")}));
        QVERIFY2(test::runUntil(
                     [&] {
                         s->main = consoleWindows(s->x).value(0);
                         return (s->main != 0 && mainWindowState(s->x, s->main).shownNormal()
                                 && s->tray.consoleIcon().isValid())
                             || s->console.state() == QProcess::NotRunning;
                     },
                     kStartMs),
                 "The console's window or its icon did not come up");
        QVERIFY(s->main != 0);
        s->x.screenshot(QStringLiteral("tray-console"));
        m_session = std::move(s);
    }

    // The first row starts the session; a start that failed is not tried again.
    void startSessionOnce()
    {
        if (!m_sessionTried) {
            m_sessionTried = true;
            startSession();
        }
    }

    void endSession() { m_session.reset(); }

    // Hides or shows the window by a left click on the icon where needed.
    bool setHidden(bool hidden)
    {
        const XSession& x = m_session->x;
        auto there = [&] {
            const MainWindowState state = mainWindowState(x, m_session->main);
            return hidden ? state.withdrawn() : state.shownNormal();
        };
        if (there())
            return true;
        clickIcon(x, m_session->tray.consoleIcon(), {{0, clickArgs(1, 1)}});
        return test::runUntil(there, kEventMs);
    }

    std::unique_ptr<Session> m_session;
    bool m_sessionTried = false;
};

int main(int argc, char** argv) { return rln::test::runTests<TrayIconTest, WindowApplication>(argc, argv); }

#include "tst_trayicon.moc"
