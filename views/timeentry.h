#pragma once
// The time entry dialog frmEnterTime: the time of the next Once (a date and
// time) or Daily (a time of day) setting, checked, completed to the next
// date at which it falls, and stored in the options object of the opener.
//
// The opener sets SettingMode, options and (where it has one) txtTimeStrg,
// shows the dialog modally, and finds the result in the options object
// (SyncNextTime, SettingMode, Changed) and in its text box ("hh:nn").
#include "data/value.h"
#include "views/formtools.h"

class QLabel;
class QLineEdit;
class QStatusBar;

namespace rln {

class COptions;
class TextControl;

class frmEnterTime : public FormDialog {
    Q_OBJECT
public:
    explicit frmEnterTime(QWidget* parent = nullptr);

    // 1 Once: a date and time; 5 Daily: a time of day. Any other value loads
    // and resets as 5; only 5 refuses a full date.
    qint16 SettingMode = 1;
    // The options object OK writes into (not owned).
    COptions* options = nullptr;
    // The opener's time box, may be unset: the Daily mode's initial text when
    // the options hold no time; OK writes the time into it as "hh:nn".
    TextControl* txtTimeStrg = nullptr;

    static constexpr qint32 HelpContextID = 120;

    // Fills the box.
    void Form_Load() override;
    // Checks the entry; accepted, the box holds the full date and time
    // (General Date) and the time is in result. Refused, the status bar says
    // why and the box keeps its text (an unreadable one is reset to now).
    bool check_entry(Date& result);
    // Checks, stores and closes; a refused entry beeps and the dialog stays.
    void cmdOK_Click() override;

    QLabel* Label1 = nullptr;
    QLineEdit* txtTime = nullptr;
    QStatusBar* pnlStatus = nullptr;

private:
    int m_designedWidth = 200;
};

} // namespace rln
