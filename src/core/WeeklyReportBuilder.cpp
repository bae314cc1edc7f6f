/*
 * Turns a week's daily logs into a report. Logs without a confirmation time are dropped, and the
 * rest are sorted by day. Their items are flattened two ways: the whole week, and the last
 * confirmed day alone. From these, texts() gives one list per status. The profile's sections are
 * filled in the profile's order, and standard sections are then appended for statuses that have
 * items but that the profile leaves out. Title and evidence come only from the arguments and the
 * number of confirmed logs.
 */
#include "WeeklyReportBuilder.h"

#include "Blanks.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

// The trimmed, non-empty texts of the items of one status, without repeats, in order.
QStringList texts(const QList<const LogItem*>& items, ItemStatus status)
{
    // The set finds repeats and the list keeps first-seen order. For example, items "A", " A " and
    // "B" of one status give ["A", "B"], because trimming makes the second a repeat.
    QStringList result;
    QSet<QString> kept;
    for (const auto* item : items) {
        if (item->status != status)
            continue;
        const QString text = Blanks::trim(item->text);
        if (text.isEmpty() || kept.contains(text))
            continue;
        kept.insert(text);
        result.append(text);
    }
    return result;
}

} // namespace

WeeklyReport WeeklyReportBuilder::build(const QList<DailyLog>& logs, const StyleProfile& profile,
    const QDateTime& weekStart, int meetings, int commits, const QTimeZone& zone)
{
    // The pointers point into logs, so they are valid only while this call runs. Nothing keeps
    // them afterwards.
    QList<const DailyLog*> confirmed;
    for (const auto& log : logs)
        if (log.confirmedAt)
            confirmed.append(&log);
    // A stable sort keeps two logs of the same day in input order, and that order decides which
    // log is last and how items are ordered.
    std::stable_sort(
        confirmed.begin(), confirmed.end(), [](const DailyLog* a, const DailyLog* b) { return a->day < b->day; });

    QList<const LogItem*> all, last;
    for (const auto* log : confirmed)
        for (const auto& item : log->items)
            all.append(&item);
    if (!confirmed.isEmpty())
        for (const auto& item : confirmed.last()->items)
            last.append(&item);

    QHash<ItemStatus, QStringList> lists;
    lists.insert(ItemStatus::done, texts(all, ItemStatus::done));
    // Lines done on any day are removed from the in-progress list. For example, "X" done on
    // Tuesday and still open on the last day is reported only as done.
    const QSet<QString> done(lists[ItemStatus::done].begin(), lists[ItemStatus::done].end());
    QStringList inProgress;
    for (const auto& text : texts(last, ItemStatus::inProgress))
        if (!done.contains(text))
            inProgress.append(text);
    lists.insert(ItemStatus::inProgress, inProgress);
    lists.insert(ItemStatus::issue, texts(all, ItemStatus::issue));
    lists.insert(ItemStatus::nextWeek, texts(last, ItemStatus::nextWeek));

    WeeklyReport report;
    // lists.value gives an empty list for a status with no entry, so every profile section appears
    // even when it has no items.
    for (const auto& section : profile.sections)
        report.sections.append({ section.header, section.status, lists.value(section.status) });
    for (const auto& standard : StyleProfile::standard().sections) {
        const bool covered = std::any_of(report.sections.begin(), report.sections.end(),
            [&](const WeeklyReport::Section& s) { return s.status == standard.status; });
        const auto& items = lists[standard.status];
        // A standard section is added only if no section added so far has its status and its list
        // is not empty. A profile that leaves out issues still shows them whenever the week has
        // some.
        if (!covered && !items.isEmpty())
            report.sections.append({ standard.header, standard.status, items });
    }
    report.title = WeeklyReport::titleFor(profile.titleTemplate, weekStart, zone);
    report.evidence = QStringLiteral("확정된 업무일지 %1일 · 일정 %2건 · 커밋 %3건")
                          .arg(QString::number(confirmed.size()), QString::number(meetings), QString::number(commits));
    return report;
}
