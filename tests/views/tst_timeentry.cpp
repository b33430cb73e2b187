// The time entry dialog as the operator uses it: the entry is typed, OK or
// Enter is pressed, and the options object and the opener's time box are
// read back. The clock is the simulated one, standing still at the time a
// test sets.
#include "data/format.h"
#include "data/options.h"
#include "data/prompt.h"
#include "support/recorders.h"
#include "support/testmain.h"
#include "timeproto/enginehost.h"
#include "views/timeentry.h"
#include "views/windowapplication.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <ctime>

using namespace rln;

namespace {

int g_beeps = 0;
void countBeep() { ++g_beeps; }

void setNow(const QDateTime& local) { QVERIFY(test::freezeLocalTime(local)); }

QDateTime at(int y, int mo, int d, int h, int mi, int s = 0) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s)); }

Date dateOf(const QDateTime& dt) { return Date::fromDateTime(dt); }

struct Entry {
    COptions options;
    TextField box;
    frmEnterTime dialog;

    explicit Entry(qint16 mode, bool withBox = false)
    {
        options.setSettingMode(2);
        dialog.SettingMode = mode;
        dialog.options = &options;
        if (withBox)
            dialog.txtTimeStrg = &box;
        dialog.Form_Load();
    }
    // Types the entry and presses OK; true when the dialog closed accepted.
    bool enter(const QString& text)
    {
        dialog.txtTime->setText(text);
        dialog.cmdOK->click();
        return dialog.result() == QDialog::Accepted;
    }
    QString status() const { return dialog.pnlStatus->currentMessage(); }
};

} // namespace

class TestTimeEntry : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("TZ", "UTC");
        tzset();
    }

    void init()
    {
        test::resetState();
        QVERIFY(test::freezeLocalTime(QDateTime(QDate(2026, 3, 15), QTime(9, 0))));
        g_beeps = 0;
        setBeepHandler(countBeep);
    }
    void cleanup() { setBeepHandler(nullptr); }

    // A time of day falls today when it is still to come or is now, else
    // tomorrow; a full date equal to now is taken.
    void timeOfDayFallsOnTheNextDateItComes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QDateTime>("stored");
        QTest::newRow("daily, later today") << 5 << at(2026, 3, 15, 9, 0) << "10:00" << at(2026, 3, 15, 10, 0);
        QTest::newRow("daily, passed") << 5 << at(2026, 3, 15, 11, 0) << "10:00" << at(2026, 3, 16, 10, 0);
        QTest::newRow("daily, now exactly") << 5 << at(2026, 3, 15, 10, 0) << "10:00:00 AM" << at(2026, 3, 15, 10, 0);
        QTest::newRow("daily, a second past") << 5 << at(2026, 3, 15, 10, 0, 1) << "10:00:00 AM" << at(2026, 3, 16, 10, 0);
        QTest::newRow("once, time alone now") << 1 << at(2026, 3, 15, 10, 0) << "10:00" << at(2026, 3, 15, 10, 0);
        QTest::newRow("once, now exactly") << 1 << at(2026, 3, 15, 9, 0) << "3/15/2026 9:00:00 AM" << at(2026, 3, 15, 9, 0);
        QTest::newRow("daily, PM") << 5 << at(2026, 3, 15, 9, 0) << "1:30 PM" << at(2026, 3, 15, 13, 30);
        QTest::newRow("daily, year end") << 5 << at(2026, 12, 31, 23, 0) << "22:15" << at(2027, 1, 1, 22, 15);
        QTest::newRow("once, time alone") << 1 << at(2026, 3, 15, 11, 0) << "10:00" << at(2026, 3, 16, 10, 0);
        QTest::newRow("once, full date") << 1 << at(2026, 3, 15, 9, 0) << "3/20/2026 8:05:00 AM"
                                         << at(2026, 3, 20, 8, 5);
        QTest::newRow("once, one second ahead") << 1 << at(2026, 3, 15, 9, 0) << "3/15/2026 9:00:01 AM"
                                                << at(2026, 3, 15, 9, 0, 1);
        QTest::newRow("once, last day 30 years on") << 1 << at(2026, 12, 20, 9, 0) << "12/31/2056 10:00:00 AM"
                                                    << at(2056, 12, 31, 10, 0);
    }
    void timeOfDayFallsOnTheNextDateItComes()
    {
        QFETCH(int, mode);
        QFETCH(QDateTime, now);
        QFETCH(QString, entry);
        QFETCH(QDateTime, stored);
        setNow(now);
        Entry e{qint16(mode)};
        QVERIFY2(e.enter(entry), qPrintable(e.status()));
        QCOMPARE(e.options.SyncNextTime(), dateOf(stored));
        QCOMPARE(e.options.SettingMode(), qint16(mode));
        QVERIFY(e.options.Changed());
        QCOMPARE(e.dialog.txtTime->text(), formatDate(dateOf(stored), QStringLiteral("General Date")));
        QCOMPARE(g_beeps, 0);
    }

    // A refused entry beeps, says why in the status bar, keeps the dialog
    // open and stores nothing.
    void refusedEntriesStoreNothing_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("boxAfter");   // empty: the entry stays
        QTest::newRow("daily, full date") << 5 << at(2026, 3, 15, 9, 0) << "3/20/2026 10:00:00 AM"
                                          << "Full dates not allowed. Enter time only." << "";
        QTest::newRow("once, earlier today") << 1 << at(2026, 3, 15, 9, 0) << "3/15/2026 8:59:59 AM"
                                             << "Date/time must be in the future." << "";
        QTest::newRow("once, a second ago") << 1 << at(2026, 3, 15, 9, 0, 1) << "3/15/2026 9:00:00 AM"
                                            << "Date/time must be in the future." << "";
        QTest::newRow("once, year after 30 years") << 1 << at(2026, 12, 20, 9, 0) << "1/1/2057"
                                                   << "Date must be within 30 years." << "";
        QTest::newRow("once, unreadable") << 1 << at(2026, 3, 15, 9, 0) << "25:99" << "Date/time is not in the correct format."
                                          << "3/15/2026 9:00:00 AM";
        QTest::newRow("daily, unreadable") << 5 << at(2026, 3, 15, 9, 0) << "noon-ish"
                                           << "Time is not in the correct format." << "09:00 AM";
        QTest::newRow("other mode, unreadable") << 3 << at(2026, 3, 15, 9, 0) << "x"
                                                << "Time is not in the correct format." << "09:00 AM";
    }
    void refusedEntriesStoreNothing()
    {
        QFETCH(int, mode);
        QFETCH(QDateTime, now);
        QFETCH(QString, entry);
        QFETCH(QString, message);
        QFETCH(QString, boxAfter);
        setNow(now);
        Entry e{qint16(mode), true};
        e.box.setText(QStringLiteral("06:00"));
        QVERIFY(!e.enter(entry));
        QCOMPARE(e.status(), message);
        QCOMPARE(e.dialog.txtTime->text(), boxAfter.isEmpty() ? entry : boxAfter);
        QCOMPARE(g_beeps, 1);
        QVERIFY(!e.options.Changed());
        QCOMPARE(e.options.SyncNextTime(), Date());
        QCOMPARE(e.options.SettingMode(), qint16(2));
        QCOMPARE(e.box.text(), QStringLiteral("06:00"));
        // A corrected entry then passes.
        QVERIFY(e.enter(QStringLiteral("11:45")));
        QCOMPARE(e.options.SyncNextTime(), dateOf(at(now.date().year(), now.date().month(), now.date().day(), 11, 45)));
    }

    // The schedule mode stays; the opener's box gets "hh:nn" and is let go.
    void storesIntoTheOptionsAndTheOpenersBox()
    {
        setNow(at(2026, 3, 15, 9, 0));
        Entry e(5, true);
        e.options.setSettingMode(6);
        QVERIFY(e.enter(QStringLiteral("7:05 AM")));
        QCOMPARE(e.options.SettingMode(), qint16(6));
        QCOMPARE(e.options.SyncNextTime(), dateOf(at(2026, 3, 16, 7, 5)));
        QVERIFY(e.options.Changed());
        QCOMPARE(e.box.text(), QStringLiteral("07:05"));
        QVERIFY(!e.dialog.txtTimeStrg);
    }

    void whatTheBoxShowsFirst_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QDateTime>("next");   // invalid: none stored
        QTest::addColumn<QString>("openerBox");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("halfWidth");
        const QDateTime next = at(2026, 4, 1, 18, 30);
        QTest::newRow("once, stored") << 1 << next << "" << "4/1/2026 6:30:00 PM" << false;
        QTest::newRow("once, none") << 1 << QDateTime() << "07:00" << "3/15/2026 9:00:00 AM" << false;
        QTest::newRow("daily, stored") << 5 << next << "07:00" << "06:30 PM" << true;
        QTest::newRow("daily, opener's box") << 5 << QDateTime() << "07:00" << "07:00" << true;
        QTest::newRow("daily, nothing") << 5 << QDateTime() << "" << "09:00 AM" << true;
    }
    void whatTheBoxShowsFirst()
    {
        QFETCH(int, mode);
        QFETCH(QDateTime, next);
        QFETCH(QString, openerBox);
        QFETCH(QString, shown);
        QFETCH(bool, halfWidth);
        setNow(at(2026, 3, 15, 9, 0));
        COptions options;
        if (next.isValid())
            options.setSyncNextTime(dateOf(next));
        TextField box;
        box.setText(openerBox);
        frmEnterTime dialog;
        dialog.SettingMode = qint16(mode);
        dialog.options = &options;
        dialog.txtTimeStrg = &box;
        const int designed = dialog.txtTime->maximumWidth();
        dialog.show();
        QCOMPARE(dialog.txtTime->text(), shown);
        QCOMPARE(dialog.txtTime->maximumWidth(), halfWidth ? designed / 2 : designed);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Enter Time"));
    }

    void cancelAndEnter()
    {
        setNow(at(2026, 3, 15, 9, 0));
        {
            Entry e(5, true);
            e.dialog.txtTime->setText(QStringLiteral("10:00"));
            e.dialog.cmdCancel->click();
            QCOMPARE(e.dialog.result(), int(QDialog::Rejected));
            QVERIFY(!e.options.Changed());
            QCOMPARE(e.box.text(), QString());
        }
        // Enter in the box is OK.
        Entry e(5, true);
        e.dialog.show();
        e.dialog.txtTime->setText(QStringLiteral("10:00"));
        QTest::keyClick(e.dialog.txtTime, Qt::Key_Return);
        QTRY_COMPARE(e.dialog.result(), int(QDialog::Accepted));
        QCOMPARE(e.box.text(), QStringLiteral("10:00"));
        QCOMPARE(e.options.SyncNextTime(), dateOf(at(2026, 3, 15, 10, 0)));
    }

    void focusHelpTexts_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        QTest::newRow("box") << "txtTime" << "Edit or enter the time for the setting to occur";
        QTest::newRow("OK") << "cmdOK" << "To set time and exit form.";
        QTest::newRow("Cancel") << "cmdCancel" << "To exit form without setting time.";
        QTest::newRow("Help") << "cmdHelp" << "For on-line help.";
    }
    void focusHelpTexts()
    {
        QFETCH(QString, control);
        QFETCH(QString, text);
        frmEnterTime dialog;
        QWidget* w = control == QLatin1String("txtTime") ? static_cast<QWidget*>(dialog.txtTime)
            : control == QLatin1String("cmdOK")          ? static_cast<QWidget*>(dialog.cmdOK)
            : control == QLatin1String("cmdCancel")      ? static_cast<QWidget*>(dialog.cmdCancel)
                                                         : static_cast<QWidget*>(dialog.cmdHelp);
        QFocusEvent in(QEvent::FocusIn);
        QApplication::sendEvent(w, &in);
        QCOMPARE(dialog.pnlStatus->currentMessage(), text);
    }
};

int main(int argc, char** argv) { return rln::test::runTests<TestTimeEntry, WindowApplication>(argc, argv); }
#include "tst_timeentry.moc"
