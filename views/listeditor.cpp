/*
 * Runs an editable list window. ListRows holds the rows, each with a number, a key, a picture and
 * cells. A row either keeps its own texts or reads them through to a record number, via the
 * window's recordCell and recordIcon. RowListView shows the rows, widens columns as rows come into
 * view, and handles two kinds of drop: its own rows, dragged under a private MIME type that
 * carries the 1-based row number, and files from other programs. ListEditorWindow sends its
 * toolbar buttons and popup items to the do_ actions. It speaks in 1-based row numbers and turns
 * them into the model's 0-based rows at each call into ListRows.
 */
#include "views/listeditor.h"

#include "data/common.h"
#include "data/globals.h"
#include "data/prompt.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDrag>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace rln {

namespace {

// Pixel values are multiplied by this before they are traced or saved as widths, so a 100-pixel
// column is stored as 1500.
constexpr double kTwipsPerPixel = 15.0;

// A button's key becomes the action's text, its object name and the word passed to
// tbToolBar_ButtonClick. The picture is a standard one from the style.
struct ToolKey {
    const char* key;
    QStyle::StandardPixmap picture;
};

// The toolbar shows its buttons in this order.
const ToolKey kToolKeys[] = {
    {"Open", QStyle::SP_DialogOpenButton}, {"Save", QStyle::SP_DialogSaveButton},
    {"Edit", QStyle::SP_FileDialogDetailedView}, {"Add", QStyle::SP_FileIcon},
    {"Copy", QStyle::SP_FileDialogNewFolder}, {"Insert", QStyle::SP_ArrowRight},
    {"Skip", QStyle::SP_MediaSkipForward}, {"Delete", QStyle::SP_TrashIcon},
};

// A caption's position is the index mnuPopup_Click receives. Positions 6 and 7 (View, Play) reach
// its default and do nothing.
const char* const kPopupCaptions[] = {"&Add", "&Edit", "&Copy", "&Insert", "&Skip", "&Delete", "&View", "&Play"};

// Every cell as tall as one with the row's picture: a list with uniform rows
// measures the first row by the columns in view, and a list filled while
// scrolled past the pictures' column made its rows as low as the text, each
// picture then drawn over the row above.
class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Takes the base hint, then measures a copy of the option with a decoration forced on, sized
    // like the view's icons, and keeps the taller of the two heights. A row without a picture
    // therefore measures as high as one with a picture.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize hint = QStyledItemDelegate::sizeHint(option, index);
        QStyleOptionViewItem pictured(option);
        initStyleOption(&pictured, index);
        pictured.features |= QStyleOptionViewItem::HasDecoration;
        if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget); view && view->iconSize().isValid())
            pictured.decorationSize = view->iconSize();
        // Without a widget, the application's style does the measuring.
        const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        hint.setHeight(std::max(hint.height(),
                                style->sizeFromContents(QStyle::CT_ItemViewItem, &pictured, QSize(), option.widget).height()));
        return hint;
    }
};

} // namespace

// Marks a drag of this list's own rows; its data is the dragged row's 1-based number as text.
// droppedFiles gives nothing for it, so the list's own rows are never taken as files.
const QString RowListView::kRowMime = QStringLiteral("application/x-rallion-list-row");

// Shared by every editor window and only ever counted up, so each copy made in a run gets a
// different "C" suffix on its key.
int ListEditorWindow::s_copyCounter = 0;

// ---- the rows ----------------------------------------------------------------

ListRows::ListRows(ListEditorWindow* owner, const QStringList& headers, int idDigits)
    : QAbstractTableModel(owner), m_owner(owner), m_headers(headers), m_idDigits(idDigits)
{
}

// A flat table: a valid parent has no children.
int ListRows::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int ListRows::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_headers.size()); }

// Column 0 carries the picture, looked up by key through the window's image cache. The row marked
// as drop target gets the palette's alternate background.
QVariant ListRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return QVariant();
    switch (role) {
    case Qt::DisplayRole: return text(index.row(), index.column());
    case Qt::DecorationRole:
        // An empty or unknown key gives a null icon, and the cell then shows no picture.
        if (index.column() == 0)
            if (const QIcon picture = m_owner->image(icon(index.row())); !picture.isNull())
                return picture;
        return QVariant();
    case Qt::BackgroundRole:
        if (index.row() == m_dropRow)
            return m_owner->palette().brush(QPalette::AlternateBase);
        return QVariant();
    default: return QVariant();
    }
}

// Only horizontal display headings exist; heading 0 belongs to the number column.
QVariant ListRows::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_headers.size())
        return QVariant();
    return m_headers[section];
}

QString ListRows::idText(int number) const
{
    // Zero-padded to the list's digit count: with 3 digits, 7 gives "007". A number longer than
    // that is not cut, so 1234 stays "1234".
    return QStringLiteral("%1").arg(number, m_idDigits, 10, QLatin1Char('0'));
}

// Column 0 is the padded number. Then come the row's own cells when it has any, where a missing
// cell is empty, then its record's cells, else empty.
QString ListRows::text(int at, int column) const
{
    const Row& r = m_rows[size_t(at)];
    if (column == 0)
        return idText(r.number);
    if (!r.cells.isEmpty())
        return r.cells.value(column - 1);
    return r.record > 0 ? m_owner->recordCell(r.record, column) : QString();
}

// Column 0 is parsed back to a number, and text that is not a number gives 0. Any other column
// first makes the row keep its own texts, so the record no longer shows through it. The caller
// keeps the column within the headings, and takeTexts gives one cell per heading after the first.
void ListRows::setText(int at, int column, const QString& text)
{
    Row& r = m_rows[size_t(at)];
    if (column == 0) {
        r.number = text.toInt();
    } else {
        takeTexts(r);
        r.cells[column - 1] = text;
    }
    emit dataChanged(index(at, column), index(at, column), {Qt::DisplayRole});
}

// Copies only once: a row that already has cells keeps them. Afterwards showsRecord is false.
void ListRows::takeTexts(Row& r) const
{
    // Its record's texts as they are now.
    if (r.cells.isEmpty())
        for (int c = 1; c < m_headers.size(); ++c)
            r.cells << (r.record > 0 ? m_owner->recordCell(r.record, c) : QString());
}

// The row's own picture when one was set or the row has no record; otherwise the record's picture.
QString ListRows::icon(int at) const
{
    const Row& r = m_rows[size_t(at)];
    return r.ownIcon || r.record <= 0 ? r.icon : m_owner->recordIcon(r.record);
}

// ownIcon stays set, so a later record does not replace this picture.
void ListRows::setIcon(int at, const QString& key)
{
    Row& r = m_rows[size_t(at)];
    r.icon = key;
    r.ownIcon = true;
    emit dataChanged(index(at, 0), index(at, 0), {Qt::DecorationRole});
}

QString ListRows::key(int at) const
{
    const Row& r = m_rows[size_t(at)];
    // With keyNumber 12, rest "C2" and 3 digits this gives "K012C2"; without a key number only the
    // rest is given.
    return r.keyNumber > 0 ? QLatin1Char('K') + idText(r.keyNumber) + r.keyRest : r.keyRest;
}

// A positive record replaces the old one, but cells or a picture the row already owns still show
// in place of the record's.
void ListRows::setRecord(int at, qint32 record)
{
    Row& r = m_rows[size_t(at)];
    // A row that leaves its record keeps what it showed of it.
    if (record <= 0) {
        takeTexts(r);
        r.icon = icon(at);
        r.ownIcon = true;
    }
    r.record = record;
}

bool ListRows::showsRecord(int at) const
{
    const Row& r = m_rows[size_t(at)];
    return r.record > 0 && r.cells.isEmpty();
}

// A snapshot with every text and the picture resolved, for copying or inserting elsewhere.
ListRow ListRows::row(int at) const
{
    ListRow r;
    r.id = text(at, 0);
    r.key = key(at);
    r.icon = icon(at);
    for (int c = 1; c < m_headers.size(); ++c)
        r.cells << text(at, c);
    return r;
}

// Starts from the given texts and picture as the row's own. No record is set here, so the row
// shows what it was given.
ListRows::Row ListRows::made(const ListRow& row) const
{
    Row r;
    r.number = row.id.toInt();
    r.icon = row.icon;
    r.ownIcon = true;
    for (int c = 1; c < m_headers.size(); ++c)
        r.cells << row.cells.value(c - 1);
    // "K" and a number in the list's format keep only the number.
    int digits = 0;
    // Counts the digits that follow a leading "K".
    while (row.key.startsWith(QLatin1Char('K')) && digits + 1 < row.key.size() && row.key[digits + 1].isDigit())
        ++digits;
    const int number = digits > 0 ? row.key.mid(1, digits).toInt() : 0;
    // Only a number written exactly in the list's format is split off. With 3 digits, "K012C2"
    // gives key number 12 and rest "C2". "K12" fails against "012" and is kept whole as rest, and
    // so is "K000".
    if (number > 0 && idText(number) == row.key.mid(1, digits)) {
        r.keyNumber = number;
        r.keyRest = row.key.mid(1 + digits);
    } else {
        r.keyRest = row.key;
    }
    return r;
}

void ListRows::insert(int at, const ListRow& row)
{
    // A 0-based place; the window clamps it first.
    beginInsertRows(QModelIndex(), at, at);
    m_rows.insert(m_rows.begin() + at, made(row));
    endInsertRows();
}

void ListRows::remove(int at)
{
    beginRemoveRows(QModelIndex(), at, at);
    m_rows.erase(m_rows.begin() + at);
    // The drop highlight is dropped when its own row goes.
    if (m_dropRow == at)
        m_dropRow = -1;
    endRemoveRows();
}

void ListRows::move(int from, int to)
{
    // Qt's destination is the place before which the row goes, counted
    // before the move.
    const int before = to > from ? to + 1 : to;
    if (from == to || !beginMoveRows(QModelIndex(), from, from, QModelIndex(), before))
        return;
    Row moved = std::move(m_rows[size_t(from)]);
    m_rows.erase(m_rows.begin() + from);
    m_rows.insert(m_rows.begin() + to, std::move(moved));
    endMoveRows();
}

void ListRows::fill(int count)
{
    beginResetModel();
    m_rows.clear();
    m_rows.shrink_to_fit();
    // A negative count gives an empty list; shrink_to_fit above lets the old rows' memory go
    // before the new rows are made.
    m_rows.resize(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        Row& r = m_rows[size_t(i)];
        // Each new row reads through to the record of its own number, and its key number is the
        // same: row 3 shows record 3.
        r.number = r.keyNumber = r.record = i + 1;
    }
    m_dropRow = -1;
    endResetModel();
}

void ListRows::clear()
{
    beginResetModel();
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_dropRow = -1;
    endResetModel();
}

void ListRows::sortBy(int column, bool ascending)
{
    // Each row's text once, then the rows in the order of their texts.
    std::vector<std::pair<QString, int>> order;
    order.reserve(m_rows.size());
    for (int i = 0; i < int(m_rows.size()); ++i)
        order.emplace_back(text(i, column), i);
    // The sort is case-insensitive and stable, so equal texts keep their order in either
    // direction. The zero-padded numbers of column 0 sort as numbers: "009" comes before "010".
    std::stable_sort(order.begin(), order.end(), [ascending](const auto& a, const auto& b) {
        const int c = QString::compare(a.first, b.first, Qt::CaseInsensitive);
        return ascending ? c < 0 : c > 0;
    });
    // A reset, not a move: every index into the list is gone afterwards, and so is the drop
    // highlight.
    beginResetModel();
    std::vector<Row> sorted;
    sorted.reserve(m_rows.size());
    for (const auto& o : order)
        sorted.push_back(std::move(m_rows[size_t(o.second)]));
    m_rows = std::move(sorted);
    m_dropRow = -1;
    endResetModel();
}

void ListRows::setDropRow(int at)
{
    if (at == m_dropRow)
        return;
    const int old = m_dropRow;
    m_dropRow = at;
    // Repaints both the old and the new highlighted row; -1 or a place past the end is skipped.
    for (int r : {old, at})
        if (r >= 0 && r < int(m_rows.size()))
            emit dataChanged(index(r, 0), index(r, columnCount() - 1), {Qt::BackgroundRole});
}

// ---- the list ----------------------------------------------------------------

RowListView::RowListView(ListEditorWindow* owner) : QTreeView(owner), m_owner(owner)
{
    // The delegate measures every row as tall as one with a picture.
    setItemDelegate(new RowDelegate(this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    // Texts change only through the window's setCell, never by editing in the list.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A heading click goes to ListView1_ColumnClick, which reorders the model itself.
    setSortingEnabled(false);
    // The window starts its drags itself and takes only its own rows.
    setDragEnabled(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // The drop target is shown by the row's background instead.
    setDropIndicatorShown(false);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
}

QModelIndex RowListView::rowIndex(int row, int column) const
{
    // Takes a 1-based row; row 0 gives an invalid index.
    return model() ? model()->index(row - 1, column) : QModelIndex();
}

int RowListView::rowAt(const QPoint& at) const
{
    const QModelIndex index = indexAt(at);
    // 0 when the point is over no row.
    return index.isValid() ? index.row() + 1 : 0;
}

void RowListView::fitShownCells(bool afresh)
{
    // m_widest remembers, per column, the widest need seen; afresh forgets it, so the next widths
    // come from the rows in view alone.
    if (afresh)
        m_widest.clear();
    if (!model() || model()->rowCount() == 0)
        return;
    // Lays out pending rows so that indexAt sees the rows as they are after a reset.
    executeDelayedItemsLayout();
    // The rows on the screen; before the first showing, those that would fit
    // from the top.
    int first = indexAt(QPoint(0, 0)).row();
    int last = indexAt(QPoint(0, viewport()->height() - 1)).row();
    if (first < 0)
        first = 0;
    if (last < 0) {
        const int high = std::max(1, sizeHintForRow(first));
        // With a 200-pixel viewport and 20-pixel rows this is first plus 10; the next line clamps
        // it to the last row.
        last = first + std::max(viewport()->height(), high) / high;
    }
    last = std::min(last, model()->rowCount() - 1);
    // Columns already measured keep their widths; columns added since start at 0.
    m_widest.resize(size_t(model()->columnCount()), 0);
    for (int c = 0; c < model()->columnCount(); ++c) {
        if (isColumnHidden(c))
            continue;
        // A column is never measured narrower than its heading.
        int needs = header()->sectionSizeHint(c);
        for (int r = first; r <= last; ++r)
            needs = std::max(needs, sizeHintForIndex(model()->index(r, c)).width());
        // Only a text wider than any shown before: a column the operator
        // made narrower stays so while the same texts go by.
        if (needs <= m_widest[size_t(c)])
            continue;
        m_widest[size_t(c)] = needs;
        // Only widens: a column already wider than its texts keeps its width.
        if (columnWidth(c) < needs)
            setColumnWidth(c, needs);
    }
}

void RowListView::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    // A change of size can bring rows into view, and they are measured.
    fitShownCells();
}

void RowListView::scrollContentsBy(int dx, int dy)
{
    QTreeView::scrollContentsBy(dx, dy);
    // Only a vertical scroll brings new rows into view.
    if (dy != 0)
        fitShownCells();
}

void RowListView::mousePressEvent(QMouseEvent* event)
{
    // The base handler runs first so that the current row and the selection are already updated
    // when takeCurrentRow reads them. The right button also changes the selection before the menu
    // opens at the cursor.
    QTreeView::mousePressEvent(event);
    m_pressPos = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        m_owner->takeCurrentRow();
    } else if (event->button() == Qt::RightButton) {
        m_owner->mnuPopup->popup(event->globalPosition().toPoint());
    }
}

void RowListView::mouseMoveEvent(QMouseEvent* event)
{
    // With the left button held the base handler is not called: the move either starts a row drag
    // or does nothing.
    if (!(event->buttons() & Qt::LeftButton)) {
        QTreeView::mouseMoveEvent(event);
        return;
    }
    const QModelIndex current = currentIndex();
    if (!current.isValid()
        || (event->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    m_owner->takeCurrentRow();
    auto* mime = new QMimeData;
    // Only the current row travels, whatever else is selected.
    mime->setData(kRowMime, QByteArray::number(current.row() + 1));
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    const QIcon picture = actionImage(QStringLiteral("Action"));
    if (!picture.isNull())
        drag->setPixmap(picture.pixmap(32, 32));
    // Qt removes nothing when exec returns; the drop handler moves the row in the model.
    drag->exec(Qt::MoveAction);
}

void RowListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeView::mouseDoubleClickEvent(event);
    // A double-click on empty space below the rows does nothing.
    if (event->button() == Qt::LeftButton && rowAt(event->position().toPoint()) > 0)
        m_owner->ListView1_DblClick();
}

QStringList RowListView::droppedFiles(const QMimeData* mime)
{
    QStringList files;
    if (mime->hasFormat(kRowMime))
        return files;
    // Only local file URLs count, turned into native separators, so on Windows the paths have
    // backslashes.
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            files << QDir::toNativeSeparators(url.toLocalFile());
    return files;
}

void RowListView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(kRowMime)) {
        event->acceptProposedAction();
    } else if (!droppedFiles(event->mimeData()).isEmpty()) {
        // Files from another program are copied in as rows.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void RowListView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!event->mimeData()->hasFormat(kRowMime)) {
        if (droppedFiles(event->mimeData()).isEmpty()) {
            event->ignore();
        } else {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        }
        return;
    }
    // The row under the cursor is highlighted; 0 over empty space clears the highlight.
    setDropRow(rowAt(event->position().toPoint()));
    event->acceptProposedAction();
}

void RowListView::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDropRow(0);
    QTreeView::dragLeaveEvent(event);
}

void RowListView::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasFormat(kRowMime)) {
        const QStringList files = droppedFiles(event->mimeData());
        if (files.isEmpty()) {
            event->ignore();
            return;
        }
        event->setDropAction(Qt::CopyAction);
        event->accept();
        m_owner->ListView1_OLEDragDrop(files, event->position().toPoint());
        return;
    }
    // Data that is not a number gives 0, which ListView1_DragDrop turns away.
    const int dragged = event->mimeData()->data(kRowMime).toInt();
    const int dropOn = rowAt(event->position().toPoint());
    setDropRow(0);
    // A copy action, so that Qt takes nothing away from the source.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    m_owner->ListView1_DragDrop(dragged, dropOn);
}

void RowListView::setDropRow(int index)
{
    if (index == m_dropRow)
        return;
    m_dropRow = index;
    // The view keeps 1-based numbers with 0 for none; the model gets 0-based ones with -1 for
    // none.
    m_owner->rows()->setDropRow(index - 1);
}

// ---- the window ------------------------------------------------------------

ListEditorWindow::ListEditorWindow(const QString& formName, const QStringList& headers, const QList<double>& widths,
                                   int idDigits, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), m_formName(formName), m_cellCount(int(headers.size()) - 1), m_idDigits(idDigits),
      m_widths(widths)
{
    // m_cellCount counts the columns after the number column.
    setObjectName(formName);
    tbToolBar = new QToolBar(this);
    for (const ToolKey& t : kToolKeys) {
        const QString key = QString::fromLatin1(t.key);
        QAction* a = tbToolBar->addAction(style()->standardIcon(t.picture), key);
        a->setObjectName(key);
        connect(a, &QAction::triggered, this, [this, key] { tbToolBar_ButtonClick(key); });
        m_buttons.insert(key, a);
    }
    m_rows = new ListRows(this, headers, idDigits);
    ListView1 = new RowListView(this);
    ListView1->setModel(m_rows);
    // An empty heading hides its column; column 0 is always shown.
    for (int c = 1; c < headers.size(); ++c)
        if (headers[c].isEmpty())
            ListView1->hideColumn(c);
    connect(ListView1->header(), &QHeaderView::sectionClicked, this, &ListEditorWindow::ListView1_ColumnClick);
    // A plain click records the current row as a mouse press does.
    connect(ListView1, &QAbstractItemView::clicked, this, [this] { takeCurrentRow(); });

    mnuPopup = new QMenu(this);
    for (int i = 0; i < int(std::size(kPopupCaptions)); ++i) {
        QAction* a = mnuPopup->addAction(QString::fromLatin1(kPopupCaptions[i]));
        connect(a, &QAction::triggered, this, [this, i] { mnuPopup_Click(i); });
        popupItems << a;
    }

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(tbToolBar);
    // The stretch gives the list all the height the toolbar does not take.
    m_layout->addWidget(ListView1, 1);
}

ListEditorWindow::~ListEditorWindow()
{
    // The list asks its rows for texts and pictures as it goes (its hiding
    // lays it out): it goes first, while what they come from is still here.
    delete ListView1;
}

QString ListEditorWindow::idText(int number) const { return m_rows->idText(number); }

int ListEditorWindow::rowCount() const { return m_rows->rowCount(); }

// Row numbers run from 1 to rowCount. Below, a read outside them gives an empty value or 0, and a
// write is ignored.
bool ListEditorWindow::hasRow(int index) const { return index >= 1 && index <= rowCount(); }

ListRow ListEditorWindow::row(int index) const { return hasRow(index) ? m_rows->row(index - 1) : ListRow(); }

QString ListEditorWindow::cell(int index, int cellNumber) const
{
    // Cell 0 is the row number; cells 1 to m_cellCount follow the headings.
    const bool there = hasRow(index) && cellNumber >= 0 && cellNumber <= m_cellCount;
    return there ? m_rows->text(index - 1, cellNumber) : QString();
}

void ListEditorWindow::setCell(int index, int cellNumber, const QString& text)
{
    if (hasRow(index) && cellNumber >= 0 && cellNumber <= m_cellCount)
        m_rows->setText(index - 1, cellNumber, text);
}

QString ListEditorWindow::rowIcon(int index) const { return hasRow(index) ? m_rows->icon(index - 1) : QString(); }

void ListEditorWindow::setRowIcon(int index, const QString& key)
{
    if (hasRow(index))
        m_rows->setIcon(index - 1, key);
}

qint32 ListEditorWindow::rowRecord(int index) const { return hasRow(index) ? m_rows->record(index - 1) : 0; }

bool ListEditorWindow::rowShowsRecord(int index) const { return hasRow(index) && m_rows->showsRecord(index - 1); }

void ListEditorWindow::setRowRecord(int index, qint32 record)
{
    if (hasRow(index))
        m_rows->setRecord(index - 1, record);
}

void ListEditorWindow::removeRow(int index)
{
    if (hasRow(index))
        m_rows->remove(index - 1);
}

// Clamped: with 5 rows, index 9 goes in at the end as row 6, and index 0 or less goes in at the
// top.
void ListEditorWindow::insertRow(int index, const ListRow& r) { m_rows->insert(qBound(0, index - 1, rowCount()), r); }

void ListEditorWindow::fillRows(int count) { m_rows->fill(count); }

// These give nothing by default, so a row read through its record shows empty cells and no
// picture.
QString ListEditorWindow::recordCell(qint32, int) const { return QString(); }

QString ListEditorWindow::recordIcon(qint32) const { return QString(); }

QIcon ListEditorWindow::rowImage(const QString&) const { return QIcon(); }

QIcon ListEditorWindow::image(const QString& key) const
{
    auto it = m_images.constFind(key);
    // A null picture is cached too, so rowImage runs once per key.
    if (it == m_images.constEnd())
        it = m_images.insert(key, rowImage(key));
    return *it;
}

void ListEditorWindow::clearRows()
{
    m_rows->clear();
    // The window's current row goes with the rows.
    m_currentRow = 0;
}

int ListEditorWindow::selectedIndex() const
{
    const QModelIndex current = ListView1->currentIndex();
    // The current row when it is selected; otherwise the lowest selected row; 0 when none is
    // selected.
    if (current.isValid() && ListView1->selectionModel()->isRowSelected(current.row(), QModelIndex()))
        return current.row() + 1;
    const QList<int> selected = selectedIndexes();
    return selected.isEmpty() ? 0 : selected.first();
}

QList<int> ListEditorWindow::selectedIndexes() const
{
    QList<int> list;
    for (const QModelIndex& index : ListView1->selectionModel()->selectedRows())
        list << index.row() + 1;
    // Rising 1-based numbers, whatever order the selection was made in.
    std::sort(list.begin(), list.end());
    return list;
}

void ListEditorWindow::selectRow(int index)
{
    if (index < 1 || index > rowCount())
        return;
    // The row becomes current and the only one selected; a number out of range changes nothing.
    ListView1->selectionModel()->setCurrentIndex(ListView1->rowIndex(index),
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void ListEditorWindow::markSelected(int index)
{
    // Adds to the selection and leaves the current row as it is.
    if (index >= 1 && index <= rowCount())
        ListView1->selectionModel()->select(ListView1->rowIndex(index),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void ListEditorWindow::takeCurrentRow() { m_currentRow = selectedIndex(); }

void ListEditorWindow::traced(const QString& what, const std::function<void()>& step)
{
    // An exception ends the step where it was thrown; the error number and description are traced,
    // then cleared. Rows already changed stay changed.
    try {
        step();
    } catch (const std::exception& e) {
        data::takeError(e);
        trace(what + QString::number(data::gErr.number) + QStringLiteral(",  Description: ") + data::gErr.description);
        data::gErr.clear();
    }
}

bool ListEditorWindow::open_gap(int position)
{
    // Nothing selected: nothing is renumbered.
    if (selectedIndexes().isEmpty())
        return false;
    // Leaves the number position free. With five rows and position 3, rows 3, 4 and 5 get "004",
    // "005" and "006".
    for (int i = position; i <= rowCount(); ++i)
        setCell(i, 0, idText(i + 1));
    return true;
}

void ListEditorWindow::do_add(int position)
{
    // An empty row, with no key, picture or cells, numbered as its place. From the toolbar and the
    // popup the place is after the last row.
    insertRow(position, {idText(position), QString(), QString(), {}});
    // The dialog fills the row on OK and removes it on Cancel; the rows
    // after it keep the numbers open_gap gave them, as after a Delete.
    openEditor(position, true);
    setCollectionChanged();
}

void ListEditorWindow::do_insert()
{
    traced(QStringLiteral("Insert ERROR in List View: "), [this] {
        // Goes in at the selected row, pushing it down; with nothing selected nothing happens.
        const int p = selectedIndex();
        if (p == 0)
            return;
        open_gap(p);
        do_add(p);
    });
}

void ListEditorWindow::do_copy()
{
    traced(QStringLiteral("Copy ERROR in List View: "), [this] {
        const int s = selectedIndex();
        if (s == 0)
            return;
        // The rows after the selected one move up a number to make room for the copy.
        open_gap(s + 1);
        ++s_copyCounter;
        ListRow copy = row(s);
        // A key "K012" copied as the second copy of the run becomes "K012C2". The copy carries the
        // texts and picture as shown, in its own cells.
        copy.key += QStringLiteral("C") + QString::number(s_copyCounter);
        insertRow(s + 1, copy);
        setCollectionChanged();
    });
}

void ListEditorWindow::do_delete()
{
    // Only one row goes: the current row when selected, else the lowest selected. The rows after
    // it keep their numbers.
    const int s = selectedIndex();
    if (s == 0)
        return;
    removeRow(s);
}

void ListEditorWindow::tbToolBar_ButtonClick(const QString& key)
{
    // View, Play and Help are also taken: View shows the key, and Play and Help do nothing here.
    // Any other key is reported in a box.
    if (key == QLatin1String("Open"))
        do_revert();
    else if (key == QLatin1String("Save"))
        do_save();
    else if (key == QLatin1String("Edit"))
        do_edit();
    else if (key == QLatin1String("Add"))
        do_add(rowCount() + 1);
    else if (key == QLatin1String("Copy"))
        do_copy();
    else if (key == QLatin1String("Insert"))
        do_insert();
    else if (key == QLatin1String("Skip"))
        do_skip();
    else if (key == QLatin1String("Delete"))
        do_delete();
    else if (key == QLatin1String("View"))
        viewKey();
    else if (key != QLatin1String("Play") && key != QLatin1String("Help"))
        msg_box(QStringLiteral("ERROR, Bad key:") + key);
}

void ListEditorWindow::mnuPopup_Click(int index)
{
    switch (index) {
    case 0: do_add(rowCount() + 1); break;
    case 1: do_edit(); break;
    case 2: do_copy(); break;
    case 3: do_insert(); break;
    case 4: do_skip(); break;
    case 5: do_delete(); break;
    default: break;
    }
}

void ListEditorWindow::ListView1_ColumnClick(int column)
{
    // The direction flips on every click, whichever column is clicked, so a new column sorts
    // opposite to the last sort.
    m_sortColumn = column;
    m_sortAscending = !m_sortAscending;
    m_rows->sortBy(column, m_sortAscending);
    // The sort puts other rows in view, so the columns are widened for their texts.
    fitColumns();
}

void ListEditorWindow::ListView1_OLEDragDrop(const QStringList& files, const QPoint& at)
{
    if (files.isEmpty())
        return;
    // The drop point is traced in twips; the rows are placed at the end whatever the point.
    trace(QStringLiteral("OleDragDrop, Data files:") + files.first() + QStringLiteral(" X: ")
          + QString::number(qRound(at.x() * kTwipsPerPixel)) + QStringLiteral("  Y: ")
          + QString::number(qRound(at.y() * kTwipsPerPixel)));
    // Each file a row after the last, numbered on from it: its path in the
    // first cell, the others empty, so no picture.
    for (const QString& file : files) {
        const int next = rowCount() + 1;
        // The path fills the first cell and the other cells stay empty. With no record and an
        // empty picture key, the row shows no picture.
        insertRow(next, {idText(next), QString(), QString(), {file}});
    }
    setCollectionChanged();
    fitColumns();
}

void ListEditorWindow::ListView1_DragDrop(int dragged, int dropOn)
{
    // A drop on empty space, or a number no row has, does nothing.
    if (dropOn == 0 || dragged < 1 || dragged > rowCount())
        return;
    m_currentRow = dragged;
    // A row dropped on itself stays.
    if (cell(dragged, 0) == cell(dropOn, 0))
        return;
    // The row itself moves, with what it remembers of its record.
    const int to = dragged < dropOn ? dropOn - 1 : dropOn;
    m_rows->move(dragged - 1, to - 1);
    selectRow(to);
}

void ListEditorWindow::Form_Activate()
{
    ListView1->setFocus();
    // A row number from activationRow outside the rows selects nothing.
    const int r = activationRow();
    if (r > 0 && r <= rowCount())
        selectRow(r);
}

void ListEditorWindow::applyColumnWidths()
{
    // Each column its share of the list's width, but never less than its
    // heading and the cells shown (with the row's picture) take: a window
    // opened small would otherwise show every cell cut.
    const int width = ListView1->width();
    // Each share is a fraction of the list's width: 0.25 of 400 pixels gives 100. Hidden columns
    // keep their widths.
    for (int c = 0; c < m_widths.size() && c < m_rows->columnCount(); ++c)
        if (!ListView1->isColumnHidden(c))
            ListView1->setColumnWidth(c, int(width * m_widths[c]));
    // Widths remembered before are forgotten, so only the rows now in view set the least width.
    ListView1->fitShownCells(true);
    updateGeometry();
}

void ListEditorWindow::fitColumns()
{
    // Widths remembered before still count, so a column the operator narrowed stays narrow.
    ListView1->fitShownCells();
    updateGeometry();
}

QSize ListEditorWindow::sizeHint() const
{
    // As wide as the columns and the toolbar, as tall as the layout asks.
    QSize hint = QWidget::sizeHint();
    int columns = 0;
    for (int c = 0; c < m_rows->columnCount(); ++c)
        if (!ListView1->isColumnHidden(c))
            columns += ListView1->columnWidth(c);
    const QMargins margins = m_layout->contentsMargins();
    // Both frame sides and room for a vertical scroll bar are added to the shown columns' widths.
    const int list = columns + 2 * ListView1->frameWidth() + ListView1->style()->pixelMetric(QStyle::PM_ScrollBarExtent)
                     + margins.left() + margins.right();
    hint.setWidth(std::max({hint.width(), list, tbToolBar->sizeHint().width()}));
    return hint;
}

QSize ListEditorWindow::minimumSizeHint() const
{
    QSize least = QWidget::minimumSizeHint();
    int headings = 0;
    for (int c = 0; c < m_rows->columnCount(); ++c)
        if (!ListView1->isColumnHidden(c))
            headings += ListView1->header()->sectionSizeHint(c);
    const QMargins margins = m_layout->contentsMargins();
    const int bar = ListView1->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int frame = 2 * ListView1->frameWidth();
    const int list = headings + frame + bar;
    // Headings alone set the least width, not the cells; the margins are added after the larger
    // width is chosen.
    least.setWidth(std::max({least.width(), list, tbToolBar->sizeHint().width()}) + margins.left() + margins.right());
    // Room for three rows. A 16-pixel font and 16-pixel icons give 20 pixels a row, 60 in all.
    const int row = std::max(ListView1->fontMetrics().height(), ListView1->iconSize().height()) + 4;
    const int high = tbToolBar->sizeHint().height() + ListView1->header()->sizeHint().height() + 3 * row + frame + bar;
    least.setHeight(std::max(least.height(), high + margins.top() + margins.bottom()));
    return least;
}

bool ListEditorWindow::inNormalState() const
{
    // Inside an MDI sub-window the sub-window's state counts; otherwise the top-level window's
    // does.
    const QWidget* frame = qobject_cast<QMdiSubWindow*>(parentWidget()) ? parentWidget() : window();
    return !frame->isMinimized() && !frame->isMaximized();
}

void ListEditorWindow::showEvent(QShowEvent* event)
{
    // Form_Load runs while m_loaded is false; this handler does not set it.
    if (!m_loaded)
        Form_Load();
    QWidget::showEvent(event);
}

void ListEditorWindow::closeEvent(QCloseEvent* event)
{
    // A false from queryUnload keeps the window open, with nothing saved.
    if (!queryUnload()) {
        event->ignore();
        return;
    }
    // Widths are saved only from a normal window, so a minimised or maximised one leaves the saved
    // widths as they were. Columns 1 and 2 go in twips under ListWidth2 and ListWidth3.
    if (inNormalState()) {
        saveFormSetting(m_formName, QStringLiteral("ListWidth2"),
                        QString::number(ListView1->columnWidth(1) * kTwipsPerPixel));
        saveFormSetting(m_formName, QStringLiteral("ListWidth3"),
                        QString::number(ListView1->columnWidth(2) * kTwipsPerPixel));
    }
    unloadSettings();
    event->accept();
}

} // namespace rln
