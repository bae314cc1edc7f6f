/*
 * Builds the beta usage summary line by line. It starts with a heading that carries the version.
 * Next comes either a no-record line or a count of work days since the first record, with how many
 * of them have a confirmed daily log. Last comes one line per saved weekly report, sorted by week.
 * A report's edit share comes from comparedLines on its draft and final versions, changes() over
 * those lines, and percent() over both line counts. Day keys pass dateOfKey before they can bound
 * the walk over dates.
 */
#include "BetaStats.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A day key "yyyy-MM-dd" of a real date; anything else gives an invalid date.
QDate dateOfKey(const QString& key)
{
    // The pattern demands four, two and two digits before any parsing. fromString then turns an
    // impossible day, such as month 13, into an invalid date.
    static const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!shape.match(key).hasMatch())
        return {};
    return QDate::fromString(key, QStringLiteral("yyyy-MM-dd"));
}

QString copyText(const std::optional<QDateTime>& copiedAt, const QTimeZone& zone)
{
    static const char16_t* weekdays[] = { u"일", u"월", u"화", u"수", u"목", u"금", u"토" };
    if (!copiedAt)
        return QStringLiteral("복사 안 함");
    const QDate date = copiedAt->toTimeZone(zone).date();
    // Qt counts Monday as 1 and Sunday as 7; the names start on Sunday.
    const int sundayFirst = date.dayOfWeek() % 7;
    // The date is taken in the given zone, so a copy made near midnight UTC can show the next
    // local day. Month and day carry no zero padding.
    return QString::number(date.month()) + QLatin1Char('/') + QString::number(date.day()) + QLatin1Char('(')
        + QString::fromUtf16(weekdays[sundayFirst]) + QStringLiteral(") 복사");
}

} // namespace

namespace BetaStats {

QString percent(qint64 part, qint64 whole)
{
    if (whole == 0)
        return QStringLiteral("-");
    // Rounds halves away from zero: a part of 1 in a whole of 8 is 12.5, shown as "13%".
    const double value = std::round(double(part) / double(whole) * 100.0);
    return QString::number(qint64(value)) + QLatin1Char('%');
}

QStringList comparedLines(const WeeklyReport& report)
{
    QStringList lines { report.title };
    for (const auto& section : report.sections) {
        for (const QString& item : section.items) {
            // Trims only spaces and tabs, and only to detect a blank item. The kept line uses the
            // untrimmed item, so trailing blanks still make two lines differ.
            qsizetype from = 0;
            qsizetype to = item.size();
            while (from < to && (item[from] == QLatin1Char(' ') || item[from] == QLatin1Char('\t')))
                ++from;
            while (to > from && (item[to - 1] == QLatin1Char(' ') || item[to - 1] == QLatin1Char('\t')))
                --to;
            if (from == to)
                continue;
            // The status prefix means an item moved to another status counts as one removal plus
            // one insertion.
            lines.append(ItemStatuses::word(section.status) + QLatin1Char(' ') + item);
        }
    }
    return lines;
}

qint64 changes(const QStringList& from, const QStringList& to)
{
    // Myers' greedy search for the shortest edit script; only its length is needed.
    const qint64 n = from.size();
    const qint64 m = to.size();
    // Deleting every line and inserting every line is the longest possible script, so d never
    // exceeds n + m.
    const qint64 max = n + m;
    if (max == 0)
        return 0;
    // furthest holds, for each diagonal k = x − y, the furthest x reached so far. The offset max +
    // 1 keeps every neighbour lookup from −max to max inside the vector.
    std::vector<qint64> furthest(size_t(2 * max + 2), 0);
    const auto at = [&](qint64 k) -> qint64& { return furthest[size_t(k + max + 1)]; };
    for (qint64 d = 0; d <= max; ++d) {
        for (qint64 k = -d; k <= d; k += 2) {
            // Takes a step down (an insertion) from diagonal k + 1 or a step right (a deletion)
            // from k − 1, whichever has gone further. At the edge diagonals only one neighbour
            // exists, and the short-circuit never reads the other.
            qint64 x = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? at(k + 1) : at(k - 1) + 1;
            qint64 y = x - k;
            // Runs of equal lines are followed at no cost.
            while (x < n && y < m && from[x] == to[y]) {
                ++x;
                ++y;
            }
            at(k) = x;
            // For example, [a, b] to [a, c] first reaches both ends at d = 2, which is one removal
            // plus one insertion.
            if (x >= n && y >= m)
                return d;
        }
    }
    return max;
}

QString text(const QList<DailyLog>& logs, const QList<SavedReport>& reports, const std::optional<QDateTime>& firstEvent,
    const QDateTime& today, const QSet<int>& workDays, const QString& version, const QTimeZone& zone)
{
    QStringList lines { QStringLiteral("Tallyday ") + version + QStringLiteral(" 베타 통계") };

    // The earliest key across logs and the first event. Keys compare as text, which orders
    // well-formed yyyy-MM-dd keys by date.
    std::optional<QString> start;
    for (const auto& log : logs) {
        if (!start || log.day < *start)
            start = log.day;
    }
    if (firstEvent) {
        const QString key = DailyLog::key(*firstEvent, zone);
        if (!start || key < *start)
            start = key;
    }

    // A start that is no real day cannot bound the walk back from today: it counts as no record.
    const QDate startDate = start ? dateOfKey(*start) : QDate();
    if (!startDate.isValid()) {
        lines.append(QStringLiteral("기록 없음"));
    } else {
        QSet<QDate> confirmed;
        for (const auto& log : logs) {
            if (log.confirmedAt)
                if (const QDate date = dateOfKey(log.day); date.isValid())
                    confirmed.insert(date);
        }
        const QDate todayDate = today.toTimeZone(zone).date();
        qint64 counted = 0;
        qint64 confirmedCounted = 0;
        // Walks back one day at a time from today to the start, including both ends.
        for (QDate day = todayDate; day.isValid() && day >= startDate; day = day.addDays(-1)) {
            // Qt's weekday 7 (Sunday) is weekday 1 of the stored work days.
            const int weekday = day.dayOfWeek() % 7 + 1;
            if (!workDays.contains(weekday))
                continue;
            const bool isConfirmed = confirmed.contains(day);
            // Today counts only once it is confirmed, so a day still in progress does not lower
            // the share.
            if (day == todayDate && !isConfirmed)
                continue;
            ++counted;
            if (isConfirmed)
                ++confirmedCounted;
        }
        lines.append(QStringLiteral("기록 시작 ") + *start + QStringLiteral(" · 업무일 ") + QString::number(counted)
            + QStringLiteral("일 중 업무일지 확정 ") + QString::number(confirmedCounted) + QStringLiteral("일(")
            + percent(confirmedCounted, counted) + QStringLiteral(")"));
    }

    if (reports.isEmpty())
        lines.append(QStringLiteral("주간보고 없음"));
    QList<SavedReport> sorted = reports;
    // Week ids compare as text. The stable sort keeps the given order among reports that share a
    // week id.
    std::stable_sort(
        sorted.begin(), sorted.end(), [](const SavedReport& a, const SavedReport& b) { return a.weekID < b.weekID; });
    for (const auto& saved : std::as_const(sorted)) {
        QString change = QStringLiteral("-");
        if (saved.draft) {
            const QStringList before = comparedLines(*saved.draft);
            const QStringList after = comparedLines(saved.report);
            // The share is the edits over the lines of both versions. A draft of 4 lines and a
            // final of 4 lines with one line changed gives 2 of 8, "25%". Reports without a draft
            // keep "-".
            change = percent(changes(before, after), before.size() + after.size());
        }
        lines.append(saved.weekID + QStringLiteral(" 주간보고: ") + copyText(saved.copiedAt, zone)
            + QStringLiteral(" · 초안에서 고친 줄 ") + change);
    }
    return lines.join(QLatin1Char('\n'));
}

QString buildVersion()
{
    return QStringLiteral(TALLYDAY_VERSION);
}

} // namespace BetaStats
