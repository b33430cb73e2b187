// A soak of the schedule: four hours of 200 events on five modules on
// loopback with the operator's acts in between, in virtual time, checked
// from outside (what reached each module, the logs).
#include "schedulerig.h"
#include "support/recorders.h"
#include "support/testmain.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

using namespace rln;
using namespace rln::test;

class TestScheduleSoak : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv("TZ", "UTC");
        tzset();
    }
    void init() { test::resetState(); }

    // Four hours of a schedule of 200 events on five modules, one of which
    // runs its commands on past the next event, with the operator's acts in
    // between: options OK, the schedule editor opened, edited and closed,
    // Manual and back, the clock put forward and back, and forward past an
    // hour. Seen from outside (what reached each module, the logs, the
    // trace), every event ran once at its time, or late, or is accounted for
    // by the clock's jump or by the operator's act:
    // - marked Skip: nothing sent, the trace names it;
    // - deleted in the editor before its time: nothing sent; moved: runs at
    //   its new time;
    // - due while the mode was Manual: nothing sent (the schedule was off);
    // - skipped by the clock put forward by less than an hour: runs at once,
    //   late;
    // - a minute the clock put back brings again: runs once, not twice;
    // - skipped by the clock put forward by more than an hour: the events
    //   the loop waited for run when it wakes, late; nothing sent for the
    //   others due more than an hour (and 5 s a client) before the loop
    //   woke, where its next search goes on from;
    // - events due together: one after the other, each once the run before
    //   it has ended (5 s a client at most);
    // - a run still going when the next event starts: stopped, "Failed" in
    //   the action log with the reason in the event log.
    // Every run leaves one action record with its event's argument.
    void soakOfFourHours()
    {
        struct Planned {
            int id = 0;
            QTime time;
            int module = 0; // -1: all clients
            QChar letter;
            QString days;
            bool skip = false;
            bool deleted = false;
            EventPtr event;
        };
        // An event every day on one module (or all: -1).
        auto planned = [](int id, QTime time, int module, QChar letter) {
            Planned p;
            p.id = id;
            p.time = time;
            p.module = module;
            p.letter = letter;
            p.days = QStringLiteral("<all>");
            return p;
        };
        const char* const kNames[] = {"Heartbeat", "Check time", "Run"};
        const QString kLetters = QStringLiteral("HTC");
        QRandomGenerator random(20260311);
        QList<Planned> plan;
        for (int i = 0; i < 200; ++i) {
            Planned p;
            p.id = i + 1;
            p.time = QTime(8, 1).addSecs(60 * int(random.bounded(239)));
            p.module = i % 40 == 7 ? -1 : int(random.bounded(5));
            const int f = int(random.bounded(10));
            p.letter = kLetters[f < 4 ? 0 : f < 7 ? 1 : 2];
            if (p.module < 0 && p.letter == QLatin1Char('C'))
                p.letter = QLatin1Char('H');
            p.days = QStringList{QStringLiteral("<all>"), QStringLiteral("M-F"), QStringLiteral("Wed")}[int(random.bounded(3))];
            p.skip = i % 50 == 13;
            plan << p;
        }
        // An act in the very second of an event; the last event ends what still runs.
        plan[0].time = QTime(8, 45);
        plan[0].module = 1;
        plan[0].skip = false;
        plan << planned(201, QTime(12, 58), 0, QLatin1Char('H'));

        ScheduleRig rig(5);
        QVERIFY(rig.port != 0);
        const QString slow = ScheduleRig::address(4);
        rig.module(4).script = [](const QByteArray& request) {
            return request.startsWith("C+") ? endlessOutput() : promptAnswer(request);
        };
        data::gLogDateFmt = QStringLiteral("yy-mm-dd hh:nn:ss");
        const QString scheduleFile = platform::programFolder() + QStringLiteral("/events.txt");
        {
            QFile f(scheduleFile);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        }
        colEvents& schedule = engine::gSchedule();
        schedule.setEventsFileName(scheduleFile);
        auto addPlanned = [&](Planned& p) {
            const QString client = p.module < 0 ? QStringLiteral("<all>") : ScheduleRig::address(p.module);
            p.event = schedule.Add(p.days, Date::fromTime(p.time), client, QLatin1String(kNames[kLetters.indexOf(p.letter)]),
                                   QStringLiteral("ev") + QString::number(p.id), p.skip);
        };
        for (Planned& p : plan)
            addPlanned(p);
        QVERIFY(schedule.SavetoDisk());

        test::TraceCapture trace;
        const QDateTime start(kWednesday, QTime(8, 0));
        startVirtualTimeAt(start);
        rig.holdForPromptModules({slow});
        auto act = [&](QTime when, std::function<void()> fn) { at(start.time().secsTo(when), std::move(fn)); };
        auto activation = [&] { MainRouter(rig.clients()); };
        // Options OK: the options change, the main window is activated again.
        auto optionsOk = [&] {
            COptions& o = data::gOptions();
            o.setLoggingSyncDoneOn(!o.LoggingSyncDoneOn());
            o.setChanged(true);
            activation();
        };
        act(QTime(8, 20, 30), optionsOk);
        act(QTime(8, 45), optionsOk);
        // The editor: opened (the schedule file is read), an event added, one
        // moved and one deleted, saved, closed.
        act(QTime(9, 10, 20), [&] {
            QVERIFY(rig.engine().load_events(scheduleFile));
            // The events are read anew: the plan follows them by position.
            qint64 position = 0;
            for (Planned& p : plan)
                p.event = schedule.Item(++position);
            activation();
        });
        Planned* moved = nullptr;
        Planned* deleted = nullptr;
        act(QTime(9, 12, 40), [&] {
            for (Planned& p : plan) {
                if (!moved && !p.skip && p.module >= 0 && p.time > QTime(9, 20) && p.time < QTime(9, 35))
                    moved = &p;
                else if (!deleted && !p.skip && p.time > QTime(9, 15) && p.time < QTime(9, 35))
                    deleted = &p;
            }
            QVERIFY(moved && deleted);
            moved->time = QTime(9, 38);
            moved->event->setdStartTime(Date::fromTime(moved->time));
            deleted->deleted = true;
            for (qint64 i = 1; i <= schedule.Count(); ++i)
                if (schedule.Item(i) == deleted->event) {
                    schedule.Remove(i);
                    break;
                }
            plan << planned(202, QTime(9, 27), 2, QLatin1Char('C'));
            addPlanned(plan.last());
            QVERIFY(schedule.SavetoDisk());
            activation();
        });
        act(QTime(9, 15), activation);
        act(QTime(9, 40, 30), [&] { rig.chooseMode(2); });
        act(QTime(9, 55, 30), [&] { rig.chooseMode(6); });
        const auto jump = [](int minutes) {
            QVERIFY(platform::clock::setUtc(platform::clock::utcNow().addSecs(60 * minutes)));
        };
        act(QTime(10, 30, 10), [&] { jump(7); });
        // The clock's own time then runs 7 minutes ahead of the acts' times.
        act(QTime(10, 53, 10), [&] { jump(-6); });  // 11:00:10 back to 10:54:10
        act(QTime(11, 29, 10), [&] { jump(65); });  // 11:30:10 on to 12:35:10
        act(QTime(11, 59), [&] { rig.chooseMode(2); }); // 13:00 on the clock

        QElapsedTimer real;
        real.start();
        // The console's event loop, in which the acts come: the main window's
        // first activation enters the router.
        at(0, activation);
        while (platform::clock::virtualElapsedMs() < 4 * 3600 * 1000)
            platform::waitForEvents(60000);
        QTRY_VERIFY(!rig.engine().exchanges().current());
        const qint64 realMs = real.elapsed();

        // ---- what reached the modules ----
        struct Request {
            QDateTime at;
            QChar letter;
            bool used = false;
            int event = 0; // the event it was matched to
        };
        QList<QList<Request>> requests;
        for (int m = 0; m < 5; ++m) {
            QList<Request> list;
            for (int r = 0; r < rig.module(m).requests.size(); ++r)
                list << Request{QDateTime::fromMSecsSinceEpoch(rig.module(m).requestClockMs[r]),
                                QLatin1Char(rig.module(m).requests[r].at(0))};
            requests << list;
        }
        const QStringList events = rig.eventLines();
        const QStringList traced = trace.lines();
        auto wall = [&](QTime t) { return QDateTime(kWednesday, t); };
        auto inSpan = [](QTime t, QTime from, QTime to) { return t > from && t <= to; };
        // The loop waited for the first events after the clock's 11:30:10,
        // which it was put forward from: they run when it wakes, and its
        // next search goes on from the second after them. The events not run
        // lie between them and where the search after that went on from: an
        // hour and 5 s a client before the clock's 12:35:10, the loop woken
        // up to two minutes later.
        QStringList faults;
        QTime waitedFor;
        for (const Planned& p : plan)
            if (!p.deleted && p.time > QTime(11, 30, 10) && (!waitedFor.isValid() || p.time < waitedFor))
                waitedFor = p.time;
        QDateTime cutoff;
        {
            QSet<QString> searches;
            for (const QString& line : traced)
                if (line.startsWith(QStringLiteral("find_next_event in schedule at ")))
                    searches << line;
            for (QDateTime t = wall(waitedFor.addSecs(2)); t < wall(QTime(12, 35, 10)) && !cutoff.isValid(); t = t.addSecs(1))
                if (searches.contains(QStringLiteral("find_next_event in schedule at ") + generalDate(Date::fromDateTime(t))))
                    cutoff = t;
        }
        if (!cutoff.isValid())
            faults << QStringLiteral("no search went on from within the hour the clock skipped");
        else if (cutoff < wall(QTime(11, 34, 45)) || cutoff > wall(QTime(11, 37, 10)))
            faults << QStringLiteral("the search after the clock's hour went on from ") + cutoff.time().toString()
                          + QStringLiteral(", not an hour and 25 s before the loop woke");
        QList<QPair<QDateTime, QDateTime>> spans;
        if (cutoff.isValid())
            spans << qMakePair(wall(QTime(11, 30, 10)), cutoff);
        std::sort(plan.begin(), plan.end(), [](const Planned& a, const Planned& b) {
            return a.time != b.time ? a.time < b.time : a.id < b.id;
        });
        int ranOnTime = 0, ranLate = 0, notRun = 0;
        for (const Planned& p : plan) {
            const QString name = QStringLiteral("event ") + QString::number(p.id) + QLatin1Char(' ')
                + p.time.toString() + QLatin1Char(' ') + p.letter + QLatin1Char(' ')
                + (p.module < 0 ? QStringLiteral("<all>") : ScheduleRig::address(p.module));
            QString expectation;
            // Put forward past an hour: what lies more than the late limit (an
            // hour and 5 s a client) before the clock when the loop woke is
            // not made up for, but for the events it waited for.
            const bool spanned = p.time != waitedFor && std::any_of(spans.begin(), spans.end(), [&](const auto& s) {
                return wall(p.time) >= s.first && wall(p.time) <= s.second;
            });
            const bool off = inSpan(p.time, QTime(9, 40, 30), QTime(9, 55, 30)) || spanned;
            if (p.skip) {
                if (off)
                    continue;
                const bool named = std::any_of(traced.begin(), traced.end(), [&](const QString& l) {
                    return l.startsWith(QStringLiteral("Skipping event: [")) && l.endsWith(QStringLiteral(" ev") + QString::number(p.id));
                });
                if (!named)
                    faults << name + QStringLiteral(": marked Skip, not traced as skipped");
                continue;
            }
            if (p.deleted || inSpan(p.time, QTime(9, 40, 30), QTime(9, 55, 30)))
                expectation = QStringLiteral("none");
            else if (spanned)
                expectation = QStringLiteral("none");
            const QList<int> targets = p.module < 0 ? QList<int>{0, 1, 2, 3, 4} : QList<int>{p.module};
            for (int m : targets) {
                Request* hit = nullptr;
                for (Request& r : requests[m])
                    if (!r.used && r.letter == p.letter && r.at >= wall(p.time) && r.at <= wall(p.time).addSecs(7200)) {
                        hit = &r;
                        break;
                    }
                const QString where = name + QStringLiteral(" at ") + ScheduleRig::address(m);
                if (expectation == QLatin1String("none")) {
                    if (hit && hit->at <= wall(p.time).addSecs(10)) {
                        faults << where + QStringLiteral(": ran at ") + hit->at.time().toString() + QStringLiteral(" though not due");
                        hit->used = true;
                    } else {
                        ++notRun;
                    }
                    continue;
                }
                if (!hit) {
                    faults << where + QStringLiteral(": never ran");
                    continue;
                }
                hit->used = true;
                hit->event = p.id;
                const qint64 late = wall(p.time).secsTo(hit->at);
                if (late <= 10) {
                    ++ranOnTime;
                    continue;
                }
                ++ranLate;
            }
        }
        for (int m = 0; m < 5; ++m)
            for (const Request& r : requests[m])
                if (!r.used)
                    faults << QStringLiteral("request ") + r.letter + QStringLiteral(" at ") + ScheduleRig::address(m)
                                  + QStringLiteral(" at ") + r.at.time().toString() + QStringLiteral(" of no event (ran twice?)");

        // ---- what the logs say of each run ----
        const QStringList records = rig.actionRecords();
        for (int m = 0; m < 5; ++m) {
            const QString address = ScheduleRig::address(m);
            // One exchange at a time: the module's requests and its records
            // come in the same order, each record with its event's argument.
            int count = 0, failed = 0;
            for (const QString& r : records) {
                const QStringList fields = r.split(QLatin1Char('|'));
                if (fields.value(3) != address)
                    continue;
                if (count < requests[m].size() && requests[m][count].event != 0
                    && fields.value(4) != QStringLiteral("ev") + QString::number(requests[m][count].event))
                    faults << address + QStringLiteral(": the record of event ") + QString::number(requests[m][count].event)
                                  + QStringLiteral(" names the argument \"") + fields.value(4) + QLatin1Char('"');
                ++count;
                if (fields.value(2) == QLatin1String("Failed"))
                    ++failed;
            }
            const int reasons = int(std::count_if(events.begin(), events.end(), [&](const QString& l) {
                return l.contains(QStringLiteral("Client ") + address + QStringLiteral(": stopped before it ended: "))
                    || l.contains(QStringLiteral("Connection with ") + address + QStringLiteral(" failed."));
            }));
            if (count != rig.module(m).requests.size())
                faults << address + QStringLiteral(": ") + QString::number(rig.module(m).requests.size())
                              + QStringLiteral(" requests but ") + QString::number(count) + QStringLiteral(" action records");
            if (failed != reasons)
                faults << address + QStringLiteral(": ") + QString::number(failed) + QStringLiteral(" failed records but ")
                              + QString::number(reasons) + QStringLiteral(" reasons in the event log");
        }
        qInfo("soak: %d runs on time, %d late, %d not due; %lld ms of real time", ranOnTime, ranLate, notRun, realMs);
        for (const QString& fault : std::as_const(faults))
            qInfo("%s", qPrintable(fault));
        // RLN_SOAK_DUMP=<folder>: the logs, the trace and what reached each
        // module are copied there, to look into a failure.
        if (const QByteArray dump = qgetenv("RLN_SOAK_DUMP"); !dump.isEmpty()) {
            QFile::copy(test::EngineFixture::actionLogPath(), QString::fromLocal8Bit(dump) + QStringLiteral("/action.txt"));
            QFile::copy(ScheduleRig::eventLogPath(), QString::fromLocal8Bit(dump) + QStringLiteral("/events.txt"));
            QFile req(QString::fromLocal8Bit(dump) + QStringLiteral("/requests.txt"));
            if (req.open(QIODevice::WriteOnly))
                for (int m = 0; m < 5; ++m)
                    for (int r = 0; r < rig.module(m).requests.size(); ++r)
                        req.write((ScheduleRig::address(m) + QLatin1Char(' ')
                                   + QDateTime::fromMSecsSinceEpoch(rig.module(m).requestClockMs[r]).toString(Qt::ISODateWithMs)
                                   + QLatin1Char(' ')
                                   + QString::fromLatin1(rig.module(m).requests[r]) + QLatin1Char('\n'))
                                      .toLatin1());
            QFile out(QString::fromLocal8Bit(dump) + QStringLiteral("/trace.txt"));
            if (out.open(QIODevice::WriteOnly))
                out.write(trace.text().toLatin1());
        }
        QVERIFY2(faults.isEmpty(), qPrintable(QString::number(faults.size()) + QStringLiteral(" faults")));
        QVERIFY2(realMs < 30000, qPrintable(QString::number(realMs)));
    }
};

RLN_TEST_MAIN(TestScheduleSoak)
#include "tst_schedulesoak.moc"
