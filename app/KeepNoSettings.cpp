#include "KeepNoSettings.h"

#include <QSettings>

void keepNoSettings() {
    // The dialog opens its settings in the native format whatever the default format is, so
    // every folder settings are kept in, the user's and the system's, is moved to a device in
    // which no folder can be made: nothing is read from there and nothing can be stored.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope}) {
            QSettings::setPath(format, scope, QStringLiteral("/dev/null"));
        }
    }
}
