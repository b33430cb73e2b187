#pragma once
// The event edit dialog frmEventEdit: one event of the schedule (its days,
// start time, client, function, argument and skip state), edited in row
// RecordNum of the schedule editor's list: a provisional row for a new event
// (bNewRecord) or an existing one. OK writes the row and brings the schedule
// into line with the rows; Cancel removes a provisional row.
//
// The time entry dialog and the argument editors open on top of it. The
// time entry stores into the options only in the Sched mode (which it
// keeps); in any other mode it works on a copy, so that an event's time
// neither switches the console's setting mode nor moves its next setting.
// Every choice of a function (also the one loading an event makes) tells a
// running service that the options changed and marks them so.
#include "data/options.h"
#include "views/formtools.h"

#include <QList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;

namespace rln {

class MainForm;
class colEvents;
class frmSchedule;

class frmEventEdit : public RecordDialog {
    Q_OBJECT
public:
    explicit frmEventEdit(QWidget* parent = nullptr);
    ~frmEventEdit() override;

    qint16 RecordNum = 0;           // the schedule list's row (from 1); 0: none
    // bNewRecord (RecordDialog): a provisional row, which Cancel removes.
    bool bEditFromList = false;
    colEvents* mySchedule = nullptr;
    COptions* myoptions = nullptr;  // marked changed at every function choice
    frmSchedule* myList = nullptr;  // the schedule editor whose row is edited
    MainForm* myMain = nullptr;     // its client box, bResetSchedule, the service
    // The time entry dialog and the argument editors run through it.
    ModalRunner modalRunner;

    static constexpr qint32 HelpContextID = 620;

    // Fills the controls from the row.
    void Form_Load() override;
    void optCntrlFunc_Click(int index);
    void cmdTimeChg_Click();
    void cmdCmdChg_Click();
    // The field rules in their order; the first failure says so.
    bool validate_fields();
    void cmdOK_Click() override;

    // The code of the function chosen last ("" before any choice).
    QString functionCode() const { return m_code; }
    // The picture key the function picture shows.
    QString functionImage() const { return m_functionImage; }
    // The dialog's copy of the options (the time entry's outside Sched mode).
    const COptions& workingOptions() const { return m_options; }

    QComboBox* cboDays = nullptr;
    QLineEdit* txtTime = nullptr;
    QPushButton* cmdTimeChg = nullptr;
    QComboBox* cboClients = nullptr;
    QList<QRadioButton*> optCntrlFunc;
    QLineEdit* txtFunction = nullptr;
    QLabel* imgFunc = nullptr;
    QLineEdit* txtCommand = nullptr;
    QPushButton* cmdCmdChg = nullptr;
    QCheckBox* chkSkip = nullptr;
    QStatusBar* pnlStatus = nullptr;

protected:
    void removeProvisionalRow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The argument editor of the chosen function on the argument box: the
    // relay setup for "X", the command argument editor for "C".
    void editArgument();
    COptions m_options;
    bool m_loading = false;
    QString m_code;
    QString m_functionImage;
};

} // namespace rln
