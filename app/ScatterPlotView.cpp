/*
 * Builds a fixed chart of y against x: blue 8-pixel discs without a joining line, both axes
 * starting at zero.
 */
#include "ScatterPlotView.h"

ScatterPlotView::ScatterPlotView(const std::vector<double>& x, const std::vector<double>& y, QWidget* parent)
    : ChartView(QStringLiteral("Peakg Vs VC"), XAxisStart::AtZero, Joining::None, parent) {
    dataSet()->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, Qt::blue, Qt::blue, 8.0));
    // An empty set of interactions turns off dragging, zooming and selecting.
    setInteractions(QCP::Interactions());
    setPoints(x, y);
}
