#include "WeeklyReportEditor.h"

#include "capture/Capture.h"
#include "core/JournalError.h"
#include "core/Notifying.h"
#include "core/ReportExport.h"
#include "core/WeeklyReportBuilder.h"
#include "screens/HtmlToRtf.h"
#include "screens/Pasteboard.h"
#include "screens/StyleProfileStore.h"

#include <QSettings>

namespace {

QDate mondayOf(const QDate& day)
{
    return day.addDays(1 - day.dayOfWeek());
}

// Weekday numbers as the recording policy keeps them: 1 = Sunday … 7 = Saturday.
int policyWeekday(const QDate& day)
{
    return day.dayOfWeek() % 7 + 1;
}

QString describe(const std::exception& error)
{
    if (auto journal = dynamic_cast<const JournalError*>(&error))
        return journal->description();
    return QString::fromUtf8(error.what());
}

} // namespace

WeeklyReportEditor::WeeklyReportEditor(Capture& capture, std::optional<EventStore> store, QSettings& settings,
    const QDateTime& date, Pasteboard& board, Clock clock, QObject* parent)
    : QObject(parent)
    , capture_(capture)
    , store_(std::move(store))
    , board_(board)
    , clock_(clock ? std::move(clock) : Clock([&capture] { return capture.now(); }))
    , settings_(&settings)
{
    monday_ = mondayOf(date.toTimeZone(zone()).date());
    weekStart_ = start(monday_);
    const Week week = open(monday_);
    report_ = week.report;
    pristine_ = week.report;
    draft_ = week.draft;
    stored_ = week.stored;
    profile_ = week.profile;
    unconfirmedDays_ = week.unconfirmed;
}

QString WeeklyReportEditor::weekID(const QDateTime& date)
{
    return ::weekID(date, QTimeZone::systemTimeZone());
}

QTimeZone WeeklyReportEditor::zone() const
{
    return QTimeZone::systemTimeZone();
}

QDateTime WeeklyReportEditor::start(const QDate& day) const
{
    return day.startOfDay(zone());
}

WeeklyReportEditor::Week WeeklyReportEditor::open(const QDate& monday) const
{
    Week week;
    std::optional<SavedReport> saved;
    if (auto& store = store_) {
        try {
            saved = store->report(::weekID(monday));
        } catch (const std::exception&) {
            // An unreadable row is treated as no row: the week is built afresh.
        }
    }
    if (saved && saved->profile)
        week.profile = *saved->profile;
    else if (auto current = StyleProfileStore(settings_).current())
        week.profile = *current;
    else
        week.profile = StyleProfile::standard();

    if (saved) {
        week.report = saved->report;
        week.draft = saved->draft;
        week.stored = saved->report;
    } else {
        week.report = build(monday, week.profile);
        week.draft = week.report;
    }
    week.unconfirmed = unconfirmed(monday);
    return week;
}

WeeklyReport WeeklyReportEditor::build(const QDate& monday, const StyleProfile& profile) const
{
    const QDateTime from = start(monday);
    const QDateTime to = start(monday.addDays(7));
    QList<DailyLog> logs;
    int commits = 0;
    if (auto& store = store_) {
        try {
            logs = store->logs(DailyLog::key(monday), DailyLog::key(monday.addDays(6)));
        } catch (const std::exception&) {
            logs.clear();
        }
        try {
            commits = store->count(ActivityEvent::Kind::commit, from, to);
        } catch (const std::exception&) {
            commits = 0;
        }
    }
    const int meetings = int(capture_.calendarSource().meetings(from, to).size());
    return WeeklyReportBuilder::build(logs, profile, from, meetings, commits, zone());
}

QList<QDate> WeeklyReportEditor::unconfirmed(const QDate& monday) const
{
    const QDate today = clock_().toTimeZone(zone()).date();
    const QSet<int> workDays = capture_.recorder().policy.workDays;
    auto& store = store_;
    QList<QDate> days;
    for (int offset = 0; offset < 7; ++offset) {
        const QDate day = monday.addDays(offset);
        if (day > today || !workDays.contains(policyWeekday(day)))
            continue;
        bool confirmed = false;
        if (store) {
            try {
                const auto log = store->log(DailyLog::key(day));
                confirmed = log && log->confirmedAt.has_value();
            } catch (const std::exception&) {
                confirmed = false;
            }
        }
        if (!confirmed)
            days.append(day);
    }
    return days;
}

void WeeklyReportEditor::apply(const QDate& monday, const Week& week)
{
    const bool weekMoved = monday != monday_;
    const bool reportDiffers = week.report != report_;
    const bool profileDiffers = week.profile != profile_;
    monday_ = monday;
    weekStart_ = start(monday);
    report_ = week.report;
    pristine_ = week.report;
    draft_ = week.draft;
    stored_ = week.stored;
    profile_ = week.profile;
    // Observers run only once the whole week is in place, so a save they start sees the new
    // week's opened text and row.
    if (weekMoved)
        Q_EMIT weekStartChanged();
    if (profileDiffers)
        Q_EMIT profileChanged();
    setUnconfirmedDays(week.unconfirmed);
    if (reportDiffers)
        Q_EMIT reportChanged();
}

void WeeklyReportEditor::setReport(const WeeklyReport& report)
{
    setNotifying(this, report_, report, &WeeklyReportEditor::reportChanged);
}

void WeeklyReportEditor::setTitle(const QString& title)
{
    WeeklyReport changed = report_;
    changed.title = title;
    setReport(changed);
}

void WeeklyReportEditor::setSectionItems(int section, const QStringList& items)
{
    if (section < 0 || section >= report_.sections.size())
        return;
    WeeklyReport changed = report_;
    changed.sections[section].items = items;
    setReport(changed);
}

void WeeklyReportEditor::setMessage(const std::optional<QString>& message)
{
    setNotifying(this, message_, message, &WeeklyReportEditor::messageChanged);
}

void WeeklyReportEditor::setUnconfirmedDays(const QList<QDate>& days)
{
    setNotifying(this, unconfirmedDays_, days, &WeeklyReportEditor::unconfirmedDaysChanged);
}

void WeeklyReportEditor::setProfile(const StyleProfile& profile)
{
    setNotifying(this, profile_, profile, &WeeklyReportEditor::profileChanged);
}

bool WeeklyReportEditor::isEdited() const
{
    return !draft_ || *draft_ != report_;
}

bool WeeklyReportEditor::canGoForward() const
{
    return monday_ < mondayOf(clock_().toTimeZone(zone()).date());
}

void WeeklyReportEditor::go(int weeks)
{
    const QDate monday = monday_.addDays(qint64(weeks) * 7);
    if (!monday.isValid())
        return;
    const QDateTime newStart = start(monday);
    if (!newStart.isValid() || newStart > clock_())
        return;
    apply(monday, open(monday));
    setMessage(std::nullopt);
}

void WeeklyReportEditor::rewrite()
{
    const WeeklyReport built = build(monday_, profile_);
    const bool changed = built != report_;
    report_ = built;
    draft_ = built;
    setUnconfirmedDays(unconfirmed(monday_));
    setMessage(QStringLiteral("확정한 업무일지로 다시 썼습니다."));
    if (changed)
        Q_EMIT reportChanged();
}

void WeeklyReportEditor::choose(const StyleProfile& profile)
{
    StyleProfileStore store(settings_);
    if (profile == StyleProfile::standard())
        store.setCurrent(std::nullopt);
    else
        store.setCurrent(profile);
    setProfile(profile);
    rewrite();
    setMessage(QStringLiteral("양식을 바꾸고 다시 썼습니다."));
}

void WeeklyReportEditor::save(bool copied)
{
    store(copied);
}

bool WeeklyReportEditor::store(bool copied)
{
    // An unchanged week is not written; but a report brought back to its opened text after another
    // text was stored is, or the row would keep the text the user took back.
    if (!copied && report_ == pristine_ && (!stored_ || *stored_ == report_))
        return true;
    auto& store = store_;
    if (!store)
        return true;
    const QString id = ::weekID(monday_);
    std::optional<SavedReport> existing;
    try {
        existing = store->report(id);
    } catch (const std::exception&) {
        existing.reset();
    }
    std::optional<QDateTime> copiedAt;
    if (copied)
        copiedAt = clock_();
    else if (existing)
        copiedAt = existing->copiedAt;
    try {
        store->save(SavedReport { id, report_, copiedAt, draft_, profile_ });
    } catch (const std::exception& error) {
        setMessage(QStringLiteral("저장하지 못했습니다: ") + describe(error));
        return false;
    }
    stored_ = report_;
    return true;
}

void WeeklyReportEditor::finishCopy(const QString& success)
{
    // The copy is on the board either way; a failed save keeps its message so that it is not
    // hidden behind a success.
    if (store(true))
        setMessage(success);
}

void WeeklyReportEditor::copyMarkdown()
{
    board_.clearContents();
    board_.write({ { Pasteboard::Type::plainText, ReportExport::markdown(report_).toUtf8() } });
    finishCopy(QStringLiteral("Markdown 복사 완료."));
}

void WeeklyReportEditor::copyText()
{
    board_.clearContents();
    board_.write({ { Pasteboard::Type::plainText, ReportExport::plainText(report_, profile_.bullet).toUtf8() } });
    finishCopy(QStringLiteral("텍스트 복사 완료."));
}

void WeeklyReportEditor::copyRich()
{
    const QString html = ReportExport::html(report_);
    board_.clearContents();
    board_.write({
        { Pasteboard::Type::html, (QStringLiteral("<meta charset=\"utf-8\">\n") + html).toUtf8() },
        { Pasteboard::Type::rtf, HtmlToRtf::convert(html) },
        { Pasteboard::Type::plainText, ReportExport::plainText(report_, profile_.bullet).toUtf8() },
    });
    finishCopy(QStringLiteral("서식 유지 복사 완료. 그룹웨어·Confluence·Notion·메일에 붙여넣으세요."));
}
