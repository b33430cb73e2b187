#pragma once
// frmSendMailSettings: the mail and syslog settings dialog. In the e-mail
// mode it edits EmailOptions and the connection to the mail server and sends
// a test mail; in the syslog mode it edits LoggingSyslogServ and sends a test
// syslog message. It is also the console's warning sender: the engine's
// warning reaches it through mail::send_email_warning.
#include "mail/mailsettings.h"
#include "mail/sendmailsettings.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace rln {

class frmSendMailSettings : public QDialog, public SendMailSettings {
    Q_OBJECT
public:
    explicit frmSendMailSettings(QWidget* parent = nullptr);

    // "EMAIL" (also when empty) or "SYSLOG"; set by the opener.
    QString sMode;

    // Fills the dialog for its mode from myoptions (done by the opener),
    // starting from the controls as built: only sMode, myoptions and the
    // sender with its socket outlive a close.
    void Form_Load();
    bool validate_email();
    bool validate_syslog();
    void cmdOK_Click();
    void cmdTest_Click();
    void cmdHelp_Click();
    void send_email_test();
    void send_syslog_test();
    bool email_connect(const QString& sToEmail, const QString& sFromEmail, const QString& sFromName,
                       const QString& sSubj, const QString& sMesg, const QString& sSMTPServer);
    void chkProxy_Click();
    int helpContext() const { return m_helpContext; }
    mail::MailSession& session() { return m_session; }

    // Controls (public: tests and the opener read them).
    QTabWidget* SSTab1 = nullptr;
    QLineEdit* txtFromEmail = nullptr;
    QLineEdit* txtFromName = nullptr;
    QLineEdit* txtToEmail = nullptr;
    QLineEdit* txtSMTPServer = nullptr;
    QCheckBox* chkProxy = nullptr;
    QLineEdit* txtProxy = nullptr;
    // The connection to the mail server (the sender's own store).
    QSpinBox* txtPort = nullptr;
    QComboBox* cboSecurity = nullptr;
    QCheckBox* chkCheckCertificate = nullptr;
    QCheckBox* chkLogin = nullptr;
    QLineEdit* txtUser = nullptr;
    QLineEdit* txtPassword = nullptr;
    QCheckBox* chkPop = nullptr;
    QLineEdit* txtPop3Server = nullptr;
    QSpinBox* txtPop3Port = nullptr;
    QLabel* lblSubject = nullptr;
    QLineEdit* txtSubject = nullptr;
    QLineEdit* txtSource = nullptr;
    QPushButton* cmdTest = nullptr;
    QWidget* picLevel = nullptr;
    QRadioButton* optLevel[3] = {};
    QWidget* picProgress = nullptr;
    QLabel* lblMailProgress = nullptr;
    QProgressBar* Progress = nullptr;
    QLineEdit* txtSyslog = nullptr;
    QLabel* lblStatus = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdHelp = nullptr;

protected:
    // The warning: always with the stored mail settings of myoptions and
    // the SMTP server, whatever the dialog shows or the mode it was in.
    void deliver_warning(const QString& subject, const QString& message,
                         std::function<void(bool sent)> done) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Closing unloads: what the operator typed (a password too) goes.
    void done(int result) override;

private:
    QLineEdit* addHinted(QLineEdit* box, const QString& hint);
    // The values the controls are built with; a load fills them from there.
    void clearControls();
    bool refuse(const QString& text, int tab, QWidget* focus);
    mail::EmailFields fieldsFromControls() const;
    mail::ConnectionSettings connectionFromControls() const;
    void restoreCursor();

    mail::MailSession m_session;
    QString m_storedEmailOptions;
    int m_helpContext = 0;
    bool m_waitCursor = false;
};

namespace dialogs {

// The program's one mail settings dialog, made on first use.
frmSendMailSettings& sendMailSettingsWindow();
// Opens it as the options dialog does: closes it, sets its options and
// mode ("EMAIL" or "SYSLOG"), loads and shows it without an owner, not
// modal.
void openSendMailSettings(COptions* options, const QString& mode);
// The console installs the dialog as its warning sender at start-up and
// removes it (with the mail socket) at the end.
void installSendMailSettings();
void removeSendMailSettings();

} // namespace dialogs
} // namespace rln
