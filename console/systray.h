#pragma once
// The notification-area icon of the console (frmSysTray): it shows the
// program's icon with its tip; a left click shows or hides the main window
// (a double click too, as one toggle), and its menu shows or hides the
// window, starts the current function as the Start button does, and ends
// the program. The actions follow the platform's activation reasons, never
// positions or pixel scales.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

class QAction;
class QMenu;

namespace rln {

class frmMDIMain;

class frmSysTray : public QObject {
    Q_OBJECT
public:
    explicit frmSysTray(QObject* parent = nullptr);
    ~frmSysTray() override;

    // The window the icon shows and hides: the main window.
    QPointer<frmMDIMain> frmParent;

    // Adds the icon with the tip (at most 63 characters are kept). A second
    // add while the icon is there is refused; a refusal is reported at
    // severity 1 (a trace line). True when the icon was added. Where the
    // desktop has no notification area yet the icon appears once it has one.
    bool add_icon(int nPicIndex, const QString& sTip);
    // Deletes the icon (the form's unload).
    void remove_icon();
    bool iconShown() const;
    QString tip() const;

    // The platform's report of a mouse action on the icon.
    void activated(QSystemTrayIcon::ActivationReason reason);
    // Shows the main window, or hides it when it is shown.
    void mnuLeftShow_Click();
    // Brings the main window up (a second start, the tests).
    void mnuShow_Click();
    // Starts the current function, or stops the running poll, as the Start
    // button does.
    void mnuStart_Click();
    // Ends the program through the main window's exit sequence.
    void mnuExit_Click();

    QMenu* menu() const { return m_menu; }
    QAction* showAction() const { return m_show; }
    QAction* startAction() const { return m_start; }
    QAction* exitAction() const { return m_exit; }

private:
    void updateMenu();

    QSystemTrayIcon* m_icon = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_show = nullptr;
    QAction* m_start = nullptr;
    QAction* m_exit = nullptr;
    // The last toggle by a click: the double click that follows it is the
    // same gesture.
    QElapsedTimer m_lastClickToggle;
};

} // namespace rln
