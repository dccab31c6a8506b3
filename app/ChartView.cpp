#include "ChartView.h"

#include <algorithm>
#include <array>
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

// A data set that prints its point shapes from copies drawn once ahead, instead of
// antialiasing every shape anew: with up to a million points these shapes were most of the
// drawing time. A copy exists for each quarter-pixel offset, so that every shape lands within
// an eighth of a pixel of where the line through it passes, and looks the same as one drawn
// directly.
class StampedGraph : public QCPGraph {
public:
    using QCPGraph::QCPGraph;

protected:
    void drawScatterPlot(QCPPainter* painter, const QVector<QPointF>& scatters,
                         const QCPScatterStyle& style) const override {
        const qreal ratio = painter->device()->devicePixelRatioF();
        prepareStamps(style, ratio);
        for (const QPointF& scatter : scatters) {
            // In device pixels, rounded to a quarter.
            const double x = std::round(scatter.x() * ratio * kPhases);
            const double y = std::round(scatter.y() * ratio * kPhases);
            const double wholeX = std::floor(x / kPhases);
            const double wholeY = std::floor(y / kPhases);
            const auto phaseX = static_cast<std::size_t>(x - wholeX * kPhases);
            const auto phaseY = static_cast<std::size_t>(y - wholeY * kPhases);
            painter->drawImage(QPointF((wholeX - stampCentre_) / ratio, (wholeY - stampCentre_) / ratio),
                               stamps_[phaseY * kPhases + phaseX]);
        }
    }

private:
    static constexpr int kPhases = 4;

    void prepareStamps(const QCPScatterStyle& style, qreal ratio) const {
        if (!stamps_[0].isNull() && ratio == stampRatio_ && style.shape() == stampStyle_.shape() &&
            style.size() == stampStyle_.size() && style.pen() == stampStyle_.pen() &&
            style.brush() == stampStyle_.brush()) {
            return;
        }
        stampStyle_ = style;
        stampRatio_ = ratio;
        // Room for the shape, its outline and the antialiased fringe, in device pixels.
        const double reach = (style.size() / 2.0 + style.pen().widthF() + 2.0) * ratio;
        stampCentre_ = std::ceil(reach);
        const int side = static_cast<int>(2.0 * stampCentre_) + 1;
        for (std::size_t i = 0; i < stamps_.size(); ++i) {
            QImage stamp(side, side, QImage::Format_ARGB32_Premultiplied);
            stamp.fill(Qt::transparent);
            stamp.setDevicePixelRatio(ratio);
            QCPPainter painter(&stamp);
            applyScattersAntialiasingHint(&painter);
            style.applyTo(&painter, pen());
            const double phaseX = static_cast<double>(i % kPhases) / kPhases;
            const double phaseY = static_cast<double>(i / kPhases) / kPhases;
            style.drawShape(&painter, (stampCentre_ + phaseX) / ratio, (stampCentre_ + phaseY) / ratio);
            stamps_[i] = std::move(stamp);
        }
    }

    mutable std::array<QImage, kPhases * kPhases> stamps_;
    mutable QCPScatterStyle stampStyle_;
    mutable qreal stampRatio_ = 0.0;
    mutable double stampCentre_ = 0.0;
};

} // namespace

ChartView::ChartView(const QString& label, XAxisStart xStart, Joining joining, QWidget* parent)
    : QCustomPlot(parent), xStart_(xStart),
      indexOrderLine_(joining == Joining::InIndexOrder ? new QCPCurve(xAxis, yAxis) : nullptr) {
    // The base class has queued a drawing of its own; this chart draws when it is painted.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    mReplotQueued = false;
    connect(this, &QCustomPlot::beforeReplot, this, [this] { drawingOutdated_ = false; });

    if (indexOrderLine_ != nullptr) {
        indexOrderLine_->setPen(QPen(Qt::blue));
    }
    // Made after the line, so that its shapes lie on top of it.
    QCPGraph* set = new StampedGraph(xAxis, yAxis);
    set->setName(label);
    set->setPen(QPen(Qt::blue));
    set->setAdaptiveSampling(true);
    set->setLineStyle(joining == Joining::InIndexOrder ? QCPGraph::lsLine : QCPGraph::lsNone);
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
    if (indexOrderLine_ != nullptr) {
        // The data set's own line is the fast one, but it joins the points in x order.
        QVector<QCPCurveData> line;
        if (!sorted) {
            line.reserve(points.size());
            for (qsizetype i = 0; i < points.size(); ++i) {
                line.append(QCPCurveData(static_cast<double>(i), points[i].key, points[i].value));
            }
        }
        indexOrderLine_->data()->set(line, true);
        dataSet()->setLineStyle(sorted ? QCPGraph::lsLine : QCPGraph::lsNone);
    }
    dataSet()->data()->set(points, sorted);

    xAxis->setRange(fullXRange());
    // The top of the y axis leaves a tenth of room above the highest point.
    bool found = false;
    const QCPRange values(0.0, dataSet()->data()->valueRange(found).upper * 1.1);
    yAxis->setRange(found && values.upper > 0.0 && QCPRange::validRange(values) ? values : kEmptyRange);
    drawingOutdated_ = true;
    update();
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

void ChartView::paintEvent(QPaintEvent* event) {
    if (drawingOutdated_) {
        replot(rpQueuedRefresh);
    }
    QCustomPlot::paintEvent(event);
}

void ChartView::resizeEvent(QResizeEvent*) {
    // A layout may resize the chart several times before it is shown: draw at the last size only.
    setViewport(rect());
    drawingOutdated_ = true;
}
