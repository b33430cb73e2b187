// The client tree and the client list of the main window: the nodes and
// value texts of a rebuild, the images by status, the popup titles, editing
// in place, the buttons by node, the choice of a client by click, and
// adding, editing, removing, saving and reading the list again.
#include "consolefixture.h"

#include "console/clienttreewidget.h"
#include "data/conversion.h"
#include "data/format.h"
#include "data/localeprofile.h"
#include "data/options.h"
#include "data/vocabulary.h"
#include "platform/clock.h"
#include "support/eventcounter.h"
#include "support/fileutil.h"
#include "support/testmain.h"
#include "views/clientdirectory.h"
#include "views/clientedit.h"
#include "dialogs/functiondialogs.h"
#include "views/windowapplication.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

using namespace rln;

namespace {

// Counts calls to the beep handler that init installs. init sets it back to zero, so each test
// sees only its own beeps, and tests compare it to 1 after an action that must beep.
int g_beeps = 0;
// Passed to setBeepHandler in init and cleared in cleanup, so beeps are counted instead of
// sounded.
void countBeep() { ++g_beeps; }

ClientPtr addClient(colClients& list, const QString& address, qint16 status = 1)
{
    // Both locals are handed to Add and never read afterwards; only the returned pointer matters
    // to callers.
    qint32 id = 0;
    bool duplicate = false;
    return list.Add(id, 1, 0, QStringLiteral("pc-") + address, address, QStringLiteral("note"), 0.0f, Date(), status,
                    Date(), QStringLiteral("00-11-22-33-44-55"), duplicate, address);
}

// The window with the clients given, shown, its tree built by the first
// activation.
frmMDIMain* shownWith(test::ConsoleFixture& f, const QList<test::ClientLine>& clients, const COptions& options)
{
    // The file is written before open so that the window reads these clients while it opens.
    // Writing it afterwards would leave the window on the previous list.
    test::writeClientList(clients);
    frmMDIMain& w = f.open(options);
    w.show();
    // qWaitForWindowExposed returns false on timeout; returning nullptr then makes every caller's
    // QVERIFY(shown) fail instead of clicking on a hidden window.
    if (!QTest::qWaitForWindowExposed(&w))
        return nullptr;
    // The first activation, which builds the tree, comes some time after show. The loop therefore
    // polls in 10 ms steps for at most 5 s rather than assuming the tree already exists.
    QDeadlineTimer built(5000);
    while (w.activationCount() < 1 && !built.hasExpired())
        QTest::qWait(10);
    // Only exactly one activation counts as success. A second activation, or none within the
    // deadline, yields nullptr.
    return w.activationCount() == 1 ? &w : nullptr;
}

// The window of a returning user with client "a" on 127.10.0.1.
frmMDIMain* shownWithOneClient(test::ConsoleFixture& f)
{
    return shownWith(f, {{QStringLiteral("a"), QStringLiteral("127.10.0.1"), 1, QString()}}, test::returningUserOptions());
}

// The nodes under a node, depth first: the key, text and image of each.
QStringList nodesUnder(const QTreeWidgetItem* node)
{
    // Each entry reads "key|text|image" from the node's key role, column-0 text and image role.
    // The recursion lists a child before its own children, and the node passed in is never listed.
    // For example, a client with one category "propr…" holding one value "valipnam…" gives
    // "propr…|Properties|Props" and then "valipnam…|b|Name".
    QStringList nodes;
    for (int i = 0; i < node->childCount(); ++i) {
        const QTreeWidgetItem* child = node->child(i);
        nodes << child->data(0, console::kKeyRole).toString() + QLatin1Char('|') + child->text(0) + QLatin1Char('|')
                + child->data(0, console::kImageRole).toString();
        nodes << nodesUnder(child);
    }
    return nodes;
}

// What client "b" on 127.10.0.2 (passive, notes "in the hall", never
// contacted, checked or set, status date 01-02-26 03:04) shows under its
// node, in order.
QStringList nodesOfClientB(bool warnings, const QString& notes = QStringLiteral("in the hall"))
{
    // Twenty-one entries, five categories and sixteen values, in depth-first order. Together with
    // the client node that is the 22 per client of the node counts; the warning entry makes 23.
    // The MAC text is empty and "Passive" follows from status 2 in kThreeClients. The status date
    // reads month-first because init selects en_US.
    QStringList nodes{
        QStringLiteral("propr127.10.0.2|Properties|Props"),
        QStringLiteral("valipnam127.10.0.2|b|Name"),
        QStringLiteral("valipadr127.10.0.2|127.10.0.2|IP"),
        QStringLiteral("valmac127.10.0.2||MAC"),
        QStringLiteral("valcliTy127.10.0.2|Client|Properties"),
        QStringLiteral("valcliPl127.10.0.2|NIST|Proto"),
        QStringLiteral("valnotes127.10.0.2|") + notes + QStringLiteral("|Notes"),
        QStringLiteral("conct127.10.0.2|Last Contact|Contacts"),
        QStringLiteral("valcondt127.10.0.2|(not contacted)|DateTime"),
        QStringLiteral("valconct127.10.0.2||Sigma"),
        QStringLiteral("valdelay127.10.0.2||ReplyDelay"),
        QStringLiteral("timdf127.10.0.2|Time Difference|TimeDiff"),
        QStringLiteral("valtimdt127.10.0.2|(not timechecked)|DateTime"),
        QStringLiteral("valtimdf127.10.0.2||Sigma"),
        QStringLiteral("setdf127.10.0.2|Clock Setting|SetTime"),
        QStringLiteral("valsetdt127.10.0.2|(not set)|DateTime"),
        QStringLiteral("valsetdf127.10.0.2||Sigma"),
        QStringLiteral("valsetac127.10.0.2||Accuracy"),
        QStringLiteral("sttus127.10.0.2|Status|Status"),
        QStringLiteral("valsttdt127.10.0.2|01-02-26 03:04|DateTime"),
        QStringLiteral("valsttus127.10.0.2|Passive|Proto"),
    };
    // The warning date is the last node in depth-first order and exists only while warnings are
    // shown.
    if (warnings)
        nodes << QStringLiteral("valwrndt127.10.0.2|(no warning)|Email");
    return nodes;
}

// The statuses 1, 2 and -1 show the images Computer, Computer_Passive and Computer_Inactive, as
// rebuildRestoresTheStatusImages checks. Only client b carries notes, which nodesOfClientB expects
// by default.
const QList<test::ClientLine> kThreeClients{{QStringLiteral("a"), QStringLiteral("127.10.0.1"), 1, QString()},
                                            {QStringLiteral("b"), QStringLiteral("127.10.0.2"), 2, QStringLiteral("in the hall")},
                                            {QStringLiteral("c"), QStringLiteral("127.10.0.3"), -1, QString()}};

// The client node's row, under the top node, in the view's model.
QModelIndex clientIndex(const frmMDIMain& w, int row)
{
    // Row 0 of the model is the root "CTopNode", and client rows hang under it. Going through the
    // model rather than the items lets tests see what the view sees: rowCount is 0 for a client
    // whose nodes have not been made yet.
    const QAbstractItemModel* model = w.trvClients->model();
    return model->index(row, 0, model->index(0, 0));
}

} // namespace

class ClientTreeTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test. It clears shared state and globals first, then installs the beep
    // counter and zeroes it, and removes both settings files so that no setting saved by an
    // earlier test reaches this one.
    void init()
    {
        test::resetState();
        console::resetGlobals();
        setBeepHandler(&countBeep);
        g_beeps = 0;
        QFile::remove(settingsFilePath(QStringLiteral("Rallion")));
        QFile::remove(settingsFilePath(QStringLiteral("RLNsrvc")));
        // Month-first dates: the tree shows "mm-dd-yy hh:nn".
        LocaleProfile::setCurrent(LocaleProfile::fromLocale(QLocale(QStringLiteral("en_US"))));
        platform::setUserLocaleForTest(QLocale(QStringLiteral("en_US")));
    }
    // The handler is removed before the reset so that nothing still counts beeps into g_beeps once
    // the test is over.
    void cleanup()
    {
        setBeepHandler(nullptr);
        test::resetState();
    }

    // The file is empty, so the three clients exist only in the list. RefreshClientTree alone has
    // to build their nodes, and the texts can be checked against values set on the records.
    void rebuildShowsEveryClientWithItsValues()
    {
        test::ConsoleFixture f;
        test::writeClientList({});
        frmMDIMain& w = f.open(test::returningUserOptions());
        colClients& list = w.myClients();
        ClientPtr fresh = addClient(list, QStringLiteral("127.10.0.1"));
        ClientPtr used = addClient(list, QStringLiteral("127.10.0.2"));
        used->setdContactDate(Date::fromParts(2026, 3, 4, 5, 6, 7));
        used->setnContactCount(3);
        used->setlContactDelaymsec(0);
        used->setdTimeDiffDate(Date::fromParts(2026, 3, 4, 5, 6, 7));
        used->setsglTimeDiffSec(1.5f);
        used->setdLastSettingDate(Date::fromParts(2026, 3, 4, 5, 6, 7));
        used->setuLastSettingDiff(2.0f);
        // The same 2.0 reads "2.0" as the setting difference but "2." as the accuracy below, so
        // each value node has its own format.
        used->setuLastSettingAccuracy(2.0f);
        used->setdStatusDate(Date::fromParts(2026, 3, 4, 5, 6, 7));
        // The short address "12" keeps "12" in its keys, but its address value reads "012".
        ClientPtr bare = addClient(list, QStringLiteral("12"));

        w.RefreshClientTree();

        // Root, then per client its node, five categories and sixteen values.
        QCOMPARE(w.nodeCount(), 1 + 3 * (1 + 5 + 16));
        QCOMPARE(w.nodeText(QStringLiteral("CTopNode")), QStringLiteral("Clients"));
        QCOMPARE(w.nodeImage(QStringLiteral("CTopNode")), QStringLiteral("Clients"));
        // The client node hangs under the root, while the value nodes hang under their category,
        // not directly under the client.
        QCOMPARE(w.node(QStringLiteral("IP127.10.0.1"))->parent(), w.node(QStringLiteral("CTopNode")));
        QCOMPARE(w.node(QStringLiteral("valipnam127.10.0.1"))->parent(), w.node(QStringLiteral("propr127.10.0.1")));
        QCOMPARE(w.node(QStringLiteral("valconct127.10.0.2"))->parent(), w.node(QStringLiteral("conct127.10.0.2")));

        const QList<QPair<QString, QString>> freshTexts{
            {QStringLiteral("IP127.10.0.1"), QStringLiteral("127.10.0.1")},
            {QStringLiteral("valipnam127.10.0.1"), QStringLiteral("pc-127.10.0.1")},
            {QStringLiteral("valipadr127.10.0.1"), QStringLiteral("127.10.0.1")},
            {QStringLiteral("valmac127.10.0.1"), QStringLiteral("00-11-22-33-44-55")},
            {QStringLiteral("valcliTy127.10.0.1"), QStringLiteral("Client")},
            {QStringLiteral("valcliPl127.10.0.1"), QStringLiteral("NIST")},
            {QStringLiteral("valnotes127.10.0.1"), QStringLiteral("note")},
            {QStringLiteral("valcondt127.10.0.1"), QStringLiteral("(not contacted)")},
            {QStringLiteral("valconct127.10.0.1"), QString()},
            {QStringLiteral("valdelay127.10.0.1"), QString()},
            {QStringLiteral("valtimdt127.10.0.1"), QStringLiteral("(not timechecked)")},
            {QStringLiteral("valtimdf127.10.0.1"), QString()},
            {QStringLiteral("valsetdt127.10.0.1"), QStringLiteral("(not set)")},
            {QStringLiteral("valsetdf127.10.0.1"), QString()},
            {QStringLiteral("valsetac127.10.0.1"), QString()},
            {QStringLiteral("valsttdt127.10.0.1"), QString()},
            {QStringLiteral("valsttus127.10.0.1"), QStringLiteral("Active")},
            {QStringLiteral("valcondt127.10.0.2"), QStringLiteral("03-04-26 05:06")},
            {QStringLiteral("valconct127.10.0.2"), QStringLiteral(" 3")},
            {QStringLiteral("valdelay127.10.0.2"), QString()},
            {QStringLiteral("valtimdf127.10.0.2"), QStringLiteral("1.5")},
            {QStringLiteral("valsetdf127.10.0.2"), QStringLiteral("2.0")},
            {QStringLiteral("valsetac127.10.0.2"), QStringLiteral("2.")},
            {QStringLiteral("valsttdt127.10.0.2"), QStringLiteral("03-04-26 05:06")},
            {QStringLiteral("valipadr12"), QStringLiteral("012")},
        };
        // On a mismatch the message names the key and the text actually shown, so a failing row
        // can be found among the twenty-five.
        for (const auto& [key, text] : freshTexts)
            QVERIFY2(w.nodeText(key) == text, qPrintable(key + QStringLiteral(": ") + w.nodeText(key)));
        // A blank value still carries its image; only its text is empty.
        QCOMPARE(w.nodeImage(QStringLiteral("valdelay127.10.0.1")), QStringLiteral("ReplyDelay"));
        QCOMPARE(w.nodeImage(QStringLiteral("sttus127.10.0.1")), QStringLiteral("Status"));
        // No warning value while warnings are off.
        QVERIFY(!w.node(QStringLiteral("valwrndt127.10.0.1")));
        // The root is open on the first client; the clients stay closed.
        QVERIFY(w.node(QStringLiteral("CTopNode"))->isExpanded());
        QVERIFY(!w.node(QStringLiteral("IP127.10.0.1"))->isExpanded());

        // The option is turned on in the global options after the window opened. The next rebuild
        // reads it, and each client gains the warning date node.
        data::gOptions().setSyncWarning(true);
        w.RefreshClientTree();
        QCOMPARE(w.nodeText(QStringLiteral("valwrndt127.10.0.1")), QStringLiteral("(no warning)"));
        QCOMPARE(w.nodeImage(QStringLiteral("valwrndt127.10.0.1")), QStringLiteral("Email"));
    }

    // With no clients, the rebuild leaves only the root: nodeKeys holds the single key "CTopNode".
    void anEmptyListIsTheRootAlone()
    {
        test::ConsoleFixture f;
        test::writeClientList({});
        frmMDIMain& w = f.open(test::returningUserOptions());
        w.RefreshClientTree();
        QCOMPARE(w.nodeKeys(), QStringList{QStringLiteral("CTopNode")});
    }

    // Status 1, -1 and 2 give Computer, Computer_Inactive and Computer_Passive, already after
    // open. The second half checks that a rebuild replaces any mark the engine set.
    void rebuildRestoresTheStatusImages()
    {
        test::ConsoleFixture f;
        test::writeClientList({{QStringLiteral("a"), QStringLiteral("127.10.0.1"), 1, QString()},
                               {QStringLiteral("b"), QStringLiteral("127.10.0.2"), -1, QString()},
                               {QStringLiteral("c"), QStringLiteral("127.10.0.3"), 2, QString()}});
        frmMDIMain& w = f.open(test::returningUserOptions());
        QCOMPARE(w.nodeImage(QStringLiteral("IP127.10.0.1")), QStringLiteral("Computer"));
        QCOMPARE(w.nodeImage(QStringLiteral("IP127.10.0.2")), QStringLiteral("Computer_Inactive"));
        QCOMPARE(w.nodeImage(QStringLiteral("IP127.10.0.3")), QStringLiteral("Computer_Passive"));

        // The engine marks nodes; a rebuild puts the status images back.
        for (const QString& k : {QStringLiteral("127.10.0.1"), QStringLiteral("127.10.0.2"), QStringLiteral("127.10.0.3")})
            QVERIFY(w.engine().set_tree_icon(k, ClientMark::Fail));
        // An address with no client node makes set_tree_icon return false; nothing is marked.
        QVERIFY(!w.engine().set_tree_icon(QStringLiteral("127.9.9.9"), ClientMark::Fail));
        // The rebuild draws each client's image from its status again, so the Fail marks above
        // disappear.
        w.RefreshClientTree();
        QCOMPARE(w.nodeImage(QStringLiteral("IP127.10.0.1")), QStringLiteral("Computer"));
        QCOMPARE(w.nodeImage(QStringLiteral("IP127.10.0.2")), QStringLiteral("Computer_Inactive"));
        QCOMPARE(w.nodeImage(QStringLiteral("IP127.10.0.3")), QStringLiteral("Computer_Passive"));
    }

    // A tree of thousands of clients decodes each image file once: nodes that
    // show one image share one icon, and a node that changes its image takes
    // the shared icon of the new one.
    void nodesShareTheIconOfTheirImage()
    {
        // Two active clients and one inactive one, so two nodes should share the Computer icon and
        // one should differ.
        test::ConsoleFixture f;
        test::writeClientList({{QStringLiteral("a"), QStringLiteral("127.10.0.1"), 1, QString()},
                               {QStringLiteral("b"), QStringLiteral("127.10.0.2"), 1, QString()},
                               {QStringLiteral("c"), QStringLiteral("127.10.0.3"), -1, QString()}});
        frmMDIMain& w = f.open(test::returningUserOptions());
        // QIcon::cacheKey is the same for icons that refer to the same contents, so equal keys
        // mean the nodes share one decoded icon.
        auto iconKey = [&](const QString& node) { return w.node(node)->icon(0).cacheKey(); };
        const qint64 computer = frmMDIMain::treeIcon(QStringLiteral("Computer")).cacheKey();
        QCOMPARE(iconKey(QStringLiteral("IP127.10.0.1")), computer);
        QCOMPARE(iconKey(QStringLiteral("IP127.10.0.2")), computer);
        // A contact date of client a and a timecheck date of client b both use the DateTime image,
        // so they share its icon across clients.
        QCOMPARE(iconKey(QStringLiteral("valcondt127.10.0.1")), iconKey(QStringLiteral("valtimdt127.10.0.2")));
        QVERIFY(iconKey(QStringLiteral("IP127.10.0.3")) != computer);
        // The view learns of the new image, so it draws it.
        QSignalSpy changed(w.node(QStringLiteral("IP127.10.0.3"))->treeWidget()->model(),
                           &QAbstractItemModel::dataChanged);
        // The Computer mark on the inactive client's node must switch it to the same shared
        // Computer icon, not to a newly decoded copy.
        QVERIFY(w.engine().set_tree_icon(QStringLiteral("127.10.0.3"), ClientMark::Computer));
        QCOMPARE(iconKey(QStringLiteral("IP127.10.0.3")), computer);
        QVERIFY(!changed.isEmpty());
        // clientNodeExists returns the client node for a known address and nullptr for an unknown
        // one.
        QCOMPARE(w.clientNodeExists(QStringLiteral("127.10.0.2")), w.node(QStringLiteral("IP127.10.0.2")));
        QCOMPARE(w.clientNodeExists(QStringLiteral("127.9.9.9")), nullptr);
    }

    // The engine says which values of a client it changed; the tree draws
    // them from the record, in the forms of the rebuild, and leaves the
    // others as they are (on a client shown open, whose values are there).
    void engineChangesAreDrawnFromTheRecord()
    {
        // Every record value is changed first; then clientChanged is called with different flag
        // sets, to show that only flagged values are drawn.
        test::ConsoleFixture f;
        test::writeClientList({{QStringLiteral("a"), QStringLiteral("127.10.0.1"), 1, QString()}});
        frmMDIMain& w = f.open(test::returningUserOptions());
        const QString k = QStringLiteral("127.10.0.1");
        const ClientPtr c = w.myClients().find(k);
        QVERIFY(c);
        // Opened first because a client's value nodes are made only when it is first shown; the
        // changes are then drawn on nodes that exist.
        w.node(QStringLiteral("IP") + k)->setExpanded(true);
        // 13 December 2026 at 17:45:09 reads "12-13-26 17:45" with month-first dates; the seconds
        // are dropped.
        const Date at = Date::fromParts(2026, 12, 13, 17, 45, 9);
        c->setlContactDelaymsec(40);
        c->setnContactCount(3);
        c->setdContactDate(at);
        c->setdTimeDiffDate(at);
        c->setsglTimeDiffSec(7.25f);
        c->setdLastSettingDate(at);
        c->setuLastSettingDiff(-3.5f);
        c->setuLastSettingAccuracy(-3.5f);
        c->setsMACaddr(QStringLiteral("00-0C-29-11-22-33"));

        // TimeCheck alone redraws the time-difference date and seconds. The delay and setting
        // difference keep their blank rebuild texts, although the record now holds 40 and -3.5.
        w.clientChanged(k, ClientValue::TimeCheck);
        QCOMPARE(w.nodeText(QStringLiteral("valtimdf") + k), QStringLiteral("7.25"));
        QCOMPARE(w.nodeText(QStringLiteral("valtimdt") + k), QStringLiteral("12-13-26 17:45"));
        QCOMPARE(w.nodeText(QStringLiteral("valdelay") + k), QString());
        QCOMPARE(w.nodeText(QStringLiteral("valsetdf") + k), QString());

        // The ClientValue flags combine with |, and one call redraws every value named.
        w.clientChanged(k, ClientValue::Contact | ClientValue::ReplyDelay | ClientValue::Setting | ClientValue::MacAddress);
        QCOMPARE(w.nodeText(QStringLiteral("valdelay") + k), QStringLiteral("40"));
        // A count of 3 reads " 3", with one leading place, as after a rebuild.
        QCOMPARE(w.nodeText(QStringLiteral("valconct") + k), QStringLiteral(" 3"));
        QCOMPARE(w.nodeText(QStringLiteral("valcondt") + k), QStringLiteral("12-13-26 17:45"));
        QCOMPARE(w.nodeText(QStringLiteral("valsetdt") + k), QStringLiteral("12-13-26 17:45"));
        // -3.5 reads "-3.5" both as difference and as accuracy, while 2.0 read "2.0" and "2." in
        // the rebuild test.
        QCOMPARE(w.nodeText(QStringLiteral("valsetdf") + k), QStringLiteral("-3.5"));
        QCOMPARE(w.nodeText(QStringLiteral("valsetac") + k), QStringLiteral("-3.5"));
        QCOMPARE(w.nodeText(QStringLiteral("valmac") + k), QStringLiteral("00-0C-29-11-22-33"));
        // A client the directory does not hold draws nothing.
        w.clientChanged(QStringLiteral("127.9.9.9"), ClientValue::TimeCheck);
    }

    // While all clients are polled the window is painted at most once an
    // interval: a change right after a paint is still painted, and so is
    // each one after it.
    void changesDuringAPollAreAllPainted()
    {
        // The window is shown so that real paint events reach the viewport.
        test::ConsoleFixture f;
        frmMDIMain* w = shownWithOneClient(f);
        QVERIFY(w);
        auto* tree = w->findChild<QTreeWidget*>();
        QVERIFY(tree);
        // EventCounter counts Paint events delivered to the viewport; each round compares it with
        // the count before the update.
        test::EventCounter painted(tree->viewport(), QEvent::Paint);
        // Polling all clients puts painting on an interval. The rounds below ask for a repaint
        // right after the previous one was painted.
        set_control_mode(data::gOptions(), ControlMode::PollAll);
        // Three rounds, each waiting up to 10 s for a further paint. An update dropped because it
        // came too soon after a paint would make a round time out.
        for (int i = 0; i < 3; ++i) {
            const int before = painted.count;
            tree->viewport()->update();
            QTRY_VERIFY_WITH_TIMEOUT(painted.count > before, 10000);
        }
        // Set back to Idle on the global options once the rounds are done.
        set_control_mode(data::gOptions(), ControlMode::Idle);
    }

    // A value reads the same after a run changed it as after a rebuild of
    // the tree: the date pattern, the count's sign place, a zero delay blank.
    void aChangedValueReadsAsAfterARebuild_data()
    {
        // Two rows: a zero delay with count 1 in month-first dates, and a delay of 38 with count
        // 12 in day-first dates.
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("dayFirst");
        QTest::newRow("zero delay, month first") << 0 << 1 << false;
        QTest::newRow("delay, day first") << 38 << 12 << true;
    }
    void aChangedValueReadsAsAfterARebuild()
    {
        QFETCH(int, delay);
        QFETCH(int, count);
        QFETCH(bool, dayFirst);
        // init always selects en_US. The day-first row switches both the locale profile and the
        // platform locale to en_GB before the fixture opens the window, so that the run and the
        // rebuild both use it.
        if (dayFirst) {
            LocaleProfile::setCurrent(LocaleProfile::fromLocale(QLocale(QStringLiteral("en_GB"))));
            platform::setUserLocaleForTest(QLocale(QStringLiteral("en_GB")));
        }
        test::ConsoleFixture f;
        test::writeClientList({{QStringLiteral("a"), QStringLiteral("127.10.0.1"), 1, QString()}});
        frmMDIMain& w = f.open(test::returningUserOptions());
        const QString k = QStringLiteral("127.10.0.1");
        const ClientPtr c = w.myClients().find(k);
        QVERIFY(c);
        // Shown open before the run, so that the run's changes are drawn on
        // the nodes there.
        w.node(QStringLiteral("IP") + k)->setExpanded(true);
        // 15 December 2026 at 00:20:38 reads "12-15-26 00:20" month-first and "15-12-26 00:20"
        // day-first.
        const Date at = Date::fromParts(2026, 12, 15, 0, 20, 38);
        c->setlContactDelaymsec(delay);
        c->setnContactCount(qint16(count));
        c->setdContactDate(at);
        c->setdTimeDiffDate(at);
        c->setsglTimeDiffSec(-0.5f);
        c->setdLastSettingDate(at);
        c->setuLastSettingDiff(1.25f);
        c->setuLastSettingAccuracy(0.5f);
        c->setdStatusDate(at);
        c->setsMACaddr(QStringLiteral("00-0C-29-11-22-33"));
        // Naming all six kinds of value redraws every value node from the record, the way a run
        // leaves them.
        w.clientChanged(k, ClientValue::Contact | ClientValue::ReplyDelay | ClientValue::TimeCheck
                               | ClientValue::Setting | ClientValue::MacAddress | ClientValue::Status);
        // A snapshot of every node's text after the run, to compare with the same keys after a
        // rebuild.
        QHash<QString, QString> afterRun;
        for (const QString& key : w.nodeKeys())
            afterRun.insert(key, w.nodeText(key));
        QCOMPARE(afterRun.value(QStringLiteral("valcondt") + k),
                 dayFirst ? QStringLiteral("15-12-26 00:20") : QStringLiteral("12-15-26 00:20"));
        // The count keeps a leading place: 1 reads " 1" and 12 reads " 12".
        QCOMPARE(afterRun.value(QStringLiteral("valconct") + k), QStringLiteral(" ") + QString::number(count));
        // A delay of 38 reads "38", and a delay of 0 reads blank, not "0".
        QCOMPARE(afterRun.value(QStringLiteral("valdelay") + k), delay ? QString::number(delay) : QString());

        // After the rebuild every key's text must equal its snapshot. QHash::value gives an empty
        // string for a key that was not in the snapshot, so a new key passes only if its text is
        // empty too.
        w.RefreshClientTree();
        for (const QString& key : w.nodeKeys())
            QVERIFY2(w.nodeText(key) == afterRun.value(key),
                     qPrintable(key + QStringLiteral(": after the run \"") + afterRun.value(key)
                                + QStringLiteral("\", after a rebuild \"") + w.nodeText(key) + QLatin1Char('"')));
    }

    // ---- a client's nodes, made when first shown ----

    // However the operator opens a client, it shows the nodes it always
    // showed, in their order, with their keys, texts and images; until then
    // its node shows that it can be opened, and nothing is made under it.
    void openingAClientShowsItsNodes_data()
    {
        // Nine ways of opening client b, two of them with the warning node shown, so that each way
        // must produce the same nodes.
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("warnings");
        QTest::newRow("arrow clicked") << "arrow" << false;
        QTest::newRow("arrow clicked, warnings shown") << "arrow" << true;
        QTest::newRow("double click") << "double click" << false;
        QTest::newRow("right key") << "right" << false;
        QTest::newRow("plus key") << "plus" << false;
        QTest::newRow("star key") << "star" << true;
        QTest::newRow("start client") << "start client" << false;
        QTest::newRow("found by key") << "found" << false;
        QTest::newRow("opened by the program") << "program" << false;
    }
    void openingAClientShowsItsNodes()
    {
        QFETCH(QString, way);
        QFETCH(bool, warnings);
        test::ConsoleFixture f;
        COptions o = test::returningUserOptions();
        o.setSyncWarning(warnings);
        // shownWith returns only after the first activation has built the tree, so client b's node
        // exists but its children have not been made yet.
        frmMDIMain* shown = shownWith(f, kThreeClients, o);
        QVERIFY(shown);
        frmMDIMain& w = *shown;
        QTreeWidgetItem* client = w.node(QStringLiteral("IP127.10.0.2"));
        QVERIFY(client);
        // Row 1 under the root is client b, as in the order of kThreeClients.
        QCOMPARE(clientIndex(w, 1).data(console::kKeyRole).toString(), QStringLiteral("IP127.10.0.2"));
        // The model reports children for b, so the view draws an expand arrow, even though no rows
        // exist under it yet.
        QVERIFY(w.trvClients->model()->hasChildren(clientIndex(w, 1)));
        for (int row = 0; row < 3; ++row)
            QCOMPARE(w.trvClients->model()->rowCount(clientIndex(w, row)), 0);

        // visualItemRect is invalid until the view has laid the row out, so the clicks below wait
        // for it.
        QTRY_VERIFY(w.trvClients->visualItemRect(client).isValid());
        QWidget* viewport = w.trvClients->viewport();
        // (Its part in view: a narrow tree shows a long text cut.)
        const QRect r = w.trvClients->visualItemRect(client).intersected(viewport->rect());
        if (way == QLatin1String("arrow")) {
            // Half an indentation left of the row's rect is the middle of the branch area, where
            // the view draws the expand arrow of this row.
            QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(r.left() - w.trvClients->indentation() / 2, r.center().y()));
        } else if (way == QLatin1String("double click")) {
            // The first click of the two, then the second as a double click.
            QTest::mouseClick(viewport, Qt::LeftButton, {}, r.center());
            QTest::mouseDClick(viewport, Qt::LeftButton, {}, r.center());
        } else if (way == QLatin1String("start client")) {
            // The start client is given by address; choosing it opens its node.
            w.update_start_client(QStringLiteral("127.10.0.2"));
        } else if (way == QLatin1String("found")) {
            // FindClientInTree given the client node's own key opens it.
            QVERIFY(w.FindClientInTree(QStringLiteral("IP127.10.0.2")));
        } else if (way == QLatin1String("program")) {
            client->setExpanded(true);
        } else {
            // Focus and the current item make the key press act on client b. In a QTreeView, Right
            // and Plus expand the current item, and Asterisk expands it with everything under it.
            w.trvClients->setFocus();
            w.trvClients->setCurrentItem(client);
            const Qt::Key key = way == QLatin1String("right") ? Qt::Key_Right
                : way == QLatin1String("plus")                ? Qt::Key_Plus
                                                              : Qt::Key_Asterisk;
            QTest::keyClick(w.trvClients, key);
        }

        // Opening can take effect after pending events, so the check is retried until b is open.
        QTRY_VERIFY(client->isExpanded());
        // However b was opened, its nodes, order, texts and images equal those of nodesOfClientB
        // with or without the warning node.
        QCOMPARE(nodesUnder(client), nodesOfClientB(warnings));
        // The star opens everything under the client, the others the client.
        for (int i = 0; i < client->childCount(); ++i)
            QCOMPARE(client->child(i)->isExpanded(), way == QLatin1String("star"));
        // Child 4 is b's last category, Status. Waiting for its rect shows that the made children
        // are laid out in the view.
        QTRY_VERIFY(w.trvClients->visualItemRect(client->child(4)).isValid());
        // The other clients still have nothing under them.
        QCOMPARE(w.trvClients->model()->rowCount(clientIndex(w, 0)), 0);
        QCOMPARE(w.trvClients->model()->rowCount(clientIndex(w, 2)), 0);
        // nodeCount still counts 22 or 23 for every client, although a and c have no rows in the
        // model: 1 + 3 × 23 = 70 with warnings, 1 + 3 × 22 = 67 without.
        QCOMPARE(w.nodeCount(), 1 + 3 * (warnings ? 23 : 22));
    }

    // A node of a client never opened is found by its key, as a selection
    // or a search asks for it: its client's nodes are made, it is selected
    // and shown, and reads as it always did.
    void aNodeNeverShownIsFoundByItsKey_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        QTest::newRow("value selected") << "select" << "valsttus127.10.0.2" << "Passive" << "STATUS:";
        QTest::newRow("value found") << "find" << "valnotes127.10.0.2" << "in the hall" << "NOTES:";
        QTest::newRow("MAC value found") << "find" << "valmac127.10.0.2" << "" << "??";
        QTest::newRow("category found") << "find" << "timdf127.10.0.2" << "Time Difference" << "";
    }
    void aNodeNeverShownIsFoundByItsKey()
    {
        QFETCH(QString, how);
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(QString, caption);
        test::ConsoleFixture f;
        frmMDIMain* shown = shownWith(f, kThreeClients, test::returningUserOptions());
        QVERIFY(shown);
        frmMDIMain& w = *shown;
        // Before the lookup client b has no rows; the lookup itself must make them.
        QCOMPARE(w.trvClients->model()->rowCount(clientIndex(w, 1)), 0);

        // selectNode is how a selection asks for a node, and FindClientInTree is how a search
        // does.
        if (how == QLatin1String("select"))
            w.selectNode(key);
        else
            QVERIFY(w.FindClientInTree(key));

        // The found node becomes the current item, so its key, text and title can be read from it.
        QTreeWidgetItem* current = w.trvClients->currentItem();
        QVERIFY(current);
        QCOMPARE(current->data(0, console::kKeyRole).toString(), key);
        QCOMPARE(current->text(0), text);
        QCOMPARE(w.node_type_caption(), caption);
        // All of b's nodes are made, with warnings off, not only the path to the found one.
        QCOMPARE(nodesUnder(w.node(QStringLiteral("IP127.10.0.2"))), nodesOfClientB(false));
        // Shown: the nodes above it were opened.
        QTRY_VERIFY(w.trvClients->visualItemRect(current).isValid());
        // A key no node has finds nothing and makes nothing.
        QVERIFY(!w.FindClientInTree(QStringLiteral("valnotes127.9.9.9")));
        // A known client with an unknown prefix has no node.
        QVERIFY(!w.node(QStringLiteral("valxxxxx127.10.0.1")));
        // The warning node of client a does not exist while warnings are off.
        QVERIFY(!w.node(QStringLiteral("valwrndt127.10.0.1")));
        // Failed lookups leave client a with no rows; nothing was made for it.
        QCOMPARE(w.trvClients->model()->rowCount(clientIndex(w, 0)), 0);
    }

    // A rebuild shows the list as new, whether it holds the clients of the
    // tree or others: marks by status, nothing open or selected, and a
    // client's nodes made again, from its record as it is now, when it is
    // opened; the warning date as the option says now. A second client of a
    // key gets no node; its status marks the node of the key.
    void aRebuildShowsTheListAsNew_data()
    {
        // Each row gives the change made before the rebuild, the client keys expected under the
        // root in order, and the image expected on b's node.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("clients");
        QTest::addColumn<QString>("imageOfB");
        const QString b = QStringLiteral("IP127.10.0.2");
        const QString passive = QStringLiteral("Computer_Passive");
        QTest::newRow("the same clients") << "none" << QStringList{"IP127.10.0.1", b, "IP127.10.0.3"} << passive;
        QTest::newRow("a client added") << "added" << QStringList{"IP127.10.0.1", b, "IP127.10.0.3", "IP127.10.0.4"}
                                        << passive;
        QTest::newRow("a client removed") << "removed" << QStringList{b, "IP127.10.0.3"} << passive;
        // A second record on b's address, with status -1, gets no node of its own. Its status
        // turns b's image into Computer_Inactive.
        QTest::newRow("a second client of a key") << "second" << QStringList{"IP127.10.0.1", b, "IP127.10.0.3"}
                                                  << "Computer_Inactive";
    }
    void aRebuildShowsTheListAsNew()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, clients);
        QFETCH(QString, imageOfB);
        test::ConsoleFixture f;
        frmMDIMain* shown = shownWith(f, kThreeClients, test::returningUserOptions());
        QVERIFY(shown);
        frmMDIMain& w = *shown;
        // Opening b through a search before the rebuild makes its nodes and selects one, so the
        // rebuild is seen to close it and clear the selection.
        QVERIFY(w.FindClientInTree(QStringLiteral("valnotes127.10.0.2")));
        // The Fail mark is set here so that the rebuild has to replace it with b's status image.
        QVERIFY(w.engine().set_tree_icon(QStringLiteral("127.10.0.2"), ClientMark::Fail));
        // Changed as the client editor changes it, without a word to the tree.
        w.myClients().find(QStringLiteral("127.10.0.2"))->setsNotes(QStringLiteral("moved"));
        // Warnings are turned on after open, so the rebuild must add the warning node for each
        // client: 23 nodes each.
        data::gOptions().setSyncWarning(true);
        if (change == QLatin1String("added")) {
            addClient(w.myClients(), QStringLiteral("127.10.0.4"));
        } else if (change == QLatin1String("removed")) {
            // Removing a leaves b as row 0. clientIndex below therefore looks b's row up from the
            // expected list rather than assuming row 1.
            w.myClients().Remove(QStringLiteral("127.10.0.1"));
        } else if (change == QLatin1String("second")) {
            // Stored without a key, it has the key of the client it repeats.
            qint32 id = 0;
            bool duplicate = false;
            // No key argument is given; the list then holds four records while the tree shows
            // three clients.
            w.myClients().Add(id, 1, 0, QStringLiteral("b2"), QStringLiteral("127.10.0.2"), QString(), 0.0f, Date(), -1,
                              Date(), QString(), duplicate);
            QCOMPARE(w.myClients().Count(), 4);
        }

        w.RefreshClientTree();

        // Nothing is selected after the rebuild.
        QCOMPARE(w.trvClients->currentItem(), nullptr);
        QStringList shownClients;
        const QAbstractItemModel* model = w.trvClients->model();
        // Reads the key of each row under the root in order, to compare with the expected client
        // list.
        for (int row = 0; row < model->rowCount(model->index(0, 0)); ++row)
            shownClients << clientIndex(w, row).data(console::kKeyRole).toString();
        QCOMPARE(shownClients, clients);
        QTreeWidgetItem* client = w.node(QStringLiteral("IP127.10.0.2"));
        QVERIFY(client);
        QVERIFY(!client->isExpanded());
        // Client b is closed and has no rows until it is opened again.
        QCOMPARE(model->rowCount(clientIndex(w, int(clients.indexOf(QStringLiteral("IP127.10.0.2"))))), 0);
        QCOMPARE(w.nodeImage(QStringLiteral("IP127.10.0.2")), imageOfB);
        // Client c keeps its Computer_Inactive image from status -1 in every row.
        QCOMPARE(w.nodeImage(QStringLiteral("IP127.10.0.3")), QStringLiteral("Computer_Inactive"));
        // 23 nodes for each shown client: 1 + 4 × 23 = 93 when a client is added, and 1 + 3 × 23 =
        // 70 in the second-client case even though the list holds four records.
        QCOMPARE(w.nodeCount(), 1 + int(clients.size()) * 23);
        // Client a has a node exactly when the expected list names it, so it has none after it was
        // removed.
        QCOMPARE(w.node(QStringLiteral("IP127.10.0.1")) != nullptr, clients.contains(QStringLiteral("IP127.10.0.1")));
        QVERIFY(!w.node(QStringLiteral("valnotes127.10.0.9")));

        // Opened after the rebuild, b's nodes come from its record as it is now: the notes read
        // "moved", and the warning node is there.
        client->setExpanded(true);
        QCOMPARE(nodesUnder(client), nodesOfClientB(true, QStringLiteral("moved")));
    }

    void everyImageKeyHasAnIcon()
    {
        // Every image key the tree uses must give a non-null 16×16 pixmap.
        for (const QString& key : frmMDIMain::treeImageKeys())
            QVERIFY2(!frmMDIMain::treeIcon(key).pixmap(16, 16).isNull(), qPrintable(key));
        // Indices 0 to 9 are turned into function names by func_from_index, and func_keyword turns
        // each name into the key for actionIcon; each of them must have an icon too.
        for (int i = 0; i <= 9; ++i) {
            QString name;
            func_from_index(qint16(i), &name);
            QVERIFY2(!frmMDIMain::actionIcon(func_keyword(name)).pixmap(16, 16).isNull(), qPrintable(name));
        }
        // The tree uses exactly 25 image keys.
        QCOMPARE(frmMDIMain::treeImageKeys().size(), 25);
    }

    void popupTitleByNode_data()
    {
        // Each row gives a node key, the popup title for it and whether it can be edited in place.
        // Only the name, address and notes can be edited.
        QTest::addColumn<QString>("nodeKey");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("editable");
        QTest::newRow("root") << "CTopNode" << "TOP" << false;
        QTest::newRow("client") << "IPpc-a" << "PC-A" << false;
        QTest::newRow("category") << "proprpc-a" << "" << false;
        QTest::newRow("name") << "valipnampc-a" << "SERVER NAME:" << true;
        QTest::newRow("address") << "valipadrpc-a" << "IP ADDRESS:" << true;
        QTest::newRow("notes") << "valnotespc-a" << "NOTES:" << true;
        QTest::newRow("mac") << "valmacpc-a" << "??" << false;
        QTest::newRow("type") << "valcliTypc-a" << "CLIENT TYPE:" << false;
        QTest::newRow("protocol") << "valcliPlpc-a" << "CLIENT PROTOCOL:" << false;
        QTest::newRow("contact date") << "valcondtpc-a" << "LAST CONTACT:" << false;
        QTest::newRow("count") << "valconctpc-a" << "CONTACT COUNT:" << false;
        QTest::newRow("difference") << "valtimdfpc-a" << "SEC DIFF:" << false;
    }
    void popupTitleByNode()
    {
        QFETCH(QString, nodeKey);
        QFETCH(QString, caption);
        QFETCH(bool, editable);
        test::ConsoleFixture f;
        test::writeClientList({{QStringLiteral("pc-a"), QStringLiteral("127.10.0.1"), 1, QString()}});
        COptions o = test::returningUserOptions();
        // Key type 1 keys clients by network name, so node keys end in "pc-a" and the client
        // node's title is the name in capitals.
        o.setClientKeyType(1);
        frmMDIMain& w = f.open(o);
        w.selectNode(nodeKey);
        QCOMPARE(w.node_type_caption(), caption);
        bool cancel = false;
        // BeforeLabelEdit sets cancel for nodes that cannot be edited, so !cancel must equal the
        // row's editable flag.
        w.trvClients_BeforeLabelEdit(cancel);
        QCOMPARE(!cancel, editable);
        // None of these nodes brings up a message box, unlike the empty key below.
        QVERIFY(f.boxes.shown.isEmpty());

        // The MAC value belongs to its client.
        if (nodeKey.startsWith(QStringLiteral("valmac"))) {
            QString clientKey, type;
            // For the MAC node, get_node_type returns "mac" and fills in its client's key and the
            // type "detail".
            QCOMPARE(w.get_node_type(clientKey, type), QStringLiteral("mac"));
            QCOMPARE(clientKey, QStringLiteral("pc-a"));
            QCOMPARE(type, QStringLiteral("detail"));
        }
    }

    void editingWithNothingSelectedShowsTheEmptyKeyMessage()
    {
        test::ConsoleFixture f;
        test::writeClientList({{QStringLiteral("pc-a"), QStringLiteral("127.10.0.1"), 1, QString()}});
        frmMDIMain& w = f.open(test::returningUserOptions());
        // An empty key leaves nothing selected. Returning-user options key by address, which
        // matches the message's advice to change the key type.
        w.selectNode(QString());
        bool cancel = false;
        w.trvClients_BeforeLabelEdit(cancel);
        QVERIFY(cancel);
        QCOMPARE(g_beeps, 1);
        QCOMPARE(f.boxes.shown.size(), 1);
        QCOMPARE(f.boxes.shown[0].text, QStringLiteral("Can't change client with empty key.\r\n"
                                                       "Try changing the client key type under the Options->Client tab."));
        QCOMPARE(w.node_type_caption(), QStringLiteral("??"));
    }

    void editingInPlaceChangesTheClientButNotItsKey()
    {
        test::ConsoleFixture f;
        test::writeClientList({{QStringLiteral("pc-a"), QStringLiteral("127.10.0.1"), 1, QString()}});
        COptions o = test::returningUserOptions();
        // Keyed by name, so the renamed client stays under its old key "pc-a" until the list is
        // saved and read again.
        o.setClientKeyType(1);
        frmMDIMain& w = f.open(o);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The first activation rebuilds the tree.
        QTRY_COMPARE(w.activationCount(), 1);
        // The rebuild of the first activation does not count as a change to the list.
        QVERIFY(!w.clientsChanged());

        // Through the tree: the edit key opens the editor on the selected name.
        w.selectNode(QStringLiteral("valipnampc-a"));
        w.trvClients->setFocus();
        // F2 is the edit key of Qt item views. The name node accepts editing, so a QLineEdit
        // editor opens as a child of the tree.
        QTest::keyClick(w.trvClients, Qt::Key_F2);
        auto* editor = w.trvClients->findChild<QLineEdit*>();
        QVERIFY(editor);
        editor->setText(QStringLiteral("pc-renamed"));
        // Return ends the edit; the existing comment explains why the next check is retried.
        QTest::keyClick(editor, Qt::Key_Return);
        // The view ends the edit with a queued call.
        QTRY_VERIFY(w.clientsChanged());

        // The record is found under its old key and now holds the new name.
        ClientPtr c = w.myClients().find(QStringLiteral("pc-a"));
        QVERIFY(c);
        QCOMPARE(c->sIPname(), QStringLiteral("pc-renamed"));
        // The node shows the new name right away, without a rebuild.
        QCOMPARE(w.nodeText(QStringLiteral("valipnampc-a")), QStringLiteral("pc-renamed"));
        QVERIFY(w.clientsChanged());
        // Still found under its old key until the list is saved and read again.
        QVERIFY(!w.myClients().find(QStringLiteral("pc-renamed")));

        // A value that cannot be edited keeps its text.
        w.selectNode(QStringLiteral("valcliTypc-a"));
        w.trvClients->setFocus();
        QTest::keyClick(w.trvClients, Qt::Key_F2);
        // The type value cannot be edited, so F2 opens no editor at the current index.
        QVERIFY(!w.trvClients->indexWidget(w.trvClients->currentIndex()));
        bool cancel = false;
        // Calling AfterLabelEdit directly with "x" on the type value sets cancel, so the node
        // keeps its text.
        w.trvClients_AfterLabelEdit(cancel, QStringLiteral("x"));
        QVERIFY(cancel);

        w.selectNode(QStringLiteral("valnotespc-a"));
        // cancel starts as true to show that AfterLabelEdit clears it for the notes value, which
        // is stored on the record.
        cancel = true;
        w.trvClients_AfterLabelEdit(cancel, QStringLiteral("in the hall"));
        QVERIFY(!cancel);
        QCOMPARE(c->sNotes(), QStringLiteral("in the hall"));
    }

    void buttonsFollowTheClickedNode_data()
    {
        // Each row gives a node and whether update (button and menu), remove (button and menu) and
        // add (menu) are enabled after clicking it.
        QTest::addColumn<QString>("nodeKey");
        QTest::addColumn<bool>("update");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<bool>("add");
        // The active client can be removed and added to but not updated. The inactive client in
        // the last row can only be added to.
        QTest::newRow("client") << "IP127.10.0.1" << false << true << true;
        QTest::newRow("category") << "propr127.10.0.1" << false << false << false;
        QTest::newRow("count") << "valconct127.10.0.1" << false << false << false;
        QTest::newRow("name") << "valipnam127.10.0.1" << true << false << false;
        // Every property of these images, the protocol (not edited in place) too.
        QTest::newRow("protocol") << "valcliPl127.10.0.1" << true << false << false;
        QTest::newRow("status") << "valsttus127.10.0.1" << true << false << false;
        // A date value enables only adding, unlike the name, protocol and status values, which
        // enable updating.
        QTest::newRow("date") << "valcondt127.10.0.1" << false << false << true;
        QTest::newRow("root") << "CTopNode" << false << false << true;
        QTest::newRow("inactive client") << "IP127.10.0.2" << false << false << true;
    }
    void buttonsFollowTheClickedNode()
    {
        QFETCH(QString, nodeKey);
        QFETCH(bool, update);
        QFETCH(bool, remove);
        QFETCH(bool, add);
        test::ConsoleFixture f;
        test::writeClientList({{QStringLiteral("a"), QStringLiteral("127.10.0.1"), 1, QString()},
                               {QStringLiteral("b"), QStringLiteral("127.10.0.2"), -1, QString()}});
        frmMDIMain& w = f.open(test::returningUserOptions());
        // NodeClick is given the item itself, the way a click delivers it; the button and menu
        // states follow from it.
        w.trvClients_NodeClick(w.node(nodeKey));
        QCOMPARE(w.cmdUpdateEntry->isEnabled(), update);
        QCOMPARE(w.mnuClientsUpdate->isEnabled(), update);
        QCOMPARE(w.cmdRemoveClient->isEnabled(), remove);
        QCOMPARE(w.mnuClientsRemove->isEnabled(), remove);
        QCOMPARE(w.mnuClientsAdd->isEnabled(), add);
    }

    // The column is as wide as the widest shown text, so that a long one
    // scrolls rather than being cut: a value that grows on a shown node widens
    // it, and one that grew while its client's node was closed does so when
    // the node opens.
    void columnFitsTheWidestShownText_data()
    {
        // Whether the client's node is open when the wide text is set, or opened only afterwards.
        QTest::addColumn<bool>("shownWhenChanged");
        QTest::newRow("shown") << true;
        QTest::newRow("opened later") << false;
    }

    void columnFitsTheWidestShownText()
    {
        QFETCH(bool, shownWhenChanged);
        test::ConsoleFixture f;
        frmMDIMain* shown = shownWithOneClient(f);
        QVERIFY(shown);
        frmMDIMain& w = *shown;
        const QString key = QStringLiteral("valdelay127.10.0.1");
        // The delay value lies two levels below its client: client, category, value.
        w.selectNode(key);
        QTreeWidgetItem* value = w.trvClients->currentItem();
        QVERIFY(value && value->parent());
        QTreeWidgetItem* client = value->parent();
        // Climbs until the node's parent is the root, which leaves the client node.
        while (client->parent() && client->parent()->parent())
            client = client->parent();
        client->setExpanded(shownWhenChanged);
        // The column has no width until the view has laid the tree out.
        QTRY_VERIFY(w.trvClients->columnWidth(0) > 0);
        // 200 'W's are wider than any text shown before. needed is their width in the tree's font,
        // which the column must reach.
        const QString wide(200, QLatin1Char('W'));
        const int needed = w.trvClients->fontMetrics().horizontalAdvance(wide);
        // The column is narrower than the wide text before the change, so widening is the effect
        // under test.
        QVERIFY(w.trvClients->columnWidth(0) < needed);

        // In the "opened later" row this changes the text while its client is closed; opening it
        // on the next line must then widen the column.
        w.setNodeText(key, wide);
        client->setExpanded(true);
        // Widening can come after pending events, so the check is retried; the message gives the
        // width actually reached.
        QTRY_VERIFY2(w.trvClients->columnWidth(0) >= needed, qPrintable(QString::number(w.trvClients->columnWidth(0))));
    }

    // A node's new text or mark is announced for its one cell, with what
    // changed: the views repaint that row, not every row (a poll changes
    // each client's nodes as it goes).
    void changeOfANodeNamesItsCell_data()
    {
        // A changed text of a value node, or a changed mark of a client node.
        QTest::addColumn<bool>("text");
        QTest::newRow("text") << true;
        QTest::newRow("mark") << false;
    }

    void changeOfANodeNamesItsCell()
    {
        QFETCH(bool, text);
        test::ConsoleFixture f;
        frmMDIMain* shown = shownWithOneClient(f);
        QVERIFY(shown);
        frmMDIMain& w = *shown;
        // The spy starts before the change, so it records only the signals the change causes.
        QSignalSpy changes(w.trvClients->model(), &QAbstractItemModel::dataChanged);
        // Sets the delay value's text to "12", or puts the Pass mark on the client node.
        if (text)
            w.setNodeText(QStringLiteral("valdelay127.10.0.1"), QStringLiteral("12"));
        else
            w.showClientMark(QStringLiteral("127.10.0.1"), ClientMark::Pass);
        QVERIFY(!changes.isEmpty());
        const QTreeWidgetItem* node = w.node(text ? QStringLiteral("valdelay127.10.0.1") : QStringLiteral("IP127.10.0.1"));
        QVERIFY(node);
        // Every dataChanged emission covers one cell, topLeft equal to bottomRight, which is the
        // changed node's own cell, and lists the roles that changed.
        for (const QList<QVariant>& change : changes) {
            const QModelIndex topLeft = change.at(0).value<QModelIndex>();
            QVERIFY(topLeft.isValid());
            QCOMPARE(change.at(1).value<QModelIndex>(), topLeft);
            QCOMPARE(topLeft.data(console::kKeyRole).toString(), node->data(0, console::kKeyRole).toString());
            QVERIFY(!change.at(2).value<QList<int>>().isEmpty());
        }
        // The first emission names DisplayRole for a text change and DecorationRole for a mark
        // change.
        const QList<int> roles = changes.first().at(2).value<QList<int>>();
        QVERIFY(roles.contains(text ? Qt::DisplayRole : Qt::DecorationRole));
    }

    void clickChoosesTheClientOnlyInManualMode()
    {
        test::ConsoleFixture f;
        test::writeClientList({{QStringLiteral("a"), QStringLiteral("127.10.0.1"), 1, QString()},
                               {QStringLiteral("b"), QStringLiteral("127.10.0.2"), 1, QString()}});
        COptions o = test::returningUserOptions();
        // With control function "P" the action form is a FunctionDialog; its client box must
        // follow the tree's choice.
        o.setControlFunction(QStringLiteral("P"));
        frmMDIMain& w = f.open(o);
        auto* ping = qobject_cast<FunctionDialog*>(w.actionForm());
        QVERIFY(ping);

        // A value node under client b chooses b's address, in the window's client box and in the
        // dialog's.
        w.selectNode(QStringLiteral("valsttus127.10.0.2"));
        w.trvClients_Click();
        QCOMPARE(w.cboClients().text(), QStringLiteral("127.10.0.2"));
        QCOMPARE(ping->cboClients->currentText(), QStringLiteral("127.10.0.2"));
        // Clicking the root chooses "<all>".
        w.selectNode(QStringLiteral("CTopNode"));
        w.trvClients_Click();
        QCOMPARE(w.cboClients().text(), QStringLiteral("<all>"));

        // The control panel put away: the client is still chosen.
        w.mnuViewControl_Click();
        QVERIFY(w.picControl->isHidden());
        w.selectNode(QStringLiteral("IP127.10.0.1"));
        w.trvClients_Click();
        QCOMPARE(w.cboClients().text(), QStringLiteral("127.10.0.1"));
        QCOMPARE(ping->cboClients->currentText(), QStringLiteral("127.10.0.1"));

        // With setting mode 3 a click on b leaves the choice at 127.10.0.1.
        data::gOptions().setSettingMode(3);
        w.selectNode(QStringLiteral("IP127.10.0.2"));
        w.trvClients_Click();
        QCOMPARE(w.cboClients().text(), QStringLiteral("127.10.0.1"));
    }

    void rightButtonShowsTheClientsMenuWithItsTitle()
    {
        test::ConsoleFixture f;
        frmMDIMain* shown = shownWithOneClient(f);
        QVERIFY(shown);
        frmMDIMain& w = *shown;
        // The root is opened and selected so that client a's row is laid out and can be clicked.
        w.node(QStringLiteral("CTopNode"))->setExpanded(true);
        w.selectNode(QStringLiteral("CTopNode"));
        QTRY_VERIFY(w.trvClients->visualItemRect(w.node(QStringLiteral("IP127.10.0.1"))).isValid());
        // (Its part in view: a narrow tree shows a long text cut.)
        const QRect r = w.trvClients->visualItemRect(w.node(QStringLiteral("IP127.10.0.1")))
                            .intersected(w.trvClients->viewport()->rect());
        // The left click makes client a current, and the right press then opens the clients menu
        // with a's key as its title.
        QTest::mouseClick(w.trvClients->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(w.trvClients->currentItem(), w.node(QStringLiteral("IP127.10.0.1")));
        QTest::mousePress(w.trvClients->viewport(), Qt::RightButton, {}, r.center());
        QTRY_VERIFY(w.mnuClients->isVisible());
        QVERIFY(w.mnuClientsTitle->isVisible());
        QCOMPARE(w.mnuClientsTitle->text(), QStringLiteral("127.10.0.1"));
        // Hiding the menu hides its title item too; the check is retried while the hide takes
        // effect.
        w.mnuClients->hide();
        QTRY_VERIFY(!w.mnuClientsTitle->isVisible());
    }

    // ---- client list maintenance ----

    void addingAskForTheKeyAndOpensTheEditor_data()
    {
        // Key type 0 asks for an address and stores the answer as the address, with an empty name.
        // Key type 1 asks for a network name and stores it as the name, with an empty address.
        QTest::addColumn<int>("keyType");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::newRow("by address") << 0 << "Enter unique IP address of client:" << "" << "127.10.0.5";
        QTest::newRow("by name") << 1 << "Enter unique network name of client:" << "127.10.0.5" << "";
    }
    void addingAskForTheKeyAndOpensTheEditor()
    {
        QFETCH(int, keyType);
        QFETCH(QString, prompt);
        QFETCH(QString, name);
        QFETCH(QString, address);
        test::ConsoleFixture f;
        test::writeClientList({});
        COptions o = test::returningUserOptions();
        o.setClientKeyType(qint16(keyType));
        frmMDIMain& w = f.open(o);
        // Set beforehand to show that adding a client clears the flag.
        w.bClientsFileChg = true;
        // One queued answer serves the one prompt.
        f.inputs.answers = {QStringLiteral("127.10.0.5")};
        QString editedKey;
        // The editor's key is recorded and the editor is rejected, so the client has to be added
        // before the editor opens and must stay even when editing is cancelled.
        f.answerModal = [&](QDialog& d) {
            if (auto* e = qobject_cast<frmClientEdit*>(&d))
                editedKey = e->sKey;
            return int(QDialog::Rejected);
        };

        w.Clients_Add();

        QCOMPARE(f.inputs.asked.size(), 1);
        QCOMPARE(f.inputs.asked[0].prompt, prompt);
        QCOMPARE(f.inputs.asked[0].title, QStringLiteral("Client Name"));
        ClientPtr c = w.myClients().find(QStringLiteral("127.10.0.5"));
        QVERIFY(c);
        QCOMPARE(c->sIPname(), name);
        QCOMPARE(c->sIPAddr(), address);
        // A new client starts with status 1, client type 1 and a setting difference of 2.0. As the
        // first record of an empty list it gets id 1.
        QCOMPARE(c->nStatus(), qint16(1));
        QCOMPARE(c->nClientType(), qint16(1));
        QCOMPARE(c->uLastSettingDiff(), 2.0f);
        QCOMPARE(c->nClientID(), qint32(1));
        // The client is in the tree, selected, and in the client box without a rebuild.
        QVERIFY(w.node(QStringLiteral("IP127.10.0.5")));
        QCOMPARE(w.trvClients->currentItem(), w.node(QStringLiteral("IP127.10.0.5")));
        QVERIFY(w.cboClientsBox->findText(QStringLiteral("127.10.0.5")) >= 0);
        // The editor's title is "Editing Client " followed by the key.
        QCOMPARE(f.modalTitles, QStringList{QStringLiteral("Editing Client 127.10.0.5")});
        QCOMPARE(editedKey, QStringLiteral("127.10.0.5"));
        QVERIFY(w.clientsChanged());
        QVERIFY(w.myClients().Changed());
        QVERIFY(!w.bClientsFileChg);
    }

    void cancelledAddChangesNothing()
    {
        test::ConsoleFixture f;
        test::writeClientList({});
        frmMDIMain& w = f.open(test::returningUserOptions());
        // No answer is queued for the prompt, so the one question gets no key: no client is added,
        // no editor opens, and the list is not marked changed.
        w.Clients_Add();
        QCOMPARE(f.inputs.asked.size(), 1);
        QCOMPARE(w.myClients().Count(), 0);
        QVERIFY(f.modalTitles.isEmpty());
        QVERIFY(!w.clientsChanged());
    }

    // The list refuses the key with its message and keeps its client; the
    // editor then opens on that client, and the list counts as changed.
    void addingAKeyAlreadyHeldEditsTheClientThere()
    {
        test::ConsoleFixture f;
        test::writeClientList({{QStringLiteral("a"), QStringLiteral("127.10.0.1"), 1, QStringLiteral("old")}});
        frmMDIMain& w = f.open(test::returningUserOptions());
        QString editedNotes;
        // Form_Load fills the editor's fields from the record, so the notes it shows can be read
        // before rejecting.
        f.answerModal = [&editedNotes](QDialog& d) {
            auto* e = qobject_cast<frmClientEdit*>(&d);
            e->Form_Load();
            editedNotes = e->txtNotes->text();
            return int(QDialog::Rejected);
        };
        // The answer is the key of the client already in the list.
        f.inputs.answers = {QStringLiteral("127.10.0.1")};
        w.Clients_Add();
        QCOMPARE(w.myClients().Count(), 1);
        // The existing record keeps its notes "old"; the list still holds one client.
        QCOMPARE(w.myClients().find(QStringLiteral("127.10.0.1"))->sNotes(), QStringLiteral("old"));
        QCOMPARE(f.boxes.shown.size(), 1);
        // A box titled "Duplicate Entry" reports the refused key, and the editor then opens on the
        // existing client.
        QCOMPARE(f.boxes.shown[0].title, QStringLiteral("Duplicate Entry"));
        QCOMPARE(f.modalTitles, QStringList{QStringLiteral("Editing Client 127.10.0.1")});
        QCOMPARE(editedNotes, QStringLiteral("old"));
        // The client already there becomes selected.
        QCOMPARE(w.trvClients->currentItem(), w.node(QStringLiteral("IP127.10.0.1")));
        QVERIFY(w.clientsChanged());
        QVERIFY(w.myClients().Changed());
        QVERIFY(!w.bClientsFileChg);
    }

    void editorStoresTheFieldsAndMarksTheList()
    {
        test::ConsoleFixture f;
        test::writeClientList({{QStringLiteral("a"), QStringLiteral("127.10.0.1"), 1, QString()}});
        frmMDIMain& w = f.open(test::returningUserOptions());
        // The editor loads the record, changes the notes and stores them through OK before it is
        // accepted.
        f.answerModal = [](QDialog& d) {
            auto* e = qobject_cast<frmClientEdit*>(&d);
            e->Form_Load();
            e->txtNotes->setText(QStringLiteral("edited"));
            e->cmdOK_Click();
            return int(QDialog::Accepted);
        };
        // The client node is selected first, because editing acts on the selected node.
        w.selectNode(QStringLiteral("IP127.10.0.1"));
        w.mnuClientsEdit_Click();
        QCOMPARE(w.myClients().find(QStringLiteral("127.10.0.1"))->sNotes(), QStringLiteral("edited"));
        QVERIFY(w.clientsChanged());
        // Both clientsChanged and bClientEdited are set after an accepted edit.
        QVERIFY(w.bClientEdited);

        // The root opens the client directory in place of the editor.
        f.modalTitles.clear();
        // With the root selected, editing opens no modal editor.
        w.selectNode(QStringLiteral("CTopNode"));
        w.mnuClientsEdit_Click();
        QVERIFY(f.modalTitles.isEmpty());
        QVERIFY(w.form(QStringLiteral("frmClientDirectory")));
        // A child window of the main window, shown there.
        QVERIFY(w.subWindowOf(w.form(QStringLiteral("frmClientDirectory"))));
    }

    void removingAsksAndRemovesOnlyAPlainClient()
    {
        test::ConsoleFixture f;
        test::writeClientList({{QStringLiteral("a"), QStringLiteral("127.10.0.1"), 1, QString()},
                               {QStringLiteral("b"), QStringLiteral("127.10.0.2"), -1, QString()}});
        frmMDIMain& w = f.open(test::returningUserOptions());

        // With nothing selected, Clients_Remove only beeps once.
        w.selectNode(QString());
        w.Clients_Remove();
        QCOMPARE(g_beeps, 1);

        // Not a plain client node: nothing, not even a question.
        for (const QString& key : {QStringLiteral("CTopNode"), QStringLiteral("propr127.10.0.1"),
                                   QStringLiteral("valipnam127.10.0.1"), QStringLiteral("IP127.10.0.2")}) {
            w.selectNode(key);
            w.Clients_Remove();
        }
        // A client node showing the Pass mark instead of its status image is left alone too. The
        // rebuild below restores the status image, after which the question appears.
        w.engine().set_tree_icon(QStringLiteral("127.10.0.1"), ClientMark::Pass);
        w.selectNode(QStringLiteral("IP127.10.0.1"));
        w.Clients_Remove();
        // None of the five attempts brought up a box, and both clients remain.
        QVERIFY(f.boxes.shown.isEmpty());
        QCOMPARE(w.myClients().Count(), 2);

        w.RefreshClientTree();
        w.selectNode(QStringLiteral("IP127.10.0.1"));
        // No keeps the client, and the list does not count as changed.
        f.boxes.answers = {mb::No};
        w.Clients_Remove();
        QCOMPARE(f.boxes.shown.size(), 1);
        QCOMPARE(f.boxes.shown[0].text, QStringLiteral("Remove 127.10.0.1 from list?"));
        QCOMPARE(f.boxes.shown[0].title, QStringLiteral("Remove Client"));
        // The style sums mb::YesNo and mb::Exclamation.
        QCOMPARE(f.boxes.shown[0].style, mb::YesNo + mb::Exclamation);
        QCOMPARE(w.myClients().Count(), 2);
        QVERIFY(!w.clientsChanged());

        // Yes removes the record, its node and its entry in the client box, and marks the list
        // changed.
        f.boxes.answers = {mb::Yes};
        w.Clients_Remove();
        QCOMPARE(w.myClients().Count(), 1);
        QVERIFY(!w.node(QStringLiteral("IP127.10.0.1")));
        QCOMPARE(w.cboClientsBox->findText(QStringLiteral("127.10.0.1")), -1);
        QVERIFY(w.clientsChanged());
        QVERIFY(w.myClients().Changed());
    }

    void savingWritesTheFileAndTellsTheService()
    {
        test::ConsoleFixture f;
        // The shared store holds the service settings read and written through SaveSetting and
        // GetSetting below.
        test::createSharedStore();
        test::writeClientList({{QStringLiteral("a"), QStringLiteral("127.10.0.1"), 1, QString()}});
        frmMDIMain& w = f.open(test::returningUserOptions());
        // Set to "False" first, so that "True" afterwards shows the save set it.
        SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed"), QStringLiteral("False"));
        f.inputs.answers = {QStringLiteral("127.10.0.7")};
        w.Clients_Add();
        // The new client's notes node can be selected right after Add, without opening the client
        // by hand.
        w.selectNode(QStringLiteral("valnotes127.10.0.7"));
        bool cancel = false;
        // AfterLabelEdit on the notes node stores "new one" on the record.
        w.trvClients_AfterLabelEdit(cancel, QStringLiteral("new one"));

        w.cmdSaveClients_Click();

        QVERIFY(!w.clientsChanged());
        // The save clears clientsChanged and sets the service's Changed setting to "True".
        QCOMPARE(GetSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed")), QStringLiteral("True"));
        // The tree shows the list as read back from the file.
        colClients reread;
        // Read back into a separate list, so the file itself is checked: two clients, with the
        // edited notes.
        QVERIFY(reread.Read_in_file(test::clientListPath(), 0));
        QCOMPARE(reread.Count(), 2);
        QCOMPARE(reread.find(QStringLiteral("127.10.0.7"))->sNotes(), QStringLiteral("new one"));
        // The tree and the window's list agree with the file after the save.
        QCOMPARE(w.nodeText(QStringLiteral("valnotes127.10.0.7")), QStringLiteral("new one"));
        QCOMPARE(w.myClients().Count(), 2);
    }

    // A list past 32,767 clients: the window loads every client, shows each
    // in the tree and the client box, and its save writes the list back as
    // it was.
    void listPast32767ClientsLoadsShowsAndSavesWhole()
    {
        constexpr int kClients = 32800;
        QByteArray text;
        // About 80 bytes are reserved per line, avoiding repeated growth over 32,800 appends.
        text.reserve(kClients * 80);
        for (int i = 1; i <= kClients; ++i)
            text += QStringLiteral("%1,1,0,\"pc-%1\",\"127.10.%2.%3\",\"\",\"\",0,#00:00:00#,1,#2026-01-02 03:04:05#\r\n")
                        .arg(i)
                        .arg(i >> 8)
                        .arg(i & 255)
                        .toLatin1();
        // The bytes are written directly, so the save below must reproduce this exact text, line
        // endings included.
        test::writeBytes(test::clientListPath(), text);
        test::ConsoleFixture f;
        test::createSharedStore();
        frmMDIMain& w = f.open(test::returningUserOptions());
        // Count() returns all 32,800 clients.
        QCOMPARE(w.myClients().Count(), kClients);
        // The last client, 32,800: its node and its name.
        QCOMPARE(w.nodeText(QStringLiteral("IP127.10.128.32")), QStringLiteral("127.10.128.32"));
        QCOMPARE(w.nodeText(QStringLiteral("valipnam127.10.128.32")), QStringLiteral("pc-32800"));
        // The client box holds one entry more than there are clients.
        QCOMPARE(w.cboClientsBox->count(), kClients + 1);
        w.cmdSaveClients_Click();
        // The saved file must equal the written bytes exactly, so every client is written back as
        // it was read.
        QVERIFY(test::readBytes(test::clientListPath()) == text);
        QCOMPARE(w.myClients().Count(), kClients);
    }

    void aSaveThatFailsTellsNobodyAndKeepsTheList()
    {
        test::ConsoleFixture f;
        test::createSharedStore();
        test::writeClientList({{QStringLiteral("a"), QStringLiteral("127.10.0.1"), 1, QString()}});
        COptions o = test::returningUserOptions();
        frmMDIMain& w = f.open(o);
        SaveSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed"), QStringLiteral("False"));
        f.inputs.answers = {QStringLiteral("127.10.0.7")};
        w.Clients_Add();
        // The folder does not exist, so the save cannot write the file.
        data::gOptions().setClientFileName(test::tempRoot() + QStringLiteral("/no/such/folder/clientlist.txt"));

        w.cmdSaveClients_Click();

        // One box whose text starts "You selected an invalid file" reports the failure. The list
        // stays changed, the service setting stays "False", and both clients and the new node
        // remain.
        QCOMPARE(f.boxes.shown.size(), 1);
        QVERIFY(f.boxes.shown[0].text.startsWith(QStringLiteral("You selected an invalid file")));
        QVERIFY(w.clientsChanged());
        QCOMPARE(GetSetting(kServiceName, QStringLiteral("Options"), QStringLiteral("Changed")), QStringLiteral("False"));
        QCOMPARE(w.myClients().Count(), 2);
        QVERIFY(w.node(QStringLiteral("IP127.10.0.7")));
    }

    void activationReadsAChangedFileAgain()
    {
        test::ConsoleFixture f;
        test::writeClientList({{QStringLiteral("a"), QStringLiteral("127.10.0.1"), 1, QString()}});
        frmMDIMain& w = f.open(test::returningUserOptions());
        // The file changes behind the open window's back.
        test::writeClientList({{QStringLiteral("a"), QStringLiteral("127.10.0.1"), 1, QString()},
                               {QStringLiteral("b"), QStringLiteral("127.10.0.2"), 1, QString()}});
        // Activation alone does not read the file again, so b has no node yet.
        w.MDIForm_Activate();
        QVERIFY(!w.node(QStringLiteral("IP127.10.0.2")));
        w.bClientsFileChg = true;
        // With bClientsFileChg set, activation reads the file: b gets a node and a client-box
        // entry, and bClientsFileChg and bCboChanged end up false.
        w.MDIForm_Activate();
        QVERIFY(w.node(QStringLiteral("IP127.10.0.2")));
        QVERIFY(!w.bClientsFileChg);
        QVERIFY(w.cboClientsBox->findText(QStringLiteral("127.10.0.2")) >= 0);
        QVERIFY(!w.bCboChanged);

        // A rebuild asked for by the View menu or the options dialog.
        addClient(w.myClients(), QStringLiteral("127.10.0.3"));
        // bResetTree makes activation rebuild the tree from the list in memory, so the client
        // added without the file shows, and the flag is cleared.
        w.bResetTree = true;
        w.MDIForm_Activate();
        QVERIFY(w.node(QStringLiteral("IP127.10.0.3")));
        QVERIFY(!w.bResetTree);
    }
};

// Runs every test slot with WindowApplication as the application object.
int main(int argc, char** argv) { return rln::test::runTests<ClientTreeTest, WindowApplication>(argc, argv); }

#include "tst_clienttree.moc"
