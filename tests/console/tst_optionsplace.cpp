// The options dialog under a window manager opens where it was closed.
// Rallion runs on a private X display (Xvfb) with openbox; the dialog is
// opened from the Options menu and closed by Escape again and again, as the
// operator does. Its frame (read where the window manager put it: the
// window's place on the screen less the frame's edges it publishes) opens
// on the place stored before the start, then on the place it was moved to,
// and stays there at every opening, under a maximised main window (whose
// frame has other edges than the dialog's) and a normal one; each close
// stores that place.
#include "consolefixture.h"
#include "xsession.h"

#include "bench/clientlistfile.h"
#include "data/settingsstore.h"
#include "support/process.h"
#include "support/testmain.h"
#include "support/testpaths.h"
#include "support/wait.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace rln;

namespace {

constexpr int kStartMs = 300000;
constexpr int kWindowMs = 120000;
// The frame's corner stored before the start, in pixels.
const QPoint kStored(300, 60);
// Where the operator drags it (the whole dialog stays on the screen).
const QPoint kMovedTo(420, 120);
constexpr int kOpenings = 5;

using test::XSession;

// The place the console stored, in pixels (the keys hold twips).
std::optional<QPoint> storedPlace()
{
    bool xOk = false, yOk = false;
    const double left = GetSetting(QStringLiteral("Rallion"), QStringLiteral("Settings"), QStringLiteral("frmOptionsLeft"))
                            .toDouble(&xOk);
    const double top = GetSetting(QStringLiteral("Rallion"), QStringLiteral("Settings"), QStringLiteral("frmOptionsTop"))
                           .toDouble(&yOk);
    if (!xOk || !yOk)
        return std::nullopt;
    return QPoint(qRound(left / 15.0), qRound(top / 15.0));
}

} // namespace

class OptionsPlaceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (const QString missing = test::missingXTools(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        test::resetState();
        data::gProgramTitle = QStringLiteral("Rallion");
        RegistrySet(test::returningUserOptions(), QStringLiteral("Rallion"));
        QVERIFY(bench::writeClientList(test::clientListPath(), 3));
        SaveSetting(QStringLiteral("Rallion"), QStringLiteral("Settings"), QStringLiteral("frmOptionsLeft"),
                    QString::number(kStored.x() * 15));
        SaveSetting(QStringLiteral("Rallion"), QStringLiteral("Settings"), QStringLiteral("frmOptionsTop"),
                    QString::number(kStored.y() * 15));
    }

    void opensWhereItWasClosed()
    {
        XSession x;
        QString why;
        QVERIFY2(x.start(QSize(1280, 800), &why), qPrintable(why));

        QProcess console;
        auto endConsole = qScopeGuard([&console] { test::endProcess(console); });
        const quint64 main = test::startConsole(console, x, kStartMs);
        QVERIFY2(main != 0, "The console's main window did not come up");
        // The main window maximised, as an operator keeps it, or back to its
        // size: the window manager draws a maximised frame without the edges
        // of a normal one (then the two frames differ), and says so before
        // the console sees the keys that open the dialog.
        const QString normalEdges = x.frameExtents(main);
        auto maximise = [&](bool on) {
            x.keys({QStringLiteral("super+Up")});
            return test::runUntil(
                [&] {
                    const bool maximised = x.state(main).contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_VERT"));
                    return maximised == on && (x.frameExtents(main) != normalEdges) == on;
                },
                kWindowMs);
        };
        QVERIFY2(maximise(true), qPrintable(QStringLiteral("The main window was not maximised: frame %1")
                                                .arg(x.frameExtents(main))));

        // The options dialog from the menu, in front and active.
        auto open = [&]() -> quint64 {
            x.keys({QStringLiteral("alt+o"), QStringLiteral("s")});
            quint64 shown = 0;
            test::runUntil(
                [&] {
                    const QList<quint64> stack = x.stacking();
                    const quint64 top = stack.value(stack.size() - 1);
                    if (top != 0 && top != main && x.active() == top && x.title(top) == QLatin1String("Options")
                        && x.mapped(top))
                        shown = top;
                    return shown != 0;
                },
                kWindowMs);
            return shown;
        };
        // Closed by Escape; the place stored at the close.
        auto close = [&](QPoint place, QString* seen) {
            x.keys({QStringLiteral("Escape")});
            if (!test::runUntil([&] { return x.stacking().size() == 1 && x.active() == main; }, kWindowMs)) {
                *seen = QStringLiteral("still open");
                return false;
            }
            std::optional<QPoint> stored;
            const bool there = test::runUntil([&] { return (stored = storedPlace()) == place; }, kWindowMs);
            *seen = QStringLiteral("stored ") + XSession::describe(stored);
            return there;
        };

        QPoint closedAt;
        const QString fault = test::placeKeptFault(x, {open, close, {}, {}}, kStored, kMovedTo, kOpenings, kWindowMs, &closedAt);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QString seen;
        // The main window's size changed between openings.
        for (int round = 1; round <= 3; ++round) {
            for (const bool on : {false, true}) {
                QVERIFY2(maximise(on), qPrintable(QStringLiteral("round %1: the main window did not change").arg(round)));
                const quint64 dialog = open();
                QVERIFY2(dialog != 0, qPrintable(QStringLiteral("round %1 did not come up in front").arg(round)));
                QVERIFY2(x.framedAt(dialog, closedAt, kWindowMs, &seen),
                         qPrintable(QStringLiteral("round %1 (main window %2) at %3, closed at %4")
                                        .arg(round)
                                        .arg(on ? QStringLiteral("maximised") : QStringLiteral("normal"), seen,
                                             XSession::describe(closedAt))));
                QVERIFY2(close(closedAt, &seen), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(seen)));
            }
        }
        QCOMPARE(console.state(), QProcess::Running);
    }
};

RLN_TEST_MAIN(OptionsPlaceTest)
#include "tst_optionsplace.moc"
