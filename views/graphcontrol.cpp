#include "views/graphcontrol.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QFontMetrics>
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

} // namespace

GraphControl::GraphControl(QWidget* parent) : QChartView(new QChart, parent), m_color(QColor(0x1F, 0x5F, 0xAF))
{
    setRenderHint(QPainter::Antialiasing);
    QChart* chart = this->chart();
    chart->legend()->hide();
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setMargins(QMargins(4, 4, 4, 4));
    m_axisX = new QBarCategoryAxis(chart);
    m_axisY = new QValueAxis(chart);
    m_axisY->setLabelFormat(QStringLiteral("%g"));
    chart->addAxis(m_axisX, Qt::AlignBottom);
    chart->addAxis(m_axisY, Qt::AlignLeft);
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
    series->setBarWidth(0.7);
    // Values on the bars while they have room for them.
    series->setLabelsVisible(numPoints() <= 16);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    series->setLabelsFormat(QStringLiteral("@value"));
    series->setLabelsPrecision(4);
    set->setLabelColor(Qt::black);
    c->addSeries(series);
    m_axisX->clear();
    m_axisX->append(categories);
    fitLabels();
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
    ++m_draws;
}

// Labels stand upright when they are wider than a bar's share of the width.
void GraphControl::fitLabels()
{
    const QFontMetrics metrics(m_axisX->labelsFont());
    int widest = 0;
    for (const QString& label : m_axisX->categories())
        widest = std::max(widest, metrics.horizontalAdvance(visibleText(label)));
    const double room = 0.8 * std::max(1, width()) / std::max(1, numPoints());
    m_axisX->setLabelsAngle(widest > room ? -90 : 0);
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
