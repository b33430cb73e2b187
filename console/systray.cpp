#include "console/systray.h"

#include "console/mainwindow.h"
#include "data/common.h"

#include <QGuiApplication>
#include <QIcon>
#include <QStyleHints>

namespace rln {

namespace {
// The tip field holds 63 characters and its end.
constexpr int kTipLength = 63;
} // namespace

frmSysTray::frmSysTray(QObject* parent) : QObject(parent) {}

frmSysTray::~frmSysTray() { remove_icon(); }

bool frmSysTray::add_icon(int /*nPicIndex*/, const QString& sTip)
{
    if (m_icon) {
        report_error(1, QStringLiteral("Add icon error"), 0, QStringLiteral("modSysTray"), QStringLiteral("nim_add_icon"),
                     800);
        return false;
    }
    m_icon = new QSystemTrayIcon(QIcon(QStringLiteral(":/icons/Rallion.png")), this);
    m_icon->setToolTip(sTip.left(kTipLength));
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
    delete m_icon;
    m_icon = nullptr;
}

bool frmSysTray::iconShown() const { return m_icon != nullptr; }

QString frmSysTray::tip() const { return m_icon ? m_icon->toolTip() : QString(); }

void frmSysTray::activated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:      // the left button's press
    case QSystemTrayIcon::DoubleClick:  // the left button's double-click
        mnuLeftShow_Click();
        break;
    case QSystemTrayIcon::Context: {
        // A right click; the second within the double-click interval makes
        // a right double-click, and a third begins the next.
        const qint64 interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        if (m_lastRightClick.isValid() && m_lastRightClick.elapsed() <= interval) {
            m_lastRightClick.invalidate();
            if (frmParent && !frmParent->isUnloaded())
                frmParent->cmdManual_Click();
        } else {
            m_lastRightClick.start();
        }
        break;
    }
    default: break;  // the middle button does nothing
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

} // namespace rln
