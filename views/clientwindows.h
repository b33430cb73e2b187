#pragma once
// The client directory window and the client editor, in the least form the
// main window needs: the editor edits one client's fields, the directory
// lists the clients and saves the list.
#include "data/value.h"

#include <QDialog>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QTableWidget;

namespace rln {

class COptions;
class MainForm;
class colClients;

// The client editor (modal). The opener sets the public members before it
// shows it; OK stores the fields into the client and tells the opener
// (clients changed, a client edited).
class frmClientEdit : public QDialog {
    Q_OBJECT
public:
    explicit frmClientEdit(QWidget* parent = nullptr);

    QString sKey;
    bool bEditFromList = false;
    colClients* myClients = nullptr;
    COptions* myoptions = nullptr;
    MainForm* myMain = nullptr;

    // Fills the fields from the client; done when the dialog is shown.
    void Form_Load();
    // Stores the fields and closes (the OK button).
    void cmdOK_Click();

    QLineEdit* txtName = nullptr;
    QLineEdit* txtAddress = nullptr;
    QLineEdit* txtMAC = nullptr;
    QLineEdit* txtNotes = nullptr;
    QComboBox* cboProtocol = nullptr;
    QComboBox* cboStatus = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool m_loaded = false;
};

// The client directory (modeless): the clients in a list, and their save.
class frmClientDirectory : public QWidget {
    Q_OBJECT
public:
    explicit frmClientDirectory(QWidget* parent = nullptr);

    colClients* myClients = nullptr;
    bool bClientsChg = false;
    MainForm* myMain = nullptr;
    COptions* myoptions = nullptr;
    QString sMode;
    QString sClientFileName;

    void Form_Load();
    // Saves the list to its file and asks the main window to read it again.
    void cmdSave_Click();

    QTableWidget* lstClients = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace rln
