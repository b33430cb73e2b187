/*
 * Provides the mail and syslog settings dialog, its single shared window, and the hooks that
 * install it as the console's warning sender. The constructor builds all five tabs once: 0 sender,
 * 1 mail server, 2 recipients, 3 test, 4 syslog server. Form_Load then shows the tabs for the mode
 * in sMode and fills the controls from myoptions and the stored connection settings. OK checks the
 * fields, stores them and closes; Test checks the same fields, stores nothing, and sends through
 * m_session or SendSyslog. Every close runs done, which resets the controls, so the next opening
 * shows only what the stores hold.
 */
#include "dialogs/sendmailsettings.h"

#include "data/common.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/prompt.h"
#include "data/syslog.h"
#include "mail/outbox.h"
#include "platform/folders.h"
#include "views/formtools.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

namespace rln {

namespace {

// Caption of the message box that the session's failure callback shows.
const QString kFailureTitle = QStringLiteral("Veltrim Email Notification Test");

// Owns the one dialog. It is made by sendMailSettingsWindow and destroyed only by
// removeSendMailSettings; it has no parent widget.
std::unique_ptr<frmSendMailSettings> g_window;

// The box is parented to its page. Its layout is attached by the caller.
QGroupBox* group(const QString& title, QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    return box;
}

} // namespace

// The tab indexes fixed here are the ones Form_Load, refuse and the validators pass to SSTab1, so
// adding or reordering a tab means changing those numbers too.
frmSendMailSettings::frmSendMailSettings(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSendMailSettings"));
    SSTab1 = new QTabWidget(this);
    // Every tab shows its caption whole: the dialog is as wide as the tabs.
    SSTab1->setUsesScrollButtons(false);
    SSTab1->setElideMode(Qt::ElideNone);

    // 0: the sender
    auto* senderPage = new QWidget(SSTab1);
    auto* fromBox = group(QStringLiteral("Sending From"), senderPage);
    auto* fromForm = new QFormLayout(fromBox);
    txtFromEmail = addHinted(new QLineEdit(fromBox), QStringLiteral("Enter email address of the sender"));
    txtFromName = addHinted(new QLineEdit(fromBox), QStringLiteral("Enter Name or ID of the sender"));
    fromForm->addRow(QStringLiteral("Email Address:"), txtFromEmail);
    fromForm->addRow(QStringLiteral("Name / ID:"), txtFromName);
    (new QVBoxLayout(senderPage))->addWidget(fromBox);
    senderPage->layout()->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    SSTab1->addTab(senderPage, QStringLiteral("Sender's Email"));

    // 1: the mail server and the connection to it
    auto* serverPage = new QWidget(SSTab1);
    auto* serverBox = group(QStringLiteral("E-Mail Server"), serverPage);
    auto* serverForm = new QFormLayout(serverBox);
    serverForm->addRow(new QLabel(QStringLiteral("Specify the SMTP Server for outgoing e-mail"), serverBox));
    txtSMTPServer = addHinted(new QLineEdit(serverBox), QStringLiteral("Enter SMTP Server Name or IP address"));
    txtSMTPServer->setPlaceholderText(QStringLiteral("server name (or) IP address"));
    serverForm->addRow(QStringLiteral("SMTP Server:"), txtSMTPServer);
    chkProxy = new QCheckBox(QStringLiteral("Proxy"), serverBox);
    txtProxy = addHinted(new QLineEdit(serverBox), QStringLiteral("Enter Proxy Server Name or IP address"));
    // The checkbox is the label of the proxy row. chkProxy_Click decides whether this field or the
    // SMTP server field can be edited.
    serverForm->addRow(chkProxy, txtProxy);
    auto* note = new QLabel(QStringLiteral("If you are using a proxy server, you must specify the proxy server name "
                                           "(or) IP address"),
                            serverBox);
    note->setWordWrap(true);
    serverForm->addRow(QStringLiteral("Note:"), note);
    // QCheckBox::clicked fires only on user clicks, not on setChecked, so code that sets the box
    // must call chkProxy_Click itself, as clearControls and Form_Load do.
    connect(chkProxy, &QCheckBox::clicked, this, [this] { chkProxy_Click(); });

    auto* connectionBox = group(QStringLiteral("Connection"), serverPage);
    auto* connectionForm = new QFormLayout(connectionBox);
    txtPort = new QSpinBox(connectionBox);
    // A value outside 1 to 65535 cannot be entered, so a port of 0 never reaches the store.
    txtPort->setRange(1, 65535);
    // A spin box is not a QLineEdit, so addHinted cannot be used. Its hint and filter are set by
    // hand here; txtPop3Port gets no hint.
    txtPort->installEventFilter(this);
    txtPort->setProperty("hint", QStringLiteral("Port of the SMTP Server (25, 587 with STARTTLS, 465 with TLS)"));
    cboSecurity = new QComboBox(connectionBox);
    // The index is cast to and from mail::Security in clearControls, Form_Load and
    // connectionFromControls, so this item order must match that enum's values.
    cboSecurity->addItems({QStringLiteral("STARTTLS when offered"), QStringLiteral("TLS"), QStringLiteral("None")});
    chkCheckCertificate = new QCheckBox(QStringLiteral("Check the server's certificate"), connectionBox);
    chkLogin = new QCheckBox(QStringLiteral("Log in (AUTH LOGIN)"), connectionBox);
    txtUser = addHinted(new QLineEdit(connectionBox), QStringLiteral("User name of the mail server"));
    txtPassword = addHinted(new QLineEdit(connectionBox),
                            QStringLiteral("Password of the mail server (empty: keep the stored one)"));
    txtPassword->setEchoMode(QLineEdit::Password);
    chkPop = new QCheckBox(QStringLiteral("POP3 log-in before sending"), connectionBox);
    txtPop3Server = addHinted(new QLineEdit(connectionBox), QStringLiteral("Enter POP3 Server Name or IP address"));
    txtPop3Port = new QSpinBox(connectionBox);
    txtPop3Port->setRange(1, 65535);
    connectionForm->addRow(QStringLiteral("Port:"), txtPort);
    connectionForm->addRow(QStringLiteral("Security:"), cboSecurity);
    connectionForm->addRow(chkCheckCertificate);
    connectionForm->addRow(chkLogin);
    connectionForm->addRow(QStringLiteral("User:"), txtUser);
    connectionForm->addRow(QStringLiteral("Password:"), txtPassword);
    connectionForm->addRow(chkPop);
    connectionForm->addRow(QStringLiteral("POP3 Server:"), txtPop3Server);
    connectionForm->addRow(QStringLiteral("POP3 Port:"), txtPop3Port);
    auto* serverLayout = new QVBoxLayout(serverPage);
    serverLayout->addWidget(serverBox);
    serverLayout->addWidget(connectionBox);
    serverLayout->addStretch();
    SSTab1->addTab(serverPage, QStringLiteral("Mail Server"));

    // 2: the recipients
    auto* toPage = new QWidget(SSTab1);
    auto* toBox = group(QStringLiteral("Sending To"), toPage);
    auto* toForm = new QFormLayout(toBox);
    txtToEmail = addHinted(new QLineEdit(toBox), QStringLiteral("Enter email address of the person to be notified"));
    toForm->addRow(QStringLiteral("Email Address:"), txtToEmail);
    auto* toLayout = new QVBoxLayout(toPage);
    toLayout->addWidget(toBox);
    toLayout->addStretch();
    SSTab1->addTab(toPage, QStringLiteral("Recipient's Email"));

    // 3: the test
    auto* testPage = new QWidget(SSTab1);
    // The form has no parent widget yet; testLayout takes it over below.
    auto* testForm = new QFormLayout;
    lblSubject = new QLabel(QStringLiteral("Subject"), testPage);
    txtSubject = addHinted(new QLineEdit(testPage), QStringLiteral("Subject of test message (optional)"));
    testForm->addRow(lblSubject, txtSubject);
    txtSource = addHinted(new QLineEdit(testPage), QStringLiteral("Text of test message (optional)"));
    testForm->addRow(QStringLiteral("Test Message"), txtSource);
    cmdTest = new QPushButton(QStringLiteral("&Test"), testPage);
    connect(cmdTest, &QPushButton::clicked, this, [this] { cmdTest_Click(); });
    picLevel = new QWidget(testPage);
    auto* levelRow = new QHBoxLayout(picLevel);
    levelRow->addWidget(new QLabel(QStringLiteral("Level:"), picLevel));
    // optLevel is indexed in this same order by send_syslog_test when it picks the level code.
    const QString levels[] = {QStringLiteral("Information"), QStringLiteral("Warning"), QStringLiteral("Error")};
    for (int i = 0; i < 3; ++i) {
        optLevel[i] = new QRadioButton(levels[i], picLevel);
        levelRow->addWidget(optLevel[i]);
    }
    picProgress = new QWidget(testPage);
    auto* progressRow = new QHBoxLayout(picProgress);
    lblMailProgress = new QLabel(QStringLiteral("Sending...."), picProgress);
    Progress = new QProgressBar(picProgress);
    progressRow->addWidget(lblMailProgress);
    progressRow->addWidget(Progress);
    // The progress row stays hidden until the session first reports progress.
    picProgress->hide();
    auto* testLayout = new QVBoxLayout(testPage);
    testLayout->addLayout(testForm);
    testLayout->addWidget(cmdTest, 0, Qt::AlignLeft);
    testLayout->addWidget(picLevel);
    testLayout->addWidget(picProgress);
    testLayout->addStretch();
    SSTab1->addTab(testPage, QStringLiteral("Test"));

    // 4: the syslog server
    auto* syslogPage = new QWidget(SSTab1);
    auto* syslogBox = group(QStringLiteral("Syslog Server"), syslogPage);
    auto* syslogForm = new QFormLayout(syslogBox);
    syslogForm->addRow(new QLabel(QStringLiteral("Specify the remote syslog server:"), syslogBox));
    txtSyslog = addHinted(new QLineEdit(syslogBox), QStringLiteral("Enter Syslog Server Name or IP address"));
    txtSyslog->setPlaceholderText(QStringLiteral("server name (or) IP address"));
    syslogForm->addRow(QStringLiteral("Server:"), txtSyslog);
    auto* about = new QLabel(QStringLiteral("A remote syslog server receives messages from hosts such as routers, "
                                            "switches, Unix hosts and any other syslog enabled application or device.  "
                                            "The syslog server filters,  stores and displays messages."),
                             syslogBox);
    about->setWordWrap(true);
    syslogForm->addRow(about);
    auto* syslogLayout = new QVBoxLayout(syslogPage);
    syslogLayout->addWidget(syslogBox);
    syslogLayout->addStretch();
    SSTab1->addTab(syslogPage, QStringLiteral("Server"));

    // One status line shows focus hints, refusal reasons, send progress and results, so each of
    // these overwrites the others.
    lblStatus = new QLabel(this);
    lblStatus->setFrameShape(QFrame::StyledPanel);
    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdHelp = new QPushButton(QStringLiteral("&Help"), this);
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    // Cancel stores nothing; the close reaches done, which clears the controls.
    connect(cmdCancel, &QPushButton::clicked, this, [this] { close(); });
    connect(cmdHelp, &QPushButton::clicked, this, [this] { cmdHelp_Click(); });
    bindHelpKey(this, [this] { cmdHelp_Click(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    buttons->addWidget(cmdHelp);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(SSTab1);
    layout->addLayout(buttons);
    layout->addWidget(lblStatus);

    // Gives the controls their defaults before any load; Form_Load repeats this on every opening.
    clearControls();

    // For percent 40, the status line reads "Sending .... 40% complete" and the progress label
    // reads "Sending .... 40%".
    m_session.onProgress = [this](qint32 percent) {
        picProgress->show();
        Progress->setValue(percent);
        const QString text = QStringLiteral("Sending .... ") + QString::number(percent);
        lblStatus->setText(text + QStringLiteral("% complete"));
        lblMailProgress->setText(text + QStringLiteral("%"));
    };
    // The cursor is restored here as well as after email_connect returns. The flag in
    // restoreCursor makes the second call a no-op.
    m_session.onFailure = [this](const QString& explanation) {
        msg_box(QStringLiteral("Your attempt to send mail failed for the following reason(s): ") + QStringLiteral("\r\n")
                    + explanation,
                mb::Information | mb::OKOnly, kFailureTitle);
        Progress->setValue(0);
        restoreCursor();
    };
}

// Returns the box so it can be built, hinted and assigned to its member in one statement.
QLineEdit* frmSendMailSettings::addHinted(QLineEdit* box, const QString& hint)
{
    box->setProperty("hint", hint);
    box->installEventFilter(this);
    return box;
}

// Only focus-in is acted on. A widget without a hint leaves the status line as it was, and the
// event always goes on to QDialog, so no event is consumed here.
bool frmSendMailSettings::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        const QString hint = watched->property("hint").toString();
        if (!hint.isEmpty())
            lblStatus->setText(hint);
    }
    return QDialog::eventFilter(watched, event);
}

// The base runs first, then the controls are reset. Whether the dialog closes by OK, Cancel or
// close(), typed values, including the password, do not survive it.
void frmSendMailSettings::done(int result)
{
    QDialog::done(result);
    clearControls();
}

void frmSendMailSettings::clearControls()
{
    // These are all eleven line edits, the password included.
    for (QLineEdit* box : {txtFromEmail, txtFromName, txtToEmail, txtSMTPServer, txtProxy, txtUser, txtPassword,
                           txtPop3Server, txtSubject, txtSource, txtSyslog})
        box->clear();
    txtPassword->setPlaceholderText(QString());
    chkProxy->setChecked(false);
    chkProxy_Click();
    // A default-built ConnectionSettings supplies the starting values; Form_Load replaces them
    // with the stored ones in e-mail mode.
    const mail::ConnectionSettings c;
    txtPort->setValue(c.port);
    cboSecurity->setCurrentIndex(int(c.security));
    chkCheckCertificate->setChecked(c.checkCertificate);
    chkLogin->setChecked(c.useAuthentication);
    chkPop->setChecked(c.usePop);
    txtPop3Port->setValue(c.pop3Port);
    // No level chosen: an exclusive button cannot be unchecked on its own.
    for (QRadioButton* level : optLevel) {
        level->setAutoExclusive(false);
        level->setChecked(false);
        level->setAutoExclusive(true);
    }
    // Empties the bar and hides the progress row that a previous test left showing.
    Progress->reset();
    lblMailProgress->setText(QStringLiteral("Sending...."));
    picProgress->hide();
    lblStatus->clear();
}

void frmSendMailSettings::Form_Load()
{
    // Every load starts from the controls as built, so an opening shows
    // what the stores hold and never an edit the operator cancelled.
    clearControls();
    // An empty mode is written back as "EMAIL", so the string checks in cmdOK_Click and
    // cmdTest_Click take the e-mail branch. A mode other than EMAIL or SYSLOG matches neither
    // branch: the title and tab visibility stay as the last load left them, OK closes without
    // storing, and Test does nothing.
    if (sMode.isEmpty())
        sMode = QStringLiteral("EMAIL");
    if (sMode == QLatin1String("EMAIL")) {
        setWindowTitle(QStringLiteral("Email Settings"));
        m_helpContext = 512;
        picLevel->hide();
        lblSubject->show();
        txtSubject->show();
        // Tab 3, the test tab, is shared by both modes; tab 4 belongs to syslog mode only.
        for (int i = 0; i < 4; ++i)
            SSTab1->setTabVisible(i, true);
        SSTab1->setTabVisible(4, false);
        SSTab1->setCurrentIndex(0);
        // The text read here is kept, so that at OK writeEmailOptions can write the edited fields
        // into it. Without myoptions the text is empty.
        m_storedEmailOptions = myoptions ? myoptions->EmailOptions() : QString();
        // Fields a short text lacks stay empty.
        mail::EmailFields f;
        mail::readEmailOptions(m_storedEmailOptions, f);
        txtFromEmail->setText(f.fromEmail);
        txtFromName->setText(f.fromName);
        txtToEmail->setText(f.toEmail);
        txtSMTPServer->setText(f.smtpServer);
        txtProxy->setText(f.proxyServer);
        // Any nonzero proxy flag checks the box. The explicit chkProxy_Click then sets which
        // server field is editable, since setChecked does not emit clicked.
        chkProxy->setChecked(f.proxy != 0);
        chkProxy_Click();
        const mail::ConnectionSettings c = mail::readConnectionSettings();
        txtPort->setValue(c.port);
        cboSecurity->setCurrentIndex(int(c.security));
        chkCheckCertificate->setChecked(c.checkCertificate);
        chkLogin->setChecked(c.useAuthentication);
        txtUser->setText(c.username);
        // The stored password is never shown. The placeholder only tells whether one exists, and
        // the field's hint says that leaving it empty keeps the stored one.
        txtPassword->clear();
        txtPassword->setPlaceholderText(c.passwordStored ? QStringLiteral("(stored)") : QString());
        chkPop->setChecked(c.usePop);
        txtPop3Server->setText(c.pop3Host);
        txtPop3Port->setValue(c.pop3Port);
        mail::sckMail();
    } else if (sMode == QLatin1String("SYSLOG")) {
        setWindowTitle(QStringLiteral("Syslog Server"));
        m_helpContext = 513;
        // Syslog mode fills only this field; the e-mail controls keep the values clearControls
        // gave them.
        txtSyslog->setText(myoptions ? myoptions->LoggingSyslogServ() : QString());
        lblSubject->hide();
        txtSubject->hide();
        picLevel->show();
        // Hides tabs 0 to 2 and opens on the syslog tab, with the test tab beside it.
        for (int i = 0; i < 3; ++i)
            SSTab1->setTabVisible(i, false);
        SSTab1->setTabVisible(3, true);
        SSTab1->setTabVisible(4, true);
        SSTab1->setCurrentIndex(4);
    }
}

// Texts are taken untrimmed; the proxy checkbox becomes 1 or 0.
mail::EmailFields frmSendMailSettings::fieldsFromControls() const
{
    mail::EmailFields f;
    f.fromEmail = txtFromEmail->text();
    f.fromName = txtFromName->text();
    f.toEmail = txtToEmail->text();
    f.smtpServer = txtSMTPServer->text();
    f.proxyServer = txtProxy->text();
    f.proxy = chkProxy->isChecked() ? 1 : 0;
    return f;
}

// Exactly one of the proxy field and the SMTP server field is editable at any time.
void frmSendMailSettings::chkProxy_Click()
{
    txtProxy->setEnabled(chkProxy->isChecked());
    txtSMTPServer->setEnabled(!chkProxy->isChecked());
}

// Switching the tab and focusing the field triggers eventFilter, which would put the field's hint
// over the reason, hence the second setText. It always returns false, so validators can return its
// result directly.
bool frmSendMailSettings::refuse(const QString& text, int tab, QWidget* focus)
{
    beep();
    lblStatus->setText(text);
    SSTab1->setCurrentIndex(tab);
    focus->setFocus();
    // The focus hint must not replace the reason.
    lblStatus->setText(text);
    return false;
}

// Checks run in this order: sender empty, sender invalid, recipient empty, recipient invalid, then
// the server in use. The first failure wins and moves to its tab. Whitespace-only input counts as
// empty; for example, a From of "  " is refused on tab 0 with "Please enter the sending email
// address".
bool frmSendMailSettings::validate_email()
{
    const QString invalid = QStringLiteral("Not a valid email address");
    if (txtFromEmail->text().trimmed().isEmpty())
        return refuse(QStringLiteral("Please enter the sending email address"), 0, txtFromEmail);
    if (!mail::valid_email_list(txtFromEmail->text()))
        return refuse(invalid, 0, txtFromEmail);
    if (txtToEmail->text().trimmed().isEmpty())
        return refuse(QStringLiteral("Please enter the recipients email address"), 2, txtToEmail);
    if (!mail::valid_email_list(txtToEmail->text()))
        return refuse(invalid, 2, txtToEmail);
    // Only the server actually used is required: with the proxy checked, an empty SMTP server
    // passes, and the reverse also holds.
    if (chkProxy->isChecked() && txtProxy->text().trimmed().isEmpty())
        return refuse(QStringLiteral("You must enter the name or IP address of the proxy server"), 1, txtProxy);
    if (!chkProxy->isChecked() && txtSMTPServer->text().trimmed().isEmpty())
        return refuse(QStringLiteral("You must enter the name or IP address of the SMTP server"), 1, txtSMTPServer);
    return true;
}

bool frmSendMailSettings::validate_syslog()
{
    if (txtSyslog->text().trimmed().isEmpty())
        return refuse(QStringLiteral("You must enter the name or IP address of the Syslog server"), 4, txtSyslog);
    return true;
}

// A failed check returns with the dialog still open and the reason in the status line. Outside the
// two known modes this only closes.
void frmSendMailSettings::cmdOK_Click()
{
    if (sMode == QLatin1String("EMAIL")) {
        if (!validate_email())
            return;
        const QString text = mail::writeEmailOptions(fieldsFromControls(), m_storedEmailOptions);
        if (myoptions)
            myoptions->setEmailOptions(text);
        // connectionFromControls carries no password, so the typed one is passed separately.
        mail::storeConnectionSettings(connectionFromControls(), txtPassword->text());
        txtPassword->clear();
    } else if (sMode == QLatin1String("SYSLOG")) {
        if (!validate_syslog())
            return;
        if (myoptions)
            myoptions->setLoggingSyslogServ(txtSyslog->text());
    }
    // The close reaches done, which resets every control.
    close();
}

// Runs the same checks as OK but stores nothing; a failed check shows its reason and sends
// nothing.
void frmSendMailSettings::cmdTest_Click()
{
    if (sMode == QLatin1String("EMAIL")) {
        if (validate_email())
            send_email_test();
    } else if (sMode == QLatin1String("SYSLOG")) {
        if (validate_syslog())
            send_syslog_test();
    }
}

void frmSendMailSettings::cmdHelp_Click()
{
    show_help(m_helpContext);
}

// The flag pairs this restore with the single setOverrideCursor in send_email_test, so calling it
// from both the failure callback and the end of the send removes the cursor only once.
void frmSendMailSettings::restoreCursor()
{
    if (m_waitCursor)
        QApplication::restoreOverrideCursor();
    m_waitCursor = false;
}

// Only the POP3 host is trimmed; the user name is kept as typed.
mail::ConnectionSettings frmSendMailSettings::connectionFromControls() const
{
    mail::ConnectionSettings c;
    c.port = txtPort->value();
    c.security = mail::Security(cboSecurity->currentIndex());
    c.checkCertificate = chkCheckCertificate->isChecked();
    c.useAuthentication = chkLogin->isChecked();
    c.username = txtUser->text();
    c.usePop = chkPop->isChecked();
    c.pop3Host = txtPop3Server->text().trimmed();
    c.pop3Port = txtPop3Port->value();
    return c;
}

// The test sends through the proxy when one is checked, otherwise through the SMTP server, using
// the connection the dialog shows even if it has not been stored.
void frmSendMailSettings::send_email_test()
{
    const mail::EmailFields f = fieldsFromControls();
    const QString server = f.proxy ? f.proxyServer : f.smtpServer;
    // What the dialog shows, stored or not.
    m_session.connection = connectionFromControls();
    m_session.connectionPassword = txtPassword->text();
    // The bar's range of 0 to 100 matches the percentages onProgress receives.
    Progress->setMaximum(100);
    Progress->setValue(0);
    m_session.encodeType = 0;
    m_session.priority = 3;
    m_session.receipt = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_waitCursor = true;
    // Disabled so a second test cannot be started before this send returns.
    cmdTest->setEnabled(false);
    const bool sent = email_connect(f.toEmail, f.fromEmail, f.fromName, txtSubject->text(), txtSource->text(), server);
    cmdTest->setEnabled(true);
    // The dialog's connection and password apply to this one test only and are cleared before
    // anything else uses the session.
    m_session.connection.reset();
    m_session.connectionPassword.clear();
    restoreCursor();
    lblStatus->setText(sent ? QStringLiteral("Your mail has been sent successfully")
                            : QStringLiteral("Your mail could not be sent"));
}

void frmSendMailSettings::send_syslog_test()
{
    // Information maps to 4, Warning to 2 and Error to 1; with no level chosen, the code is 0.
    qint16 type = 0;
    if (optLevel[0]->isChecked())
        type = 4;
    else if (optLevel[1]->isChecked())
        type = 2;
    else if (optLevel[2]->isChecked())
        type = 1;
    // The message text comes from the test tab's message field and the server from txtSyslog.
    const bool ok = SendSyslog(txtSource->text(), data::gVendorInfo.EXEName, txtSyslog->text(), 12, type);
    lblStatus->setText(ok ? QStringLiteral("Your syslog message has been sent successfully")
                          : QStringLiteral("Your syslog message could not be sent"));
}

bool frmSendMailSettings::email_connect(const QString& sToEmail, const QString& sFromEmail, const QString& sFromName,
                                        const QString& sSubj, const QString& sMesg, const QString& sSMTPServer)
{
    // Only forwards to the session, which calls onProgress and onFailure as it goes.
    return m_session.email_connect(sToEmail, sFromEmail, sFromName, sSubj, sMesg, sSMTPServer);
}

// Uses only the stored options of myoptions and never the controls. Without myoptions the callback
// still runs, with false, so a caller waiting on done is always answered.
void frmSendMailSettings::deliver_warning(const QString& subject, const QString& message,
                                          std::function<void(bool sent)> done)
{
    if (!myoptions) {
        done(false);
        return;
    }
    mail::send_warning_mail(*myoptions, subject, message, std::move(done));
}

namespace dialogs {

// Made on first use with no parent. Every later call returns the same window until
// removeSendMailSettings destroys it.
frmSendMailSettings& sendMailSettingsWindow()
{
    if (!g_window)
        g_window = std::make_unique<frmSendMailSettings>();
    return *g_window;
}

// Closing first unloads an open dialog through done before the new options and mode are set and
// loaded, so a reopening never mixes the two modes.
void openSendMailSettings(COptions* options, const QString& mode)
{
    frmSendMailSettings& w = sendMailSettingsWindow();
    w.close();
    w.myoptions = options;
    w.sMode = mode;
    w.Form_Load();
    w.setModal(false);
    showInFront(&w);
}

// Creates the window if needed and registers it as the mail layer's settings sender.
void installSendMailSettings() { mail::setSendMailSettings(&sendMailSettingsWindow()); }

// The registration is cleared only if it points at this window, and before the window is
// destroyed, so the mail layer is never left holding a pointer to a deleted dialog. The outbox and
// mail socket are released afterwards.
void removeSendMailSettings()
{
    if (g_window && mail::frmSendMailSettings() == g_window.get())
        mail::setSendMailSettings(nullptr);
    g_window.reset();
    mail::releaseWarningOutbox();
    mail::releaseMailSocket();
}

} // namespace dialogs
} // namespace rln
