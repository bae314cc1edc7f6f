#pragma once

#include <QIcon>

class QCoreApplication;

// What every window needs and the tray icon does not: the program's icon, Qt's own texts in Korean
// and the program's fonts.
namespace AppLook {

// The program's icon, in the tray and on its windows.
QIcon appIcon();
// The same icon drawn at the sizes a window hands to the window manager.
QIcon windowIcon();

// Qt's own dialogs (file dialogs, message boxes, standard buttons) speak Korean too, from Qt's
// translations when they are installed; returns whether they were found.
bool installKoreanQtTexts(QCoreApplication& application);

// The program's fonts (in proportion to the desktop's body text as the theme names it at this
// moment), Qt's own texts in Korean and the windows' icon: what every window needs and the tray
// icon does not, so the start sets it up once the icon is up, before the launch makes any
// window. Once per process; later calls do nothing.
void setUpWindows();

} // namespace AppLook
