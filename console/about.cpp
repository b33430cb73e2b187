#include "console/about.h"

#include "console/consolemain.h"
#include "console/webpages.h"
#include "data/common.h"
#include "data/globals.h"
#include "data/prompt.h"
#include "data/settingsstore.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QSysInfo>
#include <QVBoxLayout>

namespace rln {

namespace {

// The family of the operating system, as the about box names it.
QString systemFamily()
{
    // A "linux" kernel is shown as "Linux" and any other non-empty kernel type as it stands; the
    // product type is used only when the kernel type is empty.
    const QString kernel = QSysInfo::kernelType();
    if (kernel == QLatin1String("linux"))
        return QStringLiteral("Linux");
    return kernel.isEmpty() ? QSysInfo::productType() : kernel;
}

} // namespace

frmAbout::frmAbout(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAbout"));
    picIcon = new QLabel(this);
    picIcon->setObjectName(QStringLiteral("picIcon"));
    picIcon->setPixmap(QIcon(QStringLiteral(":/icons/Rallion.png")).pixmap(32, 32));
    picIcon->setAlignment(Qt::AlignTop);
    lblTitle = new QLabel(this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont big = lblTitle->font();
    big.setBold(true);
    // The title is 1.5 times the label's default size: 10 pt becomes 15 pt.
    big.setPointSizeF(big.pointSizeF() * 1.5);
    lblTitle->setFont(big);
    lblVersion = new QLabel(this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblOS = new QLabel(this);
    lblOS->setObjectName(QStringLiteral("lblOS"));
    lblDisclaimer = new QLabel(
        QStringLiteral("Warning: this program is protected by copyright law. Copying or distributing it, or any "
                       "part of it, without the permission of its maker is not allowed."),
        this);
    lblDisclaimer->setObjectName(QStringLiteral("lblDisclaimer"));
    lblDisclaimer->setWordWrap(true);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    // OK is the default button, and System Info never takes Enter, so Enter closes the box even
    // when System Info has focus.
    cmdOK->setDefault(true);
    cmdSysInfo = new QPushButton(QStringLiteral("&System Info..."), this);
    cmdSysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    cmdSysInfo->setAutoDefault(false);

    auto* texts = new QVBoxLayout;
    texts->addWidget(lblTitle);
    texts->addWidget(lblVersion);
    texts->addWidget(lblOS);
    texts->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(picIcon);
    // Stretch 1 gives the text column all the spare width, so the icon keeps its 32 pixels.
    top->addLayout(texts, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdSysInfo);
    buttons->addStretch();
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblDisclaimer, 1);
    bottom->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(12);
    layout->addLayout(bottom);
    setMinimumWidth(420);

    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdSysInfo, &QPushButton::clicked, this, [this] { StartSysInfo(); });
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, [] { console::showHelp(170); });
    // This runs last because it sets texts on the widgets made above.
    Form_Load();
}

void frmAbout::Form_Load()
{
    setWindowTitle(QStringLiteral("About ") + data::gProgramTitle);
    lblOS->setText(QStringLiteral("for ") + systemFamily());
    lblVersion->setText(QStringLiteral("Version ") + console::versionText());
    lblTitle->setText(data::gVendorInfo.ProductName);
    // This stores the path as well as deciding whether the button shows, so StartSysInfo launches
    // exactly what was found here.
    cmdSysInfo->setVisible(GetSysInfoPath(m_sysInfoPath));
}

const QStringList& frmAbout::knownSysInfoPrograms()
{
    // The order matters: GetSysInfoPath takes the first one on the search path.
    static const QStringList programs{QStringLiteral("hardinfo2"),          QStringLiteral("hardinfo"),
                                      QStringLiteral("gnome-system-monitor"), QStringLiteral("plasma-systemmonitor"),
                                      QStringLiteral("ksysguard"),          QStringLiteral("xfce4-taskmanager"),
                                      QStringLiteral("lxtask")};
    return programs;
}

bool frmAbout::GetSysInfoPath(QString& path)
{
    // The setting is trimmed, so a value of only spaces counts as unset and the search runs.
    const QString set = GetSetting(data::gProgramTitle, QStringLiteral("Settings"), QStringLiteral("SysInfoPath")).trimmed();
    // A path the settings name is taken as it stands; whether it runs shows
    // when the button is pressed.
    if (!set.isEmpty()) {
        path = set;
        return true;
    }
    for (const QString& program : knownSysInfoPrograms()) {
        const QString found = QStandardPaths::findExecutable(program);
        if (!found.isEmpty()) {
            path = found;
            return true;
        }
    }
    trace(QStringLiteral("System Information path not found"));
    // The path is cleared so that a caller's earlier value does not survive a failed search.
    path.clear();
    return false;
}

void frmAbout::StartSysInfo()
{
    // An empty path is never launched; startDetached reports false when the program cannot start,
    // and a started program outlives this box.
    if (m_sysInfoPath.isEmpty() || !QProcess::startDetached(m_sysInfoPath, {}))
        msg_box(QStringLiteral("System Information Is Unavailable At This Time\r\n"
                               "It can be installed with the system's package manager"),
                mb::OKOnly);
}

void frmAbout::cmdOK_Click() { accept(); }

} // namespace rln
