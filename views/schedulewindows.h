#pragma once
// The schedule editor and the time entry dialog, in the least form the main
// window needs: the editor lists the schedule and marks the event the
// schedule loop waits for; the time entry takes the next setting time.
#include "engine/scheduleview.h"
#include "views/timeentry.h"

#include <QDialog>
#include <QWidget>

class QTableWidget;

namespace rln {

class COptions;
class MainForm;
class colEvents;

// The schedule editor, a child window of the main window. While it is open
// the schedule loop marks its events in it.
class frmSchedule : public QWidget, public ScheduleView {
    Q_OBJECT
public:
    explicit frmSchedule(QWidget* parent = nullptr);
    ~frmSchedule() override;

    colEvents* mySchedule = nullptr;
    MainForm* myMain = nullptr;
    COptions* myoptions = nullptr;
    // The row (1-based) that Form_Activate selects.
    int RecordNum = 1;

    // Lists the schedule again and selects row RecordNum.
    void Form_Activate();
    // Saves the schedule and asks the main window to take it up again.
    void cmdSave_Click();
    void hightlight_event(const cEvent& event) override;

    QTableWidget* lstEvents = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace rln
