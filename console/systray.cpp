#include "console/systray.h"

#include "console/mainwindow.h"
#include "data/common.h"

#include <QApplication>
#include <QIcon>
#include <QMouseEvent>

namespace rln {

namespace {
// The tip field holds 63 characters and its end.
constexpr int kTipLength = 63;
// Qt's own widget for an icon embedded in an X notification area (XEmbed)
// has this name, by which the X platform docks it. Qt turns the second press
// of a double-click into a double-click event there and reports only the
// left button's: the right button's is taken from the widget's events.
constexpr QLatin1String kEmbeddedIconName("QSystemTrayIconSys");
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
    // The embedded icon's widget comes and goes with the notification area.
    qApp->installEventFilter(this);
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
    qApp->removeEventFilter(this);
    m_icon->hide();
    delete m_icon;
    m_icon = nullptr;
}

bool frmSysTray::iconShown() const { return m_icon != nullptr; }

QString frmSysTray::tip() const { return m_icon ? m_icon->toolTip() : QString(); }

bool frmSysTray::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick
        && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton && watched->isWidgetType()
        && watched->objectName() == kEmbeddedIconName) {
        picIcon_MouseMove(MouseMessage::RightDoubleClick);
        return true;
    }
    return false;
}

void frmSysTray::activated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger: picIcon_MouseMove(MouseMessage::LeftDown); break;
    case QSystemTrayIcon::DoubleClick: picIcon_MouseMove(MouseMessage::LeftDoubleClick); break;
    case QSystemTrayIcon::Context: picIcon_MouseMove(MouseMessage::RightDown); break;
    default: picIcon_MouseMove(MouseMessage::Other); break;
    }
}

void frmSysTray::picIcon_MouseMove(MouseMessage message)
{
    switch (message) {
    case MouseMessage::LeftDown:
    case MouseMessage::LeftDoubleClick: mnuLeftShow_Click(); break;
    case MouseMessage::RightDoubleClick:
        QMetaObject::invokeMethod(this, &frmSysTray::startCurrentFunction, Qt::QueuedConnection);
        break;
    default: break;  // a right press alone, the middle button
    }
}

void frmSysTray::startCurrentFunction()
{
    if (frmParent && !frmParent->isUnloaded())
        frmParent->cmdManual_Click();
}

void frmSysTray::mnuLeftShow_Click()
{
    frmMDIMain* parent = frmParent;
    if (!parent || parent->isUnloaded())
        return;
    if (parent->isMinimized()) {
        parent->bStartInSystray = false;
        parent->setWindowState(Qt::WindowNoState);
    }
    // The window manager puts a window it maps anew in front. Asking for
    // the focus as well would take it out of the minimised state that the
    // first activation after a start behind the icon puts it in.
    parent->setVisible(!parent->isVisible());
}

} // namespace rln
