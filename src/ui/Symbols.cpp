/*
 * Maps symbol names to icons through a table that lists theme icon names to try in order, with a
 * style standard pixmap as the last resort. icon() takes the first theme name the current theme
 * has and can wrap the result in a tinting engine. Both engines derive from DrawnOnceEngine, which
 * caches each rendered pixmap by size, mode and state, so repeated paints at one size reuse a
 * single drawing. The first call to icon() also widens the theme search paths and sets a fallback
 * theme, once per process. withRoomAfter wraps an icon so its pixmaps carry blank space after the
 * symbol.
 */
#include "ui/Symbols.h"

#include <QApplication>
#include <QFileInfo>
#include <QIconEngine>
#include <QPainter>
#include <QStandardPaths>
#include <QStyle>

#include <map>
#include <tuple>
#include <utility>

namespace {

// One table entry: theme names tried in order, then a style pixmap used when none of them is
// installed.
struct Symbol {
    QStringList themeNames;
    QStyle::StandardPixmap fallback;
};

const std::map<QString, Symbol>& table()
{
    // A function-local static, built on first use and shared by themeNames and icon. Keys use
    // QString ordering, so lookups are exact and case-sensitive.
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

// Paints on the pixmap taken by value. SourceIn keeps each pixel's alpha and replaces its colour,
// so the symbol's shape survives in one flat colour. A colour whose alpha is below 1 also scales
// the shape's opacity.
QPixmap filled(QPixmap pixmap, const QColor& colour)
{
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), colour);
    painter.end();
    return pixmap;
}

// An icon drawn from another one at the size asked for, when first asked for, and kept for each
// size, mode and state. Drawing every size a control might ask for up front cost a window's
// opening a theme SVG render per size for each of its symbols.
class DrawnOnceEngine : public QIconEngine {
public:
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // The mode is folded through drawnMode first. In TintedEngine, for example, Active and
        // Selected at 16x16 share the Normal entry.
        const Key key { size.width(), size.height(), int(drawnMode(mode)), state == QIcon::On };
        if (const auto found = m_drawn.find(key); found != m_drawn.end())
            return found->second;
        // The cache is never cleared, so each distinct size, mode and state asked for keeps one
        // entry for the engine's life. A null drawing is cached too.
        const QPixmap drawn = draw(size, mode, state);
        m_drawn.emplace(key, drawn);
        return drawn;
    }

    // At the painter's pixel ratio, centred in `rect`.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : qreal(1);
        // Asks for device pixels: a 16x16 rect at ratio 2 requests a 32x32 pixmap, which
        // setDevicePixelRatio then shows at 16x16 logical size.
        QPixmap drawn = pixmap(QSize(qRound(rect.width() * ratio), qRound(rect.height() * ratio)), mode, state);
        if (drawn.isNull())
            return;
        drawn.setDevicePixelRatio(ratio);
        const QSizeF shown = drawn.deviceIndependentSize();
        // Centred because the base icon can hand back a pixmap smaller than the one asked for,
        // since QIcon::pixmap does not scale up.
        const QPointF corner(
            rect.x() + (rect.width() - shown.width()) / 2, rect.y() + (rect.height() - shown.height()) / 2);
        painter->drawPixmap(corner, drawn);
    }

    // Null follows the base icon, so wrapping a null icon still reports null.
    bool isNull() override { return m_base.isNull(); }

protected:
    explicit DrawnOnceEngine(QIcon base)
        : m_base(std::move(base))
    { }
    // Protected so that only the subclasses' clone() copies. The copy carries the drawn cache
    // along.
    DrawnOnceEngine(const DrawnOnceEngine&) = default;

    // The pixmap of `size` device pixels for `mode` and `state`.
    virtual QPixmap draw(const QSize& size, QIcon::Mode mode, QIcon::State state) const = 0;
    // Modes drawn alike share one drawing.
    virtual QIcon::Mode drawnMode(QIcon::Mode mode) const { return mode; }

    QIcon m_base;

private:
    using Key = std::tuple<int, int, int, bool>;
    std::map<Key, QPixmap> m_drawn;
};

// A symbol in one colour.
class TintedEngine : public DrawnOnceEngine {
public:
    TintedEngine(QIcon base, const QColor& tint)
        : DrawnOnceEngine(std::move(base))
        , m_tint(tint)
    { }

    // Sizes come from the base icon, so the tint never changes layout.
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return m_base.actualSize(size, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return m_base.availableSizes(mode, state);
    }

    QIconEngine* clone() const override { return new TintedEngine(*this); }
    QString key() const override { return QStringLiteral("tallyday-tinted"); }

protected:
    QPixmap draw(const QSize& size, QIcon::Mode mode, QIcon::State state) const override
    {
        // Always drawn from the Normal base pixmap, so the style's disabled greying never reaches
        // the tint. The state is passed through.
        QPixmap drawn = m_base.pixmap(size, QIcon::Normal, state);
        if (drawn.isNull())
            return drawn;
        // A disabled control shows its symbol faded; the style's own greying would keep a light tint
        // light on a dark background.
        QColor colour = m_tint;
        // For example, an opaque tint drops to 0.35 alpha, and a tint already at 0.5 alpha becomes
        // 0.175.
        if (mode == QIcon::Disabled)
            colour.setAlphaF(m_tint.alphaF() * 0.35f);
        return filled(drawn, colour);
    }

    QIcon::Mode drawnMode(QIcon::Mode mode) const override
    {
        return mode == QIcon::Disabled ? QIcon::Disabled : QIcon::Normal;
    }

private:
    TintedEngine(const TintedEngine&) = default;

    QColor m_tint;
};

// A symbol with room after it: each pixmap is as wide as the symbol and its room at the size asked
// for, the symbol drawn at its start.
class SpacedEngine : public DrawnOnceEngine {
public:
    SpacedEngine(QIcon base, QSize size, int room)
        : DrawnOnceEngine(std::move(base))
        , m_size(size)
        , m_room(room)
    { }

    // Its own size, made to fit within a smaller one asked for.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        // For example, a 16x16 symbol with room 6 is 22x16. Asked to fit within 11x16, it scales
        // to 11x8, keeping its 22:16 ratio.
        QSize whole(m_size.width() + m_room, m_size.height());
        if (whole.width() > size.width() || whole.height() > size.height())
            whole.scale(size, Qt::KeepAspectRatio);
        return whole;
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        // A single size: the whole width including the room. draw() still handles any size asked
        // for.
        return { QSize(m_size.width() + m_room, m_size.height()) };
    }

    QIconEngine* clone() const override { return new SpacedEngine(*this); }
    QString key() const override { return QStringLiteral("tallyday-spaced"); }

protected:
    QPixmap draw(const QSize& size, QIcon::Mode mode, QIcon::State state) const override
    {
        QPixmap drawn(size);
        drawn.fill(Qt::transparent);
        // The symbol's square at the start, in proportion to the whole: a larger pixmap is one for a
        // screen with more pixels to the point.
        const qreal scale = m_size.height() > 0 ? qreal(size.height()) / m_size.height() : qreal(1);
        // The scale follows the height, and a zero design height keeps it at 1 instead of dividing
        // by zero. Asked for 44x32 with a 16x16 symbol and room 6, the scale is 2, so the symbol
        // fills a 32x32 square and 12 px of room follow it.
        const QSize symbol(qRound(m_size.width() * scale), qRound(m_size.height() * scale));
        QPainter painter(&drawn);
        // AlignCenter lets the base icon fit itself into the square. Every pixel outside the
        // square stays transparent from the fill above.
        m_base.paint(&painter, QRect(QPoint(0, 0), symbol), Qt::AlignCenter, mode, state);
        painter.end();
        return drawn;
    }

private:
    SpacedEngine(const SpacedEngine&) = default;

    QSize m_size;
    int m_room;
};

} // namespace

namespace Symbols {

QStringList themeNames(const QString& symbol)
{
    const auto found = table().find(symbol);
    // An unknown symbol gives an empty list.
    return found == table().end() ? QStringList {} : found->second.themeNames;
}

QIcon icon(const QString& symbol, const QColor& tint, QStyle* style)
{
    // Desktops without a configured theme (and the offscreen platform) search neither the XDG icon
    // folders nor any theme but hicolor, which has none of these symbols; Adwaita is the freedesktop
    // set most systems carry.
    static const bool fallbackSet = [] {
        // Runs only on the first call to icon(), because the lambda initialises a function-local
        // static.
        QStringList paths = QIcon::themeSearchPaths();
        QStringList dataDirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
        for (const QString& dir : std::as_const(dataDirs)) {
            const QString icons = dir + QStringLiteral("/icons");
            // Each data folder's icons subfolder is appended only when it is absent, so existing
            // paths keep their order and nothing is listed twice.
            if (!paths.contains(icons))
                paths.append(icons);
        }
        QIcon::setThemeSearchPaths(paths);
        // Only an empty or hicolor fallback is replaced; any other fallback already chosen is left
        // as it is.
        if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
            QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        // A theme is set only when none is configured, so a desktop's own theme still wins.
        if (QIcon::themeName().isEmpty())
            QIcon::setThemeName(QIcon::fallbackThemeName());
        return true;
    }();
    Q_UNUSED(fallbackSet);
    QIcon icon;
    const auto found = table().find(symbol);
    if (found != table().end()) {
        // hasThemeIcon tests each name in turn, so the first name the theme really carries wins
        // over later ones.
        for (const QString& name : found->second.themeNames) {
            if (QIcon::hasThemeIcon(name)) {
                icon = QIcon::fromTheme(name);
                break;
            }
        }
        if (icon.isNull()) {
            // The application's style stands in when no style is passed.
            if (!style)
                style = QApplication::style();
            if (style)
                icon = style->standardIcon(found->second.fallback);
        }
    }
    // An unknown symbol, a missing icon or an invalid tint (such as a default QColor) returns the
    // icon untinted, possibly null.
    if (icon.isNull() || !tint.isValid())
        return icon;
    // The QIcon owns the new engine, and each call starts with an empty drawn cache.
    return QIcon(new TintedEngine(icon, tint));
}

QIcon applicationIcon(const QString& entryIcon)
{
    if (!entryIcon.isEmpty()) {
        // An absolute path is loaded as a file; anything else is looked up as a theme icon name.
        const QIcon found = QFileInfo(entryIcon).isAbsolute() ? QIcon(entryIcon) : QIcon::fromTheme(entryIcon);
        if (!found.isNull())
            return found;
    }
    QIcon fallback = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    // The style's file icon is the last resort, used only when a QApplication exists, since a
    // plain core application has no style.
    if (fallback.isNull() && qobject_cast<QApplication*>(QCoreApplication::instance()))
        fallback = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    return fallback;
}

QIcon withRoomAfter(const QIcon& icon, QSize size, int room)
{
    // The engine keeps the icon and the size the symbol is designed for, and the returned QIcon
    // owns the engine.
    return QIcon(new SpacedEngine(icon, size, room));
}

} // namespace Symbols
