#include "data/events.h"

#include "data/common.h"
#include "data/format.h"
#include "data/globals.h"
#include "data/prompt.h"
#include "data/recordfile.h"
#include "platform/atomicfile.h"

namespace rln {

namespace {
const QString kCrLf = QStringLiteral("\r\n");
constexpr int kEventFields = 6;
} // namespace

void cEvent::copy_to(cEvent& target) const
{
    target.setdStartTime(m_dStartTime);
    target.setsClient(m_sClient);
    target.setsCommand(m_sCommand);
    target.setsDays(m_sDays);
    target.setsFunction(m_sFunction);
    target.setSkipField(m_SkipField);
}

EventPtr colEvents::Add(const QString& days, Date startTime, const QString& client, const QString& function,
                        const QString& command, bool skip, const QString& key)
{
    auto e = std::make_shared<cEvent>();
    e->setsDays(days);
    if (startTime.serial() > 0.0)
        e->setdStartTime(startTime);
    e->setsClient(client);
    e->setsFunction(function);
    e->setsCommand(command);
    e->setSkipField(skip);
    m_list.add(e, key);
    return e;
}

EventPtr colEvents::Item(qint64 position) const
{
    EventPtr e = m_list.at(position);
    if (!e && data::gDebug)
        debug_log(QStringLiteral("Invalid colURLS index") + QString::number(position));
    return e;
}

qint16 colEvents::Find_Index(const QString& name) const
{
    qint64 index = 0;
    for (const EventPtr& e : m_list) {
        ++index;
        if (e->sClient().endsWith(name, Qt::CaseSensitive)) {
            if (data::gDebug)
                debug_log(QStringLiteral("Found Index ID: ") + QString::number(index) + QStringLiteral("  URL:")
                          + e->sClient() + QStringLiteral(" sound File: ") + e->sCommand()
                          + QStringLiteral(" Pause Timer: ") + e->sDays());
            return cint(double(index));
        }
    }
    return 0;
}

void colEvents::Print_URLs() const
{
    if (!data::gDebug)
        return;
    for (const EventPtr& e : m_list)
        debug_log(QStringLiteral("ID: ") + e->sClient() + QStringLiteral(" sound File: ") + e->sCommand()
                  + QStringLiteral(" Pause Timer: ") + e->sDays());
}

bool colEvents::SavetoDisk()
{
    if (m_fileName.isEmpty()) {
        if (data::gDebug)
            debug_log(QStringLiteral("Missing event file name."));
        beep();
        return false;
    }
    if (refuse_save_of_unread_file(QStringLiteral("event"), m_fileName))
        return false;
    if (!file_exists(m_fileName)) {
        const int answer = msg_box(QStringLiteral("The file, ") + m_fileName + QStringLiteral(" does not currently exist.")
                                       + kCrLf + QStringLiteral("Do you want to create this file?"),
                                   mb::YesNoCancel | mb::Exclamation, QStringLiteral("Save File"));
        if (answer == mb::Yes) {
            if (data::gDebug)
                debug_log(QStringLiteral("Creating new file"));
        } else if (answer == mb::No) {
            if (data::gDebug)
                debug_log(QStringLiteral("do not save.."));
            return false;
        } else {
            if (data::gDebug)
                debug_log(QStringLiteral("Aborting save.."));
            return false;
        }
    }
    if (data::gDebug)
        debug_log(QStringLiteral("Saving contents to file: ") + m_fileName);
    QString text;
    for (const EventPtr& e : m_list) {
        if (data::gDebug)
            debug_log(QStringLiteral("Client: ") + e->sClient() + QStringLiteral(" command: ") + e->sCommand()
                      + QStringLiteral(" Days: ") + e->sDays());
        text += recordLine({recordText(e->sDays()), recordDate(e->dStartTime().timePart()), recordText(e->sClient()),
                            recordText(e->sFunction()), recordText(e->sCommand()), recordBool(e->SkipField())});
    }
    QString why;
    // The old file is replaced only once the new one is complete.
    if (!platform::writeFileAtomically(m_fileName, text.toLatin1(), &why)) {
        const qint32 n = err::PathFileAccess;
        msg_box(QStringLiteral("You selected an invalid file, Error: ") + QString::number(n) + kCrLf + why);
        if (data::gDebug)
            debug_log(QStringLiteral("Save to disk: user selected an invalid file, Error: ") + QString::number(n) + kCrLf
                      + why);
        return false;
    }
    m_changed = false;
    return true;
}

bool colEvents::Read_in_file(const QString& path)
{
    if (path.isEmpty())
        return false;
    EraseAll();
    qint32 counted = 0;
    const bool read = read_record_lines(QStringLiteral("event"), path, kEventFields, [&](const std::vector<RecordField>& f) {
        const QString days = fieldText(f[0]);
        const Date start = fieldDate(f[1]);
        const QString client = fieldText(f[2]);
        const QString function = fieldText(f[3]);
        const QString command = fieldText(f[4]);
        const bool skip = fieldBool(f[5]);
        if (days.isEmpty() && client.isEmpty()) {
            if (data::gDebug)
                debug_log(QStringLiteral("(Line  is empty)"));
            return;
        }
        ++counted;
        if (data::gDebug)
            debug_log(QString::number(counted) + QStringLiteral("-> Days:_") + days + QStringLiteral("_ Start Time:_")
                      + formatDate(start, QStringLiteral("hh:nn:ss")) + QStringLiteral("_ Client:_") + client
                      + QStringLiteral("_ Func:_") + function + QStringLiteral("_ Skip:_")
                      + (skip ? QStringLiteral("True") : QStringLiteral("False")) + QStringLiteral("<-"));
        Add(days, start, client, function, command, skip);
    }, kSmallFileLimit);
    if (!read)
        return false;
    m_fileName = path;
    return true;
}

} // namespace rln
