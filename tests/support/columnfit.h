#pragma once
// Whether a report list shows its headings and cells whole: each shown
// column at least as wide as its heading and as every cell's text (with the
// row's picture in the first column).
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QIcon>
#include <QString>
#include <QTreeView>

#include "views/loglistview.h"

namespace rln::test {

// The first heading or cell its column cuts, described; empty when none is.
inline QString firstCutCell(const QTreeView& list)
{
    const QFontMetrics metrics(list.font());
    const QAbstractItemModel* model = list.model();
    for (int c = 0; c < model->columnCount(); ++c) {
        if (list.isColumnHidden(c))
            continue;
        const int width = list.columnWidth(c);
        const QString heading = model->headerData(c, Qt::Horizontal).toString();
        if (width < list.header()->sectionSizeHint(c))
            return QStringLiteral("heading \"%1\": %2 px, needs %3").arg(heading).arg(width).arg(list.header()->sectionSizeHint(c));
        for (int r = 0; r < model->rowCount(); ++r) {
            const QModelIndex cell = model->index(r, c);
            const QString text = cell.data().toString();
            const bool picture = c == 0 && !cell.data(Qt::DecorationRole).value<QIcon>().isNull();
            const int needs = metrics.horizontalAdvance(text) + (picture ? list.iconSize().width() : 0);
            if (width < needs)
                return QStringLiteral("row %1 under \"%2\" (\"%3\"): %4 px, needs %5")
                    .arg(r + 1)
                    .arg(heading, text)
                    .arg(width)
                    .arg(needs);
        }
    }
    return QString();
}

// The width of the shown columns together.
inline int columnsWidth(const QTreeView& list)
{
    int sum = 0;
    for (int c = 0; c < list.model()->columnCount(); ++c)
        if (!list.isColumnHidden(c))
            sum += list.columnWidth(c);
    return sum;
}

// The same for the log viewer's list, over its rows (cells(row) gives the
// texts of a shown row): a cell is whole when its text and the margins on
// both sides fit, as the list draws it (a text it would elide is cut, also
// by a fraction of a pixel).
template<typename Cells>
QString firstCutCell(const LogListView& list, qint64 rows, Cells cells)
{
    const QFontMetrics metrics(list.font());
    const QFontMetricsF exact(list.font());
    for (int c = 0; c < list.columnCount(); ++c) {
        const int width = list.columnWidth(c);
        const QString heading = list.headingText(c);
        if (width < list.header()->sectionSizeHint(c))
            return QStringLiteral("heading \"%1\": %2 px, needs %3").arg(heading).arg(width).arg(list.header()->sectionSizeHint(c));
        for (qint64 r = 0; r < rows; ++r) {
            const QString text = cells(r).value(c);
            const double needs = exact.horizontalAdvance(text) + 2 * list.cellMargin();
            if (width < needs || metrics.elidedText(text, Qt::ElideRight, width - 2 * list.cellMargin()) != text)
                return QStringLiteral("row %1 under \"%2\" (\"%3\"): %4 px, needs %5").arg(r + 1).arg(heading, text).arg(width).arg(needs);
        }
    }
    return QString();
}

inline int columnsWidth(const LogListView& list)
{
    int sum = 0;
    for (int c = 0; c < list.columnCount(); ++c)
        sum += list.columnWidth(c);
    return sum;
}

} // namespace rln::test
