#include "console/systray.h"

#include "console/mainwindow.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace rln {

frmSysTray::frmSysTray(QObject* parent) : QObject(parent) {}

frmSysTray::~frmSysTray() { remove_icon(); }

void frmSysTray::add_icon(int, const QString& tip)
{
    if (!m_icon) {
        m_icon = new QSystemTrayIcon(QIcon(QStringLiteral(":/icons/Rallion.png")), this);
        auto* menu = new QMenu;
        connect(m_icon, &QObject::destroyed, menu, &QObject::deleteLater);
        menu->addAction(QStringLiteral("&Show"), this, &frmSysTray::mnuShow_Click);
        m_icon->setContextMenu(menu);
        connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
                mnuShow_Click();
        });
    }
    m_icon->setToolTip(tip);
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_icon->show();
}

void frmSysTray::remove_icon()
{
    delete m_icon;
    m_icon = nullptr;
}

bool frmSysTray::iconShown() const { return m_icon != nullptr; }

void frmSysTray::mnuShow_Click()
{
    if (frmParent) {
        frmParent->bStartInSystray = false;
        frmParent->bringToFront();
    }
}

} // namespace rln
