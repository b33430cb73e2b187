#pragma once
// The views that the engine points at its data: the data window (the log
// viewer) and the open-file dialog through which the schedule is chosen.
#include <QString>

namespace rln {

// The data window: it lists the log file it is given, in the column layout
// of the log type and the function.
class DataListView {
public:
    virtual ~DataListView() = default;
    QString sDataFileName;   // the log file to show
    QString sLogType;        // "ACTION", "SYNC" or "unknown"
    QString sFuncCode;       // the function letter; "S", "T" and "F" take the synchronisation columns
    // Empties the list and lists the file again.
    virtual void redraw() = 0;
};

// The error an open-file dialog raises when the operator cancels.
constexpr qint32 kCancelError = 32755;

// The open-file dialog of the main window, shared by its users: what one
// leaves in it (the file chosen last above all) the next one finds there.
class FileOpenDialog {
public:
    virtual ~FileOpenDialog() = default;
    QString FileName;        // with its path, the dialog opens in its folder with it chosen
    QString InitDir;         // the folder it opens in when FileName names none
    QString DefaultExt;      // added to a typed name without extension that names no file
    QString DialogTitle;
    QString Filter;          // "Text  files|*.txt|All Files (*.*)|*.*": pairs of name and pattern
    // An open box for a file to read: the dialog takes only a file that is
    // there. Its opener sets it for the one showing and clears it after.
    bool FileMustExist = false;
    // Shows the dialog; the chosen file is in FileName. A cancel raises
    // kCancelError. A name that names no file yet is taken as typed,
    // unless FileMustExist.
    virtual void ShowOpen() = 0;
};

} // namespace rln
