#include "console/systray.h"

#include "console/mainwindow.h"
#include "data/common.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QStyleHints>

namespace rln {

namespace {
// The tip field holds 63 characters and its end.
constexpr int kTipLength = 63;
} // namespace

frmSysTray::frmSysTray(QObject* parent) : QObject(parent)
{
    m_menu = new QMenu;
    m_menu->setObjectName(QStringLiteral("mnuSysTray"));
    m_show = m_menu->addAction(QStringLiteral("&Show"), this, &frmSysTray::mnuLeftShow_Click);
    m_start = m_menu->addAction(QStringLiteral("S&tart"), this, &frmSysTray::mnuStart_Click);
    m_menu->addSeparator();
    m_exit = m_menu->addAction(QStringLiteral("E&xit"), this, &frmSysTray::mnuExit_Click);
    connect(m_menu, &QMenu::aboutToShow, this, &frmSysTray::updateMenu);
}

frmSysTray::~frmSysTray()
{
    remove_icon();
    delete m_menu;
}

bool frmSysTray::add_icon(int /*nPicIndex*/, const QString& sTip)
{
    if (m_icon) {
        report_error(1, QStringLiteral("Add icon error"), 0, QStringLiteral("modSysTray"), QStringLiteral("nim_add_icon"),
                     800);
        return false;
    }
    m_icon = new QSystemTrayIcon(QIcon(QStringLiteral(":/icons/Rallion.png")), this);
    m_icon->setToolTip(sTip.left(kTipLength));
    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, &frmSysTray::activated);
    m_icon->show();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        trace(QStringLiteral("No notification area yet: the icon appears when there is one"));
    trace(QStringLiteral("Added icon OK to system tray"));
    return true;
}

void frmSysTray::remove_icon()
{
    if (!m_icon)
        return;
    m_icon->hide();
    m_icon->setContextMenu(nullptr);
    delete m_icon;
    m_icon = nullptr;
}

bool frmSysTray::iconShown() const { return m_icon != nullptr; }

QString frmSysTray::tip() const { return m_icon ? m_icon->toolTip() : QString(); }

void frmSysTray::activated(QSystemTrayIcon::ActivationReason reason)
{
    const qint64 doubleClickMs = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        mnuLeftShow_Click();
        m_lastClickToggle.start();
        break;
    case QSystemTrayIcon::DoubleClick:
        // Where the platform reports the click before the double click, the
        // click toggled already.
        if (m_lastClickToggle.isValid() && m_lastClickToggle.elapsed() <= doubleClickMs) {
            m_lastClickToggle.invalidate();
            break;
        }
        mnuLeftShow_Click();
        break;
    default: break;  // the menu opens by itself; other buttons do nothing
    }
}

void frmSysTray::mnuLeftShow_Click()
{
    frmMDIMain* parent = frmParent;
    if (!parent || parent->isUnloaded())
        return;
    if (parent->isVisible() && !parent->isMinimized()) {
        parent->hide();
        return;
    }
    mnuShow_Click();
}

void frmSysTray::mnuShow_Click()
{
    if (frmParent) {
        frmParent->bStartInSystray = false;
        frmParent->bringToFront();
    }
}

void frmSysTray::mnuStart_Click()
{
    if (frmParent && !frmParent->isUnloaded())
        frmParent->cmdManual_Click();
}

void frmSysTray::mnuExit_Click()
{
    if (frmParent && !frmParent->isUnloaded())
        frmParent->close();
}

void frmSysTray::updateMenu()
{
    const bool shown = frmParent && frmParent->isVisible() && !frmParent->isMinimized();
    m_show->setText(shown ? QStringLiteral("&Hide") : QStringLiteral("&Show"));
    if (frmParent)
        m_start->setText(frmParent->cmdManual().caption() == QLatin1String("Stop") ? QStringLiteral("S&top")
                                                                                   : QStringLiteral("S&tart"));
}

} // namespace rln
