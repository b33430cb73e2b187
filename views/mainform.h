#pragma once
// What the console's other windows reach of the main window: its public
// refresh flags, which the next activation of the main window carries out,
// the client-list members the options dialog calls, what its dialogs share
// with it (the open-file dialog, modal runs, the service's state), and the
// opening of the options that the graph windows ask for.
#include <QDialog>
#include <QString>
#include <QStringList>

namespace rln {

class FileOpenDialog;

// What a window that opens the client directory offers it (the main window
// and the options dialog): the flag a Save of the directory raises.
class ClientFileOpener {
public:
    virtual ~ClientFileOpener() = default;
    bool bClientsFileChg = false;  // the client list file changed: read it again
    // The directory wrote the list it shows into the file.
    virtual void clientListWritten() { bClientsFileChg = true; }
};

class MainForm : public ClientFileOpener {
public:
    // Refresh requests, carried out (and cleared) at the next activation.
    bool bResetSchedule = false;   // re-activate the schedule editor
    bool bResetPanel = false;      // re-initialise the control panel
    bool bResetGraphs = false;     // redraw and arrange the graph windows
    bool bResetTree = false;       // rebuild the client tree
    bool bClientEdited = false;    // a client was edited in the client editor

    // The client list has changes not yet saved to its file.
    virtual bool clientsChanged() const = 0;
    virtual void setClientsChanged(bool changed) = 0;

    virtual void Clients_Add() = 0;
    virtual void Clients_Remove() = 0;
    virtual void Clients_Save() = 0;
    // Opens the Client List, the main window's child over its client list,
    // whose Save writes that file.
    virtual void openClientList(const QString& fileName) = 0;
    virtual void RefreshClientTree() = 0;
    // The options dialog on the tab of an Options menu item (5: Graph).
    virtual void mnuOptions_Click(int index) = 0;

    // The window's open-file dialog; none without one.
    virtual FileOpenDialog* cdlMain() { return nullptr; }
    // Runs a modal dialog (tests answer it in place of the user).
    virtual int runModal(QDialog& dialog) { return dialog.exec(); }
    // The service program ran when its state was last read (the control
    // panel's set-up, the Service tab): the dialogs then tell it of changed
    // options.
    virtual bool serviceRunning() const { return false; }
    // The service's state as the Service tab read it (status code and text):
    // the control panel shows it and takes it as the service's running.
    virtual void showServiceStatus(qint16 code, const QString& status)
    {
        Q_UNUSED(code);
        Q_UNUSED(status);
    }

    // The items of the client box, "<all>" first (the event dialog's clients).
    virtual QStringList clientBoxItems() const = 0;
    // "OPTIONS_CHANGED" to the service, while it runs.
    virtual void announceOptionsChanged() = 0;
    // The schedule-open routine: a file dialog preset to the file; a file
    // that loads replaces the schedule's events and becomes the schedule file.
    virtual void do_open_collect(const QString& file) = 0;
};

} // namespace rln
