#include "capture/GitListing.h"

#include <QHash>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QTimeZone>

#include <algorithm>

namespace GitLog {

std::optional<Line> parse(const QString& text)
{
    const QChar separator(0x1f);
    qsizetype at[5] = {};
    qsizetype from = 0;
    for (qsizetype& position : at) {
        position = text.indexOf(separator, from);
        if (position < 0)
            return std::nullopt;
        from = position + 1;
    }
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

// The commits git's walk starts from: the tips the listing names, as commits.
std::optional<QStringList> tipCommits(
    const QString& repo, const std::optional<QStringList>& tips, const QStringList& revisions, QDeadlineTimer deadline)
{
    if (tips)
        return tips;
    const auto listed = runReading(
        QStringList { QStringLiteral("-C"), repo, QStringLiteral("rev-list"), QStringLiteral("--no-walk=unsorted") }
            + revisions + QStringList { QStringLiteral("--") },
        deadline)
                            .text;
    if (!listed)
        return std::nullopt;
    return listed->split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Where git's walk stands: the commits it still holds (tips not reached yet and parents of commits
// it wrote), each with the longest run of older commits in a row on a line leading down to it. git
// writes the newest commit it holds next, so a tip or a parent committed long ago (a wrong clock)
// comes last however new the commits below it are: the walk may end only once every commit it
// still holds lies under such a run.
class Walk {
public:
    explicit Walk(qint64 since)
        : m_since(since)
    { }

    // Takes the next line git wrote.
    void take(const Line& line)
    {
        m_written.insert(line.hash);
        int above = 0;
        if (const auto held = m_held.constFind(line.hash); held != m_held.constEnd()) {
            above = *held;
            hold(line.hash, std::nullopt);
        }
        const bool older = line.committed < m_since;
        m_olderInARow = older ? m_olderInARow + 1 : 0;
        const int run = older ? above + 1 : 0;
        for (const QString& parent : line.parents)
            if (!m_written.contains(parent))
                hold(parent, std::max(run, m_held.value(parent, 0)));
    }

    // Whether a run of older commits was met that may end the walk, and the tips are needed to say so.
    bool wantsTips() const { return !m_tipsAsked && m_olderInARow >= olderInARow; }
    // The tips the walk began with; those it did not reach yet may still lead anywhere. Tips that
    // could not be told leave the walk to its end.
    void setTips(const std::optional<QStringList>& tips)
    {
        m_tipsAsked = true;
        m_tipsKnown = tips.has_value();
        for (const QString& tip : tips.value_or(QStringList()))
            if (!m_written.contains(tip) && !m_held.contains(tip))
                hold(tip, 0);
    }

    // Whether nothing the walk still holds can lead to a commit committed since the time asked for,
    // as far as a run of older commits tells.
    bool mayEnd() const { return m_tipsKnown && m_olderInARow >= olderInARow && m_shallow == 0; }

private:
    void hold(const QString& hash, std::optional<int> run)
    {
        if (const auto held = m_held.constFind(hash); held != m_held.constEnd() && *held < olderInARow)
            --m_shallow;
        if (!run) {
            m_held.remove(hash);
            return;
        }
        m_held.insert(hash, *run);
        if (*run < olderInARow)
            ++m_shallow;
    }

    qint64 m_since;
    QSet<QString> m_written;
    QHash<QString, int> m_held;
    qsizetype m_shallow = 0; // commits held under a run shorter than olderInARow
    int m_olderInARow = 0;
    bool m_tipsAsked = false;
    bool m_tipsKnown = false;
};

} // namespace

Output listing(const QString& repo, qint64 since, const std::optional<QStringList>& tips, QDeadlineTimer deadline)
{
    const QByteArray input = tips ? tips->join(QLatin1Char('\n')).toUtf8() + '\n' : QByteArray();
    const QStringList revisions = tips
        ? QStringList { QStringLiteral("--stdin") }
        : QStringList { QStringLiteral("--branches"), QStringLiteral("--tags"), QStringLiteral("--remotes"),
              QStringLiteral("--ignore-missing"), QStringLiteral("HEAD") };
    const QStringList arguments = QStringList { QStringLiteral("-C"), repo, QStringLiteral("log"),
        QStringLiteral("--encoding=UTF-8"), QStringLiteral("--format=") + QLatin1String(listingFormat) }
        + revisions + QStringList { QStringLiteral("--") };
    Walk walk(since);
    return runStreaming(arguments, deadline, input, [&](const QByteArray& text) {
        const auto line = parse(QString::fromUtf8(text).trimmed());
        if (!line)
            return true;
        walk.take(*line);
        // The tips are asked for only where a run of older commits may end the walk: a short
        // history ends by itself.
        if (walk.wantsTips())
            walk.setTips(tipCommits(repo, tips, revisions, deadline));
        return !walk.mayEnd();
    });
}

std::optional<QString> title(const QString& subject)
{
    if (subject.trimmed().isEmpty())
        return std::nullopt;
    if (subject.size() <= longestTitle)
        return subject;
    // Cut between two user-perceived characters, never inside a syllable or a surrogate pair.
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, subject);
    boundaries.setPosition(longestTitle - 1);
    if (!boundaries.isAtBoundary())
        boundaries.toPreviousBoundary();
    const qsizetype cut = std::max<qsizetype>(boundaries.position(), 0);
    return subject.left(cut).trimmed() + QChar(0x2026);
}

ActivityEvent commitEvent(const Line& line, const QString& project)
{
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
