#pragma once

#include "PlotData.h"
#include "Typedef.h"

#include <QWidget>

class PlotChartView;
class ScatterPlotView;

// The view of a data window: side by side, acceleration against time and peak acceleration
// against velocity change, each in a frame with its captions and title.
class PlotView : public QWidget {
    Q_OBJECT
public:
    explicit PlotView(PlotData data = {}, QWidget* parent = nullptr);

    const PlotData& data() const { return data_; }

    // Shows downloaded records: peakg and vc as given, impact indexes and accelerations from
    // the records, and their time stamps as times since 2001. timestamp and fileName stay.
    void setData(const std::vector<AccelData>& accelData, const std::vector<double>& vc,
                 const std::vector<double>& peakg);

    // Writes the lists to the workbook at path `name` (see writeWorkbook).
    void exportToExcel(const std::string& name) const;

    PlotChartView& lineChart() const { return *lineChart_; }
    ScatterPlotView& scatterChart() const { return *scatterChart_; }

private:
    PlotData data_;
    PlotChartView* lineChart_;
    ScatterPlotView* scatterChart_;
};
