#pragma once
// The helpers every part of the program calls: tracing, the error report,
// waits that let events run, and small file and text tests.
#include <QByteArray>
#include <QString>
#include <functional>

namespace rln {

// Writes one trace line ("mm-dd hh:nn:ss", two blanks, the text, CR LF) to
// the trace file when it is open. With noLineEnd the line stays open and the
// next call completes it without a time prefix.
void debug_log(const QString& text, bool noLineEnd = false);

// A trace line only while tracing is on (the word "debug").
void trace(const QString& text, bool noLineEnd = false);

// Opens the trace file for appending (the word "debug"); closes it again.
bool openTraceFile(const QString& path);
void closeTraceFile();
// Whether the trace file is open: no trace line is written while it is not.
// Safe to ask on any thread (a server's thread asks it for each request).
bool traceFileOpen();

// The error report. Severity 1 "Information" only traces; 2 "Problem" and
// 3 "Error" show a box with OK; 4 "Critical" asks "Do you wish to continue?"
// with Abort, Retry and Ignore. Severities 3 and 4 are made only while an
// error is pending (data::gErr). Returns the button chosen, 0 without a box.
qint16 report_error(qint16 severity, const QString& message, qint32 helpContext, const QString& origin,
                    const QString& idText, qint16 idNumber);
void show_error_box(const QString& message, qint16 helpContext);

// Waits that keep the program responsive: pending events run while they wait.
void Pause(qint32 seconds);
void PauseMs(qint32 milliseconds);

bool file_exists(const QString& path);
bool dir_exists(const QString& path);
QString trim_at_null(const QString& text);
QString bytes_to_string(const QByteArray& bytes);

struct DesktopRect {
    qint32 left = 0;
    qint32 top = 0;
    qint32 right = 0;
    qint32 bottom = 0;
};
DesktopRect get_desktop_rect();
// The console tells where its desktop lies; without one the rectangle is empty.
void setDesktopRectProvider(std::function<DesktopRect()> provider);

} // namespace rln
