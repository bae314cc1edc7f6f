/*
 * Builds a day's draft log lines from its activity events. items() orders the events by start,
 * takes note titles and then meeting lines with repeats removed, and sums seconds per lower-cased
 * key from foreground time and agent work blocks. It then groups commit and task titles per
 * project hint and sorts the keys by total seconds, most first, with ties in code point order.
 * Keys with titles get a title line, keys without titles but with five minutes or more get a work
 * line, and the result is cut to maxLines. itemsOffThread runs the same work on a worker for large
 * inputs, or hands back an already finished future.
 */
#include "DailyDraft.h"

#include "ForegroundTime.h"
#include "Sessionizer.h"

#include <QHash>
#include <QPromise>
#include <QSet>
#include <QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using Kind = ActivityEvent::Kind;

// Keeps the first occurrence of each text in its original order, e.g. ["a", "b", "a"] becomes
// ["a", "b"].
QStringList unique(const QStringList& texts)
{
    QStringList result;
    QSet<QString> seen;
    for (const auto& text : texts)
        if (!seen.contains(text)) {
            seen.insert(text);
            result.append(text);
        }
    return result;
}

// Unicode code point order (QString's own order compares UTF-16 code units, which puts
// characters beyond the basic plane before U+E000…U+FFFF).
bool codePointLess(const QString& a, const QString& b)
{
    const auto left = a.toUcs4(), right = b.toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

// The name with the most seconds, leaving out empty names and names that lower-case to the key;
// between equal amounts the name seen first.
std::optional<QString> longest(const SecondsMap* map, const QString& key)
{
    // A null map, which find() returns for a key absent from the hash, yields no name.
    if (!map)
        return std::nullopt;
    std::optional<QString> best;
    double bestSeconds = 0;
    for (const auto& name : map->names()) {
        if (name.isEmpty() || name.toLower() == key)
            continue;
        const double seconds = map->value(name);
        // The first eligible name is taken whatever its seconds; after that only a strictly larger
        // amount replaces it, so ties keep the earlier name.
        if (!best || seconds > bestSeconds) {
            best = name;
            bestSeconds = seconds;
        }
    }
    return best;
}

const SecondsMap* find(const QHash<QString, SecondsMap>& maps, const QString& key)
{
    const auto found = maps.constFind(key);
    // The pointer points into `maps` and stays valid only while that hash is not modified.
    return found == maps.constEnd() ? nullptr : &*found;
}

} // namespace

QString DailyDraft::duration(double seconds, Rounding rounding)
{
    // NaN and infinities read as no time at all.
    if (!std::isfinite(seconds))
        return QStringLiteral("0분");
    // Beyond what an event list can sum to; keeps the conversion defined.
    const double limit = double(std::numeric_limits<qint64>::max() / 2);
    // The sign is dropped here and put back at the end, so rounding works on the magnitude.
    const double exact = std::fabs(seconds) / 60.0;
    // With towardZero the conversion to qint64 truncates: 5399 s is 89.98 minutes and becomes 89,
    // giving "1시간 29분"; with nearest it rounds to 90, giving "1시간 30분".
    const qint64 minutes = qint64(std::min(rounding == Rounding::nearest ? std::round(exact) : exact, limit));
    QString text;
    if (minutes >= 60) {
        text = QString::number(minutes / 60) + QStringLiteral("시간");
        if (minutes % 60 != 0)
            text += QLatin1Char(' ') + QString::number(minutes % 60) + QStringLiteral("분");
    } else {
        text = QString::number(minutes) + QStringLiteral("분");
    }
    // A span that ends before it starts (a clock set back) keeps its sign.
    if (seconds < 0 && minutes > 0)
        text.prepend(QLatin1Char('-'));
    return text;
}

QList<LogItem> DailyDraft::items(const QList<ActivityEvent>& events)
{
    // The events by start (stable), as positions into the given list.
    std::vector<std::pair<qint64, const ActivityEvent*>> byStart;
    byStart.reserve(events.size());
    for (const auto& event : events)
        byStart.emplace_back(event.start.toMSecsSinceEpoch(), &event);
    // The stable sort keeps the given order among events with equal starts. The pointers point
    // into `events`, which outlives this call.
    std::stable_sort(byStart.begin(), byStart.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<const ActivityEvent*> sorted;
    sorted.reserve(events.size());
    for (const auto& entry : byStart)
        sorted.append(entry.second);

    QStringList lines;
    QStringList meetingLines;
    for (const auto* pointer : sorted) {
        const auto& event = *pointer;
        // Notes without a title are dropped, while a meeting without a title still yields a line
        // "[회의] " with nothing after it.
        if (event.kind == Kind::note && event.title)
            lines.append(*event.title);
        else if (event.kind == Kind::calendar)
            meetingLines.append(QStringLiteral("[회의] ") + event.title.value_or(QString()));
    }
    // Only meeting lines are deduplicated, and they come after every note line.
    lines.append(unique(meetingLines));

    const ForegroundTime foreground(events);
    QHash<QString, QString> displayNames = foreground.nameOfKey;
    SecondsMap seconds = foreground.secondsByProject;
    // Time outside projects is added into the same map, so a key present in both maps ends up with
    // both amounts.
    for (const auto& key : foreground.secondsOutsideProjects.names())
        seconds.add(key, foreground.secondsOutsideProjects.value(key));

    // Only agent-flow blocks count, by their start-to-end span; a display name already known from
    // foreground time wins over the block's spelling.
    for (const auto& block : Sessionizer::blocks(events)) {
        if (block.flow.kind != WorkBlock::Flow::Case::agent)
            continue;
        const QString key = block.flow.name.toLower();
        if (!displayNames.contains(key))
            displayNames.insert(key, block.flow.name);
        seconds.add(key, block.start.msecsTo(block.end) / 1000.0);
    }

    QHash<QString, QStringList> titles;
    QStringList titledKeys; // in order of first appearance
    for (const auto* pointer : sorted) {
        const auto& event = *pointer;
        if (event.kind != Kind::commit && event.kind != Kind::task)
            continue;
        // Commits and tasks without a project hint are grouped under "git". insert() replaces, so
        // the display name becomes the spelling of the last such event and overrides earlier
        // names.
        const QString group = event.projectHint.value_or(QStringLiteral("git"));
        const QString key = group.toLower();
        displayNames.insert(key, group);
        // Indexing creates an entry even for an event without a title, which is why later loops
        // also test the list for emptiness.
        auto& list = titles[key];
        if (!titledKeys.contains(key))
            titledKeys.append(key);
        if (event.title && !list.contains(*event.title))
            list.append(*event.title);
    }

    // Keys with time come first, then titled keys that have no time; the sort below decides the
    // final order.
    QStringList keys = seconds.names();
    for (const auto& key : titledKeys)
        if (!seconds.contains(key))
            keys.append(key);
    // A NaN total sorts as the smallest so that the order stays a strict weak order.
    const auto secondsOf = [&](const QString& key) {
        const double value = seconds.value(key);
        return std::isnan(value) ? -std::numeric_limits<double>::infinity() : value;
    };
    // Most seconds first; code point order breaks ties so the same input always gives the same
    // line order.
    std::sort(keys.begin(), keys.end(), [&](const QString& a, const QString& b) {
        const double left = secondsOf(a), right = secondsOf(b);
        if (left != right)
            return left > right;
        return codePointLess(a, b);
    });

    const auto displayName = [&](const QString& key) { return displayNames.value(key, key); };
    for (const auto& key : keys) {
        const auto found = titles.constFind(key);
        if (found == titles.constEnd() || found->isEmpty())
            continue;
        // At most three titles are shown: five titles give "[name] a, b, c 외 2건".
        QString line
            = QLatin1Char('[') + displayName(key) + QStringLiteral("] ") + found->mid(0, 3).join(QStringLiteral(", "));
        if (found->size() > 3)
            line += QStringLiteral(" 외 ") + QString::number(found->size() - 3) + QStringLiteral("건");
        lines.append(line);
    }

    const auto workLine = [&](const QString& key, double total) {
        const QString name = displayName(key);
        // The longest window title recorded under the key is preferred and carries no duration;
        // failing that, the longest app plus "작업" and the total duration is used.
        if (const auto title = longest(find(foreground.titlesOfApp, key), key))
            return QLatin1Char('[') + name + QStringLiteral("] ") + *title;
        const auto app = longest(find(foreground.appsOfProject, key), key);
        return QLatin1Char('[') + name + QStringLiteral("] ") + (app ? *app + QLatin1Char(' ') : QString())
            + QStringLiteral("작업 ") + duration(total);
    };
    for (const auto& key : keys) {
        const auto found = titles.constFind(key);
        if (found != titles.constEnd() && !found->isEmpty())
            continue;
        const double total = seconds.value(key);
        // Keys that already have a title line are skipped above; here NaN totals and totals under
        // 300 s (five minutes) are dropped.
        if (std::isnan(total) || total < 300)
            continue;
        lines.append(workLine(key, total));
    }

    QList<LogItem> items;
    // The cut happens after every line is built, so notes and meetings take precedence over commit
    // groups and work lines. Each item gets a new id and the status its text suggests.
    for (const auto& line : lines.mid(0, maxLines))
        items.append(LogItem::make(line, ItemStatuses::guess(line)));
    return items;
}

QFuture<QList<LogItem>> DailyDraft::itemsOffThread(const QList<ActivityEvent>& events)
{
    // The lambda captures the list by value, so the caller's list may go away before the worker
    // finishes.
    if (events.size() >= offThreadFrom)
        return QtConcurrent::run([events] { return items(events); });
    // Small inputs are computed on the calling thread, and the future is already finished when it
    // is returned.
    QPromise<QList<LogItem>> done;
    done.start();
    done.addResult(items(events));
    done.finish();
    return done.future();
}
