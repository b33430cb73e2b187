// The record dialogs of the list windows (the client edit dialog, the
// event dialog) under a window manager open where they were closed. The
// dialogs run in this process on a private X display (Xvfb) with openbox;
// each is opened, closed by Escape, moved by the window manager, and opened
// again and again, a new dialog each time as its list window makes one.
// Its frame (read where the window manager put it) opens on the place
// stored before, then on the place it was moved to; each close stores that
// place. (Placed while loading, the client edit dialog climbed by its title
// bar at every opening.)
#include "consolefixture.h"
#include "xsession.h"

#include "data/settingsstore.h"
#include "dialogs/eventedit.h"
#include "support/testmain.h"
#include "views/clientedit.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <functional>
#include <memory>

using namespace rln;

namespace {

test::XSession* gX = nullptr;
QString gWhyNot;

constexpr int kWindowMs = 60000;
// The frame's corner stored before, in pixels.
const QPoint kStored(300, 60);
// Where the window manager moves it.
const QPoint kMovedTo(420, 120);
constexpr int kOpenings = 5;

using test::XSession;
using Maker = std::function<std::unique_ptr<QDialog>()>;

// The place stored under the dialog's name, in pixels (the keys hold twips).
std::optional<QPoint> storedPlace(const QString& form)
{
    bool xOk = false, yOk = false;
    const double left = GetSetting(QStringLiteral("Rallion"), QStringLiteral("Settings"), form + QStringLiteral("Left")).toDouble(&xOk);
    const double top = GetSetting(QStringLiteral("Rallion"), QStringLiteral("Settings"), form + QStringLiteral("Top")).toDouble(&yOk);
    if (!xOk || !yOk)
        return std::nullopt;
    return QPoint(qRound(left / 15.0), qRound(top / 15.0));
}

// A root menu of many entries where openbox looks for its menu.
bool writeLongMenu(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray menu = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_menu xmlns="http://openbox.org/3.4/menu"><menu id="root-menu" label="Menu">)";
    for (int i = 0; i < 20000; ++i)
        menu += "<item label=\"Entry " + QByteArray::number(i)
            + "\"><action name=\"Execute\"><command>true</command></action></item>\n";
    menu += "</menu></openbox_menu>\n";
    return file.write(menu) == menu.size();
}

} // namespace

Q_DECLARE_METATYPE(Maker)

class RecordPlaceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!gX)
            QSKIP(qPrintable(gWhyNot));
        // openbox reads a long menu as it starts, slow as on a busy machine:
        // the first dialog, shown as soon as the session has the window
        // manager, waited unmanaged for openbox's next event and did not come
        // up, until the session waited for openbox to run.
        QVERIFY(writeLongMenu(test::tempRoot() + QStringLiteral("/openbox/openbox/menu.xml")));
        QString why;
        QVERIFY2(gX->startWindowManager(&why), qPrintable(why));
        test::resetState();
        data::gProgramTitle = QStringLiteral("Rallion");
    }

    void opensWhereItWasClosed_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<Maker>("make");
        QTest::newRow("client edit dialog") << QStringLiteral("frmClientEdit")
                                            << Maker([] { return std::make_unique<frmClientEdit>(nullptr); });
        QTest::newRow("event dialog") << QStringLiteral("frmEventEdit")
                                      << Maker([] { return std::make_unique<frmEventEdit>(nullptr); });
    }
    void opensWhereItWasClosed()
    {
        QFETCH(QString, form);
        QFETCH(Maker, make);
        SaveSetting(QStringLiteral("Rallion"), QStringLiteral("Settings"), form + QStringLiteral("Left"),
                    QString::number(kStored.x() * 15));
        SaveSetting(QStringLiteral("Rallion"), QStringLiteral("Settings"), form + QStringLiteral("Top"),
                    QString::number(kStored.y() * 15));
        XSession& x = *gX;
        std::unique_ptr<QDialog> dialog;
        // Opened as its list window opens it; its window once the window
        // manager shows it, in front.
        auto open = [&]() -> quint64 {
            dialog = make();
            dialog->show();
            const quint64 window = dialog->winId();
            const bool shown = QTest::qWaitFor([&] { return x.mapped(window) && x.active() == window; }, kWindowMs);
            return shown ? window : 0;
        };
        // Closed by Escape; the place stored at the close.
        auto close = [&](QPoint place, QString* seen) {
            x.keys({QStringLiteral("Escape")});
            if (!QTest::qWaitFor([&] { return !dialog->isVisible(); }, kWindowMs)) {
                *seen = QStringLiteral("still open");
                return false;
            }
            dialog.reset();
            const std::optional<QPoint> stored = storedPlace(form);
            *seen = QStringLiteral("stored ") + XSession::describe(stored);
            return stored == place;
        };

        // Qt hears of the window manager's move.
        const auto moveHeard = [&](QPoint place) { return QTest::qWaitFor([&] { return dialog->pos() == place; }, kWindowMs); };
        QPoint closedAt;
        const QString fault =
            test::placeKeptFault(x, {open, close, moveHeard, form}, kStored, kMovedTo, kOpenings, kWindowMs, &closedAt);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
};

int main(int argc, char** argv)
{
    return test::execOnOwnDisplay<RecordPlaceTest>(argc, argv, &gX, &gWhyNot);
}

#include "tst_recordplace.moc"
