#include "PlotChartView.h"

#include "ReferenceDate.h"

#include <QDateTime>
#include <QNativeGestureEvent>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Zooming in by one double click, as touch chart views do it.
constexpr double kDoubleClickZoom = 1.4;

// The finest difference between two time labels, in seconds.
constexpr double kLabelResolution = 0.01;

// Ticks at both ends of the visible range, so that the first and last labels tell where the
// shown part of the recording begins and ends, and regularly spaced ticks between them. No two
// ticks read alike: zoomed in closer than the labels resolve, there are fewer ticks.
class ClockTimeTicker : public QCPAxisTicker {
protected:
    // The labels show hundredths of a second; ticks any closer would repeat them.
    double getTickStep(const QCPRange& range) override {
        return std::max(QCPAxisTicker::getTickStep(range), kLabelResolution);
    }

    QVector<double> createTickVector(double tickStep, const QCPRange& range) override {
        regular_ = QCPAxisTicker::createTickVector(tickStep, range);
        // A regular tick closer to an end than half a step would crowd that end's label. Half
        // a step is also enough for the first end to read differently from any regular tick.
        const double gap = tickStep / 2.0;
        QVector<double> ticks{range.lower};
        for (const double tick : std::as_const(regular_)) {
            if (tick > range.lower + gap && tick < range.upper - gap) {
                ticks.append(tick);
            }
        }
        // The last end may still fall in the hundredth of the regular tick before it, which
        // then makes way. A range within one hundredth reads the same at both ends: its first
        // end stands for the whole.
        if (PlotChartView::dateFormatter(ticks.back()) == PlotChartView::dateFormatter(range.upper)) {
            if (ticks.size() == 1) {
                return ticks;
            }
            ticks.removeLast();
        }
        ticks.append(range.upper);
        return ticks;
    }

    // Minor ticks keep the regular spacing, which the end ticks break.
    QVector<double> createSubTickVector(int subTickCount, const QVector<double>&) override {
        return QCPAxisTicker::createSubTickVector(subTickCount, regular_);
    }

    QString getTickLabel(double tick, const QLocale&, QChar, int) override {
        return PlotChartView::dateFormatter(tick);
    }

private:
    QVector<double> regular_;
};

// Room beside the axis rect for the time labels at its ends. A label below the axis, turned by a
// positive angle, hangs from its tick down to the right: the last one reaches past the right
// end by its turned width, the first one a little past the left end. A label that would cross
// the chart's border is not drawn at all.
QMargins endLabelRoom(const QCPAxis& axis) {
    const QFontMetrics metrics(axis.tickLabelFont());
    QChar widestDigit = QLatin1Char('0');
    for (char digit = '1'; digit <= '9'; ++digit) {
        if (metrics.horizontalAdvance(QLatin1Char(digit)) > metrics.horizontalAdvance(widestDigit)) {
            widestDigit = QLatin1Char(digit);
        }
    }
    const QString widestLabel = QStringLiteral("%1%1:%1%1:%1%1.%1%1").arg(widestDigit);
    const QRect label = metrics.boundingRect(0, 0, 0, 0, Qt::TextDontClip | Qt::AlignHCenter, widestLabel);
    const double angle = qDegreesToRadians(axis.tickLabelRotation());
    const double hang = std::sin(angle) * label.height() / 2.0;
    // One pixel for rounding on either side.
    return QMargins(static_cast<int>(std::ceil(hang)) + 1, 0,
                    static_cast<int>(std::ceil(std::cos(angle) * label.width() + hang)) + 1, 0);
}

} // namespace

PlotChartView::PlotChartView(const std::vector<double>& x, const std::vector<double>& y, QWidget* parent)
    : ChartView(QStringLiteral("Acceleration"), XAxisStart::AtFirstPoint, Joining::InIndexOrder, parent) {
    // Circles of radius 3: the size is the diameter.
    dataSet()->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, Qt::blue, Qt::blue, 6.0));
    xAxis->setTicker(QSharedPointer<ClockTimeTicker>::create());
    xAxis->setTickLabelRotation(45.0);
    // Widened at the sides only: the room the axis rect keeps above itself by default is what
    // the top label of the value axis is drawn in.
    axisRect()->setMinimumMargins(axisRect()->minimumMargins() | endLabelRoom(*xAxis));
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    axisRect()->setRangeDrag(Qt::Horizontal);
    axisRect()->setRangeZoom(Qt::Horizontal);
    connect(xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            &PlotChartView::keepWithinRecording);
    setPoints(x, y);
}

QString PlotChartView::dateFormatter(double value) {
    // Cut to whole milliseconds, so that 12:00:00.9996 reads 12:00:00.99, never the next second.
    // A value a hair below a millisecond (a tick meant for .20 s but stored as .19999...) still
    // counts as that millisecond: the slack lies well above a double's error at these
    // magnitudes and well below the 10 microseconds that the data file resolves.
    constexpr double kSlackMilliseconds = 0.002;
    const double milliseconds = std::floor((value + kSecondsFrom1970To2001) * 1000.0 + kSlackMilliseconds);
    constexpr double kLimit = 9.0e15; // well inside what QDateTime and qint64 hold
    if (!(std::fabs(milliseconds) < kLimit)) {
        return {};
    }
    const QDateTime time =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(milliseconds), QTimeZone::systemTimeZone());
    return time.toString(QStringLiteral("HH:mm:ss.")) +
           QStringLiteral("%1").arg(time.time().msec() / 10, 2, 10, QLatin1Char('0'));
}

bool PlotChartView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        const auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            zoomAround(1.0 / (1.0 + gesture->value()), gesture->position().x());
            return true;
        }
    }
    return ChartView::event(event);
}

void PlotChartView::mouseDoubleClickEvent(QMouseEvent* event) {
    ChartView::mouseDoubleClickEvent(event);
    if (axisRect()->rect().contains(event->position().toPoint())) {
        zoomAround(1.0 / kDoubleClickZoom, event->position().x());
    }
}

void PlotChartView::zoomAround(double factor, double pixelX) {
    xAxis->scaleRange(factor, xAxis->pixelToCoord(pixelX));
    replot();
}

void PlotChartView::keepWithinRecording(const QCPRange& range) {
    const QCPRange full = fullXRange();
    QCPRange kept = range;
    if (kept.size() >= full.size()) {
        kept = full;
    } else if (kept.lower < full.lower) {
        kept += full.lower - kept.lower;
    } else if (kept.upper > full.upper) {
        kept -= kept.upper - full.upper;
    }
    if (kept != range) {
        xAxis->setRange(kept);
    }
}
