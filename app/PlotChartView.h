#pragma once

#include "ChartView.h"

#include <QString>

// The acceleration chart of a data window: a line through circles, joined in the order of the
// lists even where time goes back; x in seconds since 2001-01-01 00:00 UTC labelled as local
// clock times, with a label at each end of the shown range. It zooms along time only: mouse
// wheel, dragging, a double click (zooms in around the point) and a touchpad pinch; it never
// shows more than the whole recording.
class PlotChartView : public ChartView {
    Q_OBJECT
public:
    PlotChartView(const std::vector<double>& x, const std::vector<double>& y, QWidget* parent = nullptr);

    // The label of time `value` (seconds since 2001-01-01 00:00 UTC): "HH:mm:ss.SS" in the
    // system's time zone, looked up on every call so that a change of zone shows at once.
    static QString dateFormatter(double value);

protected:
    bool event(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void zoomAround(double factor, double pixelX);
    void keepWithinRecording(const QCPRange& range);
};
