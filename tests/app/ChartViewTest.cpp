/*
 * Checks the line chart and the scatter chart: their shared and separate settings, which point
 * pairs they plot, how the line chart answers the wheel and double-clicks, what pixels the painted
 * chart shows, and which tick labels are actually drawn. Pixel tests grab the widget as an image
 * and sample it at data coordinates mapped through the axes. Text tests paint the chart again into
 * an engine that records only drawn strings. Time-label tests set TZ and restore it afterwards.
 */
#include "PlotChartView.h"
#include "QtApplication.h"
#include "ScatterPlotView.h"

#include <gtest/gtest.h>

#include <QPaintEngine>
#include <QSet>
#include <QWheelEvent>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace {

class Charts : public testing::Test {
protected:
    void SetUp() override { qtApplication(); }
};

// Settings both charts share: one blue data set, no legend, right axis or grid, a clear
// background, adaptive sampling, and a y axis from 0.
void expectCommonSettings(const ChartView& chart, const QString& label) {
    // ASSERT leaves only this helper, and it does so before dataSet() is dereferenced when the
    // graph count is wrong.
    ASSERT_EQ(chart.graphCount(), 1);
    const QCPGraph* set = chart.dataSet();
    EXPECT_EQ(set->name(), label);
    EXPECT_EQ(set->pen().color(), QColor(Qt::blue));
    EXPECT_EQ(set->scatterStyle().shape(), QCPScatterStyle::ssDisc);
    EXPECT_EQ(set->scatterStyle().pen().color(), QColor(Qt::blue));
    EXPECT_EQ(set->scatterStyle().brush().color(), QColor(Qt::blue));
    EXPECT_TRUE(set->adaptiveSampling());
    EXPECT_FALSE(chart.legend->visible());
    EXPECT_FALSE(chart.yAxis2->visible());
    EXPECT_FALSE(chart.xAxis2->visible());
    EXPECT_FALSE(chart.xAxis->grid()->visible());
    EXPECT_FALSE(chart.yAxis->grid()->visible());
    // Only the lower end is fixed, because the upper end depends on the data.
    EXPECT_EQ(chart.yAxis->range().lower, 0.0);
}

TEST_F(Charts, LineChartIsALineThroughSmallCirclesZoomableAlongTimeOnly) {
    const PlotChartView chart({1.0, 2.0, 3.0}, {0.5, 2.0, 1.0});
    expectCommonSettings(chart, "Acceleration");
    EXPECT_EQ(chart.dataSet()->lineStyle(), QCPGraph::lsLine);
    EXPECT_EQ(chart.dataSet()->scatterStyle().size(), 6.0); // a diameter: radius 3
    EXPECT_EQ(chart.xAxis->tickLabelRotation(), 45.0);
    EXPECT_EQ(chart.interactions(), QCP::iRangeDrag | QCP::iRangeZoom);
    EXPECT_EQ(chart.axisRect()->rangeZoom(), Qt::Horizontal);
    EXPECT_EQ(chart.axisRect()->rangeDrag(), Qt::Horizontal);
    // The time axis runs exactly from the first time to the last, here 1 to 3.
    EXPECT_EQ(chart.xAxis->range(), QCPRange(1.0, 3.0));
}

TEST_F(Charts, ScatterChartIsLargeCirclesWithoutLineFromTheOriginAndDoesNotZoom) {
    const ScatterPlotView chart({1.0, 2.0}, {3.0, 4.0});
    expectCommonSettings(chart, "Peakg Vs VC");
    EXPECT_EQ(chart.dataSet()->lineStyle(), QCPGraph::lsNone);
    EXPECT_EQ(chart.dataSet()->scatterStyle().size(), 8.0);
    EXPECT_EQ(chart.interactions(), QCP::Interactions());
    EXPECT_EQ(chart.xAxis->range(), QCPRange(0.0, 2.1));
}

struct PointsCase {
    const char* name;
    std::vector<double> x;
    std::vector<double> y;
    // The number of pairs both charts should hold.
    int points;
};

class ChartPoints : public testing::TestWithParam<PointsCase> {
protected:
    void SetUp() override { qtApplication(); }
};

TEST_P(ChartPoints, AreThePairsBothListsHave) {
    const PointsCase& c = GetParam();
    const PlotChartView line(c.x, c.y);
    const ScatterPlotView scatter(c.x, c.y);
    // Both kinds of chart are built from the same lists, so they must keep the same pairs.
    EXPECT_EQ(line.dataSet()->dataCount(), c.points);
    EXPECT_EQ(scatter.dataSet()->dataCount(), c.points);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Pairs past the end of the shorter list are dropped, and so is any pair holding NaN or infinity.
// In the last case (NaN,5) and (3,inf) go, which leaves (1,4) and (4,7).
const PointsCase kPointCases[] = {
    {"Empty", {}, {}, 0},
    {"EqualLengths", {1, 2, 3}, {4, 5, 6}, 3},
    {"XOneLonger", {1, 2, 3}, {4, 5}, 2},
    {"YOneLonger", {1, 2}, {4, 5, 6}, 2},
    {"NonFiniteCannotBePlaced", {1, kNaN, 3, 4}, {4, 5, kInfinity, 7}, 2},
};

// The case name ends the test name, as in Charts/ChartPoints.AreThePairsBothListsHave/Empty.
INSTANTIATE_TEST_SUITE_P(Charts, ChartPoints, testing::ValuesIn(kPointCases),
                         [](const auto& testCase) { return testCase.param.name; });

TEST_F(Charts, EmptyChartsShowSensibleAxesAndUpdatesReplaceTheData) {
    PlotChartView line({}, {});
    // With no data the value axis still shows 0 to 1 rather than a range of zero width.
    EXPECT_EQ(line.yAxis->range(), QCPRange(0.0, 1.0));
    line.setPoints({10.0, 20.0}, {-1.0, 5.0});
    EXPECT_EQ(line.dataSet()->dataCount(), 2);
    EXPECT_EQ(line.xAxis->range(), QCPRange(10.0, 20.0));
    // Negative accelerations lie below the visible range, which starts at 0.
    EXPECT_EQ(line.yAxis->range().lower, 0.0);
    EXPECT_GT(line.yAxis->range().upper, 5.0);
    // A count of 1 rather than 3 shows that setPoints replaces the earlier pairs instead of adding
    // to them.
    line.setPoints({1.0}, {1.0});
    EXPECT_EQ(line.dataSet()->dataCount(), 1);
}

// Shown at its size, so that wheel and mouse positions map to coordinates.
template <typename Chart> void showChart(Chart& chart) {
    // A fixed size gives the same pixel mapping on every run.
    chart.resize(400, 300);
    chart.show();
    chart.replot();
}

void turnWheel(QCustomPlot& chart, int delta) {
    const QPointF centre = chart.axisRect()->rect().center();
    // A delta of 120 is one wheel notch in Qt's eighths of a degree; positive turns the wheel away
    // from the user.
    QWheelEvent wheel(centre, chart.mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&chart, &wheel);
}

TEST_F(Charts, LineChartZoomsInAlongTimeAndNeverOutBeyondTheRecording) {
    PlotChartView chart({0.0, 50.0, 100.0}, {1.0, 2.0, 3.0});
    showChart(chart);
    const QCPRange valueRange = chart.yAxis->range();

    // One notch forward narrows the time range and leaves the value range unchanged.
    turnWheel(chart, 120);
    EXPECT_LT(chart.xAxis->range().size(), 100.0);
    EXPECT_EQ(chart.yAxis->range(), valueRange);

    // Ten notches back would widen the range past the data, but it stops at the recording's 0 to
    // 100.
    turnWheel(chart, -120 * 10);
    EXPECT_EQ(chart.xAxis->range(), QCPRange(0.0, 100.0));

    const QPointF centre = chart.axisRect()->rect().center();
    QMouseEvent click(QEvent::MouseButtonDblClick, centre, chart.mapToGlobal(centre), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&chart, &click);
    // A double-click zooms in one step around the centre, which leaves 100 / 1.4 seconds, about
    // 71.43.
    EXPECT_NEAR(chart.xAxis->range().size(), 100.0 / 1.4, 1e-9);
    EXPECT_EQ(chart.yAxis->range(), valueRange);
}

TEST_F(Charts, ScatterChartIgnoresTheWheel) {
    ScatterPlotView chart({1.0, 2.0}, {1.0, 2.0});
    showChart(chart);
    turnWheel(chart, 120);
    // The range is still 0 to 2.1 after the wheel turns.
    EXPECT_EQ(chart.xAxis->range(), QCPRange(0.0, 2.1));
}

// The chart as it paints itself on screen.
QImage picture(QCustomPlot& chart) {
    return chart.grab().toImage();
}

// How far a pixel within one pixel of `at` leans to blue, from 0 (grey, black or clear) to 255.
int blueness(const QImage& image, QPointF at) {
    int most = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const QColor colour = image.pixelColor(qRound(at.x()) + dx, qRound(at.y()) + dy);
            // alpha·(blue−red)/255 gives 255 for opaque blue and 0 for grey, black, white or clear
            // pixels. Reddish pixels go negative and are held at 0 by the max. The 3×3 window lets
            // a line one pixel off still count.
            most = std::max(most, colour.alpha() * (colour.blue() - colour.red()) / 255);
        }
    }
    return most;
}

QPointF pixelOf(const QCustomPlot& chart, QPointF point) {
    // Uses the axes as laid out by the last paint, so callers run picture() first.
    return {chart.xAxis->coordToPixel(point.x()), chart.yAxis->coordToPixel(point.y())};
}

struct JoinCase {
    const char* name;
    std::vector<double> x;
    std::vector<double> y;
    // joined lists pairs whose midpoint must lie on the line; notJoined lists pairs whose midpoint
    // must stay blank.
    std::vector<std::pair<QPointF, QPointF>> joined;
    std::vector<std::pair<QPointF, QPointF>> notJoined;
    // Data the chart is built with before setPoints, to check that the new order replaces the old
    // one.
    std::vector<double> earlierX = {};
    std::vector<double> earlierY = {};
};

class LineJoins : public testing::TestWithParam<JoinCase> {
protected:
    void SetUp() override { qtApplication(); }
};

TEST_P(LineJoins, PointsInTheOrderOfTheLists) {
    const JoinCase& c = GetParam();
    PlotChartView chart(c.earlierX, c.earlierY);
    chart.resize(400, 300);
    chart.setPoints(c.x, c.y);
    const QImage image = picture(chart);
    for (const auto& [from, to] : c.joined) {
        // Over 100 means clearly blue, not just an anti-aliased edge.
        EXPECT_GT(blueness(image, pixelOf(chart, (from + to) / 2.0)), 100)
            << "no line " << from.x() << " to " << to.x();
    }
    for (const auto& [from, to] : c.notJoined) {
        EXPECT_EQ(blueness(image, pixelOf(chart, (from + to) / 2.0)), 0)
            << "a line " << from.x() << " to " << to.x();
    }
}

// In TimesGoBack the line runs 0→10→5, so the midpoint of (0,1) and (5,3) lies off both segments
// and must stay blank. A NaN time is skipped, and its neighbours are joined directly.
const JoinCase kJoinCases[] = {
    {"TimesInOrder", {0, 5, 10}, {1, 3, 2}, {{{0, 1}, {5, 3}}, {{5, 3}, {10, 2}}}, {{{0, 1}, {10, 2}}}},
    {"TimesGoBack", {0, 10, 5}, {1, 2, 3}, {{{0, 1}, {10, 2}}, {{10, 2}, {5, 3}}}, {{{0, 1}, {5, 3}}}},
    {"UnplaceablePointBetween",
     {0, kNaN, 10, 5},
     {1, 2, 2, 3},
     {{{0, 1}, {10, 2}}, {{10, 2}, {5, 3}}},
     {{{0, 1}, {5, 3}}}},
    {"TimesInOrderAfterTimesThatWentBack",
     {0, 5, 10},
     {1, 3, 2},
     {{{0, 1}, {5, 3}}},
     {{{0, 1}, {10, 2}}},
     {0, 10, 5},
     {1, 2, 3}},
};

INSTANTIATE_TEST_SUITE_P(Charts, LineJoins, testing::ValuesIn(kJoinCases),
                         [](const auto& testCase) { return testCase.param.name; });

TEST_F(Charts, PointsAreSolidBlueCirclesOfTheirSize) {
    PlotChartView line({5.0}, {1.0});
    ScatterPlotView scatter({5.0}, {1.0});
    // The line chart's points have radius 3 (size 6) and the scatter chart's have radius 4 (size
    // 8).
    const std::pair<QCustomPlot*, double> charts[] = {{&line, 3.0}, {&scatter, 4.0}};
    for (const auto& [chart, radius] : charts) {
        chart->resize(400, 300);
        const QImage image = picture(*chart);
        const QPointF centre = pixelOf(*chart, {5.0, 1.0});
        // The centre pixel must be pure blue, not a blend.
        EXPECT_EQ(image.pixelColor(centre.toPoint()), QColor(Qt::blue));
        for (const QPointF direction : {QPointF(1, 0), QPointF(-1, 0), QPointF(0, 1), QPointF(0, -1)}) {
            // Solid up to a pixel inside the rim, nothing drawn two pixels beyond it.
            EXPECT_GT(blueness(image, centre + direction * (radius - 1.0)), 250) << radius;
            EXPECT_EQ(blueness(image, centre + direction * (radius + 3.0)), 0) << radius;
        }
    }
}

// An image of a widget's size that keeps the text of everything drawn on it, and nothing else.
class TextRecorder : public QImage {
public:
    explicit TextRecorder(const QWidget& like) : QImage(like.size(), Format_ARGB32_Premultiplied) {}
    // Every painter on this image uses the recording engine, so nothing is rasterised.
    QPaintEngine* paintEngine() const override { return &engine_; }
    const QStringList& texts() const { return engine_.texts; }

private:
    struct Engine : QPaintEngine {
        Engine() : QPaintEngine(AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        // Only text is kept; every other draw call does nothing.
        void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
        Type type() const override { return User; }
        QStringList texts;
    };
    // mutable because paintEngine() is const yet must hand out a writable engine.
    mutable Engine engine_;
};

// What the chart's own painting shows: a label that would cross the chart's border is left out.
QStringList drawnTexts(QCustomPlot& chart) {
    // replot lays out the axes and ticks for the current size and range; toPainter then paints the
    // chart again onto the recorder.
    chart.replot();
    TextRecorder recorder(chart);
    QCPPainter painter(&recorder);
    chart.toPainter(&painter, chart.width(), chart.height());
    return recorder.texts();
}

struct EndLabelsCase {
    const char* name;
    QSize size;
    std::vector<double> x;
    double zoom; // the factor the time axis is scaled by around its centre
};

class TimeAxisEnds : public testing::TestWithParam<EndLabelsCase> {
protected:
    void SetUp() override { qtApplication(); }
};

TEST_P(TimeAxisEnds, AreTickedAndLabelledInsideTheChart) {
    const EndLabelsCase& c = GetParam();
    PlotChartView chart(c.x, std::vector<double>(c.x.size(), 1.0));
    chart.resize(c.size);
    // Scales the time axis around its centre, after the chart has set its own range.
    chart.xAxis->scaleRange(c.zoom);
    const QStringList texts = drawnTexts(chart);
    const QCPRange range = chart.xAxis->range();
    const QVector<double> ticks = chart.xAxis->tickVector();
    ASSERT_GE(ticks.size(), 2);
    // Both ends of the visible range must be ticks themselves, with their labels drawn.
    EXPECT_EQ(ticks.front(), range.lower);
    EXPECT_EQ(ticks.back(), range.upper);
    EXPECT_TRUE(texts.contains(PlotChartView::dateFormatter(range.lower))) << texts.join(' ').toStdString();
    EXPECT_TRUE(texts.contains(PlotChartView::dateFormatter(range.upper))) << texts.join(' ').toStdString();
    // No label dropped between them either.
    for (const QString& label : chart.xAxis->tickVectorLabels()) {
        EXPECT_TRUE(texts.contains(label)) << label.toStdString();
    }
}

constexpr double k2023 = 1700000000.0 - 978307200.0; // 2023-11-14 22:13:20 UTC

// A zoom of 0.37 leaves 37% of the 0.6 s recording, about 0.222 s, around its centre. The Empty
// case needs end ticks even with no data.
const EndLabelsCase kEndLabelCases[] = {
    {"WholeRecording", {347, 253}, {k2023, k2023 + 0.3, k2023 + 0.6}, 1.0},
    {"ZoomedIn", {347, 253}, {k2023, k2023 + 0.3, k2023 + 0.6}, 0.37},
    {"NarrowChart", {200, 200}, {k2023, k2023 + 12.34}, 1.0},
    {"WideChart", {1200, 400}, {k2023, k2023 + 12.34}, 1.0},
    {"Empty", {347, 253}, {}, 1.0},
};

INSTANTIATE_TEST_SUITE_P(Charts, TimeAxisEnds, testing::ValuesIn(kEndLabelCases),
                         [](const auto& testCase) { return testCase.param.name; });

struct ZoomedTimeCase {
    const char* name;
    double from;  // seconds after the recording's start
    double width; // seconds shown
};

class TimeAxisZoomedIn : public testing::TestWithParam<ZoomedTimeCase> {
protected:
    void SetUp() override { qtApplication(); }
};

// The labels show hundredths of a second: zoomed in further, the axis has fewer ticks instead of
// ticks that read alike, and still a tick at each end while the ends read differently.
TEST_P(TimeAxisZoomedIn, NeverRepeatsALabel) {
    const ZoomedTimeCase& c = GetParam();
    // A one-minute recording, so every case falls well inside it.
    PlotChartView chart({k2023, k2023 + 60.0}, {1.0, 2.0});
    chart.resize(347, 253);
    chart.xAxis->setRange(k2023 + c.from, k2023 + c.from + c.width);
    const QStringList texts = drawnTexts(chart);
    const QCPRange range = chart.xAxis->range();
    const QVector<double> ticks = chart.xAxis->tickVector();
    const QVector<QString> labels = chart.xAxis->tickVectorLabels();
    const std::string shown = labels.toList().join(", ").toStdString();
    ASSERT_FALSE(ticks.isEmpty());
    // The set is as large as the list only when no label repeats.
    EXPECT_EQ(QSet<QString>(labels.begin(), labels.end()).size(), labels.size()) << shown;
    EXPECT_EQ(ticks.front(), range.lower) << shown;
    // When both ends read the same, only one tick is left; 20.0211 to 20.0212 both read .02.
    if (PlotChartView::dateFormatter(range.lower) != PlotChartView::dateFormatter(range.upper)) {
        EXPECT_EQ(ticks.back(), range.upper) << shown;
    } else {
        EXPECT_EQ(ticks.size(), 1) << shown;
    }
    for (qsizetype i = 1; i < ticks.size(); ++i) {
        EXPECT_GT(ticks[i], ticks[i - 1]) << shown;
    }
    // Regular ticks between the ends are never closer than the hundredth the labels show.
    for (qsizetype i = 2; i + 1 < ticks.size(); ++i) {
        EXPECT_GT(ticks[i] - ticks[i - 1], 0.0099) << shown;
    }
    for (const QString& label : labels) {
        EXPECT_TRUE(texts.contains(label)) << label.toStdString();
    }
}

// In the last case, 20.0195 to 20.0205 reads .01 and .02, so there are two ticks a millisecond
// apart.
const ZoomedTimeCase kZoomedTimeCases[] = {
    {"TenthOfASecond", 20.0137, 0.1},
    {"FiveHundredths", 20.0137, 0.05},
    {"ThreeHundredths", 20.0137, 0.03},
    {"TwoHundredths", 20.0137, 0.02},
    {"LastLabelMatchesARegularTick", 20.0137, 0.0125},
    {"OneHundredth", 20.0137, 0.01},
    {"UnderAHundredthAcrossOne", 20.0137, 0.008},
    {"UnderAHundredthWithinOne", 20.0211, 0.006},
    {"TenthOfAMillisecond", 20.0211, 0.0001},
    {"EndsOneMillisecondApartAcrossAHundredth", 20.0195, 0.001},
};

INSTANTIATE_TEST_SUITE_P(Charts, TimeAxisZoomedIn, testing::ValuesIn(kZoomedTimeCases),
                         [](const auto& testCase) { return testCase.param.name; });

struct ValueLabelsCase {
    const char* name;
    std::vector<double> y;
    QString top; // the label of the highest tick
};

class ValueAxisLabels : public testing::TestWithParam<ValueLabelsCase> {
protected:
    void SetUp() override { qtApplication(); }
};

// Every tick label of the value axis, the top one included, is drawn inside either chart.
TEST_P(ValueAxisLabels, AreAllDrawnUpToTheTopOne) {
    const ValueLabelsCase& c = GetParam();
    // Every point shares one time, so only the value axis varies between cases.
    const std::vector<double> x(c.y.size(), k2023);
    PlotChartView line(x, c.y);
    ScatterPlotView scatter(x, c.y);
    for (QCustomPlot* chart : std::initializer_list<QCustomPlot*>{&line, &scatter}) {
        showChart(*chart);
        const QStringList texts = drawnTexts(*chart);
        const QVector<QString> labels = chart->yAxis->tickVectorLabels();
        ASSERT_FALSE(labels.isEmpty());
        // The top tick is a round value at or above the data: 1 with no data and 10 for a peak of
        // 9.1.
        EXPECT_EQ(labels.back(), c.top);
        for (const QString& label : labels) {
            EXPECT_TRUE(texts.contains(label))
                << chart->metaObject()->className() << " leaves out " << label.toStdString();
        }
    }
}

const ValueLabelsCase kValueLabelCases[] = {
    {"Empty", {}, "1"},
    {"PeakOf9Point1", {2.5, 9.1, 4.0}, "10"},
};

INSTANTIATE_TEST_SUITE_P(Charts, ValueAxisLabels, testing::ValuesIn(kValueLabelCases),
                         [](const auto& testCase) { return testCase.param.name; });

// Runs each test in a chosen time zone and puts the process's zone back afterwards.
class TimeLabels : public testing::Test {
protected:
    void SetUp() override {
        qtApplication();
        // Recording whether TZ was set separates an unset TZ from an empty one, so TearDown can
        // unset it instead of setting it to empty.
        hadZone_ = qEnvironmentVariableIsSet("TZ");
        savedZone_ = qgetenv("TZ");
    }
    void TearDown() override {
        if (hadZone_) {
            qputenv("TZ", savedZone_);
        } else {
            qunsetenv("TZ");
        }
        // tzset makes the C library read TZ again; without it, local-time conversion keeps the old
        // zone.
        tzset();
    }
    static void useZone(const char* zone) {
        qputenv("TZ", zone);
        tzset();
    }

private:
    bool hadZone_ = false;
    QByteArray savedZone_;
};

TEST_F(TimeLabels, AreLocalClockTimesToTheHundredthOfASecond) {
    useZone("UTC");
    EXPECT_EQ(PlotChartView::dateFormatter(0.0), "00:00:00.00");
    EXPECT_EQ(PlotChartView::dateFormatter(3600.5), "01:00:00.50");
    EXPECT_EQ(PlotChartView::dateFormatter(0.2), "00:00:00.20");
    EXPECT_EQ(PlotChartView::dateFormatter(59.999), "00:00:59.99");     // cut, not rounded up
    EXPECT_EQ(PlotChartView::dateFormatter(43200.9996), "12:00:00.99"); // not 12:00:01.00
    // A tick at .2 s that the double holds a hair below still reads .20.
    EXPECT_EQ(PlotChartView::dateFormatter(std::nextafter(700000000.2, 0.0)), "20:26:40.20");
    // A time before zero wraps back to the previous day's clock, here 23:59:59.75.
    EXPECT_EQ(PlotChartView::dateFormatter(-0.25), "23:59:59.75");
    // The fraction 0.125 reads .12, cut after two digits.
    EXPECT_EQ(PlotChartView::dateFormatter(1700000000.0 - 978307200.0 + 0.125), "22:13:20.12");
    // A NaN time gives an empty label.
    EXPECT_EQ(PlotChartView::dateFormatter(kNaN), "");
}

TEST_F(TimeLabels, FollowTheSystemTimeZoneAsItChanges) {
    useZone("Europe/Paris"); // one hour east of UTC in January
    EXPECT_EQ(PlotChartView::dateFormatter(0.0), "01:00:00.00");
    useZone("America/New_York");
    // New York is five hours west of UTC in January, so time 0 reads 19:00 on the day before.
    EXPECT_EQ(PlotChartView::dateFormatter(0.0), "19:00:00.00");
    useZone("UTC");
    EXPECT_EQ(PlotChartView::dateFormatter(0.0), "00:00:00.00");
}

TEST_F(TimeLabels, AreWhatTheTimeAxisShows) {
    useZone("Asia/Tokyo");
    PlotChartView chart({0.0, 10.0}, {1.0, 2.0});
    showChart(chart);
    const QVector<double> ticks = chart.xAxis->tickVector();
    const QVector<QString> labels = chart.xAxis->tickVectorLabels();
    ASSERT_FALSE(ticks.isEmpty());
    ASSERT_EQ(ticks.size(), labels.size());
    for (qsizetype i = 0; i < ticks.size(); ++i) {
        // Each label on the axis is exactly what dateFormatter gives for its tick.
        EXPECT_EQ(labels[i], PlotChartView::dateFormatter(ticks[i]));
    }
    // Tokyo is nine hours east of UTC, so time 0 is labelled 09:00:00.00.
    EXPECT_TRUE(labels.contains("09:00:00.00"));
}

} // namespace
