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

} // namespace

Q_DECLARE_METATYPE(Maker)

class RecordPlaceTest : public QObject {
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
        // The frame comes to rest at the place.
        auto framedAt = [&](quint64 window, QPoint place, QString* seen) {
            std::optional<QPoint> at;
            const bool there = QTest::qWaitFor([&] { return (at = x.frameCorner(window)) == place; }, kWindowMs);
            *seen = XSession::describe(at);
            return there;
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

        QString seen;
        quint64 window = open();
        QVERIFY2(window != 0, "The dialog did not come up in front");
        x.screenshot(form);
        QVERIFY2(framedAt(window, kStored, &seen),
                 qPrintable(QStringLiteral("first opening at %1, stored %2").arg(seen, XSession::describe(kStored))));
        QVERIFY2(close(kStored, &seen), qPrintable(QStringLiteral("closed unmoved: ") + seen));

        window = open();
        QVERIFY2(window != 0, "The dialog did not come up in front again");
        x.run(QStringLiteral("xdotool"),
              {QStringLiteral("windowmove"), XSession::hex(window), QString::number(kMovedTo.x()), QString::number(kMovedTo.y())});
        std::optional<QPoint> moved;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         moved = x.frameCorner(window);
                         return moved && *moved != kStored;
                     },
                     kWindowMs),
                 "The window manager did not move the dialog");
        // Qt hears of the move from the window manager.
        QVERIFY(QTest::qWaitFor([&] { return dialog->pos() == *moved; }, kWindowMs));
        const QPoint closedAt = *moved;
        QVERIFY2(close(closedAt, &seen), qPrintable(QStringLiteral("closed at %1: %2").arg(XSession::describe(closedAt), seen)));

        for (int opening = 1; opening <= kOpenings; ++opening) {
            window = open();
            QVERIFY2(window != 0, qPrintable(QStringLiteral("opening %1 did not come up in front").arg(opening)));
            QVERIFY2(framedAt(window, closedAt, &seen),
                     qPrintable(QStringLiteral("opening %1 at %2, closed at %3").arg(opening).arg(seen, XSession::describe(closedAt))));
            QVERIFY2(close(closedAt, &seen), qPrintable(QStringLiteral("opening %1: %2").arg(opening).arg(seen)));
        }
    }
};

int main(int argc, char** argv)
{
    if (!test::prepareEnvironment())
        return 1;
    QSize screen(1280, 800);
    if (const QStringList size = qEnvironmentVariable("RLN_SCREEN").split(QLatin1Char('x')); size.size() == 2)
        screen = QSize(size[0].toInt(), size[1].toInt());
    // The display comes first: the application shows its windows there.
    std::unique_ptr<test::XSession> x;
    gWhyNot = test::missingXTools();
    if (gWhyNot.isEmpty()) {
        x = std::make_unique<test::XSession>();
        if (x->startServer(screen, &gWhyNot)) {
            qputenv("DISPLAY", x->display().toLocal8Bit());
            qputenv("QT_QPA_PLATFORM", "xcb");
            gX = x.get();
        } else {
            x.reset();
        }
    }
    int failed = 0;
    {
        QApplication app(argc, argv);
        RecordPlaceTest tc;
        failed = QTest::qExec(&tc, argc, argv);
    }
    gX = nullptr;
    return failed;
}

#include "tst_recordplace.moc"
