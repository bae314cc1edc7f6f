#include "capture/GitRefs.h"

#include "capture/GitRun.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>

#include <utility>

namespace GitLog {

std::optional<QStringList> tipCommits(const QString& repo, QDeadlineTimer deadline)
{
    const auto refs
        = runReading({ QStringLiteral("-C"), repo, QStringLiteral("for-each-ref"),
                         QStringLiteral("--format=%(objecttype) %(objectname) %(*objecttype) %(*objectname)"),
                         QStringLiteral("refs/heads"), QStringLiteral("refs/tags"), QStringLiteral("refs/remotes") },
            deadline)
              .text;
    if (!refs)
        return std::nullopt;
    QStringList commits;
    for (const QString& line : refs->split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() >= 2 && parts[0] == QLatin1String("commit"))
            commits.append(parts[1]);
        else if (parts.size() >= 4 && parts[0] == QLatin1String("tag") && parts[2] == QLatin1String("commit"))
            commits.append(parts[3]);
    }
    // A detached checkout is a tip of its own; one on a branch is that branch's. The repository's
    // own HEAD file says which without a git run; a git folder elsewhere is asked through git.
    const QString head = repo + QStringLiteral("/.git/HEAD");
    if (QFileInfo(repo + QStringLiteral("/.git")).isDir()) {
        QFile file(head);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray named = file.read(256).trimmed();
            static const QRegularExpression hash(QStringLiteral("^[0-9a-f]{40}([0-9a-f]{24})?$"));
            if (hash.match(QString::fromLatin1(named)).hasMatch())
                commits.append(QString::fromLatin1(named));
        }
    } else {
        const Output checkedOut
            = runReading({ QStringLiteral("-C"), repo, QStringLiteral("rev-parse"), QStringLiteral("-q"),
                             QStringLiteral("--verify"), QStringLiteral("HEAD^{commit}") },
                deadline);
        if (!checkedOut.ended)
            return std::nullopt;
        if (checkedOut.text && !checkedOut.text->trimmed().isEmpty())
            commits.append(checkedOut.text->trimmed());
    }
    commits.removeDuplicates();
    return commits;
}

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
