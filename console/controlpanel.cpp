// The control panel: the function and setting-mode buttons, the client
// combo, Start and Stop, the one-action panel and the View and Service
// buttons.
#include "console/clienttreewidget.h"
#include "console/globals.h"
#include "console/mainengine.h"
#include "console/mainwindow.h"
#include "data/clients.h"
#include "data/conversion.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/prompt.h"
#include "data/settingsstore.h"
#include "dialogs/functiondialogs.h"
#include "dialogs/optionsdialog.h"
#include "dialogs/relaysetup.h"
#include "dialogs/scheduleeditor.h"
#include "dialogs/servicecalls.h"
#include "engine/globals.h"
#include "engine/router.h"
#include "engine/timeobj.h"
#include "views/formtools.h"
#include "views/timeentry.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimer>
#include <utility>

namespace rln {

namespace {


// A step whose error is passed over.
template <typename F>
void ignoring(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        data::takeError(e);
        trace(QStringLiteral("Error ignored: ") + data::gErr.description);
        data::gErr.clear();
    }
}


} // namespace

// ---------------------------------------------------------------------------
// Choosing a function

void frmMDIMain::optCntrlFunc_Click(int index)
{
    COptions& o = data::gOptions();
    QString old;
    QString letter, name, description;
    // The panel chooses anew: it follows no window's stored function now.
    const int shownBefore = std::exchange(m_shownBeforeStored, -1);
    // The function shown again after an edit (the schedule's event, the
    // panel after the options): its graphs are open, and the room stays as
    // the operator left it.
    const bool shownAgain = (std::exchange(m_eventShownAgain, false) || m_keepChildPlaces) && m_engine->bLoading
                            && m_optCntrlFuncCtl.reselected();
    if (!m_engine->bLoading)
        m_engine->armingChanged();
    ignoring([&] { old = o.ControlFunction(); });
    ignoring([&] {
        letter = func_from_index(qint16(index), &name, &description);
        o.setControlFunction(letter);
    });
    ignoring([&] { showFunctionPicture(name); });
    // The windows of the old function close before the graphs of the new
    // one open, so that those stay open.
    ignoring([&] {
        if (!m_engine->bLoading)
            unload_child_forms();
        // A closing function window stores its own letter: the new choice stands.
        o.setControlFunction(letter);
    });
    // Graphs chosen by function: the new function's graphs and its log
    // open. Otherwise the graph and data windows close with the others.
    ignoring([&] {
        if (o.GraphAutoSelect() && !shownAgain)
            redraw_and_arrange();
    });
    ignoring([&] {
        if (!description.isEmpty())
            m_txtCommandCtl.setText(description);
    });
    ignoring([&] {
        if (!frameCommand->isEnabled() || !choiceOpensDialog(index == shownBefore))
            return;
        auto opening = [&](const QString& formName, bool emptyUnlessSame, const QStringList& sameDialog) {
            auto* dialog = qobject_cast<FunctionDialog*>(loadForm(formName));
            if (!dialog)
                return;
            dialog->myMain = this;
            if (formName != QLatin1String("frmPing"))
                dialog->txtCmdStrg = &m_txtCommandCtl;
            dialog->myClients = &myClients();
            dialog->sPassedClient = m_cboClientsCtl.text();
            if (emptyUnlessSame && !sameDialog.contains(old))
                m_txtCommandCtl.setText(QString());
            showChild(dialog, 2);
            m_actionForm = dialog;
        };
        if (letter == QLatin1String("X") && !m_engine->bLoading) {
            auto* relay = qobject_cast<frmRelaySetup*>(loadForm(QStringLiteral("frmRelaySetup")));
            relay->txtCmdStrg = &m_txtCommandCtl;
            if (old != QLatin1String("X"))
                m_txtCommandCtl.setText(QString());
            showInFront(relay);
        } else if (letter == QLatin1String("C")) {
            opening(QStringLiteral("frmRmtCmd"), true, {QStringLiteral("C")});
        } else if (letter == QLatin1String("T") || letter == QLatin1String("S") || letter == QLatin1String("F")) {
            opening(QStringLiteral("frmTimeChk"), true,
                    {QStringLiteral("T"), QStringLiteral("S"), QStringLiteral("F")});
        } else if (letter == QLatin1String("P") || letter == QLatin1String("H")) {
            opening(QStringLiteral("frmPing"), false, {});
        } else if (letter == QLatin1String("W")) {
            opening(QStringLiteral("frmWOL"), true, {QStringLiteral("W")});
        } else if (letter == QLatin1String("D")) {
            opening(QStringLiteral("frmShutdown"), true, {QStringLiteral("D")});
        } else {
            m_actionForm = nullptr;
        }
    });
    ignoring([&] { announceOptionsChanged(); });
    o.setChanged(true);
}

void frmMDIMain::optCntrlFunc_DblClick(int index) { optCntrlFunc_Click(index); }

void frmMDIMain::showFunctionPicture(const QString& name)
{
    m_functionImage = func_keyword(name);
    imgFunc->setPixmap(actionIcon(m_functionImage).pixmap(16, 16));
}

void frmMDIMain::show_stored_function()
{
    COptions& o = data::gOptions();
    const QString letter = o.ControlFunction();
    const int index = func_index(letter);
    if (m_optCntrlFuncCtl.selected() != index) {
        // What the panel showed before it follows the window: showing that
        // again is no new choice (the schedule's event after the window closed).
        if (m_shownBeforeStored < 0)
            m_shownBeforeStored = m_optCntrlFuncCtl.selected();
        QString name;
        ignoring([&] {
            if (index >= 0) {
                func_from_index(qint16(index), &name);
                // The button alone: its handler would open a dialog and close windows.
                m_optCntrlFuncCtl.button(index)->setChecked(true);
            } else if (const int shown = m_optCntrlFuncCtl.selected(); shown >= 0) {
                m_optCntrlFuncCtl.setValue(shown, false);
            }
        });
        ignoring([&] { showFunctionPicture(name); });
        ignoring([&] {
            if (o.GraphAutoSelect() && !o.DisplayOneAct())
                redraw_and_arrange();
        });
    }
    // The argument stays the stored one (the shutdown window stores its
    // own, in the one-action panel's box when it opened from there).
    if (txtCommandBox->text() != o.ControlFuncArgs()) {
        const QSignalBlocker quiet(txtCommandBox);
        txtCommandBox->setText(o.ControlFuncArgs());
    }
}

bool frmMDIMain::choiceOpensDialog(bool showsAgain) const
{
    // The operator's own choice always opens the dialog, and so does the
    // load's.
    if (!m_engine->bLoading || m_activations == 0)
        return true;
    // Code that only shows on the panel what is chosen already (the
    // activation after the options, a schedule's event again) opens nothing;
    // nor does it show again what the panel showed before a function window
    // stored its own function: a dialog the operator closed stays closed
    // (its close stored "T", the schedule's event shows "S" again).
    if (m_panelRefresh || m_optCntrlFuncCtl.reselected() || showsAgain)
        return false;
    // Nor does it cover a window that the operator works in.
    if (QWidget* active = QApplication::activeWindow(); active && active != this)
        return false;
    const QMdiSubWindow* current = mdiArea->currentSubWindow();
    return !current || !current->widget() || qobject_cast<FunctionDialog*>(current->widget());
}

// ---------------------------------------------------------------------------
// Choosing a setting mode

void frmMDIMain::optSetting_Click(int index)
{
    COptions& o = data::gOptions();
    const qint16 old = o.SettingMode();
    if (!m_engine->bLoading)
        m_engine->armingChanged();
    frameCommand->show();
    frameCommand->setEnabled(true);
    frameCommand->setTitle(QStringLiteral("Next"));
    lblSystemTimeLabel->show();
    cmdManualButton->hide();
    m_engine->bEndContinLoop = true;

    auto enterTime = [&](qint16 mode) {
        o.setSettingMode(mode);
        show_run_state(mode);
        if (m_engine->bLoading)
            return;
        frmEnterTime entry(this);
        entry.SettingMode = mode;
        entry.options = &o;
        runModal(entry);
    };
    switch (index) {
    case 0:
        o.setSettingMode(2);
        lblSystemTimeLabel->hide();
        cmdManualButton->show();
        show_run_state(2);
        if (!m_engine->bLoading)
            engine::gTimeObj().setInterruptFlag(true);
        break;
    case 1:
        o.setSettingMode(4);
        break;
    case 2:
        o.setSettingMode(3);
        show_run_state(3);
        break;
    case 3:
        enterTime(1);
        break;
    case 4:
        enterTime(5);
        break;
    case 5:
        o.setSettingMode(6);
        show_run_state(6);
        load_schedule_file();
        break;
    case 6:
        o.setSettingMode(7);
        show_run_state(7);
        m_engine->bEndContinLoop = false;
        break;
    default:
        trace(QStringLiteral("Else, setting mode: ") + QString::number(index));
        break;
    }
    mnuFileStart->setVisible(!cmdManualButton->isHidden());
    if (o.SettingMode() != old) {
        if (m_engine->bLoading)
            return;
        o.setChanged(true);
        announceOptionsChanged();
        if (old == 6) {
            unloadForm(QStringLiteral("frmSchedule"));
            // The windows left behind take the editor's room, the
            // function's dialog in front.
            if (QMdiSubWindow* dialog = subWindowOf(m_actionForm))
                bringForward(dialog);
            arrangeChildren(m_nArrange);
        }
        layout_setting_frames();
    }
    if (!m_engine->bLoading)
        MainRouter(myClients());
}

void frmMDIMain::optSetting_DblClick(int /*index*/) { mnuOptions_Click(1); }

void frmMDIMain::show_run_state(int mode)
{
    cmdStop->hide();
    QString caption;
    bool enabled = true;
    switch (mode) {
    case 1:
    case 3:
    case 5: caption = QStringLiteral("Next"); break;
    case 2: caption = QStringLiteral("Command"); break;
    case 6:
        caption = QStringLiteral("Next");
        enabled = false;
        break;
    case 7:
        caption = QStringLiteral("Running");
        enabled = false;
        break;
    default: return;
    }
    frameCommand->setTitle(caption);
    for (int i = 0; i <= 7; ++i)
        optCntrlFuncButtons[i]->setEnabled(enabled);
    cboClientsBox->setEnabled(enabled);
    cmdStop->setVisible(mode == 7);
    layout_setting_frames();
}

// ---------------------------------------------------------------------------
// Frame stacking

void frmMDIMain::layout_setting_frames()
{
    // The panel's layout stacks the frames, a hidden one taking no room;
    // a frame whose contents changed (Stop shown, another caption) is
    // stacked again at once rather than at the next turn of the loop.
    if (QLayout* stack = controlBody->layout())
        stack->activate();
}

// ---------------------------------------------------------------------------
// Start and Stop

void frmMDIMain::cmdManual_Click() { m_engine->cmdManual_Click(); }

void frmMDIMain::cmdStop_Click() { m_engine->bEndContinLoop = true; }

void frmMDIMain::cboClients_Change() { bCboChanged = true; }

void frmMDIMain::cboClients_DropDown() { bCboChanged = true; }

void frmMDIMain::update_start_client(const QString& sClient)
{
    COptions& o = data::gOptions();
    o.setClientStart(sClient);
    if (sClient != m_sLastClient) {
        o.setChanged(true);
        if (sClient != QLatin1String("<all>")) {
            QTreeWidgetItem* item = m_nodes.value(QStringLiteral("IP") + sClient);
            if (!item) {
                trace(QStringLiteral("upgrade my client, key: ") + sClient + QStringLiteral(",  error: 35601")
                      + QStringLiteral(", Desc: Element not found"));
                return;
            }
            trvClients->setCurrentItem(item);
            trvClients->openNode(item);
        }
    }
    m_sLastClient = sClient;
    bCboChanged = false;
}

// ---------------------------------------------------------------------------
// The one-action panel

void frmMDIMain::cmdCmd_Click(int index)
{
    static const QHash<int, QString> forms{{1, QStringLiteral("frmTimeChk")},
                                           {4, QStringLiteral("frmRmtCmd")},
                                           {7, QStringLiteral("frmPing")},
                                           {8, QStringLiteral("frmWOL")},
                                           {9, QStringLiteral("frmShutdown")}};
    if (!forms.contains(index)) {
        trace(QStringLiteral("cmdCmd Unknown index: ") + QString::number(index));
        return;
    }
    ignoring([&] {
        // The dialog the previous click opened closes, even when it is this one.
        if (m_lastCmdForm) {
            QWidget* previous = m_lastCmdForm;
            m_lastCmdForm = nullptr;
            closeForm(previous);
        }
    });
    ignoring([&] {
        auto* dialog = qobject_cast<FunctionDialog*>(loadForm(forms.value(index)));
        if (!dialog)
            return;
        dialog->myClients = &myClients();
        dialog->myMain = this;
        if (index == 4 || index == 9)
            dialog->txtCmdStrg = &m_txtCmdCtl;
        if (index == 9)
            m_txtCmdCtl.setText(data::gOptions().ControlFuncArgs());
        showChild(dialog, 2);
        m_lastCmdForm = dialog;
        m_actionForm = dialog;
    });
}

// ---------------------------------------------------------------------------
// View and Service buttons

void frmMDIMain::cmdArrange_Click()
{
    const int next = m_nArrange == 0 ? 1 : m_nArrange == 1 ? 2 : 0;
    mnuWindowsArrange_Click(next, true);
}

void frmMDIMain::cmdData_Click()
{
    mnuviewData->setChecked(true);
    COptions& o = data::gOptions();
    o.setDisplayGraphData(true);
    o.setChanged(true);
    m_engine->show_data_list();
    // The log the operator asked for comes up, open or not.
    if (QMdiSubWindow* log = subWindowOf(form(QStringLiteral("frmDataList"))))
        bringForward(log);
    arrangeChildren(1, true);
}

void frmMDIMain::cmdOptions_Click()
{
    if (bCboChanged)
        update_start_client(m_cboClientsCtl.text());
    auto* options = qobject_cast<frmOptions*>(loadForm(QStringLiteral("frmOptions")));
    options->myCli = &myClients();
    options->myMain = this;
    showInFront(options);
}

void frmMDIMain::mnuOptions_Click(int index)
{
    static const QStringList captions{QStringLiteral("&Setting"), QStringLiteral("&Display"), QStringLiteral("&Function"),
                                      QStringLiteral("&Logging"), QStringLiteral("&Graph"),   QStringLiteral("&Clients"),
                                      QStringLiteral("Ser&vice")};
    const QString caption = index >= 1 && index <= mnuOptionsItems.size() ? mnuOptionsItems[index - 1]->text() : QString();
    if (!captions.contains(caption)) {
        beep();
        trace(QStringLiteral("no menu match on: ") + caption);
        return;
    }
    if (bCboChanged)
        update_start_client(m_cboClientsCtl.text());
    auto* options = qobject_cast<frmOptions*>(loadForm(QStringLiteral("frmOptions")));
    options->InitTab = index - 1;
    options->myCli = &myClients();
    options->myMain = this;
    showInFront(options);
}

void frmMDIMain::cmdService_Click() { mnuOptions_Click(7); }

void frmMDIMain::announceOptionsChanged()
{
    if (!console::gServiceRunning)
        return;
    QString reply;
    svc_call_func(QStringLiteral("OPTIONS_CHANGED"), data::gProgramTitle, data::gRegSettingsKey, reply);
}

QStringList frmMDIMain::clientBoxItems() const
{
    QStringList items;
    for (int i = 0; i < cboClientsBox->count(); ++i)
        items << cboClientsBox->itemText(i);
    return items;
}

void frmMDIMain::do_open_collect(const QString& file)
{
    if (!m_engine->do_open_collect(file) || data::gOptions().SettingMode() != 6)
        return;
    // The file read is the schedule the Sched mode runs now: it searches it,
    // as after an event's dialog, rather than wait on for an event of the
    // file it replaced. Entered once the editor has its rows again, as a
    // loop that begins there waits.
    QTimer::singleShot(0, this, [this] {
        if (m_unloaded || data::gOptions().SettingMode() != 6)
            return;
        // The event shown after the search keeps the room as it is.
        m_eventShownAgain = true;
        MainRouter(myClients());
    });
}

// ---------------------------------------------------------------------------
// The schedule editor and closing child windows

void frmMDIMain::load_schedule_file()
{
    const COptions& o = data::gOptions();
    // An open editor's unsaved edit is what the operator works on: the file
    // is not read over it (that dropped the edit without a word).
    const bool editing = form(QStringLiteral("frmSchedule")) && engine::gSchedule().Changed();
    if (editing)
        trace(QStringLiteral("Schedule being edited: the schedule file is not read again"));
    else if (!o.ScheduleFileName().isEmpty())
        m_engine->load_events(o.ScheduleFileName());
    auto* editor = qobject_cast<frmSchedule*>(loadForm(QStringLiteral("frmSchedule")));
    editor->mySchedule = &engine::gSchedule();
    editor->myMain = this;
    editor->myoptions = &data::gOptions();
    editor->modalRunner = [this](QDialog& d) { return runModal(d); };
    // The schedule may have been read again: the rows follow it.
    editor->load_list();
    // Shown again on the panel at a return that keeps the room, the open
    // editor stays where the operator left it, and the view where it stood.
    if (!m_keepChildPlaces || !subWindowOf(editor))
        showChild(editor, 0);
    editor->Form_Activate();
}

void frmMDIMain::unload_child_forms()
{
    // The Client List stays: closing it would drop, unasked, the rows the
    // operator edited and has not saved yet.
    for (QWidget* w : childForms())
        if (w->objectName().size() > 1 && w->objectName() != QLatin1String("frmMDIMain")
            && w->objectName() != QLatin1String("frmClientDirectory"))
            closeForm(w);
}

void frmMDIMain::unload_graph_forms()
{
    QList<QWidget*> all = childForms();
    for (const auto& f : std::as_const(m_forms))
        if (f && !all.contains(f.data()))
            all << f.data();
    for (QWidget* w : all) {
        const QString name = w->objectName();
        if (!name.startsWith(QLatin1String("frmGph")) && !name.startsWith(QLatin1String("frmData")))
            continue;
        closeForm(w);
    }
}

} // namespace rln
