// The windows the main window opens and closes by name: the function
// dialogs, the schedule editor and the data window as child windows, and
// the options dialog, the relay editor, the client directory, the client
// test window and the tips as windows of their own. One window of each name
// at a time.
#include "console/clienttest.h"
#include "console/mainengine.h"
#include "console/tips.h"
#include "console/mainwindow.h"
#include "data/globals.h"
#include "data/options.h"
#include "dialogs/functiondialogs.h"
#include "dialogs/optionsdialog.h"
#include "dialogs/relaysetup.h"
#include "views/clientwindows.h"
#include "views/datalist.h"
#include "views/schedulewindows.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace rln {

QWidget* frmMDIMain::form(const QString& name) const { return m_forms.value(name).data(); }

QWidget* frmMDIMain::loadForm(const QString& name)
{
    if (QWidget* open = form(name))
        return open;
    QWidget* w = nullptr;
    if (functionDialogNames().contains(name))
        w = newFunctionDialog(name);
    else if (name == QLatin1String("frmSchedule"))
        w = new frmSchedule;
    else if (name == QLatin1String("frmDataList"))
        w = new frmDataList;
    else if (name == QLatin1String("frmRelaySetup"))
        w = new frmRelaySetup(this);
    else if (name == QLatin1String("frmOptions"))
        w = new frmOptions(this);
    else if (name == QLatin1String("frmClientDirectory"))
        w = new frmClientDirectory(this);
    else if (name == QLatin1String("frmServerTest"))
        w = new frmServerTest(this);
    else if (name == QLatin1String("frmTip"))
        w = new frmTip(this);
    if (!w)
        return nullptr;
    // Closing a window unloads it: the next use makes a fresh one.
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->installEventFilter(this);
    m_forms.insert(name, w);
    return w;
}

void frmMDIMain::unloadForm(const QString& name)
{
    QWidget* w = form(name);
    if (!w)
        return;
    if (QMdiSubWindow* sub = subWindowOf(w))
        sub->close();
    else
        w->close();
}

void frmMDIMain::formClosed(QWidget* w)
{
    for (auto it = m_forms.begin(); it != m_forms.end(); ++it)
        if (it.value() == w) {
            m_forms.erase(it);
            return;
        }
}

QMdiSubWindow* frmMDIMain::subWindowOf(QWidget* w) const
{
    if (!w)
        return nullptr;
    for (QMdiSubWindow* sub : mdiArea->subWindowList())
        if (sub->widget() == w && !sub->isHidden())
            return sub;
    return nullptr;
}

QList<QWidget*> frmMDIMain::childForms() const
{
    QList<QWidget*> list;
    // A closed child window is hidden until it is deleted: it counts no more.
    for (QMdiSubWindow* sub : mdiArea->subWindowList())
        if (sub->widget() && !sub->isHidden())
            list << sub->widget();
    return list;
}

void frmMDIMain::showChild(QWidget* w, int state)
{
    QMdiSubWindow* sub = nullptr;
    for (QMdiSubWindow* s : mdiArea->subWindowList())
        if (s->widget() == w)
            sub = s;
    if (!sub) {
        sub = mdiArea->addSubWindow(w);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->setWindowIcon(windowIcon());
    }
    switch (state) {
    case 2: sub->showMaximized(); break;
    case 1: sub->showMinimized(); break;
    default: sub->show(); break;
    }
    mdiArea->setActiveSubWindow(sub);
}

// ---------------------------------------------------------------------------
// The graph and data windows. This program has no graph windows yet: the
// calls that open, redraw and arrange them change nothing but the data window.

void frmMDIMain::start_option_graphs() {}

void frmMDIMain::start_function_graphs(const QString& /*function*/) {}

void frmMDIMain::show_data_view()
{
    if (data::gOptions().DisplayGraphData())
        m_engine->show_data_list();
    else
        unloadForm(QStringLiteral("frmDataList"));
}

void frmMDIMain::redraw_and_arrange()
{
    show_data_view();
    if (!data::gOptions().DisplayOneAct())
        arrangeChildren(m_nArrange);
}

void frmMDIMain::redraw_client_forms()
{
    if (bCboChanged)
        update_start_client(m_cboClientsCtl.text());
    if (auto* data = dynamic_cast<frmDataList*>(form(QStringLiteral("frmDataList"))))
        data->redraw();
}

void frmMDIMain::closeDataWindow() { unloadForm(QStringLiteral("frmDataList")); }

void frmMDIMain::setDataWindowChecked(bool checked) { mnuviewData->setChecked(checked); }

bool frmMDIMain::clientViewAllChecked() const { return mnuViewClientAll->isChecked(); }

} // namespace rln
