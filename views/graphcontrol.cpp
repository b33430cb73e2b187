#include "views/graphcontrol.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QFontMetrics>
#include <QGraphicsItem>
#include <QPainter>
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
// Significant digits of the values drawn on the bars.
constexpr int kValuePrecision = 4;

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
        return std::clamp(width / 3.0, 3.0, 14.0);
    }
    void refresh()
    {
        prepareGeometryChange();
        update();
    }
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        const double d = depth();
        const QColor top = m_owner->m_color.lighter(140);
        const QColor side = m_owner->m_color.darker(160);
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QPen(m_owner->m_color.darker(200), 0.8));
        for (int i = 0; i < m_owner->numPoints(); ++i) {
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

// The bars' values, each beyond the end of its bar: above a bar that stands
// up (and above its top drawn in depth), below one that hangs down. Qt Charts
// puts every label above the bar's rectangle, which lays a negative value on
// its own bar.
class ValueLabelItem : public QGraphicsItem {
public:
    explicit ValueLabelItem(GraphControl* owner) : QGraphicsItem(owner->chart()), m_owner(owner) { setZValue(6); }
    QRectF boundingRect() const override { return m_owner->chart()->rect(); }
    void refresh()
    {
        prepareGeometryChange();
        update();
    }
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        if (!m_owner->m_valuesShown)
            return;
        p->setFont(m_owner->m_axisX->labelsFont());
        p->setPen(Qt::black);
        const QFontMetricsF metrics(p->font());
        const double d = m_owner->barDepth();
        for (int i = 0; i < m_owner->numPoints(); ++i) {
            const QRectF f = m_owner->frontFace(i);
            if (f.isNull())
                continue;
            const double value = m_owner->m_values[i];
            const QString text = QString::number(value, 'g', kValuePrecision);
            const double wide = metrics.horizontalAdvance(text);
            const double x = f.center().x() + (value >= 0 ? d / 2 : 0) - wide / 2;
            const double y = value >= 0 ? f.top() - d - 2 - metrics.descent() : f.bottom() + 2 + metrics.ascent();
            p->drawText(QPointF(x, y), text);
        }
    }

private:
    GraphControl* m_owner;
};

GraphControl::GraphControl(QWidget* parent) : QChartView(new QChart, parent), m_color(QColor(0x1F, 0x5F, 0xAF))
{
    setRenderHint(QPainter::Antialiasing);
    QChart* chart = this->chart();
    chart->legend()->hide();
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setMargins(QMargins(4, 4, 4, 4));
    m_axisX = new QBarCategoryAxis(chart);
    m_axisY = new QValueAxis(chart);
    // The value axis' labels take their width from the plot: the labels are
    // fitted again to what is left.
    connect(chart, &QChart::plotAreaChanged, this, [this] { fitLabels(); });
    m_axisY->setLabelFormat(QStringLiteral("%g"));
    chart->addAxis(m_axisX, Qt::AlignBottom);
    chart->addAxis(m_axisY, Qt::AlignLeft);
    auto* values = new ValueLabelItem(this);
    m_valueLabels = values;
    connect(chart, &QChart::plotAreaChanged, this, [values] { values->refresh(); });
}

void GraphControl::setNumPoints(int n)
{
    n = std::max(0, n);
    m_values = QList<double>(n, 0.0);
    m_labels = QStringList(n, QString());
}

void GraphControl::setPoint(int i, const QString& label, double value)
{
    if (i < 1 || i > numPoints())
        return;
    m_labels[i - 1] = label;
    m_values[i - 1] = value;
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

    auto* set = new QBarSet(m_graphTitle);
    set->setColor(m_color);
    set->setBorderColor(m_color.darker(130));
    QStringList categories;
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
    auto* series = new QBarSeries;
    series->append(set);
    series->setBarWidth(kBarWidth);
    // The values are drawn beyond the bars' ends (ValueLabelItem).
    series->setLabelsVisible(false);
    c->addSeries(series);
    m_axisX->clear();
    m_axisX->append(categories);
    series->attachAxis(m_axisX);
    series->attachAxis(m_axisY);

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
    fitLabels();
    if (m_depth)
        static_cast<BarDepthItem*>(m_depth)->refresh();
    static_cast<ValueLabelItem*>(m_valueLabels)->refresh();
    // Other labels and titles may need another least size. (The chart
    // view sets a least size of its own, the chart's, which would win over
    // a hint.)
    setMinimumSize(minimumSizeHint());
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

QRectF GraphControl::frontFace(int i) const
{
    if (!m_series || i < 0 || i >= numPoints() || !chart()->series().contains(m_series))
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

// Labels stand upright when they are wider than a bar's share of the width;
// the values stand on the bars only while each has room beside the next.
void GraphControl::fitLabels()
{
    const QFontMetrics metrics(m_axisX->labelsFont());
    int widest = 0;
    for (const QString& label : m_axisX->categories())
        widest = std::max(widest, metrics.horizontalAdvance(visibleText(label)));
    // A bar's share of the plot (of the widget before the chart is laid out),
    // of which the axis gives a label about half: a wider one it cuts.
    const double plot = chart()->plotArea().width() > 0 ? chart()->plotArea().width() : 0.8 * std::max(1, width());
    const double room = plot / std::max(1, numPoints());
    m_axisX->setLabelsAngle(widest > room / 2 ? -90 : 0);
    if (!m_series)
        return;
    int widestValue = 0;
    for (double v : std::as_const(m_values))
        widestValue = std::max(widestValue, metrics.horizontalAdvance(QString::number(v, 'g', kValuePrecision)));
    m_valuesShown = numPoints() <= 16 && widestValue <= room;
    if (m_valueLabels)
        static_cast<ValueLabelItem*>(m_valueLabels)->refresh();
}

QSize GraphControl::minimumSizeHint() const
{
    const QFontMetrics title(chart()->titleFont());
    const QFontMetrics labels(m_axisX->labelsFont());
    const QFontMetrics axisTitle(m_axisX->titleFont());
    int widest = 0;
    for (const QString& label : m_labels)
        widest = std::max(widest, labels.horizontalAdvance(label));
    int widestValue = labels.horizontalAdvance(QStringLiteral("-0000"));
    for (double v : m_values)
        widestValue = std::max(widestValue, labels.horizontalAdvance(QString::number(v, 'g', kValuePrecision)));
    // The chart's margins, the axes' lines and ticks and the gaps between
    // the parts.
    constexpr int kFrame = 48;
    // Beside the plot the value axis' labels and its title, standing upright;
    // under it the category labels, upright where the bars are narrow, and
    // the category axis' title; above it the graph's title.
    const int side = widestValue + axisTitle.height();
    const int bars = numPoints() * (labels.height() + 4);
    const int wide = std::max({title.horizontalAdvance(visibleText(m_graphTitle)),
                               side + axisTitle.horizontalAdvance(visibleText(m_categoryTitle)), side + bars});
    // The value axis' title stands beside the plot, as long as the plot is
    // high. (Under six lines of plot the chart's layout cuts upright
    // labels short rather than lower the plot further.)
    const int plot = std::max(6 * labels.height(), axisTitle.horizontalAdvance(visibleText(m_valueTitle)) + 2 * labels.height());
    // (The chart's layout keeps the plot before upright labels: they get
    // their height only with some room to spare.)
    const int high = title.height() + plot + std::max(widest, labels.height()) + axisTitle.height() + 3 * labels.height();
    return QSize(wide + kFrame, high + kFrame);
}

void GraphControl::resizeEvent(QResizeEvent* event)
{
    QChartView::resizeEvent(event);
    fitLabels();
}

QList<double> GraphControl::drawnValues() const
{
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
