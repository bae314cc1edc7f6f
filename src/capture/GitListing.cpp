/*
 * Turns `git log` output in `listingFormat` into `Line` records and those records into commit
 * events. `listed` reads git's output one line at a time through `runStreaming`: each line is
 * parsed, `goesOn` decides whether the walk continues, and `keep` decides whether the line is
 * stored. `listing` walks all refs, or the given tips, until `olderInARow` commits in a row are
 * older than `since`. `listingSince` feeds git the tips and the excluded earlier tips on standard
 * input.
 */
#include "capture/GitListing.h"

#include <QTextBoundaryFinder>
#include <QTimeZone>

#include <algorithm>

namespace GitLog {

std::optional<Line> parse(const QString& text)
{
    const QChar separator(0x1f);
    // Positions of the first five U+001F separators; a line with fewer separators is rejected, and
    // any later separator stays inside the subject.
    qsizetype at[5] = {};
    qsizetype from = 0;
    for (qsizetype& position : at) {
        position = text.indexOf(separator, from);
        if (position < 0)
            return std::nullopt;
        from = position + 1;
    }
    // Field i lies between separator i and separator i+1; in "h␟p1 p2␟10␟20␟a@b␟s", field(0) is
    // "p1 p2" and field(1) is "10".
    const auto field = [&](int i) { return text.mid(at[i] + 1, at[i + 1] - at[i] - 1); };
    bool authoredOk = false;
    bool committedOk = false;
    Line line;
    line.hash = text.left(at[0]);
    line.parents = field(0).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    line.authored = field(1).toLongLong(&authoredOk);
    line.committed = field(2).toLongLong(&committedOk);
    line.address = field(3);
    line.subject = text.mid(at[4] + 1);
    // A line whose two timestamps are not whole numbers, or that has an empty hash, is dropped
    // rather than dated at zero.
    if (!authoredOk || !committedOk || line.hash.isEmpty())
        return std::nullopt;
    return line;
}

QList<Line> parseAll(const QString& output)
{
    QList<Line> lines;
    for (const QString& text : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (auto line = parse(text))
            lines.append(std::move(*line));
    return lines;
}

namespace {

QStringList logArguments(const QString& repo, const QStringList& revisions)
{
    return QStringList { QStringLiteral("-C"), repo, QStringLiteral("log"), QStringLiteral("--encoding=UTF-8"),
        QStringLiteral("--format=") + QLatin1String(listingFormat) }
    + revisions + QStringList { QStringLiteral("--") };
}

// A listing read as git writes it: each line parsed once, and kept only when `keep` wants it.
// `goesOn` is asked after each line whether the walk goes on.
Listed listed(const QStringList& arguments, QDeadlineTimer deadline, const QByteArray& input, const Keep& keep,
    const std::function<bool(const Line&)>& goesOn)
{
    Listed result;
    QList<Line> kept;
    const Output output = runStreaming(arguments, deadline, input, [&](const QByteArray& text) {
        auto line = parse(QString::fromUtf8(text).trimmed());
        // An unparsable line is skipped and does not end the walk.
        if (!line)
            return true;
        // `goesOn` must see the line before `keep` may move it into `kept`.
        const bool more = goesOn(*line);
        if (keep(*line))
            kept.append(std::move(*line));
        return more;
    });
    result.error = output.error;
    result.ended = output.ended;
    // If git failed, the lines kept so far are discarded and `lines` stays empty.
    if (output.text)
        result.lines = std::move(kept);
    return result;
}

} // namespace

Listed listing(const QString& repo, qint64 since, const std::optional<QStringList>& tips, const Keep& keep,
    QDeadlineTimer deadline)
{
    const QByteArray input = tips ? tips->join(QLatin1Char('\n')).toUtf8() + '\n' : QByteArray();
    const QStringList revisions = tips
        ? QStringList { QStringLiteral("--stdin") }
        : QStringList { QStringLiteral("--branches"), QStringLiteral("--tags"), QStringLiteral("--remotes"),
              QStringLiteral("--ignore-missing"), QStringLiteral("HEAD") };
    int older = 0;
    return listed(logArguments(repo, revisions), deadline, input, keep, [&older, since](const Line& line) {
        // Any newer commit resets the count, so 999 old commits followed by one new one start the
        // count again from zero.
        older = line.committed < since ? older + 1 : 0;
        return older < olderInARow;
    });
}

Listed listingSince(
    const QString& repo, const QStringList& tips, const QStringList& before, const Keep& keep, QDeadlineTimer deadline)
{
    QByteArray input;
    for (const QString& tip : tips)
        input += tip.toUtf8() + '\n';
    for (const QString& tip : before)
        input += '^' + tip.toUtf8() + '\n';
    // With no tips, git is not run, and the result counts as a finished, empty listing.
    if (tips.isEmpty())
        return Listed { QList<Line>(), {}, true };
    return listed(
        logArguments(repo, { QStringLiteral("--stdin") }), deadline, input, keep, [](const Line&) { return true; });
}

std::optional<QString> title(const QString& subject)
{
    if (subject.trimmed().isEmpty())
        return std::nullopt;
    // Length is counted in UTF-16 code units.
    if (subject.size() <= longestTitle)
        return subject;
    // Cut between two user-perceived characters, never inside a syllable or a surrogate pair.
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, subject);
    // Starting one unit short leaves room for the "…", so the title, ellipsis included, is at most
    // `longestTitle` units long.
    boundaries.setPosition(longestTitle - 1);
    if (!boundaries.isAtBoundary())
        boundaries.toPreviousBoundary();
    // Keeps the cut from going below zero when no earlier boundary is found.
    const qsizetype cut = std::max<qsizetype>(boundaries.position(), 0);
    return subject.left(cut).trimmed() + QChar(0x2026);
}

ActivityEvent commitEvent(const Line& line, const QString& project)
{
    // The author time is read as UTC seconds.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(line.authored, QTimeZone::utc());
    ActivityEvent event;
    event.start = when;
    event.end = when;
    event.kind = ActivityEvent::Kind::commit;
    event.title = title(line.subject);
    event.projectHint = project;
    event.externalID = QStringLiteral("git:") + line.hash;
    return event;
}

bool isUsers(const Line& line, const QString& address)
{
    // The whole address must match, case aside; a partial match is not enough.
    return line.address.compare(address, Qt::CaseInsensitive) == 0;
}

QList<ActivityEvent> commits(const QString& output, const QString& project, const QString& address)
{
    QList<ActivityEvent> events;
    for (const Line& line : parseAll(output))
        if (isUsers(line, address))
            events.append(commitEvent(line, project));
    return events;
}

} // namespace GitLog
