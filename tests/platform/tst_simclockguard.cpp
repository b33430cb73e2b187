// The probe of the test start's guard: it only reads the clock, never sets it,
// so running it without a simulated clock can do no harm even if the guard
// ever let it through.
#include "platform/clock.h"
#include "support/testmain.h"

#include <QTest>

using namespace rln;

class TestSimClockGuard : public QObject {
    Q_OBJECT

private slots:
    void runsOnlyOnTheSimulatedClock()
    {
        QVERIFY(platform::clock::isSimulated());
        QVERIFY(!platform::clock::simulatedClockFile().isEmpty());
        QVERIFY(platform::clock::utcNow().isValid());
    }
};

RLN_TEST_MAIN(TestSimClockGuard)
#include "tst_simclockguard.moc"
