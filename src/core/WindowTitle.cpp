/*
 * Cleans a window title in order. A known browser suffix is cut first. The title is then split on
 * " - ", and everything from the last part that names the app or a browser is dropped. A trailing
 * tab-group note goes next. Last, a blank-free address becomes its host.
 */
#include "WindowTitle.h"

#include "AppTables.h"
#include "Blanks.h"

#include <QStringList>
#include <QUrl>

const QSet<QString>& WindowTitle::browserNames()
{
    return AppTables::browserNames();
}

QString WindowTitle::clean(const QString& title, const QString& app)
{
    static const QString separator = QStringLiteral(" - ");

    // Firefox on Linux ends its titles with an em dash and its name instead of " - ".
    QString text = title;
    for (const auto& suffix : AppTables::browserTitleSuffixes()) {
        // The size check keeps a title that is nothing but the suffix whole instead of emptying
        // it.
        if (text.size() > suffix.size() && text.endsWith(suffix)) {
            text.chop(suffix.size());
            break;
        }
    }

    QStringList parts = text.split(separator);
    const auto& browsers = browserNames();
    for (qsizetype i = parts.size() - 1; i >= 0; --i) {
        if (parts[i] == app || browsers.contains(parts[i])) {
            // A name found in the first part is kept, since cutting there would leave nothing.
            if (i > 0)
                parts.erase(parts.begin() + i, parts.end());
            break;
        }
    }

    if (parts.size() >= 2) {
        const auto& last = parts.last();
        if (last.endsWith(QStringLiteral("그룹에 속함")) || last.startsWith(QStringLiteral("Part of group")))
            parts.removeLast();
    }

    const QString result = Blanks::trim(parts.join(separator));
    if (result.contains(QLatin1Char(' ')))
        return result;
    // For example, "example.com/path" gives "example.com", but "localhost/x" stays whole because
    // its host has no dot.
    if (result.contains(QLatin1Char('/'))) {
        const QUrl url(QStringLiteral("https://") + result);
        const QString host = url.host(QUrl::FullyEncoded);
        if (url.isValid() && host.contains(QLatin1Char('.')))
            return host;
    }
    return result;
}
