#pragma once

// Qt's file dialogs keep their history, last folder and layout in the user's QtProject settings.
// From this call on every QSettings of the process reads nothing and stores nothing; to be
// called before Qt starts, so that Qt itself reads no settings either.
void keepNoSettings();
