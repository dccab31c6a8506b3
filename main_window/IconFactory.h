#pragma once

#include <QIcon>
#include <QString>

// The icon for one of the symbol names the window uses ("trash", "info.circle", ...), drawn
// from the SVG shipped in the resources, sharp at any size.
QIcon symbolIcon(const QString& symbolName);
