/*
 * Checks PlotView, the content of a data window. It has two untitled group boxes: the left holds
 * the acceleration line chart, and the right holds the PeakG against velocity change scatter
 * chart. Each box has a rotated y-axis caption plus a title and an x-axis label. The tests check
 * how PlotData's lists pair into chart points and how setData rebuilds the lists from downloaded
 * records. They also check that each chart draws once, at the size it ends up shown at.
 */
#include "PlotView.h"
#include "PlotChartView.h"
#include "QtApplication.h"
#include "RotatedCaption.h"
#include "ScatterPlotView.h"
#include "ViewExtension.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>

namespace {

class DataWindowView : public testing::Test {
protected:
    // The application must exist before any view is built.
    void SetUp() override { qtApplication(); }
};

// Texts are kept in findChildren order, which the expected lists below depend on.
QStringList texts(const QList<QLabel*>& labels) {
    QStringList result;
    for (const QLabel* label : labels) {
        result << label->text();
    }
    return result;
}

TEST_F(DataWindowView, ShowsBothFramesWithCaptionsAndTitlesAndNoPointsWhenEmpty) {
    const PlotView view;
    const QList<QGroupBox*> boxes = view.findChildren<QGroupBox*>();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[0]->title().isEmpty());
    EXPECT_TRUE(boxes[1]->title().isEmpty());

    const QList<RotatedCaption*> left = boxes[0]->findChildren<RotatedCaption*>();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0]->text(), "Accleration (g)");
    // The rotated caption asks for a 20-pixel-wide column beside the chart.
    EXPECT_EQ(left[0]->sizeHint().width(), 20);
    EXPECT_EQ(texts(boxes[0]->findChildren<QLabel*>()), (QStringList{"Acceleration", "Time"}));
    // The first label, the chart title, is bold; the axis label after it is not checked for
    // weight.
    EXPECT_TRUE(boxes[0]->findChildren<QLabel*>()[0]->font().bold());
    EXPECT_EQ(boxes[0]->findChildren<PlotChartView*>().size(), 1);

    const QList<RotatedCaption*> right = boxes[1]->findChildren<RotatedCaption*>();
    ASSERT_EQ(right.size(), 1);
    EXPECT_EQ(right[0]->text(), "PeakG (g)");
    EXPECT_EQ(texts(boxes[1]->findChildren<QLabel*>()),
              (QStringList{"PeakG Vs. Velocity Change", "Velocity Change (m/s)"}));
    EXPECT_EQ(boxes[1]->findChildren<ScatterPlotView*>().size(), 1);

    // Empty data gives charts with no points rather than failing.
    EXPECT_EQ(view.lineChart().dataSet()->dataCount(), 0);
    EXPECT_EQ(view.scatterChart().dataSet()->dataCount(), 0);
}

TEST_F(DataWindowView, ChartsOnlyThePairsTheListsHave) {
    PlotData data;
    // There are three dates but two accelerations, so only two line points are drawn. The one
    // velocity change against two PeakG values gives one scatter point: each chart uses the
    // shorter list.
    data.dates = {1.0, 2.0, 3.0};
    data.acceleration = {0.5, 0.7};
    data.vc = {1.0};
    data.peakg = {2.0, 3.0};
    const PlotView view(data);
    EXPECT_EQ(view.lineChart().dataSet()->dataCount(), 2);
    EXPECT_EQ(view.scatterChart().dataSet()->dataCount(), 1);
}

TEST_F(DataWindowView, SetDataTakesDownloadedRecordsAndKeepsTimestampAndFileName) {
    PlotData data;
    data.timestamp = {5.0};
    data.fileName = "/data/run.txt";
    PlotView view(data);
    // Each record is an impact index, a second field, a time and an acceleration. The two times,
    // one second apart, come out as dates 0.0 and 1.0.
    view.setData({{3, 0, 978307200.0, 1.5}, {3, 1, 978307201.0, 2.5}}, {0.75}, {2.5});

    EXPECT_EQ(view.data().dates, (std::vector<double>{0.0, 1.0}));
    EXPECT_EQ(view.data().impactIndex, (std::vector<std::uint16_t>{3, 3}));
    EXPECT_EQ(view.data().acceleration, (std::vector<double>{1.5, 2.5}));
    EXPECT_EQ(view.data().vc, std::vector<double>{0.75});
    EXPECT_EQ(view.data().peakg, std::vector<double>{2.5});
    // setData replaces the charted lists but leaves timestamp and fileName as they were.
    EXPECT_EQ(view.data().timestamp, std::vector<double>{5.0});
    EXPECT_EQ(view.data().fileName, "/data/run.txt");
    EXPECT_EQ(view.lineChart().dataSet()->dataCount(), 2);
    EXPECT_EQ(view.scatterChart().dataSet()->dataCount(), 1);
}

std::string sizeText(const QRect& area) {
    // Sizes are compared as "WxH" text so gtest prints mismatches readably.
    return std::to_string(area.width()) + "x" + std::to_string(area.height());
}

TEST_F(DataWindowView, DrawsEachChartOnceAtTheSizeItIsShownAt) {
    PlotData data;
    data.dates = {1.0, 2.0, 3.0};
    data.acceleration = {0.5, 0.7, 0.6};
    data.vc = {1.0};
    data.peakg = {2.0};
    auto view = std::make_unique<PlotView>(data);
    const ChartView& line = view->lineChart();
    const ChartView& scatter = view->scatterChart();
    std::vector<std::string> lineDrawings;
    std::vector<std::string> scatterDrawings;
    // afterReplot fires after every drawing, and each record notes the viewport size at that
    // moment.
    QObject::connect(&line, &QCustomPlot::afterReplot,
                     [&] { lineDrawings.push_back(sizeText(line.viewport())); });
    QObject::connect(&scatter, &QCustomPlot::afterReplot,
                     [&] { scatterDrawings.push_back(sizeText(scatter.viewport())); });

    // The window now owns the view; the chart references above stay valid while it lives.
    const std::unique_ptr<QMainWindow> window = openInNewWindow(std::move(view), [](QMainWindow&) {});
    // grab forces a paint before pending events run. Exactly one recorded drawing per chart, at
    // its final rect, means no earlier draw at another size.
    window->grab();
    QApplication::processEvents();
    EXPECT_EQ(lineDrawings, std::vector<std::string>{sizeText(line.rect())});
    EXPECT_EQ(scatterDrawings, std::vector<std::string>{sizeText(scatter.rect())});
}

} // namespace
