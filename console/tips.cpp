/*
 * Builds and runs the tip-of-the-day dialog. The constructor lays out a bold title and a
 * word-wrapped tip label on a base-coloured panel, above the startup check box and the two
 * buttons, wires them, and ends by calling Form_Load. Form_Load sets the check box from the
 * display-tips option and loads the file that tipsFile picks, showing missingFileText when loading
 * fails. LoadTips fills m_tips and calls next_tip, which draws a 1-based random index that
 * DisplayCurrentTip turns into the label's text. The check box writes straight back to the global
 * options and marks them changed.
 */
#include "console/tips.h"

#include "console/webpages.h"
#include "data/common.h"
#include "data/globals.h"
#include "data/options.h"
#include "platform/folders.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QShortcut>
#include <QVBoxLayout>

namespace rln {

namespace {

const QString kTipsFileName = QStringLiteral("TipofDay.txt");

// One generator is shared by every dialog, so tips picked in successive dialogs continue one
// sequence instead of starting again from a new seed.
QRandomGenerator& tipRandom()
{
    // Seeded from the clock once per program.
    static QRandomGenerator random(quint32(QDateTime::currentMSecsSinceEpoch()));
    return random;
}

} // namespace

frmTip::frmTip(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmTip"));
    setWindowTitle(QStringLiteral("Tip of the Day"));
    // On top of the other windows, so that it is seen when it opens.
    setWindowFlag(Qt::WindowStaysOnTopHint);

    auto* page = new QFrame(this);
    page->setFrameShape(QFrame::StyledPanel);
    page->setAutoFillBackground(true);
    page->setBackgroundRole(QPalette::Base);
    lblTitle = new QLabel(QStringLiteral("Did you know..."), page);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont title = lblTitle->font();
    title.setBold(true);
    title.setPointSizeF(title.pointSizeF() * 1.3);
    lblTitle->setFont(title);
    lblTipText = new QLabel(page);
    lblTipText->setObjectName(QStringLiteral("lblTipText"));
    lblTipText->setWordWrap(true);
    lblTipText->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    lblTipText->setMinimumSize(320, 110);
    auto* text = new QVBoxLayout(page);
    text->addWidget(lblTitle);
    text->addWidget(lblTipText, 1);

    chkLoadTipsAtStartup = new QCheckBox(QStringLiteral("&Show Tips at Startup"), this);
    chkLoadTipsAtStartup->setObjectName(QStringLiteral("chkLoadTipsAtStartup"));
    cmdNextTip = new QPushButton(QStringLiteral("&Next Tip"), this);
    cmdNextTip->setObjectName(QStringLiteral("cmdNextTip"));
    // Without this, Next Tip would become the default button while it has focus, and Enter would
    // pick another tip instead of closing the dialog.
    cmdNextTip->setAutoDefault(false);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(chkLoadTipsAtStartup);
    buttons->addStretch();
    buttons->addWidget(cmdNextTip);
    buttons->addWidget(cmdOK);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(page, 1);
    layout->addLayout(buttons);

    connect(cmdNextTip, &QPushButton::clicked, this, [this] { next_tip(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(chkLoadTipsAtStartup, &QCheckBox::clicked, this, [this] { chkLoadTipsAtStartup_Click(); });
    // Escape closes it as OK does (QDialog's reject).
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, [] { console::showHelp(200); });
    Form_Load();
}

QString frmTip::tipsFile()
{
    const QString beside = platform::besideProgram(kTipsFileName);
    // The file beside the program wins. When neither exists, the beside path is still returned, so
    // LoadTips traces that name as missing.
    if (QFileInfo::exists(beside))
        return beside;
    const QString installed = QCoreApplication::applicationDirPath() + QLatin1Char('/') + kTipsFileName;
    return QFileInfo::exists(installed) ? installed : beside;
}

QString frmTip::missingFileText()
{
    return QStringLiteral("That the ") + kTipsFileName + QStringLiteral(" file was not found? \r\n\r\n")
           + QStringLiteral("Create a text file named ") + kTipsFileName
           + QStringLiteral(" using a text editor with 1 tip per line. ")
           + QStringLiteral("Then place it in the same directory as the application. ");
}

void frmTip::Form_Load()
{
    m_placed = false;
    // Checked as the option is; checking it counts as a click, which marks
    // the options changed.
    if (data::gOptions().DisplayTips()) {
        chkLoadTipsAtStartup->setChecked(true);
        chkLoadTipsAtStartup_Click();
    }
    if (!LoadTips(tipsFile()))
        lblTipText->setText(missingFileText());
}

bool frmTip::LoadTips(const QString& fileName)
{
    if (fileName.isEmpty())
        return false;
    QFile file(fileName);
    if (!file.exists()) {
        trace(fileName + QStringLiteral(" file does not exist"));
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        trace(fileName + QStringLiteral(": ") + file.errorString());
        return false;
    }
    // Every line is a tip, an empty one too; the last line end closes the
    // last tip and starts none.
    QList<QByteArray> lines = file.readAll().split('\n');
    // Example: "A\r\nB\r\n" splits into "A\r", "B\r" and ""; the trailing empty piece is dropped
    // here and the \r chopped below, giving two tips. An empty file leaves no tips yet still
    // returns true, so the label keeps its earlier text.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // Cleared only after the file has opened, so a failed load keeps the tips already held.
    m_tips.clear();
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        // Bytes are read as Latin-1, one character per byte, whatever the file's encoding.
        m_tips << QString::fromLatin1(line);
    }
    next_tip();
    return true;
}

void frmTip::next_tip()
{
    const int count = int(m_tips.size());
    // bounded(count) gives 0 to count-1, so with 10 tips the index runs from 1 to 10, and the same
    // tip can come twice in a row. With no tips the index is 1 and nothing is shown.
    m_currentTip = count == 0 ? 1 : int(tipRandom().bounded(count)) + 1;
    DisplayCurrentTip();
}

void frmTip::DisplayCurrentTip()
{
    // The index is 1-based, hence the minus one; value() gives an empty string rather than failing
    // for an index outside the list.
    if (!m_tips.isEmpty())
        lblTipText->setText(m_tips.value(m_currentTip - 1));
}

void frmTip::chkLoadTipsAtStartup_Click()
{
    COptions& o = data::gOptions();
    o.setDisplayTips(chkLoadTipsAtStartup->isChecked());
    o.setChanged(true);
}

void frmTip::cmdOK_Click() { close(); }

void frmTip::showEvent(QShowEvent* event)
{
    if (!m_placed) {
        // Moved to a fixed spot only on the first show, so a later move by the user is kept across
        // hides and shows.
        move(250, 100);
        m_placed = true;
    }
    QDialog::showEvent(event);
}

} // namespace rln
