#pragma once
// What the schedule loop needs of the schedule editor: marking the event it
// waits for in the editor's list.
namespace rln {

class cEvent;

class ScheduleView {
public:
    virtual ~ScheduleView() = default;
    // Selects the rows of the event; a step that fails is skipped.
    virtual void hightlight_event(const cEvent& event) = 0;
};

} // namespace rln
