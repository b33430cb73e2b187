// The console's windows of their own under a window manager: Rallion runs on
// a private X display (Xvfb, 1280x800 or the size RLN_SCREEN names) with
// openbox, over a list of 100,000 clients, and each window it opens from its
// menus (Options, Client Test, the tips, About, the input box of Clients >
// Add and a message box) is mapped, at the top of the window manager's
// stacking order and the active window. Each window closes three ways: by
// Escape, by its own button (Cancel, Exit or OK) and by Alt+F4 through the
// window manager; it is gone from the window manager's list and the main
// window is active again. The Client List is no window of its own: Clients >
// Edit opens it as a child of the main window, mapping nothing new, and the
// main window stays the active one.
//
// The program is driven as the operator drives it, by the keys (xdotool):
// the menus' keys, Escape, Tab to a button and Space or Return on it; and
// read where the window manager publishes what it did (the root window's
// _NET_CLIENT_LIST_STACKING and _NET_ACTIVE_WINDOW, xprop).
// RLN_SCREENSHOT_DIR=<folder> keeps a picture of the screen with each window
// (ImageMagick's import).
//
// The Client List over the same 100,000 clients, opened in this process's
// own main window (offscreen) by Clients > Edit, comes up in front in the
// child area at once and takes at most 150 MB more at the peak.
#include "consolefixture.h"
#include "xsession.h"

#include "bench/clientlistfile.h"
#include "bench/procstatus.h"
#include "support/process.h"
#include "support/testmain.h"
#include "support/testpaths.h"
#include "support/wait.h"
#include "views/clientdirectory.h"
#include "views/windowapplication.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace rln;

namespace {

constexpr int kClients = 100000;
// The Client List's rows and view, at the console's peak: a list that made
// an item of every cell again would take some 900 MB more (and 20 s to come
// up). Its time is printed, not judged: a busy machine sets it.
constexpr qint64 kListPeakKb = 150 * 1024;
// A sanitized console loads 100,000 clients (and builds its tree again after
// each window) slowly on a busy machine.
constexpr int kStartMs = 300000;
constexpr int kWindowMs = 120000;

using test::XSession;

} // namespace

class TopLevelWindowsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (const QString missing = test::missingXTools(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        test::resetState();
        data::gProgramTitle = QStringLiteral("Rallion");
        RegistrySet(test::returningUserOptions(), QStringLiteral("Rallion"));
        QVERIFY(bench::writeClientList(test::clientListPath(), kClients));
    }

    void eachWindowOpensInFrontAndActive()
    {
        const QSize screen = test::screenSize();
        qInfo("screen %dx%d", screen.width(), screen.height());
        XSession x;
        QString why;
        QVERIFY2(x.start(screen, &why), qPrintable(why));

        QProcess console;
        auto endConsole = qScopeGuard([&console] { test::endProcess(console); });
        // The main window, mapped and active.
        const quint64 main = test::startConsole(console, x, kStartMs);
        QVERIFY2(main != 0, "The console's main window did not come up");

        // The window at the top of the stacking order, when it is the active
        // one, mapped, and not the main window; else 0.
        auto inFront = [&](const QString& title) -> quint64 {
            const QList<quint64> stack = x.stacking();
            const quint64 top = stack.value(stack.size() - 1);
            if (top == 0 || top == main || x.active() != top || x.title(top) != title || !x.mapped(top))
                return 0;
            return top;
        };
        auto describe = [&] {
            QStringList seen;
            for (quint64 w : x.stacking())
                seen << QStringLiteral("%1 \"%2\"%3").arg(XSession::hex(w), x.title(w),
                                                          x.mapped(w) ? QString() : QStringLiteral(" (not mapped)"));
            return QStringLiteral("stacking %1, active %2").arg(seen.join(QStringLiteral(", ")), XSession::hex(x.active()));
        };
        // A window the console opens from its menu: mapped, at the top of the
        // stacking order and the active window; the milliseconds it took.
        quint64 shown = 0;
        auto opens = [&](const QStringList& keys, const QString& title, int timeoutMs) -> qint64 {
            QElapsedTimer took;
            took.start();
            x.keys(keys);
            shown = 0;
            if (!test::runUntil([&] { return (shown = inFront(title)) != 0; }, timeoutMs)) {
                qWarning("\"%s\" did not come up in front: %s", qPrintable(title), qPrintable(describe()));
                return -1;
            }
            const qint64 ms = took.elapsed();
            x.screenshot(title.toLower().replace(QLatin1Char(' '), QLatin1Char('-')));
            return ms;
        };
        // Still in front once the console went on (a window that came up and
        // then fell behind its opener counts as behind); then closed by the
        // keys given, gone from the window manager's list, and the main
        // window active again.
        auto closes = [&](const QString& title, const QStringList& keys, bool anotherBoxFollows = false) {
            if (inFront(title) != shown) {
                qWarning("\"%s\" fell behind: %s", qPrintable(title), qPrintable(describe()));
                return false;
            }
            const quint64 closing = shown;
            for (const QString& key : keys)
                x.keys({key});
            // A box that the program follows with another: this one gone
            // and the next in front in its place.
            if (anotherBoxFollows) {
                if (!test::runUntil(
                        [&] {
                            const quint64 next = inFront(title);
                            if (next == 0 || next == closing || x.stacking().contains(closing))
                                return false;
                            shown = next;
                            return true;
                        },
                        kWindowMs)) {
                    qWarning("\"%s\" closed by %s brought no second box: %s", qPrintable(title),
                             qPrintable(keys.join(QLatin1Char(' '))), qPrintable(describe()));
                    return false;
                }
                return true;
            }
            if (!test::runUntil([&] { return x.stacking().size() == 1 && x.active() == main; }, kWindowMs)) {
                qWarning("\"%s\" is not closed by %s: %s", qPrintable(title), qPrintable(keys.join(QLatin1Char(' '))),
                         qPrintable(describe()));
                return false;
            }
            return true;
        };

        // Each window from its menu, closed by Escape, by its own button
        // (reached by Tab from where the window puts the focus, or its
        // default button) and by Alt+F4. A message box comes first (Tools >
        // Veltrim, which is not installed): it also shows that the console
        // has loaded the list and answers its keys.
        struct Window {
            QStringList menu;
            QString title;
            QStringList button; // the keys that press its own button
            QString buttonName;
            int boxes = 1; // boxes that come one after the other
        };
        const QList<Window> windows{
            // ("Cannot start shell." and why, then where to get the program.)
            {{QStringLiteral("alt+t"), QStringLiteral("t")}, QStringLiteral("Rallion"), {QStringLiteral("Return")},
             QStringLiteral("OK"), 2},
            // (From the tabs, back over Help to Cancel.)
            {{QStringLiteral("alt+o"), QStringLiteral("s")}, QStringLiteral("Options"),
             {QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"), QStringLiteral("space")}, QStringLiteral("Cancel")},
            // (From the client box, back to Exit.)
            {{QStringLiteral("alt+t"), QStringLiteral("c")}, QStringLiteral("Client Test"),
             {QStringLiteral("shift+Tab"), QStringLiteral("space")}, QStringLiteral("Exit")},
            {{QStringLiteral("alt+h"), QStringLiteral("t")}, QStringLiteral("Tip of the Day"), {QStringLiteral("Return")},
             QStringLiteral("OK")},
            {{QStringLiteral("alt+h"), QStringLiteral("a")}, QStringLiteral("About Rallion"), {QStringLiteral("Return")},
             QStringLiteral("OK")},
            // (From the name's box: OK, then Cancel.)
            {{QStringLiteral("alt+c"), QStringLiteral("a")}, QStringLiteral("Client Name"),
             {QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("space")}, QStringLiteral("Cancel")},
        };
        for (const Window& window : windows) {
            const QList<QPair<QString, QStringList>> ways{
                {QStringLiteral("Escape"), {QStringLiteral("Escape")}},
                {window.buttonName, window.button},
                {QStringLiteral("Alt+F4"), {QStringLiteral("alt+F4")}},
            };
            for (const auto& [way, keys] : ways) {
                const QString what = QStringLiteral("\"%1\" closed by %2").arg(window.title, way);
                // The first window waits for the console to load the list.
                const int openMs = window.title == QLatin1String("Rallion") ? kStartMs : kWindowMs;
                QVERIFY2(opens(window.menu, window.title, openMs) >= 0, qPrintable(what));
                for (int box = 1; box < window.boxes; ++box)
                    QVERIFY2(closes(window.title, keys, true), qPrintable(what));
                QVERIFY2(closes(window.title, keys), qPrintable(what));
            }
        }
        // Clients > Edit: the Client List opens inside the main window, which
        // stays the one window and the active one; Escape closes it again.
        x.keys({QStringLiteral("alt+c"), QStringLiteral("e")});
        x.screenshot(QStringLiteral("client-list"));
        QVERIFY2(x.stacking() == QList<quint64>{main} && x.active() == main,
                 qPrintable(QStringLiteral("Clients > Edit: ") + describe()));
        x.keys({QStringLiteral("Escape")});
        QCOMPARE(console.state(), QProcess::Running);
    }

    // Clients > Edit over 100,000 clients: the Client List comes up as a
    // child of the main window, in front and active there, with every
    // client a row, at once and within 150 MB more at the peak.
    void clientListOfManyClientsIsAChild()
    {
        test::resetState();
        console::resetGlobals();
        test::ConsoleFixture f;
        frmMDIMain& w = f.open(test::returningUserOptions());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.myClients().Count(), kClients);
        const qint64 before = bench::statusKb("VmHWM");
        QVERIFY(before > 0);
        QElapsedTimer took;
        took.start();
        w.selectNode(QStringLiteral("CTopNode"));
        w.mnuClientsEdit->trigger();
        auto* directory = qobject_cast<frmClientDirectory*>(w.form(QStringLiteral("frmClientDirectory")));
        QVERIFY(directory);
        QTRY_VERIFY_WITH_TIMEOUT(directory->isVisible(), kWindowMs);
        QCoreApplication::processEvents();
        const qint64 ms = took.elapsed();
        const qint64 after = bench::statusKb("VmHWM");
        qInfo("Client List in front after %lld ms; the peak %lld MB before, %lld MB after", ms, before / 1024,
              after / 1024);
        QCOMPARE(directory->rowCount(), kClients);
        QVERIFY(!directory->isWindow());
        QMdiSubWindow* frame = w.subWindowOf(directory);
        QVERIFY(frame);
        QCOMPARE(w.mdiArea->activeSubWindow(), frame);
        QCOMPARE(w.mdiArea->subWindowList(QMdiArea::StackingOrder).last(), frame);
        for (QWidget* top : QApplication::topLevelWidgets())
            QVERIFY2(top == &w || !top->isVisible() || top->windowType() == Qt::Popup || top->windowType() == Qt::ToolTip,
                     qPrintable(top->objectName() + QStringLiteral(" is a window of its own")));
        QVERIFY2(after - before <= kListPeakKb, qPrintable(QStringLiteral("%1 MB more at the peak").arg((after - before) / 1024)));
        directory->cmdCancel->click();
        QTRY_VERIFY(!w.form(QStringLiteral("frmClientDirectory")));
    }
};

int main(int argc, char** argv) { return rln::test::runTests<TopLevelWindowsTest, WindowApplication>(argc, argv); }
#include "tst_toplevelwindows.moc"
