// Windows left while a handler of theirs waits (Xvfb, openbox, xdotool): the
// one-action dialogs and Client Test held by a module that holds its answer,
// and the Client List's and schedule editor's record dialogs, left by Cancel,
// the close box, Escape, Exit or the main window's Alt+F4; the window goes
// once its handler has returned, nothing more reaches the module, the console goes on.
#include "consolefixture.h"
#include "xsession.h"

#include "console/clienttest.h"
#include "dialogs/functiondialogs.h"
#include "engine/domain.h"
#include "platform/domainlist.h"
#include "support/eventcounter.h"
#include "support/fakemodule.h"
#include "support/layoutcheck.h"
#include "support/testmain.h"
#include "support/wait.h"
#include "views/formtools.h"
#include "views/listeditor.h"

#include <QCheckBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyleOptionComplex>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace rln;

namespace {

test::XSession* gX = nullptr;
QString gWhyNot;

// Generous: a sanitized console on two busy cores.
constexpr int kEventMs = 60000;
const QString kModule = QStringLiteral("127.0.0.2");
const QByteArray kMarker = "MARK";

// A client module that takes each request and holds its answer until told,
// or answers at once; or that takes no connection at all: its queue is
// full, so a console's connection waits unanswered.
class HeldModule : public QObject {
public:
    HeldModule()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { take(socket); });
        });
    }
    ~HeldModule() override { stopHolding(); }

    bool listen(quint16 port)
    {
        stopHolding();
        return m_server.isListening() || m_server.listen(QHostAddress(kModule), port);
    }

    bool holdConnections(quint16 port)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.2", &at.sin_addr);
        const int on = 1;
        setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // A queue of none, filled by a connection of the test's own: the next
        // one is not taken.
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(m_listener, 0) != 0)
            return false;
        m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        return ::connect(m_filler, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    }

    void stopHolding()
    {
        for (int* fd : {&m_filler, &m_listener})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }

    // Answers each request held so far.
    void answerHeld()
    {
        for (const auto& [socket, request] : std::exchange(m_held, {}))
            if (socket && socket->state() == QAbstractSocket::ConnectedState) {
                socket->write(answer(request));
                socket->disconnectFromHost();
            }
    }

    // The requests that came before a marker the test sends now: what the
    // console sent before this moment has come by then.
    QList<QByteArray> settledRequests(quint16 port)
    {
        const qsizetype before = m_markers;
        QTcpSocket marker;
        marker.connectToHost(QHostAddress(kModule), port);
        marker.write(kMarker);
        test::runUntil([&] { return m_markers > before; }, kEventMs);
        return requests;
    }

    // The connections that brought a request and are still open.
    int openConnections() const
    {
        int open = 0;
        for (const auto& [socket, request] : m_held)
            if (socket && socket->state() == QAbstractSocket::ConnectedState)
                ++open;
        return open;
    }

    std::function<QByteArray(const QByteArray&)> answer;
    bool answerAtOnce = false;
    QList<QByteArray> requests;

private:
    // A connection's first data is its request.
    void take(QTcpSocket* socket)
    {
        const QByteArray request = socket->readAll();
        if (socket->property("read").toBool())
            return;
        socket->setProperty("read", true);
        if (request == kMarker) {
            ++m_markers;
            return;
        }
        requests << request;
        m_held.append({socket, request});
        if (answerAtOnce)
            answerHeld();
    }

    QTcpServer m_server;
    QList<QPair<QPointer<QTcpSocket>, QByteArray>> m_held;
    qsizetype m_markers = 0;
    int m_listener = -1;
    int m_filler = -1;
};

// The domain lists no computer, at once.
class NoComputers : public platform::DomainComputers {
public:
    bool list(const QString&, QStringList& out, QString&) override
    {
        out.clear();
        return true;
    }
};

// The Wake-on-LAN packets that reach 127.0.0.1 on a port of the test's.
class PacketCatcher : public QObject {
public:
    PacketCatcher()
    {
        connect(&m_socket, &QUdpSocket::readyRead, this, [this] {
            while (m_socket.hasPendingDatagrams()) {
                QByteArray datagram(int(m_socket.pendingDatagramSize()), 0);
                m_socket.readDatagram(datagram.data(), datagram.size());
                (datagram == kMarker ? markers : packets) += 1;
            }
        });
    }
    bool bind() { return m_socket.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0); }
    quint16 port() const { return m_socket.localPort(); }
    // The packets that came before a marker the test sends now.
    int settledPackets()
    {
        const int before = markers;
        QUdpSocket marker;
        marker.writeDatagram(kMarker, QHostAddress(QStringLiteral("127.0.0.1")), port());
        test::runUntil([&] { return markers > before; }, kEventMs);
        return packets;
    }
    int packets = 0;
    int markers = 0;

private:
    QUdpSocket m_socket;
};

enum Window { TimeCheck, Heartbeat, RemoteCommand, Shutdown, WakeOnLan, ClientTest };
enum Way { Cancel, CloseBox, MainAltF4, Escape, Exit };

// The pointer moved to a point of the screen and the left button clicked
// there. (The server takes the two in their order; xdotool's --sync would
// wait seconds for a move to where the pointer stands already.)
QStringList clickAt(const QPoint& at)
{
    return {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
            QStringLiteral("1")};
}

QPoint centreOf(const QWidget* w) { return w->mapToGlobal(w->rect().center()); }

// A click at a point of a widget, once the application has seen the
// pointer come there by way of the widget's middle: a title bar that the
// pointer stands still over does not know which of its buttons lies under it.
bool clickSeen(QWidget* target, const QPoint& at)
{
    test::PointerWatch watch;
    // (Each move to where the pointer is not yet: one to where it stands
    // brings no event to wait for.)
    for (const QPoint& to : {centreOf(target) + QPoint(3, 5), centreOf(target), at}) {
        gX->run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())});
        if (!QTest::qWaitFor([&] { return watch.seen == to; }, kEventMs))
            return false;
    }
    gX->run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
    return true;
}

// The close box the menu bar shows for the main window's maximised child.
std::optional<QPoint> menuBarCloseBox(frmMDIMain& w)
{
    QWidget* controls = w.menuBar()->cornerWidget(Qt::TopRightCorner);
    if (!controls || !QTest::qWaitFor([controls] { return controls->isVisible(); }, kEventMs))
        return std::nullopt;
    QStyleOptionComplex option;
    option.initFrom(controls);
    option.subControls = QStyle::SC_MdiMinButton | QStyle::SC_MdiNormalButton | QStyle::SC_MdiCloseButton;
    const QRect box =
        controls->style()->subControlRect(QStyle::CC_MdiControls, &option, QStyle::SC_MdiCloseButton, controls);
    return controls->mapToGlobal(box.center());
}

} // namespace

class ClosedInWaitTest : public QObject {
    Q_OBJECT

    // The main window shown and active on the display.
    static frmMDIMain* start(test::ConsoleFixture& f, const COptions& o)
    {
        frmMDIMain& w = f.open(o);
        w.show();
        if (!QTest::qWaitForWindowExposed(&w) || !QTest::qWaitFor([&w] { return w.activationCount() >= 1; }, kEventMs))
            return nullptr;
        w.activateWindow();
        if (!test::runUntil([&w] { return gX->active() == w.winId(); }, kEventMs))
            return nullptr;
        return &w;
    }

    // The window as the panel's one-action button or the Tools menu opens it,
    // loaded, its check of the module done.
    static QWidget* open(frmMDIMain& w, int window)
    {
        if (window == ClientTest) {
            w.mnuToolsClientTest_Click();
            auto* t = qobject_cast<frmServerTest*>(w.form(QStringLiteral("frmServerTest")));
            if (!t || !QTest::qWaitForWindowExposed(t)
                || !test::runUntil([t] { return gX->active() == t->winId(); }, kEventMs))
                return nullptr;
            return t;
        }
        static const int index[] = {1, 7, 4, 9, 8};
        w.cmdCmd_Click(index[window]);
        auto* d = qobject_cast<FunctionDialog*>(w.actionForm());
        if (!d || !test::runUntil([&] { return d->lamp() != FunctionDialog::Lamp::Idle && w.subWindowOf(d)
                                                && w.subWindowOf(d)->isMaximized(); },
                                  kEventMs))
            return nullptr;
        return d;
    }

    // What the action needs, and whether it waits (held) or ends by itself.
    static void prepare(QWidget* opened, int window, bool held)
    {
        switch (window) {
        case TimeCheck: {
            auto* d = static_cast<frmTimeChk*>(opened);
            // Start runs the time function chosen.
            d->optCntrlFunc_Click(1);
            d->txtConfirmTime->setText(held ? QStringLiteral("4000") : QStringLiteral("40"));
            break;
        }
        case Heartbeat: static_cast<frmPing*>(opened)->chkContin->setChecked(held); break;
        case RemoteCommand: static_cast<frmRmtCmd*>(opened)->txtCommand->setText(QStringLiteral("dir")); break;
        case Shutdown: {
            auto* d = static_cast<frmShutdown*>(opened);
            d->chkConfirmation->setChecked(held);
            d->txtConfirmTime->setText(QStringLiteral("600"));
            break;
        }
        case WakeOnLan: {
            auto* d = static_cast<frmWOL*>(opened);
            d->txtBcast->setText(QStringLiteral("127.0.0.1"));
            d->txtLcl->clear();
            const QStringList mac{"00", "0c", "29", "11", "22", "33"};
            for (int i = 0; i < 6; ++i)
                d->txtMAC[std::size_t(i)]->setText(mac.at(i));
            d->chkConfirmation->setChecked(held);
            d->txtConfirmTime->setText(QStringLiteral("600"));
            break;
        }
        case ClientTest: static_cast<frmServerTest*>(opened)->scrollTO->setValue(held ? 60 : 20); break;
        default: break;
        }
    }

    static QPushButton* actionButton(QWidget* opened, int window)
    {
        switch (window) {
        case TimeCheck: return static_cast<frmTimeChk*>(opened)->cmdManual;
        case Heartbeat: return static_cast<frmPing*>(opened)->cmdHeartbeat;
        case RemoteCommand: return static_cast<frmRmtCmd*>(opened)->cmdSend;
        case Shutdown: return static_cast<frmShutdown*>(opened)->cmdSend;
        case WakeOnLan: return static_cast<frmWOL*>(opened)->cmdSend;
        default: return static_cast<frmServerTest*>(opened)->cmdTest;
        }
    }

    static QPushButton* cancelButton(QWidget* opened, int window)
    {
        return window == ClientTest ? static_cast<frmServerTest*>(opened)->cmdCancel
                                    : static_cast<FunctionDialog*>(opened)->cmdCancel;
    }

    // What reached the module, or the Wake-on-LAN packets that reached the
    // catcher, once everything sent so far has come.
    static int arrived(int window, HeldModule& module, quint16 port, PacketCatcher& catcher)
    {
        return window == WakeOnLan ? catcher.settledPackets() : int(module.settledRequests(port).size());
    }

private slots:
    void initTestCase()
    {
        if (!gX)
            QSKIP(qPrintable(gWhyNot));
        QString why;
        QVERIFY2(gX->startWindowManager(&why), qPrintable(why));
        // As in the console: its end is its own exit sequence.
        QApplication::setQuitOnLastWindowClosed(false);
        // An exchange ends by the module's answer, which the test gives.
        qputenv("RALLION_REPLY_TIMEOUT_MS", "600000");
    }

    void init()
    {
        test::resetState();
        console::resetGlobals();
        QFile::remove(settingsFilePath(QStringLiteral("Rallion")));
        test::writeClientList({{QStringLiteral("module"), kModule, 1, QString()}});
        engine::setDomainComputers(&m_noComputers);
    }

    void cleanup()
    {
        FunctionDialog::setPinger(nullptr);
        engine::setDomainComputers(nullptr);
    }

    void cleanupTestCase() { qunsetenv("RALLION_REPLY_TIMEOUT_MS"); }

    // The click that starts the wait and the operator's leaving in one
    // xdotool call: the window is left inside the wait. Its handler goes on
    // in a window that is still there, which goes once the handler has
    // returned; the module answers only then; nothing more reached the
    // module; the console goes on (the window opens again and its action
    // reaches the module), or ends by its exit sequence after Alt+F4.
    void aWindowLeftWhileItWaits_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("way");
        QTest::addColumn<int>("sent");  // what reached the module (packets for Wake-on-LAN)
        const struct {
            const char* name;
            int window;
            QList<QPair<int, int>> ways;
        } rows[] = {
            {"Time Check's Start", TimeCheck, {{Cancel, 1}, {CloseBox, 1}, {MainAltF4, 1}}},
            {"Ping's Heartbeat", Heartbeat, {{Cancel, 1}, {CloseBox, 1}, {MainAltF4, 1}}},
            // Its connection waits: nothing reaches the module.
            {"Remote Command's Send", RemoteCommand, {{CloseBox, 0}, {MainAltF4, 0}}},
            // Left between the two requests: the second does not go; Cancel
            // ends the confirmation wait after both.
            {"Shutdown's Send", Shutdown, {{Cancel, 2}, {CloseBox, 1}, {MainAltF4, 1}}},
            {"Wake-on-LAN's Send", WakeOnLan, {{Cancel, 2}, {CloseBox, 1}, {MainAltF4, 1}}},
            // The run waits for the time request's answer; its request may
            // not have gone when the window closes.
            {"Client Test's run", ClientTest, {{Escape, -1}, {Exit, -1}, {Cancel, 1}, {CloseBox, -1}, {MainAltF4, -1}}},
        };
        const char* wayNames[] = {"Cancel", "close box", "main window's Alt+F4", "Escape", "Exit"};
        for (const auto& row : rows)
            for (const auto& [way, sent] : row.ways)
                QTest::addRow("%s, %s", row.name, wayNames[way]) << row.window << way << sent;
    }
    void aWindowLeftWhileItWaits()
    {
        QFETCH(int, window);
        QFETCH(int, way);
        QFETCH(int, sent);
        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        o.setClientStart(kModule);
        frmMDIMain* w = start(f, o);
        QVERIFY(w);
        const quint16 port = quint16(o.TCPPort());
        HeldModule module;
        if (window == RemoteCommand)
            QVERIFY(module.holdConnections(port));
        else
            QVERIFY(module.listen(port));
        module.answer = [](const QByteArray& request) {
            if (request.startsWith("T+"))
                return test::moduleTimeLine("OK-T ", 0);
            if (request.startsWith("H+"))
                return QByteArray("OK-H");
            return QByteArray("OK-C");
        };
        PacketCatcher catcher;
        QVERIFY(catcher.bind());
        w->engine().wolSender().control().setPort(catcher.port());
        // The computer stays as it was: a Wake-on-LAN target that does not
        // come up, a computer to shut down that still answers.
        FunctionDialog::setPinger([window](const QString&, CaptionControl&, CaptionControl&) {
            return window == WakeOnLan ? PingOutcome::NoAnswer : PingOutcome::Answered;
        });

        QPointer<QWidget> opened = open(*w, window);
        QVERIFY(opened);
        prepare(opened, window, true);
        QPushButton* action = actionButton(opened, window);
        const QStringList start = clickAt(centreOf(action));
        QStringList leave;
        switch (way) {
        case Cancel: leave = clickAt(centreOf(cancelButton(opened, window))); break;
        case Escape: leave = {QStringLiteral("key"), QStringLiteral("Escape")}; break;
        case Exit: leave = clickAt(centreOf(static_cast<frmServerTest*>(opened.data())->cmdExit)); break;
        case CloseBox: {
            const std::optional<QPoint> box =
                window == ClientTest ? gX->closeBoxOf(opened->winId()) : menuBarCloseBox(*w);
            QVERIFY2(box, "no close box on the screen");
            leave = clickAt(*box);
            break;
        }
        case MainAltF4:
            if (window == ClientTest)
                leave = {QStringLiteral("windowactivate"), QStringLiteral("--sync"), test::XSession::hex(w->winId())};
            leave << QStringLiteral("key") << QStringLiteral("alt+F4");
            break;
        }
        // Left with the click, in one call: inside the wait the click starts.
        // Wake-on-LAN is left between its two packets (its Send first
        // pauses as it empties the results), and Shutdown's and
        // Wake-on-LAN's Cancel comes in the confirmation wait after the
        // second request (one before it is forgotten as that wait begins):
        // those once the first, or second, has come.
        int leaveAfter = 0;
        if (way == Cancel && (window == Shutdown || window == WakeOnLan))
            leaveAfter = 2;
        else if (window == WakeOnLan)
            leaveAfter = 1;
        const auto sentSoFar = [&] { return window == WakeOnLan ? catcher.packets : int(module.requests.size()); };

        // The action's handler has returned (a run of Client Test: its run
        // has ended).
        QObject guard;
        bool returned = false;
        bool runEnded = false;
        connect(action, &QPushButton::clicked, &guard, [&] { returned = true; });
        auto* clientTest = window == ClientTest ? static_cast<frmServerTest*>(opened.data()) : nullptr;
        if (clientTest)
            connect(clientTest, &frmServerTest::runEnded, &guard, [&] { runEnded = true; });
        const auto waiting = [&] { return window == ClientTest ? returned && !runEnded : !returned; };

        // The window left, seen as it goes: hidden (closed, or its
        // sub-window or the main window closed around it), its handler
        // still waiting or not at that moment; and deleted only once its
        // handler has returned. (A step that looked later would race the
        // handler: a close that takes longer than the handler's pause lets
        // the pause end, and the handler return, before the step runs.)
        // Cancel leaves nothing hidden: the step sees its handler return.
        bool left = false;
        bool leftInTheWait = false;
        bool deletedInTheWait = false;
        const auto seeLeft = [&] {
            if (left)
                return;
            left = true;
            leftInTheWait = way == Cancel || waiting();
        };
        test::EventCounter hidden(opened, QEvent::Hide);
        if (way != Cancel)
            hidden.seen = seeLeft;
        connect(opened, &QObject::destroyed, &guard, [&] {
            if (waiting())
                deletedInTheWait = true;
            if (way != Cancel)
                seeLeft();
        });

        // A step that sends the leaving where it comes later and, once the
        // window has been left, lets the module answer.
        bool answered = false;
        bool leaveSent = leaveAfter == 0;
        QTimer step;
        step.setInterval(20);
        connect(&step, &QTimer::timeout, &guard, [&] {
            if (answered)
                return;
            if (!leaveSent) {
                if (sentSoFar() >= leaveAfter && !returned) {
                    leaveSent = true;
                    gX->run(QStringLiteral("xdotool"), leave);
                }
                return;
            }
            if (way == Cancel && returned && (!clientTest || clientTest->cmdTest->isEnabled()))
                seeLeft();
            if (!left)
                return;
            answered = true;
            module.answerHeld();
            if (window == RemoteCommand)
                module.listen(port);
        });
        step.start();
        gX->run(QStringLiteral("xdotool"), leaveAfter == 0 ? start + leave : start);

        QTRY_VERIFY_WITH_TIMEOUT(answered, kEventMs);
        QVERIFY2(leftInTheWait, "the window was left after its wait had ended");
        // (Client Test's run waits for its answer with no handler of it on the stack.)
        if (window != ClientTest)
            QVERIFY2(!deletedInTheWait, "the window was deleted while its handler still waited");
        if (way == Cancel) {
            QTRY_VERIFY_WITH_TIMEOUT(returned && (window != ClientTest || runEnded), kEventMs);
            QVERIFY(opened);
            QVERIFY(opened->isVisible());
        } else {
            // Deleted once its handler has returned.
            QTRY_VERIFY_WITH_TIMEOUT(opened.isNull(), kEventMs);
        }
        step.stop();
        const int reached = arrived(window, module, port, catcher);
        if (sent >= 0)
            QCOMPARE(reached, sent);
        else
            QVERIFY2(reached <= 1, qPrintable(QStringLiteral("%1 requests").arg(reached)));
        if (window != WakeOnLan)
            for (const QByteArray& request : std::as_const(module.requests))
                QVERIFY2(request.startsWith(window == TimeCheck || window == ClientTest ? "T+"
                                            : window == Heartbeat                     ? "H+"
                                                                                      : "C+"),
                         request.constData());

        if (way == MainAltF4) {
            QCOMPARE(f.ends, QList<int>{0});
            return;
        }
        QCOMPARE(f.ends, QList<int>{});

        // The console goes on: the window (again) and its action.
        module.answerAtOnce = true;
        if (!opened)
            opened = open(*w, window);
        QVERIFY(opened);
        prepare(opened, window, false);
        action = actionButton(opened, window);
        gX->run(QStringLiteral("xdotool"), clickAt(centreOf(action)));
        const int again = window == Shutdown || window == WakeOnLan ? 2 : 1;
        QTRY_VERIFY_WITH_TIMEOUT(sentSoFar() >= reached + again, kEventMs);
        if (window == TimeCheck || window == RemoteCommand)
            QTRY_VERIFY_WITH_TIMEOUT(static_cast<FunctionDialog*>(opened.data())->lblLog->text().startsWith(
                                         QStringLiteral("Success at")),
                                     kEventMs);
        if (window == ClientTest)
            QTRY_VERIFY_WITH_TIMEOUT(static_cast<frmServerTest*>(opened.data())->chkPass[2]->isChecked(), kEventMs);
    }

    // Remote Command's Send waits for a module that takes the request and
    // never answers; the operator closes the dialog by its close box or, the
    // dialog maximised, by the menu bar's: it stays closed. The wait runs
    // past its time-out, whose failure goes to the log; no Remote Command
    // window is brought back, and the other children lie as they lay.
    void aRemoteCommandClosedInItsWaitStaysClosed_data()
    {
        QTest::addColumn<bool>("maximised");
        QTest::newRow("its close box") << false;
        QTest::newRow("the menu bar's close box") << true;
    }
    void aRemoteCommandClosedInItsWaitStaysClosed()
    {
        QFETCH(bool, maximised);
        qputenv("RALLION_REPLY_TIMEOUT_MS", "4000");
        const auto restore = qScopeGuard([] { qputenv("RALLION_REPLY_TIMEOUT_MS", "600000"); });
        test::ConsoleFixture f;
        COptions o = test::loggingUserOptions(test::freeTcpPort());
        o.setClientStart(kModule);
        // The log's window lies among the children.
        o.setDisplayGraphData(true);
        o.setControlFunction(QStringLiteral("P"));
        frmMDIMain* w = start(f, o);
        QVERIFY(w);
        const quint16 port = quint16(o.TCPPort());
        HeldModule module;
        QVERIFY(module.listen(port));
        module.answer = [](const QByteArray&) { return QByteArray("OK-C"); };
        QTRY_VERIFY_WITH_TIMEOUT(w->form(QStringLiteral("frmDataList")), kEventMs);

        QPointer<QWidget> opened = open(*w, RemoteCommand);
        QVERIFY(opened);
        static_cast<frmRmtCmd*>(opened.data())->txtCommand->setText(QStringLiteral("echo hi"));
        QPointer<QMdiSubWindow> sub = w->subWindowOf(opened);
        QVERIFY(sub);
        if (!maximised) {
            sub->showNormal();
            QTRY_VERIFY_WITH_TIMEOUT(!sub->isMaximized() && sub->isVisible(), kEventMs);
        }
        // The other children, in their order, where they lie.
        const auto others = [&] {
            QStringList lying;
            for (QMdiSubWindow* s : w->mdiArea->subWindowList(QMdiArea::StackingOrder))
                if (s->widget() && s->isVisible() && !qobject_cast<frmRmtCmd*>(s->widget())) {
                    const QRect r = s->geometry();
                    lying << QStringLiteral("%1 %2,%3 %4x%5%6")
                                 .arg(s->widget()->objectName())
                                 .arg(r.x())
                                 .arg(r.y())
                                 .arg(r.width())
                                 .arg(r.height())
                                 .arg(s->isMaximized() ? QStringLiteral(" maximised") : QString());
                }
            return lying;
        };
        const auto commandWindows = [&] {
            int count = 0;
            for (QWidget* widget : QApplication::allWidgets())
                if (qobject_cast<frmRmtCmd*>(widget))
                    ++count;
            return count;
        };

        // Send, then, the request come to the module, the close box.
        QPushButton* send = static_cast<frmRmtCmd*>(opened.data())->cmdSend;
        gX->run(QStringLiteral("xdotool"), clickAt(centreOf(send)));
        QTRY_VERIFY_WITH_TIMEOUT(module.requests.size() == 1, kEventMs);
        QVERIFY(module.requests.first().startsWith("C+echo hi"));
        QVERIFY(w->engine().exchanges().current());
        std::optional<QPoint> box;
        if (maximised)
            box = menuBarCloseBox(*w);
        else
            box = sub->mapToGlobal(test::closeBox(sub).center());
        QVERIFY2(box, "no close box on the screen");
        QVERIFY(clickSeen(maximised ? static_cast<QWidget*>(w->menuBar()) : static_cast<QWidget*>(sub.data()), *box));
        QTRY_VERIFY_WITH_TIMEOUT(opened.isNull() && sub.isNull(), kEventMs);
        QVERIFY2(w->engine().exchanges().current(), "the wait had ended before the dialog was closed");
        const QStringList before = others();

        // The time-out ends the exchange, and logs its failure.
        QTRY_VERIFY_WITH_TIMEOUT(!w->engine().exchanges().current(), kEventMs);
        QFile log(o.LoggingActionFile());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY2(log.readAll().contains("echo hi"), "the failure is not in the action log");
        QVERIFY2(!w->form(QStringLiteral("frmRmtCmd")), "a Remote Command window was loaded again");
        QCOMPARE(commandWindows(), 0);
        QCOMPARE(others(), before);
        QCOMPARE(module.requests.size(), 1);
        QCOMPARE(f.ends, QList<int>{});

        // The operator's next Remote Command is a fresh one, and its output shows.
        module.answerAtOnce = true;
        opened = open(*w, RemoteCommand);
        QVERIFY(opened);
        gX->run(QStringLiteral("xdotool"), clickAt(centreOf(static_cast<frmRmtCmd*>(opened.data())->cmdSend)));
        QTRY_VERIFY_WITH_TIMEOUT(static_cast<FunctionDialog*>(opened.data())->lblLog->text().startsWith(
                                     QStringLiteral("Success at")),
                                 kEventMs);
        QCOMPARE(commandWindows(), 1);
    }

    // Client Test run against a module that takes the request and holds
    // its answer: Test, Cancel and Test again within the time-out. The
    // cancelled run's connection closes, the new run connects afresh, and
    // the module's answer to it passes the row.
    void aClientTestAfterCancelConnectsAfresh()
    {
        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        o.setClientStart(kModule);
        frmMDIMain* w = start(f, o);
        QVERIFY(w);
        const quint16 port = quint16(o.TCPPort());
        HeldModule module;
        QVERIFY(module.listen(port));
        module.answer = [](const QByteArray&) { return test::moduleTimeLine("OK-T ", 0); };
        QPointer<QWidget> opened = open(*w, ClientTest);
        QVERIFY(opened);
        auto* t = static_cast<frmServerTest*>(opened.data());
        t->scrollTO->setValue(60);
        int runsEnded = 0;
        QObject guard;
        connect(t, &frmServerTest::runEnded, &guard, [&] { ++runsEnded; });

        gX->run(QStringLiteral("xdotool"), clickAt(centreOf(t->cmdTest)));
        QTRY_VERIFY_WITH_TIMEOUT(module.requests.size() == 1 && module.openConnections() == 1, kEventMs);
        gX->run(QStringLiteral("xdotool"), clickAt(centreOf(t->cmdCancel)));
        QTRY_VERIFY_WITH_TIMEOUT(t->cmdTest->isEnabled(), kEventMs);
        QCOMPARE(runsEnded, 0);
        gX->run(QStringLiteral("xdotool"), clickAt(centreOf(t->cmdTest)));
        // The new run connects and asks, or ends without asking.
        QTRY_VERIFY_WITH_TIMEOUT(module.requests.size() == 2 || runsEnded > 0, kEventMs);
        QVERIFY2(module.requests.size() == 2,
                 qPrintable(t->lblRemarks[2]->text() + QStringLiteral(" / ") + t->statusText()));
        // Only the new run's connection is open.
        QTRY_COMPARE_WITH_TIMEOUT(module.openConnections(), 1, kEventMs);
        module.answerHeld();
        QTRY_VERIFY_WITH_TIMEOUT(runsEnded == 1, kEventMs);
        QVERIFY2(t->chkPass[2]->isChecked(), qPrintable(t->lblRemarks[2]->text()));
        QVERIFY(t->statusText().contains(QStringLiteral("passed 1 tests, 0 failed")));
        for (const QByteArray& request : std::as_const(module.requests))
            QVERIFY2(request.startsWith("T+"), request.constData());
    }

    // The Client List's and the schedule editor's waits are their record
    // dialogs, which block the other windows while the operator answers
    // them: left by Escape, the list's close box (a click on a window the
    // dialog blocks, then Escape) or the main window's Alt+F4, the dialog
    // closes, the list stays open and goes on, and the console too.
    void aListWindowLeftWhileItsRecordDialogWaits_data()
    {
        QTest::addColumn<bool>("schedule");
        QTest::addColumn<int>("way");
        for (const bool schedule : {false, true})
            for (const auto& [way, name] :
                 {std::pair{Escape, "Escape"}, {CloseBox, "its close box"}, {MainAltF4, "the main window's Alt+F4"}})
                QTest::addRow("%s, %s", schedule ? "Schedule Editor" : "Client List", name) << schedule << int(way);
    }
    void aListWindowLeftWhileItsRecordDialogWaits()
    {
        QFETCH(bool, schedule);
        QFETCH(int, way);
        QFile events(platform::besideProgram(QStringLiteral("events.txt")));
        QVERIFY(events.open(QIODevice::WriteOnly | QIODevice::Truncate));
        events.write("\"M-F\",#23:50:00#,\"127.0.0.2\",\"Check time\",\"\",#FALSE#\r\n");
        events.close();
        test::ConsoleFixture f;
        // The record dialog waits for the operator, as in the console.
        f.answerModal = [](QDialog& d) { return d.exec(); };
        COptions o = test::returningUserOptions();
        o.setScheduleFileName(events.fileName());
        frmMDIMain* w = start(f, o);
        QVERIFY(w);
        if (schedule)
            w->load_schedule_file();
        else
            w->openClientList(o.ClientFileName());
        const QString name = schedule ? QStringLiteral("frmSchedule") : QStringLiteral("frmClientDirectory");
        QPointer<ListEditorWindow> list = qobject_cast<ListEditorWindow*>(w->form(name));
        QVERIFY(list);
        QMdiSubWindow* sub = w->subWindowOf(list);
        QVERIFY(sub);
        QTRY_VERIFY_WITH_TIMEOUT(list->isVisible() && list->rowCount() == 1 && gX->active() == w->winId(), kEventMs);
        const QRect row = list->ListView1->visualRect(list->ListView1->rowIndex(1));
        const QPoint rowAt = list->ListView1->viewport()->mapToGlobal(row.center());
        const QPoint box = sub->mapToGlobal(test::closeBox(sub).center());
        QStringList leave;
        switch (way) {
        case Escape: leave = {QStringLiteral("key"), QStringLiteral("Escape")}; break;
        case CloseBox: leave = clickAt(box) << QStringLiteral("key") << QStringLiteral("Escape"); break;
        default:
            leave = {QStringLiteral("windowactivate"), QStringLiteral("--sync"), test::XSession::hex(w->winId()), QStringLiteral("key"),
                     QStringLiteral("alt+F4")};
            break;
        }

        // Once the record dialog is up and active, the operator leaves.
        bool recordUp = false;
        bool boxUnderRecord = false;
        bool closedWhileItWaited = false;
        QObject guard;
        QTimer step;
        step.setInterval(20);
        connect(&step, &QTimer::timeout, &guard, [&] {
            if (!recordUp) {
                auto* modal = qobject_cast<RecordDialog*>(QApplication::activeModalWidget());
                if (modal && modal->isVisible() && gX->active() == modal->winId()) {
                    recordUp = true;
                    boxUnderRecord = modal->frameGeometry().contains(box);
                    gX->run(QStringLiteral("xdotool"), leave);
                }
                return;
            }
            if (!list || !list->isVisible())
                closedWhileItWaited = true;
        });
        step.start();
        gX->run(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(rowAt.x()), QString::number(rowAt.y()), QStringLiteral("click"),
                 QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"), QStringLiteral("60"),
                 QStringLiteral("1")});
        QTRY_VERIFY_WITH_TIMEOUT(recordUp && !QApplication::activeModalWidget(), kEventMs);
        QVERIFY2(!boxUnderRecord, "the record dialog lay over the list's close box");
        step.stop();
        QVERIFY2(!closedWhileItWaited, "the list closed while its record dialog waited");
        QVERIFY(list);
        QVERIFY(list->isVisible());
        QCOMPARE(list->rowCount(), 1);
        QCOMPARE(f.ends, QList<int>{});

        // The list goes on: its close box closes it.
        QTRY_VERIFY_WITH_TIMEOUT(gX->active() == w->winId(), kEventMs);
        QVERIFY(clickSeen(list, box));
        QTRY_VERIFY_WITH_TIMEOUT(list.isNull(), kEventMs);
        QCOMPARE(f.ends, QList<int>{});
    }

private:
    NoComputers m_noComputers;
};

int main(int argc, char** argv) { return test::execOnOwnDisplay<ClosedInWaitTest>(argc, argv, &gX, &gWhyNot); }

#include "tst_closedinwait.moc"
