#pragma once
// Where the service program's data handling differs from the console's: it
// never asks or shows a box and reports a missing client list to the event
// log, and it can wait for the next whole second. Its function table is
// data/conversion.h's service table (setServiceFunctionTable); its drift rule
// is the console's CSync::Compare_Sync.
#include <QString>

namespace rln {

class colClients;

namespace service {

// Reads the client list in the console's layout. An empty name gives false at
// once; a missing file is traced and, with LoggingEvntOn, written to the
// event log as a warning ("The client file, <name> is missing or corrupt.");
// no box either way. A file that is there but cannot be read whole is kept
// as it is (the event log and the system log say so) and is not saved until
// a later reading takes it whole (recordfile.h, note_unread_file).
bool read_client_list(colClients& clients, const QString& fileName, qint16 keyByName);

// Waits, letting events run, until the second of the clock changes; returns
// the tick count (ms) read right after the change. It sleeps until the turn
// (or an event) rather than looking at the clock again and again.
double wait_next_second();

} // namespace service
} // namespace rln
