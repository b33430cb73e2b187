#pragma once
// The about box (frmAbout): the product, its version and the system it
// runs on, and a button that starts the desktop's system information
// program when one is installed.
#include <QDialog>

class QLabel;
class QPushButton;

namespace rln {

class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget* parent = nullptr);

    // Starts the system information program; a message when it cannot.
    void StartSysInfo();
    void cmdOK_Click();
    // Finds the system information program: the per-user setting
    // "SysInfoPath" (section "Settings"), else the first of the known
    // programs found on the search path. Only reads. False (path empty,
    // traced) when there is none.
    static bool GetSysInfoPath(QString& path);
    // The system information programs looked for, in order.
    static const QStringList& knownSysInfoPrograms();

    QString sysInfoPath() const { return m_sysInfoPath; }

    QLabel* picIcon = nullptr;
    QLabel* lblTitle = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblOS = nullptr;
    QLabel* lblDisclaimer = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdSysInfo = nullptr;

private:
    void Form_Load();
    QString m_sysInfoPath;
};

} // namespace rln
