#include "views/graphcontrol.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QGraphicsLayout>
#include <QGraphicsItem>
#include <QGraphicsTextItem>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QTextDocument>
#include <QMouseEvent>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace rln::views {

namespace {

// A category axis takes every label once only, and no empty one: equal
// labels (two settings at the same minute, labels the step hides) are told
// apart by zero-width spaces, which draw nothing.
constexpr QChar kZeroWidth(0x200B);

QString visibleText(QString label) { return label.remove(kZeroWidth); }

// Titles are drawn as rich text when they look like it ("<readings>" would
// vanish as a tag): they go in escaped and are read back as written.
QString unescaped(QString html)
{
    return html.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
}

constexpr double kBarWidth = 0.7;
// Significant digits of the values drawn on the bars, and the most bars
// that carry them.
constexpr int kValuePrecision = 4;
constexpr int kMostValues = 16;
// The value axis' labels.
constexpr char kValueFormat[] = "%g";

// How Qt Charts lays out a chart, as far as the room of its texts goes: an
// axis keeps 4 pixels between its line, its labels and its title and 2 round
// its title; every text has half a pixel of margin round it; the axes below
// the plot may take 0.4 of the chart's height, those beside it 0.4 of its
// width (more, and the chart squeezes them and cuts their labels).
constexpr double kLabelPadding = 4.0;
constexpr double kTitlePadding = 2.0;
constexpr double kTextMargin = 0.5;
constexpr double kAxisShare = 0.4;
// The chart's own margin round its title and axes.
constexpr int kChartMargin = 4;
// Between two upright category labels, as much as the axis keeps on either
// side of a label it cuts to its room.
constexpr double kUprightGap = 2 * kLabelPadding;
// The deepest a bar's top and side are drawn.
constexpr double kMostDepth = 14.0;
// Where the chart lays its items: the grid, the axes, the series.
constexpr double kGridZ = 2.0;
constexpr double kSeriesZ = 4.0;

} // namespace

// Draws the top and the right side of every bar in depth: painted behind the
// series (above the grid), so the bars' fronts and their value labels stay
// on top. Qt Charts draws no 3-D bars of its own, and an OpenGL view (Qt
// Data Visualization) cannot be had on every display the console runs on
// (the offscreen and virtual ones among them); this drawing works on each.
class BarDepthItem : public QGraphicsItem {
public:
    explicit BarDepthItem(GraphControl* owner) : QGraphicsItem(owner->chart()), m_owner(owner)
    {
        // Above the plot area, its shades, grid and axes; below the series.
        setZValue(3.5);
        // (Of a long row of bars only those in view are drawn.)
        setFlag(ItemUsesExtendedStyleOption);
    }
    QRectF boundingRect() const override
    {
        const double d = depth();
        return m_owner->chart()->plotArea().adjusted(0, -d - 1, d + 1, 0);
    }
    // A third of a bar's width, within 3 to 14 pixels.
    double depth() const
    {
        if (m_owner->numPoints() == 0)
            return 0.0;
        const double width = m_owner->chart()->plotArea().width() / m_owner->numPoints() * kBarWidth;
        return std::clamp(width / 3.0, 3.0, kMostDepth);
    }
    void refresh()
    {
        prepareGeometryChange();
        update();
    }
    void paint(QPainter* p, const QStyleOptionGraphicsItem* option, QWidget*) override
    {
        const double d = depth();
        const QColor top = m_owner->m_color.lighter(140);
        const QColor side = m_owner->m_color.darker(160);
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QPen(m_owner->m_color.darker(200), 0.8));
        const auto [first, end] = m_owner->m_own ? m_owner->pointsWithin(option->exposedRect)
                                                 : std::pair<int, int>(0, m_owner->numPoints());
        for (int i = first; i < end; ++i) {
            const QRectF f = m_owner->frontFace(i);
            if (f.isNull())
                continue;
            p->setBrush(top);
            p->drawPolygon(QPolygonF({f.topLeft(), f.topLeft() + QPointF(d, -d), f.topRight() + QPointF(d, -d),
                                      f.topRight()}));
            p->setBrush(side);
            p->drawPolygon(QPolygonF({f.topRight(), f.topRight() + QPointF(d, -d),
                                      f.bottomRight() + QPointF(d, -d), f.bottomRight()}));
        }
    }

private:
    GraphControl* m_owner;
};

// While the control draws the bars itself: the bars' fronts, the ticks
// under the axis' line between them and the labels the step shows (where
// the chart's series and axis lie), or the grid lines between the bars
// (under the bars and their depth, as the chart's grid lies). Each is drawn
// as the chart draws its own, and only where the view asks for it: a graph
// of every client of a long list is far wider than the screen.
class OwnBarsItem : public QGraphicsItem {
public:
    enum class Part { Bars, Grid };
    OwnBarsItem(GraphControl* owner, Part part) : QGraphicsItem(owner->chart()), m_owner(owner), m_part(part)
    {
        setZValue(part == Part::Bars ? kSeriesZ : kGridZ);
        setFlag(ItemUsesExtendedStyleOption);
    }
    QRectF boundingRect() const override { return m_owner->chart()->rect(); }
    void refresh()
    {
        prepareGeometryChange();
        update();
    }
    void paint(QPainter* p, const QStyleOptionGraphicsItem* option, QWidget*) override
    {
        const QRectF plot = m_owner->chart()->plotArea();
        const int n = int(m_owner->m_drawnValues.size());
        if (n == 0 || plot.width() <= 0)
            return;
        const auto [first, end] = m_owner->pointsWithin(option->exposedRect);
        const double share = plot.width() / n;
        // The lines between the bars (the axis draws those at the plot's
        // ends).
        const auto between = [&](const QPen& pen, double top, double bottom) {
            p->setPen(pen);
            for (int i = std::max(first, 1); i <= std::min(end, n - 1); ++i) {
                const double x = plot.left() + i * share;
                p->drawLine(QPointF(x, top), QPointF(x, bottom));
            }
        };
        if (m_part == Part::Grid) {
            between(m_owner->m_axisX->gridLinePen(), plot.top(), plot.bottom());
            return;
        }
        // Every point has its bar, an empty one of no height.
        p->save();
        p->setClipRect(plot);
        p->setPen(QPen(m_owner->m_color.darker(130), 1.0));
        p->setBrush(m_owner->m_color);
        for (int i = first; i < end; ++i)
            p->drawRect(QRectF(m_owner->ownPosition(i - kBarWidth / 2, m_owner->m_drawnValues[i]),
                               m_owner->ownPosition(i + kBarWidth / 2, 0.0))
                            .normalized());
        p->restore();
        between(m_owner->m_axisX->linePen(), plot.bottom(), plot.bottom() + kLabelPadding);

        const QFont font = m_owner->m_axisX->labelsFont();
        p->setFont(font);
        p->setPen(QPen(m_owner->m_labelsBrush, 1.0));
        const bool upright = m_owner->m_axisX->labelsAngle() != 0;
        const double ascent = QFontMetricsF(font).ascent();
        const QList<GraphControl::ShownLabel>& shown = m_owner->m_shown;
        auto it = std::lower_bound(shown.begin(), shown.end(), first,
                                   [](const GraphControl::ShownLabel& l, int i) { return l.point < i; });
        for (; it != shown.end() && it->point < end; ++it) {
            QPointF middle;
            m_owner->ownLabelBox(*it, &middle);
            p->save();
            p->translate(middle);
            if (upright)
                p->rotate(-90);
            p->drawText(QPointF(kTextMargin - it->box.width() / 2, kTextMargin - it->box.height() / 2 + ascent),
                        m_owner->m_drawnLabels[it->point]);
            p->restore();
        }
    }

private:
    GraphControl* m_owner;
    Part m_part;
};

// The bars' values, each beyond the end of its bar: above a bar that stands
// up (and above its top drawn in depth), below one that hangs down. Qt Charts
// puts every label above the bar's rectangle, which lays a negative value on
// its own bar. Each value is a text item of the chart's scene, measured as
// it is drawn; the graph shows every value, or every n-th as it steps the
// clients' labels, as far as those shown stand whole and apart.
class ValueLabelItem : public QGraphicsItem {
public:
    explicit ValueLabelItem(GraphControl* owner) : QGraphicsItem(owner->chart()), m_owner(owner)
    {
        setZValue(6);
        setFlag(ItemHasNoContents);
    }
    QRectF boundingRect() const override { return {}; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

    // The texts of the values as they stand now, and where each would be
    // drawn (in the chart's coordinates); no texts on more bars than carry
    // values.
    void place()
    {
        const int n = m_owner->numPoints() <= kMostValues ? m_owner->numPoints() : 0;
        while (m_texts.size() > n)
            delete m_texts.takeLast();
        while (m_texts.size() < n) {
            m_texts << new QGraphicsSimpleTextItem(this);
            m_texts.last()->setBrush(Qt::black);
        }
        const QFont font = m_owner->m_axisX->labelsFont();
        const double d = m_owner->barDepth();
        for (int i = 0; i < n; ++i) {
            QGraphicsSimpleTextItem* text = m_texts[i];
            const double value = m_owner->m_values[i];
            text->setFont(font);
            // An empty point carries no value.
            text->setText(i < m_owner->m_valueTexts.size() ? m_owner->m_valueTexts[i] : QString());
            const QRectF f = m_owner->frontFace(i);
            if (f.isNull()) {
                text->hide();
                continue;
            }
            const QSizeF size = text->boundingRect().size();
            const double x = f.center().x() + (value >= 0 ? d / 2 : 0) - size.width() / 2;
            const double y = value >= 0 ? f.top() - d - 2 - size.height() : f.bottom() + 2;
            text->setPos(mapFromParent(QPointF(x, y)));
        }
    }
    int count() const { return int(m_texts.size()); }
    // Where value i is drawn, in the chart's coordinates.
    QRectF box(int i) const { return mapRectToParent(m_texts[i]->mapRectToParent(m_texts[i]->boundingRect())); }
    // Shows every step-th value (0: none) that stands between top and
    // bottom (in the chart's coordinates).
    void show(int step, double top, double bottom)
    {
        for (int i = 0; i < m_texts.size(); ++i) {
            const QRectF at = box(i);
            m_texts[i]->setVisible(step > 0 && i % step == 0 && !m_owner->frontFace(i).isNull() && at.top() >= top
                                   && at.bottom() <= bottom);
        }
    }

private:
    GraphControl* m_owner;
    QList<QGraphicsSimpleTextItem*> m_texts;
};

GraphControl::GraphControl(QWidget* parent) : QChartView(new QChart, parent), m_color(QColor(0x1F, 0x5F, 0xAF))
{
    setRenderHint(QPainter::Antialiasing);
    // The chart lays itself out again within one update (the labels are
    // fitted to the plot it leaves): the view draws itself whole each time,
    // or parts of the old layout stay on the screen beside the new.
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    QChart* chart = this->chart();
    chart->legend()->hide();
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setMargins(QMargins(kChartMargin, kChartMargin, kChartMargin, kChartMargin));
    m_axisX = new QBarCategoryAxis(chart);
    // The axis would cut each label to its own bar's share, also where the
    // label step leaves the next bars without one; the graph's least size
    // gives the labels their room instead.
    m_axisX->setTruncateLabels(false);
    m_axisY = new QValueAxis(chart);
    m_ruler = new QTextDocument(this);
    m_ruler->setDocumentMargin(kTextMargin);
    // The value axis' labels take their width from the plot: the labels are
    // fitted again to what is left.
    connect(chart, &QChart::plotAreaChanged, this, [this] {
        fitLabels();
        refreshOwnItems();
    });
    m_axisY->setLabelFormat(QString::fromLatin1(kValueFormat));
    chart->addAxis(m_axisX, Qt::AlignBottom);
    chart->addAxis(m_axisY, Qt::AlignLeft);
    m_valueLabels = new ValueLabelItem(this);
    m_least = leastSize();
}

void GraphControl::setNumPoints(int n)
{
    n = std::max(0, n);
    m_values = QList<double>(n, 0.0);
    m_hasValue = QList<bool>(n, false);
    m_labels = QStringList(n, QString());
}

void GraphControl::setPoint(int i, const QString& label, double value)
{
    if (i < 1 || i > numPoints())
        return;
    m_labels[i - 1] = label;
    m_values[i - 1] = value;
    m_hasValue[i - 1] = true;
}

void GraphControl::setLabel(int i, const QString& label)
{
    if (i >= 1 && i <= numPoints())
        m_labels[i - 1] = label;
}

void GraphControl::draw()
{
    QChart* c = chart();
    c->removeAllSeries();
    m_series = nullptr;
    c->setTitle(m_graphTitle.toHtmlEscaped());
    m_axisY->setTitleText(m_valueTitle.toHtmlEscaped());
    m_axisX->setTitleText(m_categoryTitle.toHtmlEscaped());

    m_valueTexts.clear();
    for (int i = 0; i < numPoints(); ++i)
        m_valueTexts << (m_hasValue[i] ? QString::number(m_values[i], 'g', kValuePrecision) : QString());
    const bool wasOwn = m_own;
    m_own = numPoints() > kMostChartPoints;
    m_drawnValues = m_values;
    m_drawnLabels = m_labels;
    m_shown.clear();
    m_widestLabel = 0.0;
    m_labelHigh = 0.0;
    QBarSeries* series = nullptr;
    QStringList categories;
    if (m_own) {
        // The labels the step shows, measured as they are drawn; the axis
        // keeps the room of the widest (in no colour), its line and its
        // title.
        const QFont font = m_axisX->labelsFont();
        const QFontMetricsF metrics(font);
        m_labelHigh = textBox(font, QStringLiteral("0")).height();
        QString widest;
        for (int i = 0; i < numPoints(); i += m_labelStep) {
            if (m_labels[i].isEmpty())
                continue;
            const double wide = metrics.horizontalAdvance(m_labels[i]) + 2 * kTextMargin;
            m_shown << ShownLabel{i, QSizeF(wide, m_labelHigh)};
            if (wide > m_widestLabel) {
                m_widestLabel = wide;
                widest = m_labels[i];
            }
        }
        if (!wasOwn)
            m_labelsBrush = m_axisX->labelsBrush();
        m_axisX->setLabelsBrush(Qt::transparent);
        categories << (widest.isEmpty() ? QString(kZeroWidth) : widest);
    } else {
        if (wasOwn)
            m_axisX->setLabelsBrush(m_labelsBrush);
        auto* set = new QBarSet(m_graphTitle);
        set->setColor(m_color);
        set->setBorderColor(m_color.darker(130));
        for (int i = 0; i < numPoints(); ++i) {
            set->append(m_values[i]);
            QString label = i % m_labelStep == 0 ? m_labels[i] : QString();
            // The axis takes no empty category either.
            if (label.isEmpty())
                label = kZeroWidth;
            while (categories.contains(label))
                label += kZeroWidth;
            categories << label;
        }
        series = new QBarSeries;
        series->append(set);
        series->setBarWidth(kBarWidth);
        // The values are drawn beyond the bars' ends (ValueLabelItem).
        series->setLabelsVisible(false);
        c->addSeries(series);
    }
    m_axisX->clear();
    m_axisX->append(categories);
    // Without bars the axis lays out nothing, not even its title, which
    // would stand in the chart's corner over the graph's title.
    m_axisX->setTitleVisible(!categories.isEmpty());
    // Nor its line and grid: once it had categories, it kept drawing them
    // where they had stood.
    m_axisX->setLineVisible(!categories.isEmpty());
    m_axisX->setGridLineVisible(!categories.isEmpty());
    if (series) {
        series->attachAxis(m_axisX);
        series->attachAxis(m_axisY);
    }

    // The value axis always takes in 0, where the bars stand.
    double low = 0.0, high = 0.0;
    for (double v : std::as_const(m_values)) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    if (low == high)
        high = low + 1.0;
    const double room = (high - low) * 0.1;
    m_axisY->setRange(low < 0 ? low - room : 0.0, high > 0 ? high + room : 0.0);
    m_axisY->applyNiceNumbers();
    m_series = series;
    // Labels too long for the share of the chart its axis may take: the
    // control draws them (and the axis' title under them) where the graph
    // is lower so.
    m_ownLabels = false;
    m_lieFrom = leastShare(false);
    if (!m_own && !categories.isEmpty()) {
        const QFont font = m_axisX->labelsFont();
        for (int i = 0; i < numPoints(); i += m_labelStep)
            if (!m_labels[i].isEmpty())
                m_shown << ShownLabel{i, textBox(font, m_labels[i].toHtmlEscaped())};
        const QSize byAxis = leastSize();
        const double byAxisLieFrom = m_lieFrom;
        m_ownLabels = true;
        m_lieFrom = leastShare(false);
        if (leastSize().height() >= byAxis.height()) {
            m_ownLabels = false;
            m_lieFrom = byAxisLieFrom;
            m_shown.clear();
        }
    }
    m_axisX->setLabelsVisible(!m_ownLabels);
    if (m_ownLabels)
        m_axisX->setTitleVisible(false);
    fitLabels();
    refreshOwnItems();
    if (m_depth)
        static_cast<BarDepthItem*>(m_depth)->refresh();
    // Other labels and titles may need another least size. (The chart
    // view sets a least size of its own, the chart's, which would win over
    // a hint.)
    m_least = leastSize().boundedTo(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    setMinimumSize(m_least);
    ++m_draws;
}

void GraphControl::setBars3D(bool on)
{
    if (on == m_bars3D)
        return;
    m_bars3D = on;
    if (on) {
        auto* item = new BarDepthItem(this);
        m_depth = item;
        connect(chart(), &QChart::plotAreaChanged, this, [item] { item->refresh(); });
    } else {
        disconnect(chart(), &QChart::plotAreaChanged, this, nullptr);
        delete m_depth;
        m_depth = nullptr;
    }
    viewport()->update();
}

QPointF GraphControl::ownPosition(double category, double value) const
{
    const QRectF plot = chart()->plotArea();
    const double low = m_axisY->min();
    const double high = m_axisY->max();
    return QPointF(plot.left() + (category + 0.5) * plot.width() / std::max<qsizetype>(1, m_drawnValues.size()),
                   plot.bottom() - (high > low ? (value - low) / (high - low) * plot.height() : 0.0));
}

std::pair<int, int> GraphControl::pointsWithin(const QRectF& stretch) const
{
    const int n = int(m_drawnValues.size());
    const QRectF plot = chart()->plotArea();
    if (n == 0 || plot.width() <= 0)
        return {0, 0};
    const double share = plot.width() / n;
    // A label reaches beyond its bar's share by half its length, a bar by
    // its depth.
    const double reach = std::max(m_widestLabel, m_labelHigh) / 2 + kMostDepth + 1.0;
    const double from = std::floor((stretch.left() - reach - plot.left()) / share);
    const double to = std::ceil((stretch.right() + reach - plot.left()) / share) + 1.0;
    return {int(std::clamp(from, 0.0, double(n))), int(std::clamp(to, 0.0, double(n)))};
}

// Each label below the middle of its bar, lying or turned upright about its
// middle, at a whole pixel: as the axis places its own.
QRectF GraphControl::ownLabelBox(const ShownLabel& label, QPointF* middle) const
{
    const QRectF plot = chart()->plotArea();
    const double w = label.box.width();
    const double h = label.box.height();
    const bool upright = m_axisX->labelsAngle() != 0;
    const double x = plot.left() + (label.point + 0.5) * plot.width() / std::max<qsizetype>(1, m_drawnValues.size());
    const QPointF at(x - w / 2, plot.bottom() + kLabelPadding - (upright ? (h - w) / 2 : 0.0));
    const QPointF turn = QPointF(at.toPoint()) + QPointF(w / 2, h / 2);
    if (middle)
        *middle = turn;
    return upright ? QRectF(turn.x() - h / 2, turn.y() - w / 2, h, w) : QRectF(turn.x() - w / 2, turn.y() - h / 2, w, h);
}

QRectF GraphControl::labelRect(int i) const
{
    if (!m_own)
        return QRectF();
    const auto it = std::lower_bound(m_shown.begin(), m_shown.end(), i - 1,
                                     [](const ShownLabel& l, int point) { return l.point < point; });
    if (it == m_shown.end() || it->point != i - 1)
        return QRectF();
    const QRectF box = ownLabelBox(*it);
    return QRectF(mapFromScene(chart()->mapToScene(box.topLeft())), mapFromScene(chart()->mapToScene(box.bottomRight())));
}

void GraphControl::refreshOwnItems()
{
    if (m_own && !m_ownBars) {
        m_ownBars = new OwnBarsItem(this, OwnBarsItem::Part::Bars);
        m_ownGrid = new OwnBarsItem(this, OwnBarsItem::Part::Grid);
    }
    for (QGraphicsItem* item : {m_ownBars, m_ownGrid}) {
        if (!item)
            continue;
        item->setVisible(m_own);
        static_cast<OwnBarsItem*>(item)->refresh();
    }
}

QRectF GraphControl::frontFace(int i) const
{
    if (m_own) {
        // An empty point has no bar.
        if (i < 0 || i >= m_valueTexts.size() || m_valueTexts[i].isEmpty())
            return QRectF();
        return QRectF(ownPosition(i - kBarWidth / 2, m_drawnValues[i]), ownPosition(i + kBarWidth / 2, 0.0))
            .normalized();
    }
    // An empty point has no bar.
    if (!m_series || i < 0 || i >= numPoints() || i >= m_valueTexts.size() || m_valueTexts[i].isEmpty()
        || !chart()->series().contains(m_series))
        return QRectF();
    QChart* c = chart();
    const double value = m_values[i];
    const QPointF a = c->mapToPosition(QPointF(i - kBarWidth / 2, value), m_series);
    const QPointF b = c->mapToPosition(QPointF(i + kBarWidth / 2, 0.0), m_series);
    return QRectF(a, b).normalized();
}

QRectF GraphControl::barRect(int i) const
{
    const QRectF f = frontFace(i - 1);
    if (f.isNull())
        return f;
    return QRectF(mapFromScene(chart()->mapToScene(f.topLeft())), mapFromScene(chart()->mapToScene(f.bottomRight())));
}

double GraphControl::barDepth() const { return m_depth ? static_cast<BarDepthItem*>(m_depth)->depth() : 0.0; }

// Labels lie while each has room within its share of the plot, and stand
// upright otherwise; the values stand on the bars while those shown have
// room (fitValues).
void GraphControl::fitLabels()
{
    // A bar's share of the plot (before the chart is laid out, of the plot
    // the widget's width makes).
    const QMarginsF around = frame();
    const double plot = chart()->plotArea().width() > 0
                            ? chart()->plotArea().width()
                            : width() - around.left() - around.right() - valueAxisWidth() - kTextMargin;
    const double share = plot / std::max(1, m_own ? int(m_drawnValues.size()) : numPoints());
    const int angle = share >= m_lieFrom ? 0 : -90;
    if (m_own && m_axisX->labelsAngle() != angle)
        refreshOwnItems();
    // (Its labels hidden, the axis keeps no room of them at either angle.)
    m_axisX->setLabelsAngle(angle);
    placeOwnLabels();
    fitValues();
}

void GraphControl::placeOwnLabels()
{
    const int count = m_ownLabels ? int(m_shown.size()) : 0;
    while (m_labelItems.size() > count)
        delete m_labelItems.takeLast();
    while (m_labelItems.size() < count) {
        auto* item = new QGraphicsTextItem(chart());
        item->document()->setDocumentMargin(kTextMargin);
        item->setZValue(kSeriesZ + 1);
        m_labelItems << item;
    }
    if (!m_categoryTitleItem) {
        m_categoryTitleItem = new QGraphicsTextItem(chart());
        m_categoryTitleItem->document()->setDocumentMargin(kTextMargin);
        m_categoryTitleItem->setZValue(kSeriesZ + 1);
    }
    const QString title = m_axisX->titleText();
    m_categoryTitleItem->setVisible(m_ownLabels && !title.isEmpty());
    if (!m_ownLabels) {
        // The axis lays out its labels again: the chart keeps no room of
        // them.
        const QMargins base(kChartMargin, kChartMargin, kChartMargin, kChartMargin);
        if (chart()->margins() != base)
            chart()->setMargins(base);
        return;
    }
    const QRectF plot = chart()->plotArea();
    const bool upright = m_axisX->labelsAngle() != 0;
    const QFont font = m_axisX->labelsFont();
    const QColor color = m_axisX->labelsBrush().color();
    double band = 0.0;
    for (int k = 0; k < count; ++k) {
        QGraphicsTextItem* item = m_labelItems[k];
        item->setFont(font);
        item->setDefaultTextColor(color);
        item->setPlainText(m_drawnLabels.value(m_shown[k].point));
        const QSizeF box = item->boundingRect().size();
        QPointF middle;
        ownLabelBox(ShownLabel{m_shown[k].point, box}, &middle);
        item->setTransformOriginPoint(box.width() / 2, box.height() / 2);
        item->setRotation(upright ? -90 : 0);
        item->setPos(middle - QPointF(box.width() / 2, box.height() / 2));
        band = std::max(band, upright ? box.width() : box.height());
    }
    // The axis' title under the labels, in the middle of the plot.
    double below = kLabelPadding + band + 1.0;
    if (!title.isEmpty()) {
        m_categoryTitleItem->setFont(m_axisX->titleFont());
        m_categoryTitleItem->setDefaultTextColor(m_axisX->titleBrush().color());
        m_categoryTitleItem->setHtml(title);
        const QSizeF box = m_categoryTitleItem->boundingRect().size();
        m_categoryTitleItem->setPos(std::round(plot.center().x() - box.width() / 2),
                                    std::round(plot.bottom() + kLabelPadding + band + kTitlePadding));
        below += box.height() + 2 * kTitlePadding;
    }
    // Under the plot the chart keeps the room of half a value label (the
    // axis whose labels the control draws takes no more); the chart's
    // bottom margin makes up what the labels and the title need beyond it.
    // (Worked out before the chart lays itself out, so that one layout
    // places the plot where the labels have their room.)
    const QMargins margins = chart()->margins();
    const double axisBand = valueLabelsOverhang();
    const int wanted = kChartMargin + int(std::ceil(std::max(0.0, below - axisBand)));
    if (margins.bottom() != wanted)
        chart()->setMargins(QMargins(margins.left(), margins.top(), margins.right(), wanted));
}

// The values shown are every step-th from the first, with the least step at
// which each shown stands apart from the next (as far as the axis keeps
// round a label) and within the plot (past its right end no further than a
// category label may reach); none where even the first alone has no room,
// and none on more than 16 bars.
void GraphControl::fitValues()
{
    auto* values = static_cast<ValueLabelItem*>(m_valueLabels);
    values->place();
    const int n = values->count();
    const QRectF plot = chart()->plotArea();
    const auto fits = [&](int step) {
        QRectF before;
        for (int i = 0; i < n; i += step) {
            if (frontFace(i).isNull())
                continue;
            const QRectF box = values->box(i);
            if (box.left() < plot.left() || box.right() > plot.right() + kLabelPadding)
                return false;
            if (!before.isNull() && box.left() - before.right() < kUprightGap)
                return false;
            before = box;
        }
        return true;
    };
    m_valueStep = 0;
    if (m_series && n > 0 && plot.width() > 0)
        for (int step = 1; step <= n && m_valueStep == 0; ++step)
            if (fits(step))
                m_valueStep = step;
    // A value beyond a bar that nearly reaches the plot's end would lie over
    // the graph's title above (the axis keeps half a label's height there)
    // or over the clients' labels below: it is left out.
    const double above = textBox(m_axisY->labelsFont(), QStringLiteral("0")).height() / 2;
    values->show(m_valueStep, plot.top() - above, plot.bottom() + kLabelPadding);
}

QSizeF GraphControl::textBox(const QFont& font, const QString& html) const
{
    m_ruler->setDefaultFont(font);
    m_ruler->setHtml(html);
    return m_ruler->size();
}

QStringList GraphControl::valueLabels() const
{
    QStringList labels;
    const int ticks = m_axisY->tickCount();
    const double low = m_axisY->min();
    const double high = m_axisY->max();
    for (int i = 0; i < ticks; ++i)
        labels << QString::asprintf(kValueFormat, low + (i * (high - low) / (ticks - 1)));
    return labels;
}

double GraphControl::leastShare(bool upright) const
{
    // Each label the step shows stands in the middle of its bar's share s;
    // as a bound on s:
    // - upright, two labels keep the axis' gap between them;
    // - lying, each takes at most half the share of the bars its step
    //   gives it;
    // - either way, none reaches further past the plot's ends than the
    //   ticks' padding, and the first and the last bar's label fit their own
    //   bar's share (the chart's axis leaves out a wider one there).
    if (m_own || m_ownLabels)
        return leastShare(upright, m_shown, int(m_drawnValues.size()));
    const QStringList categories = m_axisX->categories();
    QList<ShownLabel> shown;
    for (int i = 0; i < categories.size(); ++i)
        if (!visibleText(categories[i]).isEmpty())
            shown << ShownLabel{i, textBox(m_axisX->labelsFont(), categories[i])};
    return leastShare(upright, shown, int(categories.size()));
}

double GraphControl::leastShare(bool upright, const QList<ShownLabel>& shown, int n) const
{
    const auto across = [&](int k) { return upright ? shown[k].box.height() : shown[k].box.width(); };
    double least = 0.0;
    for (int k = 0; k < shown.size(); ++k) {
        const int i = shown[k].point;
        if (upright && k + 1 < shown.size())
            least = std::max(least, ((across(k) + across(k + 1)) / 2 + kUprightGap) / (shown[k + 1].point - i));
        if (!upright)
            least = std::max(least, 2 * across(k) / m_labelStep);
        const double overhang = across(k) / 2 - kLabelPadding;
        least = std::max({least, overhang / (i + 0.5), overhang / (n - i - 0.5)});
        // (The control draws its own labels at the ends too.)
        if ((i == 0 || i == n - 1) && !m_own && !m_ownLabels)
            least = std::max(least, across(k));
    }
    return least;
}

double GraphControl::valueAxisWidth() const
{
    double labels = 0.0;
    for (const QString& label : valueLabels())
        labels = std::max(labels, textBox(m_axisY->labelsFont(), label).width());
    const QString title = m_axisY->titleText();
    const double titled = title.isEmpty() ? 0.0 : textBox(m_axisY->titleFont(), title).height() + 2 * kTitlePadding;
    // (Two pixels the chart adds to the axis' width.)
    return labels + kLabelPadding + titled + 2.0;
}

QMarginsF GraphControl::frame() const
{
    qreal left = 0, top = 0, right = 0, bottom = 0;
    if (chart()->layout())
        chart()->layout()->getContentsMargins(&left, &top, &right, &bottom);
    // (The chart's own margins, without the room it keeps below for the
    // labels the control draws.)
    return QMarginsF(left, top, right, bottom) + QMarginsF(kChartMargin, kChartMargin, kChartMargin, kChartMargin);
}

double GraphControl::valueLabelsOverhang() const
{
    // Above and below the plot the value axis keeps room for half a label
    // (or the chart's own least there, half of half a "..." and a pixel).
    double valueHigh = 0.0;
    for (const QString& label : valueLabels())
        valueHigh = std::max(valueHigh, textBox(m_axisY->labelsFont(), label).height());
    return std::max(valueHigh, textBox(m_axisY->labelsFont(), QStringLiteral("...")).height() / 2 + 1) / 2;
}

// The chart lays itself out in its frame: the graph's title above; beside the
// plot the value axis (its labels and upright title); under it the category
// axis (its labels, lying or upright, and its title), no more than their
// shares of the chart; the plot takes the rest.
QSize GraphControl::leastSize() const
{
    const QMarginsF around = frame();
    // (The axis holds one category, the widest label, while the control
    // draws the bars.)
    const int n = std::max(1, m_own ? numPoints() : int(m_axisX->count()));
    const QString graphTitle = chart()->title();
    const QSizeF titleBox = graphTitle.isEmpty() ? QSizeF() : textBox(chart()->titleFont(), graphTitle);
    const QString categoryTitle = m_ownLabels || m_axisX->isTitleVisible() ? m_axisX->titleText() : QString();
    const QSizeF categoryTitleBox = categoryTitle.isEmpty() ? QSizeF() : textBox(m_axisX->titleFont(), categoryTitle);
    const QString valueTitle = m_axisY->titleText();
    const double valueTitleLength = valueTitle.isEmpty() ? 0.0 : textBox(m_axisY->titleFont(), valueTitle).width();

    // Across: the value axis, then the plot with every bar's share.
    const double upright = leastShare(true);
    const double lying = m_lieFrom;
    const bool lieAtLeast = lying <= upright;
    const double side = valueAxisWidth();
    const double plotWide = std::max(n * std::min(upright, lying), categoryTitleBox.width());
    const double inside = std::max({side + kTextMargin + plotWide, titleBox.width(), std::ceil(side) / kAxisShare});
    const int wide = int(std::ceil(inside + around.left() + around.right()));

    // Down: the graph's title, half a value label above the plot, the plot
    // (as high as the value axis' title and a label at each tick), the
    // category axis.
    const auto categoryAxisHeight = [&](bool up) {
        // With no bars the axis still keeps a line of labels' height.
        double labels = m_axisX->categories().isEmpty() ? textBox(m_axisX->labelsFont(), QStringLiteral("0")).height() : 0.0;
        if (m_ownLabels) {
            for (const ShownLabel& label : m_shown)
                labels = std::max(labels, up ? label.box.width() : label.box.height());
        } else {
            for (const QString& category : m_axisX->categories()) {
                const QSizeF box = textBox(m_axisX->labelsFont(), category);
                labels = std::max(labels, up ? box.width() : box.height());
            }
        }
        const double titled = categoryTitle.isEmpty() ? 0.0 : categoryTitleBox.height() + 2 * kTitlePadding;
        // (One pixel the chart adds to the axis' height.)
        return labels + kLabelPadding + titled + 1.0;
    };
    const double below = std::max(categoryAxisHeight(false), lieAtLeast ? 0.0 : categoryAxisHeight(true));
    const QStringList values = valueLabels();
    double valueHigh = 0.0;
    for (const QString& label : values)
        valueHigh = std::max(valueHigh, textBox(m_axisY->labelsFont(), label).height());
    const double halfLabel = valueLabelsOverhang();
    const int ticks = int(values.size());
    // (A label at each tick, a pixel apart: the axis leaves out one that
    // would touch the one below.)
    // (Where the labels the control draws leave the plot no higher than
    // that, the axis cuts a title that misses a fraction of a pixel: the
    // plot takes whole pixels, and the title its padding.)
    const double plotHigh = std::max(m_ownLabels ? std::ceil(valueTitleLength) + 2 * kTitlePadding : valueTitleLength,
                                     (ticks - 1) * (valueHigh + 1));
    // (The labels the control draws take the room they need: the axis'
    // share does not bound them.)
    const double axes =
        std::max(halfLabel + plotHigh + std::max(below, halfLabel), m_ownLabels ? 0.0 : std::ceil(below) / kAxisShare);
    const double titled = graphTitle.isEmpty() ? 0.0 : titleBox.height() + 1;
    double high = around.top() + titled + axes + around.bottom();
    // The value axis parts its own height (down to the chart's bottom
    // margin) among its ticks, and cuts a label taller than its part.
    high = std::max(high, ticks * (valueHigh + 2 * kLabelPadding) + around.bottom() + 1);
    return QSize(wide, int(std::ceil(high)));
}

void GraphControl::resizeEvent(QResizeEvent* event)
{
    QChartView::resizeEvent(event);
    fitLabels();
}

QList<double> GraphControl::drawnValues() const
{
    if (m_own)
        return m_drawnValues;
    QList<double> out;
    const QList<QAbstractSeries*> all = chart()->series();
    if (all.isEmpty())
        return out;
    const auto* series = qobject_cast<const QBarSeries*>(all.first());
    if (!series || series->barSets().isEmpty())
        return out;
    const QBarSet* set = series->barSets().first();
    for (int i = 0; i < set->count(); ++i)
        out << set->at(i);
    return out;
}

QStringList GraphControl::drawnLabels() const
{
    QStringList out;
    if (m_own || m_ownLabels) {
        out = QStringList(m_drawnLabels.size(), QString());
        for (const ShownLabel& l : m_shown)
            out[l.point] = m_drawnLabels[l.point];
        return out;
    }
    for (const QString& label : m_axisX->categories())
        out << visibleText(label);
    return out;
}

QString GraphControl::drawnTitle() const { return unescaped(chart()->title()); }

QString GraphControl::drawnValueTitle() const { return unescaped(m_axisY->titleText()); }

QString GraphControl::drawnCategoryTitle() const { return unescaped(m_axisX->titleText()); }

// A click anywhere on the graph is the graph's: nothing on it is picked,
// dragged or zoomed.
void GraphControl::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton)
        emit clicked();
}

void GraphControl::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

} // namespace rln::views
