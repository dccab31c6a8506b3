#include "ChartView.h"

#include <algorithm>
#include <cmath>

namespace {

// The range of an axis that has nothing to show.
const QCPRange kEmptyRange(0.0, 1.0);

// A range around a single value gets some width, so that its point is drawn inside the chart.
QCPRange widened(QCPRange range) {
    if (range.size() <= 0.0) {
        range = QCPRange(range.lower - 0.5, range.upper + 0.5);
    }
    return QCPRange::validRange(range) ? range : kEmptyRange;
}

} // namespace

ChartView::ChartView(const QString& label, XAxisStart xStart, QWidget* parent)
    : QCustomPlot(parent), xStart_(xStart) {
    QCPGraph* set = addGraph();
    set->setName(label);
    set->setPen(QPen(Qt::blue));
    set->setAdaptiveSampling(true);
    yAxis2->setVisible(false);
    setBackground(Qt::transparent);
    // QCustomPlot claims to paint every pixel itself; with a clear background the window's
    // own background must show through.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    axisRect()->setBackground(Qt::NoBrush);
    xAxis->grid()->setVisible(false);
    yAxis->grid()->setVisible(false);
    legend->setVisible(false);
}

void ChartView::setPoints(const std::vector<double>& x, const std::vector<double>& y) {
    const std::size_t count = std::min(x.size(), y.size());
    QVector<QCPGraphData> points;
    points.reserve(static_cast<qsizetype>(count));
    for (std::size_t i = 0; i < count; ++i) {
        if (std::isfinite(x[i]) && std::isfinite(y[i])) {
            points.append(QCPGraphData(x[i], y[i]));
        }
    }
    const bool sorted = std::is_sorted(points.cbegin(), points.cend(), qcpLessThanSortKey<QCPGraphData>);
    dataSet()->data()->set(points, sorted);

    xAxis->setRange(fullXRange());
    // The top of the y axis leaves a tenth of room above the highest point.
    bool found = false;
    const QCPRange values(0.0, dataSet()->data()->valueRange(found).upper * 1.1);
    yAxis->setRange(found && values.upper > 0.0 && QCPRange::validRange(values) ? values : kEmptyRange);
    replot();
}

QCPRange ChartView::fullXRange() const {
    bool found = false;
    const QCPRange keys = dataSet()->data()->keyRange(found);
    if (!found) {
        return kEmptyRange;
    }
    if (xStart_ == XAxisStart::AtZero) {
        // A little room past the largest value keeps its circle from being cut in half.
        return keys.upper > 0.0 ? QCPRange(0.0, keys.upper * 1.05) : kEmptyRange;
    }
    return widened(keys);
}
