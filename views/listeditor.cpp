#include "views/listeditor.h"

#include "data/common.h"
#include "data/globals.h"
#include "data/prompt.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDrag>
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

namespace rln {

namespace {

constexpr int kKeyRole = Qt::UserRole + 1;
constexpr int kIconRole = Qt::UserRole + 2;
constexpr double kTwipsPerPixel = 15.0;

struct ToolKey {
    const char* key;
    QStyle::StandardPixmap picture;
};

const ToolKey kToolKeys[] = {
    {"Open", QStyle::SP_DialogOpenButton}, {"Save", QStyle::SP_DialogSaveButton},
    {"Edit", QStyle::SP_FileDialogDetailedView}, {"Add", QStyle::SP_FileIcon},
    {"Copy", QStyle::SP_FileDialogNewFolder}, {"Insert", QStyle::SP_ArrowRight},
    {"Skip", QStyle::SP_MediaSkipForward}, {"Delete", QStyle::SP_TrashIcon},
};

const char* const kPopupCaptions[] = {"&Add", "&Edit", "&Copy", "&Insert", "&Skip", "&Delete", "&View", "&Play"};

} // namespace

const QString RowListView::kRowMime = QStringLiteral("application/x-rallion-list-row");

int ListEditorWindow::s_copyCounter = 0;

// ---- the list ----------------------------------------------------------------

RowListView::RowListView(ListEditorWindow* owner) : QTreeWidget(owner), m_owner(owner)
{
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    // The window starts its drags itself and takes only its own rows.
    setDragEnabled(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
}

void RowListView::mousePressEvent(QMouseEvent* event)
{
    QTreeWidget::mousePressEvent(event);
    m_pressPos = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        m_owner->takeCurrentRow();
    } else if (event->button() == Qt::RightButton) {
        m_owner->mnuPopup->popup(event->globalPosition().toPoint());
    }
}

void RowListView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        QTreeWidget::mouseMoveEvent(event);
        return;
    }
    QTreeWidgetItem* item = currentItem();
    if (!item || (event->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    m_owner->takeCurrentRow();
    auto* mime = new QMimeData;
    mime->setData(kRowMime, QByteArray::number(indexOfTopLevelItem(item) + 1));
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    const QIcon picture = actionImage(QStringLiteral("Action"));
    if (!picture.isNull())
        drag->setPixmap(picture.pixmap(32, 32));
    drag->exec(Qt::MoveAction);
}

void RowListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && itemAt(event->position().toPoint()))
        m_owner->ListView1_DblClick();
}

void RowListView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(kRowMime))
        event->acceptProposedAction();
    else
        event->ignore();
}

void RowListView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!event->mimeData()->hasFormat(kRowMime)) {
        event->ignore();
        return;
    }
    QTreeWidgetItem* under = itemAt(event->position().toPoint());
    setDropRow(under ? indexOfTopLevelItem(under) + 1 : 0);
    event->acceptProposedAction();
}

void RowListView::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDropRow(0);
    QTreeWidget::dragLeaveEvent(event);
}

void RowListView::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasFormat(kRowMime)) {
        event->ignore();
        return;
    }
    const int dragged = event->mimeData()->data(kRowMime).toInt();
    QTreeWidgetItem* under = itemAt(event->position().toPoint());
    const int dropOn = under ? indexOfTopLevelItem(under) + 1 : 0;
    setDropRow(0);
    event->setDropAction(Qt::CopyAction);
    event->accept();
    m_owner->ListView1_DragDrop(dragged, dropOn);
}

void RowListView::setDropRow(int index)
{
    if (index == m_dropRow)
        return;
    const QBrush none;
    if (QTreeWidgetItem* old = topLevelItem(m_dropRow - 1))
        for (int c = 0; c < columnCount(); ++c)
            old->setBackground(c, none);
    m_dropRow = index;
    if (QTreeWidgetItem* now = topLevelItem(m_dropRow - 1))
        for (int c = 0; c < columnCount(); ++c)
            now->setBackground(c, palette().brush(QPalette::AlternateBase));
}

// ---- the window ------------------------------------------------------------

ListEditorWindow::ListEditorWindow(const QString& formName, const QStringList& headers, const QList<double>& widths,
                                   int idDigits, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), m_formName(formName), m_cellCount(int(headers.size()) - 1), m_idDigits(idDigits),
      m_widths(widths)
{
    setObjectName(formName);
    tbToolBar = new QToolBar(this);
    for (const ToolKey& t : kToolKeys) {
        const QString key = QString::fromLatin1(t.key);
        QAction* a = tbToolBar->addAction(style()->standardIcon(t.picture), key);
        a->setObjectName(key);
        connect(a, &QAction::triggered, this, [this, key] { tbToolBar_ButtonClick(key); });
        m_buttons.insert(key, a);
    }
    ListView1 = new RowListView(this);
    ListView1->setColumnCount(int(headers.size()));
    ListView1->setHeaderLabels(headers);
    for (int c = 1; c < headers.size(); ++c)
        if (headers[c].isEmpty())
            ListView1->hideColumn(c);
    connect(ListView1->header(), &QHeaderView::sectionClicked, this, &ListEditorWindow::ListView1_ColumnClick);
    connect(ListView1, &QTreeWidget::itemClicked, this, [this] { takeCurrentRow(); });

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
    m_layout->addWidget(ListView1, 1);
}

QString ListEditorWindow::idText(int number) const
{
    return QStringLiteral("%1").arg(number, m_idDigits, 10, QLatin1Char('0'));
}

int ListEditorWindow::rowCount() const { return ListView1->topLevelItemCount(); }

ListRow ListEditorWindow::row(int index) const
{
    ListRow r;
    QTreeWidgetItem* item = ListView1->topLevelItem(index - 1);
    if (!item)
        return r;
    r.id = item->text(0);
    r.key = item->data(0, kKeyRole).toString();
    r.icon = item->data(0, kIconRole).toString();
    for (int c = 1; c <= m_cellCount; ++c)
        r.cells << item->text(c);
    return r;
}

QString ListEditorWindow::cell(int index, int cellNumber) const
{
    QTreeWidgetItem* item = ListView1->topLevelItem(index - 1);
    return item ? item->text(cellNumber) : QString();
}

void ListEditorWindow::setCell(int index, int cellNumber, const QString& text)
{
    if (QTreeWidgetItem* item = ListView1->topLevelItem(index - 1))
        item->setText(cellNumber, text);
}

QString ListEditorWindow::rowIcon(int index) const
{
    QTreeWidgetItem* item = ListView1->topLevelItem(index - 1);
    return item ? item->data(0, kIconRole).toString() : QString();
}

void ListEditorWindow::setRowIcon(int index, const QString& key)
{
    QTreeWidgetItem* item = ListView1->topLevelItem(index - 1);
    if (!item)
        return;
    item->setData(0, kIconRole, key);
    item->setIcon(0, rowImage(key));
}

void ListEditorWindow::insertRow(int index, const ListRow& r)
{
    auto* item = new QTreeWidgetItem;
    item->setText(0, r.id);
    item->setData(0, kKeyRole, r.key);
    for (int c = 1; c <= m_cellCount; ++c)
        item->setText(c, r.cells.value(c - 1));
    ListView1->insertTopLevelItem(qBound(0, index - 1, rowCount()), item);
    setRowIcon(ListView1->indexOfTopLevelItem(item) + 1, r.icon);
}

void ListEditorWindow::removeRow(int index) { delete ListView1->takeTopLevelItem(index - 1); }

void ListEditorWindow::clearRows()
{
    ListView1->clear();
    m_currentRow = 0;
}

int ListEditorWindow::selectedIndex() const
{
    QTreeWidgetItem* current = ListView1->currentItem();
    if (current && current->isSelected())
        return ListView1->indexOfTopLevelItem(current) + 1;
    const QList<int> selected = selectedIndexes();
    return selected.isEmpty() ? 0 : selected.first();
}

QList<int> ListEditorWindow::selectedIndexes() const
{
    QList<int> list;
    for (QTreeWidgetItem* item : ListView1->selectedItems())
        list << ListView1->indexOfTopLevelItem(item) + 1;
    std::sort(list.begin(), list.end());
    return list;
}

void ListEditorWindow::selectRow(int index)
{
    QTreeWidgetItem* item = ListView1->topLevelItem(index - 1);
    if (!item)
        return;
    ListView1->clearSelection();
    ListView1->setCurrentItem(item);
    item->setSelected(true);
}

void ListEditorWindow::takeCurrentRow() { m_currentRow = selectedIndex(); }

void ListEditorWindow::traced(const QString& what, const std::function<void()>& step)
{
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
    if (ListView1->selectedItems().isEmpty())
        return false;
    for (int i = position; i <= rowCount(); ++i)
        ListView1->topLevelItem(i - 1)->setText(0, idText(i + 1));
    return true;
}

void ListEditorWindow::do_add(int position)
{
    insertRow(position, {idText(position), QString(), QString(), {}});
    if (openEditor(position, true)) {
        setCollectionChanged();
        return;
    }
    // Cancelled: the provisional row is gone, the rows after it take back
    // their numbers.
    for (int i = position; i <= rowCount(); ++i)
        ListView1->topLevelItem(i - 1)->setText(0, idText(i));
}

void ListEditorWindow::do_insert()
{
    traced(QStringLiteral("Insert ERROR in List View: "), [this] {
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
        open_gap(s + 1);
        ++s_copyCounter;
        ListRow copy = row(s);
        copy.key += QStringLiteral("C") + QString::number(s_copyCounter);
        insertRow(s + 1, copy);
        setCollectionChanged();
    });
}

void ListEditorWindow::do_delete()
{
    const int s = selectedIndex();
    if (s == 0)
        return;
    removeRow(s);
}

void ListEditorWindow::tbToolBar_ButtonClick(const QString& key)
{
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
    m_sortColumn = column;
    m_sortAscending = !m_sortAscending;
    sortRows();
}

void ListEditorWindow::sortRows()
{
    QList<QTreeWidgetItem*> items;
    while (ListView1->topLevelItemCount() > 0)
        items << ListView1->takeTopLevelItem(0);
    const int column = m_sortColumn;
    const bool ascending = m_sortAscending;
    std::stable_sort(items.begin(), items.end(), [column, ascending](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        const int c = QString::compare(a->text(column), b->text(column), Qt::CaseInsensitive);
        return ascending ? c < 0 : c > 0;
    });
    ListView1->addTopLevelItems(items);
}

void ListEditorWindow::ListView1_DragDrop(int dragged, int dropOn)
{
    if (dropOn == 0 || dragged < 1 || dragged > rowCount())
        return;
    m_currentRow = dragged;
    const ListRow moved = row(dragged);
    // A row dropped on itself stays.
    if (moved.id == row(dropOn).id)
        return;
    insertRow(dropOn, moved);
    removeRow(dragged < dropOn ? dragged : dragged + 1);
    selectRow(dragged < dropOn ? dropOn - 1 : dropOn);
}

void ListEditorWindow::Form_Activate()
{
    ListView1->setFocus();
    const int r = activationRow();
    if (r > 0 && r <= rowCount())
        selectRow(r);
}

void ListEditorWindow::applyColumnWidths()
{
    // Each column its share of the list's width, but never less than its
    // heading and its widest cell (with the row's picture) take: a window
    // opened small would otherwise show every cell cut.
    const int width = ListView1->width();
    for (int c = 0; c < m_widths.size() && c < ListView1->columnCount(); ++c) {
        if (ListView1->isColumnHidden(c))
            continue;
        ListView1->resizeColumnToContents(c);
        ListView1->setColumnWidth(c, qMax(ListView1->columnWidth(c), int(width * m_widths[c])));
    }
    updateGeometry();
}

QSize ListEditorWindow::sizeHint() const
{
    // As wide as the columns and the toolbar, as tall as the layout asks.
    QSize hint = QWidget::sizeHint();
    int columns = 0;
    for (int c = 0; c < ListView1->columnCount(); ++c)
        if (!ListView1->isColumnHidden(c))
            columns += ListView1->columnWidth(c);
    const QMargins margins = m_layout->contentsMargins();
    const int list = columns + 2 * ListView1->frameWidth() + ListView1->style()->pixelMetric(QStyle::PM_ScrollBarExtent)
                     + margins.left() + margins.right();
    hint.setWidth(std::max({hint.width(), list, tbToolBar->sizeHint().width()}));
    return hint;
}

QSize ListEditorWindow::minimumSizeHint() const
{
    QSize least = QWidget::minimumSizeHint();
    int headings = 0;
    for (int c = 0; c < ListView1->columnCount(); ++c)
        if (!ListView1->isColumnHidden(c))
            headings += ListView1->header()->sectionSizeHint(c);
    const QMargins margins = m_layout->contentsMargins();
    const int bar = ListView1->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int frame = 2 * ListView1->frameWidth();
    const int list = headings + frame + bar;
    least.setWidth(std::max({least.width(), list, tbToolBar->sizeHint().width()}) + margins.left() + margins.right());
    const int row = std::max(ListView1->fontMetrics().height(), ListView1->iconSize().height()) + 4;
    const int high = tbToolBar->sizeHint().height() + ListView1->header()->sizeHint().height() + 3 * row + frame + bar;
    least.setHeight(std::max(least.height(), high + margins.top() + margins.bottom()));
    return least;
}

bool ListEditorWindow::inNormalState() const
{
    const QWidget* frame = qobject_cast<QMdiSubWindow*>(parentWidget()) ? parentWidget() : window();
    return !frame->isMinimized() && !frame->isMaximized();
}

void ListEditorWindow::showEvent(QShowEvent* event)
{
    if (!m_loaded)
        Form_Load();
    QWidget::showEvent(event);
}

void ListEditorWindow::closeEvent(QCloseEvent* event)
{
    if (!queryUnload()) {
        event->ignore();
        return;
    }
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
