#pragma once
// The notification-area icon in its least form: it shows the console's
// icon with a tip, and its Show item (or a double click) brings the main
// window up.
#include <QObject>
#include <QPointer>

class QSystemTrayIcon;

namespace rln {

class frmMDIMain;

class frmSysTray : public QObject {
    Q_OBJECT
public:
    explicit frmSysTray(QObject* parent = nullptr);
    ~frmSysTray() override;

    QPointer<frmMDIMain> frmParent;

    // Puts the icon with its tip in the notification area (once).
    void add_icon(int index, const QString& tip);
    void remove_icon();
    bool iconShown() const;
    // The Show command: the main window comes up.
    void mnuShow_Click();

private:
    QSystemTrayIcon* m_icon = nullptr;
};

} // namespace rln
