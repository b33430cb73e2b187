/*
 * Holds the client list (colClients) over m_list, keyed by each client's IP name or address.
 * Read_in_file empties the list, reads record lines of 11 fields and passes each to Add,
 * collecting keys already present for one summary from report_duplicates. SavetoDisk writes the
 * same 11 fields back, replacing the file atomically. ReadInData walks a sync log and raises each
 * matching client's last setting date and difference. The remaining methods look clients up,
 * remove them, list them for a combo box and find the largest time difference.
 */
#include "data/clients.h"

#include "data/common.h"
#include "data/globals.h"
#include "data/logs.h"
#include "data/options.h"
#include "data/prompt.h"
#include "data/recordfile.h"
#include "data/synclogreader.h"
#include "platform/atomicfile.h"

#include <QHash>
#include <cmath>

namespace rln {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
// The number of fields each record line must carry; it matches the eleven values SavetoDisk
// writes, in the same order.
constexpr int kClientFields = 11;

// The trace form of a date: a zero date prints as 0, any other as year-month-day
// hours:minutes:seconds.
QString dateTrace(Date d) { return d.isZero() ? QStringLiteral("0") : d.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

// The keys a reading left out because a client before them had the key: one
// "Duplicate Entry" box with their number and the first few keys, every line
// in the trace. A single one gets Add's own box. The lines are lost at the
// next save, and the service shows no box: the event log and the system log
// say it too.
void report_duplicates(const QString& path, const QStringList& keys)
{
    if (keys.isEmpty())
        return;
    for (const QString& key : keys)
        trace(QStringLiteral("Duplicate key not added: ") + key + QStringLiteral(" (") + path + QLatin1Char(')'));
    // Each key once, in the order met, with the number of its lines.
    QStringList order;
    QHash<QString, qint64> lines;
    for (const QString& key : keys)
        if (lines[key]++ == 0)
            order << key;
    constexpr int kNamed = 5;
    // With 7 distinct keys, the first 5 are named and this reads "(2 more keys, named in the
    // trace)"; with 5 or fewer it is empty.
    const QString more = order.size() > kNamed
        ? QStringLiteral("(") + QString::number(order.size() - kNamed) + QStringLiteral(" more keys, named in the trace)")
        : QString();
    QStringList named = order.mid(0, kNamed);
    if (!more.isEmpty())
        named << more;
    PrintEvntBodyAlsoToSystemLog(QStringLiteral("The client file, ") + path + QStringLiteral(" has ")
                                     + QString::number(keys.size())
                                     + (keys.size() == 1 ? QStringLiteral(" line") : QStringLiteral(" lines"))
                                     + QStringLiteral(" not added (a client with the same key came before): ")
                                     + named.join(QStringLiteral(", ")),
                                 logtype::Warning);
    if (keys.size() == 1) {
        msg_box(QStringLiteral("A client with the key field") + kCrLf + QLatin1Char('\t') + keys.first() + kCrLf
                    + QStringLiteral("already exists - not added"),
                mb::Exclamation, QStringLiteral("Duplicate Entry"));
        return;
    }
    QString text = QStringLiteral("The client file,") + kCrLf + path + kCrLf + QString::number(keys.size())
        + QStringLiteral(" lines were not added: a client with the same key was read before them.");
    // Only the first five distinct keys are listed, each followed by its line count when it occurs
    // more than once, e.g. "a (2 lines)".
    for (const QString& key : order.mid(0, kNamed))
        text += kCrLf + QLatin1Char('\t') + key
            + (lines[key] > 1 ? QStringLiteral(" (") + QString::number(lines[key]) + QStringLiteral(" lines)") : QString());
    if (!more.isEmpty())
        text += kCrLf + more;
    msg_box(text, mb::Exclamation, QStringLiteral("Duplicate Entry"));
}

} // namespace

ClientPtr colClients::Add(qint32& id, qint16 clientType, qint16 protocol, const QString& ipName, const QString& ipAddr,
                          const QString& notes, float lastSettingDiff, Date lastSettingDate, qint16 status,
                          Date statusDate, const QString& macAddr, bool& duplicate, const QString& key)
{
    try {
        auto c = std::make_shared<cClient>();
        // An id of 0 asks for one past the current count, and the new id is written back to the
        // caller through the reference.
        if (id == 0)
            id = Count() + 1;
        c->setdStatusDate(statusDate);
        c->setnStatus(status);
        c->setnClientType(clientType);
        c->setnClientProtocol(protocol);
        c->setsIPname(ipName);
        c->setsIPAddr(ipAddr);
        c->setsNotes(notes);
        c->setsMACaddr(macAddr);
        c->setuLastSettingDiff(lastSettingDiff);
        c->setdLastSettingDate(lastSettingDate);
        c->setnClientID(id);
        // An explicit key is checked for duplicates before adding. duplicate is set only here and
        // never cleared, so callers must start it false.
        if (!key.isEmpty()) {
            c->setsKey(key);
            if (m_list.containsKey(key)) {
                duplicate = true;
                msg_box(QStringLiteral("A client with the key field") + kCrLf + QLatin1Char('\t') + key + kCrLf
                            + QStringLiteral("already exists - not added"),
                        mb::Exclamation, QStringLiteral("Duplicate Entry"));
                return nullptr;
            }
            m_list.add(c, key);
        } else {
            // Without a key, the client is keyed by name when the client key type option is
            // non-zero and by address otherwise, and is added through the one-argument add with no
            // duplicate check here.
            c->setsKey(data::gOptions().ClientKeyType() != 0 ? ipName : ipAddr);
            m_list.add(c);
        }
        return c;
    } catch (const std::exception& e) {
        data::takeError(e);
        msg_box(QStringLiteral("Add error:  err: ") + QString::number(data::gErr.number) + QStringLiteral(", Desc: ")
                    + data::gErr.description);
        data::gErr.clear();
        return nullptr;
    }
}

ClientPtr colClients::Item(const QString& key) const
{
    // An empty key cannot name a client: the box tells the user to change the key type, and null
    // is returned.
    if (key.isEmpty()) {
        failed_action(QStringLiteral("update"));
        return nullptr;
    }
    ClientPtr c = m_list.find(key);
    // A missing key gives null; the failure is only logged while debugging.
    if (!c && data::gDebug)
        debug_log(QStringLiteral("colClients Get Item, key: ") + key + QStringLiteral(", error: ")
                  + QString::number(err::InvalidCall) + QStringLiteral(", Desc: ") + errorDescription(err::InvalidCall));
    return c;
}

ClientPtr colClients::Item(qint64 position) const
{
    // Lookup by position; null when out of range, which is logged as a subscript error while
    // debugging.
    ClientPtr c = m_list.at(position);
    if (!c && data::gDebug)
        debug_log(QStringLiteral("colClients Get Item, key: ") + QString::number(position) + QStringLiteral(", error: ")
                  + QString::number(err::SubscriptOutOfRange) + QStringLiteral(", Desc: ")
                  + errorDescription(err::SubscriptOutOfRange));
    return c;
}

void colClients::Remove(const QString& key)
{
    if (key.isEmpty()) {
        failed_action(QStringLiteral("delete"));
        return;
    }
    m_list.remove(key);
}

void colClients::Remove(qint64 position) { m_list.remove(position); }

bool colClients::Read_in_file(const QString& path, qint16 keyByName)
{
    if (path.isEmpty())
        return false;
    // The list is emptied before reading, so a read that fails does not bring back the earlier
    // clients.
    EraseAll();
    qint32 counted = 0;
    // A key already read is left out as Add leaves it out, but told once for
    // the whole file rather than in a box per line.
    QStringList duplicates;
    const bool read = read_record_lines(QStringLiteral("client"), path, kClientFields, [&](const std::vector<RecordField>& f) {
        // Numbered past 32,767: a list of any length loads whole.
        qint32 id = fieldInt32(f[0]);
        const qint16 type = fieldInt16(f[1]);
        const qint16 protocol = fieldInt16(f[2]);
        const QString name = fieldText(f[3]);
        const QString addr = fieldText(f[4]);
        const QString mac = fieldText(f[5]);
        const QString notes = fieldText(f[6]);
        const float diff = fieldSingle(f[7]);
        const Date setDate = fieldDate(f[8]);
        const qint16 status = fieldInt16(f[9]);
        const Date statusDate = fieldDate(f[10]);
        // A negative id marks a line read as empty; it is skipped and not counted.
        if (id < 0) {
            if (data::gDebug)
                debug_log(QStringLiteral("(Line  is empty)"));
            return;
        }
        ++counted;
        if (data::gDebug)
            debug_log(QString::number(counted) + QStringLiteral("-> ID:_") + QString::number(id)
                      + QStringLiteral("_ IPName:_") + name + QStringLiteral("_ IPaddr:_") + addr
                      + QStringLiteral("_ MACaddr:_") + mac + QStringLiteral("_ Notes:_") + notes
                      + QStringLiteral("_ Status:_") + QString::number(status) + QStringLiteral("<-"));
        // The same key rule as elsewhere: the name when keyByName is non-zero, the address
        // otherwise. An empty key is not checked here and goes on to Add, which then derives the
        // key from the client key type option.
        const QString key = keyByName != 0 ? name : addr;
        if (!key.isEmpty() && m_list.containsKey(key)) {
            duplicates << key;
            return;
        }
        bool duplicate = false;
        // A zero id in the file is renumbered by Add to one past the current count.
        Add(id, type, protocol, name, addr, notes, diff, setDate, status, statusDate, mac, duplicate, key);
    });
    // Reported even when the read then fails, so duplicates met before the failure are still told.
    report_duplicates(path, duplicates);
    if (!read)
        return false;
    Print_Clients();
    return true;
}

bool colClients::SavetoDisk(const QString& path)
{
    if (data::gDebug)
        debug_log(QStringLiteral("Saving contents to file: ") + path);
    if (refuse_save_of_unread_file(QStringLiteral("client"), path))
        return false;
    QString text;
    for (const ClientPtr& c : m_list) {
        if (data::gDebug)
            debug_log(QStringLiteral("ID: ") + QString::number(c->nClientID()) + QStringLiteral(" IPaddr: ") + c->sIPAddr()
                      + QStringLiteral(" SecDiff: ") + recordSingle(c->uLastSettingDiff()) + QStringLiteral("  Notes: ")
                      + c->sNotes() + QStringLiteral(" IPname: ") + c->sIPname() + QStringLiteral(" Status: ")
                      + QString::number(c->nStatus()) + QStringLiteral(" MAC: ") + c->sMACaddr());
        // Fields go out in the order Read_in_file expects: id, type, protocol, name, address, MAC,
        // notes, setting difference, setting date, status, status date.
        text += recordLine({recordInt(c->nClientID()), recordInt(c->nClientType()), recordInt(c->nClientProtocol()),
                            recordText(c->sIPname()), recordText(c->sIPAddr()), recordText(c->sMACaddr()),
                            recordText(c->sNotes()), recordSingle(c->uLastSettingDiff()),
                            recordDate(c->dLastSettingDate()), recordInt(c->nStatus()), recordDate(c->dStatusDate())});
    }
    QString why;
    // The old file is replaced only once the new one is complete.
    if (path.isEmpty() || !platform::writeFileAtomically(path, text.toLatin1(), &why)) {
        // An empty path is reported as a bad file name; a failed write gives the access error
        // number with the writer's own reason.
        const qint32 n = path.isEmpty() ? err::BadFileName : err::PathFileAccess;
        const QString desc = path.isEmpty() ? errorDescription(err::BadFileName) : why;
        msg_box(QStringLiteral("You selected an invalid file, Error: ") + QString::number(n) + kCrLf + desc);
        if (data::gDebug)
            debug_log(QStringLiteral("Save to disk: user selected an invalid file, Error: ") + QString::number(n) + kCrLf
                      + desc);
        return false;
    }
    return true;
}

void colClients::ReadInData(qint16 headerLines, const QString& path)
{
    if (path.isEmpty())
        return;
    // Each failure, whether at open or for a single record, goes through this same report with the
    // global error's number.
    auto report = [] {
        report_error(1, QStringLiteral("ReadInFile error"), data::gErr.number, QStringLiteral("modMain"),
                     QStringLiteral("ReadInFile"), 240);
    };
    SyncLogReader reader(path, headerLines);
    qint32 errNo = 0;
    QString errText;
    if (!reader.open(&errNo, &errText)) {
        data::gErr.set(errNo, errText);
        report();
        return;
    }
    SyncLogRecord rec;
    // A record that fails to parse or names an unknown client is reported and skipped, and the
    // loop goes on with the next record.
    while (reader.next(rec)) {
        try {
            const SyncLogPoint p = parseSyncLogRecord(rec);
            const ClientPtr c = m_list.find(p.server);
            if (!c)
                raiseError(err::InvalidCall, QStringLiteral("no client with the key ") + p.server);
            // The log's date plus the time's serial gives one timestamp. Only a timestamp later
            // than the client's stored setting date replaces it, so older or repeated log lines
            // leave a newer setting as it is.
            const Date when = p.date + p.time.serial();
            if (c->dLastSettingDate() < when) {
                c->setdLastSettingDate(when);
                c->setuLastSettingDiff(csng(p.difference));
            }
        } catch (const std::exception& e) {
            data::takeError(e);
            report();
        }
    }
}

void colClients::Print_Clients() const
{
    if (!data::gDebug)
        return;
    for (const ClientPtr& c : m_list)
        debug_log(QStringLiteral("Client ID: ") + QString::number(c->nClientID()) + QStringLiteral(" CliType: ")
                  + QString::number(c->nClientType()) + QStringLiteral(" CliProtocol: ")
                  + QString::number(c->nClientProtocol()) + QStringLiteral(" IPname: ") + c->sIPname()
                  + QStringLiteral(" IPAddr: ") + c->sIPAddr() + QStringLiteral(" Notes: ") + c->sNotes()
                  + QStringLiteral(" Status: ") + QString::number(c->nStatus()) + QStringLiteral(" StatusDate: ")
                  + dateTrace(c->dStatusDate()) + QStringLiteral(" Contact Count: ") + QString::number(c->nContactCount())
                  + QStringLiteral(" LastContact: ") + dateTrace(c->dContactDate()) + QStringLiteral(" Last Setting: ")
                  + dateTrace(c->dLastSettingDate()) + QStringLiteral(" MAC: ") + c->sMACaddr());
}

QStringList colClients::cbo_items(qint16 keyByName) const
{
    QStringList items;
    // One extra slot for the leading "<all>" entry, which comes before the clients in list order.
    items.reserve(Count() + 1);
    items << QStringLiteral("<all>");
    for (const ClientPtr& c : m_list)
        items << (keyByName != 0 ? c->sIPname() : c->sIPAddr());
    return items;
}

void colClients::fill_cbo(ComboList& combo, qint16 keyByName, const QString& select) const
{
    combo.clear();
    for (const QString& item : cbo_items(keyByName))
        combo.addItem(item);
    combo.setText(select);
}

qint32 colClients::find_max_time_diff() const
{
    qint32 result = 0;
    for (const ClientPtr& c : m_list) {
        const double d = double(c->sglTimeDiffSec());
        // Keeps the difference largest in magnitude, sign included, rounded half to even. With
        // -3.6, 2.5 and 1.2 seconds, -3.6 becomes -4 and neither smaller value replaces it. An
        // empty list gives 0.
        if (std::fabs(d) > std::fabs(double(result)))
            result = clng(roundHalfEven(d));
    }
    return result;
}

void colClients::failed_action(const QString& action) const
{
    msg_box(QStringLiteral("Can't ") + action + QStringLiteral(" client with empty key.") + kCrLf
            + QStringLiteral("Try changing the client key type under the Options->Client tab."));
}

} // namespace rln
