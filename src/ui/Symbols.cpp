#include "ui/Symbols.h"

#include <QApplication>
#include <QFileInfo>
#include <QPainter>
#include <QStandardPaths>
#include <QStyle>

#include <map>

namespace {

struct Symbol {
    QStringList themeNames;
    QStyle::StandardPixmap fallback;
};

const std::map<QString, Symbol>& table()
{
    static const std::map<QString, Symbol> symbols {
        { QStringLiteral("chevron.left"), { { "go-previous-symbolic", "go-previous" }, QStyle::SP_ArrowLeft } },
        { QStringLiteral("chevron.right"), { { "go-next-symbolic", "go-next" }, QStyle::SP_ArrowRight } },
        { QStringLiteral("gearshape"),
            { { "emblem-system-symbolic", "preferences-system-symbolic", "preferences-system" },
                QStyle::SP_FileDialogDetailedView } },
        { QStringLiteral("chart.bar"),
            { { "view-statistics", "office-chart-bar", "x-office-spreadsheet-symbolic" },
                QStyle::SP_FileDialogListView } },
        { QStringLiteral("sun.max"), { { "weather-clear-symbolic", "weather-clear" }, QStyle::SP_DesktopIcon } },
        { QStringLiteral("calendar"),
            { { "x-office-calendar-symbolic", "x-office-calendar", "office-calendar" },
                QStyle::SP_FileDialogInfoView } },
        { QStringLiteral("checkmark.circle.fill"),
            { { "emblem-ok-symbolic", "object-select-symbolic", "emblem-ok" }, QStyle::SP_DialogApplyButton } },
        { QStringLiteral("minus.circle"), { { "list-remove-symbolic", "list-remove" }, QStyle::SP_DialogNoButton } },
        { QStringLiteral("plus"), { { "list-add-symbolic", "list-add" }, QStyle::SP_FileDialogNewFolder } },
        { QStringLiteral("arrow.clockwise"),
            { { "view-refresh-symbolic", "view-refresh" }, QStyle::SP_BrowserReload } },
        { QStringLiteral("arrow.down.circle.fill"),
            { { "software-update-available-symbolic", "folder-download-symbolic", "go-down" }, QStyle::SP_ArrowDown } },
        { QStringLiteral("doc.on.doc"), { { "edit-copy-symbolic", "edit-copy" }, QStyle::SP_FileIcon } },
        { QStringLiteral("doc.text"), { { "text-x-generic-symbolic", "text-x-generic" }, QStyle::SP_FileIcon } },
        { QStringLiteral("exclamationmark.triangle"),
            { { "dialog-warning-symbolic", "dialog-warning" }, QStyle::SP_MessageBoxWarning } },
        { QStringLiteral("externaldrive"),
            { { "drive-harddisk-symbolic", "drive-harddisk" }, QStyle::SP_DriveHDIcon } },
        { QStringLiteral("power"),
            { { "system-shutdown-symbolic", "system-shutdown" }, QStyle::SP_TitleBarCloseButton } },
        { QStringLiteral("square.and.pencil"),
            { { "document-edit-symbolic", "document-edit" }, QStyle::SP_FileDialogContentsView } },
        { QStringLiteral("app"),
            { { "application-x-executable-symbolic", "application-x-executable" }, QStyle::SP_ComputerIcon } },
        { QStringLiteral("point.3.connected.trianglepath.dotted"),
            { { "network-workgroup-symbolic", "network-workgroup", "emblem-shared-symbolic" },
                QStyle::SP_DriveNetIcon } },
        { QStringLiteral("record.circle"), { { "media-record-symbolic", "media-record" }, QStyle::SP_MediaPlay } },
        { QStringLiteral("arrow.uturn.backward"), { { "edit-undo-symbolic", "edit-undo" }, QStyle::SP_ArrowBack } },
        { QStringLiteral("arrow.triangle.branch"),
            { { "vcs-branch-symbolic", "vcs-branch", "network-workgroup-symbolic" }, QStyle::SP_DirLinkIcon } },
        { QStringLiteral("trophy"), { { "starred-symbolic", "trophy-gold", "starred" }, QStyle::SP_DialogYesButton } },
        { QStringLiteral("scope"),
            { { "find-location-symbolic", "edit-find-symbolic" }, QStyle::SP_FileDialogContentsView } },
        { QStringLiteral("clock"),
            { { "document-open-recent-symbolic", "preferences-system-time-symbolic", "alarm-symbolic" },
                QStyle::SP_BrowserReload } },
        { QStringLiteral("terminal"),
            { { "utilities-terminal-symbolic", "utilities-terminal" }, QStyle::SP_ComputerIcon } },
        { QStringLiteral("arrow.left.arrow.right"),
            { { "object-flip-horizontal-symbolic", "media-playlist-repeat-symbolic" }, QStyle::SP_BrowserReload } },
    };
    return symbols;
}

QPixmap filled(QPixmap pixmap, const QColor& colour)
{
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), colour);
    painter.end();
    return pixmap;
}

QIcon tinted(const QIcon& icon, const QColor& tint)
{
    // A disabled control shows its symbol faded; the style's own greying would keep a light tint
    // light on a dark background.
    QColor faded = tint;
    faded.setAlphaF(tint.alphaF() * 0.35f);
    QIcon result;
    for (int side : { 16, 22, 24, 32, 48 }) {
        const QPixmap pixmap = icon.pixmap(QSize(side, side));
        if (pixmap.isNull())
            continue;
        result.addPixmap(filled(pixmap, tint), QIcon::Normal);
        result.addPixmap(filled(pixmap, tint), QIcon::Active);
        result.addPixmap(filled(pixmap, faded), QIcon::Disabled);
    }
    return result;
}

} // namespace

namespace Symbols {

QStringList themeNames(const QString& symbol)
{
    const auto found = table().find(symbol);
    return found == table().end() ? QStringList {} : found->second.themeNames;
}

QIcon icon(const QString& symbol, const QColor& tint, QStyle* style)
{
    // Desktops without a configured theme (and the offscreen platform) search neither the XDG icon
    // folders nor any theme but hicolor, which has none of these symbols; Adwaita is the freedesktop
    // set most systems carry.
    static const bool fallbackSet = [] {
        QStringList paths = QIcon::themeSearchPaths();
        QStringList dataDirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
        for (const QString& dir : std::as_const(dataDirs)) {
            const QString icons = dir + QStringLiteral("/icons");
            if (!paths.contains(icons))
                paths.append(icons);
        }
        QIcon::setThemeSearchPaths(paths);
        if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
            QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        if (QIcon::themeName().isEmpty())
            QIcon::setThemeName(QIcon::fallbackThemeName());
        return true;
    }();
    Q_UNUSED(fallbackSet);
    QIcon icon;
    const auto found = table().find(symbol);
    if (found != table().end()) {
        for (const QString& name : found->second.themeNames) {
            if (QIcon::hasThemeIcon(name)) {
                icon = QIcon::fromTheme(name);
                break;
            }
        }
        if (icon.isNull()) {
            if (!style)
                style = QApplication::style();
            if (style)
                icon = style->standardIcon(found->second.fallback);
        }
    }
    if (icon.isNull() || !tint.isValid())
        return icon;
    return tinted(icon, tint);
}

QIcon applicationIcon(const QString& entryIcon)
{
    if (!entryIcon.isEmpty()) {
        const QIcon found = QFileInfo(entryIcon).isAbsolute() ? QIcon(entryIcon) : QIcon::fromTheme(entryIcon);
        if (!found.isNull())
            return found;
    }
    QIcon fallback = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    if (fallback.isNull() && qobject_cast<QApplication*>(QCoreApplication::instance()))
        fallback = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    return fallback;
}

QIcon withRoomAfter(const QIcon& icon, QSize size, int room)
{
    QIcon spaced;
    for (const QIcon::Mode mode : { QIcon::Normal, QIcon::Disabled }) {
        for (const qreal ratio : { 1.0, 2.0 }) {
            QPixmap pixmap(QSize(size.width() + room, size.height()) * ratio);
            pixmap.setDevicePixelRatio(ratio);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            icon.paint(&painter, QRect(QPoint(0, 0), size), Qt::AlignCenter, mode);
            painter.end();
            spaced.addPixmap(pixmap, mode);
        }
    }
    return spaced;
}

} // namespace Symbols
