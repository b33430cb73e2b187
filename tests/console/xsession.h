#pragma once
// A private X session for the tests that run the console under a window
// manager: Xvfb on a display it chooses itself, openbox on it with a
// configuration of the test's own, and the X tools that drive the program
// as the operator does and read what the window manager did.
#include "support/process.h"
#include "support/testmain.h"
#include "support/testpaths.h"
#include "support/wait.h"
#include "views/windowapplication.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QSize>
#include <QStandardPaths>
#include <QStringList>
#include <QPoint>
#include <QTest>
#include <climits>
#include <functional>
#include <memory>
#include <optional>

namespace rln::test {

inline const char* const kXTools[] = {"Xvfb", "openbox", "xdotool", "xprop", "xwininfo"};

// The screen the test's display has: RLN_SCREEN ("1600x1000"), else 1280x800.
inline QSize screenSize()
{
    if (const QStringList size = qEnvironmentVariable("RLN_SCREEN").split(QLatin1Char('x')); size.size() == 2)
        return QSize(size[0].toInt(), size[1].toInt());
    return QSize(1280, 800);
}

// Why a test under a window manager cannot run here, or empty when it can.
inline QString missingXTools()
{
    QStringList missing;
    for (const char* tool : kXTools)
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            missing << QLatin1String(tool);
    if (missing.isEmpty())
        return {};
    return QStringLiteral("Needs an X server and a window manager: %1 not installed "
                          "(scripts/deps.sh installs xvfb, openbox, x11-utils and xdotool)")
        .arg(missing.join(QStringLiteral(", ")));
}

// The openbox of the test: its own configuration, nothing of the user's;
// Alt+F4 closes the active window as a user's desktop does, and Super+Up
// maximises it or gives it back its size.
inline const char kOpenboxConfig[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
  <keyboard>
    <keybind key="A-F4"><action name="Close"/></keybind>
    <keybind key="W-Up"><action name="ToggleMaximize"/></keybind>
  </keyboard>
</openbox_config>
)";

// A number xwininfo prints after its label ("  Absolute upper-left X:  301"),
// or INT_MIN.
inline int xInfoNumber(const QString& info, const QString& label)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QRegularExpression::escape(label) + QStringLiteral(":\\s*(-?\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : INT_MIN;
}

// Where the application last saw the pointer move to, on the screen.
class PointerWatch : public QObject {
public:
    PointerWatch() { qApp->installEventFilter(this); }
    ~PointerWatch() override { qApp->removeEventFilter(this); }
    QPoint seen{-1, -1};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseMove && watched->isWindowType())
            seen = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        return false;
    }
};

// One X session: Xvfb on a display it chose itself, openbox on it.
class XSession {
public:
    ~XSession()
    {
        for (QProcess* p : {m_openbox.get(), m_xvfb.get()})
            if (p)
                test::endProcess(*p);
    }

    // Xvfb, then openbox. A test that puts a program of its own on the
    // display before the window manager (one that maps its window at once)
    // calls the two in turn.
    bool start(const QSize& screen, QString* why) { return startServer(screen, why) && startWindowManager(why); }

    // Xvfb alone. It waits without an event loop, so a test may start it
    // before its application, which then shows its windows on the display.
    bool startServer(const QSize& screen, QString* why)
    {
        m_xvfb = std::make_unique<QProcess>();
        m_xvfb->setProcessChannelMode(QProcess::SeparateChannels);
        m_xvfb->setStandardErrorFile(test::tempRoot() + QStringLiteral("/xvfb.log"));
        // -displayfd: Xvfb takes the first free display and writes its number once it answers.
        test::endsWithTest(*m_xvfb);
        m_xvfb->start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                       QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp"), QStringLiteral("-noreset")});
        QByteArray number;
        QDeadlineTimer deadline(60000);
        while (!number.contains('\n') && m_xvfb->state() != QProcess::NotRunning && !deadline.hasExpired()) {
            m_xvfb->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            number += m_xvfb->readAllStandardOutput();
        }
        if (!number.contains('\n')) {
            *why = QStringLiteral("Xvfb gave no display");
            return false;
        }
        m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
        return true;
    }

    // openbox on the display Xvfb gave.
    bool startWindowManager(QString* why)
    {
        const QString home = test::tempRoot() + QStringLiteral("/openbox");
        QDir().mkpath(home);
        QFile config(home + QStringLiteral("/rc.xml"));
        if (!config.open(QIODevice::WriteOnly) || config.write(kOpenboxConfig) < 0) {
            *why = QStringLiteral("cannot write openbox's configuration");
            return false;
        }
        config.close();
        m_openbox = std::make_unique<QProcess>();
        QProcessEnvironment env = environment();
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            env.insert(QLatin1String(name), home);
        m_openbox->setProcessEnvironment(env);
        m_openbox->setProcessChannelMode(QProcess::MergedChannels);
        m_openbox->setStandardOutputFile(home + QStringLiteral("/openbox.log"));
        test::endsWithTest(*m_openbox);
        // openbox names itself on the root window early in its start. A
        // window mapped between then and its event loop waits unmanaged,
        // never shown, until some other event reaches openbox (on a busy
        // machine a test's first dialog waited a minute so). So it counts
        // as running once it has also run the command it is given as it
        // enters its loop.
        const QString running = home + QStringLiteral("/running");
        QFile::remove(running);
        m_openbox->start(QStringLiteral("openbox"),
                         {QStringLiteral("--config-file"), config.fileName(), QStringLiteral("--sm-disable"),
                          QStringLiteral("--startup"), QStringLiteral("touch '%1'").arg(running)});
        if (!test::runUntil(
                [&] {
                    return QFile::exists(running) && root(QStringLiteral("_NET_SUPPORTING_WM_CHECK")).size() == 1;
                },
                60000)) {
            *why = QStringLiteral("openbox did not start on ") + m_display;
            return false;
        }
        return true;
    }

    // The test's environment with the display.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        return env;
    }

    // What a tool of the display prints.
    QString run(const QString& program, const QStringList& args) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(program, args);
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
        }
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }

    // The windows a property of the root window names ("... window id # 0x400006, 0x400017").
    QList<quint64> root(const QString& property) const
    {
        QList<quint64> windows;
        const QString line = run(QStringLiteral("xprop"), {QStringLiteral("-root"), property});
        const int at = int(line.indexOf(QLatin1Char('#')));
        if (at < 0)
            return windows;
        for (const QString& id : line.mid(at + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            bool ok = false;
            const quint64 window = id.trimmed().toULongLong(&ok, 16);
            if (ok && window != 0)
                windows << window;
        }
        return windows;
    }
    QList<quint64> stacking() const { return root(QStringLiteral("_NET_CLIENT_LIST_STACKING")); }
    quint64 active() const { return root(QStringLiteral("_NET_ACTIVE_WINDOW")).value(0); }

    QString title(quint64 window) const
    {
        const QString line = run(QStringLiteral("xprop"), {QStringLiteral("-id"), hex(window), QStringLiteral("_NET_WM_NAME")});
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("= \"(.*)\"")).match(line);
        return m.hasMatch() ? m.captured(1) : QString();
    }

    // The window manager's state of the window (_NET_WM_STATE), as xprop prints it.
    QString state(quint64 window) const
    {
        return run(QStringLiteral("xprop"), {QStringLiteral("-id"), hex(window), QStringLiteral("_NET_WM_STATE")});
    }

    // The edges of the window's frame as the window manager publishes them
    // (_NET_FRAME_EXTENTS: "left, right, top, bottom"); empty while it has not.
    QString frameExtents(quint64 window) const
    {
        const QString line =
            run(QStringLiteral("xprop"), {QStringLiteral("-id"), hex(window), QStringLiteral("_NET_FRAME_EXTENTS")});
        const int at = int(line.indexOf(QStringLiteral("= ")));
        return at < 0 ? QString() : line.mid(at + 2).trimmed();
    }

    // The top-left corner of the window's frame on the screen (the window's
    // place less the frame's edges the window manager publishes); none
    // while the window manager has not framed it.
    std::optional<QPoint> frameCorner(quint64 window) const
    {
        const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), hex(window)});
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("(\\d+), (\\d+), (\\d+), (\\d+)")).match(frameExtents(window));
        const int left = xInfoNumber(info, QStringLiteral("Absolute upper-left X"));
        const int top = xInfoNumber(info, QStringLiteral("Absolute upper-left Y"));
        if (!m.hasMatch() || left == INT_MIN || top == INT_MIN)
            return std::nullopt;
        return QPoint(left - m.captured(1).toInt(), top - m.captured(3).toInt());
    }
    static QString describe(const std::optional<QPoint>& at)
    {
        return at ? QStringLiteral("%1,%2").arg(at->x()).arg(at->y()) : QStringLiteral("no frame");
    }

    // Whether the window's frame comes to rest at the place; where it was
    // last seen in seen.
    bool framedAt(quint64 window, QPoint place, int timeoutMs, QString* seen) const
    {
        std::optional<QPoint> at;
        const bool there = runUntil([&] { return (at = frameCorner(window)) == place; }, timeoutMs);
        *seen = describe(at);
        return there;
    }

    // The window manager's frame around a window: its ancestor just below
    // the root window; 0 when it has none.
    quint64 frameOf(quint64 window) const
    {
        const QRegularExpression parentLine(QStringLiteral("Parent window id: 0x([0-9a-f]+)"));
        const QRegularExpression rootLine(QStringLiteral("Root window id: 0x([0-9a-f]+)"));
        for (quint64 at = window; at != 0;) {
            const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), hex(at), QStringLiteral("-children")});
            const QRegularExpressionMatch parent = parentLine.match(info);
            const QRegularExpressionMatch root = rootLine.match(info);
            if (!parent.hasMatch() || !root.hasMatch())
                return 0;
            const quint64 up = parent.captured(1).toULongLong(nullptr, 16);
            if (up == root.captured(1).toULongLong(nullptr, 16))
                return at == window ? 0 : at;
            at = up;
        }
        return 0;
    }

    // The middle of the close box that the window manager draws in the
    // window's title bar: openbox draws each button as a small square
    // window of its own in the frame, above the window, the close box
    // the right-most of them. None when the window has no frame.
    std::optional<QPoint> closeBoxOf(quint64 window) const
    {
        const quint64 frame = frameOf(window);
        if (frame == 0)
            return std::nullopt;
        const QString windowInfo = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), hex(window)});
        const int windowTop = xInfoNumber(windowInfo, QStringLiteral("Absolute upper-left Y"));
        // "0x20027c (has no name): ()  12x12+284+3  +774+291": size, place
        // in the parent, place on the screen.
        const QRegularExpression line(QStringLiteral("(\\d+)x(\\d+)[+-]-?\\d+[+-]-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)\\s*$"),
                                      QRegularExpression::MultilineOption);
        std::optional<QPoint> box;
        auto it = line.globalMatch(run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), hex(frame), QStringLiteral("-tree")}));
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            const int width = m.captured(1).toInt();
            const int x = m.captured(3).toInt();
            const int y = m.captured(4).toInt();
            if (width != m.captured(2).toInt() || width < 8 || width > 32 || y + width > windowTop)
                continue;
            if (!box || x + width / 2 > box->x())
                box = QPoint(x + width / 2, y + width / 2);
        }
        return box;
    }

    bool mapped(quint64 window) const
    {
        return run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), hex(window)})
            .contains(QStringLiteral("Map State: IsViewable"));
    }

    // Keys as the operator types them, to the window that has the focus.
    void keys(const QStringList& keys) const { run(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + keys); }

    // A click of the left button at a point of the screen, as the operator's
    // mouse gives it (the pointer moved there first).
    void click(const QPoint& at) const
    {
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                                        QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
    }

    QString display() const { return m_display; }

    void screenshot(const QString& name) const
    {
        const QString folder = qEnvironmentVariable("RLN_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        if (QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty()) {
            qWarning("No screenshot: ImageMagick's import is not installed");
            return;
        }
        // Only a picture to look at, nothing is checked on it: the window
        // is given a moment to paint.
        QTest::qWait(1000);
        run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                       folder + QStringLiteral("/toplevel-%1.png").arg(name)});
    }

    static QString hex(quint64 window) { return QStringLiteral("0x%1").arg(window, 0, 16); }

private:
    std::unique_ptr<QProcess> m_xvfb;
    std::unique_ptr<QProcess> m_openbox;
    QString m_display;
};

// Runs the test object in this process with its windows on a display of
// its own (of screenSize()), made before the application that shows them;
// the test starts the window manager. Meanwhile *session is the display,
// or null with the reason in *whyNot.
template <typename Test>
int execOnOwnDisplay(int argc, char** argv, XSession** session, QString* whyNot)
{
    if (!prepareEnvironment())
        return 1;
    std::unique_ptr<XSession> x;
    *whyNot = missingXTools();
    if (whyNot->isEmpty()) {
        x = std::make_unique<XSession>();
        if (x->startServer(screenSize(), whyNot)) {
            qputenv("DISPLAY", x->display().toLocal8Bit());
            qputenv("QT_QPA_PLATFORM", "xcb");
            *session = x.get();
        } else {
            x.reset();
        }
    }
    int failed = 0;
    {
        WindowApplication app(argc, argv);
        Test tc;
        failed = QTest::qExec(&tc, argc, argv);
    }
    *session = nullptr;
    return failed;
}

// A dialog that keeps its place, driven as the operator drives it. open()
// brings it up and gives its window once it is in front (0: it did not come
// up); close(place, seen) closes it and says whether the place it stored is
// the one given (what it stored, or that it stayed open, in seen);
// moveHeard(place), where given, waits until the program has heard of the
// window manager's move there.
struct KeptPlace {
    std::function<quint64()> open;
    std::function<bool(QPoint, QString*)> close;
    std::function<bool(QPoint)> moveHeard;
    QString picture; // a picture of the first opening, by this name
};

// Opened at the place stored and closed there unmoved; moved by the window
// manager, as a drag of its title bar moves it, and closed there; then
// opened and closed at that place time after time. The first fault, empty
// when none; where it was closed last in closedAt.
inline QString placeKeptFault(const XSession& x, const KeptPlace& dialog, QPoint stored, QPoint movedTo, int openings,
                              int timeoutMs, QPoint* closedAt)
{
    QString seen;
    quint64 window = dialog.open();
    if (window == 0)
        return QStringLiteral("The dialog did not come up in front");
    if (!dialog.picture.isEmpty())
        x.screenshot(dialog.picture);
    if (!x.framedAt(window, stored, timeoutMs, &seen))
        return QStringLiteral("first opening at %1, stored %2").arg(seen, XSession::describe(stored));
    if (!dialog.close(stored, &seen))
        return QStringLiteral("closed unmoved: ") + seen;

    window = dialog.open();
    if (window == 0)
        return QStringLiteral("The dialog did not come up in front again");
    x.run(QStringLiteral("xdotool"),
          {QStringLiteral("windowmove"), XSession::hex(window), QString::number(movedTo.x()), QString::number(movedTo.y())});
    std::optional<QPoint> moved;
    if (!runUntil(
            [&] {
                moved = x.frameCorner(window);
                return moved && *moved != stored;
            },
            timeoutMs))
        return QStringLiteral("The window manager did not move the dialog");
    if (dialog.moveHeard && !dialog.moveHeard(*moved))
        return QStringLiteral("The program did not hear of the move to ") + XSession::describe(moved);
    *closedAt = *moved;
    if (!dialog.close(*closedAt, &seen))
        return QStringLiteral("closed at %1: %2").arg(XSession::describe(*closedAt), seen);

    for (int opening = 1; opening <= openings; ++opening) {
        window = dialog.open();
        if (window == 0)
            return QStringLiteral("opening %1 did not come up in front").arg(opening);
        if (!x.framedAt(window, *closedAt, timeoutMs, &seen))
            return QStringLiteral("opening %1 at %2, closed at %3").arg(opening).arg(seen, XSession::describe(*closedAt));
        if (!dialog.close(*closedAt, &seen))
            return QStringLiteral("opening %1: %2").arg(opening).arg(seen);
    }
    return {};
}

// The real console started on the session with its command-line words, its
// clock simulated and its traffic on loopback. It finds no desktop bus (the
// user's own, where the test runs in a desktop session), so its icon goes to
// the session's own notification area, if any, and nowhere else. False when
// it did not start.
inline bool launchConsole(QProcess& console, const XSession& x, const QStringList& words = {})
{
    QProcessEnvironment env = x.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("RALLION_SIMCLOCK"), tempRoot() + QStringLiteral("/console.ms"));
    env.insert(QStringLiteral("RALLION_BIND_ADDRESS"), QStringLiteral("127.0.0.1"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + tempRoot() + QStringLiteral("/no-bus"));
    console.setProcessEnvironment(env);
    console.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    endsWithTest(console);
    console.start(givenPath("RLN_CONSOLE_PROGRAM"), words);
    return console.waitForStarted();
}

// The real console started on the session (launchConsole); its main window
// once it is mapped and active, or 0 when it did not come up within the time
// given.
inline quint64 startConsole(QProcess& console, const XSession& x, int timeoutMs)
{
    if (!launchConsole(console, x))
        return 0;
    quint64 main = 0;
    runUntil(
        [&] {
            const quint64 active = x.active();
            if (active != 0 && x.title(active) == QLatin1String("Rallion"))
                main = active;
            return main != 0 || console.state() == QProcess::NotRunning;
        },
        timeoutMs);
    return main;
}

} // namespace rln::test
