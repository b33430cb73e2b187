#pragma once
// The log files a run keeps open (data/logs.h writes them).

namespace rln {

// While on, each log file is opened at its first line and kept open for the
// lines after it, instead of being opened (and looked for) for every line: a
// run of the engine turns it on at its start and off at its end. Every line
// is still written through to the file as it is made, so a crash loses none;
// a held file that was removed or replaced is opened again (with its header).
// Off closes the files held.
void keepLogFilesOpen(bool on);
// A log line that cannot be written (a full disk) is told once, and the
// failures after it of the same cause only traced, until a line of that log
// is written again. The operator's start of a run forgets them: a failure
// that goes on is told again.
void forgetLogWriteFailures();
// How many times a log file was opened for writing since the program started.
int logFileOpenings();

} // namespace rln
