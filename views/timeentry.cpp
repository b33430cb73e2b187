/*
 * Lets the user enter the time of the next setting. The constructor lays out the box, the buttons
 * and the status bar. Form_Load fills the box from the options' next time, the opener's text or
 * now. check_entry reads the text and completes a bare time of day to today or tomorrow. It
 * refuses full dates where mode 5 forbids them, where they lie over 30 years ahead, or where they
 * are already past. cmdOK_Click runs that check, stores a passing time in the options and the
 * opener's box, then closes.
 */
#include "views/timeentry.h"

#include "data/common.h"
#include "data/dateparse.h"
#include "data/format.h"
#include "data/options.h"
#include "data/prompt.h"
#include "timeproto/enginehost.h"
#include "views/formtools.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace rln {

namespace {

const QString kGeneralDate = QStringLiteral("General Date");
const QString kMediumTime = QStringLiteral("Medium Time");

// Half a second: dates compared here are whole seconds, a serial's rounding aside.
constexpr double kHalfSecond = 0.5 / 86400.0;

} // namespace

frmEnterTime::frmEnterTime(QWidget* parent) : FormDialog(QStringLiteral("frmEnterTime"), HelpContextID, parent)
{
    setWindowTitle(QStringLiteral("Enter Time"));
    Label1 = new QLabel(QStringLiteral("Time for next setting:"), this);
    txtTime = new QLineEdit(this);
    pnlStatus = new QStatusBar(this);
    pnlStatus->setSizeGripEnabled(false);
    // Enter in the box is OK.
    cmdOK->setDefault(true);

    auto* row = new QHBoxLayout;
    row->addWidget(Label1);
    row->addWidget(txtTime);
    row->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(buttonRow());
    layout->addWidget(pnlStatus);
    txtTime->setFixedWidth(m_designedWidth);

    setFocusHelp(txtTime, pnlStatus, QStringLiteral("Edit or enter the time for the setting to occur"));
    setFocusHelp(cmdOK, pnlStatus, QStringLiteral("To set time and exit form."));
    setFocusHelp(cmdCancel, pnlStatus, QStringLiteral("To exit form without setting time."));
    setFocusHelp(cmdHelp, pnlStatus, QStringLiteral("For on-line help."));
}

void frmEnterTime::Form_Load()
{
    m_loaded = true;
    // Without an options object the next time is a default Date, and the fallbacks below apply.
    const Date next = options ? options->SyncNextTime() : Date();
    if (SettingMode == 1) {
        // Mode 1 shows the full date and time at full width: the stored next time if its serial is
        // positive, otherwise now.
        txtTime->setText(formatDate(next.serial() > 0 ? next : now(), kGeneralDate));
        txtTime->setFixedWidth(m_designedWidth);
        return;
    }
    if (next.serial() > 0)
        txtTime->setText(formatDate(next, kMediumTime));
    else if (txtTimeStrg && !txtTimeStrg->text().isEmpty())
        txtTime->setText(txtTimeStrg->text());
    else
        txtTime->setText(formatDate(now(), kMediumTime));
    // Every other mode shows the time only, so the box takes half width.
    txtTime->setFixedWidth(m_designedWidth / 2);
}

bool frmEnterTime::check_entry(Date& result)
{
    const Date current = now();
    const std::optional<Date> read = parseDate(txtTime->text());
    if (!read) {
        if (SettingMode == 1) {
            txtTime->setText(formatDate(current, kGeneralDate));
            pnlStatus->showMessage(QStringLiteral("Date/time is not in the correct format."));
        } else {
            txtTime->setText(formatDate(current, kMediumTime));
            pnlStatus->showMessage(QStringLiteral("Time is not in the correct format."));
        }
        return false;
    }
    Date t = *read;
    // A serial in [0, 1) is a time of day with no date part, e.g. 0.75 is 18:00, which is placed
    // on today by adding it to today's serial.
    if (t.serial() >= 0 && t.serial() < 1.0) {
        trace(QStringLiteral("hours: ") + QString::number(t.hour()));
        trace(QStringLiteral("Hours, Min, Sec Only"));
        t = today() + t.serial();
        // A time of day already past falls tomorrow; now itself is today.
        if (current - t > kHalfSecond) {
            t = t + 1.0;
            trace(QStringLiteral("Adjusted Date: ") + generalDate(t));
        }
    } else {
        trace(QStringLiteral("Days: ") + QString::number(t.day()));
        trace(QStringLiteral("Months: ") + QString::number(t.month()));
        trace(QStringLiteral("Year: ") + QString::number(t.year()));
        if (SettingMode == 5) {
            pnlStatus->showMessage(QStringLiteral("Full dates not allowed. Enter time only."));
            return false;
        }
        // Only the year numbers are compared, so a difference of exactly 30 passes.
        if (t.year() - current.year() > 30) {
            pnlStatus->showMessage(QStringLiteral("Date must be within 30 years."));
            return false;
        }
        if (current - t > kHalfSecond) {
            pnlStatus->showMessage(QStringLiteral("Date/time must be in the future."));
            return false;
        }
    }
    trace(QStringLiteral("Newdate: ") + generalDate(t));
    // Even in mode 5 the box is rewritten as a full date and time, showing the user which day was
    // chosen.
    txtTime->setText(formatDate(t, kGeneralDate));
    result = t;
    return true;
}

void frmEnterTime::cmdOK_Click()
{
    Date t;
    if (!check_entry(t)) {
        // The dialog stays open so the entry can be corrected.
        beep();
        return;
    }
    if (options) {
        // A stored mode of 6 is kept; otherwise the dialog's mode replaces it.
        if (options->SettingMode() != 6)
            options->setSettingMode(SettingMode);
        options->setSyncNextTime(t);
        options->setChanged(true);
    }
    if (txtTimeStrg) {
        txtTimeStrg->setText(formatDate(t, QStringLiteral("hh:nn")));
        // Cleared so that a later OK on this dialog no longer writes into the opener's box.
        txtTimeStrg = nullptr;
    }
    accept();
}

} // namespace rln
