#pragma once
// The list editor window that the client directory and the schedule editor
// are built on: the records of a collection as rows of a report list, the
// editing actions on a toolbar and a popup menu, rows moved by dragging and
// sorted by any column, and the rows written back into the collection when
// the window saves.
//
// The rows are the working copy: every action changes the list only, and
// unload_list brings the collection into line with the rows. The list is a
// view over a table model of the rows (ListRows), which keeps a row in a few
// numbers: a row filled from a record shows that record's texts until an
// action gives it texts of its own, so a list of a hundred thousand clients
// holds no text and no item object for each of them.
#include "views/formtools.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QStringList>
#include <QTreeView>
#include <QWidget>
#include <functional>
#include <vector>

class QAction;
class QMimeData;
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

// The rows of a list editor as a table model: column 0 the number text (with
// the row's picture), then one column per cell.
class ListRows : public QAbstractTableModel {
    Q_OBJECT
public:
    ListRows(ListEditorWindow* owner, const QStringList& headers, int idDigits);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Indexes count from 0 here; the window's own members count from 1.
    ListRow row(int at) const;
    QString text(int at, int column) const;
    void setText(int at, int column, const QString& text);
    QString icon(int at) const;
    void setIcon(int at, const QString& key);
    QString key(int at) const;
    // The record the row was filled from (1-based, the window's), 0 when none.
    qint32 record(int at) const { return m_rows[size_t(at)].record; }
    void setRecord(int at, qint32 record);
    // Whether the row still shows its record's texts (no action gave it texts).
    bool showsRecord(int at) const;
    void insert(int at, const ListRow& row);
    void remove(int at);
    void move(int from, int to);
    // Rows 1 to count, each filled from the record of its number.
    void fill(int count);
    void clear();
    // In the order of a column's texts (letter case aside), each row keeping
    // its place among equals.
    void sortBy(int column, bool ascending);
    // The row drawn as the drop target of a dragged row (-1: none).
    void setDropRow(int at);
    QString idText(int number) const;

private:
    // A row in under a hundred bytes: its number, the number its key was
    // made from and what followed it, the record it shows, and texts and a
    // picture only where an action gave them.
    struct Row {
        QStringList cells;  // empty while the row shows its record's texts
        QString icon;
        QString keyRest;    // the key after "K<number>", or the whole key
        qint32 number = 0;
        qint32 keyNumber = 0;
        qint32 record = 0;
        bool ownIcon = false;
    };
    Row made(const ListRow& row) const;
    // The row takes texts of its own where it showed its record's.
    void takeTexts(Row& r) const;
    ListEditorWindow* m_owner;
    QStringList m_headers;
    int m_idDigits;
    std::vector<Row> m_rows;
    int m_dropRow = -1;
};

// The report list: starts the drag of a row, takes the drop of a dragged row
// and of files dropped from other programs, and widens a column for a text
// it shows that would not fit.
class RowListView : public QTreeView {
    Q_OBJECT
public:
    explicit RowListView(ListEditorWindow* owner);
    // The type of a dragged row's data: the row's index as text.
    static const QString kRowMime;
    // The row drawn as the drop target while a row is dragged (0: none).
    int dropHighlight() const { return m_dropRow; }
    // The model index of a row's cell (rows from 1, column 0 the number).
    QModelIndex rowIndex(int row, int column = 0) const;
    // Each column at least as wide as its heading and the widest cell of the
    // rows on the screen (the rows that fit from the top before it is first
    // shown), where these are wider than any before; only the rows shown are
    // measured, however long the list. Afresh: whatever was shown before.
    void fitShownCells(bool afresh = false);
    // The local files a drop from another program carries (none for a row).
    static QStringList droppedFiles(const QMimeData* mime);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void setDropRow(int index);
    int rowAt(const QPoint& at) const;
    ListEditorWindow* m_owner;
    int m_dropRow = 0;
    QPoint m_pressPos;
    // Each column's widest heading or cell shown so far.
    std::vector<int> m_widest;
};

class ListEditorWindow : public QWidget {
    Q_OBJECT
public:
    // formName: the window's name (its settings' keys); headers: the ID
    // column's and each cell's, with an empty header for a cell without a
    // column; widths: each column's fraction of the list's width at load.
    ListEditorWindow(const QString& formName, const QStringList& headers, const QList<double>& widths,
                     int idDigits, QWidget* parent, Qt::WindowFlags flags = {});
    ~ListEditorWindow() override;

    // Set by the opener: the modal dialogs the window opens run through it.
    ModalRunner modalRunner;

    // ---- the rows; indexes count from 1 -----------------------------------
    int rowCount() const;
    // Whether there is a row at the index (1 to rowCount()).
    bool hasRow(int index) const;
    ListRows* rows() const { return m_rows; }
    ListRow row(int index) const;
    QString cell(int index, int cellNumber) const;
    void setCell(int index, int cellNumber, const QString& text);
    QString rowIcon(int index) const;
    // A key the window's image list lacks leaves the row without a picture.
    void setRowIcon(int index, const QString& key);
    void insertRow(int index, const ListRow& row);
    void removeRow(int index);
    void clearRows();
    // The record a row was filled from (the window's numbering, from 1), 0
    // for a row an action made; and whether the row still shows its texts.
    qint32 rowRecord(int index) const;
    bool rowShowsRecord(int index) const;
    // The selected row (the one the operator works on), 0 when none.
    int selectedIndex() const;
    QList<int> selectedIndexes() const;
    void selectRow(int index);
    // Adds the row to the selection, leaving the rows selected before.
    void markSelected(int index);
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
    // collection is marked changed whether the dialog took the record or not.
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
    // Files dropped from another program at the point: a row for each after
    // the last, its path in cell 1; the collection is marked changed.
    void ListView1_OLEDragDrop(const QStringList& files, const QPoint& at);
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
    // The picture of a key (none here: the window that shows pictures says).
    virtual QIcon rowImage(const QString& key) const;
    // The row that Form_Activate selects (0: none).
    virtual int activationRow() const = 0;
    // A cell's text and the picture key of a row that shows the record it
    // was filled from (fillRows).
    virtual QString recordCell(qint32 record, int cellNumber) const;
    virtual QString recordIcon(qint32 record) const;
    // Rows 1 to count, row i showing record i under the key "K" and its number.
    void fillRows(int count);
    void setRowRecord(int index, qint32 record);
    // The toolbar key "View" (no button carries it).
    virtual void viewKey() {}
    // The window may close; the schedule editor asks about its changes.
    virtual bool queryUnload() { return true; }
    // What else the window keeps in the settings when it unloads.
    virtual void unloadSettings() {}
    QString formName() const { return m_formName; }
    QVBoxLayout* mainLayout() const { return m_layout; }
    // The column widths as fractions of the list's width when the window
    // loads, each at least as wide as its heading and the cells shown.
    void applyColumnWidths();
    // A column too narrow for a cell now shown widens; the others stay as
    // they are (the fractions hold at the load only).
    void fitColumns();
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
    friend class ListRows;
    // The picture of a key, made once.
    QIcon image(const QString& key) const;
    QString m_formName;
    int m_cellCount = 0;
    int m_idDigits = 3;
    QList<double> m_widths;
    int m_currentRow = 0;
    int m_sortColumn = 0;
    bool m_sortAscending = true;   // each click flips it: the first sorts descending
    QHash<QString, QAction*> m_buttons;
    QVBoxLayout* m_layout = nullptr;
    ListRows* m_rows = nullptr;
    mutable QHash<QString, QIcon> m_images;
};

} // namespace rln
