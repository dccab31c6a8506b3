#include "IconFactory.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

QIcon symbolIcon(const QString& symbolName) {
    QSvgRenderer renderer(QStringLiteral(":/icons/%1.svg").arg(symbolName));
    QIcon icon;
    if (!renderer.isValid()) {
        return icon;
    }
    // Drawn here rather than by an image plug-in, so the icons do not depend on one being
    // installed.
    for (const int side : {16, 24, 32, 48}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
