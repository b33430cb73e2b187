// frmTimeChk: the time check, time setting or forced setting of one client,
// confirmed from the engine's last time result.
#include "data/common.h"
#include "data/conversion.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/value.h"
#include "dialogs/functiondialogs.h"
#include "engine/enginecore.h"
#include "engine/lastresults.h"
#include "views/formtools.h"
#include "views/helppages.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

namespace rln {

frmTimeChk::frmTimeChk(QWidget* parent)
    : FunctionDialog(QStringLiteral("frmTimeChk"), QStringLiteral("Time Check"), QStringLiteral("T"),
                     QStringLiteral("CheckTime"), views::kHelpTimeCheck, parent)
{
    addFunctionOption(QStringLiteral("Time Check"));
    auto* frameOpt = new QGroupBox(QStringLiteral("Options"), this);
    frameOpt->setObjectName(QStringLiteral("frameOpt"));
    auto* opts = new QHBoxLayout(frameOpt);
    // Index 0 is left empty so that each button's number (1 to 3) is both its slot in optCntrlFunc
    // and the index handed to optCntrlFunc_Click, which func_from_index turns into a function
    // letter.
    const char* captions[] = {nullptr, "Time&check", "Time&set", "&Forced timeset"};
    for (int i = 1; i <= 3; ++i) {
        optCntrlFunc[i] = new QRadioButton(QString::fromLatin1(captions[i]), frameOpt);
        opts->addWidget(optCntrlFunc[i]);
        // The lambda captures i by value, so each button reports its own index rather than the
        // loop's final value.
        connect(optCntrlFunc[i], &QRadioButton::clicked, this, [this, i] { optCntrlFunc_Click(i); });
    }
    imgFunc = new QLabel(frameOpt);
    imgFunc->setFixedSize(16, 16);
    opts->addWidget(imgFunc);
    opts->addStretch();
    m_body->addWidget(frameOpt);

    auto* frame1 = new QGroupBox(QStringLiteral("Confirmation"), this);
    frame1->setObjectName(QStringLiteral("Frame1"));
    auto* conf = new QHBoxLayout(frame1);
    chkConfirmation = new QCheckBox(QStringLiteral("Get confirmation from target, wait up to "), frame1);
    chkConfirmation->setChecked(true);
    // The count is in cycles of the confirmation wait, which checks every 250 ms: with 20, the
    // record is looked at 19 times before the 20th pass ends the wait as " expired.", about 4.75
    // seconds.
    txtConfirmTime = new QLineEdit(QStringLiteral("20"), frame1);
    txtConfirmTime->setAlignment(Qt::AlignCenter);
    conf->addWidget(chkConfirmation);
    conf->addWidget(txtConfirmTime);
    conf->addWidget(new QLabel(QStringLiteral("cycles"), frame1));
    m_body->addWidget(frame1);

    auto* frameResults = new QGroupBox(QStringLiteral("Results"), this);
    frameResults->setObjectName(QStringLiteral("frameResults"));
    auto* res = new QGridLayout(frameResults);
    lblDiffSec = new QLabel(frameResults);
    lblStatus = new QLabel(frameResults);
    res->addWidget(new QLabel(QStringLiteral("Difference (sec):"), frameResults), 0, 0);
    res->addWidget(lblDiffSec, 0, 1);
    res->addWidget(new QLabel(QStringLiteral("Result:"), frameResults), 1, 0);
    res->addWidget(lblStatus, 1, 1);
    m_body->addWidget(frameResults);

    keepRoom(ProgressBar1);
    cmdManual = new QPushButton(QStringLiteral("&Start"), this);
    m_body->addWidget(cmdManual);
    connectAction(cmdManual, [this] { cmdManual_Click(); });
}

// When the options hold no control function, this reports Function::None, which is_time_function
// does not accept, so Start then runs no exchange.
Function frmTimeChk::function() const { return control_function(data::gOptions()).value_or(Function::None); }

void frmTimeChk::optCntrlFunc_Click(int index)
{
    // The option chosen is the current function: Start runs it, and so does
    // the control panel's Start.
    const QString letter = func_from_index(qint16(index));
    storeFunction(letter, false, std::nullopt, QStringLiteral("option"));
    // The icon is drawn from the function read back from the options, not from the index, so it
    // shows what storeFunction actually stored.
    showFunction(function());
}

void frmTimeChk::showFunction(Function function)
{
    const QString name = func_name_from_code(function_letter(function));
    imgFunc->setPixmap(actionImage(func_keyword(name)).pixmap(16, 16));
    imgFunc->setToolTip(name);
}

void frmTimeChk::cmdManual_Click()
{
    // Client and function are read before take_over, which may let events run and change the
    // selection.
    const QString client = clientText();
    const Function current = function();
    const QString by = takeOverText(QStringLiteral("Start"));
    // An exchange still open ends first: its failure writes the time result
    // record, which must not confirm this Start's wait.
    if (EngineCore* e = engine(); e && is_time_function(current))
        e->take_over(by);
    // take_over may have let the dialog close; nothing below may touch its widgets then.
    if (closing())
        return;
    // The shared time-result record is emptied before the exchange, so a record left by an earlier
    // exchange with the same client cannot confirm this one.
    cClient& record = engine::gLastTimeResult();
    record.setsKey(QString());
    record.setsIPAddr(QString());
    record.setsIPname(QString());
    record.setsglTimeDiffSec(0.0f);
    record.setnStatus(0);
    lblDiffSec->clear();
    lblStatus->clear();
    repaint();

    // For any function that is not a time function, no exchange runs, but the wait below still
    // does, ending only by a matching record written elsewhere, by Stop or by expiry.
    if (EngineCore* e = engine(); e && is_time_function(current))
        e->dialog_exchange(current, client, QString(), true, by);
    // The exchange may have let events run (a connection being made).
    if (closing())
        return;
    if (chkConfirmation->isChecked())
        wait_confirmation(client, wait_cycles(txtConfirmTime->text()));
}

void frmTimeChk::wait_confirmation(const QString& client, qint16 cycles)
{
    ProgressBar1->setRange(0, 100);
    ProgressBar1->show();
    // bStop is set by Stop while pauseMs lets events run; it is only read at the top of each pass.
    bStop = false;
    int counter = 0;
    bool confirmed = false;
    for (;;) {
        if (bStop)
            break;
        ++counter;
        if (counter >= cycles) {
            lblLog->setText(lblLog->text() + QStringLiteral(" expired."));
            break;
        }
        const cClient& record = engine::gLastTimeResult();
        // An empty key never confirms, so the emptied record cannot match even when the client
        // text is empty.
        if (!record.sKey().isEmpty() && record.sKey() == client) {
            trace(QStringLiteral("Confirmed that ") + client + QStringLiteral(" has been contacted"));
            lblDiffSec->setText(cstrSingle(record.sglTimeDiffSec()));
            lblStatus->setText(QString::number(record.nStatus()));
            confirmed = true;
            break;
        }
        showProgress(counter, cycles);
        // When the pause reports false, the wait returns at once and leaves labels and bar
        // untouched.
        if (!pauseMs(250))
            return;
    }
    // On expiry the bar stays visible and the log ends in " expired."; only a confirmation that
    // was not stopped hides it.
    if (confirmed && !bStop) {
        // A failure (status 100) ended the exchange too, but it is no success.
        const bool failed = engine::gLastTimeResult().nStatus() == 100;
        lblLog->setText((failed ? QStringLiteral("Failed at ") : QStringLiteral("Success at ")) + generalDate(now()));
        ProgressBar1->hide();
    }
    // After Stop, the log is emptied and the bar reset, whichever way the loop ended.
    if (bStop) {
        lblLog->clear();
        ProgressBar1->setValue(0);
    }
}

} // namespace rln
