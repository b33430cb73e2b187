/*
 * A window that tests one client with three checks, each a row of the table: resolving its name,
 * pinging it, and asking it for the time over TCP. Form_Load fills the rows from the time server
 * entry held in myTimeServer. Test resets the results and calls run_tests, which does the first
 * two checks at once and, for the third, starts a connection and returns. The reply, a socket
 * error or the single-shot timer then closes the socket and calls endRow2, which steps past that
 * row and runs run_tests again to finish and count the results. Closing compares the boxes with
 * myTimeServer and, if the operator answers yes, stores a changed server in the options.
 */
#include "console/clienttest.h"

#include "console/commonroutines.h"
#include "console/controls.h"
#include "console/mainwindow.h"
#include "console/webpages.h"
#include "data/common.h"
#include "data/conversion.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/prompt.h"
#include "data/settingsstore.h"
#include "data/value.h"
#include "engine/ping.h"
#include "platform/winsock.h"
#include "timeproto/moduleprotocol.h"
#include "views/formtools.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTcpSocket>
#include <QTimer>
#include <QVBoxLayout>

namespace rln {

namespace {

// Captions of the rows in table order. run_tests picks each row's check by its index, so the order
// here must match: 0 resolve, 1 ping, 2 the time request. load_server_settings also compares these
// captions with the server's protocol to tick a row.
const QStringList kRowCaptions{QStringLiteral("Resolve name"), QStringLiteral("ping"), QStringLiteral("NIST")};

} // namespace

// Qt::Window makes this a top-level window even though it has a parent. The timer is single-shot:
// connect_tcp_test starts it once for each time request, and it fires at most once to end a row
// that got no answer.
frmServerTest::frmServerTest(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmServerTest"));
    setWindowTitle(QStringLiteral("Client Test"));
    build();
    // m_clientList wraps the client box and is deleted by hand in the destructor.
    m_clientList = new console::ComboText(cboClients);
    tmrServer = new QTimer(this);
    tmrServer->setSingleShot(true);
    connect(tmrServer, &QTimer::timeout, this, [this] { tmrServer_Timer(); });
}

frmServerTest::~frmServerTest()
{
    // The sockets go first, so an open connection loses its signal links to this window before the
    // window's members are destroyed.
    closeSockets();
    delete m_clientList;
}

console::ComboText& frmServerTest::clientList() { return *m_clientList; }

// Builds the window by hand and keeps each row's widgets in parallel lists, so one row index picks
// the same test in every list. Every input gets this window as its event filter, which shows the
// control's help text when it takes focus.
void frmServerTest::build()
{
    auto* layout = new QVBoxLayout(this);

    // The client and the protocol.
    auto* top = new QGridLayout;
    imgTSprotocol = new QLabel(this);
    imgTSprotocol->setObjectName(QStringLiteral("imgTSprotocol"));
    imgTSprotocol->setFixedSize(16, 16);
    auto* clientCaption = new QLabel(QStringLiteral("&Client"), this);
    cboClients = new QComboBox(this);
    cboClients->setObjectName(QStringLiteral("cboClients"));
    cboClients->setEditable(true);
    cboClients->setInsertPolicy(QComboBox::NoInsert);
    cboClients->setMinimumContentsLength(20);
    clientCaption->setBuddy(cboClients);
    cboTSProtocol = new QComboBox(this);
    cboTSProtocol->setObjectName(QStringLiteral("cboTSProtocol"));
    txtTSPort = new QLineEdit(this);
    txtTSPort->setObjectName(QStringLiteral("txtTSPort"));
    // Wide enough for six digits, which covers any port up to 65535, plus a margin.
    txtTSPort->setMaximumWidth(txtTSPort->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
    top->addWidget(clientCaption, 0, 1, 1, 2);
    top->addWidget(imgTSprotocol, 1, 0, 2, 1, Qt::AlignTop);
    top->addWidget(cboClients, 1, 1, 1, 2);
    top->addWidget(cboTSProtocol, 2, 1);
    top->addWidget(txtTSPort, 2, 2, Qt::AlignLeft);
    top->setColumnStretch(1, 1);
    layout->addLayout(top);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);

    // The table of checks.
    auto* table = new QGridLayout;
    const QStringList headers{QStringLiteral("Test"), QStringLiteral("Protocol"), QStringLiteral("T/U"),
                              QStringLiteral("Port"), QStringLiteral("Gd/Bd"), QString(), QStringLiteral("Remarks")};
    for (int c = 0; c < headers.size(); ++c) {
        auto* header = new QLabel(headers[c], this);
        header->setObjectName(QStringLiteral("lblHd%1").arg(c));
        table->addWidget(header, 0, c);
    }
    for (int row = 0; row < kRows; ++row) {
        auto* test = new QCheckBox(this);
        test->setObjectName(QStringLiteral("chkTest%1").arg(row));
        auto* protocol = new QLabel(this);
        protocol->setObjectName(QStringLiteral("lblProtc%1").arg(row));
        auto* tu = new QLabel(QStringLiteral("TCP"), this);
        tu->setObjectName(QStringLiteral("lblTU%1").arg(row));
        auto* port = new QLineEdit(this);
        port->setObjectName(QStringLiteral("txtPort%1").arg(row));
        port->setMaximumWidth(txtTSPort->maximumWidth());
        auto* pass = new QCheckBox(this);
        pass->setObjectName(QStringLiteral("chkPass%1").arg(row));
        // Pass and fail only show results: the operator cannot tick them, and only setResult does.
        pass->setEnabled(false);
        auto* fail = new QCheckBox(this);
        fail->setObjectName(QStringLiteral("chkFail%1").arg(row));
        fail->setEnabled(false);
        auto* remark = new QLabel(this);
        remark->setObjectName(QStringLiteral("lblRemarks%1").arg(row));
        remark->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Leaves room for about 36 characters of remark before the column stretches.
        remark->setMinimumWidth(remark->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 36);
        auto* results = new QHBoxLayout;
        results->addWidget(pass);
        results->addWidget(fail);
        table->addWidget(test, row + 1, 0);
        table->addWidget(protocol, row + 1, 1);
        table->addWidget(tu, row + 1, 2);
        table->addWidget(port, row + 1, 3);
        table->addLayout(results, row + 1, 4);
        table->addWidget(remark, row + 1, 6);
        chkTest << test;
        lblProtc << protocol;
        lblTU << tu;
        txtPort << port;
        chkPass << pass;
        chkFail << fail;
        lblRemarks << remark;
    }
    // Rows 0 and 1 use no port and no transport.
    for (int row = 0; row < 2; ++row) {
        lblTU[row]->hide();
        txtPort[row]->hide();
    }
    lblIP = new QLabel(this);
    lblIP->setObjectName(QStringLiteral("lblIP"));
    // Grid row 1 is test row 0, because the header takes grid row 0. The resolved address
    // therefore shows beside the resolve check.
    table->addWidget(lblIP, 1, 5);
    table->setColumnStretch(6, 1);
    layout->addLayout(table);

    // The buttons and the time-out.
    auto* bottom = new QHBoxLayout;
    cmdtoggleAll = new QPushButton(QStringLiteral("X"), this);
    cmdtoggleAll->setObjectName(QStringLiteral("cmdtoggleAll"));
    cmdtoggleAll->setMaximumWidth(cmdtoggleAll->fontMetrics().horizontalAdvance(QStringLiteral("XX")) + 16);
    cmdTest = new QPushButton(QStringLiteral("T&est"), this);
    cmdTest->setObjectName(QStringLiteral("cmdTest"));
    cmdTest->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    auto* timeoutCaption = new QLabel(QStringLiteral("Timeout &interval:"), this);
    lblTO = new QLabel(this);
    lblTO->setObjectName(QStringLiteral("lblTO"));
    lblTO->setMinimumWidth(lblTO->fontMetrics().horizontalAdvance(QStringLiteral("000")));
    scrollTO = new QScrollBar(Qt::Vertical, this);
    scrollTO->setObjectName(QStringLiteral("scrollTO"));
    // Up counts up: the bar's top end is its largest value.
    scrollTO->setRange(0, 60);
    scrollTO->setInvertedAppearance(true);
    scrollTO->setInvertedControls(true);
    scrollTO->setFixedHeight(cmdTest->sizeHint().height());
    timeoutCaption->setBuddy(scrollTO);
    cmdHelp = new QPushButton(QStringLiteral("&Help"), this);
    cmdHelp->setObjectName(QStringLiteral("cmdHelp"));
    cmdExit = new QPushButton(QStringLiteral("Exit"), this);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));
    bottom->addWidget(cmdtoggleAll);
    bottom->addWidget(cmdTest);
    bottom->addWidget(cmdCancel);
    bottom->addSpacing(8);
    bottom->addWidget(timeoutCaption);
    bottom->addWidget(lblTO);
    bottom->addWidget(scrollTO);
    bottom->addStretch();
    bottom->addWidget(cmdHelp);
    bottom->addWidget(cmdExit);
    layout->addLayout(bottom);

    pnlStatus = new QLabel(this);
    pnlStatus->setObjectName(QStringLiteral("pnlStatus"));
    pnlStatus->setFrameShape(QFrame::StyledPanel);
    pnlStatus->setFrameShadow(QFrame::Sunken);
    layout->addWidget(pnlStatus);

    connect(cmdTest, &QPushButton::clicked, this, [this] { cmdTest_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdtoggleAll, &QPushButton::clicked, this, [this] { cmdtoggleAll_Click(); });
    connect(cmdExit, &QPushButton::clicked, this, [this] { cmdExit_Click(); });
    connect(cmdHelp, &QPushButton::clicked, this, [this] { cmdHelp_Click(); });
    bindHelpKey(this, [this] { cmdHelp_Click(); });
    connect(cboTSProtocol, &QComboBox::activated, this, [this] { cboTSProtocol_Click(); });
    // The time request row asks on the port typed for the entry.
    connect(txtTSPort, &QLineEdit::textEdited, this, [this](const QString& text) { txtPort[2]->setText(text); });
    connect(scrollTO, &QScrollBar::valueChanged, this, [this](int v) { lblTO->setText(QString::number(v)); });

    // Every control that has help text gets the filter.
    QList<QWidget*> inputs{cboClients, cboTSProtocol, txtTSPort, scrollTO, cmdtoggleAll, cmdTest, cmdCancel, cmdHelp,
                           cmdExit};
    for (int row = 0; row < kRows; ++row)
        inputs << chkTest[row] << chkPass[row] << chkFail[row] << txtPort[row];
    for (QWidget* w : inputs)
        w->installEventFilter(this);
}

// Maps a control to its help line. The row texts are built from the row's current caption: the
// pass box of the ping row, for example, gives "Checked after passing the ping test with
// timeserver". An unknown control gives an empty string, which eventFilter skips and
// fitStatusToHelp measures as zero width.
QString frmServerTest::helpTextOf(QObject* control) const
{
    for (int row = 0; row < kRows; ++row) {
        const QString check = lblProtc[row]->text();
        if (control == chkTest[row])
            return QStringLiteral("Test the ") + check + QStringLiteral(" protocol with the timeserver");
        if (control == chkPass[row])
            return QStringLiteral("Checked after passing the ") + check + QStringLiteral(" test with timeserver");
        if (control == chkFail[row])
            return QStringLiteral("Checked after failing the ") + check + QStringLiteral(" test with timeserver");
        if (control == txtPort[row])
            return QStringLiteral("The port used to communicate with the timeserver when using the ") + check
                   + QStringLiteral(" protocol");
    }
    if (control == cboClients)
        return QStringLiteral("Name or IP address of the client to test");
    if (control == cboTSProtocol)
        return QStringLiteral("Choose the protocol used by the timeserver");
    if (control == txtTSPort)
        return QStringLiteral("Local TCP/UDP port number used to connect to clients");
    if (control == scrollTO)
        return QStringLiteral("Sets the maximum time (in sec.) to wait for timeserver to reply.");
    if (control == cmdtoggleAll)
        return QStringLiteral("Checks/Clears all tests.");
    if (control == cmdTest)
        return QStringLiteral("Run the tests checked.");
    if (control == cmdCancel)
        return QStringLiteral("Cancel the remaining tests.");
    if (control == cmdHelp)
        return QStringLiteral("Open on-line help");
    if (control == cmdExit)
        return QStringLiteral("Exits screen and offers to save changes.");
    return QString();
}

bool frmServerTest::eventFilter(QObject* watched, QEvent* event)
{
    // Only focus changes are acted on. Every event is still passed on to the base filter, so
    // nothing is consumed here.
    if (event->type() == QEvent::FocusIn) {
        const QString help = helpTextOf(watched);
        if (!help.isEmpty())
            setStatus(help);
    }
    return QWidget::eventFilter(watched, event);
}

void frmServerTest::setStatus(const QString& text) { pnlStatus->setText(text); }

QString frmServerTest::statusText() const { return pnlStatus->text(); }

QString frmServerTest::rowProtocol() const { return lblProtc[2]->text(); }

// ---------------------------------------------------------------------------
// Loading

void frmServerTest::init_test_rows()
{
    // Puts every row back to its unchecked start with its caption from kRowCaptions. The time
    // request row gets port 13 until load_server_settings sets the server's port. Clearing
    // m_cancel keeps an earlier Cancel from stopping the next run.
    for (int row = 0; row < kRows; ++row) {
        chkTest[row]->setChecked(false);
        chkPass[row]->setChecked(false);
        chkFail[row]->setChecked(false);
        lblTU[row]->setText(QStringLiteral("TCP"));
        lblRemarks[row]->clear();
        lblProtc[row]->setText(kRowCaptions[row]);
    }
    txtPort[2]->setText(QStringLiteral("13"));
    cmdCancel->setEnabled(false);
    m_cancel = false;
    fitStatusToHelp();
}

void frmServerTest::fitStatusToHelp()
{
    // Sizes the status panel to the widest help text of all child widgets, plus margins and frame
    // on both sides, so no help line is cut off. The row captions must already be set, because the
    // row texts include them.
    int widest = 0;
    for (QWidget* control : findChildren<QWidget*>())
        widest = qMax(widest, pnlStatus->fontMetrics().horizontalAdvance(helpTextOf(control)));
    const QMargins margins = pnlStatus->contentsMargins();
    pnlStatus->setMinimumWidth(widest + margins.left() + margins.right() + 2 * pnlStatus->frameWidth()
                               + 2 * pnlStatus->margin() + 4);
}

void frmServerTest::Form_Load()
{
    // Later calls return at once, so a window that is shown again keeps its boxes and results.
    if (m_loaded)
        return;
    m_loaded = true;
    init_test_rows();
    cboTSProtocol->clear();
    cboTSProtocol->addItem(QStringLiteral("NIST"));
    setWindowTitle(myTimeServer.sServer().isEmpty() ? QStringLiteral("Client Test")
                                                     : QStringLiteral("Client Test of ") + myTimeServer.sServer());
    // Every row's port field gets the server's port, and the row whose caption equals the server's
    // protocol is ticked.
    load_server_settings(myTimeServer.nPortNumber());
    // setValue emits valueChanged only when the value actually changes, so the label is set
    // directly in case the bar already stood at 5.
    scrollTO->setValue(5);
    lblTO->setText(QStringLiteral("5"));
    // Nothing has changed yet. Closing recomputes this flag with serverChanged.
    bServerChange = false;
    // It opens over the main window, whole on the screen (the window system
    // put it under the pointer, its bottom often below the screen's edge).
    adjustSize();
    placeOverOpener(this);
}

void frmServerTest::load_server_settings(qint32 port)
{
    // The box offers the client module's protocol only.
    const QString protocol = QStringLiteral("NIST");
    // The port argument goes into every row field, while txtTSPort takes myTimeServer's own port.
    // Rows are only ever ticked here, never cleared, so a clean start relies on init_test_rows
    // having run first.
    for (int row = 0; row < kRows; ++row) {
        txtPort[row]->setText(QString::number(port));
        if (lblProtc[row]->text() == myTimeServer.sProtocol())
            chkTest[row]->setChecked(true);
    }
    cboClients->setEditText(myTimeServer.sServer());
    cboTSProtocol->setCurrentText(protocol);
    txtTSPort->setText(QString::number(myTimeServer.nPortNumber()));
    showProtocolIcon(protocol);
}

void frmServerTest::showProtocolIcon(const QString& protocol)
{
    // A protocol without an icon shows none.
    const QIcon icon(QStringLiteral(":/icons/protocols/") + protocol + QStringLiteral(".png"));
    // The pixmap is 16 by 16 to match the label's fixed size.
    imgTSprotocol->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(16, 16));
}

void frmServerTest::cboTSProtocol_Click()
{
    const QString protocol = cboTSProtocol->currentText();
    // Choosing a protocol resets the port to that protocol's default. setText does not emit
    // textEdited, so row 2's port field is not updated by this.
    txtTSPort->setText(QString::number(protocol_default_port(protocol)));
    showProtocolIcon(protocol);
}

// ---------------------------------------------------------------------------
// Buttons

void frmServerTest::do_reset(std::optional<bool> value)
{
    // Clears every result and the resolved address, and puts m_currentRow back to 0 so run_tests
    // starts at the first row. When a value is given, every test box is also set to it; without
    // one, the boxes stay as the operator chose them.
    for (int row = 0; row < kRows; ++row) {
        chkPass[row]->setChecked(false);
        chkFail[row]->setChecked(false);
        lblRemarks[row]->clear();
        if (value)
            chkTest[row]->setChecked(*value);
    }
    lblIP->clear();
    m_currentRow = 0;
}

void frmServerTest::cmdTest_Click()
{
    const QString client = cboClients->currentText();
    if (client.isEmpty()) {
        beep();
        cboClients->setFocus();
        return;
    }
    // "<all>" names no single client, so it is refused before any check runs.
    if (client == QLatin1String("<all>")) {
        msg_box(QStringLiteral("Choose one of the clients to test"), mb::Information | mb::OKOnly,
                QStringLiteral("Select Client to Test"));
        cboClients->setFocus();
        return;
    }
    setWindowTitle(QStringLiteral("Client test of ") + client);
    // A run left by Cancel may still wait for its module: it ends here, its
    // time-out and socket with it, so that this run connects afresh and
    // shows what the client answers it.
    tmrServer->stop();
    closeSockets();
    m_cancel = false;
    cmdTest->setEnabled(false);
    cmdCancel->setEnabled(true);
    do_reset();
    // m_running tells the socket and timer handlers that a run is waiting on row 2. They only end
    // the row while this flag is set.
    m_running = true;
    run_tests();
}

void frmServerTest::cmdCancel_Click()
{
    // Only sets the flag, which run_tests checks before each row. A check already in progress
    // finishes, and a pending time request still ends by its reply or its time-out; after that the
    // run stops and counts its results.
    m_cancel = true;
    cmdTest->setEnabled(true);
    cmdCancel->setEnabled(false);
}

void frmServerTest::cmdtoggleAll_Click()
{
    // Row 0 decides the new state: if row 0 is ticked, all rows are cleared, otherwise all are
    // ticked.
    const bool check = !chkTest[0]->isChecked();
    for (QCheckBox* box : std::as_const(chkTest))
        box->setChecked(check);
}

void frmServerTest::cmdExit_Click() { close(); }

void frmServerTest::keyPressEvent(QKeyEvent* event)
{
    // Escape alone closes the window through closeEvent, which may still ask to save and may keep
    // the window open.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cmdExit_Click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void frmServerTest::cmdHelp_Click() { console::showHelp(views::kHelpClientTest); }

// ---------------------------------------------------------------------------
// The run

void frmServerTest::run_tests()
{
    // Walks the rows starting at m_currentRow, so endRow2 can resume the run after the
    // asynchronous row. Rows 0 and 1 finish inside the loop. Row 2 returns early when
    // connect_tcp_test leaves a request pending, which keeps the wait cursor and the disabled Test
    // button until that row ends.
    setCursor(Qt::WaitCursor);
    setStatus(QStringLiteral("Testing.."));
    for (int row = m_currentRow; row < kRows; ++row) {
        // Stored before the cancel check, so the handlers can see which row is running.
        m_currentRow = row;
        if (m_cancel)
            break;
        if (!chkTest[row]->isChecked())
            continue;
        setStatus(QStringLiteral("Running ") + lblProtc[row]->text() + QStringLiteral(" test"));
        chkTest[row]->setFocus();
        // A check that throws fails its own row with the error text, and the run goes on with the
        // next row.
        try {
            if (row == 0)
                test_resolve();
            else if (row == 1)
                test_ping();
            else if (connect_tcp_test())
                return;  // the reply or the time-out goes on
        } catch (const std::exception& e) {
            data::takeError(e);
            setResult(row, false, QStringLiteral("Error: ") + data::gErr.description);
            data::gErr.clear();
        }
    }
    // Moved past the last row, so a late reply or time-out no longer counts for this run.
    m_currentRow = kRows;
    unsetCursor();
    cmdTest->setEnabled(true);
    cmdCancel->setEnabled(false);
    int passed = 0;
    int failed = 0;
    // Each row counts at most once, and a row that was not run has neither mark. Example: with all
    // three rows ticked and only the ping failing, the panel reads "passed 2 tests, 1 failed".
    for (int row = 0; row < kRows; ++row) {
        if (chkPass[row]->isChecked())
            ++passed;
        else if (chkFail[row]->isChecked())
            ++failed;
    }
    setStatus(QStringLiteral("Done.\tResults: passed ") + QString::number(passed) + QStringLiteral(" tests, ")
              + QString::number(failed) + QStringLiteral(" failed"));
    m_running = false;
    // Emitted when the loop finishes here, also after a Cancel. A run waiting on row 2 reaches
    // this point only when endRow2 resumes it.
    emit runEnded();
}

// Pass and fail are always set opposite, so a row with a result shows exactly one of them.
void frmServerTest::setResult(int row, bool passed, const QString& remark)
{
    lblRemarks[row]->setText(remark);
    chkPass[row]->setChecked(passed);
    chkFail[row]->setChecked(!passed);
}

void frmServerTest::test_resolve()
{
    // Resolving a name needs no ICMP socket, which this system may refuse.
    const QString answer = resolve_host(cboClients->currentText());
    // resolve_host answers "0" when it cannot resolve the name. Any other answer is shown beside
    // the row and later used by the ping.
    if (answer == QLatin1String("0")) {
        lblIP->clear();
        setResult(0, false, QStringLiteral("Failed to resolve name."));
    } else {
        lblIP->setText(answer);
        setResult(0, true, QStringLiteral("OK"));
    }
}

void frmServerTest::test_ping()
{
    if (icmp_open() == 0) {
        setResult(1, false, QStringLiteral("Unable to initialize ICMP"));
        return;
    }
    // An address is pinged as given; a name by the address row 0 found.
    const QString client = cboClients->currentText();
    // Example: for a client given by host name whose address row 0 found, that address is pinged.
    // If row 0 was not run or failed, the label is empty and the name itself is passed on.
    const QString target = is_IP_address(client) || lblIP->text().isEmpty() ? client : lblIP->text();
    QString replyAddress;
    QString status;
    qint32 roundTrip = 0;
    // The row passes only when ping_host returns nonzero and its status text reads as zero. The
    // round-trip time then goes into the remark.
    if (ping_host(target, 400, 200, replyAddress, status, roundTrip) != 0 && val(status) == 0)
        setResult(1, true, QStringLiteral("Trip time: ") + QString::number(roundTrip) + QStringLiteral(" msec"));
    else
        setResult(1, false, QStringLiteral("Protocol failure."));
    // The ICMP handle is closed on both outcomes; the early return above covers the case where it
    // never opened.
    icmp_close();
}

namespace {

// The test goes out from the program's bind address, when one is set, as
// the engine's exchanges do.
void bindOutgoing(QAbstractSocket& socket)
{
    // An unset bind address reads as AnyIPv4, and the system then picks the source itself. Port 0
    // lets the system pick the local port.
    if (const QHostAddress own = platform::outgoingAddress(); own != QHostAddress(QHostAddress::AnyIPv4))
        socket.bind(own, 0);
}

} // namespace

bool frmServerTest::connect_tcp_test()
{
    // If the socket from before is still not unconnected, the row gets no result and the run goes
    // on.
    if (m_tcp && m_tcp->state() != QAbstractSocket::UnconnectedState) {
        lblRemarks[2]->setText(QStringLiteral("Port not closed."));
        return false;
    }
    closeSockets();
    m_reply.clear();
    bool portValid = false;
    // The port comes from the row's own field, not from txtTSPort. An empty or non-numeric field
    // fails the row with "no port".
    const quint16 port = txtPort[2]->text().trimmed().toUShort(&portValid);
    const QString host = cboClients->currentText();
    const int timeoutSeconds = scrollTO->value();
    // A time-out of 0 starts no timer. Example: the bar at 5 gives one 5000 ms wait covering both
    // the connect and the reply.
    if (timeoutSeconds > 0) {
        tmrServer->setInterval(timeoutSeconds * 1000);
        tmrServer->start();
    }
    lblRemarks[2]->setText(QStringLiteral("Connecting..."));
    trace(QStringLiteral("Console test connecting to RLN module ") + host + QStringLiteral(" on port ")
          + QString::number(portValid ? port : 0));
    // A name is resolved here as well, so this row can run even when row 0 is not ticked.
    const QString address = is_IP_address(host) ? host : resolve_host(host);
    if (!portValid || port == 0 || address.isEmpty() || address == QLatin1String("0")) {
        // With the reply timer running, the run goes on when it expires.
        setResult(2, false,
                  QStringLiteral("Connection failure: ")
                      + (portValid && port != 0 ? QStringLiteral("host not found") : QStringLiteral("no port")));
        // Returning true keeps run_tests waiting for tmrServer_Timer, which adds "No reply from
        // server." to this remark. Returning false lets the loop go on at once.
        return tmrServer->isActive();
    }
    // Only the module's own format is asked for; with any other the row
    // ends by its time-out.
    const COptions& options = myoptions ? *myoptions : data::gOptions();
    // ask is captured by value, so the handler follows the format setting read at this moment.
    const bool ask = options.ServerFormat() == 0;
    m_tcp = new QTcpSocket(this);
    connect(m_tcp, &QTcpSocket::connected, this, [this, ask] {
        if (ask)
            m_tcp->write(moduleproto::tcp_request(QStringLiteral("T"), QString()));
    });
    // Each chunk is added to m_reply and judged at once, so the first data that arrives ends the
    // row.
    connect(m_tcp, &QTcpSocket::readyRead, this, [this] {
        m_reply += m_tcp->readAll();
        replyArrived();
    });
    connect(m_tcp, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A peer that closes after its reply is no failure.
        if (error == QAbstractSocket::RemoteHostClosedError && !m_reply.isEmpty())
            return;
        replyFailed(m_tcp ? m_tcp->errorString() : QString());
    });
    bindOutgoing(*m_tcp);
    // The socket connects to the address resolved above, not to the typed name.
    m_tcp->connectToHost(QHostAddress(address), port);
    return true;
}

frmServerTest::Outcome frmServerTest::evaluate_reply(const QByteArray& reply)
{
    // A reply passes when it contains "NIST" or "OK", and a leading newline is dropped from the
    // remark. Example: "\nOK" passes with the remark "OK", while "ERR" fails with "ERR (not NIST
    // format)".
    Outcome outcome;
    const QString text = QString::fromLatin1(reply);
    outcome.passed = text.contains(QLatin1String("NIST")) || text.contains(QLatin1String("OK"));
    outcome.remark = text.startsWith(QLatin1Char('\n')) ? text.mid(1) : text;
    if (!outcome.passed)
        outcome.remark += QStringLiteral(" (not NIST format)");
    return outcome;
}

void frmServerTest::replyArrived()
{
    // A reply that arrives outside a running row 2 only closes the socket and leaves the results
    // as they are.
    if (m_currentRow != 2 || !m_running) {
        endRow2();
        return;
    }
    // The timer is stopped first so the time-out cannot also end the row.
    tmrServer->stop();
    const Outcome outcome = evaluate_reply(m_reply);
    setResult(2, outcome.passed, outcome.remark);
    endRow2();
}

void frmServerTest::replyFailed(const QString& description)
{
    // A row that already has a result, from a reply or an earlier failure, keeps it, and a later
    // error is dropped.
    if (m_currentRow != 2 || !m_running || chkPass[2]->isChecked() || chkFail[2]->isChecked())
        return;
    setResult(2, false, QStringLiteral("Connection failure: ") + description);
    closeSockets();
    // With the reply timer running, the run goes on when it expires.
    if (!tmrServer->isActive())
        endRow2();
}

void frmServerTest::tmrServer_Timer()
{
    tmrServer->stop();
    // The connection ends with its time-out, whether or not a run still
    // waits for it.
    closeSockets();
    if (m_currentRow != 2 || !m_running)
        return;
    // Adds to what the row already shows; for example, "Connecting... No reply from server." when
    // nothing came back.
    setResult(2, false, lblRemarks[2]->text() + QStringLiteral(" No reply from server."));
    endRow2();
}

void frmServerTest::endRow2()
{
    // The socket goes at once; its own events may still be on the stack.
    closeSockets();
    // Only a running row 2 resumes the run: m_currentRow moves to 3 so run_tests continues after
    // it. Any other caller only gets the socket closed.
    if (m_currentRow == 2 && m_running) {
        m_currentRow = 3;
        run_tests();
    }
}

void frmServerTest::closeSockets()
{
    if (m_tcp) {
        // Dropping the links first keeps the socket's signals, including any from abort, away from
        // this window. deleteLater frees the socket once control returns to the event loop.
        m_tcp->disconnect(this);
        m_tcp->abort();
        m_tcp->deleteLater();
    }
    m_tcp = nullptr;
}

// ---------------------------------------------------------------------------
// Closing

bool frmServerTest::serverChanged() const
{
    // The boxes against the entry the opener handed in (what the window
    // showed of it): a box that was only touched, or that a focus change
    // made the combo box report as chosen again, changed nothing.
    const QString shownProtocol = QStringLiteral("NIST");
    bool portOk = false;
    // Example: a box opened on port 13 that now reads " 13 " parses to 13 after trimming, so the
    // port counts as unchanged. An empty box fails to parse and counts as changed.
    const int port = txtTSPort->text().trimmed().toInt(&portOk);
    return cboClients->currentText() != myTimeServer.sServer() || cboTSProtocol->currentText() != shownProtocol
           || !portOk || port != myTimeServer.nPortNumber();
}

void frmServerTest::Form_Unload()
{
    // Ends any pending request first. The boxes are copied into myTimeServer only when
    // serverChanged finds a difference.
    tmrServer->stop();
    closeSockets();
    m_running = false;
    bServerChange = serverChanged();
    if (!bServerChange)
        return;
    myTimeServer.setsServer(cboClients->currentText());
    myTimeServer.setsProtocol(cboTSProtocol->currentText());
    bool ok = false;
    // An unparsable or out-of-range port keeps the previous port, while the server and protocol
    // are still copied.
    const int port = txtTSPort->text().trimmed().toInt(&ok);
    // Only a port can be kept.
    if (ok && port >= 1 && port <= 65535)
        myTimeServer.setnPortNumber(port);
}

void frmServerTest::closeEvent(QCloseEvent* event)
{
    // A changed server is offered as the options' time server; Cancel keeps
    // the window open with everything as it was.
    qint16 answer = 7;
    // answer starts at 7 so that nothing is saved when nothing changed. Only 6 leads to
    // save_server_test, and 2 keeps the window open.
    bServerChange = serverChanged();
    if (bServerChange) {
        answer = AskSaveChanges(mb::YesNoCancel, QString(), QString());
        if (answer == 2) {
            event->ignore();
            if (myMain)
                myMain->keepLoaded(QStringLiteral("frmServerTest"), this);
            return;
        }
    }
    // Form_Unload runs for both Yes and No, so myTimeServer takes the changed boxes even when the
    // options are not saved.
    Form_Unload();
    if (answer == 6)
        save_server_test();
    QWidget::closeEvent(event);
}

bool frmServerTest::save_server_test()
{
    // Without options to write into, nothing is saved and false is returned. apply_server_test can
    // also refuse. bProxy, which it sets, only changes the debug line below.
    if (!myoptions)
        return false;
    bool bProxy = false;
    if (!apply_server_test(myTimeServer, *myoptions, bProxy))
        return false;
    myoptions->setChanged(true);
    // RegistrySet reports its own failure; the options stay marked changed,
    // so the exit saves them again.
    RegistrySet(*myoptions, data::gProgramTitle);
    if (myMain)
        myMain->announceOptionsChanged();
    if (data::gDebug)
        debug_log(QStringLiteral("Time server from the client test: ") + myTimeServer.sServer()
                  + (bProxy ? QStringLiteral(" (through the proxy setting)") : QString()));
    return true;
}

} // namespace rln
