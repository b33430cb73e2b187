// The options over a service that does not answer: a real RLNsrvc held
// still (SIGSTOP) while the operator, by the mouse and the keys (xdotool,
// this process's console on Xvfb with openbox), pauses, continues or stops
// it in the Service tab, or presses the options' OK, and leaves the options
// during the wait by Escape, Cancel, their close box or the main window's
// Alt+F4. The console lives through the service's late answer, the options
// go once the click is handled, and the panel's Service button shows the
// state the service is in. While a control waits the tab's refresh does not
// run over it: the status it showed stays until the control's result.
#include "consolefixture.h"
#include "xsession.h"

#include "dialogs/optionsdialog.h"
#include "dialogs/servicecalls.h"
#include "dialogs/servicetab.h"
#include "platform/service.h"
#include "support/consoleservice.h"
#include "support/heldprocess.h"
#include "support/testmain.h"
#include "views/windowapplication.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <functional>

using namespace rln;
namespace svc = rln::platform::service;

namespace {

// Started before the application, which shows its windows on its display.
test::XSession* gX = nullptr;
QString gWhyNot;

// A service control waits up to 30 s for its answer: everything settles well within this.
constexpr int kSettleMs = 60000;

enum class Control { Pause, Continue, Stop, OptionsOk };
enum class Leave { Escape, Cancel, CloseBox, MainAltF4 };

QString colourOf(const QPushButton* b)
{
    return b->styleSheet().section(QStringLiteral("background-color: "), 1).section(QLatin1Char(';'), 0, 0);
}

QString colourText(qint16 code)
{
    const qint32 rgb = status_color(code);
    return QStringLiteral("rgb(%1, %2, %3)").arg(rgb & 0xFF).arg((rgb >> 8) & 0xFF).arg((rgb >> 16) & 0xFF);
}

// The status code of the state the service is in, as the console colours it.
qint16 serviceCode()
{
    switch (svc::queryStatus(kServiceName).status) {
    case svc::Status::Running:
    case svc::Status::StartPending:
    case svc::Status::ContinuePending: return 0;
    case svc::Status::Paused:
    case svc::Status::PausePending: return 1;
    case svc::Status::Stopped:
    case svc::Status::StopPending: return 2;
    default: return 3;
    }
}

QString xy(const QPoint& p) { return QString::number(p.x()) + QLatin1Char(' ') + QString::number(p.y()); }

QStringList clickAt(const QPoint& at)
{
    return {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()), QString::number(at.y()),
            QStringLiteral("click"), QStringLiteral("1")};
}

QPoint middleOf(const QWidget* w) { return w->mapToGlobal(w->rect().center()); }

// Where the X server has a window's inside, as xwininfo tells it.
QPoint placeOnServer(const QWidget* window)
{
    const QString info = gX->run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), test::XSession::hex(window->winId())});
    return {test::xInfoNumber(info, QStringLiteral("Absolute upper-left X")),
            test::xInfoNumber(info, QStringLiteral("Absolute upper-left Y"))};
}

// The pointer moved onto the middle of a widget, once the program knows
// its window where the X server has it (the window manager may still be
// placing a window that opened at its stored place, and a click worked out
// from the program's idea of it would land on another control).
bool pointAt(QWidget* w)
{
    QWidget* window = w->window();
    if (!QTest::qWaitFor([window] { return placeOnServer(window) == window->mapToGlobal(QPoint(0, 0)); }, kSettleMs))
        return false;
    const QPoint at = middleOf(w);
    gX->run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()), QString::number(at.y())});
    return QTest::qWaitFor([w] { return QApplication::widgetAt(QCursor::pos()) == w; }, kSettleMs);
}

// A click on a widget, as the operator's mouse gives it.
bool clickOn(QWidget* w)
{
    if (!pointAt(w))
        return false;
    gX->run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
    return true;
}

} // namespace

class ServiceWaitTest : public QObject {
    Q_OBJECT

    // The registered RLNsrvc running (paused when asked), the console's
    // main window shown and active, and the options opened on the Service
    // tab by the panel's Service button, showing the service's status.
    struct Scene {
        test::ConsoleFixture f;
        frmMDIMain* w = nullptr;
        QPointer<frmOptions> options;
        ServiceTab* tab = nullptr;
        qint64 pid = 0;
    };

    static bool setUp(Scene& s, bool paused, QString* why, bool atServiceTab = true)
    {
        if (!test::linkServiceProgram() || !ServiceCreate(kServiceName, platform::besideProgram(kServiceName))
            || test::prepareModuleStore() == 0) {
            *why = QStringLiteral("the service could not be registered");
            return false;
        }
        const QString started = test::startedByTheConsole([] {
            qint16 code = 3;
            return ServiceStart(QString(), kServiceName, code);
        });
        // The console's heartbeat listener, as the fixture set it.
        qputenv("RALLION_BIND_ADDRESS", "127.0.0.1");
        if (started != QLatin1String("OK") || !svc::waitForStatus(kServiceName, svc::Status::Running, kSettleMs)) {
            *why = QStringLiteral("the service did not start: ") + started;
            return false;
        }
        if (paused
            && (!svc::controlService(kServiceName, svc::control::Pause).ok()
                || !svc::waitForStatus(kServiceName, svc::Status::Paused, kSettleMs))) {
            *why = QStringLiteral("the service did not pause");
            return false;
        }
        s.pid = svc::runningPid(kServiceName);
        s.w = &s.f.open(test::returningUserOptions());
        s.w->show();
        if (!QTest::qWaitForWindowExposed(s.w)
            || !QTest::qWaitFor([&] { return s.w->activationCount() >= 1 && gX->active() == s.w->winId(); }, kSettleMs)) {
            *why = QStringLiteral("the main window did not come up active");
            return false;
        }
        if (!clickOn(atServiceTab ? s.w->cmdService : s.w->cmdOptions)) {
            *why = QStringLiteral("the pointer did not reach the panel's button");
            return false;
        }
        const QString status = paused ? QStringLiteral("Paused") : QStringLiteral("Running");
        if (!QTest::qWaitFor(
                [&] {
                    s.options = qobject_cast<frmOptions*>(s.w->form(QStringLiteral("frmOptions")));
                    s.tab = s.options ? s.options->findChild<ServiceTab*>() : nullptr;
                    return s.tab && s.options->isVisible() && gX->active() == s.options->winId()
                        && (!atServiceTab || (s.tab->isVisible() && s.tab->lblSvcStatus->text() == status));
                },
                kSettleMs)) {
            *why = QStringLiteral("the options did not come up");
            return false;
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        if (!gX)
            QSKIP(qPrintable(gWhyNot));
        QString why;
        QVERIFY2(gX->startWindowManager(&why), qPrintable(why));
    }

    void init()
    {
        test::freshConsole();
        console::resetGlobals();
    }
    void cleanup() { test::killService(); }

    void leftWhileAControlWaits_data()
    {
        QTest::addColumn<Control>("control");
        QTest::addColumn<Leave>("leave");
        const std::pair<Control, const char*> controls[] = {
            {Control::Pause, "Pause"}, {Control::Continue, "Continue"}, {Control::Stop, "Stop"}, {Control::OptionsOk, "OK"}};
        const std::pair<Leave, const char*> leaves[] = {{Leave::Escape, "Escape"},
                                                        {Leave::Cancel, "Cancel"},
                                                        {Leave::CloseBox, "close box"},
                                                        {Leave::MainAltF4, "main window's Alt+F4"}};
        for (const auto& [control, controlName] : controls)
            for (const auto& [leave, leaveName] : leaves)
                QTest::addRow("%s, left by %s", controlName, leaveName) << control << leave;
    }
    void leftWhileAControlWaits()
    {
        QFETCH(Control, control);
        QFETCH(Leave, leave);
        Scene s;
        QString why;
        QVERIFY2(setUp(s, control == Control::Continue, &why), qPrintable(why));

        QPushButton* pressed = control == Control::Stop        ? s.tab->cmdSvcStop
                               : control == Control::OptionsOk ? s.options->cmdOK
                                                               : s.tab->cmdSvcPause;
        // The pointer on the button, as the program sees it: the click is
        // then the button's, wherever the window manager put the window.
        QVERIFY2(pointAt(pressed), "the pointer did not reach the button");
        QStringList act{QStringLiteral("click"), QStringLiteral("1")};
        switch (leave) {
        case Leave::Escape: act << QStringLiteral("key") << QStringLiteral("Escape"); break;
        case Leave::Cancel: act << clickAt(middleOf(s.options->cmdCancel)); break;
        case Leave::CloseBox: {
            const std::optional<QPoint> box = gX->closeBoxOf(s.options->winId());
            QVERIFY2(box, "the options have no close box");
            act << clickAt(*box);
            break;
        }
        case Leave::MainAltF4:
            act << QStringLiteral("windowactivate") << QStringLiteral("--sync") << test::XSession::hex(s.w->winId())
                << QStringLiteral("key") << QStringLiteral("alt+F4");
            break;
        }

        // The service gets no processor until the options are gone; then it
        // answers the control that waits for it.
        test::HeldProcess held(s.pid);
        QVERIFY(held.stoppedWithin(kSettleMs));
        const QPointer<QWidget> left = leave == Leave::MainAltF4 ? static_cast<QWidget*>(s.w) : s.options.data();
        bool closedInTheWait = false;
        QTimer release;
        release.setInterval(20);
        QObject::connect(&release, &QTimer::timeout, [&] {
            if (left && left->isVisible())
                return;
            closedInTheWait = test::processStopped(s.pid);
            ::kill(pid_t(s.pid), SIGCONT);
            release.stop();
        });
        release.start();
        // One run of the tool: the click, then what leaves the window, which
        // the console takes in turn, inside the wait that the click began.
        gX->run(QStringLiteral("xdotool"), act);

        QTRY_VERIFY2_WITH_TIMEOUT(s.options.isNull(), "the options were not deleted after the wait", kSettleMs);
        QVERIFY2(closedInTheWait, "the window was not left while the service was held");
        QVERIFY(!release.isActive());
        const qint16 expected = control == Control::Pause ? 1 : control == Control::Stop ? 2 : 0;
        QTRY_COMPARE_WITH_TIMEOUT(serviceCode(), expected, kSettleMs);
        QTRY_COMPARE_WITH_TIMEOUT(colourOf(s.w->cmdService), colourText(expected), kSettleMs);
        if (leave == Leave::MainAltF4) {
            QCOMPARE(s.f.ends, QList<int>{0});
            return;
        }
        // The console goes on: the options open again and show the service.
        QVERIFY(s.f.ends.isEmpty());
        QVERIFY(clickOn(s.w->cmdService));
        const QString status = expected == 1 ? QStringLiteral("Paused") : expected == 2 ? QStringLiteral("Stopped")
                                                                                        : QStringLiteral("Running");
        QTRY_VERIFY_WITH_TIMEOUT(
            (s.options = qobject_cast<frmOptions*>(s.w->form(QStringLiteral("frmOptions"))))
                && s.options->findChild<ServiceTab*>()->lblSvcStatus->text() == status,
            kSettleMs);
        QTest::keyClick(s.options, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(s.options.isNull(), kSettleMs);
    }

    // The operator comes to the Service tab and presses Pause (Alt+U), then
    // Escape, while the tab's first status query still waits for the held
    // service: the pause is made once the query has ended, the options go,
    // and the panel shows the service paused.
    void pauseTakenWhileTheTabComesUp()
    {
        Scene s;
        QString why;
        QVERIFY2(setUp(s, false, &why, false), qPrintable(why));
        QVERIFY(!s.tab->isVisible());
        test::HeldProcess held(s.pid);
        QVERIFY(held.stoppedWithin(kSettleMs));
        bool closedInTheWait = false;
        QTimer release;
        release.setInterval(20);
        QObject::connect(&release, &QTimer::timeout, [&] {
            if (s.options && s.options->isVisible())
                return;
            closedInTheWait = test::processStopped(s.pid);
            ::kill(pid_t(s.pid), SIGCONT);
            release.stop();
        });
        release.start();
        // (The options lie where the program has them, below.)
        QVERIFY(pointAt(s.options->cmdCancel));
        QTabBar* tabs = s.options->tabOptions->tabBar();
        const QPoint serviceTab = tabs->mapToGlobal(tabs->tabRect(frmOptions::TabService).center());
        // Pause taken, the operator presses Escape; the keyboard's click
        // of a button comes a moment after its key.
        QSignalSpy pauseClicked(s.tab->cmdSvcPause, &QPushButton::released);
        QTimer escape;
        escape.setInterval(20);
        QObject::connect(&escape, &QTimer::timeout, [&] {
            if (pauseClicked.isEmpty())
                return;
            escape.stop();
            gX->keys({QStringLiteral("Escape")});
        });
        escape.start();
        gX->run(QStringLiteral("xdotool"), clickAt(serviceTab) + QStringList{QStringLiteral("key"), QStringLiteral("alt+u")});
        QTRY_VERIFY2_WITH_TIMEOUT(s.options.isNull(), "the options were not deleted after the wait", kSettleMs);
        QVERIFY(closedInTheWait);
        QTRY_COMPARE_WITH_TIMEOUT(serviceCode(), qint16(1), kSettleMs);
        QTRY_COMPARE_WITH_TIMEOUT(colourOf(s.w->cmdService), colourText(1), kSettleMs);
        QVERIFY(s.f.ends.isEmpty());
    }

    // Through a control that waits longer than the refresh's five seconds,
    // the tab shows the status it had, with its captions, and the panel's
    // Service button its colour; then the control's result, and the new
    // state at the refresh after it.
    void aHeldControlIsNotRunOverByTheRefresh()
    {
        Scene s;
        QString why;
        QVERIFY2(setUp(s, false, &why), qPrintable(why));
        test::HeldProcess held(s.pid);
        QVERIFY(held.stoppedWithin(kSettleMs));

        QStringList seen;
        const auto look = [&] {
            const QString now = s.tab->lblSvcStatus->text() + QStringLiteral(" | ") + s.tab->cmdSvcRegister->text()
                                + QStringLiteral(" | ") + s.tab->cmdSvcPause->text() + QStringLiteral(" | ")
                                + colourOf(s.w->cmdService);
            if (seen.isEmpty() || seen.last() != now)
                seen << now;
        };
        look();
        QVERIFY(pointAt(s.tab->cmdSvcPause));
        // Held over two refreshes' time, then let go.
        QElapsedTimer since;
        since.start();
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            look();
            if (since.elapsed() >= 2 * ServiceTab::kRefreshMs + 1000 && test::processStopped(s.pid)) {
                ::kill(pid_t(s.pid), SIGCONT);
                watch.stop();
            }
        });
        watch.start();
        gX->run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
        QTRY_VERIFY_WITH_TIMEOUT(!watch.isActive() && s.tab->lblSvcStatus->text() == QLatin1String("OK"), kSettleMs);
        QTRY_COMPARE_WITH_TIMEOUT(colourOf(s.w->cmdService), colourText(1), kSettleMs);
        look();
        // The result is shown, then the state it brought on the panel.
        const QString before = QStringLiteral("Running | Re-register | Pause | ") + colourText(0);
        const QString shown = QStringLiteral("OK | Re-register | Pause | ") + colourText(0);
        const QString result = QStringLiteral("OK | Re-register | Pause | ") + colourText(1);
        seen.removeAll(shown);
        QVERIFY2(seen == (QStringList{before, result}), qPrintable(QStringLiteral("seen: ") + seen.join(QStringLiteral(" / "))));
        QTRY_COMPARE_WITH_TIMEOUT(s.tab->lblSvcStatus->text(), QStringLiteral("Paused"), kSettleMs);
        QCOMPARE(s.tab->cmdSvcPause->text(), QStringLiteral("Continue"));
    }
};

int main(int argc, char** argv) { return test::execOnOwnDisplay<ServiceWaitTest>(argc, argv, &gX, &gWhyNot); }

#include "tst_servicewait.moc"
