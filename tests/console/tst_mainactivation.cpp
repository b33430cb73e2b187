// When the main window counts as activated, and what an activation does:
// the first time it is active, and each time the user comes back to it from
// another window of the console, it opens the console's heartbeat listener
// (the service program does not run here) and runs the router; coming back
// from a message box is no activation.
#include "consolefixture.h"

#include "console/presenters.h"
#include "dialogs/optionsdialog.h"
#include "engine/globals.h"
#include "engine/lastresults.h"
#include "platform/winsock.h"
#include "views/clientdirectory.h"
#include "support/testmain.h"
#include "views/windowapplication.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace rln;

namespace {

const QString kModule = QStringLiteral("127.0.0.2");
const QString kMac = QStringLiteral("00-0C-29-11-22-33");

// Shows the window and waits for its first activation.
void showAndActivate(frmMDIMain& w)
{
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_COMPARE(w.activationCount(), 1);
}

} // namespace

class MainActivationTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        test::resetState();
        console::resetGlobals();
        QFile::remove(settingsFilePath(QStringLiteral("Rallion")));
        QFile::remove(settingsFilePath(QStringLiteral("RLNsrvc")));
    }
    void cleanup() { test::resetState(); }

    void firstActivationOpensTheHeartbeatListener()
    {
        test::ConsoleFixture f;
        test::writeClientList({});
        const COptions options = test::returningUserOptions();
        const quint16 port = quint16(options.TCPPort());
        QVERIFY(port != 0);
        frmMDIMain& w = f.open(options);
        QVERIFY(!console::gServiceRunning);
        // Loaded but not yet activated: nobody listens.
        QCOMPARE(w.activationCount(), 0);
        QCOMPARE(w.engine().tcpServer(0)->State(), platform::sck::Closed);

        showAndActivate(w);

        platform::WinsockControl* listener = w.engine().tcpServer(0);
        QVERIFY(listener);
        QCOMPARE(listener->State(), platform::sck::Listening);
        QCOMPARE(listener->LocalPort(), port);

        // A client module's heartbeat from its own address reaches the engine.
        QTcpSocket module;
        QVERIFY(module.bind(QHostAddress(kModule), 0));
        module.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        QVERIFY(module.waitForConnected(2000));
        module.write("H+U 00-0C-29-11-22-33");
        module.flush();
        QTRY_COMPARE(engine::gLastHeartbeat().sKey(), kModule);
        QCOMPARE(engine::gLastHeartbeat().sMACaddr(), kMac);
        const ClientPtr client = w.myClients().find(kModule);
        QVERIFY(client);
        QCOMPARE(client->sMACaddr(), kMac);
        module.disconnectFromHost();
    }

    // The offscreen platform moves the focus only when a window asks for it:
    // the test asks as the window manager would, for the window just shown
    // and for the main window when the user comes back to it.
    void activationIsTheFirstShowAndEachReturnFromAConsoleWindow_data()
    {
        QTest::addColumn<bool>("closeIt");
        // The options dialog stays open while the user clicks the main window.
        QTest::newRow("left open") << false;
        // The options dialog closed with OK is deleted before the window
        // system hands the focus back (a modal window on the stack always is).
        QTest::newRow("closed and gone") << true;
    }
    void activationIsTheFirstShowAndEachReturnFromAConsoleWindow()
    {
        QFETCH(bool, closeIt);
        test::ConsoleFixture f;
        test::writeClientList({});
        frmMDIMain& w = f.open(test::returningUserOptions());
        const quint64 routerBefore = engine::gRouterEntries;
        showAndActivate(w);
        QCOMPARE(engine::gRouterEntries, routerBefore + 1);
        QTRY_COMPARE(QGuiApplication::focusWindow(), w.windowHandle());

        w.cmdOptions_Click();
        QPointer<frmOptions> options = qobject_cast<frmOptions*>(w.form(QStringLiteral("frmOptions")));
        QVERIFY(options);
        QVERIFY(QTest::qWaitForWindowExposed(options));
        options->activateWindow();
        QTRY_COMPARE(QGuiApplication::focusWindow(), options->windowHandle());
        QCOMPARE(w.activationCount(), 1);
        if (closeIt) {
            options->cmdOK_Click();
            QVERIFY(w.bResetPanel);
            QTRY_VERIFY(!options);
        }
        w.activateWindow();
        QTRY_COMPARE(QGuiApplication::focusWindow(), w.windowHandle());
        QTRY_COMPARE(w.activationCount(), 2);
        QCOMPARE(engine::gRouterEntries, routerBefore + 2);
        // The activation applies what the options dialog changed.
        QVERIFY(!w.bResetPanel);
        QCOMPARE(bool(options), !closeIt);

        // A message box over the main window, closed: no activation.
        QTimer::singleShot(0, [] {
            QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
            QWidget* box = QApplication::activeModalWidget();
            box->activateWindow();
            QTRY_COMPARE(QGuiApplication::focusWindow(), box->windowHandle());
            QTest::keyClick(box, Qt::Key_Escape);
        });
        {
            QMessageBox box(QMessageBox::Information, QStringLiteral("Rallion"), QStringLiteral("note"),
                            QMessageBox::Ok, &w);
            box.exec();
        }
        w.activateWindow();
        QTRY_COMPARE(QGuiApplication::focusWindow(), w.windowHandle());
        QTest::qWait(50);
        QCOMPARE(w.activationCount(), 2);
        QCOMPARE(engine::gRouterEntries, routerBefore + 2);
    }

    // The client directory's OK asks, in a box of its own, whether to save;
    // Yes saves and closes it, a child of the main window. Its closing after
    // the save is an activation of the main window, as coming back from a
    // window of its own was: the new client shows in the tree and in the
    // client box at once.
    void returnFromABoxOfAConsoleWindowIsAnActivation()
    {
        test::ConsoleFixture f;
        test::writeClientList({});
        frmMDIMain& w = f.open(test::returningUserOptions());
        showAndActivate(w);
        QTRY_COMPARE(QGuiApplication::focusWindow(), w.windowHandle());

        w.cmdEditClients_Click();
        QPointer<frmClientDirectory> directory = qobject_cast<frmClientDirectory*>(w.form(QStringLiteral("frmClientDirectory")));
        QVERIFY(directory);
        // A child of the main window, which the operator works in.
        QVERIFY(w.subWindowOf(directory));
        QTRY_VERIFY(directory->isVisible());
        QTRY_COMPARE(QGuiApplication::focusWindow(), w.windowHandle());
        // The client the operator added in the directory.
        qint32 id = 0;
        bool duplicate = false;
        w.myClients().Add(id, 1, 0, QString(), QStringLiteral("127.0.0.9"), QString(), 0.0f, Date(), 1, Date(), QString(),
                          duplicate, QStringLiteral("127.0.0.9"));
        w.myClients().setChanged(true);
        directory->load_list();

        // The real box, answered Yes as the user would.
        console::installPresenters();
        const auto restore = qScopeGuard([&] { setMessagePresenter(&f.boxes); });
        QTimer::singleShot(0, [] {
            QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            box->activateWindow();
            QTRY_COMPARE(QGuiApplication::focusWindow(), box->windowHandle());
            box->button(QMessageBox::Yes)->click();
        });
        directory->cmdOK_Click();
        QTRY_VERIFY(!directory);
        w.activateWindow();
        QTRY_COMPARE(QGuiApplication::focusWindow(), w.windowHandle());
        QTRY_COMPARE(w.activationCount(), 2);
        QVERIFY(w.clientBoxItems().contains(QStringLiteral("127.0.0.9")));
        QVERIFY(w.FindClientInTree(QStringLiteral("IP127.0.0.9")));
    }
};

int main(int argc, char** argv) { return rln::test::runTests<MainActivationTest, WindowApplication>(argc, argv); }

#include "tst_mainactivation.moc"
