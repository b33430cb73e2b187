#include "dialogs/functiondialogs.h"

#include "data/clients.h"
#include "data/common.h"
#include "data/conversion.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/localeprofile.h"
#include "data/options.h"
#include "data/value.h"
#include "engine/consoleengine.h"
#include "engine/domain.h"
#include "engine/router.h"
#include "timeproto/enginehost.h"
#include "views/formtools.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

namespace rln {

namespace {

class ComboFill : public ComboList {
public:
    explicit ComboFill(QComboBox* box) : m_box(box) {}
    void clear() override { m_box->clear(); }
    void addItem(const QString& text) override { m_box->addItem(text); }
    void addItems(const QStringList& texts) override { addComboTexts(m_box, texts); }
    void setText(const QString& text) override { m_box->setEditText(text); }

private:
    QComboBox* m_box;
};

// A label as the ping's caption control.
class LabelText : public CaptionControl {
public:
    explicit LabelText(QLabel* label) : m_label(label) {}
    QString caption() const override { return m_label->text(); }
    void setCaption(const QString& caption) override { m_label->setText(caption); }

private:
    QLabel* m_label;
};

} // namespace

FunctionDialog::Pinger& FunctionDialog::pinger()
{
    static Pinger p;
    return p;
}

void FunctionDialog::setPinger(Pinger p) { pinger() = std::move(p); }

FunctionDialog::FunctionDialog(const QString& name, const QString& title, const QString& letter,
                               const QString& picture, qint32 helpContext, QWidget* parent)
    : QWidget(parent), sFunction(letter), m_title(title), m_helpContext(helpContext)
{
    setObjectName(name);
    setWindowTitle(title);
    setWindowIcon(actionImage(picture));
    auto* outer = new QVBoxLayout(this);
    // The function's picture, as the main window's one-action panel shows it.
    m_header = new QHBoxLayout;
    imgActions = new QLabel(this);
    imgActions->setObjectName(QStringLiteral("imgActions"));
    imgActions->setPixmap(actionImage(func_keyword(func_name_from_code(letter))).pixmap(32, 32));
    imgActions->setFixedSize(32, 32);
    m_header->addWidget(imgActions);
    m_header->addStretch();
    outer->addLayout(m_header);
    m_clientHolder = new QWidget(this);
    m_clientRow = new QHBoxLayout(m_clientHolder);
    m_clientRow->setContentsMargins(0, 0, 0, 0);
    cboClients = new QComboBox(m_clientHolder);
    cboClients->setObjectName(QStringLiteral("cboClients"));
    cboClients->setEditable(true);
    cboClients->setToolTip(QStringLiteral("Choose the client to contact or <all> "));
    cmdCheck = new QPushButton(QStringLiteral("Check"), m_clientHolder);
    cmdCheck->setObjectName(QStringLiteral("cmdCheck"));
    m_clientRow->addWidget(cboClients, 1);
    m_clientRow->addWidget(cmdCheck);
    outer->addWidget(m_clientHolder);
    m_body = new QVBoxLayout;
    outer->addLayout(m_body);
    m_resultRows = new QWidget(this);
    m_results = new QGridLayout(m_resultRows);
    m_results->setContentsMargins(0, 0, 0, 0);
    lblUpDown = newLamp();
    lblUpDown->setObjectName(QStringLiteral("lblUpDown"));
    lblUpDown->hide();
    lblLog = new QLabel(this);
    lblLog->setObjectName(QStringLiteral("lblLog"));
    lblIP = new QLabel(this);
    lblIP->setObjectName(QStringLiteral("lblIP"));
    m_results->addWidget(lblUpDown, 0, 0);
    m_results->addWidget(lblLog, 0, 1);
    m_results->addWidget(lblIP, 0, 2);
    // The results line takes the width, and holds "Success at" and a date
    // on one line: a line that wrapped there moved the rows below it.
    m_results->setColumnStretch(1, 1);
    const Date widest = Date::fromDateTime(QDateTime(QDate(2026, 12, 28), QTime(23, 58, 58)));
    lblLog->setMinimumWidth(lblLog->fontMetrics().horizontalAdvance(QStringLiteral("Success at ") + generalDate(widest)
                                                                     + QStringLiteral(" expired.")));
    outer->addWidget(m_resultRows);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->hide();
    outer->addWidget(ProgressBar1);
    m_room = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
    outer->addItem(m_room);
    auto* bottom = new QHBoxLayout;
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setToolTip(QStringLiteral("Press to cancel any changes and return."));
    bottom->addStretch();
    bottom->addWidget(cmdCancel);
    outer->addLayout(bottom);
    // The status bar along the bottom: the status text, the date and the time.
    pnlStatus = new QStatusBar(this);
    pnlStatus->setObjectName(QStringLiteral("pnlStatus"));
    pnlStatus->setSizeGripEnabled(false);
    pnlStatus->setToolTip(QStringLiteral("Shows current status and instructions."));
    statusPanel = new QLabel(pnlStatus);
    statusPanel->setObjectName(QStringLiteral("statusPanel"));
    datePanel = new QLabel(pnlStatus);
    datePanel->setObjectName(QStringLiteral("datePanel"));
    timePanel = new QLabel(pnlStatus);
    timePanel->setObjectName(QStringLiteral("timePanel"));
    pnlStatus->addWidget(statusPanel, 1);
    pnlStatus->addPermanentWidget(datePanel);
    pnlStatus->addPermanentWidget(timePanel);
    outer->addWidget(pnlStatus);
    showDateTime();
    // Each second, so that a change of the clock shows at once too.
    auto* clock = new QTimer(this);
    clock->setInterval(1000);
    connect(clock, &QTimer::timeout, this, [this] { showDateTime(); });
    clock->start();

    connect(cmdCheck, &QPushButton::clicked, this, [this] { cmdCheck_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    // A choice from the list, or an entry that is finished, is a change of
    // client; a keystroke is not (it would ping every half-typed name).
    // Return in the box finishes the entry and chooses it as well: one change.
    // A closing window checks nothing: an entry left unfinished ends as the
    // focus leaves the box on the way out, and a check with its pause run
    // there let events work on the window in the middle of its close.
    // The check runs once the event that finished the entry is done: a press
    // on a button that took the focus from the box reaches its button first
    // (run inside the focus change, its pause let the release in before the
    // press, and the click was lost).
    auto entered = [this] {
        if (m_closing)
            return;
        if (clientText() != m_enteredClient) {
            m_enteredClient = clientText();
            ++m_checksDue;
            QMetaObject::invokeMethod(this, [this] { checkEnteredClient(); }, Qt::QueuedConnection);
        }
    };
    connect(cboClients, &QComboBox::activated, this, entered);
    connect(cboClients->lineEdit(), &QLineEdit::editingFinished, this, entered);
}

FunctionDialog::~FunctionDialog()
{
    // The children go after this part of the window: a focus lost on the way
    // must not reach it.
    QObject::disconnect(cboClients->lineEdit(), nullptr, this, nullptr);
    QObject::disconnect(cboClients, nullptr, this, nullptr);
}

QString FunctionDialog::clientText() const { return cboClients->currentText(); }

void FunctionDialog::keepRoom(QWidget* w)
{
    QSizePolicy policy = w->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    w->setSizePolicy(policy);
}

void FunctionDialog::addConfirmationRow(std::initializer_list<QWidget*> indicators)
{
    auto* row = new QHBoxLayout;
    for (QWidget* w : indicators) {
        w->hide();
        keepRoom(w);
        row->addWidget(w);
    }
    row->addStretch();
    m_results->addLayout(row, m_results->rowCount(), 0, 1, -1);
}

void FunctionDialog::addFunctionOption(const QString& caption)
{
    // The dialog's only function: the option stands chosen.
    optCommand = new QRadioButton(caption, this);
    optCommand->setObjectName(QStringLiteral("optCommand"));
    optCommand->setChecked(true);
    m_header->insertWidget(1, optCommand);
}

QGroupBox* FunctionDialog::frameAround(QWidget* holder, const QString& name, const QString& caption)
{
    auto* frame = new QGroupBox(caption, this);
    frame->setObjectName(name);
    delete layout()->replaceWidget(holder, frame);
    auto* inside = new QVBoxLayout(frame);
    inside->addWidget(holder);
    return frame;
}

QGroupBox* FunctionDialog::frameClientRow(const QString& name, const QString& caption)
{
    return frameAround(m_clientHolder, name, caption);
}

QGroupBox* FunctionDialog::frameResultRows(const QString& name, const QString& caption)
{
    return frameAround(m_resultRows, name, caption);
}

namespace {

// The locale's time without its seconds, as a status bar's time panel shows it.
QString timeWithoutSeconds(Date value)
{
    const LocaleProfile& lp = LocaleProfile::current();
    QString pattern = lp.longTimePattern;
    const qsizetype seconds = pattern.indexOf(QLatin1Char('s'));
    if (seconds >= 0) {
        qsizetype end = seconds;
        while (end < pattern.size() && pattern[end] == QLatin1Char('s'))
            ++end;
        // The separator before the seconds goes with them.
        qsizetype start = seconds;
        while (start > 0 && !QStringLiteral("hHmt").contains(pattern[start - 1]))
            --start;
        pattern.remove(start, end - start);
    }
    return formatWindowsPattern(value, pattern, lp);
}

} // namespace

void FunctionDialog::showDateTime()
{
    const Date t = now();
    const QString date = shortDate(t);
    const QString time = timeWithoutSeconds(t);
    if (datePanel->text() != date)
        datePanel->setText(date);
    if (timePanel->text() != time)
        timePanel->setText(time);
}

QLabel* FunctionDialog::newLamp()
{
    // As tall as a line of text and half again as wide, whatever room the
    // window has to give.
    auto* lamp = new QLabel(this);
    lamp->setAutoFillBackground(true);
    lamp->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    const int height = fontMetrics().height();
    lamp->setFixedSize(height * 3 / 2, height);
    return lamp;
}

bool FunctionDialog::event(QEvent* event)
{
    // F1 is this window's help, not the main window's around it.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void FunctionDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        show_help(m_helpContext);
        return;
    }
    QWidget::keyPressEvent(event);
}

void FunctionDialog::appendOutput(const QString& text)
{
    if (!txtOut)
        return;
    // Lines are cut at kOutputLineMax characters: a text without line ends
    // would otherwise grow one paragraph that is laid out anew, whole, with
    // every segment added to it.
    QTextCursor cursor = txtOut->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    qsizetype used = cursor.block().length() - 1;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        const bool lineEnd = end >= 0;
        if (!lineEnd)
            end = text.size();
        QStringView line = QStringView(text).mid(start, end - start);
        if (lineEnd && line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        while (!line.isEmpty()) {
            if (used >= kOutputLineMax) {
                cursor.insertBlock();
                used = 0;
            }
            const QStringView piece = line.left(kOutputLineMax - used);
            cursor.insertText(piece.toString());
            used += piece.size();
            line = line.mid(piece.size());
        }
        if (!lineEnd)
            break;
        cursor.insertBlock();
        used = 0;
        start = end + 1;
    }
    cursor.endEditBlock();
    txtOut->setTextCursor(cursor);
}

void FunctionDialog::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_loaded) {
        m_loaded = true;
        Form_Load();
    }
}

void FunctionDialog::Form_Load()
{
    const COptions& o = data::gOptions();
    try {
        if (myClients) {
            ComboFill fill(cboClients);
            myClients->fill_cbo(fill, o.ClientKeyType(), o.ClientStart());
        } else {
            cboClients->setEditText(o.ClientStart());
        }
    } catch (const std::exception& e) {
        data::takeError(e);
        data::gErr.clear();
    }
    loadDialog();
    // The preselected client is checked at once.
    m_enteredClient = clientText();
    clientChanged();
    if (m_closing)
        return;
    if (!sPassedClient.isEmpty()) {
        cboClients->setEditText(sPassedClient);
        sPassedClient.clear();
        m_enteredClient = clientText();
        clientChanged();
        if (m_closing)
            return;
    }
    loadDone();
}

void FunctionDialog::checkEnteredClient()
{
    if (!m_closing)
        clientChanged();
    if (--m_checksDue > 0 || !m_afterCheck)
        return;
    const std::function<void()> action = std::exchange(m_afterCheck, nullptr);
    if (!m_closing)
        action();
}

void FunctionDialog::connectAction(QPushButton* button, std::function<void()> action)
{
    // Clicked while the check of a client just entered is due or runs, the
    // action starts when that check has ended, on the client it checked:
    // run inside the check's pause, its result line was emptied by the
    // check going on.
    connect(button, &QPushButton::clicked, this, [this, action = std::move(action)] {
        if (m_checksDue > 0)
            m_afterCheck = action;
        else
            action();
    });
}

void FunctionDialog::clientChanged()
{
    if (!reset_display())
        return;
    cmdCheck_Click();
    if (m_closing)
        return;
    if (!captionPrefix().isEmpty())
        setWindowTitle(captionPrefix() + clientText());
}

void FunctionDialog::closeEvent(QCloseEvent* event)
{
    // A wait in progress ends at its next cycle and touches nothing more.
    bStop = true;
    m_closing = true;
    COptions& o = data::gOptions();
    o.setClientStart(clientText());
    o.setControlFunction(sFunction);
    o.setChanged(true);
    QWidget::closeEvent(event);
}

void FunctionDialog::storeFunction(const QString& letter, bool oneClient, const std::optional<QString>& args,
                                   const QString& action)
{
    COptions& o = data::gOptions();
    if (oneClient && engine())
        engine::note_poll_taken_over(takeOverText(action));
    o.setControlFunction(letter);
    if (oneClient)
        set_control_mode(o, ControlMode::OneClient);
    if (args)
        o.setControlFuncArgs(*args);
    o.setChanged(true);
    emit functionStored();
}

QString FunctionDialog::takeOverText(const QString& action) const
{
    return QStringLiteral("the ") + m_title + QStringLiteral(" dialog's ") + action;
}

void FunctionDialog::setLamp(QLabel* label, Lamp lamp)
{
    if (label == lblUpDown)
        m_lamp = lamp;
    QPalette p = label->palette();
    switch (lamp) {
    case Lamp::Idle: p.setColor(QPalette::Window, palette().color(QPalette::Button)); break;
    case Lamp::Answered: p.setColor(QPalette::Window, QColor(128, 255, 128)); break;
    case Lamp::NoAnswer: p.setColor(QPalette::Window, QColor(255, 128, 128)); break;
    }
    label->setPalette(p);
}

bool FunctionDialog::reset_display()
{
    lblLog->clear();
    if (objectName() != QLatin1String("frmWOL"))
        lblIP->clear();
    setLamp(lblUpDown, Lamp::Idle);
    resetIndicators();
    return pauseMs(100);
}

PingOutcome FunctionDialog::ping(const QString& target, QLabel* result)
{
    LabelText status(result ? result : lblLog);
    LabelText address(lblIP);
    if (pinger())
        return pinger()(target, status, address);
    return one_act_ping_outcome(target, status, address);
}

bool FunctionDialog::namesAllClients(const QString& target) const
{
    if (target != QLatin1String("<all>"))
        return false;
    // "<all>" is no computer: nothing is pinged and no lamp is lit.
    lblLog->clear();
    lblIP->clear();
    lblUpDown->hide();
    return true;
}

void FunctionDialog::cmdCheck_Click()
{
    const QString target = checkTarget();
    if (namesAllClients(target))
        return;
    lblUpDown->show();
    if (!reset_display())
        return;
    setLamp(lblUpDown, ping(target) == PingOutcome::Answered ? Lamp::Answered : Lamp::NoAnswer);
}

bool FunctionDialog::pauseMs(int ms)
{
    PauseMs(ms);
    return !m_closing;
}

bool FunctionDialog::pauseSeconds(int seconds)
{
    Pause(seconds);
    return !m_closing;
}

EngineCore* FunctionDialog::engine() const { return dynamic_cast<EngineCore*>(timeproto::gHostForm); }

ConsoleEngine* FunctionDialog::consoleEngine() const { return dynamic_cast<ConsoleEngine*>(timeproto::gHostForm); }

qint16 FunctionDialog::wait_cycles(const QString& text)
{
    const double number = roundHalfEven(val(text));
    qint16 cycles = number > 32767.0 ? qint16(32767) : number < -32768.0 ? qint16(-32768) : qint16(number);
    return cycles < 1 ? qint16(30) : cycles;
}

void FunctionDialog::showProgress(int cycle, int cycles)
{
    ProgressBar1->setValue(cycles > 0 ? qBound(0, int(double(cycle) / cycles * 100.0), 100) : 0);
}

bool FunctionDialog::recordShows(const cClient& record, const QString& target, const QString& address,
                                 bool withMac) const
{
    const QString ip = record.sIPAddr();
    if (!ip.isEmpty() && (ip == target || (!address.isEmpty() && ip == address)))
        return true;
    if (!record.sKey().isEmpty() && record.sKey() == target)
        return true;
    if (withMac && myClients && !record.sMACaddr().isEmpty()) {
        const ClientPtr entry = target.isEmpty() ? ClientPtr() : myClients->find(target);
        if (entry && entry->sMACaddr() == record.sMACaddr())
            return true;
    }
    return false;
}

bool FunctionDialog::domainPresenceBecame(DomainWatch& watch, const QString& target, bool wanted)
{
    QString address = target;
    if (!is_IP_address(target))
        address = resolve_host(target);
    qint16 count = 0;
    const std::optional<bool> listed = domain_lists_address(data::gOptions().DomainName(), address, &count);
    if (!listed)
        return false;
    if (!watch.first) {
        watch.first = *listed;
        watch.firstCount = count;
        return false;
    }
    if (*watch.first == wanted || *listed != wanted)
        return false;
    trace(QStringLiteral("Count is different, before: ") + QString::number(watch.firstCount) + QStringLiteral(", now: ")
          + QString::number(count));
    return true;
}

// ---------------------------------------------------------------------------

namespace {
struct DialogKind {
    const char* name;
    FunctionDialog* (*make)(QWidget*);
};
const DialogKind kKinds[] = {
    {"frmTimeChk", [](QWidget* p) -> FunctionDialog* { return new frmTimeChk(p); }},
    {"frmRmtCmd", [](QWidget* p) -> FunctionDialog* { return new frmRmtCmd(p); }},
    {"frmShutdown", [](QWidget* p) -> FunctionDialog* { return new frmShutdown(p); }},
    {"frmWOL", [](QWidget* p) -> FunctionDialog* { return new frmWOL(p); }},
    {"frmPing", [](QWidget* p) -> FunctionDialog* { return new frmPing(p); }},
};
} // namespace

FunctionDialog* newFunctionDialog(const QString& name, QWidget* parent)
{
    for (const DialogKind& k : kKinds)
        if (name == QLatin1String(k.name))
            return k.make(parent);
    return nullptr;
}

const QStringList& functionDialogNames()
{
    static const QStringList names = [] {
        QStringList n;
        for (const DialogKind& k : kKinds)
            n << QString::fromLatin1(k.name);
        return n;
    }();
    return names;
}

} // namespace rln
