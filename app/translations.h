// The language of the dialogs and menus that Qt itself draws for the window.
//
// The window speaks Chinese whatever the desktop's language: Qt's own texts (the edit boxes'
// context menu, standard buttons) come from Qt's simplified Chinese catalogue. Call on the
// program's main thread after the application object exists.
#pragma once

class QCoreApplication;

namespace tarvo {

// Installs Qt's simplified Chinese catalogue for `application`. Returns false when the
// catalogue is not installed; Qt's texts then stay English.
bool InstallChineseTranslations(QCoreApplication& application);

}  // namespace tarvo
