// The layout of the main window: the panels on its left edge, the tree
// panel's width and its splitter, the arrangement of the child windows and
// the View and Windows menus.
#include "console/clienttreewidget.h"
#include "console/mainengine.h"
#include "console/mainwindow.h"
#include "data/globals.h"
#include "data/options.h"
#include "data/value.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <algorithm>
#include <climits>
#include <optional>
#include <vector>

namespace rln {

namespace {

// The height of the child's title bar, as its style draws that bar.
int titleBarHeight(const QMdiSubWindow* sub)
{
    QStyleOptionTitleBar option;
    option.initFrom(sub);
    return sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, sub);
}

// How far in from the frame's sides a child window lays out its title bar.
constexpr int kTitleBarBorder = 4;

// Layout steps ignore a value a control refuses and go on.
template <typename F>
void ignoring(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        data::takeError(e);
        data::gErr.clear();
    }
}

constexpr double kTwipsPerPixel = 15.0;

// Lengths along one line that give each window at least its least length
// and share the rest equally; where the line is too short for the least
// lengths together, each gets its least and the whole is longer.
QList<int> shareLine(int span, const QList<int>& least)
{
    const int n = int(least.size());
    QList<bool> atLeast(n, false);
    int free = n;
    int rest = span;
    // A window whose least length is more than an equal share of what the
    // others leave takes its least; the others share again.
    for (bool again = true; again && free > 0;) {
        again = false;
        const int share = rest / free;
        for (int i = 0; i < n; ++i)
            if (!atLeast[i] && least[i] > share) {
                atLeast[i] = true;
                rest -= least[i];
                --free;
                again = true;
            }
    }
    QList<int> lengths(n);
    int k = 0;
    for (int i = 0; i < n; ++i) {
        if (atLeast[i]) {
            lengths[i] = least[i];
            continue;
        }
        lengths[i] = qMax(0, rest) * (k + 1) / free - qMax(0, rest) * k / free;
        ++k;
    }
    return lengths;
}

// The windows of one line after the other, in order, each line holding
// those whose least lengths fit along the span together (a window longer
// than the span alone on its line): their indexes, line by line.
QList<QList<int>> wrapLines(const QList<int>& least, int span)
{
    QList<QList<int>> lines;
    int used = 0;
    for (int i = 0; i < least.size(); ++i) {
        if (lines.isEmpty() || used + least[i] > span) {
            lines.append(QList<int>());
            used = 0;
        }
        lines.last() << i;
        used += least[i];
    }
    return lines;
}

// A tiling that holds windows of these least sizes, in their order, in an
// area of that size, where lines of them cannot: the area cut in two, again
// and again, each part holding the windows next to each other in the
// order. Each part keeps the least sizes that some cutting of it needs
// (those no other beats on both sides, and only those the area holds).
class Cutting {
public:
    Cutting(const QList<QSize>& least, QSize area) : m_least(least), m_area(area), m_n(int(least.size()))
    {
        m_parts.resize(size_t(m_n) * size_t(m_n + 1));
        for (int length = 1; length <= m_n; ++length)
            for (int from = 0; from + length <= m_n; ++from)
                fill(from, from + length);
    }

    // Whether the area holds the windows; then their places, filling it.
    bool holds() const { return !parts(0, m_n).empty(); }
    QList<QRect> places() const
    {
        QList<QRect> out(m_n);
        const std::vector<Part>& whole = parts(0, m_n);
        // The cutting that fills the area most evenly.
        const auto share = [this](const Part& p) {
            return qMax(double(p.size.width()) / m_area.width(), double(p.size.height()) / m_area.height());
        };
        const auto best = std::min_element(whole.begin(), whole.end(),
                                           [&](const Part& a, const Part& b) { return share(a) < share(b); });
        place(0, m_n, int(best - whole.begin()), QRect(QPoint(0, 0), m_area), out);
        return out;
    }

private:
    struct Part {
        QSize size;
        int cut = -1;          // the first window of the second half; -1: one window
        bool sideBySide = false;
        int first = 0;         // the halves' own parts
        int second = 0;
    };

    std::vector<Part>& parts(int from, int to) { return m_parts[size_t(from) * size_t(m_n + 1) + size_t(to)]; }
    const std::vector<Part>& parts(int from, int to) const { return m_parts[size_t(from) * size_t(m_n + 1) + size_t(to)]; }

    void fill(int from, int to)
    {
        std::vector<Part>& out = parts(from, to);
        const auto keep = [&](const Part& p) {
            if (p.size.width() > m_area.width() || p.size.height() > m_area.height())
                return;
            for (const Part& o : out)
                if (o.size.width() <= p.size.width() && o.size.height() <= p.size.height())
                    return;
            out.erase(std::remove_if(out.begin(), out.end(),
                                     [&](const Part& o) {
                                         return p.size.width() <= o.size.width() && p.size.height() <= o.size.height();
                                     }),
                      out.end());
            out.push_back(p);
        };
        if (to - from == 1) {
            keep(Part{m_least[from]});
            return;
        }
        for (int cut = from + 1; cut < to; ++cut) {
            const std::vector<Part>& a = parts(from, cut);
            const std::vector<Part>& b = parts(cut, to);
            for (int i = 0; i < int(a.size()); ++i)
                for (int j = 0; j < int(b.size()); ++j) {
                    const QSize x = a[size_t(i)].size;
                    const QSize y = b[size_t(j)].size;
                    keep(Part{QSize(x.width() + y.width(), qMax(x.height(), y.height())), cut, true, i, j});
                    keep(Part{QSize(qMax(x.width(), y.width()), x.height() + y.height()), cut, false, i, j});
                }
        }
    }

    // The halves cut the same way one after the other make one line, which
    // shares its length as a tiling's line does.
    struct Piece {
        int from, to, part;
    };
    void line(int from, int to, int part, bool sideBySide, QList<Piece>& pieces) const
    {
        const Part& p = parts(from, to)[size_t(part)];
        if (p.cut < 0 || p.sideBySide != sideBySide) {
            pieces.append({from, to, part});
            return;
        }
        line(from, p.cut, p.first, sideBySide, pieces);
        line(p.cut, to, p.second, sideBySide, pieces);
    }

    void place(int from, int to, int part, const QRect& room, QList<QRect>& out) const
    {
        const Part& p = parts(from, to)[size_t(part)];
        if (p.cut < 0) {
            out[from] = room;
            return;
        }
        QList<Piece> pieces;
        line(from, to, part, p.sideBySide, pieces);
        QList<int> least;
        for (const Piece& piece : std::as_const(pieces)) {
            const QSize size = parts(piece.from, piece.to)[size_t(piece.part)].size;
            least << (p.sideBySide ? size.width() : size.height());
        }
        const QList<int> lengths = shareLine(p.sideBySide ? room.width() : room.height(), least);
        int at = p.sideBySide ? room.left() : room.top();
        for (int k = 0; k < pieces.size(); ++k) {
            const QRect sub = p.sideBySide ? QRect(at, room.top(), lengths[k], room.height())
                                           : QRect(room.left(), at, room.width(), lengths[k]);
            place(pieces[k].from, pieces[k].to, pieces[k].part, sub, out);
            at += lengths[k];
        }
    }

    QList<QSize> m_least;
    QSize m_area;
    int m_n;
    std::vector<std::vector<Part>> m_parts;
};

// Beyond this many children the cutting is not looked for: they are too
// many for an area to hold whole.
constexpr int kMostCut = 12;

// The places of tiles of these least sizes, in their order (the first at
// the area's corner), as the arrangement lays them out in an area of that
// size; held: whether the area holds them all whole, none reaching past it.
QList<QRect> tilePlaces(const QList<QSize>& least, QSize area, int bar, int arrangement, bool* held = nullptr)
{
    const int n = int(least.size());
    QList<QRect> places(n);
    if (held)
        *held = false;
    // Side by side (one above the other) in one line where the area holds
    // them so; else in lines that the area holds, rows of children side by
    // side or columns of children one above the other, the arrangement's
    // own way first: every child whole in the area, its close box in view.
    const auto gridFor = [&](bool sideBySide) -> std::optional<QList<QList<int>>> {
        QList<int> along;
        for (const QSize& l : std::as_const(least))
            along << (sideBySide ? l.width() : l.height());
        const QList<QList<int>> lines = wrapLines(along, sideBySide ? area.width() : area.height());
        int deep = 0;
        for (const QList<int>& line : lines) {
            int length = 0;
            int lineDeep = 0;
            for (int i : line) {
                length += along[i];
                lineDeep = qMax(lineDeep, sideBySide ? least[i].height() : least[i].width());
            }
            if (length > (sideBySide ? area.width() : area.height()))
                return std::nullopt;
            deep += lineDeep;
        }
        if (deep > (sideBySide ? area.height() : area.width()))
            return std::nullopt;
        return lines;
    };
    const bool ownWay = arrangement == 2;
    bool sideBySide = ownWay;
    std::optional<QList<QList<int>>> grid = gridFor(sideBySide);
    if (!grid) {
        sideBySide = !ownWay;
        grid = gridFor(sideBySide);
    }
    if (grid) {
        QList<int> lineDeep;
        for (const QList<int>& line : std::as_const(*grid)) {
            int deep = 0;
            for (int i : line)
                deep = qMax(deep, sideBySide ? least[i].height() : least[i].width());
            lineDeep << deep;
        }
        const QList<int> depths = shareLine(sideBySide ? area.height() : area.width(), lineDeep);
        int across = 0;
        for (int k = 0; k < grid->size(); ++k) {
            const QList<int>& line = (*grid)[k];
            QList<int> along;
            for (int i : line)
                along << (sideBySide ? least[i].width() : least[i].height());
            const QList<int> lengths = shareLine(sideBySide ? area.width() : area.height(), along);
            int at = 0;
            for (int j = 0; j < line.size(); ++j) {
                places[line[j]] = sideBySide ? QRect(at, across, lengths[j], depths[k]) : QRect(across, at, depths[k], lengths[j]);
                at += lengths[j];
            }
            across += depths[k];
        }
        if (held)
            *held = true;
        return places;
    }
    // Where no lines hold them, the area cut in parts that hold them.
    if (n <= kMostCut) {
        const Cutting cutting(least, area);
        if (cutting.holds()) {
            if (held)
                *held = true;
            return cutting.places();
        }
    }
    // Where nothing holds them, one line of the arrangement's own way that
    // the area scrolls along.
    const bool stacked = arrangement == 1; // one above the other, else side by side
    QList<int> along;
    for (const QSize& l : std::as_const(least))
        along << (stacked ? l.height() : l.width());
    const int span = stacked ? area.height() : area.width();
    int across = stacked ? area.width() : area.height();
    const QList<int> lengths = shareLine(span, along);
    int total = 0;
    for (int l : lengths)
        total += l;
    // Where the line is longer than the area, its scroll bar takes room across.
    if (total > span)
        across -= bar;
    int at = 0;
    for (int i = 0; i < n; ++i) {
        const int wide = qMax(across, stacked ? least[i].width() : least[i].height());
        places[i] = stacked ? QRect(0, at, wide, lengths[i]) : QRect(at, 0, lengths[i], wide);
        at += lengths[i];
    }
    return places;
}

// The property that holds the place a tiling gave a child, in the area's
// own coordinates (its viewport's plus the scroll bars' values), and the
// tiling's number: View Data tiles by its own, whatever the stored
// arrangement.
constexpr char kTilePlace[] = "rlnTilePlace";
constexpr char kTiling[] = "rlnTiling";
// The tiling of a tile the operator maximised where it lay.
constexpr char kMaximisedTile[] = "rlnMaximisedTile";

} // namespace

int frmMDIMain::toPixels(double twips) { return int(std::lround(twips / kTwipsPerPixel)); }

double frmMDIMain::toTwips(int pixels) { return pixels * kTwipsPerPixel; }

int frmMDIMain::panelWidth(QWidget* panel) const
{
    if (panel == picTree)
        return m_nTreeWidth;
    return int(roundHalfEven(toTwips(panel->width())));
}

double frmMDIMain::clientWidth() const { return toTwips(clientArea->width()); }

double frmMDIMain::clientHeight() const { return toTwips(clientArea->height()); }

double frmMDIMain::outerWidth() const { return toTwips(frameGeometry().width()); }

void frmMDIMain::setOuterWidth(double twips)
{
    // The window's least size follows the panels shown just now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (layout())
        layout()->activate();
    const int frame = frameGeometry().width() - width();
    resize(qMax(1, toPixels(twips) - frame), height());
}

QSize frmMDIMain::leastSize(const QMdiSubWindow* sub)
{
    // The contents' least size in the frame; the frame's own least size
    // (its title bar's buttons) where that is more.
    QSize least = sub->minimumSizeHint();
    if (const QWidget* contents = sub->widget()) {
        const int frame = sub->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, sub);
        const int title = sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, sub);
        least = least.expandedTo(contents->minimumSizeHint() + QSize(2 * frame, title + frame));
    }
    // The title bar holds the caption whole, in the font the frame paints it
    // with (the platform's title bar font, bold while active), in the bar
    // the frame lays out 4 px in from each side.
    QStyleOptionTitleBar title;
    title.initFrom(sub);
    title.text = sub->windowTitle();
    title.titleBarFlags = sub->windowFlags();
    title.subControls = QStyle::SC_All;
    title.rect = QRect(0, 0, least.width() - 2 * kTitleBarBorder,
                       sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, &title, sub));
    const QRect label = sub->style()->subControlRect(QStyle::CC_TitleBar, &title, QStyle::SC_TitleBarLabel, sub);
    QFont bold = QApplication::font("QMdiSubWindowTitleBar");
    bold.setBold(true);
    const int needs = QFontMetrics(bold).horizontalAdvance(title.text) + 4;
    least.rwidth() += qMax(0, needs - label.width());
    return least;
}

void frmMDIMain::placePanels()
{
    if (!clientArea)
        return;
    fitPanelWidths();
    applyTreeWidth();
    layout_setting_frames();
}

void frmMDIMain::applyTreeWidth()
{
    if (picTree->isHidden())
        return;
    const QList<int> sizes = clientArea->sizes();
    const int room = sizes.size() == 2 && sizes[0] + sizes[1] > 0 ? sizes[0] + sizes[1]
                                                                  : clientArea->width() - clientArea->handleWidth();
    if (room <= 0)
        return; // not laid out yet: the first resize gives it its width
    const int tree = toPixels(m_nTreeWidth);
    if (sizes.value(0) != tree)
        clientArea->setSizes({tree, qMax(0, room - tree)});
}

void frmMDIMain::MDIForm_Resize()
{
    if (isMinimized() || !clientArea)
        return;
    const COptions& o = data::gOptions();
    ignoring([&] { applyTreeWidth(); });
    ignoring([&] { HScroll1->setValue(int(roundHalfEven(m_nTreeWidth))); });
    ignoring([&] {
        if (!((o.DisplayGraphData() || o.GraphOn()) && o.DisplayClientTree()))
            return;
        // The tree takes a third of what the window's width changed by. The
        // window's first layout is where that starts from: a third of the
        // whole width at every start made the tree, and the stored width,
        // grow from one start to the next. A window placed narrower than it
        // was stored (on a smaller screen) changed by that much: the tree
        // stored with it would leave the children no room.
        double last = m_lastClientWidth;
        if (last <= 0 && m_narrowedAtLoad > 0)
            last = clientWidth() + m_narrowedAtLoad;
        if (last > 0) {
            const double grown = HScroll1->value() + roundHalfEven((clientWidth() - last) / 3.0);
            if (grown >= HScroll1->minimum() && grown <= HScroll1->maximum())
                HScroll1->setValue(int(grown));
        }
        if (panelWidth(picTree) + panelWidth(picControl) + 200 > outerWidth())
            HScroll1->setValue(int(roundHalfEven(0.66 * HScroll1->value())));
    });
    m_lastClientWidth = roundHalfEven(clientWidth());
    m_narrowedAtLoad = 0;
    if (!o.DisplayOneAct())
        arrangeChildren(m_nArrange);
}

void frmMDIMain::HScroll1_Change()
{
    ignoring([&] {
        if (HScroll1->value() > 100)
            m_nTreeWidth = HScroll1->value();
    });
    ignoring([&] { applyTreeWidth(); });
    arrangeChildren(m_nArrange);
}

// ---------------------------------------------------------------------------
// Arrangement of the child windows

void frmMDIMain::arrangeChildren(int arrangement, bool asked)
{
    if (arrangement < 0 || arrangement > 2)
        return; // no such arrangement here
    // The children from the back to the front: a cascade lays them out in
    // this order, the tiles from the front (the platform's order), so that
    // the child in front lies at the area's corner.
    QList<QMdiSubWindow*> windows;
    for (QMdiSubWindow* sub : mdiArea->subWindowList(QMdiArea::StackingOrder)) {
        if (!sub->isVisible() || sub->isMinimized())
            continue;
        // A maximised child keeps the whole area until the operator asks for
        // all of them to be arranged.
        if (sub->isMaximized() && !asked)
            return;
        windows << sub;
    }
    // Restoring a child makes it the active one: the active one stays.
    // Arranged with the others, a child keeps the place the arrangement gave
    // it until the operator maximises it: so does one that was to take the
    // area once it fitted there (a dialog opened in an area too small for
    // it, as at a start on a small place), which the next widening of the
    // window maximised over all the others.
    QMdiSubWindow* active = mdiArea->activeSubWindow();
    if (asked)
        for (QMdiSubWindow* sub : std::as_const(windows)) {
            if (sub->isMaximized())
                setMaximisedByLayout(sub, false);
            sub->setProperty(kKeepsMaximised, false);
        }
    if (active && active != mdiArea->activeSubWindow())
        mdiArea->setActiveSubWindow(active);
    if (windows.isEmpty())
        return;
    // The child that ends in front: the active one, else the one in front now.
    QMdiSubWindow* front = windows.contains(active) ? active : windows.last();
    windows.move(windows.indexOf(front), windows.size() - 1);
    // An arrangement starts at the area's top-left corner, wherever the
    // area was scrolled to: at the scroll bars' zero the children placed
    // from the viewport's corner leave no empty band above or left of them.
    // The view stays there: the child in front lies in it.
    mdiArea->horizontalScrollBar()->setValue(0);
    mdiArea->verticalScrollBar()->setValue(0);
    layOutChildren(windows, arrangement);
    bringForward(front);
}

void frmMDIMain::arrangeBehind(QMdiSubWindow* maximised, int arrangement)
{
    if (arrangement < 0 || arrangement > 2)
        return;
    QList<QMdiSubWindow*> behind;
    for (QMdiSubWindow* sub : mdiArea->subWindowList(QMdiArea::StackingOrder)) {
        if (sub == maximised)
            break;
        if (sub->isVisible() && !sub->isMinimized() && !sub->isMaximized())
            behind << sub;
    }
    if (behind.isEmpty())
        return;
    // (The area does not scroll while a child keeps it maximised: the
    // viewport's corner is the area's.)
    layOutChildren(behind, arrangement);
    // A cascade raised them in their order: they go back under the
    // maximised child in that order.
    for (QMdiSubWindow* sub : std::as_const(behind))
        sub->stackUnder(maximised);
}

void frmMDIMain::layOutChildren(QList<QMdiSubWindow*> windows, int arrangement)
{
    const QSize area = mdiArea->maximumViewportSize();
    const int bar = mdiArea->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, mdiArea);
    const int n = int(windows.size());
    QList<QSize> least;
    for (QMdiSubWindow* sub : std::as_const(windows))
        least << leastSize(sub);
    // The place each is given, in the area's own coordinates: a tile that
    // still lies there when another closes takes back its room.
    const QPoint scrolled(mdiArea->horizontalScrollBar()->value(), mdiArea->verticalScrollBar()->value());
    const auto place = [&](QMdiSubWindow* sub, const QRect& at, bool tile) {
        sub->setGeometry(at);
        sub->setProperty(kTilePlace, tile ? QVariant(at.translated(scrolled)) : QVariant());
        sub->setProperty(kTiling, tile ? QVariant(arrangement) : QVariant());
    };
    if (arrangement == 0) {
        // Each a title bar's height further in, at the size that shows its
        // contents as far as the area holds it, never under its least. The
        // child in front comes last, over no one's title bar. One that the
        // area holds, but not that far in, steps back to the area's far
        // edge: its frame and its close box stay in the area.
        const int step = mdiArea->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, windows.first());
        for (int i = 0; i < n; ++i) {
            QPoint at(i * step, i * step);
            const QSize room = (area - QSize(at.x(), at.y())).expandedTo(QSize(0, 0));
            const QSize size = windows[i]->sizeHint().boundedTo(room).expandedTo(least[i]);
            at.setX(qMax(0, qMin(at.x(), area.width() - size.width())));
            at.setY(qMax(0, qMin(at.y(), area.height() - size.height())));
            place(windows[i], QRect(at, size), false);
            windows[i]->raise();
        }
        return;
    }
    // Tiled, the child in front comes first.
    std::reverse(windows.begin(), windows.end());
    std::reverse(least.begin(), least.end());
    const QList<QRect> places = tilePlaces(least, area, bar, arrangement);
    for (int i = 0; i < n; ++i)
        place(windows[i], places[i], true);
}

void frmMDIMain::bringIntoView(QMdiSubWindow* sub)
{
    if (!sub->isVisible() || sub->isMinimized() || sub->isMaximized())
        return;
    const QList<QMdiSubWindow*> subs = mdiArea->subWindowList();
    if (std::any_of(subs.begin(), subs.end(), [](const QMdiSubWindow* s) { return s->isVisible() && s->isMaximized(); })) {
        // Over a maximised child the area shows no scroll bars: the child
        // brought up is placed inside it. The others stay where they lie,
        // behind the maximised one.
        const QRect shown = mdiArea->viewport()->rect();
        const QRect frame = sub->geometry();
        const QPoint at(qMax(shown.left(), qMin(frame.left(), shown.right() + 1 - frame.width())),
                        qMax(shown.top(), qMin(frame.top(), shown.bottom() + 1 - frame.height())));
        if (at != frame.topLeft())
            sub->move(at);
        return;
    }
    QScrollBar* across = mdiArea->horizontalScrollBar();
    QScrollBar* down = mdiArea->verticalScrollBar();
    // What the viewport shows once the scroll bars that the children need
    // are in place (the area shows and hides them a moment later).
    QSize shown = mdiArea->maximumViewportSize();
    if (down->maximum() > down->minimum())
        shown.rwidth() -= down->sizeHint().width();
    if (across->maximum() > across->minimum())
        shown.rheight() -= across->sizeHint().height();
    // How far to scroll along one side: the child's start (its title bar,
    // its caption) into view first, then as much of the rest as fits.
    const auto scrollBy = [](int start, int length, int room) {
        if (start < 0)
            return start;
        const int over = start + length - room;
        return over > 0 ? qMin(over, start) : 0;
    };
    const QRect frame = sub->geometry();
    across->setValue(across->value() + scrollBy(frame.x(), frame.width(), shown.width()));
    down->setValue(down->value() + scrollBy(frame.y(), frame.height(), shown.height()));
}

QSize frmMDIMain::roomBeside(const QMdiSubWindow* except) const
{
    // The scroll bars come where the others reach past the viewport (the
    // area counts the part scrolled away as well): each takes its room.
    QRect all(QPoint(0, 0), mdiArea->maximumViewportSize());
    const QRect full = all;
    for (const QMdiSubWindow* sub : mdiArea->subWindowList())
        if (sub != except && sub->isVisible() && !sub->isMinimized() && !sub->isMaximized())
            all |= sub->geometry();
    const int bar = mdiArea->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, mdiArea);
    QSize room = full.size();
    bool down = false;
    bool across = false;
    // (A bar taken on one side may make the other side need its bar.)
    for (int round = 0; round < 2; ++round) {
        across = all.left() < 0 || all.right() >= (down ? room.width() : full.width());
        down = all.top() < 0 || all.bottom() >= (across ? full.height() - bar : full.height());
        room = full.size() - QSize(down ? bar : 0, across ? bar : 0);
    }
    return room;
}

QRect frmMDIMain::placeInView(const QMdiSubWindow* sub, const QRect& wanted, bool clearOfTitles) const
{
    const QSize room = roomBeside(sub);
    const auto inside = [&](QPoint at) {
        return QPoint(qMax(0, qMin(at.x(), room.width() - wanted.width())),
                      qMax(0, qMin(at.y(), room.height() - wanted.height())));
    };
    const QPoint first = inside(wanted.topLeft());
    if (!clearOfTitles)
        return QRect(first, wanted.size());
    // The title bars of the others in view (not those behind a maximised
    // child, which are out of sight).
    QList<QRect> titles;
    QList<QRect> frames;
    for (const QMdiSubWindow* other : mdiArea->subWindowList(QMdiArea::StackingOrder)) {
        if (other == sub || !other->isVisible() || other->isMinimized())
            continue;
        if (other->isMaximized()) {
            titles.clear();
            frames.clear();
            continue;
        }
        titles << QRect(other->geometry().topLeft(), QSize(other->width(), titleBarHeight(other)));
        frames << other->geometry();
    }
    // Where the area put it, unless another place in view leaves more
    // title bars uncovered: the others' edges and the rows below their
    // title bars are tried, the nearest of the best taken.
    QList<int> xs{first.x(), 0, room.width() - wanted.width()};
    QList<int> ys{first.y(), 0, room.height() - wanted.height()};
    for (const QRect& frame : std::as_const(frames)) {
        xs << frame.left() << frame.right() + 1 << frame.left() - wanted.width();
        ys << frame.bottom() + 1 << frame.top() - wanted.height();
    }
    for (const QRect& title : std::as_const(titles))
        ys << title.bottom() + 1;
    QPoint best = first;
    int bestCovered = INT_MAX;
    int bestDistance = INT_MAX;
    for (int x : std::as_const(xs))
        for (int y : std::as_const(ys)) {
            const QPoint at = inside(QPoint(x, y));
            const QRect frame(at, wanted.size());
            const int covered = int(std::count_if(titles.begin(), titles.end(),
                                                  [&](const QRect& title) { return title.intersects(frame); }));
            const int distance = (at - first).manhattanLength();
            if (covered < bestCovered || (covered == bestCovered && distance < bestDistance)) {
                best = at;
                bestCovered = covered;
                bestDistance = distance;
            }
        }
    return QRect(best, wanted.size());
}

bool frmMDIMain::inView(const QMdiSubWindow* sub) const
{
    // Its title bar and as much of it as the viewport holds are shown.
    const QRect shown = mdiArea->viewport()->rect();
    const QRect frame = sub->geometry();
    const QRect seen = frame & shown;
    const int title = titleBarHeight(sub);
    return frame.left() >= shown.left() && frame.top() >= shown.top() && frame.top() + title - 1 <= shown.bottom()
           && seen.width() >= qMin(frame.width(), shown.width()) && seen.height() >= qMin(frame.height(), shown.height());
}

int frmMDIMain::tilingAtItsPlace(const QMdiSubWindow* sub) const
{
    const QVariant tile = sub->property(kTilePlace);
    const QPoint scrolled(mdiArea->horizontalScrollBar()->value(), mdiArea->verticalScrollBar()->value());
    return tile.isValid() && tile.toRect() == sub->geometry().translated(scrolled) ? sub->property(kTiling).toInt() : 0;
}

int frmMDIMain::liesTiled(const QMdiSubWindow* sub) const
{
    if (!sub->isVisible() || sub->isMinimized())
        return 0;
    // A tile the operator maximised still has its band among the others.
    if (sub->isMaximized())
        return sub->property(kMaximisedTile).toInt();
    return tilingAtItsPlace(sub);
}

void frmMDIMain::childStateChanging(QMdiSubWindow* sub, Qt::WindowStates before)
{
    const bool was = before.testFlag(Qt::WindowMaximized);
    if (was && !sub->isMaximized())
        sub->setProperty(kMaximisedTile, QVariant());
    // Told before the frame takes the whole area, it lies where it lay.
    // (Qt may tell the change again once the frame has moved.)
    else if (!was && sub->isMaximized() && !sub->property(kMaximisedTile).isValid())
        sub->setProperty(kMaximisedTile, tilingAtItsPlace(sub));
}

void frmMDIMain::giveBackRoom(int tiling)
{
    QList<QMdiSubWindow*> shown;
    QRect all;
    bool maximised = false;
    for (QMdiSubWindow* sub : mdiArea->subWindowList(QMdiArea::StackingOrder)) {
        if (!sub->isVisible() || sub->isMinimized())
            continue;
        shown << sub;
        all |= sub->geometry();
        maximised = maximised || sub->isMaximized();
    }
    if (shown.isEmpty())
        return;
    QMdiSubWindow* active = mdiArea->activeSubWindow();
    if ((tiling == 1 || tiling == 2) && !maximised) {
        // A tile closed: the tiles left share the area again, its band
        // among them, and the view stays where it was, as far as the
        // children still reach. A child the operator moved or that opened
        // over the tiles stays where it lies.
        QList<QMdiSubWindow*> tiles;
        for (QMdiSubWindow* sub : std::as_const(shown))
            if (liesTiled(sub) == tiling)
                tiles << sub;
        if (!tiles.isEmpty()) {
            // In the order they lie along their lines (the arrangement laid
            // them out from the front, but a click on one since then took
            // it to the front): each keeps its place among the others.
            // Where the area holds them only in the order of the stack, as
            // the arrangement would lay them out, in that order.
            QList<QMdiSubWindow*> lying = tiles;
            const bool rows = tiling == 2;
            std::sort(lying.begin(), lying.end(), [rows](const QMdiSubWindow* a, const QMdiSubWindow* b) {
                const QPoint p = a->pos();
                const QPoint q = b->pos();
                return rows ? std::pair(p.y(), p.x()) < std::pair(q.y(), q.x()) : std::pair(p.x(), p.y()) < std::pair(q.x(), q.y());
            });
            const auto held = [&](const QList<QMdiSubWindow*>& frontFirst) {
                QList<QSize> least;
                for (const QMdiSubWindow* sub : frontFirst)
                    least << leastSize(sub);
                bool whole = false;
                tilePlaces(least, mdiArea->maximumViewportSize(),
                           mdiArea->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, mdiArea), tiling, &whole);
                return whole;
            };
            QList<QMdiSubWindow*> stacked = tiles;
            std::reverse(stacked.begin(), stacked.end());
            if (held(lying) || !held(stacked))
                tiles = lying;
            else
                tiles = stacked;
            // (Laid out from the back to the front: the first last.)
            std::reverse(tiles.begin(), tiles.end());
            QScrollBar* across = mdiArea->horizontalScrollBar();
            QScrollBar* down = mdiArea->verticalScrollBar();
            const QPoint view(across->value(), down->value());
            across->setValue(0);
            down->setValue(0);
            layOutChildren(tiles, tiling);
            across->setValue(view.x());
            down->setValue(view.y());
            // The child in front is the active one, in view: the foremost
            // in view (the active one, where it is). Tiles lie side by
            // side: their order shows only in which of them is active.
            QMdiSubWindow* front = nullptr;
            for (QMdiSubWindow* sub : std::as_const(shown))
                if (inView(sub))
                    front = sub;
            bringForward(front ? front : shown.last());
            return;
        }
    }
    // The band above or left of all the children, as far as the area
    // scrolls: the room of a child that closed at the corner.
    const QPoint band(qMax(0, all.left() + mdiArea->horizontalScrollBar()->value() - mdiArea->horizontalScrollBar()->minimum()),
                      qMax(0, all.top() + mdiArea->verticalScrollBar()->value() - mdiArea->verticalScrollBar()->minimum()));
    if (!maximised && !band.isNull())
        for (QMdiSubWindow* sub : std::as_const(shown))
            sub->move(sub->pos() - band);
    // The child now in front becomes the active one: raising another (the
    // one the area took up) would lay it over the title bars and close
    // boxes of those in front of it.
    bringForward(maximised && shown.contains(active) ? active : shown.last());
}

void frmMDIMain::setMaximisedByLayout(QMdiSubWindow* sub, bool maximised)
{
    sub->setProperty(kLayoutMaximised, maximised);
    if (maximised)
        sub->showMaximized();
    else
        sub->showNormal();
}

void frmMDIMain::keepMaximisedWhole()
{
    const QSize area = mdiArea->maximumViewportSize();
    for (QMdiSubWindow* sub : mdiArea->subWindowList()) {
        if (!sub->isVisible() || sub->isMinimized() || !sub->property(kKeepsMaximised).toBool() || !sub->widget())
            continue;
        const QSize least = sub->widget()->minimumSizeHint();
        const bool fits = area.width() >= least.width() && area.height() >= least.height();
        if (sub->isMaximized() && !fits) {
            // Squeezed, it would cut its contents: it is shown whole, at
            // its least size, and the area scrolls.
            setMaximisedByLayout(sub, false);
            sub->setGeometry(QRect(QPoint(0, 0), sub->sizeHint().boundedTo(area).expandedTo(leastSize(sub))));
        } else if (!sub->isMaximized() && fits) {
            setMaximisedByLayout(sub, true);
        }
    }
}

void frmMDIMain::set_child_windowstate(int state)
{
    for (QWidget* w : childForms()) {
        if (!restoredByCascade(w))
            continue;
        QMdiSubWindow* sub = subWindowOf(w);
        if (!sub)
            continue;
        switch (state) {
        case 1: sub->showMinimized(); break;
        case 2: sub->showMaximized(); break;
        default: sub->showNormal(); break;
        }
    }
}

void frmMDIMain::arrange_cascade(bool asked)
{
    set_child_windowstate(0);
    arrangeChildren(0, asked);
    m_nArrange = 0;
}

void frmMDIMain::arrange_tile_horizontal(bool asked)
{
    arrangeChildren(1, asked);
    m_nArrange = 1;
}

void frmMDIMain::arrange_tile_vertical(bool asked)
{
    arrangeChildren(2, asked);
    m_nArrange = 2;
}

void frmMDIMain::mnuWindowsArrange_Click(int index, bool asked)
{
    switch (index) {
    case 0: arrange_cascade(asked); break;
    case 1: arrange_tile_horizontal(asked); break;
    case 2: arrange_tile_vertical(asked); break;
    default: return;
    }
    for (int i = 0; i < mnuWindowsArrange.size(); ++i)
        mnuWindowsArrange[i]->setChecked(i == index);
}

void frmMDIMain::calc_layout_width()
{
    ignoring([&] {
        const COptions& o = data::gOptions();
        if (isMinimized() || isMaximized() || o.DisplayGraphData() || o.GraphOn())
            return;
        // The splitter's handle stands between the tree and the rest.
        const double width = (o.DisplayClientTree() ? panelWidth(picTree) + toTwips(clientArea->handleWidth()) : 0)
                             + (o.DisplayControlPanel() ? panelWidth(picControl) : 0) + 50;
        setOuterWidth(width);
        // The area is left a few pixels: the next child that opens widens it.
        m_fittedToPanels = true;
    });
}

// ---------------------------------------------------------------------------
// The View menu

void frmMDIMain::mnuViewClientOnly_Click()
{
    COptions& o = data::gOptions();
    mnuViewClientOnly->setChecked(true);
    picTree->show();
    mnuViewClientAll->setChecked(false);
    mnuViewClientNone->setChecked(false);
    o.setDisplayCliViewAll(mnuViewClientAll->isChecked());
    o.setDisplayClientTree(true);
    o.setChanged(true);
    placePanels();
    arrangeChildren(m_nArrange);
    RefreshClientTree();
    if (o.DisplayOneAct()) {
        o.setDisplayOneAct(false);
        bResetPanel = true;
        bResetTree = true;
        MDIForm_Activate();
    }
}

void frmMDIMain::mnuViewClientNone_Click()
{
    mnuViewClientNone->setChecked(true);
    mnuViewClientOnly->setChecked(false);
    mnuViewClientAll->setChecked(false);
    data::gOptions().setDisplayOneAct(true);
    MDIForm_Activate();
}

void frmMDIMain::mnuViewControl_Click()
{
    COptions& o = data::gOptions();
    mnuViewControl->setChecked(!mnuViewControl->isChecked());
    // The one-action layout loads no control panel: shown there, it shows
    // what is stored, and opens no window for it.
    if (mnuViewControl->isChecked() && o.DisplayOneAct()) {
        m_panelRefresh = true;
        const auto done = qScopeGuard([this] { m_panelRefresh = false; });
        init_control_panel(true);
    }
    picControl->setVisible(mnuViewControl->isChecked());
    o.setDisplayControlPanel(mnuViewControl->isChecked());
    o.setChanged(true);
    placePanels();
    arrangeChildren(m_nArrange);
}

void frmMDIMain::mnuviewData_Click()
{
    COptions& o = data::gOptions();
    mnuviewData->setChecked(!mnuviewData->isChecked());
    if (mnuviewData->isChecked()) {
        cmdData_Click();
    } else {
        unloadForm(QStringLiteral("frmDataList"));
        o.setDisplayGraphData(false);
        o.setChanged(true);
    }
    calc_layout_width();
}

void frmMDIMain::mnuviewGraphs_Click()
{
    COptions& o = data::gOptions();
    mnuviewGraphs->setChecked(!mnuviewGraphs->isChecked());
    if (mnuviewGraphs->isChecked()) {
        o.setGraphOn(true);
    } else {
        o.setGraphOn(false);
        o.setChanged(true);
    }
    redraw_and_arrange();
    // Graphs the operator turned on come up in front, in their order, the
    // first one active, and are arranged with the others (a maximised
    // dialog among them) from the area's corner, as View Data's log.
    if (mnuviewGraphs->isChecked()) {
        QList<QMdiSubWindow*> graphs;
        for (QMdiSubWindow* sub : mdiArea->subWindowList(QMdiArea::CreationOrder))
            if (sub->isVisible() && sub->widget() && sub->widget()->objectName().startsWith(QLatin1String("frmGph")))
                graphs.prepend(sub);
        for (QMdiSubWindow* graph : std::as_const(graphs))
            bringForward(graph);
        if (!graphs.isEmpty())
            mnuWindowsArrange_Click(m_nArrange, true);
    }
    calc_layout_width();
}

} // namespace rln
