/*
 * Builds and runs a dialog that edits one relay action held as a text option string. The string
 * names a row (switch 1, switch 2 or the data input), On or Off, Latch or an interval in seconds,
 * and the port and baud rate. The string is parsed from a text box when the dialog first loads,
 * checked by ValidateRelayOptions on OK, and rebuilt by BuildRelayOptions into the box before the
 * dialog is accepted. A click on a row's frame, buttons or slider selects that row and repaints
 * the highlight. runRelaySetup ties a line edit to the dialog and reports whether OK closed it.
 */
#include "dialogs/relaysetup.h"

#include "data/common.h"
#include "data/prompt.h"
#include "dialogs/relaytest.h"
#include "timeproto/enginehost.h"
#include "views/formtools.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

namespace rln {

namespace {

// A plain line edit as the opener's argument box.
class LineEditBox : public TextControl {
public:
    // The QPointer lets text() and setText quietly do nothing once the line edit has been
    // destroyed.
    explicit LineEditBox(QLineEdit* box) : m_box(box) {}
    QString text() const override { return m_box ? m_box->text() : QString(); }
    void setText(const QString& text) override
    {
        if (m_box)
            m_box->setText(text);
    }

private:
    QPointer<QLineEdit> m_box;
};

// COM1 to COM15, built once; ParseRelayOptions accepts only these exact texts.
const QStringList& portTexts()
{
    static const QStringList ports = [] {
        QStringList p;
        for (int i = 1; i <= 15; ++i)
            p << QStringLiteral("COM") + QString::number(i);
        return p;
    }();
    return ports;
}

// The parser also accepts only these three rates.
const QStringList& baudTexts()
{
    static const QStringList bauds{QStringLiteral("2400"), QStringLiteral("4800"), QStringLiteral("9600")};
    return bauds;
}

// Whole seconds written as plain decimal digits.
bool readSeconds(const QString& field, int* seconds)
{
    // At most nine digits keeps toInt within int range; "30" gives 30, while "+30", " 30" or "3.5"
    // are refused.
    if (field.isEmpty() || field.size() > 9)
        return false;
    for (QChar c : field)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    *seconds = field.toInt();
    return true;
}

} // namespace

frmRelaySetup::frmRelaySetup(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmRelaySetup"));
    setWindowTitle(QStringLiteral("Relay Setup"));
    // One exclusive group spans all rows, so only one row's radio button can be checked at a time.
    auto* rowGroup = new QButtonGroup(this);
    auto* rows = new QVBoxLayout;
    const char* const labels[kRows] = {"Switch 1", "Switch 2", "Data In"};
    for (int i = 0; i < kRows; ++i) {
        Picture1[i] = new QFrame(this);
        Picture1[i]->setFrameShape(QFrame::StyledPanel);
        Picture1[i]->setAutoFillBackground(true);
        // The filter lets a press anywhere on the row's frame select the row (see eventFilter).
        Picture1[i]->installEventFilter(this);
        auto* line = new QHBoxLayout(Picture1[i]);
        optID[i] = new QRadioButton(Picture1[i]);
        rowGroup->addButton(optID[i], i);
        lblID[i] = new QLabel(QString::fromLatin1(labels[i]), Picture1[i]);
        lblID[i]->setAutoFillBackground(true);
        line->addWidget(optID[i]);
        line->addWidget(lblID[i]);
        connect(optID[i], &QRadioButton::clicked, this, [this, i] { selectRow(i); });
        if (i < kSwitches) {
            // On and Off are a group of their row, Latch and Interval another.
            auto* action = new QButtonGroup(this);
            optOn[i] = new QRadioButton(QStringLiteral("On"), Picture1[i]);
            optOff[i] = new QRadioButton(QStringLiteral("Off"), Picture1[i]);
            action->addButton(optOn[i]);
            action->addButton(optOff[i]);
            line->addWidget(optOn[i]);
            line->addWidget(optOff[i]);
            picLatch[i] = new QFrame(Picture1[i]);
            picLatch[i]->installEventFilter(this);
            auto* latchLine = new QHBoxLayout(picLatch[i]);
            auto* duration = new QButtonGroup(this);
            optLatch[i] = new QRadioButton(QStringLiteral("Latch"), picLatch[i]);
            optInterval[i] = new QRadioButton(QStringLiteral("Interval"), picLatch[i]);
            duration->addButton(optLatch[i]);
            duration->addButton(optInterval[i]);
            sldInterval[i] = new QSlider(Qt::Horizontal, picLatch[i]);
            // The slider's range also bounds the interval seconds that ParseRelayOptions accepts.
            sldInterval[i]->setRange(1, kMaxInterval);
            lblIntv[i] = new QLabel(picLatch[i]);
            lblIntv[i]->setMinimumWidth(40);
            latchLine->addWidget(optLatch[i]);
            latchLine->addWidget(optInterval[i]);
            latchLine->addWidget(sldInterval[i]);
            latchLine->addWidget(lblIntv[i]);
            line->addWidget(picLatch[i]);
            for (QRadioButton* b : {optOn[i], optOff[i], optLatch[i], optInterval[i]})
                connect(b, &QRadioButton::clicked, this, [this, i] { selectRow(i); });
            // Moving shows the seconds; a change (released, keys, set) also selects the row.
            connect(sldInterval[i], &QSlider::sliderMoved, this,
                    [this, i](int value) { lblIntv[i]->setText(QString::number(value)); });
            connect(sldInterval[i], &QSlider::valueChanged, this, [this, i] { sldInterval_Change(i); });
            connect(sldInterval[i], &QSlider::sliderPressed, this, [this, i] { selectRow(i); });
        } else {
            line->addStretch();
        }
        rows->addWidget(Picture1[i]);
    }

    cboCOM = new QComboBox(this);
    cboCOM->addItems(portTexts());
    cboBaud = new QComboBox(this);
    cboBaud->addItems(baudTexts());
    auto* port = new QHBoxLayout;
    port->addWidget(new QLabel(QStringLiteral("COM Port"), this));
    port->addWidget(cboCOM);
    port->addWidget(new QLabel(QStringLiteral("Baud rate"), this));
    port->addWidget(cboBaud);
    port->addStretch();

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdExit = new QPushButton(QStringLiteral("Cancel"), this);
    cmdTest = new QPushButton(QStringLiteral("&Test"), this);
    connect(cmdOK, &QPushButton::clicked, this, &frmRelaySetup::cmdOK_Click);
    connect(cmdExit, &QPushButton::clicked, this, &frmRelaySetup::cmdExit_Click);
    connect(cmdTest, &QPushButton::clicked, this, &frmRelaySetup::cmdTest_Click);
    cmdHelp = new QPushButton(QStringLiteral("&Help"), this);
    connect(cmdHelp, &QPushButton::clicked, this, &frmRelaySetup::cmdHelp_Click);
    bindHelpKey(this, HelpContextID);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdTest);
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdExit);
    buttons->addWidget(cmdHelp);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(rows);
    layout->addLayout(port);
    layout->addLayout(buttons);
    // No row is checked yet, so row -1 paints every row unselected.
    optID_Click(-1);
}

frmRelaySetup::~frmRelaySetup() = default;

void frmRelaySetup::setTextBox(QLineEdit* box)
{
    // The dialog owns the adapter; txtCmdStrg only points at it.
    m_ownBox = std::make_unique<LineEditBox>(box);
    txtCmdStrg = m_ownBox.get();
}

void frmRelaySetup::showEvent(QShowEvent* event)
{
    // Form_Load runs once: runRelaySetup calls it before running the dialog, and m_loaded then
    // stops showEvent from reloading over the user's edits.
    if (!m_loaded)
        Form_Load();
    QDialog::showEvent(event);
}

bool frmRelaySetup::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        for (int i = 0; i < kRows; ++i)
            if (watched == Picture1[i] || (i < kSwitches && watched == picLatch[i]))
                selectRow(i);
    }
    // The press is passed on, not consumed.
    return QDialog::eventFilter(watched, event);
}

void frmRelaySetup::Form_Load()
{
    m_loaded = true;
    // Defaults are set first, so a string that fails early in parsing still leaves a port and a
    // baud rate shown.
    cboCOM->setCurrentText(QStringLiteral("COM1"));
    cboBaud->setCurrentText(QStringLiteral("9600"));
    ParseRelayOptions(txtCmdStrg ? txtCmdStrg->text() : QString());
}

int frmRelaySetup::selectedRow() const
{
    for (int i = 0; i < kRows; ++i)
        if (optID[i]->isChecked())
            return i;
    return -1;
}

void frmRelaySetup::selectRow(int row)
{
    if (row < 0 || row >= kRows)
        return;
    optID[row]->setChecked(true);
    optID_Click(row);
}

// The selected row stands out in the workspace colour, the others in the
// colour of an inactive border.
void frmRelaySetup::optID_Click(int row)
{
    for (int i = 0; i < kRows; ++i) {
        // Both colours come from the dialog's palette and go into each widget's Window role; row
        // -1 highlights nothing.
        const QPalette::ColorRole role = i == row ? QPalette::Mid : QPalette::Window;
        for (QWidget* w : {static_cast<QWidget*>(Picture1[i]), static_cast<QWidget*>(lblID[i])}) {
            QPalette p = w->palette();
            p.setColor(QPalette::Window, palette().color(role));
            w->setPalette(p);
        }
    }
}

void frmRelaySetup::sldInterval_Change(int row)
{
    lblIntv[row]->setText(QString::number(sldInterval[row]->value()));
    selectRow(row);
}

bool frmRelaySetup::ParseRelayOptions(const QString& text)
{
    const auto corrupt = [&text] {
        trace(QStringLiteral("Relay setup Option String missing or corrupt: ") + text);
        return false;
    };
    // Split at every single blank: the data input's empty fields count. The
    // fields are taken in turn; what was set before a faulty one stays.
    const QStringList fields = text.split(QLatin1Char(' '));
    // An empty string is refused before any widget changes.
    if (text.isEmpty())
        return corrupt();
    const QString& rowText = fields[0];
    if (rowText.size() != 1 || rowText[0] < QLatin1Char('0') || rowText[0] > QLatin1Char('2'))
        return corrupt();
    // For "1 On 30 COM2 9600" this selects switch 2, checks On and Interval, sets the slider to
    // 30, then picks COM2 and 9600.
    const int row = rowText.toInt();
    selectRow(row);
    if (row < kSwitches) {
        if (fields.size() < 2)
            return corrupt();
        // Only the word itself is "On"; every other text is "Off".
        (fields[1] == QLatin1String("On") ? optOn[row] : optOff[row])->setChecked(true);
        if (fields.size() < 3)
            return corrupt();
        if (fields[2] == QLatin1String("Latch")) {
            optLatch[row]->setChecked(true);
        } else {
            optInterval[row]->setChecked(true);
            int seconds = 0;
            // Seconds must lie within the slider's range, so 0 is refused because the range starts
            // at 1.
            if (!readSeconds(fields[2], &seconds) || seconds < sldInterval[row]->minimum()
                || seconds > sldInterval[row]->maximum())
                return corrupt();
            sldInterval[row]->setValue(seconds);
            sldInterval_Change(row); // also when the slider stood there already
        }
    }
    // The data row's string looks like "2   COM1 9600": its two empty fields keep the port at
    // index 3.
    if (fields.size() < 4 || !portTexts().contains(fields[3]))
        return corrupt();
    cboCOM->setCurrentText(fields[3]);
    if (fields.size() < 5 || !baudTexts().contains(fields[4]))
        return corrupt();
    cboBaud->setCurrentText(fields[4]);
    return true;
}

bool frmRelaySetup::ValidateRelayOptions()
{
    const int row = selectedRow();
    if (row < 0) {
        msg_box(QStringLiteral("You must select a switch"), mb::Information | mb::OKOnly, QStringLiteral("Select Switch"));
        return false;
    }
    if (row == kDataRow)
        return true;
    const bool action = optOn[row]->isChecked() || optOff[row]->isChecked();
    // The interval is read from the label, not the slider; an empty label reads as 0 and fails the
    // check.
    const bool duration = optLatch[row]->isChecked()
        || (optInterval[row]->isChecked() && lblIntv[row]->text().toInt() >= 1);
    if (action && duration)
        return true;
    msg_box(QStringLiteral("You must select options (on/off/latch/interval) for switch ") + QString::number(row + 1),
            mb::Information | mb::OKOnly, QStringLiteral("Set Options"));
    return false;
}

QString frmRelaySetup::BuildRelayOptions() const
{
    const int row = selectedRow();
    QStringList fields;
    if (row >= 0 && row < kSwitches) {
        fields << QString::number(row) << (optOn[row]->isChecked() ? QStringLiteral("On") : QStringLiteral("Off"))
               << (optLatch[row]->isChecked() ? QStringLiteral("Latch") : lblIntv[row]->text());
    } else {
        // The data row writes "2" and two empty fields, giving the field layout ParseRelayOptions
        // expects.
        fields << QStringLiteral("2") << QString() << QString();
    }
    fields << cboCOM->currentText() << cboBaud->currentText();
    return fields.join(QLatin1Char(' '));
}

void frmRelaySetup::cmdOK_Click()
{
    if (!ValidateRelayOptions())
        return;
    // Without a text box the dialog still closes as accepted but stores nothing.
    if (txtCmdStrg)
        txtCmdStrg->setText(BuildRelayOptions());
    accept();
}

void frmRelaySetup::cmdExit_Click() { reject(); }

void frmRelaySetup::cmdHelp_Click() { show_help(HelpContextID); }

// The test window uses its own stored port and baud rate, not the dialog's.
void frmRelaySetup::cmdTest_Click()
{
    frmRelayTest test(this);
    // modalRunner, when set, replaces exec so a caller can drive the test window itself.
    if (modalRunner)
        modalRunner(test);
    else
        test.exec();
}

bool runRelaySetup(QLineEdit* box, QWidget* parent, const std::function<int(QDialog&)>& runModal)
{
    frmRelaySetup dialog(parent);
    dialog.setTextBox(box);
    dialog.modalRunner = runModal;
    // Loading here, before the run, makes showEvent skip its own load.
    dialog.Form_Load();
    const int result = runModal ? runModal(dialog) : dialog.exec();
    // Only QDialog::Accepted counts, so Cancel, closing the window or any other code from a custom
    // runner gives false.
    return result == QDialog::Accepted;
}

} // namespace rln
