#pragma once
// The client edit dialog frmClientEdit: one client's network name, IP
// address, MAC address, protocol, status and notes, checked against the
// options' key type and the other clients.
//
// List mode (bEditFromList): it edits row nRecordNum of the client
// directory, a provisional row for a new client (bNewRecord) or an existing
// one. Collection mode: it edits the client stored under sKey in myClients
// (the main window's client tree opens it so). The opener sets the public
// members and shows it modally; the results are the row or the client, the
// list's Changed flag and the main window's flags.
#include "data/value.h"
#include "views/formtools.h"

#include <QList>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;

namespace rln {

class COptions;
class MainForm;
class colClients;
class frmClientDirectory;

class frmClientEdit : public RecordDialog {
    Q_OBJECT
public:
    explicit frmClientEdit(QWidget* parent = nullptr);
    ~frmClientEdit() override;

    qint16 nRecordNum = 0;          // list mode: the row (from 1)
    QString sKey;                   // collection mode: the client's key
    // bNewRecord (RecordDialog): a provisional row; OK stores even unchanged.
    bool bEditFromList = false;
    colClients* myClients = nullptr;   // an empty list of its own when none is handed over
    COptions* myoptions = nullptr;     // ClientKeyType
    bool bShowHelp = true;
    MainForm* myMain = nullptr;              // collection mode: raises bClientsChg and bClientEdited
    frmClientDirectory* myList = nullptr;    // list mode: the directory whose row is edited

    static constexpr qint32 HelpContextID = 520;

    // Fills the fields from the row or the client.
    void Form_Load() override;
    void optActive_Click(int index);
    void cboClientProtocol_Click();
    // Looks the name up through the program's resolver and puts what it
    // gives into the address box: the first address, "0" when the name
    // cannot be resolved, empty when the computer has no address.
    void cmdFindIP_Click();
    // The field rules in their order; the first failure says so and puts the
    // focus on its field.
    bool validate_fields();
    void cmdOK_Click() override;
    // Help (RecordDialog) shows the help page; the dialog stays open.
    // A file dropped on the protocol box: its path is offered as the
    // protocol, which the box takes only when it is one of its items.
    void cboClientProtocol_OLEDragDrop(const QString& path);

    bool changed() const { return m_changed; }
    // The picture keys the protocol and status pictures show.
    QString protocolImage() const { return m_protocolImage; }
    QString statusImage() const { return m_statusImage; }

    QLineEdit* txtIPname = nullptr;
    QLineEdit* txtIPaddr = nullptr;
    QPushButton* cmdFindIP = nullptr;
    QLineEdit* txtMAC = nullptr;
    QComboBox* cboClientProtocol = nullptr;
    QLabel* imgProtocol = nullptr;
    QList<QRadioButton*> optActive;   // Active, Inactive, Passive
    QLabel* imgActive = nullptr;
    QLineEdit* txtNotes = nullptr;
    QStatusBar* pnlStatus = nullptr;

    void done(int result) override;

protected:
    void removeProvisionalRow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    colClients& clients();
    int selectedStatus() const;   // index of the checked button, -1 none
    void selectStatus(int index);
    void setProtocol(const QString& name);
    bool keyUsedElsewhere(const QString& key, bool byName) const;

    std::unique_ptr<colClients> m_ownClients;
    bool m_changed = false;
    bool m_statusChanged = false;
    Date m_statusDate;
    float m_lastSettingDiff = 0;
    Date m_lastSettingDate;
    QString m_protocolImage;
    QString m_statusImage;
};

} // namespace rln
