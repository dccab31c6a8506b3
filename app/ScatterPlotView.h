#pragma once

#include "ChartView.h"

// The chart of peak acceleration (y) against velocity change (x) of a data window: solid
// circles without a line, both axes starting at 0, no zooming.
class ScatterPlotView : public ChartView {
    Q_OBJECT
public:
    ScatterPlotView(const std::vector<double>& x, const std::vector<double>& y, QWidget* parent = nullptr);
};
