/*
 * Prefers the help page installed relative to the executable's directory, falls back to the source
 * tree's copy, and gives either as an absolute, cleaned file URL.
 */
#include "HelpPage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QUrl helpPageUrl() {
    const QString installed =
        QCoreApplication::applicationDirPath() + QStringLiteral("/" DRAVIK_HELP_FROM_BINARY "/index.html");
    const QString page =
        QFileInfo::exists(installed) ? installed : QStringLiteral(DRAVIK_SOURCE_HELP_DIR "/index.html");
    return QUrl::fromLocalFile(QDir::cleanPath(QFileInfo(page).absoluteFilePath()));
}
