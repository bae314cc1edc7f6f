#include "screens/DailyLogEditor.h"

#include "accounts/NetworkGate.h"
#include "accounts/TokenStore.h"
#include "ai/AIEngine.h"
#include "ai/AIError.h"
#include "ai/AIPolish.h"
#include "capture/Capture.h"
#include "capture/JournalEdits.h"
#include "core/DailyDraft.h"
#include "core/JournalError.h"
#include "core/JournalReader.h"
#include "core/LocalDay.h"
#include "core/Notifying.h"
#include "platform/LanguageModel.h"

#include <QCoroFuture>
#include <QHash>
#include <QLoggingCategory>
#include <QPointer>
#include <QScopeGuard>
#include <QSettings>
#include <QTimeZone>

#include <algorithm>

// The objects behind the default AI context. A request keeps them alive until it ends, even when
// the editor that started it is gone by then.
struct DailyLogEditor::AIResources {
    SystemLanguageModel model;
    std::unique_ptr<NetworkGate> gate;
};

const QString DailyLogEditor::changedElsewhereMessage
    = QStringLiteral("다른 곳에서 고친 업무일지로 다시 읽었습니다. 방금 고친 것은 다시 입력해 주세요.");
const QString DailyLogEditor::mergedMessage
    = QStringLiteral("그사이 다른 곳에서 고친 업무일지 뒤에 기다리던 줄을 이어 붙여 저장했습니다.");
const QString DailyLogEditor::notSavedOverMessage
    = QStringLiteral("저장된 업무일지를 알아볼 수 없어 그 위에 저장하지 않았습니다. 이 줄들은 따로 보관해 "
                     "두었다가, 저장된 업무일지를 읽을 수 있게 되면 그 뒤에 이어 저장합니다.");
const QString DailyLogEditor::unreadableLogMessage
    = QStringLiteral("저장된 업무일지를 알아볼 수 없습니다. 다른 버전의 프로그램이 썼거나 파일이 손상되었을 수 "
                     "있어, 저장된 것은 지우지 않고 그대로 둡니다");
const QString DailyLogEditor::notConfirmedOverMessage
    = QStringLiteral("저장된 업무일지를 알아볼 수 없어 확정하지 않았습니다. 새로 쓴 줄이 없어 저장된 것은 그대로 "
                     "둡니다.");
const QString DailyLogEditor::rewrittenMessage
    = QStringLiteral("고른 뒤에 저장된 업무일지가 다른 곳에서 다시 쓰여, 그것을 지금 쓴 줄로 바꾸지 않았습니다. 이 "
                     "줄들은 따로 보관해 두었습니다. 그래도 바꾸려면 다시 고르세요.");
const QString DailyLogEditor::polishDroppedMessage
    = QStringLiteral("다듬는 사이에 줄이 바뀌어 AI 답을 넣지 않았습니다. 다시 다듬어 보세요.");
const QString DailyLogEditor::translatingMessage = QStringLiteral("커밋 메시지를 한국어로 옮기는 중…");

Q_LOGGING_CATEGORY(dailyLog, TALLYDAY_APP_ID ".screens")

namespace {

// Spaces of any width and tabs; a line break is content.
bool isBlank(const QString& text)
{
    for (const QChar c : text)
        if (c != QLatin1Char('\t') && c.category() != QChar::Separator_Space)
            return false;
    return true;
}

QStringList textsOf(const QList<LogItem>& items)
{
    QStringList texts;
    texts.reserve(items.size());
    for (const auto& item : items)
        texts.append(item.text);
    return texts;
}

} // namespace

DailyLogEditor::DailyLogEditor(Capture& capture, JournalReader& journal, JournalEdits& edits, const QDateTime& day,
    Environment environment, QObject* parent)
    : QObject(parent)
    , m_capture(capture)
    , m_journal(journal)
    , m_edits(edits)
    , m_settings(journal.settings())
    , m_environment(std::move(environment))
    , m_day(LocalDay::start(day))
{
    followOtherEditors();
    // A journal opened late (what waited for it went in as it opened): the day is read again.
    connect(&m_journal, &JournalReader::storeChanged, this, [this] {
        followOtherEditors();
        reread();
    });
    // Lines the journal did not take wait below the pages, where the other editor of the day (page
    // or popover) and a later opening find them; this editor follows them there.
    connect(&m_edits, &JournalEdits::logChanged, this, &DailyLogEditor::followWaiting);
    connect(&m_edits, &JournalEdits::logStored, this, &DailyLogEditor::takeStored);
    // The day's meetings are read after the start: a draft nobody touched is made again with them.
    connect(&m_capture, &Capture::meetingsChanged, this, [this] {
        if (isToday() && !m_loading && !m_synced && !waiting() && m_log == m_pristine && !m_log.confirmedAt)
            open(m_day);
    });
    open(m_day);
}

void DailyLogEditor::followOtherEditors()
{
    // The other editor of the same day (page or popover) saves into the same database: take its
    // lines as soon as it writes them, before the user types over the old ones here.
    if (!m_journal.store())
        return;
    connect(&m_journal.store()->changes(), &JournalChanges::dailyLogSaved, this, &DailyLogEditor::takeSavedElsewhere,
        Qt::UniqueConnection);
    connect(&m_journal.store()->changes(), &JournalChanges::eventsChanged, this, &DailyLogEditor::takeDeletion,
        Qt::UniqueConnection);
}

void DailyLogEditor::takeDeletion(const QDateTime& from, const QDateTime& to)
{
    // Everything was deleted: lines drafted or stored before name deleted records, and a 확정 would
    // store them again; a read still under way reads what is gone. The day is opened anew once
    // what deleting everything clears in memory (the day so far, what waited) is gone too, which
    // happens right after this is told.
    if (from.isValid() || to.isValid())
        return;
    QTimer::singleShot(0, this, [this] {
        setBeforePolish(std::nullopt);
        open(m_day);
    });
}

void DailyLogEditor::takeSavedElsewhere(const QString& dayKey)
{
    if (!m_writing && dayKey == m_log.day)
        reloadIfChangedElsewhere();
}

DailyLogEditor::~DailyLogEditor() = default;

bool DailyLogEditor::waiting() const
{
    return m_edits.log(m_log.day).has_value();
}

std::optional<QDateTime> DailyLogEditor::confirmWaits() const
{
    const auto held = m_edits.log(m_log.day);
    return held ? held->confirmAt : std::nullopt;
}

void DailyLogEditor::followWaiting(const QString& day)
{
    if (day != m_log.day || m_loading)
        return;
    Q_EMIT waitingChanged();
    const auto held = m_edits.log(day);
    if (!held)
        return;
    if (held->log != m_log)
        assignLog(held->log, true);
    // A choice not carried out since the row was written over is made over that row, as read now.
    if (m_edits.waiting().rewritten(day))
        checkReadable();
    m_sayingWaiting = true;
    setError(waitingMessage());
}

void DailyLogEditor::takeStored(const QString& day, bool merged)
{
    if (day != m_log.day)
        return;
    bool known = false;
    const auto storedLog = stored(m_day, &known);
    if (known) {
        m_baseKnown = true;
        if (m_logUnreadable) {
            m_logUnreadable = false;
            m_seenRow.reset();
            setReadFailure(std::nullopt);
        }
        if (storedLog)
            adopt(*storedLog);
    }
    Q_EMIT waitingChanged();
    if (const auto keptIn = m_edits.waiting().takeReplaced(day)) {
        m_sayingWaiting = false;
        m_notice = replacedMessage(*keptIn);
        setError(m_notice);
    } else if (merged) {
        m_edits.takeLogMerge(day);
        m_sayingWaiting = false;
        setError(mergedMessage);
    } else if (m_sayingWaiting) {
        m_sayingWaiting = false;
        setError(std::nullopt);
    }
}

WaitingLog DailyLogEditor::copy() const
{
    const auto held = m_edits.log(m_log.day);
    WaitingLog waiting;
    waiting.log = m_log;
    waiting.base = held ? held->base : m_synced;
    waiting.baseKnown = held ? held->baseKnown : m_baseKnown;
    waiting.confirmAt = held ? held->confirmAt : std::nullopt;
    waiting.overUnreadable = held && held->overUnreadable;
    return waiting;
}

void DailyLogEditor::sayWaiting()
{
    m_pristine = m_log;
    m_sayingWaiting = true;
    setError(waitingMessage());
}

QString DailyLogEditor::waitingMessage() const
{
    const WaitingEdits& waiting = m_edits.waiting();
    // A journal that takes nothing says so first: the stored log is not even tried then.
    const auto closed = m_journal.closed();
    // The user chose to have these lines replace the stored log: they will, once written.
    if (const auto held = m_edits.log(m_log.day); held && held->overUnreadable)
        return replacingMessage(closed.value_or(waiting.reason()), waiting.keptNowhere());
    if (!closed && waiting.rewritten(m_log.day))
        return rewrittenMessage;
    if (!closed && (m_logUnreadable || waiting.unreadable(m_log.day)))
        return notSavedOverMessageFor(waiting.keptNowhere());
    return notSavedMessage(closed.value_or(waiting.reason()), waiting.keptNowhere());
}

std::optional<DailyLog> DailyLogEditor::stored(
    const QDateTime& day, bool* known, std::optional<QString>* undecodable) const
{
    if (known)
        *known = false;
    if (undecodable)
        undecodable->reset();
    const auto& store = m_journal.store();
    if (!store || m_journal.closed())
        return std::nullopt;
    try {
        auto log = store->log(DailyLog::key(day));
        if (known)
            *known = true;
        return log;
    } catch (const DecodingError& error) {
        // A row there that this version cannot read (another version's, a hand edit, damage) is
        // not an empty day: it is never written over.
        qCWarning(
            dailyLog, "the stored log of %s cannot be read: %s", qUtf8Printable(DailyLog::key(day)), error.what());
        if (undecodable)
            *undecodable = unreadableLogMessage;
        return std::nullopt;
    } catch (const std::exception& error) {
        qCWarning(dailyLog, "reading the stored log failed: %s", error.what());
        return std::nullopt;
    }
}

QString DailyLogEditor::notSavedOverMessageFor(bool keptNowhere)
{
    if (!keptNowhere)
        return notSavedOverMessage;
    return QStringLiteral("저장된 업무일지를 알아볼 수 없어 그 위에 저장하지 않았습니다. 이 줄들을 보관할 곳도 없어 "
                          "프로그램을 끝내면 사라집니다.");
}

QString DailyLogEditor::unreadableLogMessageFor(const QStringList& unreadable)
{
    if (unreadable.isEmpty())
        return unreadableLogMessage;
    QStringList quoted;
    for (const QString& text : unreadable) {
        if (quoted.size() == 3)
            break;
        const QString line = text.simplified();
        if (!line.isEmpty())
            quoted.append(QStringLiteral("“") + (line.size() > 40 ? line.left(39) + QStringLiteral("…") : line)
                + QStringLiteral("”"));
    }
    const QString which = quoted.isEmpty() ? QString()
                                           : QStringLiteral("(") + quoted.join(QStringLiteral(", "))
            + (unreadable.size() > quoted.size() ? QStringLiteral(" 등") : QString()) + QStringLiteral(")");
    return QStringLiteral("저장된 업무일지의 줄 %1개%2를 알아볼 수 없습니다. 다른 버전의 프로그램이 썼거나 파일이 "
                          "손상되었을 수 있어, 저장된 것은 지우지 않고 그대로 둡니다. 아래에는 알아볼 수 있는 줄만 "
                          "보입니다")
        .arg(unreadable.size())
        .arg(which);
}

QString DailyLogEditor::replacingMessage(const QString& reason, bool keptNowhere)
{
    const QString why = reason.isEmpty() ? QStringLiteral("기록 파일에 아직 쓰지 못했습니다") : reason;
    if (keptNowhere)
        return QStringLiteral("저장하지 못했습니다: %1. 이 줄들을 보관할 곳도 없어 프로그램을 끝내면 사라지고, 저장된 "
                              "업무일지는 그대로 남습니다.")
            .arg(why);
    return QStringLiteral("저장하지 못했습니다: %1. 기록 파일에 쓸 수 있게 되면 이 줄들이 저장된 업무일지를 "
                          "대신하고, 대신한 업무일지는 기록 파일 옆 replaced 폴더에 보관합니다.")
        .arg(why);
}

QString DailyLogEditor::replacedMessage(const QString& keptIn)
{
    if (keptIn.isEmpty())
        return QStringLiteral("저장된 업무일지를 지금 쓴 줄로 바꾸었습니다.");
    // The path on a line of its own, so that no wrap breaks it.
    return QStringLiteral("저장된 업무일지를 지금 쓴 줄로 바꾸었습니다. 바뀌기 전의 업무일지는 이 파일에 "
                          "보관했습니다:\n%1")
        .arg(keptIn);
}

void DailyLogEditor::checkReadable()
{
    std::optional<QString> undecodable;
    stored(m_day, nullptr, &undecodable);
    m_logUnreadable = undecodable.has_value();
    if (undecodable)
        readUnreadable(DailyLog::key(m_day));
}

void DailyLogEditor::readUnreadable(const QString& day)
{
    m_seenRow.reset();
    m_readable = DailyLog { day, {}, std::nullopt };
    QStringList unreadable;
    try {
        if (m_journal.store())
            m_seenRow = m_journal.store()->logRow(day);
    } catch (const std::exception& error) {
        qCWarning(dailyLog, "reading the stored log of %s as it is failed: %s", qUtf8Printable(day), error.what());
    }
    if (m_seenRow) {
        // The page shows the lines it can read; the confirmation stays the stored log's.
        m_readable = m_seenRow->readable(&unreadable);
        m_readable.confirmedAt.reset();
    }
    setReadFailure(unreadableLogMessageFor(unreadable));
}

bool DailyLogEditor::typedOver(const DailyLog& log) const
{
    const QList<LogItem> lines = withoutBlankLines(log.items);
    const QList<LogItem> read = withoutBlankLines(m_readable.items);
    return !std::equal(lines.begin(), lines.end(), read.begin(), read.end(),
        [](const LogItem& a, const LogItem& b) { return a.text == b.text && a.status == b.status; });
}

bool DailyLogEditor::replaceOffered() const
{
    if (!m_logUnreadable || m_loading || !m_seenRow)
        return false;
    const auto held = m_edits.log(m_log.day);
    return held && !held->overUnreadable && typedOver(held->log);
}

void DailyLogEditor::keepMine()
{
    auto held = m_edits.log(m_log.day);
    if (!replaceOffered() || !m_journal.store())
        return;
    held->log = m_log;
    held->overUnreadable = true;
    // The choice holds for the row the page read, not for one written over it since.
    held->replaces = m_seenRow->bytes();
    m_sayingWaiting = true;
    if (!m_edits.store(*held))
        sayWaiting();
}

QCoro::Task<DailyLogEditor::DraftRead> DailyLogEditor::draftOf(QDateTime day)
{
    auto read = std::make_shared<DraftRead>();
    auto drafting = std::make_shared<QFuture<QList<LogItem>>>();
    QList<QDateTime> days;
    days.append(day);
    auto working = m_journal.useEvents(days, [read, drafting](qsizetype, const QList<ActivityEvent>& events) {
        *drafting = DailyDraft::itemsOffThread(events);
        read->recorded = std::any_of(events.begin(), events.end(), [](const ActivityEvent& event) {
            return (event.kind == ActivityEvent::Kind::app || event.kind == ActivityEvent::Kind::window)
                && event.start < event.end;
        });
    });
    read->failure = co_await working;
    if (drafting->isValid()) {
        // A small day is drafted at once; a large one on a worker while the window turns.
        if (!drafting->isFinished())
            co_await *drafting;
        read->items = drafting->result();
    }
    co_return std::move(*read);
}

void DailyLogEditor::keepDraft(const DraftRead& draft)
{
    m_dayDraft = draft.items;
    m_recorded = draft.recorded;
}

QCoro::Task<> DailyLogEditor::open(QDateTime day)
{
    const quint64 opening = ++m_opening;
    m_dayDraft.reset();
    m_logUnreadable = false;
    QPointer<DailyLogEditor> self(this);
    if (const auto held = m_edits.log(DailyLog::key(day))) {
        // Lines that wait for the journal are the day's lines, wherever they were typed.
        m_synced = held->base;
        m_baseKnown = held->baseKnown;
        setLoading(false);
        // Lines that wait for a stored log that cannot be read say so, wherever they were typed.
        checkReadable();
        assignLog(held->log, true);
        followWaiting(held->log.day);
        auto drafting = draftOf(day);
        const DraftRead draft = co_await drafting;
        if (self && self->m_opening == opening) {
            if (!self->m_logUnreadable)
                self->setReadFailure(draft.failure);
            if (!draft.failure)
                self->keepDraft(draft);
        }
        co_return;
    }
    if (m_sayingWaiting) {
        m_sayingWaiting = false;
        setError(std::nullopt);
        Q_EMIT waitingChanged();
    }
    std::optional<QString> undecodable;
    m_synced = stored(day, &m_baseKnown, &undecodable);
    m_logUnreadable = undecodable.has_value();
    if (undecodable) {
        // The lines that can be read are shown, what cannot is said, and nothing is saved over the
        // row.
        m_baseKnown = false;
        setLoading(false);
        readUnreadable(DailyLog::key(day));
        assignLog(m_readable, true);
        co_return;
    }
    if (m_synced) {
        setLoading(false);
        setReadFailure(std::nullopt);
        assignLog(*m_synced, true);
        // Lines that waited went in after this log changed elsewhere, before this page opened.
        if (m_edits.takeLogMerge(m_synced->day))
            setError(mergedMessage);
        translateIfNew();
        // The day's draft, for telling the stored lines from it, arrives when its events are read.
        auto drafting = draftOf(day);
        const DraftRead draft = co_await drafting;
        if (self && self->m_opening == opening && !draft.failure)
            self->keepDraft(draft);
        co_return;
    }
    auto drafting = draftOf(day);
    if (!drafting.isReady()) {
        // Not the previous day's lines while this one is read: an empty log that is never saved.
        assignLog(DailyLog { DailyLog::key(day), {}, std::nullopt }, true);
        setLoading(true);
    }
    const DraftRead draft = co_await drafting;
    if (!self || self->m_opening != opening)
        co_return; // the user went on to another day, or another editor's log came in
    self->setReadFailure(draft.failure);
    if (draft.failure) {
        // What the day holds is not known: no draft, nothing to translate; the user may still write.
        self->assignLog(DailyLog { DailyLog::key(day), {}, std::nullopt }, true);
        self->setLoading(false);
        co_return;
    }
    self->keepDraft(draft);
    self->assignLog(DailyLog { DailyLog::key(day), draft.items, std::nullopt }, true);
    self->setLoading(false);
    self->translateIfNew();
}

void DailyLogEditor::readAgain()
{
    // A journal that could not be opened is tried now, not when its wait ends.
    m_capture.lookAgain();
    reread();
}

void DailyLogEditor::reread()
{
    open(m_day);
}

void DailyLogEditor::setLoading(bool value)
{
    setNotifying(this, m_loading, value, &DailyLogEditor::loadingChanged);
}

void DailyLogEditor::setReadFailure(const std::optional<QString>& value)
{
    setNotifying(this, m_readFailure, value, &DailyLogEditor::readFailureChanged);
}

QDateTime DailyLogEditor::now() const
{
    return m_environment.clock ? m_environment.clock() : m_journal.now();
}

bool DailyLogEditor::isToday() const
{
    return DailyLog::key(now()) == DailyLog::key(m_day);
}

QSettings& DailyLogEditor::settings() const
{
    return m_settings;
}

DailyLog DailyLogEditor::followingStatuses(const DailyLog& previous, const DailyLog& next)
{
    if (previous.day != next.day)
        return next;
    QHash<QUuid, const LogItem*> old;
    for (const auto& item : previous.items)
        if (!old.contains(item.id))
            old.insert(item.id, &item);
    DailyLog result = next;
    for (auto& item : result.items) {
        const LogItem* before = old.value(item.id, nullptr);
        if (!before || before->text == item.text || before->status != item.status)
            continue;
        if (before->status == ItemStatuses::guess(before->text))
            item.status = ItemStatuses::guess(item.text);
    }
    return result;
}

void DailyLogEditor::assignLog(const DailyLog& next, bool alsoPristine)
{
    // Every line an id of its own, whatever the store or a waiting copy holds: the page deletes
    // and edits a line by its id.
    const DailyLog value = followingStatuses(m_log, next.withDistinctIds());
    const bool otherDay = value.day != m_log.day;
    const bool changed = value != m_log;
    m_log = value;
    if (alsoPristine)
        m_pristine = value;
    if (otherDay)
        setBeforePolish(std::nullopt);
    if (changed)
        Q_EMIT logChanged();
}

void DailyLogEditor::setLog(const DailyLog& log)
{
    assignLog(log);
}

void DailyLogEditor::setText(const QUuid& id, const QString& text)
{
    DailyLog next = m_log;
    for (auto& item : next.items)
        if (item.id == id)
            item.text = text;
    assignLog(next);
}

void DailyLogEditor::setStatus(const QUuid& id, ItemStatus status)
{
    DailyLog next = m_log;
    for (auto& item : next.items)
        if (item.id == id)
            item.status = status;
    assignLog(next);
}

void DailyLogEditor::adopt(const DailyLog& storedLog)
{
    m_synced = storedLog;
    assignLog(storedLog, true);
}

void DailyLogEditor::setError(const std::optional<QString>& value)
{
    setNotifying(this, m_error, value, &DailyLogEditor::errorChanged);
}

void DailyLogEditor::setPolishing(bool value)
{
    setNotifying(this, m_polishing, value, &DailyLogEditor::polishingChanged);
}

void DailyLogEditor::setBeforePolish(const std::optional<QList<LogItem>>& value)
{
    setNotifying(this, m_beforePolish, value, &DailyLogEditor::beforePolishChanged);
}

void DailyLogEditor::setAiMessage(const std::optional<QString>& value)
{
    setNotifying(this, m_aiMessage, value, &DailyLogEditor::aiMessageChanged);
}

void DailyLogEditor::go(int days)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDate date = m_day.toTimeZone(zone).date().addDays(days);
    if (!date.isValid())
        return;
    const QDateTime target = date.startOfDay(zone);
    if (!target.isValid() || target > now())
        return;
    const bool dayMoved = target != m_day;
    m_day = target;
    // What was said of the day left (a merge, a change elsewhere) is not said of this one; lines
    // that wait say so again as the day opens.
    if (dayMoved && !m_sayingWaiting)
        setError(std::nullopt);
    open(target);
    if (dayMoved)
        Q_EMIT dayChanged();
}

bool DailyLogEditor::redraftLosesEdits() const
{
    if (m_log.confirmedAt)
        return true;
    // The lines are compared with the draft they were made from, not with one made at this moment:
    // drafting a heavy day anew would hold up the window at the click, and today's draft moves on
    // with every switch. Until the day's events are read, its lines are taken for edits.
    return !m_dayDraft || textsOf(m_log.items) != textsOf(*m_dayDraft);
}

QCoro::Task<> DailyLogEditor::refresh()
{
    // The refresh reports nothing; a failed one leaves the draft to what is already known.
    try {
        auto refreshing = m_environment.refreshCommits ? m_environment.refreshCommits() : m_capture.refreshCommits();
        co_await refreshing;
    } catch (const std::exception& error) {
        qCWarning(dailyLog, "refreshing the day's evidence failed: %s", error.what());
    } catch (...) {
        qCWarning(dailyLog, "refreshing the day's evidence failed");
    }
}

void DailyLogEditor::redraft()
{
    // A stored log that cannot be read is not drafted over: the day is read again instead.
    if (m_logUnreadable) {
        reread();
        return;
    }
    runRedraft(m_log);
}

QCoro::Task<> DailyLogEditor::runRedraft(DailyLog copy)
{
    QPointer<DailyLogEditor> self(this);
    auto refreshing = refresh();
    co_await refreshing;
    if (!self || m_log != copy)
        co_return;
    auto drafting = draftOf(m_day);
    const DraftRead draft = co_await drafting;
    if (!self || m_log != copy)
        co_return;
    setReadFailure(draft.failure);
    if (draft.failure)
        co_return;
    keepDraft(draft);
    DailyLog next = m_log;
    next.items = *m_dayDraft;
    next.confirmedAt.reset();
    assignLog(next);
    translate(false);
}

void DailyLogEditor::reloadIfChangedElsewhere()
{
    // Lines that wait go in over the stored log by their own rule (WaitingLog::over).
    if (waiting())
        return;
    const auto storedLog = stored(m_day);
    if (!storedLog || storedLog == m_synced)
        return;
    // A log stored meanwhile wins over a draft still being read.
    if (m_loading) {
        ++m_opening;
        setLoading(false);
    }
    adopt(*storedLog);
}

void DailyLogEditor::addItem()
{
    DailyLog next = m_log;
    next.items.append(LogItem { QUuid::createUuid(), QString(), ItemStatus::done });
    assignLog(next);
}

void DailyLogEditor::remove(const QUuid& id)
{
    DailyLog next = m_log;
    next.items.removeIf([&](const LogItem& item) { return item.id == id; });
    assignLog(next);
}

QList<LogItem> DailyLogEditor::withoutBlankLines(const QList<LogItem>& items)
{
    QList<LogItem> kept;
    for (const auto& item : items)
        if (!isBlank(item.text))
            kept.append(item);
    return kept;
}

void DailyLogEditor::confirm()
{
    DailyLog next = m_log;
    next.items = withoutBlankLines(next.items);
    // The store keeps milliseconds; a finer stamp would read back as a change made elsewhere.
    const QDateTime stamp = now().toUTC();
    next.confirmedAt = QDateTime::fromMSecsSinceEpoch(stamp.toMSecsSinceEpoch(), Qt::UTC);
    const std::optional<QDateTime> before = m_log.confirmedAt;
    assignLog(next);
    if (save() || m_log.confirmedAt != next.confirmedAt)
        return;
    // A log the journal did not take is not confirmed: the confirmation waits with its lines and
    // is carried out, at the time it was asked for, when they go in.
    DailyLog back = m_log;
    back.confirmedAt = before;
    assignLog(back, true);
    if (auto held = m_edits.log(m_log.day)) {
        held->log = m_log;
        held->confirmAt = next.confirmedAt;
        m_edits.hold(*held);
    }
}

bool DailyLogEditor::save()
{
    // The empty log shown while a day is read is no one's writing.
    if (m_loading)
        return true;
    // Nothing to write when the log is what this editor last stored, or, before anything was
    // stored, the untouched draft. Comparing with the loaded log alone would leave a stored edit
    // in place once the user typed the line back to what it was. Lines that wait are held as
    // they change, and go in only in their turn.
    const auto held = m_edits.log(m_log.day);
    const bool unchanged = held ? m_log == held->log.withDistinctIds()
        : m_synced              ? m_log == m_synced->withDistinctIds()
                                : m_log == m_pristine;
    if (unchanged)
        return !held;
    // On a day whose stored log cannot be read only lines typed there are worth keeping: with none
    // (an empty 확정, a line added and removed) nothing waits, and nothing could replace that log.
    if (m_logUnreadable && !typedOver(m_log)) {
        if (held)
            m_edits.waiting().drop(m_log.day);
        const bool wasSaying = m_sayingWaiting || m_error == notConfirmedOverMessage;
        m_sayingWaiting = false;
        // A 확정 is not taken for the untouched state: confirm() takes it back.
        if (m_log.confirmedAt) {
            setError(notConfirmedOverMessage);
            return false;
        }
        m_pristine = m_log;
        if (wasSaying)
            setError(std::nullopt);
        return true;
    }
    // A journal that is not open takes nothing: the lines wait below the pages, said to be
    // unsaved, and go in once it opens.
    if (const auto closed = m_journal.closed()) {
        m_edits.hold(copy(), *closed);
        sayWaiting();
        return false;
    }
    // Lines that wait go in behind what waited before them, through the same copy.
    if (held && m_journal.store()) {
        m_pristine = m_log;
        m_sayingWaiting = true;
        if (m_edits.store(copy()))
            return true;
        sayWaiting();
        return false;
    }
    std::optional<QString> undecodable;
    const auto storedLog = m_logUnreadable ? std::nullopt : stored(m_day, nullptr, &undecodable);
    if (m_logUnreadable || undecodable) {
        if (undecodable) {
            m_logUnreadable = true;
            readUnreadable(m_log.day);
        }
        // Never written over, and never dropped: the lines wait below the pages, kept aside as
        // lines the journal refuses are, until the stored log can be read or the user chooses
        // theirs.
        m_edits.hold(copy());
        sayWaiting();
        return false;
    }
    if (storedLog && storedLog != m_synced) {
        adopt(*storedLog);
        setError(changedElsewhereMessage);
        return false;
    }
    if (m_journal.store()) {
        bool stored = false;
        {
            m_writing = true;
            const auto done = qScopeGuard([this] { m_writing = false; });
            stored = m_edits.store(copy());
        }
        if (!stored) {
            sayWaiting();
            return false;
        }
    }
    m_synced = m_log;
    m_sayingWaiting = false;
    setError(std::nullopt);
    return true;
}

QString DailyLogEditor::notSavedMessage(const QString& reason, bool keptNowhere)
{
    // A reason not known yet: what waits was taken in at the start and has not been tried.
    const QString why = reason.isEmpty() ? QStringLiteral("기록 파일에 아직 쓰지 못했습니다") : reason;
    if (keptNowhere)
        return QStringLiteral("저장하지 못했습니다: %1. 이 줄들을 보관할 곳도 없어 프로그램을 끝내면 사라집니다.")
            .arg(why);
    return QStringLiteral(
        "저장하지 못했습니다: %1. 이 줄들은 따로 보관해 두었다가 기록 파일에 쓸 수 있게 되면 저장합니다.")
        .arg(why);
}

AIContext DailyLogEditor::aiContext()
{
    if (m_environment.ai)
        return *m_environment.ai;
    if (!m_resources) {
        m_resources = std::make_shared<AIResources>();
        m_resources->gate = std::make_unique<NetworkGate>(APIConfig::gateRule(settings()));
    }
    AIContext context;
    context.settings = &settings();
    context.model = &m_resources->model;
    context.tokens = &TokenStore::system();
    context.gate = m_resources->gate.get();
    return context;
}

bool DailyLogEditor::modelAvailable() const
{
    if (m_environment.ai)
        return m_environment.ai->model && m_environment.ai->model->isAvailable();
    return SystemLanguageModel().isAvailable();
}

bool DailyLogEditor::aiOffered() const
{
    return AIEngine::current(settings()).kind() != AIEngine::Kind::onDevice || modelAvailable();
}

QString DailyLogEditor::engineName() const
{
    return AIEngine::current(settings()).name(settings());
}

QString DailyLogEditor::polishHelp() const
{
    const AIEngine engine = AIEngine::current(settings());
    if (const auto destination = engine.destination(settings()))
        return engine.name(settings()) + QStringLiteral("로 문장을 개조식으로 다듬습니다. 이 줄들이 ") + *destination
            + QStringLiteral("로 전송됩니다.");
    // A service on this computer keeps the lines here too; it is named as the engine it is.
    const QString name
        = engine.kind() == AIEngine::Kind::onDevice ? QStringLiteral("온디바이스 AI") : engine.name(settings());
    return name + QStringLiteral("로 문장을 개조식으로 다듬습니다. 내용은 컴퓨터 밖으로 나가지 않습니다.");
}

ReportLanguage DailyLogEditor::reportLanguage() const
{
    return ReportLanguages::current(settings());
}

QList<LogItem> DailyLogEditor::paired(const QList<LogItem>& lines, const QStringList& answers)
{
    QList<LogItem> result;
    const qsizetype count = std::min(lines.size(), answers.size());
    for (qsizetype i = 0; i < count; ++i)
        result.append(LogItem { QUuid::createUuid(), answers[i], lines[i].status });
    return result;
}

void DailyLogEditor::polish()
{
    const QList<LogItem> lines = withoutBlankLines(m_log.items);
    if (lines.isEmpty() || m_polishing)
        return;
    setPolishing(true);
    setAiMessage(std::nullopt);
    runPolish(m_log.day, m_log.items, lines);
}

// Polishing and translation stay coroutines of their own, so that whatever setting up the engine
// throws stays inside the task their callers let run on.
QCoro::Task<> DailyLogEditor::runPolish(QString dayKey, QList<LogItem> asked, QList<LogItem> lines)
{
    PolishFunction polishing = m_environment.polish;
    if (!polishing) {
        const AIContext context = aiContext();
        polishing
            = [context, keep = m_resources](QStringList texts) { return AIPolish::polish(context, std::move(texts)); };
    }
    const auto doneMessage = [](const QString& engine) {
        return QStringLiteral("AI로 다듬었습니다(") + engine + QStringLiteral("). 사실과 다르면 고치거나 되돌리세요.");
    };
    auto task = runAIRequest(dayKey, asked, lines, polishing, false, doneMessage, polishDroppedMessage);
    co_await task;
}

QCoro::Task<> DailyLogEditor::runAIRequest(QString dayKey, QList<LogItem> asked, QList<LogItem> lines,
    PolishFunction request, bool alsoPristine, std::function<QString(const QString& engine)> doneMessage,
    std::optional<QString> droppedMessage)
{
    QPointer<DailyLogEditor> self(this);
    std::optional<QStringList> answer;
    std::optional<QString> failure;
    try {
        auto requesting = request(textsOf(lines));
        answer = co_await requesting;
    } catch (const AIError& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        failure = AIError::failed(QString::fromUtf8(error.what())).message();
    } catch (...) {
        failure = AIError::failed(QString()).message();
    }
    if (!self)
        co_return;
    if (failure) {
        setAiMessage(failure);
        setPolishing(false);
        co_return;
    }
    // The answer belongs to the lines it was asked for: after an edit or on another day it would
    // overwrite what the user wrote since, or land in the wrong day's log.
    if (m_log.day != dayKey || m_log.items != asked) {
        // Say why nothing happened, unless the user has moved to another day meanwhile.
        setAiMessage(droppedMessage && m_log.day == dayKey ? droppedMessage : std::nullopt);
        setPolishing(false);
        co_return;
    }
    setBeforePolish(m_log.items);
    DailyLog next = m_log;
    next.items = paired(lines, *answer);
    assignLog(next, alsoPristine);
    setAiMessage(doneMessage(engineName()));
    setPolishing(false);
}

void DailyLogEditor::undoPolish()
{
    if (!m_beforePolish)
        return;
    DailyLog next = m_log;
    next.items = *m_beforePolish;
    assignLog(next);
    setBeforePolish(std::nullopt);
    setAiMessage(std::nullopt);
}

void DailyLogEditor::translateIfNew()
{
    if (stored(m_day))
        return;
    if (!isToday()) {
        translate(true);
        return;
    }
    refreshThenTranslate(m_log);
}

QCoro::Task<> DailyLogEditor::refreshThenTranslate(DailyLog copy)
{
    QPointer<DailyLogEditor> self(this);
    auto refreshing = refresh();
    co_await refreshing;
    if (!self || m_log.day != copy.day)
        co_return;
    auto drafting = draftOf(m_day);
    const DraftRead draft = co_await drafting;
    if (!self || m_log.day != copy.day)
        co_return;
    // A failed read leaves the lines as they are: the draft they came from is still the last known.
    if (!draft.failure && m_log == copy) {
        keepDraft(draft);
        if (textsOf(draft.items) != textsOf(m_log.items)) {
            DailyLog next = m_log;
            next.items = draft.items;
            assignLog(next, true);
        }
    }
    translate(true);
}

void DailyLogEditor::translate(bool automatic)
{
    const ReportLanguage language = reportLanguage();
    const QList<LogItem> lines = m_log.items;
    if (AIEngine::current(settings()).kind() == AIEngine::Kind::onDevice && !modelAvailable())
        return;
    if (m_polishing)
        return;
    const bool needed = std::any_of(lines.begin(), lines.end(),
        [&](const LogItem& item) { return ReportLanguages::needsTranslation(language, item.text); });
    if (!needed)
        return;
    setPolishing(true);
    setAiMessage(translatingMessage);
    runTranslation(m_log.day, lines, language, automatic);
}

QCoro::Task<> DailyLogEditor::runTranslation(
    QString dayKey, QList<LogItem> lines, ReportLanguage language, bool automatic)
{
    TranslateFunction translating = m_environment.translate;
    if (!translating) {
        const AIContext context = aiContext();
        translating = [context, keep = m_resources](QStringList texts, ReportLanguage to) {
            return AIPolish::translate(context, std::move(texts), to);
        };
    }
    PolishFunction request = [translating = std::move(translating), language](
                                 QStringList texts) { return translating(std::move(texts), language); };
    const auto doneMessage = [](const QString& engine) {
        return QStringLiteral("커밋 메시지를 AI로 한국어로 옮겼습니다(") + engine
            + QStringLiteral("). 원문은 '되돌리기'.");
    };
    auto task = runAIRequest(dayKey, lines, lines, request, automatic, doneMessage, std::nullopt);
    co_await task;
}
