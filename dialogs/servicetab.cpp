/*
 * Builds the options dialog's Service tab and handles its controls of the local service. Each
 * button and the five-second timer go through runAlone, which runs one operation at a time and
 * queues clicks that arrive meanwhile. A status request shows the status in the coloured label,
 * starts the refresh timer and sets the Pause and Register captions from the status code. Start,
 * stop, pause and continue show their own result until the next refresh, and report the state read
 * after them through serviceState. Focus on a button shows its help text in the window's status
 * bar and sends it through statusHelp.
 */
#include "dialogs/servicetab.h"

#include "data/globals.h"
#include "data/options.h"
#include "data/prompt.h"
#include "data/registry.h"
#include "data/settingsstore.h"
#include "dialogs/servicecalls.h"
#include "platform/folders.h"
#include "platform/service.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace rln {

namespace {

// Drops the mnemonic markers, so "&Register" gives "Register" and "Re-register" stays as it is.
QString plainCaption(const QPushButton* b)
{
    QString c = b->text();
    c.remove(QLatin1Char('&'));
    return c;
}

} // namespace

// The timer is set up here but not started; the first status request starts it.
ServiceTab::ServiceTab(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ServiceTab"));
    Label2 = new QLabel(QStringLiteral("Service:"), this);
    lblSvcName = new QLabel(kServiceName, this);
    lblSvcNote = new QLabel(QStringLiteral("Control of the ") + kServiceName
                                + QStringLiteral(" service can also be done with systemctl where systemd runs it"),
                            this);
    lblSvcNote->setWordWrap(true);
    lblSvc = new QLabel(QStringLiteral("Status:"), this);
    lblSvcStatus = new QLabel(this);
    lblSvcStatus->setAutoFillBackground(true);
    lblSvcStatus->setFrameShape(QFrame::Panel);
    lblSvcStatus->setMinimumWidth(160);
    cmdSvcStatus = new QPushButton(QStringLiteral("S&tatus"), this);
    cmdSvcStart = new QPushButton(QStringLiteral("St&art"), this);
    cmdSvcStop = new QPushButton(QStringLiteral("St&op"), this);
    cmdSvcPause = new QPushButton(QStringLiteral("Pa&use"), this);
    cmdSvcRegister = new QPushButton(QStringLiteral("&Register"), this);
    // Offers nothing yet: a click changes nothing.
    cmdSvcOpt = new QPushButton(QStringLiteral("Ad&vanced"), this);
    TimerSvc = new QTimer(this);
    TimerSvc->setInterval(kRefreshMs);
    const std::pair<QObject*, const char*> names[] = {
        {lblSvcName, "lblSvcName"},   {lblSvcNote, "lblSvcNote"},     {lblSvcStatus, "lblSvcStatus"},
        {cmdSvcStatus, "cmdSvcStatus"}, {cmdSvcStart, "cmdSvcStart"}, {cmdSvcStop, "cmdSvcStop"},
        {cmdSvcPause, "cmdSvcPause"}, {cmdSvcRegister, "cmdSvcRegister"}, {cmdSvcOpt, "cmdSvcOpt"},
        {TimerSvc, "TimerSvc"},
    };
    for (const auto& [object, name] : names)
        object->setObjectName(QLatin1String(name));

    connect(cmdSvcStatus, &QPushButton::clicked, this, &ServiceTab::cmdSvcStatus_Click);
    connect(cmdSvcStart, &QPushButton::clicked, this, &ServiceTab::cmdSvcStart_Click);
    connect(cmdSvcStop, &QPushButton::clicked, this, &ServiceTab::cmdSvcStop_Click);
    connect(cmdSvcPause, &QPushButton::clicked, this, &ServiceTab::cmdSvcPause_Click);
    connect(cmdSvcRegister, &QPushButton::clicked, this, &ServiceTab::cmdSvcRegister_Click);
    connect(TimerSvc, &QTimer::timeout, this, &ServiceTab::TimerSvc_Timer);
    // Advanced gets no filter, so focusing it shows no help text.
    for (QPushButton* b : {cmdSvcStatus, cmdSvcStart, cmdSvcStop, cmdSvcPause, cmdSvcRegister})
        b->installEventFilter(this);

    auto* grid = new QGridLayout;
    grid->addWidget(Label2, 0, 0);
    grid->addWidget(lblSvcName, 0, 1);
    grid->addWidget(lblSvc, 1, 0);
    grid->addWidget(lblSvcStatus, 1, 1);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {cmdSvcStart, cmdSvcStop, cmdSvcPause, cmdSvcStatus, cmdSvcRegister, cmdSvcOpt})
        buttons->addWidget(b);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->addWidget(lblSvcNote);
    layout->addStretch();
}

void ServiceTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shown again while a control of the tab waits, the control's result
    // comes first; the refresh follows.
    if (!m_busy)
        cmdSvcStatus_Click();
}

// The Register help follows the caption the button shows at the time, "Register" or "Re-register".
// Advanced and any other button get an empty text.
QString ServiceTab::helpText(QPushButton* button) const
{
    const QString name = lblSvcName->text();
    if (button == cmdSvcRegister)
        return registerHelp(plainCaption(cmdSvcRegister));
    if (button == cmdSvcStop)
        return QStringLiteral("Stop the ") + name + QStringLiteral(" service");
    if (button == cmdSvcPause)
        return QStringLiteral("Suspend the ") + name + QStringLiteral(" service");
    if (button == cmdSvcStart)
        return QStringLiteral("Start the ") + name + QStringLiteral(" service");
    if (button == cmdSvcStatus)
        return QStringLiteral("Check if the ") + name + QStringLiteral(" service is running");
    return QString();
}

// The caption becomes a verb by an added "s": "Register" gives "Registers the ...", "Re-register"
// gives "Re-registers the ...".
QString ServiceTab::registerHelp(const QString& caption)
{
    return caption
           + QStringLiteral("s the Synclane service: writes its registration record and, where systemd runs it, enables "
                            "its unit");
}

QStringList ServiceTab::helpTexts() const
{
    // Both Register captions are listed because the text depends on the caption. Pause's help
    // stays the same when its caption reads Continue, so one entry covers it.
    QStringList texts{registerHelp(QStringLiteral("Register")), registerHelp(QStringLiteral("Re-register"))};
    for (QPushButton* b : {cmdSvcStatus, cmdSvcStart, cmdSvcStop, cmdSvcPause})
        texts << helpText(b);
    return texts;
}

// The dialog's "pnlStatus" is searched for among all descendants of the window and may be a status
// bar or a label. The signal is emitted even when no such child exists. The event is passed on, so
// focus still changes normally.
bool ServiceTab::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        if (auto* b = qobject_cast<QPushButton*>(watched)) {
            const QString text = helpText(b);
            if (QObject* bar = window()->findChild<QObject*>(QStringLiteral("pnlStatus"))) {
                if (auto* status = qobject_cast<QStatusBar*>(bar))
                    status->showMessage(text);
                else if (auto* label = qobject_cast<QLabel*>(bar))
                    label->setText(text);
            }
            emit statusHelp(text);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The stored code is what statusCode returns.
void ServiceTab::showResult(const QString& text, qint16 code)
{
    m_code = code;
    lblSvcStatus->setText(text);
    const qint32 rgb = status_color(code);
    QPalette p = lblSvcStatus->palette();
    // Unpacks the colour in status_color's byte order: the low byte is red, the next green, the
    // third blue. For example, 0x0000FF gives red 255, green 0, blue 0.
    p.setColor(QPalette::Window, QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF));
    lblSvcStatus->setPalette(p);
}

void ServiceTab::runAlone(const std::function<void()>& operation)
{
    // A click while another operation waits (the service control manager's
    // answer, a box) runs once that one has ended: the refresh and the
    // buttons never run over each other, and no click is lost.
    if (m_busy) {
        m_waiting.push_back(operation);
        return;
    }
    // The flag is set before the operation runs, so any click or tick that arrives during it is
    // queued rather than run inside it.
    m_busy = true;
    operation();
    // The queue is drained while the flag stays set, so operations queued by the ones being
    // drained also wait their turn.
    while (!m_waiting.empty()) {
        const std::function<void()> next = std::move(m_waiting.front());
        m_waiting.pop_front();
        next();
    }
    m_busy = false;
}

// A control: the hourglass shows while it waits and lasts until the next
// refresh; the state the control brought is reported at once.
void ServiceTab::control(const std::function<QString(qint16&)>& call)
{
    runAlone([this, call] {
        window()->setCursor(Qt::WaitCursor);
        // Starts at 3, so a call that leaves the code unset reads as a failure.
        qint16 code = 3;
        const QString text = call(code);
        showResult(text, code);
        reportState();
    });
}

// The label is left alone here, so it keeps the control's result until the timer's next refresh
// while listeners get the fresh state.
void ServiceTab::reportState()
{
    qint16 code = 3;
    const QString text = ServiceStatus(QString(), lblSvcName->text(), code);
    emit serviceState(code, text);
}

void ServiceTab::cmdSvcStatus_Click()
{
    // The first status request (a click or the tab being shown) starts the five-second refresh.
    runAlone([this] {
        if (!TimerSvc->isActive())
            TimerSvc->start();
        qint16 code = 3;
        const QString text = ServiceStatus(QString(), lblSvcName->text(), code);
        showResult(text, code);
        // Code 1 (paused) turns Pause into Continue. Code 3 offers Register, and any other code
        // offers Re-register. Start keeps its caption.
        cmdSvcPause->setText(code == 1 ? QStringLiteral("Continue") : QStringLiteral("Pause"));
        cmdSvcRegister->setText(code == 3 ? QStringLiteral("Register") : QStringLiteral("Re-register"));
        emit serviceState(code, text);
    });
}

// Start and Pause continue a paused service by the caption shown at the click.
void ServiceTab::cmdSvcStart_Click()
{
    const QString name = lblSvcName->text();
    // The caption reflects the last refresh, not the service's current state. A service paused
    // since then is started, not continued.
    const bool resume = cmdSvcPause->text() == QLatin1String("Continue");
    control([name, resume](qint16& code) {
        return resume ? ServiceContinue(QString(), name, code) : ServiceStart(QString(), name, code);
    });
}

void ServiceTab::cmdSvcStop_Click()
{
    const QString name = lblSvcName->text();
    control([name](qint16& code) { return ServiceStop(QString(), name, code); });
}

void ServiceTab::cmdSvcPause_Click()
{
    const QString name = lblSvcName->text();
    const bool resume = cmdSvcPause->text() == QLatin1String("Continue");
    control([name, resume](qint16& code) {
        return resume ? ServiceContinue(QString(), name, code) : ServicePause(QString(), name, code);
    });
}

// Only the timer's refresh takes the wait cursor away again. When it skips a tick, the cursor
// stays for at least another five seconds.
void ServiceTab::TimerSvc_Timer()
{
    // The refresh waits for no control: the next one comes in five seconds.
    if (m_busy)
        return;
    cmdSvcStatus_Click();
    window()->unsetCursor();
}

void ServiceTab::cmdSvcRegister_Click()
{
    runAlone([this] { registerService(); });
}

void ServiceTab::registerService()
{
    const QString name = lblSvcName->text();
    // The service program is the one named kServiceName beside this program.
    const QString program = platform::besideProgram(kServiceName);
    // Success says what happened on this system and where the service keeps
    // its files (shared store, client list, logs, trace).
    if (run_registration_shell(name, QStringLiteral("INSTALL"), program)) {
        // The message depends on whether the registration also enabled a systemd unit. If it did,
        // the files are in the unit's program folder; otherwise they are in this program's folder.
        const QString more = systemd_unit_enabled()
            ? QStringLiteral("systemd starts it at boot (unit ") + name + QStringLiteral(".service, enabled); start it now with "
                  "Start or \"systemctl start ") + name + QStringLiteral("\".\r\nIts files are in ")
                  + systemd_service_home() + QLatin1Char('.')
            : QStringLiteral("Its registration record is ") + platform::service::registrationPath(name)
                  + QStringLiteral("; nothing starts it at boot: start it with Start.\r\nIts files are in ")
                  + platform::programFolder() + QLatin1Char('.');
        msg_box(QStringLiteral("The Veltrim Service has been submitted for registration.\r\n") + more, mb::OKOnly,
                data::gProgramTitle);
    } else {
        msg_box(QStringLiteral("The Rallion Service failed to register.\r\n"
                               "Contact the system administrator for assistance."),
                mb::OKOnly, data::gProgramTitle);
    }
    // The program's own options (not the dialog's working copy), so that the
    // service finds them at its first start.
    CreateNewKey(data::gRegOptionsKey, data::gRegHive);
    Registry_Set(data::gRegOptionsKey, data::gOptions());
    // The label keeps its last text, and only listeners learn the state after registering.
    reportState();
}

} // namespace rln
