#pragma once
// A report list of any number of rows that holds none of them: it asks for
// the cells of the rows it paints, so that a log of millions of lines shows
// at once and takes no memory for its rows (the item views keep a record of
// every row). Columns with headings that are clicked and resized as a
// list's; one row is the current one, chosen by mouse or keys.
#include <QAbstractScrollArea>
#include <QStringList>
#include <array>
#include <functional>

class QHeaderView;
class QStandardItemModel;

namespace rln {

class LogListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kColumns = 5;
    // The five cells of a shown row.
    using CellSource = std::function<std::array<QString, kColumns>(qint64 row)>;

    explicit LogListView(QWidget* parent = nullptr);

    // The rows to show and where their cells come from; the list shows
    // them from its top.
    void setRows(qint64 count, CellSource cells);
    qint64 rowCount() const { return m_rows; }
    void setHeadings(const QStringList& titles, const std::array<bool, kColumns>& rightAligned);

    QHeaderView* header() const { return m_header; }
    int columnCount() const { return kColumns; }
    int columnWidth(int column) const;
    void setColumnWidth(int column, int width);
    QString headingText(int column) const;
    Qt::Alignment cellAlignment(int column) const;
    // The room a cell's text leaves on each side within its column.
    int cellMargin() const;
    int rowHeight() const;

    qint64 currentRow() const { return m_current; }
    void setCurrentRow(qint64 row);
    // The first row shown.
    qint64 topRow() const;

signals:
    void currentRowChanged(qint64 row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateGeometries();
    int visibleRows() const;
    void ensureVisible(qint64 row);

    QHeaderView* m_header = nullptr;
    QStandardItemModel* m_headings = nullptr;
    std::array<bool, kColumns> m_right{};
    qint64 m_rows = 0;
    qint64 m_current = -1;
    bool m_updating = false;
    CellSource m_cells;
};

} // namespace rln
