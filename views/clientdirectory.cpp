#include "views/clientdirectory.h"

#include "data/common.h"
#include "data/conversion.h"
#include "data/dateparse.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/prompt.h"
#include "data/registry.h"
#include "views/clientedit.h"
#include "views/mainform.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace rln {

namespace {

const QString kFormName = QStringLiteral("frmClientDirectory");

QString statusPicture(qint16 status)
{
    switch (status) {
    case 1: return QStringLiteral("Computer");
    case -1: return QStringLiteral("Computer_Inactive");
    case 2: return QStringLiteral("Computer_Passive");
    default: return QString();
    }
}

// The fields a row holds, read from its cells; a cell that does not convert
// gives no value.
struct RowFields {
    std::optional<qint32> id;
    QString name;
    QString address;
    qint16 protocol = 0;
    qint16 type = 0;
    qint16 status = 0;
    std::optional<Date> statusDate;
    QString notes;
    std::optional<float> settingDiff;
    std::optional<Date> settingDate;
    QString mac;
};

// A row's texts read as fields.
RowFields fieldsOf(const ListRow& r)
{
    RowFields f;
    if (const auto n = toNumber(r.id))
        f.id = toInt32(*n);
    f.name = r.cells.value(0);
    f.address = r.cells.value(1);
    f.protocol = protocol_number(r.cells.value(2));
    f.type = client_type_from_name(r.cells.value(3));
    f.status = status_from_name(r.cells.value(4));
    f.statusDate = parseDate(r.cells.value(5));
    f.notes = r.cells.value(6);
    if (const auto n = toNumber(r.cells.value(7)))
        f.settingDiff = float(*n);
    f.settingDate = parseDate(r.cells.value(8));
    f.mac = r.cells.value(9);
    return f;
}

// The fields of a row that shows its client: the client's own values, which
// its texts would only round.
RowFields fieldsOf(const cClient& c, const QString& idText)
{
    RowFields f;
    if (const auto n = toNumber(idText))
        f.id = toInt32(*n);
    f.name = c.sIPname();
    f.address = c.sIPAddr();
    f.protocol = c.nClientProtocol();
    f.type = c.nClientType();
    f.status = c.nStatus();
    f.statusDate = c.dStatusDate();
    f.notes = c.sNotes();
    f.settingDiff = c.uLastSettingDiff();
    f.settingDate = c.dLastSettingDate();
    f.mac = c.sMACaddr();
    return f;
}

// A row's cell as the client shows it.
QString cellOf(const cClient& c, int cellNumber)
{
    switch (cellNumber) {
    case 1: return c.sIPname();
    case 2: return c.sIPAddr();
    case 3: return protocol_name(c.nClientProtocol());
    case 4: return client_type_name(c.nClientType());
    case 5: return status_name(c.nStatus());
    case 6: return generalDate(c.dStatusDate());
    case 7: return c.sNotes();
    case 8: return cstrSingle(c.uLastSettingDiff());
    case 9: return generalDate(c.dLastSettingDate());
    case 10: return c.sMACaddr();
    default: return QString();
    }
}

// What a client holds that no row shows.
void copyUnshownFields(const cClient& from, cClient& to)
{
    to.setlContactDelaymsec(from.lContactDelaymsec());
    to.setsglTimeDiffSec(from.sglTimeDiffSec());
    to.setnContactCount(from.nContactCount());
    to.setdContactDate(from.dContactDate());
    to.setuLastSettingAccuracy(from.uLastSettingAccuracy());
    to.setdTimeDiffDate(from.dTimeDiffDate());
    to.setnWarningCnt(from.nWarningCnt());
    to.setdLastWarningDate(from.dLastWarningDate());
}

} // namespace

frmClientDirectory::frmClientDirectory(QWidget* parent, Qt::WindowFlags flags)
    : ListEditorWindow(kFormName,
                       {QStringLiteral(" ID"), QStringLiteral("Name"), QStringLiteral("Addr"), QStringLiteral("Protocol"),
                        QStringLiteral("Type"), QStringLiteral("Status"), QStringLiteral("Stat Date"),
                        QStringLiteral("Notes"), QStringLiteral("Setting Diff"), QStringLiteral("Setting Date"),
                        QString()},
                       {1.0 / 10, 1.0 / 5, 1.0 / 5, 1.0 / 9, 1.0 / 9, 1.0 / 9, 1.0 / 8, 1.0 / 7, 1.0 / 9, 1.0 / 8}, 3,
                       parent, flags)
{
    setWindowTitle(QStringLiteral("Timeserver Directory"));
    // The directory has no add item in its popup, and no skip, view or play.
    for (int i : {0, 4, 6, 7})
        popupItems[i]->setVisible(false);
    ListView1->setIconSize(QSize(16, 16));

    picCommands = new QWidget(this);
    cmdOK = new QPushButton(QStringLiteral("OK"), picCommands);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), picCommands);
    cmdHelp = new QPushButton(QStringLiteral("&Help"), picCommands);
    auto* buttons = new QHBoxLayout(picCommands);
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    buttons->addWidget(cmdHelp);
    mainLayout()->addWidget(picCommands);
    connect(cmdOK, &QPushButton::clicked, this, &frmClientDirectory::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmClientDirectory::cmdCancel_Click);
    connect(cmdHelp, &QPushButton::clicked, this, &frmClientDirectory::cmdHelp_Click);
    resize(720, 360);
}

void frmClientDirectory::Form_Load()
{
    m_loaded = true;
    if (sMode == QLatin1String("AVAIL_SERVER")) {
        setWindowTitle(QStringLiteral("Client List"));
        HelpContextID = 510;
        nRecordNum = 0;
    }
    load_list();
    bShowHelp = formSetting(kFormName, QStringLiteral("bShowHelp"), QStringLiteral("True")) == QLatin1String("True");
    applyColumnWidths();
    // A child window's stored place and width are its opener's to give in
    // its area (storedFormPlace), within what the area shows.
    if (!isWindow())
        return;
    // Without a width of the operator's, the window opens as wide as its
    // columns, as far as the screen goes; then its place, whole on the screen.
    traced(QStringLiteral("Loading the client directory: "), [this] {
        if (formSetting(kFormName, QStringLiteral("Width"), QString()).isEmpty())
            if (const QScreen* s = (parentWidget() ? parentWidget()->window() : this)->screen())
                resize(qMin(sizeHint().width(), s->availableGeometry().width() * 9 / 10), height());
        restoreFormPosition(this, kFormName, true);
    });
}

QString frmClientDirectory::recordCell(qint32 record, int cellNumber) const
{
    return record > 0 && record <= m_filled.size() ? cellOf(*m_filled[record - 1], cellNumber) : QString();
}

QString frmClientDirectory::recordIcon(qint32 record) const
{
    return record > 0 && record <= m_filled.size() ? statusPicture(m_filled[record - 1]->nStatus()) : QString();
}

ClientPtr frmClientDirectory::recordOf(int row) const
{
    const qint32 record = rowRecord(row);
    return record > 0 && record <= m_filled.size() ? m_filled[record - 1] : nullptr;
}

void frmClientDirectory::load_list()
{
    setCursor(Qt::WaitCursor);
    clearRows();
    m_filled.clear();
    if (myClients) {
        m_filled.reserve(myClients->Count());
        for (const ClientPtr& c : *myClients)
            m_filled << c;
    }
    // Each row shows its client until an action gives it texts of its own.
    fillRows(int(m_filled.size()));
    fitColumns();
    unsetCursor();
}

void frmClientDirectory::unload_list()
{
    if (!myClients)
        return;
    const qint16 keyType = myoptions ? myoptions->ClientKeyType() : data::gOptions().ClientKeyType();
    // In place only while row i still is the client filled into it: after a
    // move, a sort or a copy the records are made again in the rows' order.
    bool inPlace = rowCount() == myClients->Count();
    int i = 0;
    for (const ClientPtr& c : *myClients) {
        ++i;
        if (!inPlace)
            break;
        inPlace = recordOf(i) == c;
    }
    if (!inPlace) {
        trace(QStringLiteral("unload list: redoing client list..."));
        myClients->EraseAll();
        QList<ClientPtr> made;
        made.reserve(rowCount());
        for (int r = 1; r <= rowCount(); ++r) {
            ClientPtr c;
            const ClientPtr old = recordOf(r);
            traced(QStringLiteral("unload list: row ") + QString::number(r) + QStringLiteral(": "), [&] {
                const RowFields f = rowShowsRecord(r) && old ? fieldsOf(*old, cell(r, 0)) : fieldsOf(row(r));
                qint32 id = f.id.value_or(0);
                bool duplicate = false;
                // Keyed as the list file is read; a key already taken is stored without one.
                QString key = keyType != 0 ? f.name : f.address;
                if (!key.isEmpty() && myClients->find(key))
                    key.clear();
                c = myClients->Add(id, f.type, f.protocol, f.name, f.address, f.notes, f.settingDiff.value_or(0.0f),
                                   f.settingDate.value_or(Date()), f.status, f.statusDate.value_or(Date()), f.mac,
                                   duplicate, key);
                if (c && old)
                    copyUnshownFields(*old, *c);
            });
            // The row stands for the new client from now on (for what it
            // does not show); a row without one keeps its texts.
            if (c)
                made << c;
            setRowRecord(r, c ? qint32(made.size()) : 0);
        }
        m_filled = made;
    } else {
        i = 0;
        for (const ClientPtr& c : *myClients) {
            ++i;
            // A row that shows its client gives it its own values back: only
            // its number changes.
            const RowFields f = rowShowsRecord(i) ? fieldsOf(*c, cell(i, 0)) : fieldsOf(row(i));
            if (f.id)
                c->setnClientID(*f.id);
            c->setsIPname(f.name);
            c->setsIPAddr(f.address);
            c->setnClientProtocol(f.protocol);
            c->setnClientType(f.type);
            c->setnStatus(f.status);
            if (f.statusDate)
                c->setdStatusDate(*f.statusDate);
            c->setsNotes(f.notes);
            if (f.settingDiff)
                c->setuLastSettingDiff(*f.settingDiff);
            if (f.settingDate)
                c->setdLastSettingDate(*f.settingDate);
            c->setsMACaddr(f.mac);
        }
    }
    trace(QStringLiteral("Client collection updated from list."));
}

bool frmClientDirectory::do_save()
{
    if (!myClients)
        return false;
    unload_list();
    // The service hears of the new list only once it lies in the file.
    if (!myClients->SavetoDisk(sClientFileName)) {
        myClients->setChanged(true);
        trace(QStringLiteral("Client list not saved: ") + sClientFileName);
        return false;
    }
    save_option_key(data::gRegOptionsKey, QStringLiteral("Changed"), QStringLiteral("True"));
    if (myMain)
        myMain->clientListWritten();
    return true;
}

void frmClientDirectory::do_revert() { load_list(); }

bool frmClientDirectory::openEditor(int index, bool isNew)
{
    frmClientEdit dialog(this);
    dialog.nRecordNum = qint16(index);
    dialog.bNewRecord = isNew;
    dialog.bEditFromList = true;
    dialog.myClients = myClients;
    dialog.myoptions = myoptions;
    dialog.myList = this;
    dialog.setWindowTitle(isNew ? QStringLiteral("Add Timeserver") : QStringLiteral("Edit Client"));
    dialog.Form_Load();
    runModal(modalRunner, dialog);
    // What the dialog wrote into the row shows whole; the other columns stay.
    fitColumns();
    // Back in the directory, as its activation would.
    Form_Activate();
    return dialog.result() == QDialog::Accepted;
}

void frmClientDirectory::do_edit()
{
    const int s = selectedIndex();
    if (s == 0) {
        trace(QStringLiteral("Double click error in List view."));
        return;
    }
    takeCurrentRow();
    openEditor(s, false);
}

void frmClientDirectory::do_delete()
{
    const int before = rowCount();
    ListEditorWindow::do_delete();
    if (rowCount() != before)
        setCollectionChanged();
}

void frmClientDirectory::setCollectionChanged()
{
    if (myClients)
        myClients->setChanged(true);
}

void frmClientDirectory::ListView1_DblClick()
{
    if (sMode == QLatin1String("AVAIL_SERVER"))
        do_edit();
    else
        cmdOK_Click();
}

void frmClientDirectory::Form_Activate()
{
    ListEditorWindow::Form_Activate();
    if (hasRow(nRecordNum))
        ListView1->scrollTo(ListView1->rowIndex(nRecordNum));
    if (rowCount() > 0)
        ListView1->scrollTo(ListView1->rowIndex(1));
}

void frmClientDirectory::set_action_icon(const QString& statusText, int row)
{
    const qint16 status = status_from_name(statusText);
    const QString picture = statusPicture(status);
    if (status != 0 && !picture.isEmpty())
        setRowIcon(row, picture);
}

void frmClientDirectory::cmdOK_Click()
{
    if (bClientsChg || (myClients && myClients->Changed())) {
        const int answer = msg_box(QStringLiteral("Do you want to save changes made to the client list?"),
                                   mb::YesNo | mb::Exclamation, QStringLiteral("Directory Change"));
        // A list that could not be written stays open with its rows.
        if (answer == mb::Yes && !do_save())
            return;
    }
    if (selectedIndex() == 0)
        trace(QStringLiteral("Nothing selected in directory"));
    close();
}

void frmClientDirectory::cmdCancel_Click()
{
    // The rows' edits are dropped. (The exit asks about the list by the
    // console's own flag, which this leaves alone.)
    if (myClients)
        myClients->setChanged(false);
    close();
}

void frmClientDirectory::cmdHelp_Click() { show_help(HelpContextID); }

bool frmClientDirectory::event(QEvent* event)
{
    // F1 is this window's help, also inside the main window, whose own F1
    // would otherwise stand beside it.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier) {
            event->accept();
            return true;
        }
    }
    return ListEditorWindow::event(event);
}

void frmClientDirectory::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cmdCancel_Click();
        return;
    }
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        cmdHelp_Click();
        return;
    }
    ListEditorWindow::keyPressEvent(event);
}

void frmClientDirectory::unloadSettings()
{
    // A child window's place is its frame's, in its area's viewport.
    if (isWindow())
        saveFormPosition(this, kFormName, true);
    else if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget()))
        saveFormPosition(frame, kFormName, true);
    saveFormSetting(kFormName, QStringLiteral("bShowHelp"), bShowHelp ? QStringLiteral("True") : QStringLiteral("False"));
}

} // namespace rln
