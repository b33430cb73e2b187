// The keys of the record and entry dialogs, typed as the operator types
// them. The dialogs run in this process on a private X display (Xvfb) with
// openbox; xdotool types into the window the window manager made active.
// A dialog that asks for a value opens with the focus on its first field, so
// that a value typed at once lands there (the time entry and the client
// edit dialog opened with the focus on OK, and a time typed at once was
// lost); Return presses OK, Escape presses Cancel; no two controls share an
// access key but where the captions are the dialog's own.
#include "consolefixture.h"
#include "xsession.h"

#include "data/clients.h"
#include "data/format.h"
#include "data/options.h"
#include "dialogs/commandeditor.h"
#include "dialogs/eventedit.h"
#include "dialogs/relaysetup.h"
#include "support/recorders.h"
#include "support/testmain.h"
#include "timeproto/enginehost.h"
#include "views/clientdirectory.h"
#include "views/clientedit.h"
#include "views/timeentry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>

using namespace rln;

namespace {

test::XSession* gX = nullptr;
QString gWhyNot;

constexpr int kWindowMs = 60000;

// A dialog as its opener makes it, with what it works on.
struct Opened {
    COptions options;
    colClients clients;
    TextField argument;
    std::unique_ptr<frmClientDirectory> list;
    std::unique_ptr<QDialog> dialog;
    QWidget* firstField = nullptr;
    QAbstractButton* ok = nullptr;
    QAbstractButton* cancel = nullptr;
    QString typed; // what the first field holds after the operator typed
    std::function<QString()> stored = [] { return QString(); };
};
using Maker = std::function<void(Opened&)>;

// The client directory with one client, as the client edit dialog's list.
void directoryWithOneClient(Opened& o)
{
    o.list = std::make_unique<frmClientDirectory>();
    o.list->myClients = &o.clients;
    o.list->myoptions = &o.options;
    o.list->insertRow(1, {QStringLiteral("001"), QString(), QStringLiteral("Computer"),
                          {QStringLiteral("pc-1"), QStringLiteral("127.0.0.1"), QStringLiteral("NIST"),
                           QStringLiteral("Client"), QStringLiteral("Active"), QString(), QString(), QStringLiteral("0"),
                           QString(), QString()}});
}

// The client edit dialog as the directory opens it on row 1 (a new row
// first for Add).
void clientEdit(Opened& o, bool isNew)
{
    directoryWithOneClient(o);
    if (isNew)
        o.list->insertRow(1, {QStringLiteral("001"), QString(), QString(), QStringList(10, QString())});
    auto* d = new frmClientEdit;
    o.dialog.reset(d);
    d->nRecordNum = 1;
    d->bNewRecord = isNew;
    d->bEditFromList = true;
    d->myClients = &o.clients;
    d->myoptions = &o.options;
    d->myList = o.list.get();
    d->setWindowTitle(isNew ? QStringLiteral("Add Timeserver") : QStringLiteral("Edit Client"));
    d->Form_Load();
    o.firstField = d->txtIPname;
    o.ok = d->cmdOK;
    o.cancel = d->cmdCancel;
    o.stored = [&o] {
        QStringList cells;
        for (int c : {1, 2, 3, 5})
            cells << o.list->cell(1, c);
        return cells.join(QLatin1Char('|'));
    };
}

void enterTime(Opened& o, qint16 mode)
{
    auto* d = new frmEnterTime;
    o.dialog.reset(d);
    o.options.setSettingMode(2);
    d->SettingMode = mode;
    d->options = &o.options;
    o.firstField = d->txtTime;
    o.ok = d->cmdOK;
    o.cancel = d->cmdCancel;
    o.stored = [&o] {
        return o.options.SyncNextTime().serial() > 0 ? formatDate(o.options.SyncNextTime(), QStringLiteral("hh:nn"))
                                                     : QString();
    };
}

const QStringList kClientEditCaptions{"&Client name:", "IP &Address:", "Client &Protocol:", "&Active", "&Inactive",
                                      "&Passive",      "&Notes:",      "&Cancel",           "&Help"};

// The access keys ("&x") of the dialog's controls: buttons, labels that
// name a field, frames.
QMap<QChar, QStringList> accessKeys(const QDialog& dialog)
{
    static const QRegularExpression key(QStringLiteral("&([^&])"));
    QMap<QChar, QStringList> keys;
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
        QString caption;
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            caption = b->text();
        else if (auto* l = qobject_cast<QLabel*>(w); l && l->buddy())
            caption = l->text();
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            caption = g->title();
        const QRegularExpressionMatch m = key.match(QString(caption).replace(QStringLiteral("&&"), QString()));
        if (m.hasMatch())
            keys[m.captured(1).at(0).toLower()] << caption;
    }
    return keys;
}

// With RLN_SCREENSHOT_DIR set, a picture of the screen with the dialog.
// Nothing is checked on it.
void screenshot(QWidget& w, const QString& name)
{
    const QString folder = qEnvironmentVariable("RLN_SCREENSHOT_DIR");
    if (folder.isEmpty() || !w.screen())
        return;
    QTest::qWait(500); // a moment to paint
    w.screen()->grabWindow(0).save(folder + QStringLiteral("/dialogkeys-%1.png").arg(name));
}

} // namespace

Q_DECLARE_METATYPE(Maker)

class DialogKeysTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!gX)
            QSKIP(qPrintable(gWhyNot));
        QString why;
        QVERIFY2(gX->startWindowManager(&why), qPrintable(why));
        test::resetState();
        data::gProgramTitle = QStringLiteral("Rallion");
    }

    // A value typed the moment the dialog opens, then Return: the dialog
    // stores it.
    void valueTypedAtOnceIsStored_data()
    {
        QTest::addColumn<Maker>("make");
        QTest::addColumn<QStringList>("keys"); // "type:text" types text; others are xdotool keys
        QTest::addColumn<QString>("stored");
        QTest::newRow("Enter Time, Daily") << Maker([](Opened& o) { enterTime(o, 5); })
                                          << QStringList{"type:10:30", "Return"} << "10:30";
        QTest::newRow("Add Timeserver")
            << Maker([](Opened& o) { clientEdit(o, true); })
            << QStringList{"type:pc-new", "Tab", "type:127.0.0.9", "Tab", "Tab", "Tab", "type:s", "Return"}
            << "pc-new|127.0.0.9|SNTP|Active";
        QTest::newRow("Edit Client") << Maker([](Opened& o) { clientEdit(o, false); })
                                     << QStringList{"type:pc-renamed", "Return"} << "pc-renamed|127.0.0.1|NIST|Active";
    }
    void valueTypedAtOnceIsStored()
    {
        QFETCH(Maker, make);
        QFETCH(QStringList, keys);
        QFETCH(QString, stored);
        Opened o;
        make(o);
        QVERIFY(open(o));
        for (const QString& k : keys) {
            if (k.startsWith(QLatin1String("type:")))
                gX->run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                                    QStringLiteral("40"), k.mid(5)});
            else
                gX->keys({k});
        }
        QVERIFY2(QTest::qWaitFor([&] { return !o.dialog->isVisible(); }, kWindowMs),
                 qPrintable(QStringLiteral("Still open, the focus on %1").arg(focusName())));
        QCOMPARE(o.dialog->result(), int(QDialog::Accepted));
        QCOMPARE(o.stored(), stored);
    }

    // Every record and entry dialog: the focus on its first field when it
    // opens; Return presses OK, Escape presses Cancel; no access key shared
    // but by captions the dialog is given.
    void keysOfEveryDialog_data()
    {
        QTest::addColumn<Maker>("make");
        QTest::addColumn<QStringList>("givenCaptions");
        QTest::newRow("Enter Time, Once") << Maker([](Opened& o) { enterTime(o, 1); }) << QStringList{"&Help"};
        QTest::newRow("Enter Time, Daily") << Maker([](Opened& o) { enterTime(o, 5); }) << QStringList{"&Help"};
        QTest::newRow("Add Timeserver") << Maker([](Opened& o) { clientEdit(o, true); }) << kClientEditCaptions;
        QTest::newRow("Edit Client") << Maker([](Opened& o) { clientEdit(o, false); }) << kClientEditCaptions;
        QTest::newRow("Add / Edit Event") << Maker([](Opened& o) {
            auto* d = new frmEventEdit;
            o.dialog.reset(d);
            d->bNewRecord = true;
            d->bEditFromList = true;
            d->myoptions = &o.options;
            o.firstField = d->cboDays;
            o.ok = d->cmdOK;
            o.cancel = d->cmdCancel;
        }) << QStringList{"&Heartbeat", "Time&check", "Time&set", "&Forced timeset", "Co&mmand", "&Relay", "&None",
                          "&Ping", "&Client:", "S&kip Event:", "&Help"};
        QTest::newRow("Remote Command") << Maker([](Opened& o) {
            auto* d = new frmCommand;
            o.dialog.reset(d);
            o.argument.setText(QStringLiteral("/usr/local/bin/sync-now"));
            d->txtCmdStrg = &o.argument;
            o.firstField = d->optCommand[0];
            o.ok = d->cmdOK;
            o.cancel = d->cmdCancel;
        }) << QStringList{"Remote &Command", "Remote &Windows Shutdown", "Wake on &LAN", "&Browse", "&Help"};
        QTest::newRow("Relay Setup") << Maker([](Opened& o) {
            auto* d = new frmRelaySetup;
            o.dialog.reset(d);
            o.argument.setText(QStringLiteral("0 On Latch COM1 9600"));
            d->txtCmdStrg = &o.argument;
            o.firstField = d->optID[0];
            o.ok = d->cmdOK;
            o.cancel = d->cmdExit;
        }) << QStringList{"&Test", "&Help"};
    }
    void keysOfEveryDialog()
    {
        QFETCH(Maker, make);
        QFETCH(QStringList, givenCaptions);
        test::RecordingPresenter boxes; // a field the dialog refuses is told in a box, answered at once

        Opened o;
        make(o);
        const QMap<QChar, QStringList> keys = accessKeys(*o.dialog);
        for (auto k = keys.begin(); k != keys.end(); ++k) {
            if (k->size() < 2)
                continue;
            for (const QString& caption : *k)
                QVERIFY2(givenCaptions.contains(caption),
                         qPrintable(QStringLiteral("Alt+%1 is shared by %2").arg(k.key(), k->join(QStringLiteral(", ")))));
        }

        QVERIFY(open(o));
        screenshot(*o.dialog, QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression(QStringLiteral("[ /,]+")), QStringLiteral("-")));
        QVERIFY2(QApplication::focusWidget() == o.firstField,
                 qPrintable(QStringLiteral("The focus is on %1").arg(focusName())));
        QSignalSpy okPressed(o.ok, &QAbstractButton::clicked);
        QSignalSpy cancelPressed(o.cancel, &QAbstractButton::clicked);
        gX->keys({QStringLiteral("Return")});
        QVERIFY2(QTest::qWaitFor([&] { return okPressed.size() == 1; }, kWindowMs),
                 qPrintable(QStringLiteral("Return did not press OK; the focus on %1").arg(focusName())));
        QCOMPARE(cancelPressed.size(), 0);

        // A new one, as the opener makes it again; Escape.
        Opened again;
        make(again);
        QVERIFY(open(again));
        QSignalSpy accepted(again.dialog.get(), &QDialog::accepted);
        gX->keys({QStringLiteral("Escape")});
        QVERIFY2(QTest::qWaitFor([&] { return !again.dialog->isVisible(); }, kWindowMs), "Escape left it open");
        QCOMPARE(again.dialog->result(), int(QDialog::Rejected));
        QCOMPARE(accepted.size(), 0);
        if (auto* record = qobject_cast<frmClientEdit*>(again.dialog.get()); record && record->windowTitle() == "Add Timeserver")
            QCOMPARE(again.list->rowCount(), 1); // Cancel took the new row away
    }

private:
    // Shows the dialog as its opener does (modal) and waits until it is the
    // active window with a control in focus.
    static bool open(Opened& o)
    {
        o.dialog->setModal(true);
        o.dialog->show();
        const quint64 window = o.dialog->winId();
        return QTest::qWaitFor(
            [&] {
                return gX->mapped(window) && gX->active() == window && QApplication::activeWindow() == o.dialog.get()
                    && QApplication::focusWidget();
            },
            kWindowMs);
    }
    static QString focusName()
    {
        QWidget* w = QApplication::focusWidget();
        if (!w)
            return QStringLiteral("nothing");
        QString text;
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            text = b->text();
        return QStringLiteral("%1 \"%2\"").arg(QLatin1String(w->metaObject()->className()), text);
    }
};

int main(int argc, char** argv) { return test::execOnOwnDisplay<DialogKeysTest>(argc, argv, &gX, &gWhyNot); }

#include "tst_dialogkeys.moc"
