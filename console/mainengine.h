#pragma once
// The console's engine as the main window holds it: the engine class, with
// the two members whose console form also touches the window: the Start
// button stores a changed client choice before it runs, and the time of the
// next setting is shown in the user's short-date form.
#include "engine/consoleengine.h"

namespace rln {

class frmMDIMain;

class MainEngine : public ConsoleEngine {
    Q_OBJECT
public:
    MainEngine(frmMDIMain& window, ConsoleView& view, QObject* parent = nullptr);
    void cmdManual_Click() override;
    void Set_Time_Display(Date next) override;

private:
    frmMDIMain& m_window;
};

} // namespace rln
