/*
 * Gives the engine's Start button and next-setting display the main window's part: a changed
 * client choice is stored before the base handler runs, and the time shows in the user's
 * short-date order.
 */
#include "console/mainengine.h"

#include "console/mainwindow.h"
#include "data/format.h"
#include "data/globals.h"

namespace rln {

MainEngine::MainEngine(frmMDIMain& window, ConsoleView& view, QObject* parent)
    : ConsoleEngine(view, parent), m_window(window)
{
}

void MainEngine::cmdManual_Click()
{
    // Only a press while the caption is not "Stop" stores the changed combo choice first.
    if (cmdManual().caption() != QLatin1String("Stop") && m_window.bCboChanged)
        m_window.update_start_client(cboClients().text());
    ConsoleEngine::cmdManual_Click();
}

void MainEngine::Set_Time_Display(Date next)
{
    // Month-first locales get an explicit m/d/yy date; others use shortDate.
    const QString date = data::gShortDateMDY ? formatDate(next, QStringLiteral("m/d/yy")) : shortDate(next);
    lblSettingTime().setCaption(date + QLatin1Char(' ') + formatDate(next, QStringLiteral("hh:nn:ss")));
}

} // namespace rln
