#pragma once

#include <qcustomplot.h>

#include <vector>

// A chart of one blue data set: point i is (x[i], y[i]) for every i below the length of both
// lists. Drawn on a clear background with neither legend, right axis nor grid lines; the
// y axis starts at 0. Points with a non-finite coordinate cannot be placed and are left out.
//
// Drawing waits for the next paint, so that a chart is drawn once, at the size it is shown at,
// however often its data or size change before that.
class ChartView : public QCustomPlot {
    Q_OBJECT
public:
    // Replaces the data set as a whole and fits the axes to it.
    void setPoints(const std::vector<double>& x, const std::vector<double>& y);

    QCPGraph* dataSet() const { return graph(0); }

protected:
    enum class XAxisStart { AtFirstPoint, AtZero };
    enum class Joining { None, InIndexOrder };

    ChartView(const QString& label, XAxisStart xStart, Joining joining, QWidget* parent);

    // The x range that shows every point.
    QCPRange fullXRange() const;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    const XAxisStart xStart_;
    // On a chart that joins its points: the line whenever x ever goes back, as the data set
    // itself can only join its points in x order. Empty otherwise.
    QCPCurve* const indexOrderLine_;
    bool drawingOutdated_ = true;
};
