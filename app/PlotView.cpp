/*
 * Lays out a data window's two charts side by side and keeps the PlotData they are drawn from. The
 * constructor builds both charts from the stored lists. setData replaces the lists and redraws
 * both charts, and exportToExcel hands the same lists to writeWorkbook.
 */
#include "PlotView.h"

#include "PlotChartView.h"
#include "ReferenceDate.h"
#include "RotatedCaption.h"
#include "ScatterPlotView.h"
#include "WorkbookExport.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// A group box with the rotated axis caption on the left and, on its right, the title, the chart
// and the caption of the horizontal axis, one below the other.
QGroupBox* chartBox(const QString& verticalCaption, const QString& title, QWidget* chart,
                    const QString& horizontalCaption) {
    // The layouts are created on the box or nested under it, so every widget made here ends up a
    // child of the box.
    auto* box = new QGroupBox;
    auto* row = new QHBoxLayout(box);
    row->addWidget(new RotatedCaption(verticalCaption));
    auto* column = new QVBoxLayout;
    auto* titleLabel = new QLabel(title);
    QFont headline = titleLabel->font();
    headline.setBold(true);
    titleLabel->setFont(headline);
    column->addWidget(titleLabel, 0, Qt::AlignHCenter);
    // Stretch 1 lets the chart take all the spare height, while the title and the caption keep
    // their natural height.
    column->addWidget(chart, 1);
    column->addWidget(new QLabel(horizontalCaption), 0, Qt::AlignHCenter);
    row->addLayout(column, 1);
    return box;
}

} // namespace

// The charts read data_, not the moved-from data. data_ is declared before both chart pointers, so
// the move fills it before either chart is built.
PlotView::PlotView(PlotData data, QWidget* parent)
    : QWidget(parent), data_(std::move(data)), lineChart_(new PlotChartView(data_.dates, data_.acceleration)),
      scatterChart_(new ScatterPlotView(data_.vc, data_.peakg)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(chartBox(QStringLiteral("Accleration (g)"), QStringLiteral("Acceleration"), lineChart_,
                            QStringLiteral("Time")),
                   1);
    row->addWidget(chartBox(QStringLiteral("PeakG (g)"), QStringLiteral("PeakG Vs. Velocity Change"),
                            scatterChart_, QStringLiteral("Velocity Change (m/s)")),
                   1);
}

void PlotView::setData(const std::vector<AccelData>& accelData, const std::vector<double>& vc,
                       const std::vector<double>& peakg) {
    data_.peakg = peakg;
    data_.vc = vc;
    data_.impactIndex.clear();
    data_.acceleration.clear();
    data_.dates.clear();
    // Rows come only from accelData, so impactIndex, acceleration and dates all end with its
    // length.
    for (const AccelData& record : accelData) {
        data_.impactIndex.push_back(record.impact_index);
        data_.acceleration.push_back(record.accel);
        // Each time stamp is shifted from 1970 to 2001: 978307260 becomes 60, one minute into
        // 2001.
        data_.dates.push_back(record.time_stamp - kSecondsFrom1970To2001);
    }
    lineChart_->setPoints(data_.dates, data_.acceleration);
    scatterChart_->setPoints(data_.vc, data_.peakg);
}

void PlotView::exportToExcel(const std::string& name) const {
    writeWorkbook(name, data_);
}
