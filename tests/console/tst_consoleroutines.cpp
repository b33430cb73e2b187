// The console's small routines: the save question, the take-over of a
// tested time server, the printer choice, the local network information,
// the service calls of the console and the real message boxes.
#include "consolefixture.h"

#include "console/commonroutines.h"
#include "console/presenters.h"
#include "console/vendorinfo.h"
#include "data/conversion.h"
#include "data/timeserver.h"
#include "dialogs/servicecalls.h"
#include "platform/service.h"
#include "support/testmain.h"
#include "views/qtprinter.h"
#include "views/windowapplication.h"

#include <QFontDatabase>
#include <QMessageBox>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <unistd.h>

using namespace rln;

// Each slot tests one console routine inside the test process; init clears the shared test state
// and the console's globals, so no case sees what another one left behind.
class ConsoleRoutinesTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        test::resetState();
        console::resetGlobals();
    }
    void cleanup()
    {
        // The print setup hook from printerChoice and the smb.conf path from networkInformation
        // are undone here, so even a failing case leaves neither to the next one.
        setPrintSetupDialog(nullptr);
        qunsetenv("RALLION_SMB_CONF");
        test::resetState();
    }

    // Each row runs AskSaveChanges with one recorded answer. An empty prompt or title is expected
    // to come out as the save question and "Saving Changes", and the result is the answer's
    // number: Cancel 2, Yes 6, No 7.
    void saveQuestion_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("shownPrompt");
        QTest::addColumn<QString>("shownTitle");
        QTest::newRow("defaults, cancel") << int(mb::YesNoCancel) << "" << "" << int(mb::Cancel) << 2
                                          << "Do you want to save changes made to options?" << "Saving Changes";
        QTest::newRow("yes") << int(mb::YesNoCancel) << "Save?" << "T" << int(mb::Yes) << 6 << "Save?" << "T";
        QTest::newRow("no") << int(mb::YesNo) << "Save?" << "" << int(mb::No) << 7 << "Save?" << "Saving Changes";
    }
    void saveQuestion()
    {
        QFETCH(int, buttons);
        QFETCH(QString, prompt);
        QFETCH(QString, title);
        QFETCH(int, answer);
        QFETCH(int, result);
        QFETCH(QString, shownPrompt);
        QFETCH(QString, shownTitle);
        // The recording presenter hands out the queued answers in place of real boxes and keeps a
        // record of each box it is asked to show.
        test::RecordingPresenter boxes;
        boxes.answers = {answer};
        console::gHelpBase = 100;
        QCOMPARE(int(AskSaveChanges(buttons, prompt, title)), result);
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].text, shownPrompt);
        QCOMPARE(boxes.shown[0].title, shownTitle);
        // The style shown is the buttons asked for plus the exclamation icon, and the help context
        // is the 100 put into gHelpBase just before the call.
        QCOMPARE(boxes.shown[0].style, buttons + mb::Exclamation);
        QCOMPARE(boxes.shown[0].helpContext, 100);
    }

    // The expected type follows port and name. The protocol's usual port gives type 1 with
    // Servername, or type 0 with NISTServer when a NIST name is of the list. Any other port gives
    // type 2 with LocalHost and LocalPort, sets the proxy flag and explains it in one box.
    void testedServerIntoTheOptions_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<int>("serverType");
        QTest::addColumn<QString>("name");       // Servername, NISTServer or LocalHost as the type says
        QTest::addColumn<bool>("proxy");
        QTest::newRow("sntp on its port") << "ntp.example" << 123 << "SNTP" << 1 << "ntp.example" << false;
        QTest::newRow("daytime elsewhere") << "dt.example" << 1300 << "Daytime" << 2 << "dt.example" << true;
        QTest::newRow("nist of the list") << "time-a-g.nist.gov" << 13 << "NIST" << 0 << "time-a-g.nist.gov" << false;
        QTest::newRow("nist not of the list") << "nist.example" << 13 << "NIST" << 1 << "nist.example" << false;
        QTest::newRow("nist elsewhere") << "time-a-g.nist.gov" << 1300 << "NIST" << 2 << "time-a-g.nist.gov" << true;
        QTest::newRow("time over udp") << "t.example" << 37 << "Time-UDP" << 1 << "t.example" << false;
    }
    void testedServerIntoTheOptions()
    {
        QFETCH(QString, server);
        QFETCH(int, port);
        QFETCH(QString, protocol);
        QFETCH(int, serverType);
        QFETCH(QString, name);
        QFETCH(bool, proxy);
        test::RecordingPresenter boxes;
        COptions o;
        cTS ts;
        ts.setsServer(server);
        ts.setnPortNumber(qint32(port));
        ts.setsProtocol(protocol);
        // bProxy starts as the opposite of the expected value, so the check below proves that
        // apply_server_test wrote it rather than left it alone.
        bool bProxy = !proxy;
        QVERIFY(apply_server_test(ts, o, bProxy));
        QCOMPARE(bProxy, proxy);
        QCOMPARE(int(o.ServerType()), serverType);
        QCOMPARE(int(o.ServerFormat()), int(protocol_number(protocol)));
        if (serverType == 0)
            QCOMPARE(o.NISTServer(), name);
        else if (serverType == 1)
            QCOMPARE(o.Servername(), name);
        else {
            QCOMPARE(o.LocalHost(), name);
            QCOMPARE(int(o.LocalPort()), port);
        }
        QCOMPARE(boxes.shown.size(), proxy ? 1 : 0);
        if (proxy)
            QCOMPARE(boxes.shown[0].text, QStringLiteral("Since you are using a non-standard port (") + QString::number(port)
                                              + QStringLiteral(") for the ") + protocol
                                              + QStringLiteral(" protocol,\r\n"
                                                               "it is assumed that you are running through a proxy server.\r\n"
                                                               "and it will be configured as such in the proxy server section."));
        // Quiet: no box.
        boxes.shown.clear();
        // The fourth argument asks for the quiet run: it still succeeds, and no box is shown even
        // for a non-standard port.
        QVERIFY(apply_server_test(ts, o, bProxy, true));
        QVERIFY(boxes.shown.isEmpty());
    }

    // Server type 4, or type 1 with ServerConn 2, makes apply_server_test refuse. It returns
    // false, leaves Servername empty and shows one box for each case saying that those settings
    // stay.
    void dialUpAndModemSettingsAreKept()
    {
        test::RecordingPresenter boxes;
        cTS ts;
        ts.setsServer(QStringLiteral("ntp.example"));
        ts.setnPortNumber(123);
        ts.setsProtocol(QStringLiteral("SNTP"));
        COptions o;
        o.setServerType(4);
        bool proxy = false;
        QVERIFY(!apply_server_test(ts, o, proxy));
        QCOMPARE(o.ServerType(), qint16(4));
        QVERIFY(o.Servername().isEmpty());
        o.setServerType(1);
        o.setServerConn(2);
        QVERIFY(!apply_server_test(ts, o, proxy));
        QVERIFY(o.Servername().isEmpty());
        QCOMPARE(boxes.shown.size(), 2);
        QCOMPARE(boxes.shown[0].text, QStringLiteral("Your Auto Dial ISP dialup settings will be preservered"));
        QCOMPARE(boxes.shown[1].text, QStringLiteral("Your direct modem connection settings will be preservered"));
    }

    void printerChoice()
    {
        int shown = 0;
        // The hook takes the place of the print setup dialog; returning false is the user
        // cancelling, and SelectPrinter then returns no printer.
        setPrintSetupDialog([&](QPrinter&) {
            ++shown;
            return false;
        });
        QCOMPARE(SelectPrinter(QStringLiteral("Arial")), nullptr);
        QCOMPARE(shown, 1);

        setPrintSetupDialog([](QPrinter&) { return true; });
        // A family the font database lacks must fall back to DejaVu Sans Mono, while an installed
        // family is kept as given.
        const QString missing = QStringLiteral("No Such Font Family 42");
        QVERIFY(!QFontDatabase::families().contains(missing));
        auto printer = SelectPrinter(missing);
        QVERIFY(printer);
        QCOMPARE(printer->fontName(), QStringLiteral("DejaVu Sans Mono"));
        const QStringList families = QFontDatabase::families();
        QVERIFY(!families.isEmpty());
        printer = SelectPrinter(families.first());
        QCOMPARE(printer->fontName(), families.first());
    }

    void networkInformation()
    {
        // RALLION_SMB_CONF points GetNetworkInfo at this file. Only the workgroup of the [global]
        // section counts, so NOT_THIS under [share] must not be taken.
        const QString conf = test::tempRoot() + QStringLiteral("/smb.conf");
        QFile f(conf);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[global]\n   workgroup = OFFICE\n   server string = x\n[share]\n   workgroup = NOT_THIS\n");
        f.close();
        qputenv("RALLION_SMB_CONF", QFile::encodeName(conf));
        QString computer, user, domain, logon;
        QVERIFY(GetNetworkInfo(computer, user, domain, logon));
        QCOMPARE(domain, QStringLiteral("OFFICE"));
        // The expected computer name is the host name cut at its first dot, so "pc.lan" gives
        // "pc"; the logon server is expected to be the same name.
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        QCOMPARE(computer, QString::fromLocal8Bit(host).section(QLatin1Char('.'), 0, 0));
        QVERIFY(!user.isEmpty());
        QCOMPARE(logon, computer);

        // Samba's default when the file names no workgroup.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[global]\n   server string = x\n");
        f.close();
        QVERIFY(GetNetworkInfo(computer, user, domain, logon));
        QCOMPARE(domain, QStringLiteral("WORKGROUP"));
    }

    void productIdentity()
    {
        init_vendor_info();
        QCOMPARE(data::gVendorInfo.ProductName, QStringLiteral("Rallion"));
        QCOMPARE(data::gVendorInfo.EXEName, QStringLiteral("Rallion"));
        QVERIFY(data::gVendorInfo.URLOrder.startsWith(data::gVendorInfo.URLHome));
    }

    void serviceCalls()
    {
        // With nothing registered the status text is "Could not open Service" with code 3; a
        // non-empty machine name gets "Could not open Service Manager" instead.
        qint16 code = -1;
        QCOMPARE(ServiceStatus(QString(), QStringLiteral("RLNsrvc"), code), QStringLiteral("Could not open Service"));
        QCOMPARE(code, qint16(3));
        QCOMPARE(ServiceStatus(QStringLiteral("other"), QStringLiteral("RLNsrvc"), code),
                 QStringLiteral("Could not open Service Manager"));
        // Registered with /bin/true as its program, the service reads as Stopped with code 2;
        // status_color then maps each code from 0 to 3 to its colour value.
        QVERIFY(register_service(QStringLiteral("RLNsrvc"), QStringLiteral("INSTALL"), QStringLiteral("/bin/true")));
        QCOMPARE(ServiceStatus(QString(), QStringLiteral("RLNsrvc"), code), QStringLiteral("Stopped"));
        QCOMPARE(code, qint16(2));
        QCOMPARE(status_color(0), 0xFF00);
        QCOMPARE(status_color(1), 0x80FFFF);
        QCOMPARE(status_color(2), 0xC0C0FF);
        QCOMPARE(status_color(3), 0x808080);
        // A stopped service gets no code.
        QString reply;
        // While the service is stopped, both a known word and an unknown one fail; the numeric
        // code of each word is checked apart from any call.
        QVERIFY(!svc_call_func(QStringLiteral("OPTIONS_CHANGED"), QStringLiteral("Rallion"), data::gRegSettingsKey, reply));
        QVERIFY(!svc_call_func(QStringLiteral("NO_SUCH_WORD"), QStringLiteral("Rallion"), data::gRegSettingsKey, reply));
        QCOMPARE(svc_command_code(QStringLiteral("OPTIONS_CHANGED")), 128);
        QCOMPARE(svc_command_code(QStringLiteral("HEARTBEAT")), 133);
        QCOMPARE(svc_command_code(QStringLiteral("STATUS")), 140);
        QCOMPARE(svc_command_code(QStringLiteral("START")), 144);
        QCOMPARE(svc_command_code(QStringLiteral("RESET_PORTS")), 148);
        // REMOVE takes the registration away again, so no RLNsrvc registration is left for the
        // cases that follow.
        QVERIFY(register_service(QStringLiteral("RLNsrvc"), QStringLiteral("REMOVE"), QString()));
        QVERIFY(!platform::service::readRegistration(QStringLiteral("RLNsrvc")));
    }

    // With the real presenters installed, each box is a QMessageBox. The single shot runs inside
    // the box's own event loop, waits until the box is the active modal widget, then sends it the
    // key.
    void realMessageBoxesAnswerAsTheirButtons()
    {
        console::installPresenters();
        auto press = [](int key) {
            QTimer::singleShot(0, [key] {
                QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
                QTest::keyClick(QApplication::activeModalWidget(), Qt::Key(key));
            });
        };
        // Escape on Yes/No/Cancel answers Cancel; Return takes the default button, which
        // DefaultButton2 moves from Yes to No.
        press(Qt::Key_Escape);
        QCOMPARE(msg_box(QStringLiteral("q"), mb::YesNoCancel), int(mb::Cancel));
        press(Qt::Key_Return);
        QCOMPARE(msg_box(QStringLiteral("q"), mb::YesNoCancel + mb::DefaultButton2), int(mb::No));
        press(Qt::Key_Return);
        QCOMPARE(msg_box(QStringLiteral("q"), mb::OKOnly), int(mb::OK));
        // A box without Cancel closed by the user answers No: the save
        // question with Yes and No never gives Cancel.
        press(Qt::Key_Escape);
        QCOMPARE(int(AskSaveChanges(mb::YesNo, QString(), QString())), 7);
        console::removePresenters();
    }

    // A notice is shown and left open: its caller goes on at once, and the
    // windows stay usable. The next notice takes the place of one still open.
    void noticeBoxWaitsForNobody()
    {
        // The search goes through the top-level widgets because a notice is not modal, so it never
        // becomes the active modal widget.
        console::installPresenters();
        auto notices = [] {
            QList<QMessageBox*> open;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                    open << box;
            return open;
        };
        msg_notice(QStringLiteral("first"), mb::Exclamation, QStringLiteral("Problem"));
        QCOMPARE(notices().size(), 1);
        QMessageBox* box = notices()[0];
        QCOMPARE(box->windowTitle(), QStringLiteral("Problem"));
        QCOMPARE(box->text(), QStringLiteral("first"));
        QCOMPARE(box->icon(), QMessageBox::Warning);
        QVERIFY(!box->isModal());
        QVERIFY(!QApplication::activeModalWidget());
        // The second notice is expected to replace the first. QTRY_COMPARE waits while the old box
        // goes, until exactly one box is open, holding the new text.
        msg_notice(QStringLiteral("second"), mb::Exclamation, QStringLiteral("Problem"));
        QTRY_COMPARE(notices().size(), 1);
        QCOMPARE(notices()[0]->text(), QStringLiteral("second"));
        notices()[0]->close();
        // Closing the last notice must leave no visible box, so the next case starts without one.
        QTRY_VERIFY(notices().isEmpty());
        console::removePresenters();
    }
};

// The routines run under a WindowApplication, which the real message boxes and notices need to
// show.
int main(int argc, char** argv) { return rln::test::runTests<ConsoleRoutinesTest, WindowApplication>(argc, argv); }

#include "tst_consoleroutines.moc"
