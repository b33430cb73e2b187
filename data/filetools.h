#pragma once
// The command-line words, starting other programs, and short path forms.
#include <QString>
#include <QStringList>

namespace rln {

// The words of the command line (index 0 is empty, the words follow from 1).
// Blanks and tabs separate words; quotation marks have no meaning.
QStringList get_command_args(int maxWords = 10);
QStringList get_command_args(int maxWords, const QString& commandLine);
// The arguments after the program name as one text.
QString command_line_text();

// Starts folder + program with the arguments, without waiting for it. The
// arguments are handed over as a list, never through a shell, so a path with
// blanks or shell characters stays one argument. True when it started; a
// program that cannot be started (one not found, above all) gives false and
// shows "Cannot start shell." with what could not be run, unless the caller
// takes that text in failure to give the one box of its own.
bool run_app(const QString& folder, const QString& program, const QStringList& arguments,
             QString* failure = nullptr);
// The box of a program that could not be started: "Cannot start shell." and,
// on the next line, what could not be run.
void show_start_failure(const QString& why);

// A path with every section checked against the file system and given in the
// form the file system reports; empty when a section does not exist. There are
// no separate short names here, so a section keeps its own name.
QString GetShortNameFromLongName(const QString& longPath);
QString GetShortNameSection(const QString& path);
QString short_name_part(const QString& text, const QString& separator);

} // namespace rln
