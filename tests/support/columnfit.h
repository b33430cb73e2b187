#pragma once
// Whether a report list shows its headings and cells whole: each shown
// column at least as wide as its heading and as every cell's text (with the
// row's picture in the first column).
#include <QFontMetrics>
#include <QHeaderView>
#include <QString>
#include <QTreeWidget>

namespace rln::test {

// The first heading or cell its column cuts, described; empty when none is.
inline QString firstCutCell(const QTreeWidget& list)
{
    const QFontMetrics metrics(list.font());
    for (int c = 0; c < list.columnCount(); ++c) {
        if (list.isColumnHidden(c))
            continue;
        const int width = list.columnWidth(c);
        const QString heading = list.headerItem()->text(c);
        if (width < list.header()->sectionSizeHint(c))
            return QStringLiteral("heading \"%1\": %2 px, needs %3").arg(heading).arg(width).arg(list.header()->sectionSizeHint(c));
        for (int r = 0; r < list.topLevelItemCount(); ++r) {
            const QTreeWidgetItem* item = list.topLevelItem(r);
            const bool picture = c == 0 && !item->icon(0).isNull();
            const int needs = metrics.horizontalAdvance(item->text(c)) + (picture ? list.iconSize().width() : 0);
            if (width < needs)
                return QStringLiteral("row %1 under \"%2\" (\"%3\"): %4 px, needs %5")
                    .arg(r + 1)
                    .arg(heading, item->text(c))
                    .arg(width)
                    .arg(needs);
        }
    }
    return QString();
}

// The width of the shown columns together.
inline int columnsWidth(const QTreeWidget& list)
{
    int sum = 0;
    for (int c = 0; c < list.columnCount(); ++c)
        if (!list.isColumnHidden(c))
            sum += list.columnWidth(c);
    return sum;
}

} // namespace rln::test
