#pragma once
// The list editor window that the client directory and the schedule editor
// are built on: the records of a collection as rows of a report list, the
// editing actions on a toolbar and a popup menu, rows moved by dragging and
// sorted by any column, and the rows written back into the collection when
// the window saves.
//
// The rows are the working copy: every action changes the list only, and
// unload_list brings the collection into line with the rows.
#include "views/formtools.h"

#include <QHash>
#include <QIcon>
#include <QStringList>
#include <QTreeWidget>
#include <QWidget>
#include <functional>

class QAction;
class QMenu;
class QToolBar;
class QVBoxLayout;

namespace rln {

// One row: its number text, its key ("K" and the number it was filled with;
// empty for a row added later; a copy's key is its source's, "C" and the copy
// counter), the picture key of its icon, and cells 1 to n (cells[0] is cell 1).
struct ListRow {
    QString id;
    QString key;
    QString icon;
    QStringList cells;
};

class ListEditorWindow;

// The report list: starts the drag of a row, takes the drop of a dragged row
// (and refuses files dropped from other programs: no row is a file).
class RowListView : public QTreeWidget {
    Q_OBJECT
public:
    explicit RowListView(ListEditorWindow* owner);
    // The type of a dragged row's data: the row's index as text.
    static const QString kRowMime;
    // The row drawn as the drop target while a row is dragged (0: none).
    int dropHighlight() const { return m_dropRow; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setDropRow(int index);
    ListEditorWindow* m_owner;
    int m_dropRow = 0;
    QPoint m_pressPos;
};

class ListEditorWindow : public QWidget {
    Q_OBJECT
public:
    // formName: the window's name (its settings' keys); headers: the ID
    // column's and each cell's, with an empty header for a cell without a
    // column; widths: each column's fraction of the list's width at load.
    ListEditorWindow(const QString& formName, const QStringList& headers, const QList<double>& widths,
                     int idDigits, QWidget* parent, Qt::WindowFlags flags = {});

    // Set by the opener: the modal dialogs the window opens run through it.
    ModalRunner modalRunner;

    // ---- the rows; indexes count from 1 -----------------------------------
    int rowCount() const;
    ListRow row(int index) const;
    QString cell(int index, int cellNumber) const;
    void setCell(int index, int cellNumber, const QString& text);
    QString rowIcon(int index) const;
    // A key the window's image list lacks leaves the row without a picture.
    void setRowIcon(int index, const QString& key);
    void insertRow(int index, const ListRow& row);
    void removeRow(int index);
    void clearRows();
    // The selected row (the one the operator works on), 0 when none.
    int selectedIndex() const;
    QList<int> selectedIndexes() const;
    void selectRow(int index);
    // The row last taken from the selection.
    int currentRow() const { return m_currentRow; }
    void takeCurrentRow();
    // The number text of a position ("007", "07").
    QString idText(int number) const;
    int cellCount() const { return m_cellCount; }

    // ---- the actions -------------------------------------------------------
    // Loading: columns, settings and rows (once; the first showing does it
    // unless the opener did).
    virtual void Form_Load() = 0;
    // Fills the list from the collection.
    virtual void load_list() = 0;
    // Writes the rows into the collection.
    virtual void unload_list() = 0;
    // unload_list, the collection's file, the opener's refresh flags; false
    // when the file was not written (the collection stays marked unsaved).
    virtual bool do_save() = 0;
    virtual void do_edit() = 0;
    virtual void do_revert() = 0;
    // A provisional row at the position, then the edit dialog on it; the
    // collection is changed only when the dialog takes the new record.
    void do_add(int position);
    void do_insert();
    virtual void do_copy();
    virtual void do_delete();
    virtual void do_skip() {}
    // Renumbers the rows from the position on (the gap an insertion needs).
    bool open_gap(int position);
    void tbToolBar_ButtonClick(const QString& key);
    void mnuPopup_Click(int index);
    virtual void ListView1_DblClick() { do_edit(); }
    // A click on a column header: that column, the other order.
    void ListView1_ColumnClick(int column);
    // A row dropped on another: it lands just before the drop row.
    void ListView1_DragDrop(int dragged, int dropOn);
    // Focus to the list, the opener's row selected.
    virtual void Form_Activate();
    // Wide enough to show every column whole.
    QSize sizeHint() const override;
    // The least size: the toolbar with every button, the column headings
    // whole, and a few rows.
    QSize minimumSizeHint() const override;

    RowListView* ListView1 = nullptr;
    QToolBar* tbToolBar = nullptr;
    QMenu* mnuPopup = nullptr;
    // The toolbar's buttons by key and the popup's items by index.
    QAction* toolButton(const QString& key) const { return m_buttons.value(key); }
    QList<QAction*> popupItems;
    bool sortAscending() const { return m_sortAscending; }
    int sortColumn() const { return m_sortColumn; }

protected:
    // The edit dialog on a row (do_add's step 2, and do_edit); true when
    // it took the record (OK).
    virtual bool openEditor(int index, bool isNew) = 0;
    virtual void setCollectionChanged() = 0;
    virtual QIcon rowImage(const QString& key) const = 0;
    // The row that Form_Activate selects (0: none).
    virtual int activationRow() const = 0;
    // The toolbar key "View" (no button carries it).
    virtual void viewKey() {}
    // The window may close; the schedule editor asks about its changes.
    virtual bool queryUnload() { return true; }
    // What else the window keeps in the settings when it unloads.
    virtual void unloadSettings() {}
    QString formName() const { return m_formName; }
    QVBoxLayout* mainLayout() const { return m_layout; }
    // The column widths as fractions of the list's width, each at least as
    // wide as its heading and cells.
    void applyColumnWidths();
    // The normal state: neither minimised nor maximised (the frame's, for a
    // child window of the main window).
    bool inNormalState() const;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Traced before a failing step of a handler is passed over.
    void traced(const QString& what, const std::function<void()>& step);

    // Raised for every copy while the program runs; makes copies' keys unique.
    static int s_copyCounter;
    bool m_loaded = false;

private:
    void sortRows();
    QString m_formName;
    int m_cellCount = 0;
    int m_idDigits = 3;
    QList<double> m_widths;
    int m_currentRow = 0;
    int m_sortColumn = 0;
    bool m_sortAscending = true;   // each click flips it: the first sorts descending
    QHash<QString, QAction*> m_buttons;
    QVBoxLayout* m_layout = nullptr;
};

} // namespace rln
