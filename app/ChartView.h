#pragma once

#include <qcustomplot.h>

#include <vector>

// A chart of one blue data set: point i is (x[i], y[i]) for every i below the length of both
// lists. Drawn on a clear background with neither legend, right axis nor grid lines; the
// y axis starts at 0. Points with a non-finite coordinate cannot be placed and are left out.
class ChartView : public QCustomPlot {
    Q_OBJECT
public:
    // Replaces the data set as a whole, fits the axes to it and redraws.
    void setPoints(const std::vector<double>& x, const std::vector<double>& y);

    QCPGraph* dataSet() const { return graph(0); }

protected:
    enum class XAxisStart { AtFirstPoint, AtZero };

    ChartView(const QString& label, XAxisStart xStart, QWidget* parent);

    // The x range that shows every point.
    QCPRange fullXRange() const;

private:
    const XAxisStart xStart_;
};
