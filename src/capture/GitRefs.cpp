#include "capture/GitRefs.h"

#include "capture/GitRun.h"

#include <QByteArray>
#include <QList>

#include <utility>

namespace GitLog {

std::optional<Tips> readableTips(const QString& repo, QDeadlineTimer deadline)
{
    const auto refs = runReading({ QStringLiteral("-C"), repo, QStringLiteral("for-each-ref"),
                                     QStringLiteral("--format=%(objectname) %(refname)"), QStringLiteral("refs/heads"),
                                     QStringLiteral("refs/tags"), QStringLiteral("refs/remotes") },
        deadline)
                          .text;
    if (!refs)
        return std::nullopt;
    QList<std::pair<QString, QString>> entries; // name, object
    for (const QString& line : refs->split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        entries.append({ line.section(QLatin1Char(' '), 1), line.section(QLatin1Char(' '), 0, 0) });
    // A detached HEAD is a ref of its own; a symbolic one names a branch listed above, or none yet.
    if (!runReading({ QStringLiteral("-C"), repo, QStringLiteral("symbolic-ref"), QStringLiteral("-q"),
                        QStringLiteral("HEAD") },
            deadline)
             .text)
        entries.append({ QStringLiteral("HEAD"), QStringLiteral("HEAD") });
    // Per ref: the object itself, the commit it leads to, and what a tag names in the end (a tag
    // of a tree holds no commit, and is no fault).
    QByteArray input;
    for (const auto& [name, object] : std::as_const(entries))
        input
            += (object + QLatin1Char('\n') + object + QStringLiteral("^{commit}\n") + object + QStringLiteral("^{}\n"))
                   .toUtf8();
    if (input.isEmpty())
        return Tips {};
    const auto checked = runReading({ QStringLiteral("-C"), repo, QStringLiteral("cat-file"),
                                        QStringLiteral("--batch-check=%(objectname) %(objecttype)") },
        deadline, input)
                             .text;
    if (!checked)
        return std::nullopt;
    const QStringList answers = checked->split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (answers.size() != entries.size() * 3)
        return std::nullopt;
    Tips tips;
    const QLatin1String missing(" missing");
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // A detached HEAD naming nothing hides nothing else: git's listing passes over it too.
        if (answers[3 * i].endsWith(missing) || answers[3 * i + 2].endsWith(missing)) {
            if (entries[i].first != QLatin1String("HEAD"))
                tips.missing.append(entries[i].first);
        } else if (answers[3 * i + 1].endsWith(QLatin1String(" commit")))
            tips.commits.append(answers[3 * i + 1].section(QLatin1Char(' '), 0, 0));
    }
    tips.commits.removeDuplicates();
    return tips;
}

} // namespace GitLog
