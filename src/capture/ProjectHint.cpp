/*
 * Guesses a project name either from a window title, chosen by the application's bundle id, or
 * from a web address, chosen by its host. Each branch picks one title part or one path segment by
 * a fixed position or marker word. An unknown application or host, or a title or path too short
 * for the branch, gives no hint.
 */
#include "ProjectHint.h"

#include "core/Blanks.h"

#include <QSet>
#include <QStringList>
#include <QUrl>

namespace {

const QString kGitHubHost = QStringLiteral("github.com");
const QString kGitLabHost = QStringLiteral("gitlab.com");
const QString kAtlassianCloudSuffix = QStringLiteral(".atlassian.net");
const QString kFigmaHost = QStringLiteral("figma.com");

// The part right after the first occurrence of word; nothing when word is absent or last.
std::optional<QString> partAfter(const QStringList& parts, const QString& word)
{
    // Example: ["browse","ABC-12"] with "browse" gives "ABC-12"; ["x","browse"] gives nothing
    // because the word is last.
    const auto at = parts.indexOf(word);
    if (at < 0 || at + 1 >= parts.size())
        return std::nullopt;
    return parts[at + 1];
}

} // namespace

std::optional<QString> ProjectHint::from(const QString& bundleID, const QString& title)
{
    QStringList parts;
    // Splits on an em dash with a space on each side: "main.swift — MyApp" becomes
    // ["main.swift","MyApp"], trimmed, with empty parts dropped.
    for (const auto& piece : title.split(QStringLiteral(" \u2014 "))) {
        const QString part = Blanks::trim(piece);
        if (!part.isEmpty())
            parts.append(part);
    }

    // Xcode: the first part, but only when the title has at least two parts, so a bare window name
    // gives nothing.
    if (bundleID == QStringLiteral("com.apple.dt.Xcode"))
        return parts.size() >= 2 ? std::optional(parts.first()) : std::nullopt;

    if (bundleID == QStringLiteral("com.microsoft.VSCode")) {
        // "app.ts — myproj — Visual Studio Code" loses its suffix, then the last part, "myproj",
        // is taken; a title left with one part gives nothing.
        if (!parts.isEmpty() && parts.last() == QStringLiteral("Visual Studio Code"))
            parts.removeLast();
        return parts.size() >= 2 ? std::optional(parts.last()) : std::nullopt;
    }

    if (bundleID == QStringLiteral("com.figma.Desktop")) {
        static const QSet<QString> generic {
            QStringLiteral("Figma"),
            QStringLiteral("홈"),
            QStringLiteral("Home"),
            QStringLiteral("최근"),
            QStringLiteral("Recents"),
            QStringLiteral("Drafts"),
            QStringLiteral("임시 파일"),
            QStringLiteral("Community"),
            QStringLiteral("커뮤니티"),
            QStringLiteral("제목 없음"),
            QStringLiteral("Untitled"),
        };
        // Figma compares the whole title, unsplit and untrimmed, so only an exact generic name is
        // refused.
        return generic.contains(title) ? std::nullopt : std::optional(title);
    }

    return std::nullopt;
}

std::optional<QString> ProjectHint::fromUrl(const QString& text)
{
    const QUrl url(text);
    // Relative or host-less text gives nothing.
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString host = url.host().toLower();
    // "/owner/repo/pull/3" becomes ["owner","repo","pull","3"], decoded, with empty segments
    // dropped.
    const QStringList parts = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);

    if (host == kGitHubHost) {
        static const QSet<QString> reserved {
            QStringLiteral("settings"),
            QStringLiteral("orgs"),
            QStringLiteral("notifications"),
            QStringLiteral("marketplace"),
            QStringLiteral("explore"),
            QStringLiteral("sponsors"),
            QStringLiteral("apps"),
            QStringLiteral("features"),
            QStringLiteral("topics"),
            QStringLiteral("search"),
            QStringLiteral("pulls"),
            QStringLiteral("issues"),
            QStringLiteral("new"),
            QStringLiteral("login"),
        };
        // github.com/owner/repo/… gives "repo"; a reserved first segment such as "settings" or
        // "orgs" gives nothing.
        if (parts.size() >= 2 && !reserved.contains(parts.first()))
            return parts[1];
        return std::nullopt;
    }

    // Matches gitlab.com and any host whose first label is "gitlab", such as a self-hosted
    // instance.
    if (host == kGitLabHost || host.section(QLatin1Char('.'), 0, 0) == QStringLiteral("gitlab")) {
        auto end = parts.indexOf(QStringLiteral("-"));
        if (end < 0)
            end = parts.size();
        // The segment before the "-" marker: /group/sub/proj/-/issues/1 gives end 3 and "proj".
        // Without the marker the last segment is taken, and fewer than two segments give nothing.
        return end >= 2 ? std::optional(parts[end - 1]) : std::nullopt;
    }

    if (host.endsWith(kAtlassianCloudSuffix)) {
        // /browse/ABC-123 gives the issue key's prefix "ABC"; after that "projects" is tried, then
        // "spaces".
        if (const auto issue = partAfter(parts, QStringLiteral("browse"))) {
            const auto pieces = issue->split(QLatin1Char('-'), Qt::SkipEmptyParts);
            return pieces.isEmpty() ? std::nullopt : std::optional(pieces.first());
        }
        if (const auto project = partAfter(parts, QStringLiteral("projects")))
            return project;
        return partAfter(parts, QStringLiteral("spaces"));
    }

    if (host == kFigmaHost || host.endsWith(QLatin1Char('.') + kFigmaHost)) {
        static const QSet<QString> kinds { QStringLiteral("design"), QStringLiteral("file"), QStringLiteral("board"),
            QStringLiteral("proto"), QStringLiteral("slides") };
        if (parts.size() >= 3 && kinds.contains(parts.first()))
            return QString(parts[2]).replace(QLatin1Char('-'), QLatin1Char(' '));
        return std::nullopt;
    }

    return std::nullopt;
}
