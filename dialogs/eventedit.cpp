/*
 * Edits one scheduled event in a modal dialog. Form_Load fills the controls from row RecordNum of
 * the caller's list, or keeps the defaults for a new record. cmdOK_Click checks the fields with
 * validate_fields and writes them back into that row. Choosing a function sets its name, icon and
 * default argument from func_from_index. For the command and relay functions, it also opens the
 * matching argument editor unless the form is loading. The start time is edited on a copy of the
 * options except in the schedule setting mode. An event filter takes files dropped on the argument
 * or client box.
 */
#include "dialogs/eventedit.h"

#include "data/common.h"
#include "data/conversion.h"
#include "data/dateparse.h"
#include "data/events.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/prompt.h"
#include "dialogs/commandeditor.h"
#include "dialogs/relaysetup.h"
#include "dialogs/scheduleeditor.h"
#include "views/formtools.h"
#include "views/mainform.h"
#include "views/timeentry.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace rln {

namespace {

const QString kFormName = QStringLiteral("frmEventEdit");

// Index 0, "<all>", is the default. "Sat-Sun", at seven characters, is the longest, which is the
// limit validate_fields enforces.
const char* const kDays[] = {"<all>", "Mon", "Tue", "Wed", "Thu", "Fri", "M-F", "Sat", "Sun", "Sat-Sun"};
// A caption's index is the function index passed to func_from_index and also the button's id in
// the group.
const char* const kFunctionCaptions[] = {"&Heartbeat", "Time&check", "Time&set", "&Forced timeset",
                                         "Co&mmand",   "&Relay",     "&None",    "&Ping"};

} // namespace

frmEventEdit::frmEventEdit(QWidget* parent) : RecordDialog(kFormName, HelpContextID, parent)
{
    setWindowTitle(QStringLiteral("Add / Edit Event"));
    cboDays = new QComboBox(this);
    txtTime = new QLineEdit(this);
    cmdTimeChg = new QPushButton(QStringLiteral("Change"), this);
    cboClients = new QComboBox(this);
    cboClients->setEditable(true);
    txtFunction = new QLineEdit(this);
    imgFunc = new QLabel(this);
    imgFunc->setFixedSize(32, 32);
    txtCommand = new QLineEdit(this);
    cmdCmdChg = new QPushButton(QStringLiteral("Change"), this);
    chkSkip = new QCheckBox(QStringLiteral("S&kip Event:"), this);
    pnlStatus = new QStatusBar(this);
    pnlStatus->setSizeGripEnabled(false);
    for (QPushButton* b : {cmdTimeChg, cmdCmdChg})
        b->setAutoDefault(false);
    cmdOK->setDefault(true);

    auto* frame = new QGroupBox(QStringLiteral("Function"), this);
    auto* functions = new QGridLayout(frame);
    auto* group = new QButtonGroup(this);
    for (int i = 0; i < int(std::size(kFunctionCaptions)); ++i) {
        auto* b = new QRadioButton(QString::fromLatin1(kFunctionCaptions[i]), frame);
        group->addButton(b, i);
        // Buttons go in row i % 4 and column i / 4: captions 0 to 3 fill the first column and 4 to
        // 7 the second. The function name row sits below them on row 4, across both columns.
        functions->addWidget(b, i % 4, i / 4);
        optCntrlFunc << b;
        connect(b, &QRadioButton::clicked, this, [this, i] { optCntrlFunc_Click(i); });
    }
    auto* functionRow = new QHBoxLayout;
    functionRow->addWidget(txtFunction);
    functionRow->addWidget(imgFunc);
    functions->addLayout(functionRow, 4, 0, 1, 2);

    auto* timeRow = new QHBoxLayout;
    timeRow->addWidget(txtTime);
    timeRow->addWidget(cmdTimeChg);
    // The argument box shows a function's own argument (its description)
    // whole, and has room for a typed command line.
    int argument = txtCommand->fontMetrics().horizontalAdvance(QString(32, QLatin1Char('x')));
    for (int i = 0; i < int(std::size(kFunctionCaptions)); ++i) {
        QString name, description;
        func_from_index(qint16(i), &name, &description);
        argument = qMax(argument, txtCommand->fontMetrics().horizontalAdvance(description));
    }
    txtCommand->setMinimumWidth(argument + 2 * txtCommand->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 12);
    auto* commandRow = new QHBoxLayout;
    commandRow->addWidget(txtCommand, 1);
    commandRow->addWidget(cmdCmdChg);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Days to run:"), cboDays);
    form->addRow(QStringLiteral("Start time:"), timeRow);
    form->addRow(QStringLiteral("&Client:"), cboClients);
    form->addRow(frame);
    form->addRow(QStringLiteral("Command:"), commandRow);
    form->addRow(chkSkip);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttonRow());
    layout->addWidget(pnlStatus);

    connect(cmdTimeChg, &QPushButton::clicked, this, &frmEventEdit::cmdTimeChg_Click);
    connect(cmdCmdChg, &QPushButton::clicked, this, &frmEventEdit::cmdCmdChg_Click);

    // A file dropped on the argument box or the client box gives its path.
    txtCommand->setAcceptDrops(true);
    txtCommand->installEventFilter(this);
    cboClients->lineEdit()->setAcceptDrops(true);
    cboClients->lineEdit()->installEventFilter(this);

    setFocusHelp(cboDays, pnlStatus, QStringLiteral("Days that event will run"));
    setFocusHelp(cboClients, pnlStatus, QString());
    setFocusHelp(txtCommand, pnlStatus, QStringLiteral("Command argument"));
    setFocusHelp(chkSkip, pnlStatus, QStringLiteral("Check to skip this event when running schedule"));
    setFocusHelp(cmdOK, pnlStatus, QStringLiteral("Press to save the changes and return."));
    setFocusHelp(cmdCancel, pnlStatus, QStringLiteral("Press to cancel any changes and return."));
    setFocusHelp(cmdHelp, pnlStatus, QStringLiteral("Press for on-line help."));
}

frmEventEdit::~frmEventEdit() = default;

void frmEventEdit::Form_Load()
{
    m_loaded = true;
    // m_loading keeps optCntrlFunc_Click from opening an argument editor while the row is read in.
    m_loading = true;
    // With no function chosen, Change only beeps.
    m_code.clear();
    if (myoptions)
        m_options = *myoptions;

    cboClients->clear();
    if (myMain) {
        // One look-up per client: searching the box for each one took minutes
        // at a hundred thousand clients.
        QStringList items = myMain->clientBoxItems();
        items.removeDuplicates();
        addComboTexts(cboClients, items);
    }
    cboClients->setEditText(QStringLiteral("<all>"));
    cboDays->clear();
    for (const char* day : kDays)
        cboDays->addItem(QString::fromLatin1(day));
    cboDays->setCurrentIndex(0);
    txtTime->setText(formatDate(now(), QStringLiteral("Medium Time")));

    // Rows are numbered from 1. Columns 1 to 5 hold days, time, client, function and argument, and
    // the row icon "Skip" marks a skipped event. A new record or an out-of-range number keeps the
    // defaults.
    if (RecordNum > 0 && !bNewRecord && myList && RecordNum <= myList->rowCount()) {
        const int r = RecordNum;
        // The match is exact and case-sensitive, so an unknown day text leaves "<all>".
        const int day = cboDays->findText(myList->cell(r, 1), Qt::MatchFixedString | Qt::MatchCaseSensitive);
        if (day >= 0)
            cboDays->setCurrentIndex(day);
        txtTime->setText(myList->cell(r, 2));
        cboClients->setEditText(myList->cell(r, 3));
        const QString function = myList->cell(r, 4);
        txtFunction->setText(function);
        const qint16 index = func_index(function);
        // An unknown function text checks no button and leaves m_code empty, so Change beeps.
        if (index >= 0 && index < optCntrlFunc.size()) {
            optCntrlFunc[index]->setChecked(true);
            optCntrlFunc_Click(index);
        }
        m_functionImage = func_keyword(function);
        imgFunc->setPixmap(actionImage(m_functionImage).pixmap(32, 32));
        // This is set after optCntrlFunc_Click, which fills the box with the function's
        // description; in the other order the stored argument would be lost.
        txtCommand->setText(myList->cell(r, 5));
        chkSkip->setChecked(myList->rowIcon(r) == QLatin1String("Skip"));
    }
    m_loading = false;
}

void frmEventEdit::optCntrlFunc_Click(int index)
{
    QString name, description;
    // m_code is the function's letter. "X" (relay) and "C" (command) have argument editors.
    m_code = func_from_index(qint16(index), &name, &description);
    txtFunction->setText(name);
    m_functionImage = func_keyword(name);
    imgFunc->setPixmap(actionImage(m_functionImage).pixmap(32, 32));
    txtCommand->setText(description);
    // When the user clicks relay or command, its editor opens at once over the description just
    // written.
    if (!m_loading && (m_code == QLatin1String("X") || m_code == QLatin1String("C")))
        editArgument();
    // Every choice, the loading's too, tells a running service and marks
    // the options changed; a Cancel takes neither back.
    if (myMain)
        myMain->announceOptionsChanged();
    if (myoptions)
        myoptions->setChanged(true);
    m_options.setChanged(true);
}

void frmEventEdit::cmdTimeChg_Click()
{
    // In the Sched mode the entry keeps the mode and only stores a next
    // setting time the schedule does not use. In any other mode it would
    // switch the running console to Daily at the event's time, or move its
    // daily setting there: it works on a copy, and only the mark of changed
    // options reaches the console's.
    const bool sched = myoptions && myoptions->SettingMode() == 6;
    LineEditText box(txtTime);
    frmEnterTime entry(this);
    // The entry always runs as in the Daily mode (5), whatever the console's mode.
    entry.SettingMode = 5;
    entry.options = sched ? myoptions : &m_options;
    entry.txtTimeStrg = &box;
    entry.Form_Load();
    // Only an accepted entry marks the console's options changed.
    if (runModal(modalRunner, entry) == QDialog::Accepted && myoptions)
        myoptions->setChanged(true);
}

void frmEventEdit::cmdCmdChg_Click()
{
    if (m_code == QLatin1String("X") || m_code == QLatin1String("C"))
        editArgument();
    else
        beep();
}

void frmEventEdit::editArgument()
{
    if (m_code == QLatin1String("X")) {
        // The relay setup edits txtCommand directly, while the command editor goes through a
        // LineEditText wrapper.
        runRelaySetup(txtCommand, this, modalRunner);
        return;
    }
    LineEditText argument(txtCommand);
    frmCommand editor(this);
    editor.txtCmdStrg = &argument;
    // Without the main window, Browse in the editor does nothing.
    editor.cdlMain = myMain ? myMain->cdlMain() : nullptr;
    editor.Form_Load();
    runModal(modalRunner, editor);
}

bool frmEventEdit::validate_fields()
{
    const QString days = cboDays->currentText();
    if (days.isEmpty()) {
        fieldError(QStringLiteral("Day must be selected"), cboDays);
        return false;
    }
    if (days.size() > 7) {
        fieldError(QStringLiteral("Entry must be a string 1-7 characters long."), cboDays);
        return false;
    }
    // A number such as "5" is rejected even within the length limit.
    if (isNumeric(days)) {
        fieldError(QStringLiteral("Entry must be a day (see drop-down)."), cboDays);
        return false;
    }
    if (txtTime->text().isEmpty()) {
        fieldError(QStringLiteral("Time must be specified"), txtTime);
        return false;
    }
    const std::optional<Date> time = parseDate(txtTime->text());
    // A value past day 1 carries a date. This check runs before the format check, but a failed
    // parse gives no value and falls through to that check.
    if (time && time->serial() > 1.0) {
        fieldError(QStringLiteral("Dates not allowed. Must enter time"), txtTime);
        return false;
    }
    if (!time) {
        fieldError(QStringLiteral("Time must be in a valid format"), txtTime);
        return false;
    }
    if (cboClients->currentText().isEmpty()) {
        fieldError(QStringLiteral("Client must be selected."), cboClients);
        return false;
    }
    if (txtFunction->text().isEmpty()) {
        fieldError(QStringLiteral("Choose a function."), txtFunction);
        return false;
    }
    return true;
}

void frmEventEdit::cmdOK_Click()
{
    if (!validate_fields())
        return;
    // The fields are written only into an existing row. The schedule is marked for reset and as
    // changed even when no row was written.
    if (myList && RecordNum > 0 && RecordNum <= myList->rowCount()) {
        const int r = RecordNum;
        myList->setCell(r, 2, txtTime->text());
        myList->setCell(r, 3, cboClients->currentText());
        myList->setCell(r, 5, txtCommand->text());
        myList->setCell(r, 4, txtFunction->text());
        myList->setCell(r, 1, cboDays->currentText());
        // A skipped event shows the "Skip" icon and any other event its function's keyword icon;
        // Form_Load tests for "Skip" on reload.
        myList->setRowIcon(r, chkSkip->isChecked() ? QStringLiteral("Skip") : func_keyword(txtFunction->text()));
        myList->unload_list();
    }
    if (myMain)
        myMain->bResetSchedule = true;
    if (mySchedule)
        mySchedule->setChanged(true);
    accept();
}

void frmEventEdit::removeProvisionalRow()
{
    // Removes the row at RecordNum only when that row exists; otherwise nothing happens.
    if (myList && RecordNum > 0 && RecordNum <= myList->rowCount())
        myList->removeRow(RecordNum);
}

bool frmEventEdit::eventFilter(QObject* watched, QEvent* event)
{
    const bool client = watched == cboClients->lineEdit();
    if ((watched == txtCommand || client)
        && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove || event->type() == QEvent::Drop)) {
        auto* drop = static_cast<QDropEvent*>(event);
        const QList<QUrl> urls = drop->mimeData()->urls();
        // Drags that carry no local file are refused and consumed, so the box's own text dropping
        // never sees them.
        if (urls.isEmpty() || !urls.first().isLocalFile()) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        if (event->type() == QEvent::Drop) {
            // Only the first file counts, and it is given with the platform's separators.
            const QString path = QDir::toNativeSeparators(urls.first().toLocalFile());
            if (client) {
                trace(QStringLiteral("cboClients OleDragDrop, Data files:") + path);
                cboClients->setEditText(path);
            } else {
                trace(QStringLiteral("txtCommand OleDragDrop, Data files:") + path);
                txtCommand->setText(path);
            }
        }
        // Accepted drag events are consumed too, so the path replaces the box's text rather than
        // being inserted into it.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace rln
