/*
 * Keeps three lists of work folders (chosen by hand, learned from repositories found under home,
 * and removed) and derives from them which folders are watched and which are searched for git
 * repositories. Paths are compared after Unicode NFC normalization, so composed and decomposed
 * spellings of the same name count as one path. A learned path that is removed stays in `removed`,
 * so learn no longer takes it and watchedFolders skips it, until choose takes it back. The lists
 * round-trip through a compact JSON object with the three keys; fromJson throws DecodingError on
 * an entry that is not a string.
 */
#include "capture/WorkFolders.h"

#include "capture/FolderPath.h"
#include "core/Json.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace {

QString canonical(const QString& path)
{
    return path.normalized(QString::NormalizationForm_C);
}

bool same(const QString& a, const QString& b)
{
    // The exact comparison comes first, so two paths are normalized only when they differ as
    // written.
    return a == b || canonical(a) == canonical(b);
}

bool contains(const QStringList& list, const QString& path)
{
    for (const auto& entry : list)
        if (same(entry, path))
            return true;
    return false;
}

bool sameLists(const QStringList& a, const QStringList& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i]))
            return false;
    return true;
}

// Whether `path` lies inside `folder` (begins with the folder followed by "/").
bool isInside(const QString& path, const QString& folder)
{
    // The trailing "/" keeps "/home/u/src2" from counting as inside "/home/u/src", and a folder is
    // never inside itself.
    return canonical(path).startsWith(canonical(folder) + QLatin1Char('/'));
}

void removeAll(QStringList& list, const QString& path)
{
    list.removeIf([&](const QString& entry) { return same(entry, path); });
}

QStringList stringArray(const QJsonObject& object, const QString& key)
{
    QStringList result;
    for (const auto& value : Json::requireArray(object, key)) {
        if (!value.isString())
            throw DecodingError(QStringLiteral("\"%1\"에 문자열이 아닌 항목이 있습니다").arg(key));
        result.append(value.toString());
    }
    return result;
}

} // namespace

bool WorkFolders::operator==(const WorkFolders& other) const
{
    // Order counts: the same paths in another order make the lists unequal.
    return sameLists(chosen, other.chosen) && sameLists(learned, other.learned) && sameLists(removed, other.removed);
}

QStringList WorkFolders::watchedFolders() const
{
    QStringList result;
    // Chosen paths come before learned ones, and a path held in both lists appears twice.
    for (const auto& list : { chosen, learned })
        for (const auto& path : list)
            if (!contains(removed, path))
                result.append(path);
    return result;
}

void WorkFolders::remove(const QString& path)
{
    // A chosen path is only dropped from `chosen`, not put in `removed`, so learn may take it
    // again later. A learned path goes into `removed`, so learn skips it from then on.
    if (contains(chosen, path)) {
        removeAll(chosen, path);
        return;
    }
    removeAll(learned, path);
    if (!contains(removed, path))
        removed.append(path);
}

bool WorkFolders::learn(const QString& repo, const QString& home)
{
    // Paths outside home, or under a hidden or protected first folder, are never learned.
    if (!isAutomatic(repo, home) || contains(removed, repo) || contains(learned, repo))
        return false;
    // A repository equal to a chosen folder or inside one is already covered by it.
    for (const auto& folder : chosen)
        if (same(folder, repo) || isInside(repo, folder))
            return false;
    learned.append(repo);
    return true;
}

void WorkFolders::choose(const QStringList& picked)
{
    for (const auto& path : picked) {
        // This check and removeAll compare paths exactly, without NFC normalization.
        if (chosen.contains(path))
            continue;
        chosen.append(path);
        // Choosing a path takes it out of `removed`, so it is watched again.
        removed.removeAll(path);
    }
}

QStringList WorkFolders::gitFolders(const QStringList& roots) const
{
    QStringList candidates;
    // The order chosen, roots, learned decides which spelling of a duplicate path is kept.
    for (const auto& list : { chosen, roots, learned })
        for (const auto& path : list)
            if (!contains(removed, path))
                candidates.append(path);

    QStringList result;
    for (const auto& folder : candidates) {
        if (contains(result, folder))
            continue;
        // A folder inside another candidate is dropped, since searching the outer one covers it:
        // with ~/src and ~/src/app, only ~/src stays.
        bool nested = false;
        for (const auto& other : candidates)
            if (!same(other, folder) && isInside(folder, other)) {
                nested = true;
                break;
            }
        if (!nested)
            result.append(folder);
    }
    return result;
}

std::optional<QString> WorkFolders::repositoryHolding(const QString& path, const QString& home)
{
    // The walk climbs parent by parent and stops before "/". Only paths longer than home are
    // returned, so home and the folders above it never are. For /home/u/src/app/lib with .git in
    // /home/u/src/app, the result is /home/u/src/app.
    if (!isAutomatic(path, home) || path.size() <= 1)
        return std::nullopt;
    for (QString current = path; current.size() > 1; current = FolderPath::parent(current))
        if (current.size() > home.size() && QFileInfo::exists(current + QStringLiteral("/.git")))
            return current;
    return std::nullopt;
}

QStringList WorkFolders::commonRoots(const QString& home)
{
    static const QStringList usual { QStringLiteral("Projects"), QStringLiteral("Developer"), QStringLiteral("Code"),
        QStringLiteral("src"), QStringLiteral("dev"), QStringLiteral("workspace"), QStringLiteral("GitHub"),
        QStringLiteral("repos"), QStringLiteral("Sites") };
    QStringList roots;
    for (const auto& name : usual) {
        const QString path = home + QLatin1Char('/') + name;
        // Only the names that exist as folders under home become roots.
        if (QFileInfo(path).isDir())
            roots.append(path);
    }
    return roots;
}

bool WorkFolders::isAutomatic(const QString& path, const QString& home)
{
    const QString p = canonical(path);
    const QString h = canonical(home);
    // With home /home/u, the path /home/u itself fails here, /home/u/.config/x fails on the dot,
    // and /home/u/Documents/p fails as protected.
    if (!p.startsWith(h + QLatin1Char('/')))
        return false;
    const QStringList parts = p.mid(h.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.first().startsWith(QLatin1Char('.')))
        return false;
    return !protectedNames().contains(parts.first());
}

QSet<QString> WorkFolders::protectedNames()
{
    QSet<QString> names { QStringLiteral("Desktop"), QStringLiteral("Documents"), QStringLiteral("Downloads"),
        QStringLiteral("Library"), QStringLiteral("Movies"), QStringLiteral("Music"), QStringLiteral("Pictures") };
    // The XDG user folders as the user's user-dirs.dirs names them, read anew each time so that a
    // renamed folder counts at once.
    const QString home = canonical(QDir::homePath());
    const QStandardPaths::StandardLocation userFolders[]
        = { QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation, QStandardPaths::DownloadLocation,
              QStandardPaths::MusicLocation, QStandardPaths::MoviesLocation, QStandardPaths::PicturesLocation,
              QStandardPaths::TemplatesLocation, QStandardPaths::PublicShareLocation };
    for (auto location : userFolders) {
        const QString folder = canonical(QStandardPaths::writableLocation(location));
        // A location that is empty or lies outside home adds no name.
        if (!folder.startsWith(home + QLatin1Char('/')))
            continue;
        // Only the first component under home counts: /home/u/Media/Photos adds "Media".
        const QString first = folder.mid(home.size() + 1).section(QLatin1Char('/'), 0, 0, QString::SectionSkipEmpty);
        if (!first.isEmpty())
            names.insert(first);
    }
    return names;
}

QByteArray WorkFolders::toJson() const
{
    QJsonObject object { { QStringLiteral("chosen"), QJsonArray::fromStringList(chosen) },
        { QStringLiteral("learned"), QJsonArray::fromStringList(learned) },
        { QStringLiteral("removed"), QJsonArray::fromStringList(removed) } };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

WorkFolders WorkFolders::fromJson(const QByteArray& data)
{
    const QJsonObject object = Json::parseObject(data);
    WorkFolders folders;
    folders.chosen = stringArray(object, QStringLiteral("chosen"));
    folders.learned = stringArray(object, QStringLiteral("learned"));
    folders.removed = stringArray(object, QStringLiteral("removed"));
    return folders;
}
