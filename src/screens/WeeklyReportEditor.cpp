#include "WeeklyReportEditor.h"

#include "capture/Capture.h"
#include "capture/JournalEdits.h"
#include "core/JournalError.h"
#include "core/JournalReader.h"
#include "core/Notifying.h"
#include "core/ReportExport.h"
#include "core/StyleProfileStore.h"
#include "core/WeeklyReportBuilder.h"
#include "platform/Clipboard.h"
#include "screens/HtmlToRtf.h"

#include <QPointer>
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

// The week's work days up to today without a confirmed daily log. A log that does not decode
// counts as unconfirmed; a journal that cannot be read throws.
QList<QDate> unconfirmedIn(const EventStore* store, const QDate& monday, const QDate& today, const QSet<int>& workDays)
{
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
            } catch (const DecodingError&) {
                confirmed = false;
            }
        }
        if (!confirmed)
            days.append(day);
    }
    return days;
}

QString describe(const std::exception& error)
{
    if (auto journal = dynamic_cast<const JournalError*>(&error))
        return journal->description();
    return QString::fromUtf8(error.what());
}

} // namespace

WeeklyReportEditor::WeeklyReportEditor(Capture& capture, JournalReader& journal, JournalEdits& edits,
    const QDateTime& date, Clipboard& board, std::function<RecordingPolicy()> policy, Clock clock, QObject* parent)
    : QObject(parent)
    , m_capture(capture)
    , m_policy(std::move(policy))
    , m_edits(edits)
    , m_journal(journal)
    , m_board(board)
    , m_clock(clock ? std::move(clock) : Clock([&journal] { return journal.now(); }))
    , m_settings(&journal.settings())
{
    // A journal opened late: the week that could not be read is read now.
    connect(&journal, &JournalReader::storeChanged, this, [this] {
        if (m_readFailure)
            reread();
    });
    connect(&edits, &JournalEdits::reportChanged, this, &WeeklyReportEditor::followWaiting);
    connect(&edits, &JournalEdits::reportStored, this, &WeeklyReportEditor::takeMerged);
    openWeek(mondayOf(date.toTimeZone(zone()).date()));
}

const QString WeeklyReportEditor::mergedMessage
    = QStringLiteral("그사이 다른 곳에서 고친 주간보고 뒤에 기다리던 내용을 이어 붙여 저장했습니다.");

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

QCoro::Task<std::optional<QString>> WeeklyReportEditor::readRows(QDate monday, bool opening, std::shared_ptr<Rows> rows)
{
    const QDate today = m_clock().toTimeZone(zone()).date();
    const QSet<int> workDays = (m_policy ? m_policy() : RecordingPolicy()).workDays;
    const QDateTime from = start(monday);
    const QDateTime to = start(monday.addDays(7));
    // Without a store nothing is read: no row, no logs, no commits, every work day unconfirmed.
    rows->unconfirmed = unconfirmedIn(nullptr, monday, today, workDays);
    // A journal that cannot be read at all (damaged, locked) fails the whole read, so that an
    // unknown week is never taken for an empty one. A saved report that does not decode is no
    // more known: the week is not built over it. A daily log that does not decode is left out of
    // the build, and named.
    auto reading = m_journal.readStore([=](const EventStore& store) {
        if (opening) {
            try {
                rows->saved = store.report(::weekID(monday));
            } catch (const DecodingError& error) {
                rows->unreadable = QStringLiteral("저장된 주간보고를 알아볼 수 없습니다(%1)").arg(describe(error));
                return;
            }
        }
        if (!rows->saved) {
            try {
                rows->logs = store.logs(DailyLog::key(monday), DailyLog::key(monday.addDays(6)));
            } catch (const DecodingError&) {
                for (int offset = 0; offset < 7; ++offset) {
                    const QDate day = monday.addDays(offset);
                    try {
                        if (auto log = store.log(DailyLog::key(day)))
                            rows->logs.append(*log);
                    } catch (const DecodingError&) {
                        rows->unreadableDays.append(day);
                    }
                }
            }
            rows->commits = store.count(ActivityEvent::Kind::commit, from, to);
        }
        rows->unconfirmed = unconfirmedIn(&store, monday, today, workDays);
    });
    co_return co_await reading;
}

WeeklyReportEditor::Week WeeklyReportEditor::weekOf(const Rows& rows) const
{
    Week week;
    const std::optional<SavedReport>& saved = rows.saved;
    if (saved && saved->profile)
        week.profile = *saved->profile;
    else if (auto current = StyleProfileStore(m_settings).current())
        week.profile = *current;
    else
        week.profile = StyleProfile::standard();

    if (saved) {
        week.report = saved->report;
        week.draft = saved->draft;
        week.stored = saved->report;
    }
    week.unconfirmed = rows.unconfirmed;
    return week;
}

QCoro::Task<> WeeklyReportEditor::openWeek(QDate monday)
{
    const quint64 building = ++m_building;
    QPointer<WeeklyReportEditor> self(this);
    auto rows = std::make_shared<Rows>();
    auto reading = readRows(monday, true, rows);
    // A report that waits for the journal is the week's report, whichever page it was typed on.
    const auto held = [this, monday, rows] {
        if (auto report = m_edits.report(::weekID(monday)))
            rows->saved = report->saved;
    };
    if (!reading.isReady()) {
        // The week is in place at once, with an empty report until its rows are read.
        Week waiting = weekOf(Rows {});
        waiting.unconfirmed.clear();
        apply(monday, waiting);
        setLoading(true);
    }
    std::optional<QString> failure = co_await reading;
    if (!self || self->m_building != building)
        co_return;
    if (!failure)
        failure = rows->unreadable;
    held();
    Week week = self->weekOf(*rows);
    // A report that waits is said to, as the daily page says of its lines, whichever page it was
    // typed on and however often the page was left.
    if (const auto waiting = m_edits.report(::weekID(monday))) {
        const WaitingEdits& edits = m_edits.waiting();
        m_sayingWaiting = true;
        setMessage(waitingMessage(
            edits.reason().isEmpty() ? QStringLiteral("기록 파일에 아직 쓰지 못했습니다") : edits.reason(),
            edits.keptNowhere()));
    }
    self->setReadFailure(failure);
    if (failure) {
        // Nothing is known of the week: no report is built and no day is named unconfirmed.
        week.unconfirmed.clear();
        self->apply(monday, week);
        self->setLoading(false);
        co_return;
    }
    if (week.stored) {
        self->apply(monday, week);
        self->setLoading(false);
        // What waited went in after this report changed elsewhere, before this page opened.
        if (m_edits.takeReportMerge(::weekID(monday)))
            self->setMessage(mergedMessage);
        co_return;
    }
    auto counting = self->meetingCount(monday);
    if (!counting.isReady() && !self->m_loading) {
        self->apply(monday, week);
        self->setLoading(true);
    }
    const int meetings = co_await counting;
    if (!self || self->m_building != building)
        co_return;
    week.report = self->build(monday, week.profile, *rows, meetings);
    week.draft = week.report;
    self->apply(monday, week);
    self->setLoading(false);
    self->sayLeftOut(rows->unreadableDays);
}

void WeeklyReportEditor::sayLeftOut(const QList<QDate>& days)
{
    if (days.isEmpty())
        return;
    QStringList names;
    for (const QDate& day : days)
        names.append(QStringLiteral("%1월 %2일").arg(day.month()).arg(day.day()));
    setMessage(names.join(QStringLiteral(", "))
        + QStringLiteral("의 업무일지는 알아볼 수 없어 빼고 만들었습니다. 그 일지는 그대로 둡니다."));
}

void WeeklyReportEditor::readAgain()
{
    // A journal that could not be opened is tried now, not when its wait ends.
    m_capture.lookAgain();
    reread();
}

void WeeklyReportEditor::reread()
{
    setMessage(std::nullopt);
    openWeek(m_monday);
}

QCoro::Task<int> WeeklyReportEditor::meetingCount(QDate monday)
{
    auto reading = m_journal.meetings(start(monday), start(monday.addDays(7)));
    const QList<ActivityEvent> meetings = co_await reading;
    co_return int(meetings.size());
}

void WeeklyReportEditor::setLoading(bool value)
{
    setNotifying(this, m_loading, value, &WeeklyReportEditor::loadingChanged);
}

void WeeklyReportEditor::setReadFailure(const std::optional<QString>& value)
{
    setNotifying(this, m_readFailure, value, &WeeklyReportEditor::readFailureChanged);
}

WeeklyReport WeeklyReportEditor::build(
    const QDate& monday, const StyleProfile& profile, const Rows& rows, int meetings) const
{
    return WeeklyReportBuilder::build(rows.logs, profile, start(monday), meetings, rows.commits, zone());
}

void WeeklyReportEditor::apply(const QDate& monday, const Week& week)
{
    const bool weekMoved = monday != m_monday;
    const bool reportDiffers = week.report != m_report;
    const bool profileDiffers = week.profile != m_profile;
    m_monday = monday;
    m_weekStart = start(monday);
    m_report = week.report;
    m_pristine = week.report;
    m_draft = week.draft;
    m_stored = week.stored;
    m_profile = week.profile;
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
    setNotifying(this, m_report, report, &WeeklyReportEditor::reportChanged);
}

void WeeklyReportEditor::setTitle(const QString& title)
{
    WeeklyReport changed = m_report;
    changed.title = title;
    setReport(changed);
}

void WeeklyReportEditor::setSectionItems(int section, const QStringList& items)
{
    if (section < 0 || section >= m_report.sections.size())
        return;
    WeeklyReport changed = m_report;
    changed.sections[section].items = items;
    setReport(changed);
}

void WeeklyReportEditor::setMessage(const std::optional<QString>& message)
{
    setNotifying(this, m_message, message, &WeeklyReportEditor::messageChanged);
}

void WeeklyReportEditor::setUnconfirmedDays(const QList<QDate>& days)
{
    setNotifying(this, m_unconfirmedDays, days, &WeeklyReportEditor::unconfirmedDaysChanged);
}

void WeeklyReportEditor::setProfile(const StyleProfile& profile)
{
    setNotifying(this, m_profile, profile, &WeeklyReportEditor::profileChanged);
}

bool WeeklyReportEditor::isEdited() const
{
    return !m_draft || *m_draft != m_report;
}

bool WeeklyReportEditor::canGoForward() const
{
    return m_monday < mondayOf(m_clock().toTimeZone(zone()).date());
}

void WeeklyReportEditor::go(int weeks)
{
    const QDate monday = m_monday.addDays(qint64(weeks) * 7);
    if (!monday.isValid())
        return;
    const QDateTime newStart = start(monday);
    if (!newStart.isValid() || newStart > m_clock())
        return;
    setMessage(std::nullopt);
    openWeek(monday);
}

void WeeklyReportEditor::rewrite()
{
    rebuild(QStringLiteral("확정한 업무일지로 다시 썼습니다."));
}

QCoro::Task<> WeeklyReportEditor::rebuild(QString done)
{
    // A week whose row could not be read is opened again rather than built over its row.
    if (m_readFailure) {
        reread();
        co_return;
    }
    const quint64 building = ++m_building;
    const QDate monday = m_monday;
    QPointer<WeeklyReportEditor> self(this);
    auto rows = std::make_shared<Rows>();
    auto reading = readRows(monday, false, rows);
    auto counting = meetingCount(monday);
    if (!reading.isReady() || !counting.isReady())
        setLoading(true);
    const std::optional<QString> failure = co_await reading;
    const int meetings = co_await counting;
    if (!self || self->m_building != building)
        co_return;
    if (failure) {
        // The report stays as it was.
        self->setLoading(false);
        self->setMessage(QStringLiteral("이 주의 기록을 읽지 못해 다시 쓰지 못했습니다: ") + *failure);
        co_return;
    }
    const WeeklyReport built = self->build(monday, self->m_profile, *rows, meetings);
    const bool changed = built != self->m_report;
    self->m_report = built;
    self->m_draft = built;
    self->setUnconfirmedDays(rows->unconfirmed);
    self->setLoading(false);
    self->setMessage(done);
    self->sayLeftOut(rows->unreadableDays);
    if (changed)
        Q_EMIT self->reportChanged();
}

void WeeklyReportEditor::choose(const StyleProfile& profile, bool registered)
{
    StyleProfileStore store(m_settings);
    if (profile == StyleProfile::standard())
        store.setCurrent(std::nullopt);
    else
        store.setCurrent(profile);
    setProfile(profile);
    rebuild(
        registered ? QStringLiteral("양식을 등록하고 다시 썼습니다.") : QStringLiteral("양식을 바꾸고 다시 썼습니다."));
}

void WeeklyReportEditor::save(bool copied)
{
    store(copied);
}

bool WeeklyReportEditor::store(bool copied)
{
    // The empty report shown while a week is built, or in place of a week that could not be read,
    // is no one's writing.
    if (m_loading || m_readFailure)
        return true;
    // An unchanged week is not written; but a report brought back to its opened text after another
    // text was stored is, or the row would keep the text the user took back.
    if (!copied && m_report == m_pristine && (!m_stored || *m_stored == m_report))
        return true;
    auto store = m_journal.store(); // a handle on the same connection
    if (!store)
        return true;
    const QString id = ::weekID(m_monday);
    std::optional<SavedReport> existing;
    try {
        existing = store->report(id);
    } catch (const std::exception&) {
        existing.reset();
    }
    const std::optional<WaitingReport> held = m_edits.report(id);
    std::optional<QDateTime> copiedAt;
    if (copied)
        copiedAt = m_clock();
    else if (held)
        copiedAt = held->saved.copiedAt;
    else if (existing)
        copiedAt = existing->copiedAt;
    // What the week's row held as this editor last knew it: a row changed since is kept, with
    // this report's new lines after its own, when the report goes in later.
    const WaitingReport waiting { SavedReport { id, m_report, copiedAt, m_draft, m_profile },
        held ? held->base : m_stored, held ? held->baseKnown : true };
    // A week whose report waits for the journal goes in only after it, through the same copy;
    // what the journal does not take waits below the pages, tried again until it goes in.
    if (!m_edits.store(waiting)) {
        m_sayingWaiting = true;
        setMessage(waitingMessage(m_edits.waiting().reason(), m_edits.waiting().keptNowhere()));
        return false;
    }
    m_stored = m_report;
    return true;
}

QString WeeklyReportEditor::waitingMessage(const QString& reason, bool keptNowhere)
{
    if (keptNowhere)
        return QStringLiteral("저장하지 못했습니다: ") + reason
            + QStringLiteral(". 보고서를 보관할 곳도 없어 프로그램을 끝내면 사라집니다.");
    return QStringLiteral("저장하지 못했습니다: ") + reason
        + QStringLiteral(". 보고서는 따로 보관해 두었다가 기록 파일에 쓸 수 있게 되면 저장합니다.");
}

void WeeklyReportEditor::followWaiting(const QString& weekID)
{
    if (weekID != ::weekID(m_monday) || !m_sayingWaiting || m_edits.report(weekID))
        return;
    m_sayingWaiting = false;
    m_stored = m_report;
    setMessage(std::nullopt);
}

void WeeklyReportEditor::takeMerged(const QString& weekID, bool merged)
{
    if (!merged || weekID != ::weekID(m_monday))
        return;
    m_edits.takeReportMerge(weekID);
    m_sayingWaiting = false;
    openWeek(m_monday);
    setMessage(mergedMessage);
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
    m_board.clearContents();
    m_board.write({ { Clipboard::Type::plainText, ReportExport::markdown(m_report).toUtf8() } });
    finishCopy(QStringLiteral("Markdown 복사 완료."));
}

void WeeklyReportEditor::copyText()
{
    m_board.clearContents();
    m_board.write({ { Clipboard::Type::plainText, ReportExport::plainText(m_report, m_profile.bullet).toUtf8() } });
    finishCopy(QStringLiteral("텍스트 복사 완료."));
}

void WeeklyReportEditor::copyRich()
{
    const QString html = ReportExport::html(m_report);
    // The HTML names the RTF's font for every element that holds text: a word processor would
    // otherwise set it in its default serif faces, Latin and Hangul alike.
    const QString font = QStringLiteral("<style>h3, table, th, td, p, ul, li { font-family: '%1'; }</style>\n")
                             .arg(QLatin1String(HtmlToRtf::fontName));
    m_board.clearContents();
    m_board.write({
        { Clipboard::Type::html, (QStringLiteral("<meta charset=\"utf-8\">\n") + font + html).toUtf8() },
        { Clipboard::Type::rtf, HtmlToRtf::convert(html) },
        { Clipboard::Type::plainText, ReportExport::plainText(m_report, m_profile.bullet).toUtf8() },
    });
    finishCopy(QStringLiteral("서식 유지 복사 완료. 그룹웨어·Confluence·Notion·메일에 붙여넣으세요."));
}
