#pragma once
// The tip of the day (frmTip): one hint about the console, picked at random
// from the tips file "TipofDay.txt" beside the program (one tip a line).
// "Next Tip" picks another; the check box sets whether the tips open when
// the main window loads.
#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLabel;
class QPushButton;

namespace rln {

class frmTip : public QDialog {
    Q_OBJECT
public:
    explicit frmTip(QWidget* parent = nullptr);

    // 0: tip of the day (both openers set it before showing the window).
    int nMode = 0;

    // Reads the tips file into the list and shows a first tip; false when
    // the name is empty or no such file exists.
    bool LoadTips(const QString& fileName);
    // Picks a tip at random (1 to the number of tips) and shows it.
    void next_tip();
    // Puts the current tip into the tip label (an empty list leaves it).
    void DisplayCurrentTip();
    void chkLoadTipsAtStartup_Click();
    void cmdOK_Click();

    // The tips file this program reads: beside the program, else beside the
    // executable (where the program's own tips are installed).
    static QString tipsFile();
    // The text shown when there is no tips file.
    static QString missingFileText();

    const QStringList& tips() const { return m_tips; }
    int currentTip() const { return m_currentTip; }

    QLabel* lblTitle = nullptr;
    QLabel* lblTipText = nullptr;
    QCheckBox* chkLoadTipsAtStartup = nullptr;
    QPushButton* cmdNextTip = nullptr;
    QPushButton* cmdOK = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Form_Load();
    QStringList m_tips;
    int m_currentTip = 0;
    bool m_placed = false;
};

} // namespace rln
