#include "capture/GitCopies.h"

#include "capture/GitRun.h"

#include <algorithm>

namespace GitLog {

namespace {

// Whether `ancestor` is among the commits `commit` is built on. The listing keeps only the user's
// commits, so git tells; only commits alike in time, subject and patch are asked about.
bool builtOn(const QString& repo, const QString& commit, const QString& ancestor, QDeadlineTimer deadline)
{
    return runReading(
        { QStringLiteral("-C"), repo, QStringLiteral("merge-base"), QStringLiteral("--is-ancestor"), ancestor, commit },
        deadline)
        .text.has_value();
}

} // namespace

std::optional<QHash<QString, QString>> patches(const QString& repo, const QStringList& hashes, QDeadlineTimer deadline)
{
    const auto diffs = runReading({ QStringLiteral("-C"), repo, QStringLiteral("diff-tree"), QStringLiteral("--stdin"),
                                      QStringLiteral("-p"), QStringLiteral("--root"), QStringLiteral("--no-color"),
                                      QStringLiteral("--no-ext-diff"), QStringLiteral("--no-textconv") },
        deadline, hashes.join(QLatin1Char('\n')).toUtf8() + '\n')
                           .text;
    if (!diffs)
        return std::nullopt;
    QHash<QString, QString> found;
    for (const QString& hash : hashes)
        found.insert(hash, QString());
    if (diffs->trimmed().isEmpty())
        return found;
    const auto ids = runReading({ QStringLiteral("-C"), repo, QStringLiteral("patch-id"), QStringLiteral("--stable") },
        deadline, diffs->toUtf8())
                         .text;
    if (!ids)
        return std::nullopt;
    for (const QString& line : ids->split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        found.insert(line.section(QLatin1Char(' '), 1, 1), line.section(QLatin1Char(' '), 0, 0));
    return found;
}

QHash<QString, QString> copies(
    const QString& repo, const QList<Line>& lines, const QList<qsizetype>& mine, QDeadlineTimer deadline)
{
    QHash<QString, QList<qsizetype>> sameWork;
    for (const qsizetype at : mine)
        sameWork[QString::number(lines[at].authored) + QLatin1Char('\n') + lines[at].subject].append(at);
    QStringList alike;
    for (const auto& group : std::as_const(sameWork))
        if (group.size() > 1)
            for (const qsizetype at : group)
                alike.append(lines[at].hash);
    QHash<QString, QString> found;
    if (alike.isEmpty())
        return found;
    const auto patchOf = patches(repo, alike, deadline);
    if (!patchOf)
        return found;
    for (auto group : std::as_const(sameWork)) {
        if (group.size() < 2)
            continue;
        // git lists the newest first: of two made in the same second, the later listed is older.
        std::sort(group.begin(), group.end(), [&lines](qsizetype a, qsizetype b) {
            return lines[a].committed != lines[b].committed ? lines[a].committed < lines[b].committed : a > b;
        });
        for (qsizetype i = 1; i < group.size(); ++i) {
            const QString& copy = lines[group[i]].hash;
            // A merge or an empty commit changes nothing of its own: two of them alike are two
            // pieces of work as far as anything tells.
            if (patchOf->value(copy).isEmpty())
                continue;
            for (qsizetype j = 0; j < i; ++j) {
                const QString& original = lines[group[j]].hash;
                if (patchOf->value(copy) != patchOf->value(original) || builtOn(repo, copy, original, deadline)
                    || builtOn(repo, original, copy, deadline))
                    continue;
                const QString id = QStringLiteral("git:") + original;
                found.insert(QStringLiteral("git:") + copy, found.value(id, id));
                break;
            }
        }
    }
    return found;
}

} // namespace GitLog
