/*
 * Schedules the weekly reminders and shows desktop notices through a DesktopNotifications center.
 * schedule() builds the reminder list, and recompute(), driven by a single-shot timer, fires each
 * reminder whose time passed since the last look. deliver() keeps at most one request per
 * identifier in flight, queues the newest notice behind it, and uses per-identifier generations so
 * that a withdrawal made meanwhile wins. The server's ids are mapped back to identifiers so that
 * clicks reach the open callback and closed notices are forgotten.
 */
#include "shell/Notifier.h"

#include "core/SettingKeys.h"
#include "platform/DesktopNotifications.h"

#include <QPointer>
#include <QSettings>

#include <algorithm>

namespace {

// kindOfIdentifier maps this identifier back to Kind::update.
const QString updateIdentifier = QStringLiteral("update");
// The longest timer wait, so recompute runs at least once a minute.
constexpr qint64 longestWaitMs = 60 * 1000;

// Qt numbers weekdays 1 = Monday … 7 = Sunday; ours are 1 = Sunday … 7 = Saturday.
int qtDayOfWeek(int weekday)
{
    // Examples: 1 (Sunday) gives 7, 2 (Monday) gives 1, 7 (Saturday) gives 6.
    return weekday == 1 ? 7 : weekday - 1;
}

} // namespace

QString Notifier::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::daily:
        return QStringLiteral("daily");
    case Kind::weekly:
        return QStringLiteral("weekly");
    case Kind::update:
        return QStringLiteral("update");
    }
    // Reached only for a value outside the enumerators, which yields an empty string.
    return {};
}

std::optional<Notifier::Kind> Notifier::kind(const QString& raw)
{
    // Inverts rawValue; any unknown text gives nullopt.
    for (Kind k : { Kind::daily, Kind::weekly, Kind::update }) {
        if (rawValue(k) == raw)
            return k;
    }
    return std::nullopt;
}

Notifier::Kind Notifier::kindOfIdentifier(const QString& identifier)
{
    if (identifier == updateIdentifier)
        return Kind::update;
    // Every identifier starting with "weekly" counts as weekly; all others, including "home",
    // count as daily.
    if (identifier.startsWith(QStringLiteral("weekly")))
        return Kind::weekly;
    return Kind::daily;
}

QList<Notifier::Reminder> Notifier::reminders(const QSet<int>& workDays)
{
    // Sorted so the daily reminders come in weekday order, since a set's order is unspecified.
    QList<int> days(workDays.begin(), workDays.end());
    std::sort(days.begin(), days.end());
    QList<Reminder> result;
    for (int day : std::as_const(days)) {
        // A weekday outside 1…7 names no day of the week and can never fire.
        if (day < 1 || day > 7)
            continue;
        result.append({ QStringLiteral("daily-") + QString::number(day), QStringLiteral("오늘 한 일을 확인하세요"),
            QStringLiteral("초안이 준비됐어요. 확인하고 확정하면 1분이면 끝나요."), day, 18, 0 });
    }
    // The weekly reminder is added even when workDays is empty: weekday 6 is Friday in our
    // numbering, at 16:00.
    result.append({ QStringLiteral("weekly"), QStringLiteral("주간보고 초안이 준비됐어요"),
        QStringLiteral("이번 주 확정한 업무일지로 만든 초안을 확인하고 복사하세요."), 6, 16, 0 });
    return result;
}

QDateTime Notifier::nextFire(const Reminder& reminder, const QDateTime& after)
{
    const QDateTime local = after.toLocalTime();
    const QTime time(reminder.hour, reminder.minute);
    const int target = qtDayOfWeek(reminder.weekday);
    QDate day = local.date();
    // Moves to the target weekday on or after today. From Wednesday (3) to Friday (5): (5 - 3 + 7)
    // % 7 = 2 days; the same weekday gives 0.
    day = day.addDays((target - day.dayOfWeek() + 7) % 7);
    // When today's candidate is not after `after`, the following weeks are tried; with none found,
    // an invalid QDateTime is returned.
    for (int week = 0; week < 3; ++week, day = day.addDays(7)) {
        // A time that a daylight-saving gap skips becomes the first valid moment after it.
        const QDateTime candidate = QDateTime(day, time, Qt::LocalTime);
        if (candidate.isValid() && candidate > after)
            return candidate.toUTC();
    }
    return {};
}

Notifier::Notifier(
    std::function<void(Kind)> open, DesktopNotifications* center, Clock clock, QSettings* settings, QObject* parent)
    : QObject(parent)
    , m_open(std::move(open))
    , m_center(center)
    , m_clock(clock ? std::move(clock) : systemClock())
    , m_settings(settings)
{
    // Without a center or settings, owned defaults are made, so both pointers stay usable for the
    // object's lifetime.
    if (!m_center) {
        m_ownedCenter = std::make_unique<FreedesktopNotifications>();
        m_center = m_ownedCenter.get();
    }
    if (!m_settings) {
        m_ownedSettings = std::make_unique<QSettings>();
        m_settings = m_ownedSettings.get();
    }
    connect(m_center, &DesktopNotifications::actionInvoked, this, &Notifier::onActionInvoked);
    connect(m_center, &DesktopNotifications::closed, this, &Notifier::onClosed);
    // recompute stops and restarts the timer each time, so only one wake is ever pending.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Notifier::recompute);
}

Notifier::~Notifier() = default;

bool Notifier::isEnabled() const
{
    // A missing setting yields an invalid QVariant and ends in true, so notices are on by default.
    const QVariant value = SettingKeys::notificationsEnabled.stored(*m_settings).value_or(QVariant());
    if (value.metaType() == QMetaType::fromType<bool>())
        return value.toBool();
    // The settings file keeps Booleans as text once it was written to disk.
    if (value.metaType() == QMetaType::fromType<QString>()) {
        // Only the exact text "false" turns them off; any other text or type counts as enabled.
        if (value.toString() == QLatin1String("false"))
            return false;
    }
    return true;
}

QCoro::Task<bool> Notifier::isAuthorized()
{
    // Both this and requestPermission only ask whether the notification server answers.
    co_return co_await m_center->serverAnswers();
}

QCoro::Task<bool> Notifier::requestPermission()
{
    co_return co_await m_center->serverAnswers();
}

void Notifier::schedule(const QSet<int>& workDays)
{
    // Clearing first means a disabled setting leaves nothing pending and no timer running.
    m_pending.clear();
    m_timer.stop();
    if (!isEnabled())
        return;
    m_pending = reminders(workDays);
    // Starting from now means reminders whose time passed before scheduling do not fire.
    m_lastCheck = m_clock();
    recompute();
}

QDateTime Notifier::nextFireTime() const
{
    // The earliest valid fire time after the last look over all pending reminders, or invalid when
    // there is none.
    QDateTime next;
    for (const Reminder& reminder : m_pending) {
        const QDateTime at = nextFire(reminder, m_lastCheck);
        if (at.isValid() && (!next.isValid() || at < next))
            next = at;
    }
    return next;
}

void Notifier::recompute()
{
    m_timer.stop();
    if (m_pending.isEmpty())
        return;
    const QDateTime now = m_clock();
    // A clock set back starts counting again from the new time.
    if (!m_lastCheck.isValid() || now < m_lastCheck)
        m_lastCheck = now;
    // Fire each reminder whose time passed since the last look once, also after a long sleep.
    for (const Reminder& reminder : std::as_const(m_pending)) {
        // nextFire gives only the first time after the last look, so a reminder fires at most once
        // here however long the machine slept. Example: last look Friday 17:55, now 18:03, Friday
        // 18:00 reminder: 18:00 <= 18:03, so it fires.
        const QDateTime at = nextFire(reminder, m_lastCheck);
        if (at.isValid() && at <= now)
            deliver(reminder.identifier, reminder.title, reminder.body, true);
    }
    // Moving the mark to now keeps the next pass from firing the same times again.
    m_lastCheck = now;
    const QDateTime next = nextFireTime();
    if (!next.isValid())
        return;
    // Wake at least once a minute: the monotonic timer stands still while the machine sleeps and
    // knows nothing of clock or time-zone changes.
    const qint64 wait = std::clamp<qint64>(now.msecsTo(next), 0, longestWaitMs);
    m_timer.start(std::chrono::milliseconds(wait));
}

void Notifier::announceUpdate(const QString& version, bool readyToInstall)
{
    const QString title = QStringLiteral("Tallyday ") + version
        + (readyToInstall ? QStringLiteral(" 설치 준비가 됐어요") : QStringLiteral("이 나왔어요"));
    const QString body = readyToInstall
        ? QStringLiteral("눌러서 지금 설치하고 다시 시작하세요(몇 초). 기록은 그대로 남습니다.")
        : QStringLiteral("눌러서 업데이트하세요. 기록은 그대로 남습니다.");
    // The fixed identifier makes a later announcement go out with the id of the one still shown.
    deliver(updateIdentifier, title, body, false);
}

void Notifier::announceHome(bool inTray)
{
    const QString title = inTray ? QStringLiteral("Tallyday는 트레이에서 기록합니다")
                                 : QStringLiteral("Tallyday는 작은 창에서 기록합니다");
    const QString body = inTray
        ? QStringLiteral("창을 닫아도 기록은 이어집니다. 트레이의 Tallyday 아이콘을 누르면 오늘 기록과 메뉴가 "
                         "열립니다.")
        : QStringLiteral("이 데스크톱에는 트레이가 없어 오늘 기록과 메뉴를 작은 Tallyday 창에 둡니다. 창을 닫아도 "
                         "기록은 이어집니다.");
    deliver(QStringLiteral("home"), title, body, false);
}

void Notifier::removeDelivered(const QString& identifier)
{
    // The new generation marks a request already in flight as stale in accept; a queued notice is
    // dropped.
    m_generation[identifier] += 1;
    m_queued.remove(identifier);
    const auto found = m_delivered.find(identifier);
    if (found == m_delivered.end())
        return;
    const uint id = found.value();
    m_delivered.erase(found);
    m_identifiers.remove(id);
    // Remembered so accept does not close this id a second time.
    m_withdrawn.insert(identifier, id);
    QCoro::connect(m_center->close(id), this, [] {});
}

void Notifier::deliver(const QString& identifier, const QString& title, const QString& body, bool sound)
{
    // A notice for an identifier already in flight waits; insert overwrites, so only the newest
    // waiting notice is kept.
    if (m_inFlight.contains(identifier)) {
        m_queued.insert(identifier, { title, body, sound });
        return;
    }
    m_inFlight.insert(identifier);
    // Carries the id still shown under this identifier, or 0 when there is none.
    const DesktopNotification notification { title, body, sound, m_delivered.value(identifier, 0) };
    const int generation = m_generation.value(identifier);
    QCoro::connect(m_center->notify(notification), this, [this, identifier, generation](std::optional<uint> id) {
        m_inFlight.remove(identifier);
        sendQueued(identifier, id, generation);
    });
}

void Notifier::sendQueued(const QString& identifier, std::optional<uint> id, int generation)
{
    // Accepting first lets the queued notice's request carry the id just received.
    accept(identifier, id, generation);
    if (const auto next = m_queued.find(identifier); next != m_queued.end()) {
        const Queued queued = next.value();
        m_queued.erase(next);
        deliver(identifier, queued.title, queued.body, queued.sound);
    }
}

void Notifier::accept(const QString& identifier, std::optional<uint> id, int generation)
{
    // A failed notify records nothing.
    if (!id)
        return;
    if (m_generation.value(identifier) != generation) {
        // Withdrawn while it was on its way; a notice that replaced the one withdrawn has its id,
        // which is closed already.
        if (m_withdrawn.value(identifier) != *id)
            QCoro::connect(m_center->close(*id), this, [] {});
        return;
    }
    // The old id is unmapped, so later signals for it are ignored.
    if (const auto previous = m_delivered.find(identifier); previous != m_delivered.end())
        m_identifiers.remove(previous.value());
    m_delivered.insert(identifier, *id);
    m_identifiers.insert(*id, identifier);
}

void Notifier::onActionInvoked(uint id, const QString& action)
{
    Q_UNUSED(action);
    // Ids the server gave to other programs' notifications are none of ours.
    const auto found = m_identifiers.constFind(id);
    if (found == m_identifiers.constEnd())
        return;
    // The open callback may be empty.
    if (m_open)
        m_open(kindOfIdentifier(found.value()));
}

void Notifier::onClosed(uint id)
{
    const auto found = m_identifiers.find(id);
    if (found == m_identifiers.end())
        return;
    // A closed notice is forgotten, so the next deliver passes 0 rather than its id.
    m_delivered.remove(found.value());
    m_identifiers.erase(found);
}
