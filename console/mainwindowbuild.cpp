// The main window's widgets (the menus are built in menus.cpp).
#include "console/childarea.h"
#include "console/clienttreewidget.h"
#include "console/mainengine.h"
#include "console/mainwindow.h"
#include "data/format.h"
#include "views/dropdowncombo.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace rln {

namespace {

QPushButton* button(const QString& caption, QWidget* parent, const QString& name)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

} // namespace

void frmMDIMain::buildPanels()
{
    // The tree on the left, beside it the control panel, the one-action panel
    // and the child windows' area; the splitter's handle between the tree
    // and the rest is the operator's, and a change of the window's width
    // goes to the child windows' area.
    clientArea = new console::PanelArea(*this, this);
    clientArea->setObjectName(QStringLiteral("clientArea"));
    clientArea->setChildrenCollapsible(false);
    setCentralWidget(clientArea);

    picTree = new QWidget;
    picTree->setObjectName(QStringLiteral("picTree"));
    auto* tree = new QVBoxLayout(picTree);
    // The tree stands 60 twips in and 45 down, and leaves 180 at its right
    // and its bottom.
    tree->setContentsMargins(toPixels(60), toPixels(45), toPixels(180) - toPixels(60), toPixels(180) - toPixels(45));
    trvClients = new console::ClientTreeWidget(*this, picTree);
    tree->addWidget(trvClients);
    picTree->setMinimumWidth(toPixels(kLeastTreeTwips));
    // The splitter's value: the tree panel's width in twips. The operator
    // moves it with the splitter's handle.
    HScroll1 = new QScrollBar(Qt::Horizontal, picTree);
    HScroll1->setObjectName(QStringLiteral("HScroll1"));
    HScroll1->hide();
    // Tree widths up to any window this wide, in twips.
    HScroll1->setRange(0, 60000);
    HScroll1->setSingleStep(150);
    HScroll1->setPageStep(1500);
    connect(HScroll1, &QScrollBar::valueChanged, this, [this] { HScroll1_Change(); });
    connect(clientArea, &QSplitter::splitterMoved, this, [this] {
        // Only the operator drags the handle: his tree width.
        HScroll1->setValue(int(roundHalfEven(toTwips(picTree->width()))));
    });
    connect(trvClients, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { trvClients_NodeClick(current); });
    connect(trvClients, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        trvClients_NodeClick(item);
        trvClients_Click();
    });
    clientArea->addWidget(picTree);

    auto* rest = new QWidget;
    rest->setObjectName(QStringLiteral("childSide"));
    auto* side = new QHBoxLayout(rest);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);
    // The panels scroll where the window is lower than their frames.
    auto panel = [rest](const QString& name, QWidget* body) {
        auto* area = new QScrollArea(rest);
        area->setObjectName(name);
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        area->setWidgetResizable(true);
        area->setWidget(body);
        return area;
    };
    controlBody = new QWidget;
    controlBody->setObjectName(QStringLiteral("controlBody"));
    buildControlPanel();
    picControl = panel(QStringLiteral("picControl"), controlBody);
    commandBody = new QWidget;
    commandBody->setObjectName(QStringLiteral("commandBody"));
    buildCommandPanel();
    picCommand = panel(QStringLiteral("picCommand"), commandBody);

    mdiArea = new QMdiArea(rest);
    mdiArea->setObjectName(QStringLiteral("mdiArea"));
    mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Its sliders show the share of the children in view, where it is.
    console::pageByView(*mdiArea);
    // A child opens in front of a maximised one without taking its state.
    mdiArea->setOption(QMdiArea::DontMaximizeSubWindowOnActivation);
    // When the active child closes, the one in front of the others becomes
    // active: the one activated before it would be taken up from wherever it
    // lay, over the title bars and close boxes of those in front of it.
    mdiArea->setActivationOrder(QMdiArea::StackingOrder);
    mdiArea->installEventFilter(this);
    // The panels may take all but a sliver of the window: the children
    // scroll in what is left.
    mdiArea->setMinimumSize(1, 1);
    side->addWidget(picControl);
    side->addWidget(picCommand);
    side->addWidget(mdiArea, 1);
    clientArea->addWidget(rest);
    clientArea->setStretchFactor(0, 0);
    clientArea->setStretchFactor(1, 1);
    fitPanelWidths();
}

void frmMDIMain::fitPanelWidths()
{
    // As wide as the widest frame, with room for the scroll bar that a
    // low window shows, so that nothing is ever cut at the side.
    for (QScrollArea* area : {picControl, picCommand}) {
        const int bar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
        const QWidget* body = area->widget();
        area->setFixedWidth(qMax(body->minimumSizeHint().width(), body->minimumWidth()) + bar);
    }
}

void frmMDIMain::buildControlPanel()
{
    frameMode = new QGroupBox(QStringLiteral("Mode"), controlBody);
    frameMode->setObjectName(QStringLiteral("frameMode"));
    // Two columns keep the panel short enough for a small screen.
    auto* modes = new QGridLayout(frameMode);
    modes->setVerticalSpacing(1);
    modes->setContentsMargins(6, 4, 6, 4);
    const QStringList modeCaptions{QStringLiteral("&Manual"),   QStringLiteral("&Auto"),  QStringLiteral("&Periodic"),
                                   QStringLiteral("&Once"),     QStringLiteral("&Daily"), QStringLiteral("&Sched"),
                                   QStringLiteral("&Contin")};
    for (int i = 0; i < modeCaptions.size(); ++i) {
        auto* r = new QRadioButton(modeCaptions[i], frameMode);
        r->setObjectName(QStringLiteral("optSetting%1").arg(i));
        connect(r, &QRadioButton::clicked, this, [this, i] { optSetting_Click(i); });
        r->installEventFilter(this);
        modes->addWidget(r, i % 4, i / 4);
        optSettingButtons << r;
    }

    frameCommand = new QGroupBox(QStringLiteral("Command"), controlBody);
    frameCommand->setObjectName(QStringLiteral("frameCommand"));
    auto* command = new QGridLayout(frameCommand);
    command->setVerticalSpacing(1);
    command->setContentsMargins(6, 4, 6, 4);
    const QStringList functionCaptions{QStringLiteral("&Heartbeat"), QStringLiteral("Time&check"),
                                       QStringLiteral("Time&set"),   QStringLiteral("&Forced timeset"),
                                       QStringLiteral("&Command"),   QStringLiteral("&Relay"),
                                       QStringLiteral("&None"),      QStringLiteral("&Ping"),
                                       QStringLiteral("&WOL"),       QStringLiteral("Shut&down")};
    for (int i = 0; i < functionCaptions.size(); ++i) {
        auto* r = new QRadioButton(functionCaptions[i], frameCommand);
        r->setObjectName(QStringLiteral("optCntrlFunc%1").arg(i));
        connect(r, &QRadioButton::clicked, this, [this, i] { optCntrlFunc_Click(i); });
        r->installEventFilter(this);
        command->addWidget(r, i % 5, i / 5 == 0 ? 0 : 2, 1, i / 5 == 0 ? 2 : 1);
        optCntrlFuncButtons << r;
    }
    optCntrlFuncButtons[9]->setToolTip(QStringLiteral("Remotely shutdown a computer"));
    int row = 5;
    imgFunc = new QLabel(frameCommand);
    imgFunc->setObjectName(QStringLiteral("imgFunc"));
    imgFunc->setFixedSize(16, 16);
    auto* combo = new DropDownCombo(frameCommand);
    combo->onDropDown = [this] { cboClients_DropDown(); };
    cboClientsBox = combo;
    cboClientsBox->setObjectName(QStringLiteral("cboClients"));
    cboClientsBox->setEditable(true);
    cboClientsBox->setInsertPolicy(QComboBox::NoInsert);
    cboClientsBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cboClientsBox->setMinimumContentsLength(8);
    connect(cboClientsBox, &QComboBox::editTextChanged, this, [this] { cboClients_Change(); });
    connect(cboClientsBox, &QComboBox::currentIndexChanged, this, [this] { cboClients_Change(); });
    command->addWidget(imgFunc, row, 0);
    command->addWidget(cboClientsBox, row++, 1, 1, 2);
    txtCommandBox = new QLineEdit(frameCommand);
    txtCommandBox->setObjectName(QStringLiteral("txtCommand"));
    connect(txtCommandBox, &QLineEdit::textChanged, this, [this] { m_engine->txtCommand_Change(); });
    command->addWidget(txtCommandBox, row++, 0, 1, 3);
    cmdManualButton = button(QStringLiteral("&Start"), frameCommand, QStringLiteral("cmdManual"));
    connect(cmdManualButton, &QPushButton::clicked, this, [this] { cmdManual_Click(); });
    command->addWidget(cmdManualButton, row, 0, 1, 2);
    cmdStop = button(QStringLiteral("&Stop"), frameCommand, QStringLiteral("cmdStop"));
    cmdStop->hide();
    connect(cmdStop, &QPushButton::clicked, this, [this] { cmdStop_Click(); });
    command->addWidget(cmdStop, row++, 2);
    // The next run and the clock, each on a line of its own and as wide as
    // the longest date and time the user's formats write.
    const Date widest = Date::fromDateTime(QDateTime(QDate(2026, 12, 28), QTime(23, 58, 58)));
    const QStringList samples{generalDate(widest), shortDate(widest) + QStringLiteral(" 23:58:58"),
                              formatDate(widest, QStringLiteral("m/d/yy hh:nn:ss"))};
    lblSettingTimeLabel = new QLabel(frameCommand);
    lblSettingTimeLabel->setObjectName(QStringLiteral("lblSettingTime"));
    lblSystemTimeLabel = new QLabel(frameCommand);
    lblSystemTimeLabel->setObjectName(QStringLiteral("lblSystemTime"));
    lblSystemTimeLabel->hide();
    for (QLabel* label : {lblSettingTimeLabel, lblSystemTimeLabel}) {
        int wide = 0;
        for (const QString& text : samples)
            wide = qMax(wide, label->fontMetrics().horizontalAdvance(text));
        label->setMinimumWidth(wide + 4);
        command->addWidget(label, row++, 0, 1, 3);
    }

    frameView = new QGroupBox(QStringLiteral("View"), controlBody);
    frameView->setObjectName(QStringLiteral("frameView"));
    auto* view = new QGridLayout(frameView);
    view->setSpacing(2);
    view->setContentsMargins(6, 4, 6, 4);
    cmdRefreshGph = button(QStringLiteral("Refresh"), frameView, QStringLiteral("cmdRefreshGph"));
    connect(cmdRefreshGph, &QPushButton::clicked, this, [this] { cmdRefreshGph_Click(); });
    cmdArrange = button(QStringLiteral("A&rrange"), frameView, QStringLiteral("cmdArrange"));
    connect(cmdArrange, &QPushButton::clicked, this, [this] { cmdArrange_Click(); });
    cmdData = button(QStringLiteral("View Data"), frameView, QStringLiteral("cmdData"));
    connect(cmdData, &QPushButton::clicked, this, [this] { cmdData_Click(); });
    cmdOptions = button(QStringLiteral("Options"), frameView, QStringLiteral("cmdOptions"));
    connect(cmdOptions, &QPushButton::clicked, this, [this] { cmdOptions_Click(); });
    int cell = 0;
    for (QPushButton* b : {cmdRefreshGph, cmdArrange, cmdData, cmdOptions}) {
        view->addWidget(b, cell / 2, cell % 2);
        ++cell;
    }

    frameClients = new QGroupBox(QStringLiteral("Clients"), controlBody);
    frameClients->setObjectName(QStringLiteral("frameClients"));
    auto* clients = new QGridLayout(frameClients);
    clients->setSpacing(2);
    clients->setContentsMargins(6, 4, 6, 4);
    cmdAddClient = button(QStringLiteral("Add"), frameClients, QStringLiteral("cmdAddClient"));
    connect(cmdAddClient, &QPushButton::clicked, this, [this] { Clients_Add(); });
    cmdEditClients = button(QStringLiteral("Edit"), frameClients, QStringLiteral("cmdEditClients"));
    connect(cmdEditClients, &QPushButton::clicked, this, [this] { cmdEditClients_Click(); });
    cmdRefresh = button(QStringLiteral("Refresh"), frameClients, QStringLiteral("cmdRefresh"));
    connect(cmdRefresh, &QPushButton::clicked, this, [this] { cmdRefresh_Click(); });
    cmdUpdateEntry = button(QStringLiteral("Update Property"), frameClients, QStringLiteral("cmdUpdateEntry"));
    cmdUpdateEntry->setEnabled(false);
    // The button must not take the focus from the label being edited.
    cmdUpdateEntry->setFocusPolicy(Qt::NoFocus);
    cmdRemoveClient = button(QStringLiteral("Delete"), frameClients, QStringLiteral("cmdRemoveClient"));
    cmdRemoveClient->setEnabled(false);
    connect(cmdRemoveClient, &QPushButton::clicked, this, [this] { Clients_Remove(); });
    cmdSaveClients = button(QStringLiteral("Save"), frameClients, QStringLiteral("cmdSaveClients"));
    connect(cmdSaveClients, &QPushButton::clicked, this, [this] { cmdSaveClients_Click(); });
    cell = 0;
    for (QPushButton* b : {cmdAddClient, cmdEditClients, cmdRefresh, cmdUpdateEntry, cmdRemoveClient, cmdSaveClients}) {
        clients->addWidget(b, cell / 2, cell % 2);
        ++cell;
    }

    frameService = new QGroupBox(QStringLiteral("Service"), controlBody);
    frameService->setObjectName(QStringLiteral("frameService"));
    auto* service = new QVBoxLayout(frameService);
    cmdService = button(QStringLiteral("Service"), frameService, QStringLiteral("cmdService"));
    connect(cmdService, &QPushButton::clicked, this, [this] { cmdService_Click(); });
    service->addWidget(cmdService);
    frameService->hide();

    // The frames stacked from the top, 150 twips apart; a hidden one takes
    // no room. The panel is as wide as its design, or as its frames need.
    auto* stack = new QVBoxLayout(controlBody);
    stack->setContentsMargins(4, 4, 4, 4);
    stack->setSpacing(toPixels(kFrameGapTwips));
    for (QGroupBox* f : {frameMode, frameCommand, frameView, frameClients, frameService})
        stack->addWidget(f);
    stack->addStretch(1);
    controlBody->setMinimumWidth(toPixels(1680));
}

void frmMDIMain::buildCommandPanel()
{
    auto* layout = new QVBoxLayout(commandBody);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    txtCmd = new QLineEdit(commandBody);
    txtCmd->setObjectName(QStringLiteral("txtCmd"));
    txtCmd->hide(); // holds the argument the shutdown dialog is handed
    layout->addWidget(txtCmd);
    const QList<std::tuple<int, QString, QString>> buttons{
        {1, QStringLiteral("Time- check"), QStringLiteral("CheckTime")},
        {4, QStringLiteral("Remote Command"), QStringLiteral("Run")},
        {7, QStringLiteral("Ping"), QStringLiteral("Ping")},
        {8, QStringLiteral("WOL"), QStringLiteral("WOL")},
        {9, QStringLiteral("Remote Shutdown"), QStringLiteral("Shutdown")},
    };
    for (const auto& [index, caption, icon] : buttons) {
        auto* b = new QToolButton(commandBody);
        b->setObjectName(QStringLiteral("cmdCmd%1").arg(index));
        b->setText(QString(caption).replace(QLatin1Char(' '), QLatin1Char('\n')));
        b->setIcon(actionIcon(icon));
        b->setIconSize(QSize(24, 24));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(b, &QToolButton::clicked, this, [this, index] { cmdCmd_Click(index); });
        layout->addWidget(b);
        cmdCmd[index] = b;
    }
    layout->addStretch();
    commandBody->setMinimumWidth(toPixels(870));
}

} // namespace rln
