#pragma once
// What the console's engine shows on the screen, and nothing more: the
// client tree (node images and value texts), the control panel's controls,
// the mouse pointer and the refresh of the graph and data windows. The main
// window gives real widgets; tests give a recording view.
#include "timeproto/enginehost.h"

#include <QString>

namespace rln {

class ConsoleView {
public:
    virtual ~ConsoleView() = default;

    // ---- the client tree ----
    // A client's node has the key "IP" and the client key; its value nodes a
    // prefix ("valdelay", "valcondt", ...) and the client key. Both raise a
    // run-time error when there is no such node, or no such image.
    virtual void setNodeImage(const QString& nodeKey, const QString& image) = 0;
    virtual void setNodeText(const QString& nodeKey, const QString& text) = 0;
    // The number of nodes, the top node included.
    virtual int nodeCount() const = 0;
    virtual bool treeVisible() const = 0;

    // ---- the control panel ----
    virtual TextControl& cboClients() = 0;       // "<all>" or a client key
    virtual CaptionControl& cmdManual() = 0;     // "Start" / "Stop"
    virtual TextControl& txtCommand() = 0;       // the function's argument text
    virtual OptionArray& optCntrlFunc() = 0;     // the function buttons 0..9
    virtual OptionArray& optSetting() = 0;       // the mode buttons, 0 Manual
    virtual CaptionControl& lblSettingTime() = 0;
    virtual CaptionControl& lblSystemTime() = 0;

    // 0 the default pointer, 11 the hourglass.
    virtual void setMousePointer(int shape) = 0;
    // Hands the chosen client and the client list to the open graph and data
    // windows and has them redraw.
    virtual void redraw_client_forms() = 0;
};

} // namespace rln
