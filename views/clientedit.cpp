/*
 * Builds and runs the client edit dialog. The constructor lays out the fields, routes every text
 * change to m_changed and installs an event filter for keys and file drops. Form_Load fills the
 * fields either from a directory row (list mode) or from the client under sKey (collection mode),
 * then clears m_changed and m_statusChanged so that loading does not count as an edit. OK runs
 * validate_fields, writes back to the place the fields were loaded from, marks the client list
 * changed and accepts. done stores the help setting whichever way the dialog closes.
 */
#include "views/clientedit.h"

#include "data/clients.h"
#include "data/common.h"
#include "data/conversion.h"
#include "data/dateparse.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/inputbox.h"
#include "data/options.h"
#include "data/prompt.h"
#include "engine/ping.h"
#include "views/clientdirectory.h"
#include "views/formtools.h"
#include "views/mainform.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDropEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QUrl>
#include <QVBoxLayout>

namespace rln {

namespace {

// The settings section for the dialog's own settings, and the name handed to RecordDialog.
const QString kFormName = QStringLiteral("frmClientEdit");

// One status button: its caption, the client status number it stands for, and the picture key
// shown beside the buttons.
struct StatusButton {
    const char* caption;
    qint16 status;
    const char* picture;
};
// The index order is used throughout. Index 0 (Active, status 1) is the default for a new record,
// index 1 is Inactive (-1) and index 2 is Passive (2).
const StatusButton kStatusButtons[] = {
    {"&Active", 1, "Computer"}, {"&Inactive", -1, "Computer_Inactive"}, {"&Passive", 2, "Computer_Passive"}};

// A dotted address as the socket layer takes it: four numbers of one to
// three digits, none above 255 ("1e2.0.0.1" and "999.999.999.999" are none).
bool strictAddress(const QString& text)
{
    bool valid = false;
    // Only the valid flag of ip_to_long is used; the number it returns is dropped.
    ip_to_long(text, &valid);
    return is_IP_address(text) && valid;
}

} // namespace

// HelpContextID is the class constant 520, so the base class gets it before any member is set.
frmClientEdit::frmClientEdit(QWidget* parent) : RecordDialog(kFormName, HelpContextID, parent)
{
    setWindowTitle(QStringLiteral("Add / Edit Client"));
    txtIPname = new QLineEdit(this);
    txtIPaddr = new QLineEdit(this);
    cmdFindIP = new QPushButton(QStringLiteral("Find IP"), this);
    txtMAC = new QLineEdit(this);
    cboClientProtocol = new QComboBox(this);
    imgProtocol = new QLabel(this);
    imgActive = new QLabel(this);
    txtNotes = new QLineEdit(this);
    cmdCancel->setText(QStringLiteral("&Cancel"));
    pnlStatus = new QStatusBar(this);
    pnlStatus->setSizeGripEnabled(false);
    // Return is OK, but in the MAC box (see eventFilter).
    cmdOK->setDefault(true);
    // A focused auto-default button would take Return for itself; turning that off keeps Return on
    // OK even while Find IP has the focus.
    cmdFindIP->setAutoDefault(false);

    auto* statusRow = new QHBoxLayout;
    auto* group = new QButtonGroup(this);
    // The button ids and the click indices 0..2 match kStatusButtons. A click goes through
    // optActive_Click, which marks both a status change and an edit.
    for (int i = 0; i < 3; ++i) {
        auto* b = new QRadioButton(QString::fromLatin1(kStatusButtons[i].caption), this);
        group->addButton(b, i);
        statusRow->addWidget(b);
        optActive << b;
        connect(b, &QRadioButton::clicked, this, [this, i] { optActive_Click(i); });
    }
    statusRow->addWidget(imgActive);
    statusRow->addStretch();
    auto* addressRow = new QHBoxLayout;
    addressRow->addWidget(txtIPaddr);
    addressRow->addWidget(cmdFindIP);
    auto* protocolRow = new QHBoxLayout;
    protocolRow->addWidget(cboClientProtocol);
    protocolRow->addWidget(imgProtocol);
    protocolRow->addStretch();

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Client name:"), txtIPname);
    // A row that holds a layout gets no buddy from the form: the label needs
    // one, or its "&" shows as it stands.
    auto* addressLabel = new QLabel(QStringLiteral("IP &Address:"), this);
    addressLabel->setBuddy(txtIPaddr);
    form->addRow(addressLabel, addressRow);
    form->addRow(QStringLiteral("MAC addr:"), txtMAC);
    auto* protocolLabel = new QLabel(QStringLiteral("Client &Protocol:"), this);
    protocolLabel->setBuddy(cboClientProtocol);
    form->addRow(protocolLabel, protocolRow);
    // The status buttons have no label, so their row spans the whole form.
    form->addRow(statusRow);
    form->addRow(QStringLiteral("&Notes:"), txtNotes);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttonRow());
    layout->addWidget(pnlStatus);

    // Every text change marks an edit, including those made by Form_Load and Find IP. For that
    // reason Form_Load clears the flag after filling the fields.
    for (QLineEdit* box : {txtIPname, txtIPaddr, txtNotes, txtMAC})
        connect(box, &QLineEdit::textChanged, this, [this] { m_changed = true; });
    // Sends key presses in these boxes to eventFilter, which keeps Return in the MAC box and marks
    // typed keys in the other three as edits.
    for (QLineEdit* box : {txtIPname, txtIPaddr, txtNotes, txtMAC})
        box->installEventFilter(this);
    // Tab goes through the fields as they lie, top to bottom.
    QWidget* order[] = {txtIPname, txtIPaddr, cmdFindIP, txtMAC, cboClientProtocol,
                        optActive[0], optActive[1], optActive[2], txtNotes};
    // Starts at 1 so that each widget is chained to the one before it: eight calls for nine
    // widgets.
    for (int i = 1; i < int(std::size(order)); ++i)
        setTabOrder(order[i - 1], order[i]);
    // Runs for any change of the current text, including Form_Load clearing the box, so the
    // picture always follows the box. It does not mark an edit.
    connect(cboClientProtocol, &QComboBox::currentTextChanged, this, [this](const QString& name) {
        m_protocolImage = name;
        imgProtocol->setPixmap(rln::protocolImage(name).pixmap(16, 16));
        imgProtocol->setToolTip(name);
    });
    // activated fires only on a user's choice, so setProtocol in Form_Load does not count as an
    // edit.
    connect(cboClientProtocol, &QComboBox::activated, this, &frmClientEdit::cboClientProtocol_Click);
    connect(cmdFindIP, &QPushButton::clicked, this, &frmClientEdit::cmdFindIP_Click);
    // A file dropped on the protocol box offers its path as the protocol.
    cboClientProtocol->setAcceptDrops(true);
    // Drag-enter, drag-move and drop events on the box reach eventFilter.
    cboClientProtocol->installEventFilter(this);

    setFocusHelp(txtIPname, pnlStatus, QStringLiteral("Enter the network name of the client"));
    setFocusHelp(txtIPaddr, pnlStatus, QStringLiteral("IP address of client"));
    setFocusHelp(cboClientProtocol, pnlStatus, QStringLiteral("Choose the protocol to communicate with Veltrim Synclane"));
    setFocusHelp(txtNotes, pnlStatus, QStringLiteral("Notes or comments"));
    setFocusHelp(cmdOK, pnlStatus, QStringLiteral("Press to save the changes and return"));
    setFocusHelp(cmdCancel, pnlStatus, QStringLiteral("Press to cancel any changes and return"));
    setFocusHelp(cmdHelp, pnlStatus, QStringLiteral("Press for on-line help"));
}

frmClientEdit::~frmClientEdit() = default;

// Makes an empty list owned by the dialog when the opener handed none. Later code can then always
// rely on myClients, and m_ownClients keeps that list alive as long as the dialog.
colClients& frmClientEdit::clients()
{
    if (!myClients) {
        m_ownClients = std::make_unique<colClients>();
        myClients = m_ownClients.get();
    }
    return *myClients;
}

void frmClientEdit::selectStatus(int index)
{
    // An index outside 0..2, such as -1 from a status text that matches no button, leaves the
    // buttons and the picture as they are.
    if (index < 0 || index > 2)
        return;
    optActive[index]->setChecked(true);
    // For example, index 2 checks Passive and shows the picture "Computer_Passive".
    m_statusImage = QString::fromLatin1(kStatusButtons[index].picture);
    imgActive->setPixmap(treeImage(m_statusImage).pixmap(16, 16));
}

int frmClientEdit::selectedStatus() const
{
    for (int i = 0; i < 3; ++i)
        if (optActive[i]->isChecked())
            return i;
    return -1;
}

void frmClientEdit::setProtocol(const QString& name)
{
    // findText needs an exact, case-sensitive match by default, so a name that is not an item (for
    // example "sntp") leaves the current choice.
    const int index = cboClientProtocol->findText(name);
    if (index >= 0)
        cboClientProtocol->setCurrentIndex(index);
}

void frmClientEdit::Form_Load()
{
    m_loaded = true;
    // Called only to make sure myClients exists for the rest of the dialog's life.
    clients();
    cboClientProtocol->clear();
    cboClientProtocol->addItems({QStringLiteral("NIST"), QStringLiteral("SNTP")});
    // Index -1 leaves no protocol chosen, so a record whose protocol matches no item fails the
    // first check in validate_fields.
    cboClientProtocol->setCurrentIndex(-1);
    // Maps a status text back to a button index by comparing it with status_name of each button's
    // number; gives -1 when none matches.
    const auto statusIndex = [](const QString& text) {
        for (int i = 0; i < 3; ++i)
            if (status_name(kStatusButtons[i].status) == text)
                return i;
        return -1;
    };
    // Rows count from 1. A row number outside 1..rowCount in list mode skips both filling branches
    // and reaches the bNewRecord default. The client-type column 4 is not read; OK writes type 1.
    if (bEditFromList && myList && nRecordNum > 0 && nRecordNum <= myList->rowCount()) {
        // A provisional row's cells are empty; a copy's hold its source's.
        txtIPname->setText(myList->cell(nRecordNum, 1));
        txtIPaddr->setText(myList->cell(nRecordNum, 2));
        setProtocol(myList->cell(nRecordNum, 3));
        selectStatus(statusIndex(myList->cell(nRecordNum, 5)));
        // A date or number cell that cannot be parsed leaves the member at its current value.
        if (const auto d = parseDate(myList->cell(nRecordNum, 6)))
            m_statusDate = *d;
        txtNotes->setText(myList->cell(nRecordNum, 7));
        if (const auto n = toNumber(myList->cell(nRecordNum, 8)))
            m_lastSettingDiff = float(*n);
        if (const auto d = parseDate(myList->cell(nRecordNum, 9)))
            m_lastSettingDate = *d;
        txtMAC->setText(myList->cell(nRecordNum, 10));
        // A new row whose status cell matches no button starts as Active.
        if (bNewRecord && selectedStatus() < 0)
            selectStatus(0);
    } else if (!bEditFromList && !sKey.isEmpty()) {
        // A key that is not in the list leaves every field empty.
        if (const ClientPtr c = clients().Item(sKey)) {
            txtIPaddr->setText(c->sIPAddr());
            setProtocol(protocol_name(c->nClientProtocol()));
            txtIPname->setText(c->sIPname());
            // A status number that matches no button leaves all three buttons unchecked.
            for (int i = 0; i < 3; ++i)
                if (kStatusButtons[i].status == c->nStatus())
                    selectStatus(i);
            m_statusDate = c->dStatusDate();
            txtNotes->setText(c->sNotes());
            txtMAC->setText(c->sMACaddr());
            m_lastSettingDiff = c->uLastSettingDiff();
            m_lastSettingDate = c->dLastSettingDate();
        }
    } else if (bNewRecord) {
        selectStatus(0);
    }
    // The setText calls above have already raised m_changed through textChanged, so it is reset
    // here.
    m_changed = false;
    m_statusChanged = false;
}

void frmClientEdit::optActive_Click(int index)
{
    selectStatus(index);
    m_statusChanged = true;
    m_changed = true;
}

void frmClientEdit::cboClientProtocol_Click() { m_changed = true; }

void frmClientEdit::cmdFindIP_Click()
{
    // With no name in the box, the user is asked for one. A cancelled or empty answer stops the
    // lookup.
    if (txtIPname->text().isEmpty()) {
        const QString name = InputBox(QStringLiteral("Computer Name"), QStringLiteral("Lookup IP Address"));
        if (name.isEmpty())
            return;
        txtIPname->setText(name);
    }
    const QString name = txtIPname->text();
    // The lookup blocks until it returns, so the wait cursor covers exactly that call.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString address = resolve_host(name);
    QApplication::restoreOverrideCursor();
    // As found: "0" for a name that cannot be resolved (OK refuses it as an
    // address), empty for a computer without an address.
    txtIPaddr->setText(address);
}

// Compares case-insensitively. In list mode it checks column 1 (name) or column 2 (address) of
// every row except the one being edited. In collection mode it checks every client except the one
// under sKey. For example, editing row 3 as "PC1" while row 5 holds "pc1" gives true.
bool frmClientEdit::keyUsedElsewhere(const QString& key, bool byName) const
{
    if (bEditFromList) {
        if (!myList)
            return false;
        for (int i = 1; i <= myList->rowCount(); ++i)
            if (i != nRecordNum && myList->cell(i, byName ? 1 : 2).compare(key, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
    // When sKey is not found, self is null, so every client counts as another client.
    const ClientPtr self = myClients ? myClients->find(sKey) : ClientPtr();
    if (!myClients)
        return false;
    for (const ClientPtr& c : *myClients)
        if (c != self && (byName ? c->sIPname() : c->sIPAddr()).compare(key, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool frmClientEdit::validate_fields()
{
    // With no options the key type is taken as 1. Key type 0 keys clients by address; any other
    // value keys them by name.
    const qint16 keyType = myoptions ? myoptions->ClientKeyType() : qint16(1);
    if (cboClientProtocol->currentText().isEmpty()) {
        fieldError(QStringLiteral("Protocol must be selected."), cboClientProtocol);
        return false;
    }
    if (keyType == 1 && txtIPname->text().isEmpty()) {
        fieldError(QStringLiteral("Enter the name of the server."), txtIPname);
        return false;
    }
    if (txtIPaddr->text().isEmpty() && keyType == 0) {
        fieldError(QStringLiteral("You must enter an IP address\r\n(nnn.nnn.nnn.nnn)"), txtIPname);
        return false;
    }
    // Under any key type, an address that is given must be in the strict dotted form.
    if (!txtIPaddr->text().isEmpty() && !strictAddress(txtIPaddr->text())) {
        fieldError(QStringLiteral("Enter the IP address of the server in the numeric sub-domain format\r\nnnn.nnn.nnn.nnn"),
                   txtIPaddr);
        return false;
    }
    // Two clients under one key: the list file would keep only the first.
    const bool byName = keyType != 0;
    QLineEdit* keyBox = byName ? txtIPname : txtIPaddr;
    // An empty key box skips the duplicate check. Under key types 0 and 1 the checks above have
    // already refused an empty key.
    if (!keyBox->text().isEmpty() && keyUsedElsewhere(keyBox->text(), byName)) {
        fieldError((byName ? QStringLiteral("The name ") : QStringLiteral("The address ")) + keyBox->text()
                       + QStringLiteral(" is already used by another client."),
                   keyBox);
        return false;
    }
    return true;
}

void frmClientEdit::cmdOK_Click()
{
    // An existing record left unchanged closes as accepted, without being checked or written. A
    // new provisional row is always checked and written, so its cells get filled.
    if (!m_changed && !bNewRecord) {
        accept();
        return;
    }
    if (!validate_fields())
        return;
    const int status = selectedStatus();
    // The status date becomes now only after a status button was clicked. Editing only the notes
    // keeps the loaded date.
    const Date statusDate = m_statusChanged ? now() : m_statusDate;
    if (bEditFromList) {
        if (myList && nRecordNum > 0 && nRecordNum <= myList->rowCount()) {
            const int r = nRecordNum;
            // Tells the directory which row was edited last.
            myList->nRecordNum = nRecordNum;
            myList->setCell(r, 1, txtIPname->text());
            myList->setCell(r, 2, txtIPaddr->text());
            myList->setCell(r, 3, cboClientProtocol->currentText());
            // The client type is always written as 1.
            myList->setCell(r, 4, client_type_name(1));
            // With no button checked, cell 5 keeps its old text, and the icon below follows that
            // text.
            if (status >= 0)
                myList->setCell(r, 5, status_name(kStatusButtons[status].status));
            myList->setCell(r, 6, generalDate(statusDate));
            myList->setCell(r, 7, txtNotes->text());
            myList->setCell(r, 8, cstrSingle(m_lastSettingDiff));
            myList->setCell(r, 9, generalDate(m_lastSettingDate));
            myList->setCell(r, 10, txtMAC->text());
            myList->set_action_icon(myList->cell(r, 5), r);
        }
    } else if (!sKey.isEmpty()) {
        // A key that is not found writes nothing, yet the list is still marked changed and the
        // dialog is accepted.
        if (const ClientPtr c = clients().Item(sKey)) {
            c->setnClientType(1);
            c->setnClientProtocol(protocol_number(cboClientProtocol->currentText()));
            c->setsIPname(txtIPname->text());
            c->setsIPAddr(txtIPaddr->text());
            c->setsNotes(txtNotes->text());
            c->setsMACaddr(txtMAC->text());
            if (status >= 0)
                c->setnStatus(kStatusButtons[status].status);
            c->setdStatusDate(statusDate);
            c->setuLastSettingDiff(m_lastSettingDiff);
            c->setdLastSettingDate(m_lastSettingDate);
        }
        // The main window's flags are raised only in collection mode; in list mode the directory's
        // own Save handles the list.
        if (myMain) {
            myMain->setClientsChanged(true);
            myMain->bClientEdited = true;
        }
    }
    // Marks whichever list clients() returns: the one handed over or the dialog's own.
    clients().setChanged(true);
    accept();
}

void frmClientEdit::removeProvisionalRow()
{
    // Only a row number inside 1..rowCount in list mode removes a row; in collection mode nothing
    // happens.
    if (bEditFromList && myList && nRecordNum > 0 && nRecordNum <= myList->rowCount())
        myList->removeRow(nRecordNum);
}

void frmClientEdit::done(int result)
{
    // Stored on every close, whether accepted or rejected.
    saveFormSetting(kFormName, QStringLiteral("bShowHelp"), bShowHelp ? QStringLiteral("True") : QStringLiteral("False"));
    RecordDialog::done(result);
}

bool frmClientEdit::eventFilter(QObject* watched, QEvent* event)
{
    // Any character key but Enter typed in the name, address or notes box
    // marks an edit, also one that leaves the text as it was (a Backspace
    // in an empty box, a copy with Ctrl+C).
    // Return in the MAC box stays there; anywhere else it is OK.
    if (event->type() == QEvent::KeyPress && watched == txtMAC) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Swallowing the key keeps Return from reaching the dialog, so it does not press the
        // default OK button from the MAC box.
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    if (event->type() == QEvent::KeyPress && (watched == txtIPname || watched == txtIPaddr || watched == txtNotes)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Tab moves the focus on: no key reaches the box.
        if (!key->text().isEmpty() && key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter
            && key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab)
            m_changed = true;
    }
    // All three drag events are handled here, so none of them reaches the combo box itself.
    if (watched == cboClientProtocol
        && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove || event->type() == QEvent::Drop)) {
        auto* drop = static_cast<QDropEvent*>(event);
        const QList<QUrl> urls = drop->mimeData()->urls();
        // Only a local file is offered. Anything else, such as a web link, is refused at enter and
        // at drop.
        if (urls.isEmpty() || !urls.first().isLocalFile()) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        // Only the drop itself acts; enter and move just accept the proposed action.
        if (event->type() == QEvent::Drop)
            cboClientProtocol_OLEDragDrop(urls.first().toLocalFile());
        return true;
    }
    return RecordDialog::eventFilter(watched, event);
}

void frmClientEdit::cboClientProtocol_OLEDragDrop(const QString& path)
{
    // Logs the dropped path before anything else happens.
    trace(QStringLiteral("cboClientProtocol OleDragDrop, Data files:") + path);
    // The list takes only one of its own items; a protocol that changes is
    // an edit OK must store.
    const QString before = cboClientProtocol->currentText();
    setProtocol(path);
    // Comparing before and after means a drop that matches no item, or matches the current one, is
    // not counted as an edit.
    if (cboClientProtocol->currentText() != before)
        m_changed = true;
}

} // namespace rln
