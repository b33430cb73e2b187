/*
 * Shows the schedule's events in a list window, one row per event, and writes the rows back into
 * the schedule. load_list fills the rows from mySchedule. unload_list copies them back, updating
 * each event in place when the counts match and rebuilding the whole schedule when they do not.
 * do_save runs unload_list, writes the file and flags the main form to reset its schedule. Edits
 * go through a modal frmEventEdit, while skip and delete save at once.
 */
#include "dialogs/scheduleeditor.h"

#include "data/common.h"
#include "data/conversion.h"
#include "data/dateparse.h"
#include "data/events.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/prompt.h"
#include "dialogs/eventedit.h"
#include "engine/globals.h"
#include "views/mainform.h"

#include <QAction>
#include <QMdiSubWindow>
#include <QResizeEvent>

namespace rln {

namespace {

const QString kFormName = QStringLiteral("frmSchedule");
// The row icon is the only place a row keeps its skip state, so unload_list reads it back from
// there.
const QString kSkip = QStringLiteral("Skip");

// A time cell as a time of day; an empty one is midnight.
std::optional<Date> cellTime(const QString& text)
{
    if (text.isEmpty())
        return Date();
    return parseDate(text);
}

// Minutes since midnight, ignoring the date. For example, 07:30 gives 450.
int minuteOfDay(Date d) { return d.timePart().hour() * 60 + d.timePart().minute(); }

} // namespace

frmSchedule::frmSchedule(QWidget* parent)
    : ListEditorWindow(kFormName,
                       {QStringLiteral("ID"), QStringLiteral("Days"), QStringLiteral("Time"), QStringLiteral("Client"),
                        QStringLiteral("Function"), QStringLiteral("Command")},
                       {1.0 / 11, 1.0 / 11, 1.0 / 11, 1.0 / 8, 1.0 / 8, 1.0 / 5}, 2, parent)
{
    setWindowTitle(QStringLiteral("Schedule Editor"));
    for (int i : {6, 7})
        popupItems[i]->setVisible(false);
    // Registers this window globally. The destructor clears the pointer only if it still points
    // here, so a newer window's entry is never erased.
    engine::gScheduleView = this;
}

frmSchedule::~frmSchedule()
{
    if (engine::gScheduleView == this)
        engine::gScheduleView = nullptr;
}

void frmSchedule::Form_Load()
{
    m_loaded = true;
    load_list();
    applyColumnWidths();
}

void frmSchedule::resizeEvent(QResizeEvent* event)
{
    ListEditorWindow::resizeEvent(event);
    // Inside an MDI frame the frame's state is traced: 1 minimised, 2 maximised, 0 otherwise.
    const QWidget* frame = qobject_cast<QMdiSubWindow*>(parentWidget()) ? parentWidget() : this;
    const int state = frame->isMinimized() ? 1 : frame->isMaximized() ? 2 : 0;
    trace(QStringLiteral("Schedule form resize, window State: ") + QString::number(state));
}

void frmSchedule::load_list()
{
    setCursor(Qt::WaitCursor);
    clearRows();
    if (mySchedule) {
        // Large pictures while the list is short.
        ListView1->setIconSize(mySchedule->Count() < 11 ? QSize(32, 32) : QSize(16, 16));
        // Rows are numbered from 1 in schedule order, and the row key is "K" followed by the ID
        // text.
        int i = 0;
        for (const EventPtr& e : *mySchedule) {
            ++i;
            traced(QStringLiteral("Filling the schedule: "), [&] {
                ListRow r;
                r.id = idText(i);
                r.key = QStringLiteral("K") + r.id;
                r.icon = e->SkipField() ? kSkip : func_keyword(e->sFunction());
                // A start time with serial 0 or less shows as an empty cell, which cellTime later
                // reads as midnight.
                r.cells = {e->sDays(),
                           e->dStartTime().serial() > 0 ? formatDate(e->dStartTime(), QStringLiteral("hh:nn")) : QString(),
                           e->sClient(), e->sFunction(), e->sCommand()};
                insertRow(i, r);
            });
        }
    }
    fitColumns();
    unsetCursor();
}

void frmSchedule::unload_list()
{
    if (!mySchedule)
        return;
    // Rows were added or removed, so the schedule is rebuilt from all rows in list order. A time
    // cell that yields no value becomes Date().
    if (rowCount() != mySchedule->Count()) {
        trace(QStringLiteral("unload: redoing schedule..."));
        mySchedule->EraseAll();
        for (int r = 1; r <= rowCount(); ++r)
            traced(QStringLiteral("unload: row ") + QString::number(r) + QStringLiteral(": "), [&] {
                mySchedule->Add(cell(r, 1), cellTime(cell(r, 2)).value_or(Date()), cell(r, 3), cell(r, 4), cell(r, 5),
                                rowIcon(r) == kSkip);
            });
        return;
    }
    // With equal counts, row i updates the i-th event in place, field by field, including its skip
    // state.
    int i = 0;
    for (const EventPtr& e : *mySchedule) {
        ++i;
        e->setsDays(cell(i, 1));
        // An empty time cell is midnight, whichever event stood here before.
        if (const auto t = cellTime(cell(i, 2)))
            e->setdStartTime(*t);
        e->setsClient(cell(i, 3));
        e->setsFunction(cell(i, 4));
        e->setsCommand(cell(i, 5));
        e->setSkipField(rowIcon(i) == kSkip);
    }
}

bool frmSchedule::do_save()
{
    if (!mySchedule)
        return false;
    unload_list();
    const bool saved = mySchedule->SavetoDisk();
    // What is not in the file stays marked unsaved.
    if (!saved)
        mySchedule->setChanged(true);
    if (myMain)
        myMain->bResetSchedule = true;
    return saved;
}

void frmSchedule::do_revert()
{
    clearRows();
    if (myMain)
        myMain->do_open_collect(myoptions ? myoptions->ScheduleFileName() : QString());
    load_list();
}

bool frmSchedule::openEditor(int index, bool isNew)
{
    frmEventEdit dialog(this);
    dialog.RecordNum = qint16(index);
    dialog.bNewRecord = isNew;
    dialog.bEditFromList = true;
    dialog.mySchedule = mySchedule;
    dialog.myoptions = myoptions;
    dialog.myList = this;
    dialog.myMain = myMain;
    // The dialog gets the same runner, so tests can answer its own modal windows too.
    dialog.modalRunner = modalRunner;
    dialog.Form_Load();
    runModal(modalRunner, dialog);
    // What the dialog wrote into the row shows whole; the other columns stay.
    fitColumns();
    return dialog.result() == QDialog::Accepted;
}

void frmSchedule::do_edit()
{
    const int s = selectedIndex();
    // Index 0 means no row is selected.
    if (s == 0) {
        trace(QStringLiteral("Double click error in List view."));
        return;
    }
    takeCurrentRow();
    openEditor(s, false);
}

void frmSchedule::do_skip()
{
    const QList<int> selected = selectedIndexes();
    if (selected.isEmpty())
        return;
    const int r = selected.first();
    // Toggles the icon. Un-skipping restores the keyword for the Function text in column 4.
    setRowIcon(r, rowIcon(r) != kSkip ? kSkip : func_keyword(cell(r, 4)));
    // The skip state reaches the schedule file at once.
    do_save();
}

void frmSchedule::do_delete()
{
    const int s = selectedIndex();
    if (s == 0)
        return;
    // The row goes first, so do_save sees a changed count and rebuilds the schedule from the
    // remaining rows.
    removeRow(s);
    do_save();
}

void frmSchedule::setCollectionChanged()
{
    if (mySchedule)
        mySchedule->setChanged(true);
}

bool frmSchedule::queryUnload()
{
    if (!mySchedule || !mySchedule->Changed())
        return true;
    if (msg_box(QStringLiteral("Save changes made to the schedule?"), mb::YesNo | mb::Exclamation,
                QStringLiteral("Saving Changes"))
        == mb::Yes)
        // A schedule that could not be written keeps its window.
        return do_save();
    // Declined: the file stays as it was; what the event dialog wrote into
    // the schedule stays in memory, still marked unsaved.
    return true;
}

void frmSchedule::hightlight_event(const cEvent& event)
{
    // Marks every row whose Days text equals the event's exactly and whose time falls on the same
    // minute of day.
    const int wanted = minuteOfDay(event.dStartTime());
    for (int r = 1; r <= rowCount(); ++r)
        traced(QStringLiteral("Highlighting the next event: "), [&] {
            const auto time = cellTime(cell(r, 2));
            if (cell(r, 1) == event.sDays() && time && minuteOfDay(*time) == wanted)
                markSelected(r);
        });
}

} // namespace rln
