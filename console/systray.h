#pragma once
// The notification-area icon of the console (frmSysTray): it shows the
// program's icon with its tip. A press of the left button shows or hides the
// main window, and so does a left double-click (after its first press has
// toggled it, so a double-click leaves the window as it was); a right
// double-click, as the platform counts one, starts the current function as
// the Start button does. No other mouse action does anything, and the icon
// has no menu.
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

    // Shows the main window, or hides it when it is shown; a minimised
    // window is first restored to the normal state (and so is then hidden).
    void mnuLeftShow_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The platform's mouse messages on the icon as they reach the handler
    // (Other: the middle button's).
    enum class MouseMessage { LeftDown = 513, LeftDoubleClick = 515, RightDown = 516, RightDoubleClick = 518, Other };
    // The icon's callback: what each mouse message does.
    void picIcon_MouseMove(MouseMessage message);
    void activated(QSystemTrayIcon::ActivationReason reason);
    // The Start button's click, run from the event loop: the mouse event
    // that asked for it is finished by then, whatever the run does.
    void startCurrentFunction();

    QSystemTrayIcon* m_icon = nullptr;
};

} // namespace rln
