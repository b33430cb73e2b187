#pragma once
// The schedule editor frmSchedule: the list editor over the schedule, one
// row per event, with the event edit dialog for adding and editing rows.
// Skip and Delete save the schedule file at once; closing with unsaved
// changes asks, and No leaves the file as it was while the schedule in
// memory keeps the edits, still marked unsaved. While it is open, the
// schedule loop marks the next event in it.
//
// The main window sets mySchedule, myMain and myoptions and shows it.
#include "engine/scheduleview.h"
#include "views/listeditor.h"

namespace rln {

class COptions;
class MainForm;
class colEvents;

class frmSchedule : public ListEditorWindow, public ScheduleView {
    Q_OBJECT
public:
    explicit frmSchedule(QWidget* parent = nullptr);
    ~frmSchedule() override;

    qint16 RecordNum = 0;            // the row Form_Activate selects
    colEvents* mySchedule = nullptr;
    MainForm* myMain = nullptr;      // bResetSchedule after a Save; its schedule-open routine
    COptions* myoptions = nullptr;   // ScheduleFileName; handed on to the event dialog

    void Form_Load() override;
    void load_list() override;
    void unload_list() override;
    bool do_save() override;
    void do_edit() override;
    // Reads the schedule file again through the main window's open routine.
    void do_revert() override;
    void do_skip() override;
    void do_delete() override;
    // Selects the rows of the event (day rule and start time).
    void hightlight_event(const cEvent& event) override;

protected:
    bool openEditor(int index, bool isNew) override;
    void setCollectionChanged() override;
    QIcon rowImage(const QString& key) const override { return actionImage(key); }
    int activationRow() const override { return RecordNum; }
    bool queryUnload() override;
    void resizeEvent(QResizeEvent* event) override;

};

} // namespace rln
