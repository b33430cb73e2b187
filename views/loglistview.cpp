/*
 * A scroll area that paints any number of rows on demand by calling the cell source only for the
 * rows in view, with a QHeaderView over a row-less QStandardItemModel that supplies the headings,
 * column widths and horizontal offset. updateGeometries places the header in the viewport's top
 * margin and sets the scroll ranges, vertical in rows and horizontal in pixels. It runs on
 * resizes, font and style changes and column resizes, and a flag stops it re-entering. setRows
 * clears the current row and scrolls to the top. Keys and left clicks go through setCurrentRow,
 * which clamps the row, signals a change and scrolls the row into view.
 */
#include "views/loglistview.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <algorithm>
#include <climits>

namespace rln {

LogListView::LogListView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // The heading model has no rows: it only carries the labels and alignments the header shows.
    m_headings = new QStandardItemModel(0, kColumns, this);
    m_header = new QHeaderView(Qt::Horizontal, this);
    m_header->setModel(m_headings);
    m_header->setSectionsClickable(true);
    m_header->setHighlightSections(false);
    m_header->setStretchLastSection(false);
    m_header->setSectionResizeMode(QHeaderView::Interactive);
    // A resized column changes the header's total length, so the horizontal range is recomputed
    // and the cells are repainted at their new positions.
    connect(m_header, &QHeaderView::sectionResized, this, [this] {
        updateGeometries();
        viewport()->update();
    });
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(1);
    updateGeometries();
}

void LogListView::setRows(qint64 count, CellSource cells)
{
    // A negative count becomes 0, and the old current row and scroll position are dropped because
    // they may not exist among the new rows.
    m_rows = std::max<qint64>(0, count);
    m_cells = std::move(cells);
    m_current = -1;
    verticalScrollBar()->setValue(0);
    updateGeometries();
    viewport()->update();
}

void LogListView::setHeadings(const QStringList& titles, const std::array<bool, kColumns>& rightAligned)
{
    m_right = rightAligned;
    m_headings->setHorizontalHeaderLabels(titles);
    for (int c = 0; c < kColumns; ++c)
        m_headings->setHeaderData(c, Qt::Horizontal, QVariant::fromValue(cellAlignment(c)), Qt::TextAlignmentRole);
    viewport()->update();
}

int LogListView::columnWidth(int column) const { return m_header->sectionSize(column); }

void LogListView::setColumnWidth(int column, int width) { m_header->resizeSection(column, width); }

QString LogListView::headingText(int column) const
{
    return m_headings->headerData(column, Qt::Horizontal).toString();
}

Qt::Alignment LogListView::cellAlignment(int column) const
{
    // A column outside 0..kColumns-1 counts as left-aligned instead of indexing past m_right.
    const bool right = column >= 0 && column < kColumns && m_right[size_t(column)];
    return (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}

// The style's horizontal focus-frame margin plus one pixel.
int LogListView::cellMargin() const { return style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1; }

int LogListView::rowHeight() const { return fontMetrics().height() + 4; }

// The vertical scroll bar counts in rows, so its value is the index of the first row shown.
qint64 LogListView::topRow() const { return verticalScrollBar()->value(); }

// At least 1, so paging and ensureVisible still move when the viewport is shorter than a row; a
// 100-pixel viewport with 20-pixel rows gives 5.
int LogListView::visibleRows() const { return std::max(1, viewport()->height() / rowHeight()); }

void LogListView::setCurrentRow(qint64 row)
{
    if (m_rows == 0)
        return;
    // With 10 rows, 12 becomes 9 and -3 becomes 0; the signal fires only on a change, but the
    // scroll and repaint happen either way.
    row = std::clamp<qint64>(row, 0, m_rows - 1);
    if (row != m_current) {
        m_current = row;
        emit currentRowChanged(row);
    }
    ensureVisible(row);
    viewport()->update();
}

void LogListView::ensureVisible(qint64 row)
{
    QScrollBar* bar = verticalScrollBar();
    const qint64 top = bar->value();
    // With top 10 and 5 rows visible, row 7 becomes the top, and row 17 sets the top to 13 so that
    // rows 13 to 17 show.
    if (row < top)
        bar->setValue(int(row));
    else if (row >= top + visibleRows())
        bar->setValue(int(row - visibleRows() + 1));
}

void LogListView::updateGeometries()
{
    // Setting the margins resizes the viewport, which comes back here.
    if (m_updating)
        return;
    m_updating = true;
    // The header occupies the top margin just above the viewport, with the viewport's width, so
    // its sections line up with the cells.
    const int headerHeight = m_header->sizeHint().height();
    setViewportMargins(0, headerHeight, 0, 0);
    const QRect inside = viewport()->geometry();
    m_header->setGeometry(inside.left(), inside.top() - headerHeight, inside.width(), headerHeight);
    // Scrolled a row at a time; the scroll bars count in ints.
    const qint64 rowsShown = visibleRows();
    QScrollBar* vertical = verticalScrollBar();
    // Scrolling stops when the last row reaches the bottom: 100 rows with 20 shown give 0..80. The
    // cap is INT_MAX because a scroll bar value is an int.
    vertical->setRange(0, int(std::min<qint64>(std::max<qint64>(0, m_rows - rowsShown), INT_MAX)));
    vertical->setPageStep(int(rowsShown));
    QScrollBar* horizontal = horizontalScrollBar();
    // Range in pixels: columns totalling 900 in a 600-pixel viewport give 0..300, with a page of
    // one viewport width.
    horizontal->setRange(0, std::max(0, m_header->length() - inside.width()));
    horizontal->setPageStep(std::max(1, inside.width()));
    // The range change may have moved the scroll value, so the header offset is set from it again.
    m_header->setOffset(horizontal->value());
    m_updating = false;
}

void LogListView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateGeometries();
}

bool LogListView::viewportEvent(QEvent* event)
{
    // A scroll bar shown or hidden changes the viewport alone: the heading
    // and the ranges follow it.
    if (event->type() == QEvent::Resize)
        updateGeometries();
    return QAbstractScrollArea::viewportEvent(event);
}

void LogListView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    // A font change alters the row and header heights, and a style change alters the margins, so
    // the geometry is recomputed.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateGeometries();
}

void LogListView::scrollContentsBy(int dx, int)
{
    // Vertical scrolling only needs a repaint from the new top row; a horizontal move shifts the
    // header, and the cells then follow the section positions.
    if (dx != 0)
        m_header->setOffset(horizontalScrollBar()->value());
    viewport()->update();
}

void LogListView::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    // Without a cell source, only the background the viewport fills is shown.
    if (!m_cells)
        return;
    const int height = rowHeight();
    const int margin = cellMargin();
    const qint64 top = topRow();
    // The extra row paints the partly visible row at the bottom: with top 40, 5 visible and 100
    // rows, rows 40 to 45 are painted.
    const qint64 last = std::min(m_rows, top + visibleRows() + 1);
    // The inactive palette dims the current row's highlight while the list lacks focus.
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    const QFontMetrics metrics = fontMetrics();
    for (qint64 row = top; row < last; ++row) {
        const int y = int(row - top) * height;
        const bool current = row == m_current;
        if (current)
            p.fillRect(QRect(0, y, viewport()->width(), height), palette().brush(group, QPalette::Highlight));
        p.setPen(palette().color(group, current ? QPalette::HighlightedText : QPalette::Text));
        // The cell source is called once per painted row on each repaint, never for rows out of
        // view.
        const std::array<QString, kColumns> cells = m_cells(row);
        for (int c = 0; c < kColumns; ++c) {
            const int x = m_header->sectionViewportPosition(c);
            const int w = m_header->sectionSize(c);
            // Columns too narrow for both margins, or scrolled wholly out of the viewport, are
            // skipped.
            if (w <= 2 * margin || x >= viewport()->width() || x + w <= 0)
                continue;
            const QRect box(x + margin, y, w - 2 * margin, height);
            p.drawText(box, int(cellAlignment(c)), metrics.elidedText(cells[size_t(c)], Qt::ElideRight, box.width()));
        }
        if (current && hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = QRect(0, y, viewport()->width(), height);
            focus.backgroundColor = palette().color(group, QPalette::Highlight);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
        }
    }
}

void LogListView::keyPressEvent(QKeyEvent* event)
{
    if (m_rows == 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // A page moves one row fewer than are shown, but at least one: with 20 visible rows, PageDown
    // moves 19.
    const qint64 page = std::max(1, visibleRows() - 1);
    // With no current row, moves start from the top row, and Up or Down only select that row.
    const qint64 from = m_current < 0 ? topRow() : m_current;
    switch (event->key()) {
    case Qt::Key_Up: setCurrentRow(m_current < 0 ? from : from - 1); break;
    case Qt::Key_Down: setCurrentRow(m_current < 0 ? from : from + 1); break;
    case Qt::Key_PageUp: setCurrentRow(from - page); break;
    case Qt::Key_PageDown: setCurrentRow(from + page); break;
    case Qt::Key_Home: setCurrentRow(0); break;
    case Qt::Key_End: setCurrentRow(m_rows - 1); break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    event->accept();
}

void LogListView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    // A click at y 45 with 20-pixel rows and top 100 hits row 102; any button takes focus, but
    // only a left click on an existing row selects it.
    const qint64 row = topRow() + qint64(event->position().y()) / rowHeight();
    if (event->button() == Qt::LeftButton && row >= 0 && row < m_rows)
        setCurrentRow(row);
    QAbstractScrollArea::mousePressEvent(event);
}

} // namespace rln
