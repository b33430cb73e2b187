#pragma once
// The schedule with the console's engine and modules on loopback, in virtual
// time: modules that answer at once or run a command on, the engine with them
// as its clients, the setting-mode buttons, and the logs read back.
#include "data/events.h"
#include "data/format.h"
#include "data/logs.h"
#include "engine/router.h"
#include "engine/timeobj.h"
#include "enginefixture.h"
#include "platform/clock.h"
#include "platform/eventpump.h"

#include <QHostAddress>
#include <vector>

namespace rln::test {

// 2026-03-11 is a Wednesday.
inline const QDate kWednesday(2026, 3, 11);

inline Date tod(int h, int m, int s = 0) { return Date::fromTime(QTime(h, m, s)); }

inline void startVirtualTimeAt(const QDateTime& local)
{
    platform::clock::setVirtualTime(true);
    platform::clock::setUtc(local.toUTC());
}

// Runs fn when the virtual clock has moved on by the seconds given.
inline void at(double seconds, std::function<void()> fn) { platform::singleShot(int(seconds * 1000), nullptr, std::move(fn)); }

inline QString logTime(int h, int m, int s = 0) { return log_time_text(Date::fromDateTime(QDateTime(kWednesday, QTime(h, m, s)))); }

// A command whose output keeps coming far longer than the test runs.
inline test::ModuleReply endlessOutput()
{
    QList<QByteArray> lines;
    for (int i = 1; i <= 400; ++i)
        lines << "output line " + QByteArray::number(i) + "\r\n";
    return test::ModuleReply::inPieces(lines, 150, true);
}

// The modules answer at once but for the commands given to the slow ones.
inline test::ModuleReply promptAnswer(const QByteArray& request)
{
    switch (request.isEmpty() ? '?' : request[0]) {
    case 'H': return test::ModuleReply::answer("OK-H");
    case 'T': return test::ModuleReply::answer(test::moduleTimeLine("OK-T ", 0));
    case 'C': return test::ModuleReply::answer("done\r\nOK-C");
    default: return test::ModuleReply::answer("Unknown");
    }
}

// Modules on 127.0.0.2, .3, ... on one port, the console's engine with them
// as its clients (keyed by address), the logs in the program folder, the
// schedule mode chosen.
struct ScheduleRig {
    std::vector<std::unique_ptr<test::FakeModule>> modules;
    quint16 port = 0;
    std::unique_ptr<test::EngineFixture> f;

    explicit ScheduleRig(int count)
    {
        QList<test::FakeModule*> list;
        QList<QHostAddress> addresses;
        for (int i = 0; i < count; ++i) {
            modules.push_back(std::make_unique<test::FakeModule>());
            modules.back()->script = promptAnswer;
            list << modules.back().get();
            addresses << QHostAddress(address(i));
        }
        port = test::startOnCommonPort(list, addresses, false);
        f = std::make_unique<test::EngineFixture>(port);
        for (int i = 0; i < count; ++i)
            f->addClient(address(i));
        COptions& o = data::gOptions();
        o.setLoggingEvntOn(true);
        o.setLoggingConnFailOn(true);
        o.setSettingMode(6);
        o.setControlMode(2);
        QFile::remove(eventLogPath());
        // The argument box hands its text to the options, as the console's does.
        f->view.m_txtCommand.onChange = [this](const QString&) { f->engine->txtCommand_Change(); };
    }

    static QString address(int i) { return QStringLiteral("127.0.0.") + QString::number(i + 2); }
    test::FakeModule& module(int i) { return *modules[std::size_t(i)]; }
    ConsoleEngine& engine() { return *f->engine; }
    colClients& clients() { return f->engine->myClients(); }
    static QString eventLogPath() { return platform::programFolder() + QStringLiteral("/evntfile.txt"); }

    // Virtual time stands while a module owes its reply; for a command of
    // the slow modules given, whose output runs on, until its first output
    // has come (the module has the request).
    void holdForPromptModules(const QStringList& slow)
    {
        platform::holdVirtualTime([this, slow] {
            const Exchange* open = f->engine->exchanges().current();
            if (!open)
                return false;
            if (slow.contains(open->key) && open->function == Function::Command)
                return f->engine->exchanges().gathered().isEmpty();
            return true;
        });
    }

    // A setting-mode button, as the console's handler takes it.
    void chooseMode(qint16 mode)
    {
        data::gOptions().setSettingMode(mode);
        if (mode == 2)
            engine::gTimeObj().setInterruptFlag(true);
        MainRouter(clients());
    }

    // The action log's records as "time|function|result|client|argument".
    QStringList actionRecords() const
    {
        QFile file(test::EngineFixture::actionLogPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList out;
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const QString line = QString::fromLatin1(raw.trimmed());
            if (!line.startsWith(QLatin1Char('"')) || line.size() < 2)
                continue;
            out << line.mid(1, line.size() - 2).split(QStringLiteral("\",\"")).join(QLatin1Char('|'));
        }
        return out;
    }

    QStringList eventLines() const
    {
        QFile file(eventLogPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
};


} // namespace rln::test
