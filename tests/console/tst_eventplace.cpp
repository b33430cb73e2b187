// The schedule's event dialog under a window manager opens where it was
// closed. Rallion runs on a private X display (Xvfb) with openbox, in the
// Sched mode, whose schedule editor lists the events; the operator
// double-clicks an event, and closes its dialog by Escape, again and again,
// and once after the console was ended and started again. The dialog's
// frame (read where the window manager put it) opens on the place stored
// before the start, then on the place it was moved to, at every opening;
// each close stores that place. RLN_SCREEN=<width>x<height> chooses another
// screen than 1280x800.
#include "consolefixture.h"
#include "xsession.h"

#include "data/settingsstore.h"
#include "support/process.h"
#include "support/testmain.h"
#include "support/testpaths.h"
#include "support/wait.h"

#include <QProcess>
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
const QString kTitle = QStringLiteral("Add / Edit Event");

using test::XSession;

// A schedule whose events fill the editor's list, none of them due while
// the test runs (they come the day after tomorrow), so that the schedule
// runs nothing meanwhile.
QString writeSchedule()
{
    const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    const char* const day = days[QDate::currentDate().addDays(2).dayOfWeek() - 1];
    const QString file = platform::besideProgram(QStringLiteral("events.txt"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    for (int i = 0; i < 80; ++i)
        out.write(QStringLiteral("\"%1\",#%2:%3:00#,\"<all>\",\"(none)\",\"\",#FALSE#\r\n")
                      .arg(QLatin1String(day))
                      .arg(i / 4, 2, 10, QLatin1Char('0'))
                      .arg(i % 4 * 15, 2, 10, QLatin1Char('0'))
                      .toLatin1());
    return file;
}

// The place the console stored, in pixels (the keys hold twips).
std::optional<QPoint> storedPlace()
{
    bool xOk = false, yOk = false;
    const auto setting = [](const char* key) {
        return GetSetting(QStringLiteral("Rallion"), QStringLiteral("Settings"), QLatin1String(key));
    };
    const double left = setting("frmEventEditLeft").toDouble(&xOk);
    const double top = setting("frmEventEditTop").toDouble(&yOk);
    if (!xOk || !yOk)
        return std::nullopt;
    return QPoint(qRound(left / 15.0), qRound(top / 15.0));
}

// The window's frame corner and inside size as the window manager has them.
std::optional<QRect> placeOf(const XSession& x, quint64 window)
{
    const std::optional<QPoint> corner = x.frameCorner(window);
    const QString info = x.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), XSession::hex(window)});
    const int width = test::xInfoNumber(info, QStringLiteral("Width"));
    const int height = test::xInfoNumber(info, QStringLiteral("Height"));
    if (!corner || width == INT_MIN || height == INT_MIN)
        return std::nullopt;
    return QRect(*corner, QSize(width, height));
}

} // namespace

class EventPlaceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (const QString missing = test::missingXTools(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        test::resetState();
        data::gProgramTitle = QStringLiteral("Rallion");
        COptions o = test::returningUserOptions();
        // The Sched mode opens the schedule editor.
        o.setSettingMode(6);
        o.setScheduleFileName(writeSchedule());
        RegistrySet(o, QStringLiteral("Rallion"));
        test::writeClientList({{QStringLiteral("pc-1"), QStringLiteral("127.10.0.1"), 1, QString()}});
        SaveSetting(QStringLiteral("Rallion"), QStringLiteral("Settings"), QStringLiteral("frmEventEditLeft"),
                    QString::number(kStored.x() * 15));
        SaveSetting(QStringLiteral("Rallion"), QStringLiteral("Settings"), QStringLiteral("frmEventEditTop"),
                    QString::number(kStored.y() * 15));
    }

    void opensWhereItWasClosed()
    {
        const QSize screen = test::screenSize();
        XSession x;
        QString why;
        QVERIFY2(x.start(screen, &why), qPrintable(why));

        QProcess console;
        auto endConsole = qScopeGuard([&console] { test::endProcess(console); });
        quint64 main = 0;
        auto start = [&] {
            main = test::startConsole(console, x, kStartMs);
            return main != 0;
        };
        // A double click on an event of the schedule editor, which fills the
        // area at the main window's right: its rows fill its list, the last
        // column reaching the list's right edge. The dialog once it is in
        // front and active.
        auto open = [&]() -> quint64 {
            const QString info = x.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), XSession::hex(main)});
            const int width = test::xInfoNumber(info, QStringLiteral("Width"));
            const int height = test::xInfoNumber(info, QStringLiteral("Height"));
            x.run(QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QStringLiteral("--window"), XSession::hex(main),
                   QString::number(width - 60), QString::number(height * 3 / 5), QStringLiteral("click"),
                   QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"), QStringLiteral("60"),
                   QStringLiteral("1")});
            quint64 shown = 0;
            test::runUntil(
                [&] {
                    const quint64 active = x.active();
                    if (active != 0 && active != main && x.title(active) == kTitle && x.mapped(active))
                        shown = active;
                    return shown != 0;
                },
                kWindowMs);
            return shown;
        };
        // Closed by Escape; the place stored at the close.
        auto close = [&](QPoint place, QString* seen) {
            x.keys({QStringLiteral("Escape")});
            if (!test::runUntil([&] { return x.active() == main; }, kWindowMs)) {
                *seen = QStringLiteral("still open");
                return false;
            }
            std::optional<QPoint> stored;
            const bool there = test::runUntil([&] { return (stored = storedPlace()) == place; }, kWindowMs);
            *seen = QStringLiteral("stored ") + XSession::describe(stored);
            return there;
        };

        QVERIFY2(start(), "The console's main window did not come up");
        QPoint closedAt;
        const QString fault = test::placeKeptFault(x, {open, close, {}, QStringLiteral("event-dialog")}, kStored, kMovedTo,
                                                   kOpenings, kWindowMs, &closedAt);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));

        // The console ended from its menu and started again; the pointer
        // goes to the editor once the main window is back where it was.
        const std::optional<QRect> mainPlace = placeOf(x, main);
        QVERIFY(mainPlace);
        x.keys({QStringLiteral("alt+f"), QStringLiteral("e")});
        QVERIFY2(console.waitForFinished(kWindowMs), "The console did not end");
        QVERIFY2(start(), "The console's main window did not come up again");
        std::optional<QRect> restored;
        QVERIFY2(test::runUntil([&] { return (restored = placeOf(x, main)) == mainPlace; }, kWindowMs),
                 qPrintable(QStringLiteral("The main window came back at %1,%2 %3x%4, left at %5,%6 %7x%8")
                                .arg(restored ? restored->x() : -1)
                                .arg(restored ? restored->y() : -1)
                                .arg(restored ? restored->width() : -1)
                                .arg(restored ? restored->height() : -1)
                                .arg(mainPlace->x())
                                .arg(mainPlace->y())
                                .arg(mainPlace->width())
                                .arg(mainPlace->height())));
        const quint64 dialog = open();
        QVERIFY2(dialog != 0, "The event dialog did not come up in front after the restart");
        QString seen;
        QVERIFY2(x.framedAt(dialog, closedAt, kWindowMs, &seen),
                 qPrintable(QStringLiteral("after the restart at %1, closed at %2")
                                .arg(seen, XSession::describe(closedAt))));
        QVERIFY2(close(closedAt, &seen), qPrintable(QStringLiteral("after the restart: ") + seen));
        QCOMPARE(console.state(), QProcess::Running);
    }
};

RLN_TEST_MAIN(EventPlaceTest)
#include "tst_eventplace.moc"
