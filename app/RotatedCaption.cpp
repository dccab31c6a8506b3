/*
 * Draws a caption turned a quarter turn clockwise in a fixed-width column, so it reads top to
 * bottom; its preferred height is the text's width.
 */
#include "RotatedCaption.h"

#include <QPainter>

namespace {
constexpr int kSlotWidth = 20;
constexpr int kSlotHeight = 10;
} // namespace

RotatedCaption::RotatedCaption(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

QSize RotatedCaption::sizeHint() const {
    return {kSlotWidth, fontMetrics().horizontalAdvance(text_)};
}

QSize RotatedCaption::minimumSizeHint() const {
    return {kSlotWidth, kSlotHeight};
}

void RotatedCaption::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Turning about the widget's centre keeps the text centred.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(90.0);
    // In the turned frame the widget's height runs along the text.
    const QRectF turned(-height() / 2.0, -width() / 2.0, height(), width());
    painter.drawText(turned, Qt::AlignCenter, text_);
}
