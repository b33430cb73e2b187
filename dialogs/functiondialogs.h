#pragma once
// The one-action dialogs of the functions, in the least form the main
// window needs: each shows its client and argument, writes the argument into
// the caller's argument box, and on closing stores its function letter, the
// client and Changed in the options.
#include "timeproto/commandwindow.h"

#include <QWidget>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace rln {

class TextControl;
class colClients;

class FunctionDialog : public QWidget, public CommandOutputWindow {
    Q_OBJECT
public:
    // name: the window's name ("frmTimeChk" ...); letter: its function.
    FunctionDialog(const QString& name, const QString& title, const QString& letter, bool hasArgument,
                   QWidget* parent = nullptr);

    // Set by the opener before the window is shown.
    TextControl* txtCmdStrg = nullptr;   // the caller's argument box
    colClients* myClients = nullptr;
    QString sPassedClient;

    // The function the window serves (the time check serves T, S and F);
    // stored as the current function when the window closes.
    QString sFunction;
    // Fills the client list and the argument; done when the window is shown.
    void Form_Load();

    QComboBox* cboClients = nullptr;
    QLineEdit* txtArgument = nullptr;   // none without an argument
    // The output of a remote command (the remote-command window only): at
    // most kOutputMaxLines lines of kOutputLineMax characters, the oldest
    // going first.
    QPlainTextEdit* txtOutput = nullptr;
    static constexpr int kOutputMaxLines = 2000;
    static constexpr qsizetype kOutputLineMax = 512;
    void appendOutput(const QString& text) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

// frmTimeChk ("T"), frmRmtCmd ("C"), frmShutdown ("D"), frmWOL ("W"), frmPing ("P").
FunctionDialog* newFunctionDialog(const QString& name, QWidget* parent = nullptr);
// The names of the one-action dialogs.
const QStringList& functionDialogNames();

} // namespace rln
