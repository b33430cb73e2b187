#pragma once
// What the console's list windows and record dialogs share: running a modal
// dialog through the opener's runner (tests answer in place of the user),
// a text box as the TextControl an argument editor writes into, the record
// dialogs' field error, focus help texts in a status bar, the window
// position in the per-user settings, the help pages and the image lists.
#include "timeproto/enginehost.h"

#include <QDialog>
#include <QIcon>
#include <QPoint>
#include <QString>
#include <functional>
#include <optional>

class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QWidget;

namespace rln {

// Shows a dialog modally and returns its result. The opener of a window
// hands it on, so that a test answers every dialog the window opens.
using ModalRunner = std::function<int(QDialog&)>;
int runModal(const ModalRunner& runner, QDialog& dialog);

// A text box of a dialog as the box an argument editor reads and writes.
class LineEditText : public TextControl {
public:
    explicit LineEditText(QLineEdit* edit) : m_edit(edit) {}
    QString text() const override;
    void setText(const QString& text) override;

private:
    QLineEdit* m_edit;
};

// A record dialog refuses a field: the warning box "Field Error" with OK,
// then the focus on the field.
void fieldError(const QString& message, QWidget* field);

// Adds texts to a combo box in one step. An empty box keeps them as one list
// of strings (shared with where they came from): a box of a hundred thousand
// clients would otherwise hold an item object of its own for each, made and
// deleted at every fill.
void addComboTexts(QComboBox* box, const QStringList& texts);

// The status bar shows the text whenever the control takes the focus.
void setFocusHelp(QWidget* control, QStatusBar* statusBar, const QString& text);
// The bar, and with it its window, wide enough to show the text whole.
void fitStatusToText(QStatusBar* statusBar, const QString& text);

// The window position in the per-user settings ("<form>Left", "<form>Top"
// and, with width, "<form>Width"), in twips as the main window keeps its
// own. Stored only while the window is in its normal state. A missing place
// opens a window of its own over its opener (a dialog where it centres
// itself); either way the window opens whole on the screen.
void restoreFormPosition(QWidget* window, const QString& formName, bool withWidth = false);
// A window of its own (not a dialog) without a stored place: over its
// opener, whole on the screen. Before it is first shown.
void placeOverOpener(QWidget* window);
void saveFormPosition(QWidget* window, const QString& formName, bool withWidth = false);
// The stored place in pixels: the corner where "Left" and "Top" are both
// stored, the width where "Width" is (0 where it is not). A child window's
// place is its frame's in its area's viewport, which saveFormPosition on
// the frame stores.
struct FormPlace {
    std::optional<QPoint> corner;
    int width = 0;
};
FormPlace storedFormPlace(const QString& formName);
// A window of its own that the operator asked for: shown (from minimised
// too), raised and made the active window, asking the window manager for it
// rather than leaving it to place the window where it likes.
void showInFront(QWidget* window);
// One value of the per-user settings under the form name.
QString formSetting(const QString& formName, const QString& item, const QString& fallback);
void saveFormSetting(const QString& formName, const QString& item, const QString& value);

// Opens the help page of a help context in the desktop's browser
// (views/helppages.h).
void show_help(qint32 helpContext);
// F1 anywhere in the window opens the help page of the context, or runs
// the window's own Help.
void bindHelpKey(QWidget* window, qint32 helpContext);
void bindHelpKey(QWidget* window, std::function<void()> help);

// The image lists of the main window, by key; a key a list lacks gives a
// null icon. Tree: the client tree's pictures ("Computer", ...). Actions:
// the function pictures ("CheckTime", "Run", "(none)", ...).
// Protocols: the protocol pictures ("NIST", "SNTP", "Daytime", ...).
QIcon treeImage(const QString& key);
QIcon actionImage(const QString& key);
QIcon protocolImage(const QString& key);

// A dialog of the console with OK, Cancel and Help. Form_Load fills it from
// the members its opener set, once: the opener may call it before showing
// the dialog, else the first showing does. It opens with the focus on its
// first field. Escape and the window's close box are Cancel; F1 is Help,
// which opens the dialog's help page.
class FormDialog : public QDialog {
    Q_OBJECT
public:
    FormDialog(const QString& formName, qint32 helpContext, QWidget* parent);

    virtual void Form_Load() = 0;
    virtual void cmdOK_Click() = 0;
    virtual void cmdCancel_Click();
    void cmdHelp_Click();
    void reject() override;

    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdHelp = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The three buttons at the right of one row.
    QHBoxLayout* buttonRow();
    bool m_loaded = false;

private:
    // At the first showing, before the window is active: the focus to the
    // first field.
    void focusFirstField();
    qint32 m_helpContext;
    bool m_focusPlaced = false;
};

// A record dialog on a row of a list window: Cancel takes a new record's
// provisional row away again; unloading keeps the window position and
// clears bNewRecord; the first showing puts the window where it was left.
class RecordDialog : public FormDialog {
    Q_OBJECT
public:
    using FormDialog::FormDialog;

    // The row is a provisional one for a new record.
    bool bNewRecord = false;

    void cmdCancel_Click() override;
    void done(int result) override;
    void setVisible(bool visible) override;

protected:
    virtual void removeProvisionalRow() = 0;
};

} // namespace rln
