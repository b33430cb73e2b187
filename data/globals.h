#pragma once
// Program-wide state of the data layer, as the rest of the code reads it.
#include <QString>

namespace rln {
class COptions;
class colHistSettings;
}

namespace rln::data {

// Tracing: on with the words "debug" and "screen"; the trace file is open only with "debug".
extern bool gDebug;
extern bool gDebugToFile;
// The error-number base of the window that loaded last.
extern qint32 gErrorBase;

// The user's date conventions, decided when the main window loads.
extern QString gLogDateFmt;      // "yy-mm-dd hh:nn:ss", "yy-dd-mm hh:nn:ss" or empty (general date)
extern QString gDisplayDateFmt;  // "mm-dd-yy hh:nn", "dd-mm-yy hh:nn" or empty
extern bool gShortDateMDY;

// The program's title: the application name of its per-user settings and the
// source of its event-log entries ("Rallion" or "RLNsrvc").
extern QString gProgramTitle;
// The program's help file beside it ("RLN.hlp" for the console).
extern QString gHelpFile;

// The product identity filled at start-up.
struct VendorInfo {
    QString ProductName;   // the main window's caption
    QString EXEName;       // executable name without extension: the syslog tag
    QString CompanyName;
    QString Version;
    // The maker's texts, filled by the console (nothing reads them).
    QString ProFeatures;
    QString URLTestFile;
    QString EMailSalesSubject;
    QString URLOrder;
    QString URLHome;
    QString EMailSalesAddr;
};
extern VendorInfo gVendorInfo;

// Where the shared store of the service lies: the application name and the
// two sections, fixed by the start routine before the options load.
extern qint32 gRegHive;   // hkey::Users on the NT family (registry.h)
extern QString gRegOptionsKey;
extern QString gRegSettingsKey;

// The error an error handler is handling: report_error reads and clears it.
struct PendingError {
    qint32 number = 0;
    QString description;
    void set(qint32 n, const QString& d)
    {
        number = n;
        description = d;
    }
    void clear()
    {
        number = 0;
        description.clear();
    }
};
// Each thread's own: the warning mails' sending thread catches its errors too.
extern thread_local PendingError gErr;

// Takes the error an exception carries as the pending error (in a catch block).
void takeError(const std::exception& e);

// The one options object of the program, created on first use.
COptions& gOptions();
// Makes a copy the program's options (the options dialog's OK).
void setOptions(const COptions& options);
// Forgets the options object; the next gOptions() creates a fresh one.
void resetOptions();

// The console's setting history, created on first use. (The program's
// schedule is the engine's: engine::gSchedule().)
colHistSettings& gHistory();

// Puts every global of this folder back to its start value (tests).
void resetGlobals();

} // namespace rln::data
