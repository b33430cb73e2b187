// A window opened from a dialog gives the focus back to that dialog when it
// closes. Rallion runs on a private X display (Xvfb) with openbox; from the
// options dialog the operator opens, by the keys, a file dialog (the log
// file's Browse), the command editor and its Browse, the time entry, and the
// relay setup with its test window; each comes up in front and active.
// Escape closes them one after the other: each time the window it was
// opened from is in front and active again, until the last Escape closes
// the options dialog and the main window is active. (The file dialog gave
// the focus to the main window, behind which the options dialog stayed,
// inactive: the next Escape did nothing.)
#include "consolefixture.h"
#include "xsession.h"

#include "bench/clientlistfile.h"
#include "data/settingsstore.h"
#include "support/process.h"
#include "support/testmain.h"
#include "support/wait.h"

#include <QProcess>
#include <QTest>

using namespace rln;

namespace {

constexpr int kStartMs = 300000;
constexpr int kWindowMs = 60000;

using test::XSession;

// One window opened from the one before: the keys that open it there, and
// its title.
struct Opening {
    QStringList keys;
    QString title;
};
using Openings = QList<Opening>;

} // namespace

Q_DECLARE_METATYPE(Openings)

class OpenerFocusTest : public QObject {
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
        QString why;
        QVERIFY2(m_x.start(test::screenSize(), &why), qPrintable(why));
        m_main = test::startConsole(m_console, m_x, kStartMs);
        QVERIFY2(m_main != 0, "The console's main window did not come up");
    }
    void cleanupTestCase() { test::endProcess(m_console); }

    // What a failed row left open is closed as the operator closes a window
    // left behind: activated by the window manager, then Escape.
    void cleanup()
    {
        for (int left = 0; left < 8 && !mainAlone(); ++left) {
            const QList<quint64> stack = m_x.stacking();
            const quint64 top = stack.value(stack.size() - 1);
            m_x.run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), XSession::hex(top)});
            m_x.keys({QStringLiteral("Escape")});
            test::runUntil([&] { return !m_x.stacking().contains(top); }, kWindowMs);
        }
    }

    void escapeGivesTheFocusBackToTheOpener_data()
    {
        QTest::addColumn<Openings>("openings");
        const Opening logging{{QStringLiteral("alt+o"), QStringLiteral("l")}, QStringLiteral("Options")};
        const Opening function{{QStringLiteral("alt+o"), QStringLiteral("f")}, QStringLiteral("Options")};
        // (The first of the two Browse buttons of the tab takes the focus, Space presses it.)
        QTest::newRow("log file's Browse")
            << Openings{logging, {{QStringLiteral("alt+b"), QStringLiteral("space")}, QStringLiteral("Choose a log file")}};
        // (Timecheck and Command share their key: the second press reaches Command.)
        QTest::newRow("command editor's Browse")
            << Openings{function,
                        {{QStringLiteral("alt+c"), QStringLiteral("alt+c"), QStringLiteral("space")},
                         QStringLiteral("Remote Command")},
                        {{QStringLiteral("alt+b")}, QStringLiteral("Run")}};
        QTest::newRow("time entry")
            << Openings{{{QStringLiteral("alt+o"), QStringLiteral("s")}, QStringLiteral("Options")},
                        {{QStringLiteral("alt+o")}, QStringLiteral("Enter Time")}};
        QTest::newRow("relay setup's test")
            << Openings{function,
                        {{QStringLiteral("alt+x")}, QStringLiteral("Relay Setup")},
                        {{QStringLiteral("alt+t")}, QStringLiteral("Relay Test")}};
    }
    void escapeGivesTheFocusBackToTheOpener()
    {
        QFETCH(Openings, openings);
        QVERIFY2(test::runUntil([&] { return mainAlone(); }, kWindowMs),
                 qPrintable(QStringLiteral("Not back at the main window alone: ") + describe()));

        QList<quint64> opened{m_main};
        for (const Opening& opening : openings) {
            for (const QString& key : opening.keys)
                m_x.keys({key});
            quint64 shown = 0;
            QVERIFY2(test::runUntil([&] { return (shown = inFront(opening.title, opened)) != 0; }, kWindowMs),
                     qPrintable(QStringLiteral("\"%1\" did not come up in front: %2").arg(opening.title, describe())));
            opened << shown;
        }
        m_x.screenshot(QStringLiteral("opener-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));

        // Escape closes the window in front; the one it came from is in
        // front and active again, and takes the next Escape.
        while (opened.size() > 1) {
            const quint64 closing = opened.takeLast();
            const QString closed = openings[opened.size() - 1].title;
            const QString opener = opened.size() > 1 ? openings[opened.size() - 2].title : QStringLiteral("Rallion");
            m_x.keys({QStringLiteral("Escape")});
            QVERIFY2(test::runUntil(
                         [&] {
                             const QList<quint64> stack = m_x.stacking();
                             return !stack.contains(closing) && stack.value(stack.size() - 1) == opened.last()
                                 && m_x.active() == opened.last();
                         },
                         kWindowMs),
                     qPrintable(QStringLiteral("After \"%1\" closed, \"%2\" is not in front and active: %3")
                                    .arg(closed, opener, describe())));
        }
        QCOMPARE(m_console.state(), QProcess::Running);
    }

private:
    bool mainAlone() const { return m_x.stacking() == QList<quint64>{m_main} && m_x.active() == m_main; }

    // The window at the top of the stacking order when it is the active one,
    // mapped, titled so and none of those opened before; else 0.
    quint64 inFront(const QString& title, const QList<quint64>& before) const
    {
        const QList<quint64> stack = m_x.stacking();
        const quint64 top = stack.value(stack.size() - 1);
        if (top == 0 || before.contains(top) || m_x.active() != top || m_x.title(top) != title || !m_x.mapped(top))
            return 0;
        return top;
    }
    QString describe() const
    {
        QStringList seen;
        for (quint64 w : m_x.stacking())
            seen << QStringLiteral("%1 \"%2\"").arg(XSession::hex(w), m_x.title(w));
        const quint64 active = m_x.active();
        return QStringLiteral("stacking %1; active %2 \"%3\"")
            .arg(seen.join(QStringLiteral(", ")), XSession::hex(active), m_x.title(active));
    }

    XSession m_x;
    QProcess m_console;
    quint64 m_main = 0;
};

RLN_TEST_MAIN(OpenerFocusTest)
#include "tst_openerfocus.moc"
