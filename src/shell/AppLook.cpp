#include "shell/AppLook.h"

#include "ui/TextStyle.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTranslator>

namespace AppLook {

QIcon appIcon()
{
    // The icon the install rules put in the icon theme, bundled: the tray, the windows and the
    // desktop's menu show one design (a tally of four strokes crossed by a fifth).
    return QIcon(QStringLiteral(":/icons/" TALLYDAY_APP_ID ".svg"));
}

QIcon windowIcon()
{
    // Every new native window hands the window manager its icon at each size the icon has, or at
    // 16 to 128 pixels from a drawing that has none: drawn here once, not four times per window.
    static const QIcon drawn = [] {
        const QIcon design = appIcon();
        QIcon icon;
        for (const int side : { 16, 32, 64, 128 })
            icon.addPixmap(design.pixmap(side, side));
        return icon;
    }();
    return drawn;
}

bool installKoreanQtTexts(QCoreApplication& application)
{
    auto* translator = new QTranslator(&application);
    if (!translator->load(QLocale(QLocale::Korean, QLocale::SouthKorea), QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

void setUpWindows()
{
    static bool done = false;
    if (done || !qApp)
        return;
    done = true;
    installKoreanQtTexts(*qApp);
    // The program's own fonts, on its own widgets, in proportion to the desktop's body text as the
    // theme named it at start-up: a desktop theme that sets the application font later cannot make
    // one page's buttons or fields differ from another's.
    const QScreen* screen = QGuiApplication::primaryScreen();
    TextStyle::followDesktop(QApplication::font(), screen ? screen->logicalDotsPerInchY() : 96);
    QApplication::setFont(TextStyle::body());
    TextStyle::keepOwnFonts();
    QApplication::setWindowIcon(windowIcon());
}

} // namespace AppLook
