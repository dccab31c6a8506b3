#pragma once

#include <QUrl>

// The help page that is installed with the application, next to its executable under
// share/dravik/help; a program run from the build tree falls back to the source tree's copy.
QUrl helpPageUrl();
