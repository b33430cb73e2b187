// frmPing: the local ping of one client, and the heartbeat request to its
// module with the watch of the engine's last heartbeat for its answer.
#include "data/common.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/value.h"
#include "dialogs/functiondialogs.h"
#include "engine/enginecore.h"
#include "engine/lastresults.h"
#include "engine/ping.h"
#include "views/helppages.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace rln {

frmPing::frmPing(QWidget* parent)
    : FunctionDialog(QStringLiteral("frmPing"), QStringLiteral("Ping"), QStringLiteral("P"), QStringLiteral("Ping"),
                     views::kHelpPing, parent)
{
    addFunctionOption(QStringLiteral("Ping / Heartbeat"));
    frameClientRow(QStringLiteral("Frame1"), QStringLiteral("Choose"));
    auto* buttons = new QHBoxLayout;
    cmdPing = new QPushButton(QStringLiteral("Ping"), this);
    cmdHeartbeat = new QPushButton(QStringLiteral("Heartbeat"), this);
    buttons->addWidget(cmdPing);
    buttons->addWidget(cmdHeartbeat);
    m_body->addLayout(buttons);
    auto* frame2 = new QGroupBox(QStringLiteral("Options"), this);
    frame2->setObjectName(QStringLiteral("Frame2"));
    auto* opts = new QHBoxLayout(frame2);
    chkContin = new QCheckBox(QStringLiteral("Run Continuously"), frame2);
    opts->addWidget(chkContin);
    m_body->addWidget(frame2);
    lblConfirm = new QLabel(QStringLiteral("Confirmation received:"), this);
    chkHeart = new QCheckBox(QStringLiteral("Heartbeat"), this);
    chkPing = new QCheckBox(QStringLiteral("Ping"), this);
    addConfirmationRow({lblConfirm, chkHeart, chkPing});
    frameResultRows(QStringLiteral("Frame3"), QStringLiteral("Results"));

    connect(cmdPing, &QPushButton::clicked, this, [this] { cmdPing_Click(); });
    connectAction(cmdHeartbeat, [this] { cmdHeartbeat_Click(); });
    // Check runs Ping here.
    QObject::disconnect(cmdCheck, nullptr, this, nullptr);
    connect(cmdCheck, &QPushButton::clicked, this, [this] { cmdPing_Click(); });
}

void frmPing::resetIndicators()
{
    chkHeart->setChecked(false);
    chkPing->setChecked(false);
}

void frmPing::clientChanged()
{
    bStop = true;
    if (!reset_display())
        return;
    cmdPing_Click();
    if (closing())
        return;
    setWindowTitle(captionPrefix() + clientText());
}

void frmPing::cmdPing_Click()
{
    const QString client = clientText();
    if (namesAllClients(client))
        return;
    lblUpDown->show();
    if (!reset_display())
        return;
    repaint();
    if (ping(client) == PingOutcome::Answered) {
        setLamp(lblUpDown, Lamp::Answered);
        chkPing->setChecked(true);
    } else {
        setLamp(lblUpDown, Lamp::NoAnswer);
        lblLog->setText(QStringLiteral("Failed"));
    }
}

void frmPing::cmdHeartbeat_Click()
{
    const QString client = clientText();
    const QString address = resolve_host(client);
    lblIP->setText(address == QLatin1String("0") ? QString() : address);
    cClient& record = engine::gLastHeartbeat();
    record.setsKey(QString());
    record.setsIPAddr(QString());
    record.setsMACaddr(QString());
    record.setdStatusDate(now());
    storeFunction(QStringLiteral("H"), true, std::nullopt, QStringLiteral("Heartbeat"));
    if (EngineCore* e = engine())
        e->dialog_exchange(Function::Heartbeat, client, QString(), true, takeOverText(QStringLiteral("Heartbeat")));
    if (closing())
        return;
    lblLog->clear();
    lblUpDown->show();
    setLamp(lblUpDown, Lamp::Idle);
    watch_heartbeat(client);
}

void frmPing::watch_heartbeat(const QString& target)
{
    constexpr int kCycles = 10;
    bool expired = false;
    bStop = false;
    int counter = 0;
    lblConfirm->show();
    chkHeart->show();
    chkHeart->setChecked(false);
    for (;;) {
        if (bStop)
            break;
        ++counter;
        if (counter < kCycles) {
            if (recordShows(engine::gLastHeartbeat(), target, lblIP->text(), false)) {
                if (!chkContin->isChecked()) {
                    trace(QStringLiteral("Confirmed that ") + target + QStringLiteral(" is up"));
                    chkHeart->setChecked(true);
                    break;
                }
                lblLog->setText(lblLog->text() + QLatin1Char('+'));
                setLamp(lblUpDown, Lamp::Answered);
                chkHeart->setChecked(true);
                if (!pauseMs(2000))
                    return;
            }
            setLamp(lblUpDown, Lamp::NoAnswer);
            if (!pauseMs(500))
                return;
        } else if (!chkContin->isChecked()) {
            expired = true;
            lblLog->setText(lblLog->text() + QStringLiteral(" expired."));
            break;
        } else {
            lblLog->setText(lblLog->text() + QLatin1Char('.'));
            chkHeart->setChecked(false);
            counter = 0;
        }
    }
    if (!expired && !bStop) {
        lblLog->setText(QStringLiteral("Success at ") + generalDate(now()));
        setLamp(lblUpDown, Lamp::Answered);
    }
    if (bStop)
        reset_display();
}

} // namespace rln
