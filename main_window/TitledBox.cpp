/*
 * Lays the box out as a column. The top row is a 16-pixel icon, the title and a stretch; below it
 * is the framed panel that callers fill. The panel has stretch factor 1, so extra height goes to
 * it and the header keeps its own height.
 */
#include "TitledBox.h"

#include "IconFactory.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

TitledBox::TitledBox(const QString& title, const QString& symbolName, QWidget* parent)
    : QWidget(parent), panel_(new QFrame(this)) {
    auto* icon = new QLabel(this);
    icon->setPixmap(symbolIcon(symbolName).pixmap(16, 16));
    auto* text = new QLabel(title, this);
    text->setObjectName(QStringLiteral("boxTitle"));

    auto* header = new QHBoxLayout;
    header->setContentsMargins(4, 0, 0, 0);
    header->setSpacing(4);
    header->addWidget(icon);
    header->addWidget(text);
    header->addStretch();

    panel_->setObjectName(QStringLiteral("boxPanel"));
    // The selector matches only this object's name, so frames placed inside the panel do not
    // inherit the style.
    panel_->setStyleSheet(QStringLiteral("QFrame#boxPanel { background-color: rgba(0, 0, 0, 10);"
                                         " border: 1px solid rgba(0, 0, 0, 40); border-radius: 5px; }"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addLayout(header);
    column->addWidget(panel_, 1);
}
