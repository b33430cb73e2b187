#pragma once
// The relay function's argument editor. It edits the relay options, five
// fields joined by single blanks: the row ("0" switch 1, "1" switch 2, "2"
// the data input), "On" or "Off", "Latch" or the interval in seconds, the
// port ("COM1" to "COM15") and the baud rate ("2400", "4800", "9600"); the
// data input row leaves the second and third field empty. It reads the text
// from its opener's box when it loads and writes the new text back on OK.
//
// Opening it: set txtCmdStrg (or setTextBox) and show it, or run it modally
// with runRelaySetup; the opener's box holds the new text after OK.
#include <QDialog>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;

namespace rln {

class TextControl;

class frmRelaySetup : public QDialog {
    Q_OBJECT
public:
    explicit frmRelaySetup(QWidget* parent = nullptr);
    ~frmRelaySetup() override;

    // The opener's argument box; the dialog does not own it.
    TextControl* txtCmdStrg = nullptr;
    // The same for an opener whose box is a plain line edit.
    void setTextBox(QLineEdit* box);
    // Runs the relay test window modally (tests answer it in place of the user).
    std::function<int(QDialog&)> modalRunner;

    static constexpr int kRows = 3;      // switch 1, switch 2, data input
    static constexpr int kSwitches = 2;
    static constexpr int kDataRow = 2;
    static constexpr int kMaxInterval = 3600;

    void Form_Load();
    void cmdOK_Click();
    void cmdExit_Click();
    void cmdTest_Click();
    void cmdHelp_Click();
    static constexpr qint32 HelpContextID = 640;
    // Fills the controls from the text; false (and a trace) when the text is
    // not a complete relay options text: what was set before the fault stays.
    bool ParseRelayOptions(const QString& text);
    bool ValidateRelayOptions();
    QString BuildRelayOptions() const;
    // The selected row, -1 when none is.
    int selectedRow() const;
    void selectRow(int row);

    std::array<QFrame*, kRows> Picture1{};
    std::array<QRadioButton*, kRows> optID{};
    std::array<QLabel*, kRows> lblID{};
    std::array<QRadioButton*, kSwitches> optOn{};
    std::array<QRadioButton*, kSwitches> optOff{};
    std::array<QFrame*, kSwitches> picLatch{};
    std::array<QRadioButton*, kSwitches> optLatch{};
    std::array<QRadioButton*, kSwitches> optInterval{};
    std::array<QSlider*, kSwitches> sldInterval{};
    std::array<QLabel*, kSwitches> lblIntv{};
    QComboBox* cboCOM = nullptr;
    QComboBox* cboBaud = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdExit = nullptr;
    QPushButton* cmdTest = nullptr;
    QPushButton* cmdHelp = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void optID_Click(int row);
    void sldInterval_Change(int row);
    bool m_loaded = false;
    std::unique_ptr<TextControl> m_ownBox;
};

// Opens the dialog modally on a line edit: true when OK wrote a new text.
// runModal runs the dialog (empty: exec()).
bool runRelaySetup(QLineEdit* box, QWidget* parent, const std::function<int(QDialog&)>& runModal = {});

} // namespace rln
