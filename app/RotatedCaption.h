#pragma once

#include <QWidget>

// A vertical axis caption: the text turned 90 degrees clockwise, read from top to bottom, drawn
// centred in a slot 20 pixels wide.
class RotatedCaption : public QWidget {
    Q_OBJECT
public:
    explicit RotatedCaption(const QString& text, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QString text_;
};
