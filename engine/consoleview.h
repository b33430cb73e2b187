#pragma once
// What the console's engine shows on the screen, and nothing more: the
// client tree (each client's mark, and its values drawn from its record),
// the control panel's controls, the mouse pointer and the refresh of the
// graph and data windows. The main window gives real widgets; tests give a
// recording view.
#include "engine/enginecore.h"
#include "timeproto/enginehost.h"

#include <QString>

namespace rln {

class ConsoleView {
public:
    virtual ~ConsoleView() = default;

    // ---- the client tree ----
    // The client's node shows the mark. Raises a run-time error when the tree
    // has no node for the client.
    virtual void showClientMark(const QString& clientKey, ClientMark mark) = 0;
    // The engine changed these values of the client's record: the tree shows
    // them again. A client without a node shows nothing.
    virtual void clientChanged(const QString& clientKey, ClientValues values) = 0;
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

    // ---- the data window ----
    // Closes the data window (frmDataList) when it is open.
    virtual void closeDataWindow() = 0;
    // The check mark of the View menu's data-window item.
    virtual void setDataWindowChecked(bool checked) = 0;

    // ---- the client list and the domain's computers ----
    // The View menu item that shows all computers of the domain
    // (mnuViewClientAll) is checked.
    virtual bool clientViewAllChecked() const = 0;
    // Lists the computers of the domain (engine::domainComputers()), merges
    // them into the client list as the display options say and rebuilds the
    // client tree. May take long.
    virtual void List_all(const QString& domain) = 0;
    // The minute tick's re-listing: List_all that asks the user nothing.
    virtual void List_all_unattended(const QString& domain) { List_all(domain); }
    // The name of the domain's first computer whose address is ip, or empty;
    // by default through the engine's provider of the computer list.
    virtual QString enum_computername_wIP(const QString& domain, const QString& ip);
    // With readFile, reads the client list file into the engine's directory
    // first; in every case refills the client combo box and rebuilds the tree
    // from the directory.
    virtual void reload_client_list(bool readFile) = 0;
    // Rebuilds the client tree from the engine's directory.
    virtual void RefreshClientTree() = 0;
};

} // namespace rln
