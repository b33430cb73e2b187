/*
 * Provides a simpler client edit dialog and client directory window over one client list. The
 * dialog edits the client under sKey, with combo boxes for protocol and status. It loads its
 * fields once, on first show, and OK writes them straight back into that client and raises the
 * main window's flags. The window rebuilds a four-column table from myClients on every show. Save
 * writes the list to sClientFileName, clears bClientsChg and raises the main window's
 * bClientsFileChg.
 */
#include "views/clientwindows.h"

#include "data/clients.h"
#include "data/common.h"
#include "data/globals.h"
#include "views/mainform.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace rln {

namespace {

// Maps a status combo index to a status number in the order of the cboStatus items: Active 1,
// Passive 2, Inactive -1.
const qint16 kStatusValues[] = {1, 2, -1};

// A status number not in the table shows as index 0, Active. For example, status 7 shows Active,
// and OK would then store 1 with a new status date.
int statusIndex(qint16 status)
{
    for (int i = 0; i < 3; ++i)
        if (kStatusValues[i] == status)
            return i;
    return 0;
}

} // namespace

frmClientEdit::frmClientEdit(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmClientEdit"));
    auto* form = new QFormLayout;
    txtName = new QLineEdit(this);
    txtAddress = new QLineEdit(this);
    txtMAC = new QLineEdit(this);
    txtNotes = new QLineEdit(this);
    cboProtocol = new QComboBox(this);
    // Index 1 stands for protocol number 2, and index 0 for any other number, in both Form_Load
    // and cmdOK_Click.
    cboProtocol->addItems({QStringLiteral("TCP"), QStringLiteral("UDP")});
    cboStatus = new QComboBox(this);
    cboStatus->addItems({QStringLiteral("Active"), QStringLiteral("Passive"), QStringLiteral("Inactive")});
    form->addRow(QStringLiteral("Name"), txtName);
    form->addRow(QStringLiteral("IP Address"), txtAddress);
    form->addRow(QStringLiteral("MAC Address"), txtMAC);
    form->addRow(QStringLiteral("Protocol"), cboProtocol);
    form->addRow(QStringLiteral("Status"), cboStatus);
    form->addRow(QStringLiteral("Notes"), txtNotes);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &frmClientEdit::cmdOK_Click);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void frmClientEdit::showEvent(QShowEvent* event)
{
    // m_loaded limits loading to the first show, so hiding and showing the dialog again keeps the
    // user's edits.
    if (!m_loaded)
        Form_Load();
    QDialog::showEvent(event);
}

void frmClientEdit::Form_Load()
{
    m_loaded = true;
    const ClientPtr c = myClients ? myClients->find(sKey) : ClientPtr();
    // With no list or an unknown key the fields stay empty, and OK writes nothing.
    if (!c)
        return;
    txtName->setText(c->sIPname());
    txtAddress->setText(c->sIPAddr());
    txtMAC->setText(c->sMACaddr());
    txtNotes->setText(c->sNotes());
    // For example, protocol 2 shows UDP; any other number shows TCP, which OK then stores as 0.
    cboProtocol->setCurrentIndex(c->nClientProtocol() == 2 ? 1 : 0);
    cboStatus->setCurrentIndex(statusIndex(c->nStatus()));
}

void frmClientEdit::cmdOK_Click()
{
    const ClientPtr c = myClients ? myClients->find(sKey) : ClientPtr();
    if (c) {
        c->setsIPname(txtName->text());
        c->setsIPAddr(txtAddress->text());
        c->setsMACaddr(txtMAC->text());
        c->setsNotes(txtNotes->text());
        c->setnClientProtocol(cboProtocol->currentIndex() == 1 ? 2 : 0);
        // qBound turns index -1 (nothing chosen) into 0, that is, Active.
        const qint16 status = kStatusValues[qBound(0, cboStatus->currentIndex(), 2)];
        // The status date is renewed only when the status number really changes.
        if (status != c->nStatus()) {
            c->setnStatus(status);
            c->setdStatusDate(now());
        }
        if (myMain) {
            myMain->setClientsChanged(true);
            myMain->bClientEdited = true;
        }
    }
    accept();
}

frmClientDirectory::frmClientDirectory(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmClientDirectory"));
    setWindowTitle(QStringLiteral("Client Directory"));
    lstClients = new QTableWidget(0, 4, this);
    lstClients->setHorizontalHeaderLabels(
        {QStringLiteral("Server Name"), QStringLiteral("IP Address"), QStringLiteral("Status"), QStringLiteral("Notes")});
    // The table only displays the clients; edits go through the client edit dialog.
    lstClients->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstClients->horizontalHeader()->setStretchLastSection(true);
    auto* save = new QPushButton(QStringLiteral("&Save"), this);
    connect(save, &QPushButton::clicked, this, &frmClientDirectory::cmdSave_Click);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lstClients);
    layout->addWidget(save, 0, Qt::AlignRight);
    resize(520, 320);
}

void frmClientDirectory::showEvent(QShowEvent* event)
{
    // Each show rebuilds the table, so it reflects changes made since the last show.
    Form_Load();
    QWidget::showEvent(event);
}

void frmClientDirectory::Form_Load()
{
    lstClients->setRowCount(0);
    if (!myClients)
        return;
    for (const ClientPtr& c : *myClients) {
        const int row = lstClients->rowCount();
        lstClients->insertRow(row);
        const qint16 s = c->nStatus();
        // Any status other than 1 or 2 reads as Inactive here, whereas statusIndex shows such a
        // number as Active.
        const QString status = s == 1 ? QStringLiteral("Active") : s == 2 ? QStringLiteral("Passive") : QStringLiteral("Inactive");
        const QStringList cells{c->sIPname(), c->sIPAddr(), status, c->sNotes()};
        for (int col = 0; col < cells.size(); ++col)
            lstClients->setItem(row, col, new QTableWidgetItem(cells[col]));
    }
}

void frmClientDirectory::cmdSave_Click()
{
    // With no list or no file name, Save returns without any message.
    if (!myClients || sClientFileName.isEmpty())
        return;
    try {
        myClients->SavetoDisk(sClientFileName);
        // The flags change only after SavetoDisk returns; if it throws, both keep their values.
        bClientsChg = false;
        if (myMain)
            myMain->bClientsFileChg = true;
    } catch (const std::exception& e) {
        // takeError records the exception in data::gErr, whose number report_error then passes on.
        data::takeError(e);
        report_error(2, QStringLiteral("Cannot save the client list"), data::gErr.number, objectName(),
                     QStringLiteral("cmdSave_Click"), 1);
    }
}

} // namespace rln
