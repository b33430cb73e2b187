#pragma once
// The graph of a graph window: one data set of bars drawn with Qt Charts,
// flat or in 3-D (each bar with its top and side drawn in depth), addressed as points 1..n, each with a value and a label; a label
// step that shows every n-th label; a graph title and the titles of the
// value and category axes. A set-up (setNumPoints) empties every point: an
// empty point draws no bar, no value and no label until it is written.
// draw() puts the points on the screen. A click on the graph is reported.
// Beyond a hundred points the control draws the bars, the grid between
// them and the labels itself, as the chart would, and only where they are
// in view: the chart's own bars and category labels are items of its scene
// each, laid out and measured one by one at every layout, which took
// minutes and gigabytes for a graph of every client of a long list.
#include <QBrush>
#include <QChartView>
#include <QColor>
#include <QList>
#include <QStringList>
#include <utility>

class QBarCategoryAxis;
class QGraphicsTextItem;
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
    // Where the label of point i (1-based) is drawn in the widget, lying or
    // upright, while the control draws the labels itself (drawsOwnBars());
    // a null rectangle for a label the step hides or the chart draws.
    QRectF labelRect(int i) const;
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
    // Whether the last draw() drew the bars and labels itself (more points
    // than the chart's own series and axis take).
    bool drawsOwnBars() const { return m_own; }
    // The most points the chart's own series and category axis draw.
    static constexpr int kMostChartPoints = 100;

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
    friend class OwnBarsItem;
    // A category label the label step shows: its point (0-based) and its
    // text's box, lying.
    struct ShownLabel {
        int point;
        QSizeF box;
    };
    void fitLabels();
    void fitValues();
    // Places the category labels and the axis' title the control draws
    // while the chart draws the bars (m_ownLabels), and keeps the chart's
    // bottom margin to the room they take below the plot.
    void placeOwnLabels();
    // The front face of bar i (0-based) in the chart's coordinates.
    QRectF frontFace(int i) const;
    // Where a point (its category, 0-based, and value) stands in the chart
    // while the control draws the bars itself.
    QPointF ownPosition(double category, double value) const;
    // The points (0-based, first and one past the last) whose bars, or
    // labels with those of the points beside them, may reach into a stretch
    // of the chart.
    std::pair<int, int> pointsWithin(const QRectF& stretch) const;
    // Where a label the control draws stands in the chart (as it stands,
    // upright or lying), and the middle it is turned about.
    QRectF ownLabelBox(const ShownLabel& label, QPointF* middle = nullptr) const;
    void refreshOwnItems();

    // The room of the texts, measured as Qt Charts lays the chart out:
    // a text's box as the chart measures it;
    QSizeF textBox(const QFont& font, const QString& html) const;
    // the value axis' labels, as the axis makes them;
    QStringList valueLabels() const;
    // the least bar's share of the plot at which the category labels the
    // step shows stand lying (or upright) apart and whole;
    double leastShare(bool upright) const;
    double leastShare(bool upright, const QList<ShownLabel>& shown, int n) const;
    // the width of the value axis beside the plot;
    double valueAxisWidth() const;
    // the room above and below the plot that the value axis keeps for its
    // first and last label;
    double valueLabelsOverhang() const;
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
    // The bars, the ticks and the labels, and the grid between the bars,
    // while the control draws them (m_own).
    QGraphicsItem* m_ownBars = nullptr;
    QGraphicsItem* m_ownGrid = nullptr;
    QTextDocument* m_ruler = nullptr;
    // The category labels' colour as the chart's theme gave it: the chart's
    // own label, which only keeps the labels' room while the control draws
    // them, is drawn in none.
    QBrush m_labelsBrush;
    bool m_own = false;
    // While the chart draws the bars: the category labels and the axis'
    // title drawn by the control (labels too long for the room the chart
    // gives its axis, which may take no more than a share of its height and
    // cuts or overlays what is longer), upright or lying as the axis' angle
    // says, and their items.
    bool m_ownLabels = false;
    QList<QGraphicsTextItem*> m_labelItems;
    QGraphicsTextItem* m_categoryTitleItem = nullptr;
    // While m_own or m_ownLabels: the labels the step shows (in the
    // points' order); while m_own the widest of them, and the height of a
    // label.
    QList<ShownLabel> m_shown;
    // The points as the last draw() took them (shared with the points until
    // they are written again): a drawing between a set-up and the next
    // draw() draws the bars of the last.
    QList<double> m_drawnValues;
    QStringList m_drawnLabels;
    double m_widestLabel = 0.0;
    double m_labelHigh = 0.0;
    // The least bar's share at which the labels drawn lie (of the last draw).
    double m_lieFrom = 0.0;
    QSize m_least;
    int m_valueStep = 0;
    bool m_bars3D = false;
    int m_draws = 0;
};

} // namespace rln::views
