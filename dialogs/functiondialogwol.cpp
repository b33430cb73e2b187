// frmWOL: wakes one client with two Wake-on-LAN packets and waits for proof
// that it came up: its ping answers, its module's heartbeat arrives, or the
// domain starts to list it.
#include "data/clients.h"
#include "data/common.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/prompt.h"
#include "data/settingsstore.h"
#include "data/value.h"
#include "dialogs/functiondialogs.h"
#include "dialogs/macbytebox.h"
#include "engine/consoleengine.h"
#include "engine/lastresults.h"
#include "views/helppages.h"

#include <algorithm>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

namespace rln {

namespace {

QString remembered(const QString& item)
{
    // Values are stored per item under the program's "Settings" section, each key prefixed with
    // "frmWOL" (for example "frmWOLMAC").
    return GetSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("frmWOL") + item);
}

void remember(const QString& item, const QString& value)
{
    // A failing save is reported through takeError and gErr is cleared, so closing goes on and
    // later error checks do not see it.
    try {
        SaveSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("frmWOL") + item, value);
    } catch (const std::exception& e) {
        data::takeError(e);
        data::gErr.clear();
    }
}

// Accepts whatever QChar::isDigit accepts plus a to f in either case.
bool isHexDigit(QChar c) { return c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')); }

} // namespace

frmWOL::frmWOL(QWidget* parent)
    : FunctionDialog(QStringLiteral("frmWOL"), QStringLiteral("Wake on LAN"), QStringLiteral("W"),
                     QStringLiteral("Run"), views::kHelpWakeOnLan, parent)
{
    frameClientRow(QStringLiteral("Frame3"), QStringLiteral("Select"));
    auto* frameWOL = new QGroupBox(QStringLiteral("Options"), this);
    frameWOL->setObjectName(QStringLiteral("frameWOL"));
    auto* grid = new QGridLayout(frameWOL);
    optCommand = new QRadioButton(QStringLiteral("Wake on &LAN"), frameWOL);
    optCommand->setObjectName(QStringLiteral("optCommand"));
    optCommand->setChecked(true);
    grid->addWidget(optCommand, 0, 0, 1, 7);
    txtBcast = new QLineEdit(frameWOL);
    txtLcl = new QLineEdit(frameWOL);
    txtRmt = new QLineEdit(frameWOL);
    grid->addWidget(new QLabel(QStringLiteral("Broadcast IP:"), frameWOL), 1, 0);
    grid->addWidget(txtBcast, 1, 1, 1, 6);
    grid->addWidget(new QLabel(QStringLiteral("Local Adapter IP:"), frameWOL), 2, 0);
    grid->addWidget(txtLcl, 2, 1, 1, 6);
    grid->addWidget(new QLabel(QStringLiteral("MAC address:"), frameWOL), 3, 0);
    for (int i = 0; i < 6; ++i) {
        txtMAC[std::size_t(i)] = new MacByteBox(frameWOL);
        grid->addWidget(txtMAC[std::size_t(i)], 3, 1 + i);
        // The filter selects a box's text when the focus comes to it; see eventFilter.
        txtMAC[std::size_t(i)]->installEventFilter(this);
        if (i < 5)
            connect(txtMAC[std::size_t(i)], &QLineEdit::textEdited, this, [this, i](const QString& text) {
                if (text.size() >= 2)
                    txtMAC[std::size_t(i + 1)]->setFocus();
            });
    }
    grid->addWidget(new QLabel(QStringLiteral("Remote Adapter IP:"), frameWOL), 4, 0);
    grid->addWidget(txtRmt, 4, 1, 1, 6);
    m_body->addWidget(frameWOL);

    auto* frame1 = new QGroupBox(QStringLiteral("Confirmation"), this);
    frame1->setObjectName(QStringLiteral("Frame1"));
    auto* conf = new QHBoxLayout(frame1);
    chkConfirmation = new QCheckBox(QStringLiteral("Get confirmation from target, wait up to "), frame1);
    chkConfirmation->setChecked(true);
    // Seconds here are wait_up's cycles: it pauses one second per pass.
    txtConfirmTime = new QLineEdit(QStringLiteral("60"), frame1);
    txtConfirmTime->setAlignment(Qt::AlignCenter);
    conf->addWidget(chkConfirmation);
    conf->addWidget(txtConfirmTime);
    conf->addWidget(new QLabel(QStringLiteral("seconds."), frame1));
    m_body->addWidget(frame1);

    lblConfirm = new QLabel(QStringLiteral("Confirmation received:"), this);
    chkPing = new QCheckBox(QStringLiteral("Ping"), this);
    chkHeart = new QCheckBox(QStringLiteral("Heartbeat"), this);
    chkNetwork = new QCheckBox(QStringLiteral("Network"), this);
    chkNetwork->setToolTip(QStringLiteral("Computer count on network"));
    // These are hidden until wait_up shows them and clears their checks.
    addConfirmationRow({lblConfirm, chkPing, chkHeart, chkNetwork});
    frameResultRows(QStringLiteral("Frame2"), QStringLiteral("Results"));
    keepRoom(ProgressBar1);

    cmdSend = new QPushButton(QStringLiteral("Send"), this);
    m_body->addWidget(cmdSend);
    connectAction(cmdSend, [this] { cmdSend_Click(); });
}

void frmWOL::loadDialog()
{
    if (ConsoleEngine* e = consoleEngine()) {
        platform::WakeOnLan& control = e->wolSender().control();
        // The sender belongs to the engine, which may send for itself; m_sending lets through only
        // what is reported during this dialog's own do_WOL call.
        connect(&control, &platform::WakeOnLan::sent, this,
                [this](const QString& message, const QString&, const QString&, const QString&) {
                    if (m_sending)
                        ctlKnockbox1_Sent(message);
                });
        connect(&control, &platform::WakeOnLan::error, this, [this](const QString& message) {
            if (m_sending)
                ctlKnockbox1_Error(message);
        });
    }
    if (txtCmdStrg) {
        // The first three characters are dropped and the rest split on '-': part 0 is skipped, 1
        // is the broadcast, 2 the local adapter and 3 to 8 the six MAC bytes, so at least 9 parts
        // are needed.
        const QStringList parts = txtCmdStrg->text().mid(3).split(QLatin1Char('-'));
        if (parts.size() >= 9) {
            txtBcast->setText(parts.at(1));
            txtLcl->setText(parts.at(2));
            for (int i = 0; i < 6; ++i)
                txtMAC[std::size_t(i)]->setText(parts.at(3 + i));
        } else {
            trace(QStringLiteral("Too few ARGS: WOL"));
        }
    }
    if (sPassedClient.isEmpty()) {
        // The frame's first client change runs next; the remembered values
        // fill only what it leaves empty (loadDone).
        m_fillRemembered = true;
    } else {
        const ClientPtr client = myClients ? myClients->find(sPassedClient) : ClientPtr();
        // Only the passed client's MAC is kept here; loadDone puts it in the boxes after the
        // frame's client change has run.
        m_passedMac = client ? client->sMACaddr() : QString();
    }
}

void frmWOL::loadDone()
{
    if (m_fillRemembered) {
        if (txtBcast->text().trimmed().isEmpty())
            txtBcast->setText(remembered(QStringLiteral("BCAST")));
        if (txtLcl->text().trimmed().isEmpty())
            txtLcl->setText(remembered(QStringLiteral("LCL")));
        // The MAC is taken as missing when the last box is empty. The stored text begins with '-'
        // (see closeEvent), so its split gives an empty part 0 and the bytes in parts 1 to 6.
        if (txtMAC[5]->text().trimmed().isEmpty()) {
            const QStringList parts = remembered(QStringLiteral("MAC")).split(QLatin1Char('-'));
            if (parts.size() >= 7)
                for (int i = 0; i < 6; ++i)
                    txtMAC[std::size_t(i)]->setText(parts.at(1 + i));
        }
    } else if (!m_passedMac.isEmpty()) {
        // Put last, so the boxes end up showing the passed client's MAC.
        put_mac(m_passedMac);
    }
}

void frmWOL::put_mac(const QString& text)
{
    // Empty text becomes five dashes, which split into six empty parts and clear every box;
    // "00-11-22-33-44-55" fills the boxes in order, extra parts are ignored, and fewer than six
    // parts leave the boxes as they were.
    const QStringList parts = (text.isEmpty() ? QStringLiteral("-----") : text).split(QLatin1Char('-'));
    if (parts.size() < 6)
        return;
    for (int i = 0; i < 6; ++i)
        txtMAC[std::size_t(i)]->setText(parts.at(i));
}

void frmWOL::clientChanged()
{
    const COptions& o = data::gOptions();
    if (o.isDHCP())
        txtBcast->setText(QStringLiteral("255.255.255.255"));
    const QString key = clientText();
    const ClientPtr client = myClients && !key.isEmpty() ? myClients->find(key) : ClientPtr();
    if (client) {
        if (!o.isDHCP())
            txtBcast->setText(client->sIPAddr());
        txtRmt->setText(client->sIPAddr());
    }
    put_mac(client ? client->sMACaddr() : QString());
    FunctionDialog::clientChanged();
}

void frmWOL::resetIndicators()
{
    for (QCheckBox* box : {chkPing, chkHeart, chkNetwork})
        box->setChecked(false);
    ProgressBar1->setValue(0);
    statusPanel->clear();
    // Setting bStop ends a running wait at its next pass, as Stop does.
    bStop = true;
}

QString frmWOL::checkTarget() const { return txtRmt->text(); }

std::optional<QString> frmWOL::read_mac()
{
    QStringList parts;
    for (QLineEdit* box : txtMAC) {
        // Two characters as typed, one or two hexadecimal digits once the
        // blanks are trimmed (" a" is the byte 0a).
        const QString text = box->text();
        const QString digits = text.trimmed();
        // Each box must hold exactly two characters: " a" passes and gives "a", while a lone "a"
        // (size 1) or "  " fails. The first failing box gets the message and the focus and nothing
        // is returned, e.g. boxes "00", " a", … give "00-a-…".
        if (text.size() != 2 || digits.isEmpty() || !std::all_of(digits.cbegin(), digits.cend(), isHexDigit)) {
            msg_box(QStringLiteral("Must be a 2 digit hex number"), mb::OKOnly);
            box->setFocus();
            return std::nullopt;
        }
        parts << digits;
    }
    return parts.join(QLatin1Char('-'));
}

QString frmWOL::do_WOL(const QString& broadcast, const QString& local, const QString& mac)
{
    ConsoleEngine* e = consoleEngine();
    if (!e)
        return QStringLiteral("Error");
    QString message;
    // The control is the engine's: what it reports while this call sends is
    // this dialog's; the engine's own sendings are not.
    m_sending = true;
    const QString result = e->do_WOL(broadcast, local, mac, message);
    m_sending = false;
    return result;
}

void frmWOL::ctlKnockbox1_Sent(const QString& message)
{
    statusPanel->setText(message);
}

void frmWOL::ctlKnockbox1_Error(const QString& message)
{
    statusPanel->setText(QStringLiteral("Error: ") + message);
}

void frmWOL::cmdSend_Click()
{
    lblUpDown->show();
    if (!reset_display())
        return;
    // The heartbeat record is emptied and dated now before the MAC is checked, so even a rejected
    // Send leaves no older heartbeat able to confirm.
    cClient& record = engine::gLastHeartbeat();
    record.setsKey(QString());
    record.setsIPAddr(QString());
    record.setsMACaddr(QString());
    record.setdStatusDate(now());
    const QString broadcast = txtBcast->text();
    const QString local = txtLcl->text();
    const std::optional<QString> mac = read_mac();
    if (!mac)
        return;
    storeFunction(QStringLiteral("W"), true, std::nullopt, QStringLiteral("Send"));
    // Both packets go out first, two seconds apart; then one wait confirms.
    // A wait after each packet would end the second one " expired." for a
    // computer the first had just seen come up, when the domain's listing
    // was the proof: it is listed already and nothing changes any more.
    do_WOL(broadcast, local, *mac);
    // When the pause reports false, the second packet is not sent.
    if (!pauseMs(packetGapMs))
        return;
    do_WOL(broadcast, local, *mac);
    if (chkConfirmation->isChecked()) {
        wait_up(txtRmt->text(), wait_cycles(txtConfirmTime->text()));
        if (!closing())
            ProgressBar1->show();
    }
}

void frmWOL::wait_up(const QString& target, qint16 cycles)
{
    ProgressBar1->setRange(0, 100);
    ProgressBar1->show();
    bStop = false;
    bool confirmed = false;
    for (QWidget* w : std::initializer_list<QWidget*>{lblConfirm, chkPing, chkHeart, chkNetwork})
        w->show();
    for (QCheckBox* box : {chkPing, chkHeart, chkNetwork})
        box->setChecked(false);
    int cycle = 0;
    DomainWatch domain;
    for (;;) {
        // The ping is tried before the count goes up, so an answer on the first pass leaves cycle
        // at 0, below any positive limit, which the end treats as success by ping.
        if (ping(target) == PingOutcome::Answered || bStop)
            break;
        ++cycle;
        // With 60 cycles the wait expires on the 60th pass, after 59 one-second pauses.
        if (cycle >= cycles) {
            lblLog->setText(lblLog->text() + QStringLiteral(" expired."));
            break;
        }
        // The heartbeat record, emptied by Send, is checked against the target and the address
        // lblIP shows.
        if (recordShows(engine::gLastHeartbeat(), target, lblIP->text(), true)) {
            trace(QStringLiteral("Confirmed that ") + target + QStringLiteral(" is up"));
            confirmed = true;
            chkHeart->setChecked(true);
            break;
        }
        lblLog->setText(QString::number(cycle) + QStringLiteral(" secs"));
        showProgress(cycle, cycles);
        setLamp(lblUpDown, Lamp::NoAnswer);
        // The domain's listing confirms only when it comes to list the
        // target; a count that merely changes (or a listing that fails) does not.
        if ((cycle - 1) % 5 == 0 && domainPresenceBecame(domain, target, true)) {
            confirmed = true;
            chkNetwork->setChecked(true);
            break;
        }
        if (!pauseSeconds(1))
            return;
    }
    // Success is an end before expiry that was not stopped (which can only be a ping answer) or a
    // heartbeat or domain confirmation; an expired, unconfirmed wait gets neither the check nor
    // the lamp.
    if ((cycle < cycles || confirmed) && !bStop) {
        if (!confirmed)
            chkPing->setChecked(true);
        lblLog->setText(QStringLiteral("Success at ") + generalDate(now()));
        setLamp(lblUpDown, Lamp::Answered);
        ProgressBar1->hide();
    }
    if (bStop) {
        lblLog->clear();
        ProgressBar1->setValue(0);
    }
}

bool frmWOL::eventFilter(QObject* watched, QEvent* event)
{
    // A MAC box after the first that the focus comes to selects its text, so
    // that typing replaces it (the focus moves on from a full box); a box
    // that gets the focus back keeps what the operator selected in it. (A
    // click in a full box selects its text in any case: MacByteBox.)
    if (event->type() == QEvent::FocusIn) {
        // The first box is left out. m_selectedMac remembers the box last selected, so focus
        // coming back to that same box keeps the operator's selection.
        for (int i = 1; i < 6; ++i) {
            QLineEdit* box = txtMAC[std::size_t(i)];
            if (watched != box || i == m_selectedMac)
                continue;
            m_selectedMac = i;
            if (static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason) {
                // After the click that brought the focus: it places the cursor.
                QMetaObject::invokeMethod(box, &QLineEdit::selectAll, Qt::QueuedConnection);
            } else {
                box->selectAll();
            }
        }
    }
    return FunctionDialog::eventFilter(watched, event);
}

void frmWOL::closeEvent(QCloseEvent* event)
{
    // The MAC is saved only when the last box holds two characters, as "-b0-b1-b2-b3-b4-b5" with a
    // leading '-', the form loadDone reads back from parts 1 to 6.
    if (txtMAC[5]->text().size() == 2) {
        QString mac;
        for (QLineEdit* box : txtMAC)
            mac += QLatin1Char('-') + box->text().trimmed();
        remember(QStringLiteral("MAC"), mac);
    }
    FunctionDialog::closeEvent(event);
    // The adapter and broadcast addresses are saved after the base handler, whatever it does with
    // the event.
    remember(QStringLiteral("LCL"), txtLcl->text());
    remember(QStringLiteral("BCAST"), txtBcast->text());
}

} // namespace rln
