// The options dialog beside a running RLNsrvc in its engine role: OK hands
// the changed options to the service's store and signals it, and the
// service takes them up.
#include "optionsfixture.h"

#include "data/registry.h"
#include "platform/service.h"
#include "support/registeredservice.h"
#include "support/testpaths.h"
#include "views/windowapplication.h"

#include <QApplication>
#include <QTest>

using namespace rln;
using namespace rln::platform::service;

namespace {

QString serviceTrace()
{
    QFile f(platform::besideProgram(QStringLiteral("DebugFile.txt")));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

QString shared(const QString& section, const QString& key) { return GetSetting(kServiceName, section, key); }

} // namespace

class OptionsServiceTest : public QObject {
    Q_OBJECT

private slots:
    void init() { test::resetState(); }
    void cleanup() { test::killRegisteredService(); }

    void runningServiceTakesTheChangedOptions()
    {
        test::OptionsFixture f;
        // The service registered, its store holding the console's options.
        set_shared_store_keys();
        CreateNewKey(data::gRegOptionsKey, data::gRegHive);
        CreateNewKey(data::gRegSettingsKey, data::gRegHive);
        QVERIFY(Registry_Set(data::gRegOptionsKey, data::gOptions()));
        QVERIFY(registerService({kServiceName, rln::test::givenPath("RLN_SERVICE_PROGRAM"), StartType::Automatic}));
        QFile marker(platform::besideProgram(QStringLiteral("debug.txt")));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        QVERIFY(test::startRegisteredService());

        f.main.running = true;
        frmOptions& d = f.open(5);
        d.txtTCPPort->setText(QStringLiteral("41513"));
        d.tabOptions->setCurrentIndex(0);
        d.cboTimedSetting[0]->setEditText(QStringLiteral("30 min"));
        SaveSetting(kServiceName, QStringLiteral("Settings"), QStringLiteral("OK"), QString());
        d.cmdOK->click();
        QVERIFY(!d.isVisible());

        // The code was acknowledged, and the service read the new options.
        QTRY_VERIFY_WITH_TIMEOUT(shared(QStringLiteral("Settings"), QStringLiteral("OK")).startsWith(QStringLiteral("128-")),
                                 10000);
        // The service traces each option as it reads it: each line is
        // waited for, not read after another.
        QTRY_VERIFY_WITH_TIMEOUT(serviceTrace().contains(QStringLiteral("Name: _TCPPort_  Value:_41513_")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(serviceTrace().contains(QStringLiteral("Name: _TimedInterval_  Value:_1800_")), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(shared(QStringLiteral("Options"), QStringLiteral("Changed")), QStringLiteral("False"),
                                  10000);
        QCOMPARE(shared(QStringLiteral("Options"), QStringLiteral("TCPPort")), QStringLiteral("41513"));
    }
};

int main(int argc, char** argv) { return rln::test::runTests<OptionsServiceTest, WindowApplication>(argc, argv); }

#include "tst_optionsservice.moc"
