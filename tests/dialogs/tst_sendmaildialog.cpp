// The mail and syslog settings dialog: loading and writing EmailOptions, the
// checks of OK with their texts and tabs, an edit cancelled that an opening
// does not show again, the syslog mode, the test mail at a
// real SMTP server (through the proxy when it is checked), the failure box
// of a failed test, the connection settings and their password, and the
// console's warning, which always goes out as a mail to the SMTP server.
#include "data/globals.h"
#include "data/options.h"
#include "data/settingsstore.h"
#include "dialogs/sendmailsettings.h"
#include "mail/mailsettings.h"
#include "support/freeport.h"
#include "support/mailpeers.h"
#include "support/recorders.h"
#include "support/testmain.h"
#include "views/windowapplication.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QUdpSocket>

using namespace rln;

namespace {

// Six fields separated by '|', read back by the first test as sender address, sender name,
// recipient, SMTP server and proxy; the last field, "1", is what makes the dialog open with
// chkProxy checked.
const QString kSix = QStringLiteral("ops@example.com|Night Shift|admin@example.com|smtp.example.com|127.0.0.1|1");

// The tests remove this file in init() and check after a test mail that it was never written.
QString mailStore() { return settingsFilePath(mail::kSendMailAppName); }

// What the controls of the dialog's tabs show, tab by tab in the order they
// were built (the parts of Qt's own widgets aside).
QStringList shown(const frmSendMailSettings& d)
{
    // Controls are gathered tab by tab in findChildren order, so two dialogs built the same way
    // give lists that can be compared entry by entry.
    QList<QWidget*> controls;
    for (int tab = 0; tab < d.SSTab1->count(); ++tab)
        controls << d.SSTab1->widget(tab)->findChildren<QWidget*>();
    QStringList out;
    for (const QWidget* w : std::as_const(controls)) {
        // The line edit inside a spin box is skipped, so a spin box is listed once, as its number,
        // and not also as the text of its inner box.
        if (qobject_cast<const QAbstractSpinBox*>(w->parentWidget()))
            continue;
        QString value;
        // The placeholder is part of what a line edit shows, so the "(stored)" hint of a password
        // box counts as well as its text.
        if (auto* box = qobject_cast<const QLineEdit*>(w))
            value = box->text() + QStringLiteral(" [") + box->placeholderText() + QLatin1Char(']');
        else if (auto* button = qobject_cast<const QAbstractButton*>(w))
            value = button->text() + (button->isChecked() ? QStringLiteral(" (checked)") : QString());
        else if (auto* spin = qobject_cast<const QSpinBox*>(w))
            value = QString::number(spin->value());
        else if (auto* list = qobject_cast<const QComboBox*>(w))
            value = list->currentText();
        else if (auto* label = qobject_cast<const QLabel*>(w))
            value = label->text();
        else if (auto* bar = qobject_cast<const QProgressBar*>(w))
            value = QString::number(bar->value());
        else
            continue;
        // Each entry is the class name, " (disabled)" when the control is disabled, then the
        // value; a disabled spin box at 587 gives "QSpinBox (disabled): 587".
        out << QString::fromLatin1(w->metaObject()->className()) + (w->isEnabled() ? QString() : QStringLiteral(" (disabled)"))
                   + QStringLiteral(": ") + value;
    }
    return out;
}

// The operator changes every box, check box and list he can reach, tab by
// tab, as he would: a click on the tab, a click into the control, his keys.
void editEverything(frmSendMailSettings& d)
{
    // Clicks go to the tab bar itself, so the switch happens the way a user's click makes it.
    QTabBar* bar = d.SSTab1->tabBar();
    for (int tab = 0; tab < d.SSTab1->count(); ++tab) {
        // Hidden tabs are skipped: tab 4 in the email mode, tabs 0 to 2 in the syslog mode.
        if (!d.SSTab1->isTabVisible(tab))
            continue;
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
        // A failed check here returns only from this helper; the caller looks at
        // QTest::currentTestFailed() to stop.
        QCOMPARE(d.SSTab1->currentIndex(), tab);
        for (QWidget* w : d.SSTab1->widget(tab)->findChildren<QWidget*>()) {
            // Only what the user can reach is edited, so controls disabled by the proxy box or a
            // hidden one keep their value.
            if (!w->isVisible() || !w->isEnabled())
                continue;
            // Half the height from the left and top edges lands on the indicator of a check box or
            // radio button, not on its text.
            const QPoint indicator(w->height() / 2, w->height() / 2);
            if (qobject_cast<QAbstractSpinBox*>(w->parentWidget())) {
                continue; // the box inside a spin box: the spin box is typed into
            } else if (auto* box = qobject_cast<QLineEdit*>(w)) {
                QTest::mouseClick(box, Qt::LeftButton);
                // Ctrl+A selects the old text, so the typed address replaces it and is not
                // appended to it.
                QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(box, QStringLiteral("cancelled@example.org"));
            } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
                QTest::mouseClick(spin, Qt::LeftButton);
                QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(spin, QStringLiteral("2525"));
            } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
                auto* button = static_cast<QAbstractButton*>(w);
                const bool was = button->isChecked();
                QTest::mouseClick(button, Qt::LeftButton, {}, indicator);
                // Every reachable check box and radio button must change state, or the edit would
                // leave part of the dialog as loaded.
                QVERIFY(button->isChecked() != was);
            } else if (auto* list = qobject_cast<QComboBox*>(w)) {
                const int was = list->currentIndex();
                // Down moves to the next item unless the current one is the last, where Up is
                // used: with three items and index 2, Up gives 1. A list with one item cannot
                // change, and the check below fails.
                QTest::keyClick(list, was + 1 < list->count() ? Qt::Key_Down : Qt::Key_Up);
                QVERIFY(list->currentIndex() != was);
            }
        }
    }
}

} // namespace

// Each slot runs on a fresh COptions and settings store; init() and cleanup() bracket it with a
// reset and the removal of the dialog.
class SendMailDialogTest : public QObject {
    Q_OBJECT

    COptions options;

    // The tests keep the reference from their first call and use it after later calls, so they
    // rely on the same window coming back each time.
    frmSendMailSettings& open(const QString& mode)
    {
        dialogs::openSendMailSettings(&options, mode);
        return dialogs::sendMailSettingsWindow();
    }

private slots:
    void init()
    {
        // After the reset the mail store file is removed, so every test starts without stored
        // connection settings or password.
        test::resetState();
        QFile::remove(mailStore());
        options = COptions{};
        // This name reappears in the syslog datagram the syslog test compares byte for byte.
        data::gVendorInfo.EXEName = QStringLiteral("Rallion");
    }
    void cleanup() { dialogs::removeSendMailSettings(); }

    void emailModeLoadsAndWritesTheSixFields()
    {
        options.setEmailOptions(kSix);
        // An empty mode string opens the dialog in the email mode, as the next check shows.
        frmSendMailSettings& d = open(QStringLiteral(""));
        QCOMPARE(d.sMode, QStringLiteral("EMAIL"));
        QCOMPARE(d.windowTitle(), QStringLiteral("Email Settings"));
        QCOMPARE(d.helpContext(), 512);
        QVERIFY(d.isVisible());
        QVERIFY(!d.isModal());
        QCOMPARE(d.SSTab1->currentIndex(), 0);
        QVERIFY(!d.SSTab1->isTabVisible(4));
        QVERIFY(d.picLevel->isHidden());
        QCOMPARE(d.txtFromEmail->text(), QStringLiteral("ops@example.com"));
        QCOMPARE(d.txtFromName->text(), QStringLiteral("Night Shift"));
        QCOMPARE(d.txtToEmail->text(), QStringLiteral("admin@example.com"));
        QCOMPARE(d.txtSMTPServer->text(), QStringLiteral("smtp.example.com"));
        QVERIFY(d.chkProxy->isChecked());
        QVERIFY(!d.txtSMTPServer->isEnabled());
        QVERIFY(d.txtProxy->isEnabled());
        // Clearing the options first means that equality with kSix afterwards can only come from
        // OK writing the boxes back.
        options.setEmailOptions(QString());
        QTest::mouseClick(d.cmdOK, Qt::LeftButton);
        QCOMPARE(options.EmailOptions(), kSix);
        QVERIFY(!d.isVisible());
        // Unchecking the proxy swaps the boxes.
        open(QStringLiteral("EMAIL"));
        // Unchecking the proxy enables the SMTP server box and disables the proxy box, the reverse
        // of the state after loading.
        QTest::mouseClick(d.chkProxy, Qt::LeftButton);
        QVERIFY(d.txtSMTPServer->isEnabled());
        QVERIFY(!d.txtProxy->isEnabled());
    }

    // Each row gives the stored string, the status text OK must show, the tab it must switch to
    // and the key of the box that must get the focus.
    void okChecksTheEntries_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("focus");
        QTest::newRow("empty") << QString() << QStringLiteral("Please enter the sending email address") << 0
                               << QStringLiteral("from");
        // A sender at "localhost" is refused even though it has the form name@host.
        QTest::newRow("bad sender") << QStringLiteral("ops@localhost|x|a@b.com|s||0")
                                    << QStringLiteral("Not a valid email address") << 0 << QStringLiteral("from");
        QTest::newRow("no recipient") << QStringLiteral("ops@example.com|x||s||0")
                                      << QStringLiteral("Please enter the recipients email address") << 2
                                      << QStringLiteral("to");
        // A trailing ';' after the last recipient is refused as an invalid address.
        QTest::newRow("trailing separator") << QStringLiteral("ops@example.com|x|a@b.com;|s||0")
                                            << QStringLiteral("Not a valid email address") << 2 << QStringLiteral("to");
        // A proxy field of a single space counts as empty when the proxy flag is 1; the next row
        // does the same for the SMTP server with the flag 0.
        QTest::newRow("no proxy server") << QStringLiteral("ops@example.com|x|a@b.com|s| |1")
                                         << QStringLiteral("You must enter the name or IP address of the proxy server")
                                         << 1 << QStringLiteral("proxy");
        QTest::newRow("no SMTP server") << QStringLiteral("ops@example.com|x|a@b.com| |p|0")
                                        << QStringLiteral("You must enter the name or IP address of the SMTP server")
                                        << 1 << QStringLiteral("smtp");
    }
    void okChecksTheEntries()
    {
        QFETCH(QString, stored);
        QFETCH(QString, status);
        QFETCH(int, tab);
        QFETCH(QString, focus);
        options.setEmailOptions(stored);
        test::TraceCapture trace;
        frmSendMailSettings& d = open(QStringLiteral("EMAIL"));
        // Only an empty store traces the "missing or corrupt" line, which ends in the empty string
        // it read.
        if (stored.isEmpty())
            QVERIFY(trace.lines().contains(QStringLiteral("SendMail Option String missing or corrupt: ")));
        // Without an active window no widget holds the focus and the focus check at the end could
        // never pass.
        QApplication::setActiveWindow(&d);
        QTest::mouseClick(d.cmdOK, Qt::LeftButton);
        QCOMPARE(d.lblStatus->text(), status);
        QCOMPARE(d.SSTab1->currentIndex(), tab);
        QVERIFY(d.isVisible());
        // A refused OK leaves the stored options exactly as they were.
        QCOMPARE(options.EmailOptions(), stored);
        const QHash<QString, QWidget*> boxes{{QStringLiteral("from"), d.txtFromEmail},
                                             {QStringLiteral("to"), d.txtToEmail},
                                             {QStringLiteral("proxy"), d.txtProxy},
                                             {QStringLiteral("smtp"), d.txtSMTPServer}};
        // The focus moves through events, so the comparison is retried until it holds or times
        // out.
        QTRY_COMPARE(QApplication::focusWidget(), boxes[focus]);
    }

    void focusHints()
    {
        frmSendMailSettings& d = open(QStringLiteral("EMAIL"));
        QApplication::setActiveWindow(&d);
        // Tab 2 holds the recipient box; the focus hint only shows once that box takes the focus.
        d.SSTab1->setCurrentIndex(2);
        d.txtToEmail->setFocus();
        QTRY_COMPARE(d.lblStatus->text(), QStringLiteral("Enter email address of the person to be notified"));
    }

    void syslogMode()
    {
        options.setLoggingSyslogServ(QStringLiteral("old"));
        frmSendMailSettings& d = open(QStringLiteral("SYSLOG"));
        QCOMPARE(d.windowTitle(), QStringLiteral("Syslog Server"));
        QCOMPARE(d.helpContext(), 513);
        QCOMPARE(d.txtSyslog->text(), QStringLiteral("old"));
        for (int i = 0; i < 3; ++i)
            QVERIFY(!d.SSTab1->isTabVisible(i));
        QCOMPARE(d.SSTab1->currentIndex(), 4);
        QVERIFY(d.txtSubject->isHidden());
        QVERIFY(!d.picLevel->isHidden());

        // The test message goes to the server in the box, at the level chosen.
        QUdpSocket catcher;
        // Port 0 stands for a failed bind; the test stops there.
        const quint16 port = test::bindFreeUdpPort(catcher);
        QVERIFY(port != 0);
        // The spaces around host:port are kept: the message still reaches the port, and OK stores
        // the text with its spaces.
        d.txtSyslog->setText(QStringLiteral(" 127.0.0.1:%1 ").arg(port));
        d.txtSource->setText(QStringLiteral("syslog test"));
        // The second level button is chosen; the datagram below is compared with its prefix and
        // the sender name from init().
        d.optLevel[1]->setChecked(true);
        d.SSTab1->setCurrentIndex(3);
        QTest::mouseClick(d.cmdTest, Qt::LeftButton);
        QCOMPARE(d.lblStatus->text(), QStringLiteral("Your syslog message has been sent successfully"));
        QTRY_VERIFY(catcher.hasPendingDatagrams());
        // The buffer is sized to the waiting datagram, so it is read whole with no trailing bytes.
        QByteArray datagram(int(catcher.pendingDatagramSize()), '\0');
        catcher.readDatagram(datagram.data(), datagram.size());
        QCOMPARE(datagram, QByteArray("<100> Rallion: syslog test"));

        // OK keeps the server as typed.
        QTest::mouseClick(d.cmdOK, Qt::LeftButton);
        QCOMPARE(options.LoggingSyslogServ(), QStringLiteral(" 127.0.0.1:%1 ").arg(port));

        open(QStringLiteral("SYSLOG"));
        // A server of spaces only is refused, and the dialog stays open.
        d.txtSyslog->setText(QStringLiteral("  "));
        QTest::mouseClick(d.cmdOK, Qt::LeftButton);
        QCOMPARE(d.lblStatus->text(), QStringLiteral("You must enter the name or IP address of the Syslog server"));
        QVERIFY(d.isVisible());
    }

    void testMailGoesThroughTheProxyWithTheShownConnection()
    {
        test::TlsFiles tls;
        QTemporaryDir certs;
        QVERIFY(test::makeCertificate(certs.path(), tls));
        test::SmtpPeer peer;
        // The peer expects the user and password that are typed into the dialog below.
        QVERIFY(peer.start({QStringLiteral("starttls"), QStringLiteral("bob"), QStringLiteral("pw"), true}, tls));
        // The SMTP server uses the reserved ".invalid" domain, which never resolves, so a sent
        // mail can only have gone through the proxy at 127.0.0.1.
        options.setEmailOptions(QStringLiteral("ops@example.com|Night Shift|admin@example.com|nowhere.invalid|"
                                               "127.0.0.1|1"));
        frmSendMailSettings& d = open(QStringLiteral("EMAIL"));
        d.txtPort->setValue(peer.port());
        // The combo index is taken from the enum value, so the list's order must follow
        // mail::Security.
        d.cboSecurity->setCurrentIndex(int(mail::Security::StartTlsWhenOffered));
        // The certificate is made by the test itself, so checking it is switched off.
        d.chkCheckCertificate->setChecked(false);
        d.chkLogin->setChecked(true);
        d.txtUser->setText(QStringLiteral("bob"));
        d.txtPassword->setText(QStringLiteral("pw"));
        d.txtSubject->setText(QStringLiteral("Test from the dialog"));
        d.txtSource->setText(QStringLiteral("It works."));
        QList<int> shown;
        // Every progress value is recorded so that the last one can be checked after the send.
        connect(d.Progress, &QProgressBar::valueChanged, this, [&shown](int v) { shown << v; });
        d.SSTab1->setCurrentIndex(3);
        QTest::mouseClick(d.cmdTest, Qt::LeftButton);
        QCOMPARE(d.lblStatus->text(), QStringLiteral("Your mail has been sent successfully"));
        // value() returns 0 on an empty list, so a send that never moved the bar fails here as
        // well.
        QCOMPARE(shown.value(shown.size() - 1), 100);
        const QJsonObject mail = test::parseMail(peer.messages().value(0));
        QCOMPARE(mail[QStringLiteral("subject")].toString(), QStringLiteral("Test from the dialog"));
        QCOMPARE(mail[QStringLiteral("from")].toArray().at(0)[QStringLiteral("name")].toString(),
                 QStringLiteral("Night Shift"));
        // The test stored nothing.
        QVERIFY(!QFile::exists(mailStore()));
    }

    void failedTestShowsTheReasons()
    {
        test::RecordingPresenter boxes;
        options.setEmailOptions(QStringLiteral("ops@example.com|Ops|admin@example.com|127.0.0.1||0"));
        frmSendMailSettings& d = open(QStringLiteral("EMAIL"));
        // A free port on the loopback with no listener makes the connection fail at once.
        d.txtPort->setValue(test::freeLoopbackPort());   // nobody listens
        d.cboSecurity->setCurrentIndex(int(mail::Security::None));
        d.SSTab1->setCurrentIndex(3);
        QTest::mouseClick(d.cmdTest, Qt::LeftButton);
        // The failure is reported in exactly one box, with the reasons in its text.
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].title, QStringLiteral("Veltrim Email Notification Test"));
        QVERIFY(boxes.shown[0].text.startsWith(
            QStringLiteral("Your attempt to send mail failed for the following reason(s): \r\n")));
        QCOMPARE(boxes.shown[0].icon(), int(mb::Information));
        QCOMPARE(d.lblStatus->text(), QStringLiteral("Your mail could not be sent"));
        // After the failure the bar is back at 0, the Test button is enabled again and no override
        // cursor is left behind.
        QCOMPARE(d.Progress->value(), 0);
        QVERIFY(d.cmdTest->isEnabled());
        QVERIFY(!QApplication::overrideCursor());
    }

    void okStoresTheConnectionAndHidesThePassword()
    {
        options.setEmailOptions(kSix);
        frmSendMailSettings& d = open(QStringLiteral("EMAIL"));
        d.txtPort->setValue(587);
        d.chkLogin->setChecked(true);
        d.txtUser->setText(QStringLiteral("bob"));
        d.txtPassword->setText(QStringLiteral("pw-9"));
        QTest::mouseClick(d.cmdOK, Qt::LeftButton);
        // The store written by OK must pass storeFilePrivate.
        QVERIFY(storeFilePrivate(mailStore()));
        const mail::ConnectionSettings c = mail::readConnectionSettings();
        QCOMPARE(c.port, 587);
        QCOMPARE(c.username, QStringLiteral("bob"));
        QVERIFY(c.passwordStored);
        // Opened again, the password is not shown, only that one is stored.
        open(QStringLiteral("EMAIL"));
        // On reopening, the password box is empty and only its placeholder tells that a password
        // is stored.
        QCOMPARE(d.txtPassword->text(), QString());
        QCOMPARE(d.txtPassword->placeholderText(), QStringLiteral("(stored)"));
        QCOMPARE(d.txtPassword->echoMode(), QLineEdit::Password);
    }

    // An edit left by Cancel or Escape is gone when the dialog is opened
    // again: it shows what a first opening shows, and OK stores nothing of it.
    void cancelledEditIsNotShownAgain_data()
    {
        QTest::addColumn<QString>("mode");
        // In the email mode this is the EmailOptions string; in the syslog mode it is the server.
        QTest::addColumn<QString>("stored"); // EmailOptions, or the syslog server
        QTest::addColumn<bool>("escape");    // else Cancel
        QTest::newRow("full, Cancel") << QStringLiteral("EMAIL") << kSix << false;
        QTest::newRow("full, Escape") << QStringLiteral("EMAIL") << kSix << true;
        // Two fields only: the dialog still shows them, but OK refuses the store for what it
        // lacks.
        QTest::newRow("short, Cancel") << QStringLiteral("EMAIL") << QStringLiteral("ops@example.com|Night Shift")
                                       << false;
        QTest::newRow("short, Escape") << QStringLiteral("EMAIL") << QStringLiteral("ops@example.com|Night Shift")
                                       << true;
        QTest::newRow("empty, Cancel") << QStringLiteral("EMAIL") << QString() << false;
        QTest::newRow("empty, Escape") << QStringLiteral("EMAIL") << QString() << true;
        QTest::newRow("syslog, Escape") << QStringLiteral("SYSLOG") << QStringLiteral("127.0.0.1:5514") << true;
    }
    void cancelledEditIsNotShownAgain()
    {
        QFETCH(QString, mode);
        QFETCH(QString, stored);
        QFETCH(bool, escape);
        const bool email = mode == QLatin1String("EMAIL");
        // In either mode the other setting gets a fixed value, so the checks after OK cover both
        // settings.
        options.setEmailOptions(email ? stored : kSix);
        options.setLoggingSyslogServ(email ? QStringLiteral("127.0.0.9") : stored);
        mail::ConnectionSettings c;
        c.port = 587;
        c.useAuthentication = true;
        c.username = QStringLiteral("bob");
        // Stored connection settings with a password, so the password box opens with the
        // "(stored)" placeholder.
        mail::storeConnectionSettings(c, QStringLiteral("pw"));

        // What an opening shows: a dialog loaded for the first time.
        frmSendMailSettings first;
        // A second dialog is only loaded through Form_Load, never opened, and gives the state a
        // first opening shows.
        first.myoptions = &options;
        first.sMode = mode;
        first.Form_Load();
        const QStringList expected = shown(first);

        frmSendMailSettings& d = open(mode);
        QApplication::setActiveWindow(&d);
        // The first real opening must already look like that loaded dialog.
        QCOMPARE(shown(d), expected);
        editEverything(d);
        // The helper's own checks return only from the helper, so a failure there must end this
        // test here.
        if (QTest::currentTestFailed())
            return;
        QVERIFY(shown(d) != expected);
        // The source box lies on tab 3, which both modes show, so this proves the edit reached the
        // test tab.
        QCOMPARE(d.txtSource->text(), QStringLiteral("cancelled@example.org"));
        if (escape) {
            QWidget* typing = QApplication::focusWidget();
            // Escape goes to the widget that holds the focus, which must be inside this dialog.
            QVERIFY(typing && typing->window() == &d);
            QTest::keyClick(typing, Qt::Key_Escape);
        } else {
            QTest::mouseClick(d.cmdCancel, Qt::LeftButton);
        }
        QVERIFY(!d.isVisible());
        // Nothing typed stays in the closed window, the password least of all.
        QVERIFY2(!shown(d).join(QLatin1Char('\n')).contains(QStringLiteral("cancelled@example.org")),
                 qPrintable(shown(d).join(QLatin1Char('\n'))));

        open(mode);
        QCOMPARE(shown(d), expected);
        QCOMPARE(d.txtSubject->text(), QString());
        if (email)
            QCOMPARE(d.txtFromName->text(), stored.section(QLatin1Char('|'), 1, 1));
        QTest::mouseClick(d.cmdOK, Qt::LeftButton);
        // Stored again as it was, or refused for what the store lacks.
        QCOMPARE(options.EmailOptions(), email ? stored : kSix);
        QCOMPARE(options.LoggingSyslogServ(), email ? QStringLiteral("127.0.0.9") : stored);
        const mail::ConnectionSettings back = mail::readConnectionSettings();
        QCOMPARE(back.port, 587);
        QCOMPARE(back.username, QStringLiteral("bob"));
        // The edit toggled every reachable check box, so these values prove the stored connection
        // came back unchanged.
        QCOMPARE(back.usePop, false);
        QVERIFY(back.passwordStored);
    }

    void warningAfterTheSyslogModeIsAMailToTheSmtpServer()
    {
        test::SmtpPeer peer;
        QVERIFY(peer.start({}));
        mail::ConnectionSettings c;
        c.port = peer.port();
        c.security = mail::Security::None;
        // The connection points at the peer's port without security or password.
        mail::storeConnectionSettings(c, QString());
        // Installed first, then opened in the syslog mode, so a window exists before the warning
        // is sent.
        dialogs::installSendMailSettings();
        open(QStringLiteral("SYSLOG"));
        frmSendMailSettings& d = dialogs::sendMailSettingsWindow();
        test::RecordingPresenter boxes;
        COptions& global = data::gOptions();
        // The proxy flag is 1 and both the server and the proxy are on the loopback.
        global.setEmailOptions(QStringLiteral("ops@example.com|Console|admin@example.com|127.0.0.1|127.0.0.9|1"));
        test::TraceCapture trace;
        mail::send_email_warning(global, QStringLiteral("Warning from Rallion (1)"), QStringLiteral("text"));
        // The send is waited for through the trace, for up to 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(trace.lines().contains(QStringLiteral("---Warning email sent OK")), 30000);
        QCOMPARE(peer.messages().size(), 1);
        // After the warning the open window's myoptions is the global options the warning was sent
        // with, while its title still shows the syslog mode.
        QCOMPARE(d.myoptions, &global);
        QCOMPARE(d.windowTitle(), QStringLiteral("Syslog Server"));   // the open dialog stays as it was
        QVERIFY(boxes.shown.isEmpty());
        // A failed warning shows nothing either.
        global.setEmailOptions(QStringLiteral("ops@example.com|Console|admin@example.com|||0"));
        // Server and proxy are both empty with the flag 0, so the send fails and only the trace
        // reports it.
        mail::send_email_warning(global, QStringLiteral("Warning"), QStringLiteral("text"));
        QTRY_VERIFY_WITH_TIMEOUT(trace.lines().contains(QStringLiteral("Warning email could not be sent.")), 30000);
        QVERIFY(boxes.shown.isEmpty());
    }
};

// The tests run under WindowApplication.
int main(int argc, char** argv) { return rln::test::runTests<SendMailDialogTest, WindowApplication>(argc, argv); }

#include "tst_sendmaildialog.moc"
