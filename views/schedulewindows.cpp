/*
 * A schedule editor that lists each event of mySchedule in a read-only table, one row per event,
 * rebuilt each time the window is shown. While it exists it is engine::gScheduleView, which the
 * destructor clears only if it still points here, and the schedule loop selects events in it
 * through hightlight_event. Save writes the schedule to disk and raises the main window's
 * bResetSchedule flag; a failure goes to report_error.
 */
#include "views/schedulewindows.h"

#include "data/common.h"
#include "data/events.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/options.h"
#include "engine/globals.h"
#include "views/mainform.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace rln {

frmSchedule::frmSchedule(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmSchedule"));
    setWindowTitle(QStringLiteral("Schedule"));
    // Five columns, matching the five cells Form_Activate builds for each event.
    lstEvents = new QTableWidget(0, 5, this);
    lstEvents->setHorizontalHeaderLabels({QStringLiteral("Days"), QStringLiteral("Start"), QStringLiteral("Client"),
                                          QStringLiteral("Function"), QStringLiteral("Argument")});
    lstEvents->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstEvents->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstEvents->horizontalHeader()->setStretchLastSection(true);
    auto* save = new QPushButton(QStringLiteral("&Save"), this);
    connect(save, &QPushButton::clicked, this, &frmSchedule::cmdSave_Click);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lstEvents);
    layout->addWidget(save, 0, Qt::AlignRight);
    engine::gScheduleView = this;
}

frmSchedule::~frmSchedule()
{
    if (engine::gScheduleView == this)
        engine::gScheduleView = nullptr;
}

void frmSchedule::showEvent(QShowEvent* event)
{
    Form_Activate();
    QWidget::showEvent(event);
}

void frmSchedule::Form_Activate()
{
    // Emptied first, so each activation lists the schedule afresh instead of appending to it.
    lstEvents->setRowCount(0);
    if (!mySchedule)
        return;
    for (const EventPtr& e : *mySchedule) {
        const int row = lstEvents->rowCount();
        lstEvents->insertRow(row);
        const QStringList cells{e->sDays(), formatDate(e->dStartTime(), QStringLiteral("hh:nn:ss")), e->sClient(),
                                e->sFunction(), e->sCommand()};
        for (int col = 0; col < cells.size(); ++col)
            lstEvents->setItem(row, col, new QTableWidgetItem(cells[col]));
    }
    // RecordNum is 1-based: 3 selects table row 2, and a value outside the table selects nothing.
    if (RecordNum >= 1 && RecordNum <= lstEvents->rowCount()) {
        lstEvents->selectRow(RecordNum - 1);
        lstEvents->scrollToItem(lstEvents->item(RecordNum - 1, 0));
    }
}

void frmSchedule::cmdSave_Click()
{
    if (!mySchedule)
        return;
    try {
        mySchedule->SavetoDisk();
        if (myMain)
            myMain->bResetSchedule = true;
    } catch (const std::exception& e) {
        data::takeError(e);
        report_error(2, QStringLiteral("Cannot save the schedule"), data::gErr.number, objectName(),
                     QStringLiteral("cmdSave_Click"), 1);
    }
}

void frmSchedule::hightlight_event(const cEvent& event)
{
    if (!mySchedule)
        return;
    int row = 0;
    for (const EventPtr& e : *mySchedule) {
        // An event matches by identity or by equal days, start, client and function, with the
        // command not compared; the first match wins. Counting rows relies on the table being in
        // schedule order, as Form_Activate builds it.
        if (e.get() == &event || (e->sDays() == event.sDays() && e->dStartTime() == event.dStartTime()
                                  && e->sClient() == event.sClient() && e->sFunction() == event.sFunction())) {
            // A schedule with more events than the table has rows leaves later matches unselected.
            if (row < lstEvents->rowCount())
                lstEvents->selectRow(row);
            return;
        }
        ++row;
    }
}

} // namespace rln
