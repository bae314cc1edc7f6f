#include "stats/StatsView.h"

#include "capture/Capture.h"
#include "core/JournalChanges.h"
#include "core/JournalReader.h"
#include "core/LocalDay.h"
#include "core/SettingKeys.h"
#include "stats/StatsBars.h"
#include "stats/StatsHighlights.h"
#include "stats/StatsStyle.h"
#include "stats/StatsWhen.h"
#include "ui/Color.h"
#include "ui/PageChrome.h"
#include "ui/PageHeader.h"
#include "ui/PagesLog.h"
#include "ui/ReadFailureLine.h"
#include "ui/TextStyle.h"
#include "ui/Windows.h"

#include <QButtonGroup>
#include <QCoroSignal>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTimeZone>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Whether a change to the moments [from, to] (an invalid bound leaves that side open) reaches the
// day starting at `day`.
bool touches(const QDateTime& day, const QDateTime& from, const QDateTime& to)
{
    return (!from.isValid() || from < LocalDay::next(day)) && (!to.isValid() || day <= to);
}

QDate localDate(const QDateTime& at)
{
    return at.toTimeZone(QTimeZone::systemTimeZone()).date();
}

bool korean()
{
    return QLocale().language() == QLocale::Korean;
}

QString monthDay(const QDate& date)
{
    return QLocale().toString(date, korean() ? QStringLiteral("M월 d일") : QStringLiteral("MMM d"));
}

// A box the full width of the page and at least 120 points high, holding one centred widget.
QWidget* centredBox(QWidget* content)
{
    auto* box = new QWidget;
    box->setMinimumHeight(120);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content, 0, Qt::AlignCenter);
    return box;
}

} // namespace

const QString StatsView::loadingText = QStringLiteral("불러오는 중…");

StatsView::StatsView(Capture* capture, JournalReader& journal, std::function<RecordingPolicy()> policy, QWidget* parent)
    : QWidget(parent)
    , m_capture(capture)
    , m_policy(std::move(policy))
    , m_journal(&journal)
    , m_settings(journal.settings())
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(24);
    m_title = new QLabel;
    m_title->setTextFormat(Qt::PlainText);
    m_header = new PageHeader(QString(), std::nullopt, m_title);
    // The meta line is long: it wraps within the page's width instead of being cut.
    m_header->wrapMetaLine();
    column->addWidget(m_header);
    m_bodyWidget = new QWidget;
    m_body = new QVBoxLayout(m_bodyWidget);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(24);
    column->addWidget(m_bodyWidget);
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setWidget(page);
    m_scroll = scroll;

    // The period picker: one segment per period, its own label "기간" not shown.
    m_picker = new QWidget;
    m_picker->setAccessibleName(QStringLiteral("기간"));
    auto* segments = new QHBoxLayout(m_picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_periods = new QButtonGroup(this);
    m_periods->setExclusive(true);
    for (UsageStats::Period period : UsageStats::allPeriods()) {
        auto* button = new QPushButton(UsageStats::label(period));
        button->setCheckable(true);
        button->setFocusPolicy(Qt::TabFocus);
        button->setProperty("period", UsageStats::word(period));
        m_periods->addButton(button, int(period));
        segments->addWidget(button);
    }
    applyPickerStyle();
    m_periods->buttons().first()->setObjectName(QStringLiteral("first"));
    m_periods->buttons().last()->setObjectName(QStringLiteral("last"));
    connect(
        m_periods, &QButtonGroup::idClicked, this, [this](int id) { setPeriod(static_cast<UsageStats::Period>(id)); });
    uiTestTag(m_picker, QStringLiteral("기간"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pageToolbar(scroll, QStringLiteral("앱 사용 통계"), nullptr, m_picker));

    // The header follows the recording policy as it changes and the clock as days pass; the
    // statistics themselves wait for the next showing or change of period.
    // Off screen neither is followed: every showing loads the page, header included.
    const auto refreshShown = [this] {
        if (isVisible())
            refreshHeader();
    };
    connect(m_capture, &Capture::recorderChanged, this, refreshShown);

    // What the kept partial results were computed from changes: the keep drops what a write, a
    // purge or new meetings reach; a read in flight notes which of its days they touched.
    followStore();
    // A journal opened late: the figures that could not be read are read now.
    connect(m_journal, &JournalReader::storeChanged, this, [this] {
        followStore();
        if (isVisible())
            load();
    });
    connect(m_capture, &Capture::todayEventsChanged, this, [this] {
        if (!m_reading.isEmpty())
            touchReading(m_journal->now(), m_journal->now());
    });
    connect(m_capture, &Capture::meetingsChanged, this, [this] { touchReading({}, {}); });
    m_clockTimer.setInterval(30'000);
    connect(&m_clockTimer, &QTimer::timeout, this, refreshShown);
    m_clockTimer.start();

    refreshHeader();
    rebuildBody();
}

UsageStats::Period StatsView::period() const
{
    if (!m_capture)
        return UsageStats::Period::today;
    return UsageStats::periodFromWord(SettingKeys::statsPeriod.read(m_settings)).value_or(UsageStats::Period::today);
}

void StatsView::setPeriod(UsageStats::Period period)
{
    if (!m_capture)
        return;
    const bool changed
        = this->period() != period || SettingKeys::statsPeriod.read(m_settings) != UsageStats::word(period);
    SettingKeys::statsPeriod.write(m_settings, UsageStats::word(period));
    refreshHeader();
    if (changed) {
        // Another period is another page: it starts at its header and cards, not where the last
        // one was scrolled to.
        m_scroll->verticalScrollBar()->setValue(0);
        load();
    }
}

QList<QAbstractButton*> StatsView::periodButtons() const
{
    return m_periods->buttons();
}

QString StatsView::range(const QList<QDateTime>& days)
{
    if (days.isEmpty())
        return {};
    const QDate first = localDate(days.first());
    QString text = monthDay(first);
    if (days.size() == 1)
        return text;
    const QDate last = localDate(days.last());
    const bool sameMonth = first.year() == last.year() && first.month() == last.month();
    if (sameMonth)
        text += QStringLiteral("–") + QLocale().toString(last, korean() ? QStringLiteral("d일") : QStringLiteral("d"));
    else
        text += QStringLiteral("–") + monthDay(last);
    return text;
}

QString StatsView::range() const
{
    if (!m_capture)
        return {};
    return range(UsageStats::days(period(), m_journal ? m_journal->now() : m_capture->now()));
}

QString StatsView::meta() const
{
    if (!m_capture)
        return {};
    return range() + QStringLiteral(" · 업무 시간(") + (m_policy ? m_policy() : RecordingPolicy()).hoursText()
        + QStringLiteral(")에 앞에 띄운 앱만 셉니다. 기록 안 함 앱과 자리 비운 시간은 빠집니다.");
}

void StatsView::refreshHeader()
{
    if (!m_capture)
        return;
    const UsageStats::Period chosen = period();
    m_title->setText(UsageStats::label(chosen));
    const QString line = meta();
    if (m_header->metaLabel()->text() != line)
        m_header->metaLabel()->setText(line);
    if (QAbstractButton* button = m_periods->button(int(chosen)); button && !button->isChecked())
        button->setChecked(true);
}

void StatsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Before the first frame: with the closed days kept, the page is drawn once, with its figures.
    load();
}

void StatsView::followStore()
{
    JournalChanges* changes = m_journal->store() ? &m_journal->store()->changes() : nullptr;
    m_keep = &StatsKeep::of(*m_capture, changes);
    if (changes) {
        connect(changes, &JournalChanges::eventsChanged, this, &StatsView::touchReading, Qt::UniqueConnection);
    }
}

void StatsView::load()
{
    loadPeriod();
}

void StatsView::workOutAhead(Capture* capture, JournalReader& journal)
{
    if (!capture || !journal.readsInBackground())
        return;
    const UsageStats::Period period = UsageStats::periodFromWord(SettingKeys::statsPeriod.read(journal.settings()))
                                          .value_or(UsageStats::Period::today);
    JournalChanges* changes = journal.store() ? &journal.store()->changes() : nullptr;
    StatsKeep::of(*capture, changes).workOutAhead(journal, UsageStats::days(period, journal.now()));
}

QCoro::Task<> StatsView::loadPeriod()
{
    if (!m_capture || !m_journal || !m_keep)
        co_return;
    QPointer<StatsView> self(this);
    const quint64 loading = ++m_loading;
    QElapsedTimer took;
    took.start();
    // Days being worked out ahead are waited for rather than worked out a second time beside them.
    if (m_keep->workingAhead()) {
        const QList<QDateTime> days = UsageStats::days(period(), m_journal->now());
        showMeanwhile(days, daysToRead(days));
        QPointer<StatsKeep> keep(m_keep);
        co_await qCoro(keep.data(), &StatsKeep::aheadDone);
        if (!self || self->m_loading != loading || !keep)
            co_return;
    }
    const QList<QDateTime> days = UsageStats::days(period(), m_journal->now());
    // Only the days whose partial results are not kept are read; with all of them kept nothing waits.
    const QList<QDateTime> toRead = daysToRead(days);
    // A write meanwhile may have dropped a kept day: then what is missing now is read again.
    const auto lostKeptDay = [&] {
        for (const QDateTime& day : self->daysToRead(days)) {
            if (!toRead.contains(day))
                return true;
        }
        return false;
    };
    QList<DayStats> made;
    QList<QDateTime> touched;
    if (!toRead.isEmpty()) {
        m_reading = toRead;
        m_touchedWhileReading.clear();
        // Each day is worked out where it is read: on a worker for a journal in a file, today
        // too, as a heavy day's tens of thousands of events take the window's thread too long.
        StatsKeep::Working working = StatsKeep::workOut(*m_journal, toRead);
        const std::shared_ptr<std::vector<DayStats>> slots = working.made;
        if (!working.reading.isReady())
            showMeanwhile(days, toRead);
        const std::optional<QString> failure = co_await working.reading;
        if (!self || self->m_loading != loading)
            co_return;
        self->m_reading.clear();
        touched = std::exchange(self->m_touchedWhileReading, {});
        if (failure) {
            // Some day could not be read: the period's figures would be short of it, so none are
            // shown and nothing worked out is kept; the next showing or the button reads again.
            self->m_stats.reset();
            self->m_days = days;
            self->m_readFailure = failure;
            self->m_computedDays = 0;
            self->rebuildBody();
            self->refreshHeader();
            Q_EMIT self->loaded();
            co_return;
        }
        // A closed day written to while it was read is read again; today changes at every window
        // switch, so what was read of it is shown, and kept only to be shown while it is worked out again.
        const QDateTime today = UsageStats::days(UsageStats::Period::today, self->m_journal->now()).first();
        const bool closedDayTouched
            = std::any_of(touched.begin(), touched.end(), [&](const QDateTime& day) { return day != today; });
        if (lostKeptDay() || closedDayTouched) {
            self->loadPeriod();
            co_return;
        }
        made = QList<DayStats>(std::make_move_iterator(slots->begin()), std::make_move_iterator(slots->end()));
    }
    const QList<DayStats> parts = partials(days, toRead, made, touched.isEmpty());
    if (m_computedDays > 0 || !m_stats || days != m_days || m_readFailure) {
        m_readFailure.reset();
        m_stats = UsageStats::merge(parts);
        m_days = days;
        rebuildBody();
    }
    refreshHeader();
    qCDebug(pagesLog, "statistics of %s loaded in %.1f ms, %d of %d days worked out",
        qUtf8Printable(UsageStats::word(period())), took.nsecsElapsed() / 1e6, m_computedDays, int(days.size()));
    Q_EMIT loaded();
}

void StatsView::showMeanwhile(const QList<QDateTime>& days, const QList<QDateTime>& toRead)
{
    // The figures of these days already shown stay until the new ones are in.
    if (m_stats && m_days == days && !m_readFailure)
        return;
    // Only today is worked out again: the figures it had before, with the kept closed days, are
    // shown meanwhile.
    const QDateTime today = UsageStats::days(UsageStats::Period::today, m_journal->now()).first();
    const DayStats* lastToday = m_keep->today(today);
    if (toRead == QList<QDateTime> { today } && lastToday) {
        QList<DayStats> parts;
        for (const QDateTime& day : days) {
            parts.append(day == today ? *lastToday : m_keep->closedDays().day(day, LocalDay::next(day), [] {
                return DayStats::make({});
            }));
        }
        m_stats = UsageStats::merge(parts);
        m_days = days;
        m_readFailure.reset();
        rebuildBody();
        return;
    }
    // Else the page says it loads rather than showing another period's figures.
    m_stats.reset();
    m_days.clear();
    m_readFailure.reset();
    rebuildBody();
}

QList<QDateTime> StatsView::daysToRead(const QList<QDateTime>& days) const
{
    const QDateTime now = m_journal->now();
    const QDateTime today = UsageStats::days(UsageStats::Period::today, now).first();
    QList<QDateTime> result;
    for (const QDateTime& day : days) {
        if (!m_keep || (day == today ? !m_keep->holdsToday(day, now) : !m_keep->closedDays().holds(day)))
            result.append(day);
    }
    return result;
}

QList<DayStats> StatsView::partials(
    const QList<QDateTime>& days, const QList<QDateTime>& read, const QList<DayStats>& made, bool keepToday)
{
    m_computedDays = 0;
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime now = m_journal->now();
    const QDateTime today = UsageStats::days(UsageStats::Period::today, now, zone).first();
    // Only the days a period can show are worth keeping: this week and last week.
    DayStatsCache& closedDays = m_keep->closedDays();
    closedDays.dropBefore(UsageStats::days(UsageStats::Period::lastWeek, now, zone).first());
    QList<DayStats> result;
    result.reserve(days.size());
    for (const QDateTime& day : days) {
        const qsizetype at = read.indexOf(day);
        if (day == today) {
            if (at >= 0) {
                m_keep->keepToday(made.at(at), day, now, keepToday);
                result.append(made.at(at));
                ++m_computedDays;
            } else {
                // Held when the load began: a change since would have started the load again.
                const DayStats* kept = m_keep->today(day);
                result.append(kept ? *kept : DayStats::make({}));
            }
            continue;
        }
        bool computed = false;
        result.append(closedDays.day(
            day, LocalDay::next(day), [&] { return at >= 0 ? made.at(at) : DayStats::make({}); }, &computed));
        m_computedDays += computed ? 1 : 0;
    }
    return result;
}

void StatsView::touchReading(const QDateTime& from, const QDateTime& to)
{
    for (const QDateTime& day : std::as_const(m_reading)) {
        if (touches(day, from, to) && !m_touchedWhileReading.contains(day))
            m_touchedWhileReading.append(day);
    }
}

void StatsView::rebuildBody()
{
    while (QLayoutItem* item = m_body->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // A widget added to a shown layout is shown from the event loop, a frame after the rest: the
    // body shows at once instead, so a load during a showing makes one frame.
    const auto showAtOnce = qScopeGuard([this] {
        if (!m_bodyWidget->isVisible())
            return;
        for (int i = 0; i < m_body->count(); ++i) {
            if (QWidget* widget = m_body->itemAt(i)->widget())
                widget->show();
        }
    });
    if (!m_stats && m_readFailure) {
        auto* box = new ReadFailureLine(QStringLiteral("기록을 읽지 못했습니다: "),
            ReadFailureLine::Arrangement::centred, QStringLiteral("통계 다시 읽기"));
        box->setReason(*m_readFailure);
        box->label()->setObjectName(QStringLiteral("statsReadFailure"));
        box->button()->setObjectName(QStringLiteral("statsReread"));
        connect(box, &ReadFailureLine::rereadAsked, this, [this] { load(); });
        m_body->addWidget(centredBox(box));
        return;
    }
    if (!m_stats) {
        auto* progress = new QProgressBar;
        progress->setObjectName(QStringLiteral("statsLoading"));
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedWidth(160);
        QWidget* box = centredBox(progress);
        auto* text = new QLabel(loadingText);
        text->setObjectName(QStringLiteral("statsLoadingText"));
        Color::setTextColour(text, Color::secondaryText(palette()));
        static_cast<QVBoxLayout*>(box->layout())->addWidget(text, 0, Qt::AlignHCenter);
        m_body->addWidget(box);
        return;
    }
    if (m_stats->apps.isEmpty()) {
        auto* empty = new QLabel(QStringLiteral("이 기간에 기록된 앱 사용이 없습니다."));
        empty->setObjectName(QStringLiteral("statsEmpty"));
        Color::setTextColour(empty, Color::secondaryText(palette()));
        m_body->addWidget(centredBox(empty));
        return;
    }
    m_body->addWidget(new StatsHighlights(*m_stats, m_days));
    m_body->addWidget(new StatsWhen(*m_stats, m_days));
    m_body->addWidget(new StatsBars(QStringLiteral("앱별"), UsageStats::top(m_stats->apps, 8, 60), *m_stats, true));
    if (!m_stats->projects.isEmpty()) {
        m_body->addWidget(
            new StatsBars(QStringLiteral("프로젝트별"), UsageStats::top(m_stats->projects, 8, 60), *m_stats, false));
    }
}

void StatsView::applyPickerStyle()
{
    // One segmented control: joined buttons, rounded at both ends, the chosen one in the accent.
    // The colours are written out from the page's palette, so the control follows a change of
    // appearance (a style sheet's palette() roles are read only once).
    const QPalette p = palette();
    const auto name = [](const QColor& colour) { return colour.name(QColor::HexArgb); };
    m_picker->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid %1; background: %2; color: %3; padding: 3px 14px; margin: 0; }"
                       "QPushButton:checked { background: %4; color: %5; border-color: %4; }"
                       "QPushButton#first { border-top-left-radius: 5px; border-bottom-left-radius: 5px; }"
                       "QPushButton#last { border-top-right-radius: 5px; border-bottom-right-radius: 5px; }")
            .arg(name(p.color(QPalette::Mid)), name(p.color(QPalette::Button)), name(p.color(QPalette::ButtonText)),
                name(p.color(QPalette::Highlight)), name(p.color(QPalette::HighlightedText))));
}

void StatsView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_picker)
        applyPickerStyle();
}
