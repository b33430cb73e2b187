#pragma once
// The notification-area icon of the console (frmSysTray): it shows the
// program's icon with its tip. A press of the left button shows or hides the
// main window, and so does a left double-click (after its first press has
// toggled it, so a double-click leaves the window as it was); a right
// double-click starts the current function as the Start button does. The
// icon has no menu. The platform reports no right double-click: two right
// clicks within the desktop's double-click interval count as one.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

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
    // Brings the main window up (a second start).
    void mnuShow_Click();

private:
    QSystemTrayIcon* m_icon = nullptr;
    // The last right click that did not complete a double-click.
    QElapsedTimer m_lastRightClick;
};

} // namespace rln
