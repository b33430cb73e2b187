#pragma once
// The fixed vocabulary: time protocols and their ports, control functions,
// client status and type names, client detail titles, result texts, and the
// dotted-address test. Every unknown value maps to a fixed fallback.
#include <QString>

namespace rln {

QString protocol_name(qint16 number);
qint16 protocol_number(const QString& name);
qint16 protocol_default_port(const QString& name);

// Control functions: option index 0..9, one-letter code, name, description.
QString func_from_index(qint16 index, QString* name = nullptr, QString* description = nullptr);
QString func_name_from_code(const QString& code);
QString func_name_from_code(const QString& code, QString* description);
// The service program's table (indexes 0..7; the relay is "X-10"; no
// Wake-on-LAN, no shutdown) in place of the console's: its start routine
// switches every lookup above to it.
void setServiceFunctionTable(bool on);
bool serviceFunctionTable();
QString func_code(const QString& name);
qint16 func_index(const QString& codeOrName);
QString func_keyword(const QString& name);

QString status_name(qint16 status);
qint16 status_from_name(const QString& name);
QString client_type_name(qint16 type);
qint16 client_type_from_name(const QString& name);
QString column_title(const QString& itemCode);
QString result_text(qint16 code);
bool is_IP_address(const QString& text);

} // namespace rln
