#pragma once
// What a window shows cut, squeezed, hidden or left empty, described one
// line a fault: a text that does not fit its place, a widget its parent cuts
// off, a child window under its least size or without contents, a window off
// the screen. An empty list means the window shows everything whole.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QBarCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QFontMetrics>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QStyleOptionSlider>
#include <QStyleOptionTitleBar>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QValueAxis>
#include <algorithm>
#include <functional>

namespace rln::test {

// A widget named by the names (or classes) from its window down to it.
inline QString widgetPath(const QWidget* w)
{
    QStringList names;
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        QString name = p->objectName();
        if (name.isEmpty())
            name = QString::fromLatin1(p->metaObject()->className());
        names.prepend(name);
        if (p->isWindow())
            break;
    }
    return names.join(QLatin1Char('/'));
}

// A caption as it is drawn: "&&" is an ampersand, a lone "&" marks the key.
inline QString drawnCaption(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// The widest line of a text.
inline int textWidth(const QFontMetrics& metrics, const QString& text)
{
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = qMax(widest, metrics.horizontalAdvance(line));
    return widest;
}

inline QString sizeText(QSize s) { return QStringLiteral("%1x%2").arg(s.width()).arg(s.height()); }

// Why the text of one widget does not fit its place; empty when it does or
// when the widget shows no text of the kinds checked.
inline QString cutText(const QWidget* w)
{
    const QFontMetrics metrics(w->font());
    const auto fault = [w](const QString& text, const QString& has, const QString& needs) {
        return QStringLiteral("%1 \"%2\": has %3, needs %4").arg(widgetPath(w), text, has, needs);
    };
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->text().isEmpty())
            return {};
        if (label->wordWrap()) {
            const int needs = label->heightForWidth(label->width());
            if (needs > label->height())
                return fault(label->text(), sizeText(label->size()), QStringLiteral("%1 high").arg(needs));
            return {};
        }
        const QSize needs = label->minimumSizeHint();
        if (label->width() < needs.width() || label->height() < needs.height())
            return fault(label->text(), sizeText(label->size()), sizeText(needs));
        return {};
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
        const QString caption = drawnCaption(button->text());
        if (caption.isEmpty())
            return {};
        const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        if (const auto* tool = qobject_cast<const QToolButton*>(w)) {
            if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
                return {};
            const QSize needs = tool->sizeHint();
            if (tool->width() < needs.width() || tool->height() < needs.height())
                return fault(caption, sizeText(tool->size()), sizeText(needs));
            return {};
        }
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        QStyle::SubElement contents = QStyle::SE_PushButtonContents;
        if (qobject_cast<const QCheckBox*>(w))
            contents = QStyle::SE_CheckBoxContents;
        else if (qobject_cast<const QRadioButton*>(w))
            contents = QStyle::SE_RadioButtonContents;
        const QRect room = button->style()->subElementRect(contents, &option, button);
        const int needs = textWidth(metrics, caption) + icon;
        if (room.width() < needs || room.height() < metrics.height())
            return fault(caption, sizeText(room.size()), QStringLiteral("%1x%2").arg(needs).arg(metrics.height()));
        return {};
    }
    if (const auto* box = qobject_cast<const QGroupBox*>(w)) {
        if (box->title().isEmpty())
            return {};
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = box->title();
        option.lineWidth = 1;
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        if (box->isCheckable())
            option.subControls |= QStyle::SC_GroupBoxCheckBox;
        const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
        const int needs = textWidth(metrics, drawnCaption(box->title()));
        if (label.width() < needs || !box->rect().contains(label))
            return fault(box->title(), QStringLiteral("title %1 in %2").arg(sizeText(label.size()), sizeText(box->size())),
                         QStringLiteral("%1 wide").arg(needs));
        return {};
    }
    if (const auto* tabs = qobject_cast<const QTabBar*>(w)) {
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabVisible(i))
                continue;
            const QRect tab = tabs->tabRect(i);
            const int needs = textWidth(metrics, drawnCaption(tabs->tabText(i)));
            if (tab.width() < needs || !tabs->rect().contains(tab))
                return fault(tabs->tabText(i), QStringLiteral("tab %1 in %2").arg(sizeText(tab.size()), sizeText(tabs->size())),
                             QStringLiteral("%1 wide").arg(needs));
        }
        return {};
    }
    if (const auto* header = qobject_cast<const QHeaderView*>(w)) {
        if (header->orientation() != Qt::Horizontal)
            return {};
        for (int i = 0; i < header->count(); ++i) {
            if (header->isSectionHidden(i))
                continue;
            const QString heading = header->model() ? header->model()->headerData(i, Qt::Horizontal).toString() : QString();
            if (heading.isEmpty())
                continue;
            const int needs = header->sectionSizeHint(i);
            if (header->sectionSize(i) < needs)
                return fault(heading, QStringLiteral("%1 wide").arg(header->sectionSize(i)), QStringLiteral("%1 wide").arg(needs));
        }
        return {};
    }
    return {};
}

// Whether a widget is of a kind whose text is checked.
inline bool showsText(const QWidget* w)
{
    return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QGroupBox*>(w)
           || qobject_cast<const QTabBar*>(w) || qobject_cast<const QHeaderView*>(w);
}

// The parent that cuts a widget off (its rectangle is not inside the
// parent's), up to the widget's window; empty when none does. What lies in a
// scroll area's viewport is scrolled to, not cut.
inline QString cutOffBy(const QWidget* w)
{
    QRect r = w->rect();
    const QWidget* child = w;
    for (const QWidget* p = w->parentWidget(); p && !child->isWindow(); child = p, p = p->parentWidget()) {
        r.translate(child->pos());
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget()); area && area->viewport() == p)
            return {};
        if (!p->rect().contains(r))
            return QStringLiteral("%1 (%2 at %3,%4) is cut off by %5 (%6)")
                .arg(widgetPath(w), sizeText(w->size()))
                .arg(r.x())
                .arg(r.y())
                .arg(widgetPath(p), sizeText(p->size()));
    }
    return {};
}

// Texts a graph draws cut short ("...", "…", or upright "⋮").
inline QStringList cutGraphTexts(const QGraphicsView* view)
{
    QStringList cut;
    if (!view->scene())
        return cut;
    for (const QGraphicsItem* item : view->scene()->items()) {
        if (!item->isVisible())
            continue;
        QString text;
        if (const auto* t = dynamic_cast<const QGraphicsTextItem*>(item))
            text = t->toPlainText();
        else if (const auto* t = dynamic_cast<const QGraphicsSimpleTextItem*>(item))
            text = t->text();
        if (text.contains(QStringLiteral("...")) || text.contains(QChar(0x2026)) || text.contains(QChar(0x22EE)))
            cut << QStringLiteral("%1 (%2, least %4) draws \"%3\"").arg(widgetPath(view), sizeText(view->size()), text, sizeText(view->minimumSizeHint()));
    }
    return cut;
}

// What a chart draws where the operator cannot read it: a label of a
// category axis that the graph shows not drawn, or not drawn whole (the
// labels a label step leaves out are empty); a tick of a value axis without
// its label; a text of the chart (a label, a title, a value on a bar) that
// its view cuts off or that lies over another one; a value that runs into a
// text beside it (less than a blank's width apart).
inline QStringList unreadChartLabels(const QGraphicsView* view)
{
    QStringList faults;
    const auto* chartView = qobject_cast<const QChartView*>(view);
    if (!chartView || !chartView->chart() || !view->scene())
        return faults;
    const QChart* chart = chartView->chart();
    // A category axis takes no label twice: the graph tells equal ones
    // apart by zero-width spaces, which draw nothing.
    const auto readable = [](QString text) { return text.remove(QChar(0x200B)).trimmed(); };
    // The axes' and titles' texts (rich text), and every text drawn with
    // where it stands: a rich text's box holds half a pixel of margin round
    // it, a plain one's is the font's.
    QList<const QGraphicsTextItem*> texts;
    struct Drawn {
        QString text;
        QRectF box;
        const QGraphicsItem* item;
        bool plain;
    };
    QList<Drawn> drawn;
    for (const QGraphicsItem* item : view->scene()->items()) {
        if (!item->isVisible())
            continue;
        if (const auto* t = dynamic_cast<const QGraphicsTextItem*>(item); t && !readable(t->toPlainText()).isEmpty()) {
            texts << t;
            drawn << Drawn{readable(t->toPlainText()), t->sceneBoundingRect().adjusted(1, 1, -1, -1), t, false};
        } else if (const auto* p = dynamic_cast<const QGraphicsSimpleTextItem*>(item); p && !readable(p->text()).isEmpty()) {
            drawn << Drawn{readable(p->text()), p->sceneBoundingRect(), p, true};
        }
    }
    const QString where = QStringLiteral("%1 (%2)").arg(widgetPath(view), sizeText(view->size()));
    const QRectF plot = chart->mapRectToScene(chart->plotArea());
    for (QAbstractAxis* axis : chart->axes()) {
        if (auto* categories = qobject_cast<QBarCategoryAxis*>(axis)) {
            QList<const QGraphicsTextItem*> unused = texts;
            for (const QString& category : categories->categories()) {
                const QString label = readable(category);
                if (label.isEmpty())
                    continue;
                const auto found = std::find_if(unused.begin(), unused.end(), [&](const QGraphicsTextItem* t) {
                    return readable(t->toPlainText()) == label;
                });
                if (found == unused.end())
                    faults << QStringLiteral("%1 does not draw the label \"%2\" whole").arg(where, label);
                else
                    unused.erase(found);
            }
        } else if (const auto* values = qobject_cast<const QValueAxis*>(axis)) {
            // Its labels stand left of the plot, level with its ticks.
            const auto labels = std::count_if(texts.begin(), texts.end(), [&](const QGraphicsTextItem* t) {
                return t->rotation() == values->labelsAngle() && t->sceneBoundingRect().right() <= plot.left() + 1;
            });
            if (labels != values->tickCount())
                faults << QStringLiteral("%1 draws %2 labels on its %3 ticks of \"%4\"")
                              .arg(where)
                              .arg(labels)
                              .arg(values->tickCount())
                              .arg(values->titleText());
        }
    }
    const QRectF shown = view->mapToScene(view->viewport()->rect()).boundingRect();
    for (int i = 0; i < drawn.size(); ++i) {
        if (!shown.contains(drawn[i].box))
            faults << QStringLiteral("%1 cuts off \"%2\"").arg(where, drawn[i].text);
        for (int j = i + 1; j < drawn.size(); ++j) {
            const QRectF& a = drawn[i].box;
            const QRectF& b = drawn[j].box;
            if (a.intersects(b)) {
                faults << QStringLiteral("%1 draws \"%2\" over \"%3\"").arg(where, drawn[i].text, drawn[j].text);
                continue;
            }
            // A value and a text on the same line: a blank apart at least.
            const Drawn& value = drawn[i].plain ? drawn[i] : drawn[j];
            if (!value.plain || a.bottom() <= b.top() || b.bottom() <= a.top())
                continue;
            const double gap = std::max(b.left() - a.right(), a.left() - b.right());
            const auto* item = static_cast<const QGraphicsSimpleTextItem*>(value.item);
            if (gap < QFontMetricsF(item->font()).horizontalAdvance(QLatin1Char(' ')))
                faults << QStringLiteral("%1 draws \"%2\" against \"%3\" (%4 apart)")
                              .arg(where, drawn[i].text, drawn[j].text)
                              .arg(gap, 0, 'f', 1);
        }
    }
    return faults;
}

// Every fault of the visible widgets of one window, the window itself
// included (it must lie on its screen).
inline QStringList windowFaults(const QWidget* window)
{
    QStringList faults;
    if (!window->isVisible())
        return faults;
    if (window->isWindow())
        if (const QScreen* screen = window->screen(); screen && !screen->availableGeometry().contains(window->frameGeometry()))
            faults << QStringLiteral("%1 (%2) lies off its screen").arg(widgetPath(window), sizeText(window->frameGeometry().size()));
    QList<const QWidget*> widgets{window};
    for (const QWidget* w : window->findChildren<QWidget*>())
        widgets << w;
    for (const QWidget* w : std::as_const(widgets)) {
        if (!w->isVisible() || (w != window && w->window() != window))
            continue;
        if (showsText(w)) {
            if (const QString cut = cutText(w); !cut.isEmpty())
                faults << cut;
            if (const QString off = cutOffBy(w); !off.isEmpty())
                faults << off;
        }
        if (const auto* view = qobject_cast<const QGraphicsView*>(w))
            faults << cutGraphTexts(view) << unreadChartLabels(view);
        // A toolbar too narrow for its buttons puts some behind an arrow.
        if (w->objectName() == QLatin1String("qt_toolbar_ext_button"))
            faults << QStringLiteral("%1 hides buttons behind its arrow").arg(widgetPath(w->parentWidget()));
    }
    return faults;
}

// The help texts a window's status bar shows as each of its controls takes
// the focus, where the bar cuts them.
inline QStringList cutFocusHints(QWidget* window)
{
    QStringList faults;
    QWidget* bar = window->findChild<QWidget*>(QStringLiteral("pnlStatus"));
    if (!bar || !bar->isVisible())
        return faults;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus) || w->window() != window)
            continue;
        w->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        QString text;
        int room = 0;
        if (const auto* status = qobject_cast<const QStatusBar*>(bar)) {
            text = status->currentMessage();
            // The message stands in the bar less its size grip and margins.
            room = status->width() - (status->isSizeGripEnabled() ? status->height() : 0) - 8;
        } else if (const auto* label = qobject_cast<const QLabel*>(bar)) {
            if (!label->wordWrap()) {
                text = label->text();
                room = label->contentsRect().width();
            }
        }
        if (!text.isEmpty() && textWidth(QFontMetrics(bar->font()), text) > room)
            faults << QStringLiteral("%1: the help of %2 \"%3\" is cut (%4 px)")
                          .arg(widgetPath(window), w->objectName().isEmpty() ? widgetPath(w) : w->objectName(), text)
                          .arg(room);
    }
    return faults;
}

// The faults of a child-window area: a frame left without contents, a
// child smaller than its least size, a title its frame cuts.
inline QStringList childAreaFaults(const QMdiArea* area)
{
    QStringList faults;
    // The children behind a maximised one are out of sight until it is
    // restored or closed, when the area scrolls to them again.
    QList<const QMdiSubWindow*> behindMaximised;
    QList<const QMdiSubWindow*> below;
    for (const QMdiSubWindow* sub : area->subWindowList(QMdiArea::StackingOrder)) {
        if (sub->isVisible() && sub->isMaximized())
            behindMaximised << below;
        below << sub;
    }
    for (const QMdiSubWindow* sub : area->subWindowList()) {
        if (!sub->isVisible())
            continue;
        const QWidget* contents = sub->widget();
        if (!contents || contents->isHidden()) {
            faults << QStringLiteral("an empty frame \"%1\"").arg(sub->windowTitle());
            continue;
        }
        if (sub->isMinimized())
            continue;
        const QSize least = contents->minimumSizeHint();
        if (contents->width() < least.width() || contents->height() < least.height())
            faults << QStringLiteral("%1 squeezed to %2, needs %3").arg(widgetPath(contents), sizeText(contents->size()),
                                                                        sizeText(least));
        if (sub->isMaximized())
            continue;
        // Beyond the area's edge a child is reached only through a scroll
        // bar (the area shows none while a child is maximised: one in front
        // of it must lie inside the area).
        const QRect shown = area->viewport()->rect();
        const QRect frame = sub->geometry();
        const bool cutAcross = frame.left() < shown.left() || frame.right() > shown.right();
        const bool cutDown = frame.top() < shown.top() || frame.bottom() > shown.bottom();
        if (((cutAcross && !area->horizontalScrollBar()->isVisible())
             || (cutDown && !area->verticalScrollBar()->isVisible()))
            && !behindMaximised.contains(sub))
            faults << QStringLiteral("\"%1\" at %2,%3 %4 is cut off by the child area (%5) with no scroll bar to it")
                          .arg(sub->windowTitle())
                          .arg(frame.x())
                          .arg(frame.y())
                          .arg(sizeText(frame.size()), sizeText(shown.size()));
        QStyleOptionTitleBar title;
        title.initFrom(sub);
        title.text = sub->windowTitle();
        title.titleBarFlags = sub->windowFlags();
        title.subControls = QStyle::SC_All;
        // (The frame lays its title bar out 4 px in from each side.)
        title.rect = QRect(0, 0, sub->width() - 8, sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, &title, sub));
        const QRect label = sub->style()->subControlRect(QStyle::CC_TitleBar, &title, QStyle::SC_TitleBarLabel, sub);
        QFont bold = QApplication::font("QMdiSubWindowTitleBar");
        bold.setBold(true);
        const int needs = QFontMetrics(bold).horizontalAdvance(title.text);
        if (label.width() < needs)
            faults << QStringLiteral("the title \"%1\" has %2 px, needs %3").arg(title.text).arg(label.width()).arg(needs);
    }
    return faults;
}

// Why the child window holding contents is not the active one in front.
inline QString notInFront(const QMdiArea* area, const QWidget* contents)
{
    const QMdiSubWindow* sub = nullptr;
    for (const QMdiSubWindow* s : area->subWindowList())
        if (s->widget() == contents)
            sub = s;
    if (!sub || !sub->isVisible())
        return QStringLiteral("%1 is not shown").arg(contents->objectName());
    if (area->activeSubWindow() != sub)
        return QStringLiteral("%1 is not the active child (%2 is)")
            .arg(sub->windowTitle(), area->activeSubWindow() ? area->activeSubWindow()->windowTitle() : QStringLiteral("none"));
    const QList<QMdiSubWindow*> stack = area->subWindowList(QMdiArea::StackingOrder);
    for (qsizetype i = stack.indexOf(const_cast<QMdiSubWindow*>(sub)) + 1; i < stack.size(); ++i)
        if (stack[i]->isVisible() && stack[i]->geometry().intersects(sub->geometry()))
            return QStringLiteral("%1 is covered by %2").arg(sub->windowTitle(), stack[i]->windowTitle());
    return {};
}

} // namespace rln::test

namespace rln::test {

// The widget tree under w with each widget's size and least size, for
// looking into a fault.
inline QString sizeTree(const QWidget* w, int depth = 0)
{
    QString out = QString(depth * 2, QLatin1Char(' '))
                  + QStringLiteral("%1 %2 least %3 %4\n")
                        .arg(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName(),
                             sizeText(w->size()), sizeText(w->minimumSizeHint()), sizeText(w->minimumSize()));
    for (const QWidget* c : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (c->isVisible())
            out += sizeTree(c, depth + 1);
    return out;
}

} // namespace rln::test

namespace rln::test {

// Why the child window holding contents is not shown maximised and whole in
// its area: it was restored, or its frame reaches past what the area shows.
inline QStringList notMaximisedWhole(const QMdiArea* area, const QWidget* contents)
{
    const QMdiSubWindow* sub = nullptr;
    for (const QMdiSubWindow* s : area->subWindowList())
        if (s->widget() == contents)
            sub = s;
    if (!sub || !sub->isVisible())
        return {QStringLiteral("%1 is not shown").arg(contents->objectName())};
    QStringList faults;
    if (!sub->isMaximized())
        faults << QStringLiteral("\"%1\" is no longer maximised (%2, least %3)")
                      .arg(sub->windowTitle(), sizeText(sub->size()), sizeText(contents->minimumSizeHint()));
    if (!area->viewport()->rect().contains(sub->geometry()))
        faults << QStringLiteral("\"%1\" (%2 at %3,%4) reaches past the area (%5)")
                      .arg(sub->windowTitle(), sizeText(sub->size()))
                      .arg(sub->x())
                      .arg(sub->y())
                      .arg(sizeText(area->viewport()->size()));
    return faults;
}

} // namespace rln::test

namespace rln::test {

// Why a child window is not in view in its area: its title bar, and as much
// of it as the area's viewport holds, show there without scrolling. (A
// child that is merely reachable through a scroll bar is not shown.) Judged
// from the frame's place in the viewport, which the offscreen screen keeps
// as a window system would.
inline QString notInView(const QMdiArea* area, const QMdiSubWindow* sub)
{
    const QRect shown = area->viewport()->rect();
    const QRect frame = sub->geometry();
    const QRect seen = frame & shown;
    QStyleOptionTitleBar option;
    option.initFrom(sub);
    const int title = sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, sub);
    // The caption starts at the frame's left edge; where the frame is wider
    // or higher than the viewport, the viewport shows its top-left part.
    const bool titleShown = frame.left() >= shown.left() && frame.top() >= shown.top()
                            && frame.top() + title - 1 <= shown.bottom();
    const bool asMuchAsHeld = seen.width() >= qMin(frame.width(), shown.width())
                              && seen.height() >= qMin(frame.height(), shown.height());
    if (titleShown && asMuchAsHeld)
        return {};
    return QStringLiteral("\"%1\" at %2,%3 %4 is not in view in the child area's %5 (%6 of it shown)")
        .arg(sub->windowTitle())
        .arg(frame.x())
        .arg(frame.y())
        .arg(sizeText(frame.size()), sizeText(shown.size()), seen.isEmpty() ? QStringLiteral("none") : sizeText(seen.size()));
}

// A button of a child's title bar (its close box unless another is
// named), in the child's own coordinates.
inline QRect titleBarButton(const QMdiSubWindow* sub, QStyle::SubControl button = QStyle::SC_TitleBarCloseButton)
{
    QStyleOptionTitleBar option;
    option.initFrom(sub);
    option.text = sub->windowTitle();
    option.titleBarFlags = sub->windowFlags();
    option.subControls = QStyle::SC_All;
    // (The frame lays its title bar out 4 px in from its sides and top.)
    option.rect = QRect(4, 4, sub->width() - 8, sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, sub) - 4);
    return sub->style()->subControlRect(QStyle::CC_TitleBar, &option, button, sub);
}

inline QRect closeBox(const QMdiSubWindow* sub) { return titleBarButton(sub); }

// Why a child is not whole in view: its frame, and with it its close box,
// reach past what the viewport shows (it is not enough that a scroll bar
// reaches it).
inline QString notWholeInView(const QMdiArea* area, const QMdiSubWindow* sub)
{
    const QRect shown = area->viewport()->rect();
    const QRect box = closeBox(sub).translated(sub->pos());
    if (shown.contains(sub->geometry()) && shown.contains(box))
        return {};
    return QStringLiteral("\"%1\" at %2,%3 %4 (its close box at %5,%6) is not whole in the viewport's %7")
        .arg(sub->windowTitle())
        .arg(sub->x())
        .arg(sub->y())
        .arg(sizeText(sub->size()))
        .arg(box.x())
        .arg(box.y())
        .arg(sizeText(shown.size()));
}

// The children an area shows, from the back to the front (minimised ones
// and closed ones left out).
inline QList<const QMdiSubWindow*> shownChildren(const QMdiArea* area)
{
    QList<const QMdiSubWindow*> shown;
    for (const QMdiSubWindow* sub : area->subWindowList(QMdiArea::StackingOrder))
        if (sub->isVisible() && !sub->isMinimized())
            shown << sub;
    return shown;
}

// The faults of the child in front: it is the active one, and in view.
inline QStringList frontFaults(const QMdiArea* area)
{
    QStringList faults;
    const QList<const QMdiSubWindow*> shown = shownChildren(area);
    if (shown.isEmpty())
        return faults;
    const QMdiSubWindow* active = area->activeSubWindow();
    if (!active) {
        faults << QStringLiteral("no child is active; \"%1\" is in front").arg(shown.last()->windowTitle());
        return faults;
    }
    if (shown.last() != active)
        faults << QStringLiteral("\"%1\" is in front, the active child \"%2\" behind it")
                      .arg(shown.last()->windowTitle(), active->windowTitle());
    if (const QString out = notInView(area, active); !out.isEmpty())
        faults << QStringLiteral("the active child: ") + out;
    return faults;
}

// The title bars that a child in front of them covers, as a cascade must
// not (a maximised child in front covers all by its nature), among the
// children given from the back to the front, or among those an area shows.
inline QStringList coveredTitles(const QList<const QMdiSubWindow*>& shown)
{
    QStringList faults;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        QStyleOptionTitleBar option;
        option.initFrom(shown[i]);
        const QRect frame = shown[i]->geometry();
        const QRect title(frame.topLeft(),
                          QSize(frame.width(), shown[i]->style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, shown[i])));
        for (qsizetype j = i + 1; j < shown.size(); ++j)
            if (!shown[j]->isMaximized() && shown[j]->geometry().intersects(title))
                faults << QStringLiteral("\"%1\" covers the title bar of \"%2\"").arg(shown[j]->windowTitle(), shown[i]->windowTitle());
    }
    return faults;
}

inline QStringList coveredTitles(const QMdiArea* area) { return coveredTitles(shownChildren(area)); }

// The gaps between tiled children, in one line or in several: the room a
// closed child left that the others did not take. Tiles that do not overlap
// cover the rectangle they span.
inline QStringList tileGaps(const QMdiArea* area)
{
    QRect all;
    qint64 covered = 0;
    for (const QMdiSubWindow* sub : shownChildren(area)) {
        all |= sub->geometry();
        covered += qint64(sub->width()) * sub->height();
    }
    if (all.isNull() || covered >= qint64(all.width()) * all.height())
        return {};
    return {QStringLiteral("the tiled children leave gaps: they span %1 but cover %2 px of it")
                .arg(sizeText(all.size()))
                .arg(covered)};
}

// The empty band an area scrolls to above or left of all its children: an
// arrangement that did not start at the area's top-left corner, or room a
// closed child did not give back.
inline QStringList emptyBand(const QMdiArea* area)
{
    QRect all;
    for (const QMdiSubWindow* sub : shownChildren(area))
        all |= sub->geometry();
    if (all.isNull())
        return {};
    // The area scrolls as far as its scroll bars' least values.
    const int left = all.left() + area->horizontalScrollBar()->value() - area->horizontalScrollBar()->minimum();
    const int top = all.top() + area->verticalScrollBar()->value() - area->verticalScrollBar()->minimum();
    if (left <= 0 && top <= 0)
        return {};
    return {QStringLiteral("the children start %1 px from the area's left edge and %2 px from its top: an empty band")
                .arg(left)
                .arg(top)};
}

} // namespace rln::test

namespace rln::test {

// Side by side or one above the other, no child covers another.
inline QStringList overlaps(const QList<const QMdiSubWindow*>& subs)
{
    QStringList faults;
    for (int i = 0; i < subs.size(); ++i)
        for (int j = i + 1; j < subs.size(); ++j)
            if (subs[i]->geometry().intersects(subs[j]->geometry()))
                faults << QStringLiteral("\"%1\" and \"%2\" overlap").arg(subs[i]->windowTitle(), subs[j]->windowTitle());
    return faults;
}

inline QStringList overlaps(const QMdiArea* area) { return overlaps(shownChildren(area)); }

// Waits for the layouts to settle and for a window to show whole: the
// faults that are left after the wait.
inline QStringList settledFaults(const std::function<QStringList()>& faultsNow, int timeoutMs)
{
    // What the last step posted (a scroll bar shown or hidden) is done first.
    QCoreApplication::processEvents();
    QStringList faults = faultsNow();
    QDeadlineTimer deadline(timeoutMs);
    while (!faults.isEmpty() && !deadline.hasExpired()) {
        QTest::qWait(20);
        faults = faultsNow();
    }
    return faults;
}

// A part of a scroll bar as its style draws it.
inline QRect barPart(const QScrollBar* bar, QStyle::SubControl part)
{
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    if (bar->orientation() == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = bar->invertedAppearance();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
}

} // namespace rln::test
