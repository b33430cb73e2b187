#pragma once
// The graph of a graph window: one data set of bars drawn with Qt Charts,
// flat or in 3-D (each bar with its top and side drawn in depth), addressed as points 1..n, each with a value and a label; a label
// step that shows every n-th label; a graph title and the titles of the
// value and category axes. A set-up (setNumPoints) empties every point: an
// empty point draws no bar, no value and no label until it is written.
// draw() puts the points on the screen. A click on the graph is reported.
#include <QChartView>
#include <QColor>
#include <QList>
#include <QStringList>

class QBarCategoryAxis;
class QBarSeries;
class QTextDocument;
class QValueAxis;

namespace rln::views {

class GraphControl : public QChartView {
    Q_OBJECT
public:
    explicit GraphControl(QWidget* parent = nullptr);

    // n points, each without value and label.
    void setNumPoints(int n);
    int numPoints() const { return int(m_values.size()); }
    // Point i (1-based); a point outside 1..n is not written.
    void setPoint(int i, const QString& label, double value);
    // The label alone: the point stays without a value.
    void setLabel(int i, const QString& label);
    void setLabelStep(int step) { m_labelStep = std::max(1, step); }
    int labelStep() const { return m_labelStep; }
    void setGraphTitle(const QString& title) { m_graphTitle = title; }
    QString graphTitle() const { return m_graphTitle; }
    void setValueTitle(const QString& title) { m_valueTitle = title; }
    QString valueTitle() const { return m_valueTitle; }
    void setCategoryTitle(const QString& title) { m_categoryTitle = title; }
    QString categoryTitle() const { return m_categoryTitle; }
    void setBarColor(const QColor& color) { m_color = color; }
    QColor barColor() const { return m_color; }
    // 3-D bars (the window's bar-style flag) or flat ones; takes effect at
    // once.
    void setBars3D(bool on);
    bool bars3D() const { return m_bars3D; }
    // Where bar i (1-based) stands in the widget: its front face, and the
    // depth drawn behind it (0 for flat bars). A null rectangle for a bar
    // that is not drawn.
    QRectF barRect(int i) const;
    double barDepth() const;
    // Builds the chart from the points.
    void draw();

    // What the chart shows: the bars' values and the category labels, with
    // the labels the label step hides as empty texts.
    QList<double> drawnValues() const;
    QStringList drawnLabels() const;
    // The value each bar carries beyond its end (drawn while valuesShown()),
    // an empty text for a point without a value.
    QStringList drawnValueTexts() const { return m_valueTexts; }
    QString drawnTitle() const;
    QString drawnValueTitle() const;
    QString drawnCategoryTitle() const;
    int drawCount() const { return m_draws; }
    // Whether the bars' values are drawn, and which: every valueStep()-th
    // from the first, while those have room beside each other (0: none).
    bool valuesShown() const { return m_valueStep > 0; }
    int valueStep() const { return m_valueStep; }

    // The least size at which the chart draws every label and title whole:
    // the category labels as the label step leaves them, lying or upright
    // as they are drawn at that size (worked out at each draw()).
    QSize minimumSizeHint() const override { return m_least; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class BarDepthItem;
    friend class ValueLabelItem;
    void fitLabels();
    void fitValues();
    // The front face of bar i (0-based) in the chart's coordinates.
    QRectF frontFace(int i) const;

    // The room of the texts, measured as Qt Charts lays the chart out:
    // a text's box as the chart measures it;
    QSizeF textBox(const QFont& font, const QString& html) const;
    // the value axis' labels, as the axis makes them;
    QStringList valueLabels() const;
    // the least bar's share of the plot at which the category labels the
    // step shows stand lying (or upright) apart and whole;
    double leastShare(bool upright) const;
    // the width of the value axis beside the plot;
    double valueAxisWidth() const;
    // the chart's layout margins and its own margins round title and axes;
    QMarginsF frame() const;
    // the least size of the chart with the points, titles and fonts it has.
    QSize leastSize() const;

    QList<double> m_values;
    QList<bool> m_hasValue;
    QStringList m_labels;
    // The values' texts of the last draw(), empty for a point without one.
    QStringList m_valueTexts;
    int m_labelStep = 1;
    QString m_graphTitle;
    QString m_valueTitle;
    QString m_categoryTitle;
    QColor m_color;
    QBarCategoryAxis* m_axisX = nullptr;
    QValueAxis* m_axisY = nullptr;
    QBarSeries* m_series = nullptr;
    QGraphicsItem* m_depth = nullptr;
    QGraphicsItem* m_valueLabels = nullptr;
    QTextDocument* m_ruler = nullptr;
    // The least bar's share at which the labels drawn lie (of the last draw).
    double m_lieFrom = 0.0;
    QSize m_least;
    int m_valueStep = 0;
    bool m_bars3D = false;
    int m_draws = 0;
};

} // namespace rln::views
