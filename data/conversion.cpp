/*
 * Maps the numbers, codes and names of the fixed vocabulary in both directions through constant
 * tables and switches. Each control-function lookup goes through functions(), which picks the
 * console or service table from g_serviceTable on every call, so setServiceFunctionTable must come
 * before any lookup meant to use the service table. An entry's position in kProtocols or in a
 * function table is its protocol number or option index.
 */
#include "data/conversion.h"

#include "data/common.h"
#include "data/globals.h"
#include "data/value.h"

#include <QStringList>

namespace rln {

namespace {

struct Protocol {
    const char* name;
    qint16 port;
};
// The position is the protocol number used by protocol_name and protocol_number. NIST and Daytime
// share port 13, and both Time protocols use port 37.
constexpr Protocol kProtocols[] = {{"NIST", 13}, {"Daytime", 13}, {"SNTP", 123}, {"Time-TCP", 37}, {"Time-UDP", 37}};

struct Function {
    const char* code;
    const char* name;
    const char* description;      // func_from_index
    const char* codeDescription;  // func_name_from_code
};
// The position is the option index, and func_index maps "?" to 6, which is the "(none)" entry in
// both tables. Run and Relay carry no description.
constexpr Function kConsoleFunctions[] = {
    {"H", "Heartbeat", "check heartbeat", "check heartbeat"},
    {"T", "Check time", "checks time on clients", "checks time on clients"},
    {"S", "Set time", "sets time on clients", "sets time on clients"},
    {"F", "Force time set", "forced client timeset", "forced client timeset"},
    {"C", "Run", "", ""},
    {"X", "Relay", "", ""},
    {"-", "(none)", "", ""},
    {"P", "Ping", "Pings clients", "Pings clients"},
    {"W", "WOL", "Wake on LAN", "Wake on LAN"},
    {"D", "Shutdown", "Shutdown", "Shutdown"},
};
// The service program names the relay "X-10" and knows neither Wake-on-LAN
// nor shutdown.
constexpr Function kServiceFunctions[] = {
    {"H", "Heartbeat", "check heartbeat", "check heartbeat"},
    {"T", "Check time", "checks time on clients", "checks time on clients"},
    {"S", "Set time", "sets time on clients", "sets time on clients"},
    {"F", "Force time set", "forced client timeset", "forced timeset on clients"},
    {"C", "Run", "", ""},
    {"X", "X-10", "", ""},
    {"-", "(none)", "", ""},
    {"P", "Ping", "Pings clients", "pings clients"},
};

// Read on every lookup through functions(); false selects the console table.
bool g_serviceTable = false;

// A non-owning view of one static table, so that both tables can be walked with range-for and
// indexed in the same way.
struct FunctionTable {
    const Function* begin_;
    int count;
    const Function* begin() const { return begin_; }
    const Function* end() const { return begin_ + count; }
    const Function& operator[](int i) const { return begin_[i]; }
};

FunctionTable functions()
{
    if (g_serviceTable)
        return {kServiceFunctions, int(sizeof kServiceFunctions / sizeof kServiceFunctions[0])};
    return {kConsoleFunctions, int(sizeof kConsoleFunctions / sizeof kConsoleFunctions[0])};
}

struct Column {
    const char* code;
    const char* title;
};
constexpr Column kColumns[] = {
    {"ipnam", "Server Name"}, {"ipadr", "IP Address"}, {"cliTy", "Client Type"}, {"cliPl", "Client Protocol"},
    {"notes", "Notes"}, {"sttdt", "Last Changed"}, {"sttus", "Status"}, {"condt", "Last Contact"},
    {"conct", "Contact Count"}, {"delay", "Reply Delay"}, {"timdt", "Last Checked"}, {"timdf", "Sec Diff"},
    {"setdt", "Last Setting"}, {"setdf", "Sec Changed"}, {"setac", "Accuracy"},
};

} // namespace

QString protocol_name(qint16 number)
{
    // Only 0..4 name a protocol; any other number gives an empty name.
    if (number >= 0 && number < 5)
        return QLatin1String(kProtocols[number].name);
    return QString();
}

qint16 protocol_number(const QString& name)
{
    for (int i = 0; i < 5; ++i)
        if (name == QLatin1String(kProtocols[i].name))
            return qint16(i);
    // An unknown name also gives 0, the number of NIST, so this result alone cannot tell NIST from
    // an unknown name.
    return 0;
}

// Walks the whole table by its size; an unknown name is traced and gives port 0.
qint16 protocol_default_port(const QString& name)
{
    for (const Protocol& p : kProtocols)
        if (name == QLatin1String(p.name))
            return p.port;
    if (data::gDebug)
        debug_log(QStringLiteral("Unknown protocol: ") + name);
    return 0;
}

void setServiceFunctionTable(bool on) { g_serviceTable = on; }

bool serviceFunctionTable() { return g_serviceTable; }

// Out of range (the console table has 10 entries, the service table 8), the name becomes "?", the
// description is cleared and the code is empty. Example: index 8 gives "W" and "WOL" in the
// console but an empty code in the service program.
QString func_from_index(qint16 index, QString* name, QString* description)
{
    const FunctionTable table = functions();
    const int count = table.count;
    if (index >= 0 && index < count) {
        if (name)
            *name = QLatin1String(table[index].name);
        if (description)
            *description = QLatin1String(table[index].description);
        return QLatin1String(table[index].code);
    }
    if (name)
        *name = QStringLiteral("?");
    if (description)
        description->clear();
    return QString();
}

QString func_name_from_code(const QString& code) { return func_name_from_code(code, nullptr); }

// Fills the description from the code column, which in the service table differs from
// func_from_index's text for F and P. An unknown code gives "?" and an empty description.
QString func_name_from_code(const QString& code, QString* description)
{
    for (const Function& f : functions())
        if (code == QLatin1String(f.code)) {
            if (description)
                *description = QLatin1String(f.codeDescription);
            return QLatin1String(f.name);
        }
    if (description)
        description->clear();
    return QStringLiteral("?");
}

// An unknown name gives "?", which func_index in turn maps to the "(none)" entry.
QString func_code(const QString& name)
{
    for (const Function& f : functions())
        if (name == QLatin1String(f.name))
            return QLatin1String(f.code);
    return QStringLiteral("?");
}

// One character is read as a code and anything longer as a name, with case-sensitive matching.
// Examples: "S" and "Set time" both give 2; "WOL" gives 8 in the console and -1 in the service
// program; "" gives -1.
qint16 func_index(const QString& codeOrName)
{
    const FunctionTable table = functions();
    const int count = table.count;
    if (codeOrName.isEmpty())
        return -1;
    if (codeOrName.size() < 2) {
        if (codeOrName == QLatin1String("?"))
            return 6;
        for (int i = 0; i < count; ++i)
            if (codeOrName == QLatin1String(table[i].code))
                return qint16(i);
        return -1;
    }
    for (int i = 0; i < count; ++i)
        if (codeOrName == QLatin1String(table[i].name))
            return qint16(i);
    return -1;
}

// Joins the three multi-word time function names into one word; every other name, known or not,
// comes back unchanged.
QString func_keyword(const QString& name)
{
    if (name == QLatin1String("Check time"))
        return QStringLiteral("CheckTime");
    if (name == QLatin1String("Set time"))
        return QStringLiteral("SetTime");
    if (name == QLatin1String("Force time set"))
        return QStringLiteral("ForceTime");
    return name;
}

// Example: 0 gives "Unknown - 0".
QString status_name(qint16 status)
{
    switch (status) {
    case -1: return QStringLiteral("Inactive");
    case 1: return QStringLiteral("Active");
    case 2: return QStringLiteral("Passive");
    default: return QStringLiteral("Unknown - ") + QString::number(status);
    }
}

// An unknown name gives 0, which status_name shows as "Unknown - 0".
qint16 status_from_name(const QString& name)
{
    if (name == QLatin1String("Inactive"))
        return -1;
    if (name == QLatin1String("Active"))
        return 1;
    if (name == QLatin1String("Passive"))
        return 2;
    return 0;
}

QString client_type_name(qint16 type)
{
    if (type == 1)
        return QStringLiteral("Client");
    return QStringLiteral("Unknown - ") + QString::number(type);
}

// Anything but "Client" maps to -1, which client_type_name shows as "Unknown - -1".
qint16 client_type_from_name(const QString& name)
{
    return name == QLatin1String("Client") ? 1 : -1;
}

// Codes are case-sensitive, and an unknown code gives an empty title.
QString column_title(const QString& itemCode)
{
    for (const Column& c : kColumns)
        if (itemCode == QLatin1String(c.code))
            return QLatin1String(c.title);
    return QString();
}

// Codes 6 and 8 have no text of their own and fall to the default, for example "Error Code: 6".
QString result_text(qint16 code)
{
    switch (code) {
    case 0: return QStringLiteral("Clock setting made");
    case 1: return QStringLiteral("Date or time invalid");
    case 2: return QStringLiteral("Time zone error");
    case 3: return QStringLiteral("Dates changed. Setting date");
    case 4: return QStringLiteral("Time difference exceeds maximum");
    case 5: return QStringLiteral("Time difference too small");
    case 7: return QStringLiteral("Timecheck OK");
    case 9: return QStringLiteral("Time conversion error");
    case 100: return QStringLiteral("Server error");
    case 200: return QStringLiteral("String was corrupt or format was wrong");
    default: return QStringLiteral("Error Code: ") + QString::number(code);
    }
}

// Checks the shape only: four dot-separated parts, each accepted by isNumeric and at most three
// characters long. The value of each part is not range-checked here.
bool is_IP_address(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        if (!isNumeric(part) || part.size() > 3)
            return false;
    }
    return true;
}

} // namespace rln
