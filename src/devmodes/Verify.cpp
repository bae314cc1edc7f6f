#include "devmodes/Verify.h"

#include "ai/AIEngine.h"
#include "ai/AIError.h"
#include "ai/AIPolish.h"
#include "ai/ReportLanguage.h"
#include "capture/Capture.h"
#include "capture/CaptureJournal.h"
#include "core/DailyDraft.h"
#include "core/ReportExport.h"
#include "core/SettingKeys.h"
#include "core/StyleProfileStore.h"
#include "core/WeeklyReportBuilder.h"
#include "devmodes/ReportFile.h"
#include "platform/LanguageModel.h"
#include "screens/HtmlToRtf.h"
#include "selftest/Showcase.h"
#include "shell/MenuView.h"
#include "stats/StatsView.h"

#include <QApplication>
#include <QDir>
#include <QRegularExpression>
#include <QSettings>
#include <QStyle>
#include <QTimeZone>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

const QString fence = QStringLiteral("```");

QString failureText(const std::exception& error)
{
    if (const auto* ai = dynamic_cast<const AIError*>(&error))
        return ai->message();
    return QString::fromUtf8(error.what());
}

// Puts the statistics' period back as it was (absent stays absent) when the renders end, however
// they end.
class PeriodRestore {
public:
    explicit PeriodRestore(QSettings& settings)
        : m_settings(settings)
    {
        if (SettingKeys::statsPeriod.isStored(settings))
            m_before = SettingKeys::statsPeriod.read(settings);
    }
    ~PeriodRestore()
    {
        if (m_before)
            SettingKeys::statsPeriod.write(m_settings, *m_before);
        else
            SettingKeys::statsPeriod.remove(m_settings);
        m_settings.sync();
    }
    PeriodRestore(const PeriodRestore&) = delete;
    PeriodRestore& operator=(const PeriodRestore&) = delete;

private:
    QSettings& m_settings;
    std::optional<QString> m_before;
};

// The borderless render window, off every screen, shown without taking the focus, in the light
// palette.
std::unique_ptr<QWidget> renderWindow(QWidget* content, QSize size)
{
    auto window = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint | Qt::Tool);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setPalette(QApplication::style()->standardPalette());
    window->setAutoFillBackground(true);
    content->setParent(window.get());
    content->move(0, 0);
    content->resize(size);
    window->setGeometry(QRect(QPoint(-4000, -4000), size));
    return window;
}

// A render written as PNG; a failure leaves the file unwritten without a word.
void snapshot(QWidget* window, const QString& folder, const QString& name)
{
    if (!window)
        return;
    const QPixmap picture = window->grab();
    if (picture.isNull())
        return;
    // The pictures show the user's own day, so they are as private as the journal.
    Showcase::savePicture(picture, QDir(folder).filePath(name), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QCoro::Task<> wait(const Verify::Environment& environment, std::chrono::milliseconds duration)
{
    if (environment.sleep)
        co_await environment.sleep(duration);
}

} // namespace

const QStringList& Verify::probeLines()
{
    static const QStringList lines {
        QStringLiteral("[tallyday] Add HANDOFF spec and .gitignore, Add agent skills config (GitHub issues, triage "
                       "labels, domain docs) 외 20건"),
        QStringLiteral("[tallyday] Read meetings only from the user's own calendars"),
        QStringLiteral("[tallyday] Skip banking and brokerage windows by default"),
    };
    return lines;
}

QString Verify::elapsed(qint64 nanos)
{
    return QString::number(double(nanos) / 1e9, 'g', QLocale::FloatingPointShortest) + QStringLiteral(" seconds");
}

QString Verify::dayText(const QDate& date, const QLocale& locale)
{
    // The locale's long date without its year keeps the locale's own order of month, day and
    // weekday; the month is shortened.
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(QStringLiteral("[\\s,.]*y+(년|年)?[.,]?")));
    format.replace(QRegularExpression(QStringLiteral("M{3,}")), QStringLiteral("MMM"));
    format.replace(QRegularExpression(QStringLiteral("d{4,}")), QStringLiteral("dddd"));
    format = format.trimmed();
    while (format.startsWith(QLatin1Char(',')) || format.endsWith(QLatin1Char(',')))
        format = (format.startsWith(QLatin1Char(',')) ? format.mid(1) : format.chopped(1)).trimmed();
    if (!format.contains(QLatin1String("dddd")))
        format += QStringLiteral(" dddd");
    return locale.toString(date, format);
}

QCoro::Task<Verify::Report> Verify::report(Capture* capture, Environment environment)
{
    QSettings& settings = *environment.ai.settings;
    const std::unique_ptr<JournalReader> journal = captureJournal(*capture);
    const QDateTime now = environment.now();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDate today = now.toTimeZone(zone).date();
    QString text;

    // Header and locale.
    text += QStringLiteral("# verify ") + now.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"))
        + QStringLiteral("\n\n");
    text += QStringLiteral("- 앱 언어: ") + environment.locale.name() + QStringLiteral(", 날짜 표시: ")
        + dayText(today, environment.locale) + QStringLiteral("\n\n");

    // Today's draft.
    auto todayRead = journal->events(now);
    const QList<ActivityEvent> todayEvents = (co_await todayRead).events;
    const QList<LogItem> draft = DailyDraft::items(todayEvents);
    text += QStringLiteral("## 오늘 초안 (") + QString::number(draft.size()) + QStringLiteral("줄)\n\n");
    QStringList draftLines;
    QStringList draftTexts;
    for (const LogItem& item : draft) {
        draftLines << QStringLiteral("- `") + ItemStatuses::word(item.status) + QStringLiteral("` ") + item.text;
        draftTexts << item.text;
    }
    text += draftLines.join(QLatin1Char('\n')) + QStringLiteral("\n\n");

    // Polish, whatever the availability says and also for an empty draft.
    const AIEngine engine = AIEngine::current(settings);
    const bool available
        = engine.kind() != AIEngine::Kind::onDevice || (environment.ai.model && environment.ai.model->isAvailable());
    text += QStringLiteral("## AI 다듬기 (available=") + (available ? QStringLiteral("true") : QStringLiteral("false"))
        + QStringLiteral(")\n\n");
    {
        const qint64 start = environment.nanos();
        try {
            auto task = AIPolish::polish(environment.ai, draftTexts);
            const QStringList polished = co_await task;
            QStringList lines;
            for (const QString& line : polished)
                lines << QStringLiteral("- ") + line;
            text += lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n_") + elapsed(environment.nanos() - start)
                + QStringLiteral("_\n\n");
        } catch (const std::exception& error) {
            text += QStringLiteral("실패: ") + failureText(error) + QStringLiteral("\n\n");
        }
    }

    // Translation of the draft as drafted, then the probe lines.
    text += QStringLiteral("## 한국어로 옮기기\n\n");
    {
        const QStringList candidates = draftTexts + probeLines();
        const qint64 start = environment.nanos();
        for (const QString& candidate : candidates) {
            if (!ReportLanguages::needsTranslation(ReportLanguage::korean, candidate))
                continue;
            try {
                auto task = AIPolish::translate(environment.ai, candidate);
                const QString translated = co_await task;
                text += QStringLiteral("- ") + candidate + QStringLiteral("\n  → ") + translated + QStringLiteral("\n");
            } catch (const std::exception& error) {
                text += QStringLiteral("- ") + candidate + QStringLiteral("\n  → 실패: ") + failureText(error)
                    + QStringLiteral("\n");
            }
        }
        text += QStringLiteral("\n_") + elapsed(environment.nanos() - start) + QStringLiteral("_\n\n");
    }

    // The week's report from the stored logs with today's fresh draft counted as confirmed.
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    const QDateTime weekStart(monday, QTime(0, 0), zone);
    const QDateTime weekEnd(monday.addDays(7), QTime(0, 0), zone);
    std::optional<EventStore>& store = journal->store();
    QList<DailyLog> logs;
    int commits = 0;
    if (store) {
        try {
            logs = store->logs(DailyLog::key(monday), DailyLog::key(monday.addDays(6)));
        } catch (const std::exception&) {
            logs.clear();
        }
        try {
            commits = store->count(ActivityEvent::Kind::commit, weekStart, weekEnd);
        } catch (const std::exception&) {
            commits = 0;
        }
    }
    const QString todayKey = DailyLog::key(today);
    logs.removeIf([&](const DailyLog& log) { return log.day == todayKey; });
    logs.append(DailyLog { todayKey, draft, now });
    std::stable_sort(logs.begin(), logs.end(), [](const DailyLog& a, const DailyLog& b) { return a.day < b.day; });
    const StyleProfile profile = StyleProfileStore(&settings).current().value_or(StyleProfile::standard());
    auto meetingRead = journal->meetings(weekStart.toUTC(), weekEnd.toUTC());
    const QList<ActivityEvent> weekMeetings = co_await meetingRead;
    const int meetings = int(weekMeetings.size());
    const WeeklyReport week = WeeklyReportBuilder::build(logs, profile, weekStart, meetings, commits, zone);

    text += QStringLiteral("## 주간보고 근거\n\n") + week.evidence + QStringLiteral("\n\n## Markdown\n\n") + fence
        + QStringLiteral("\n") + ReportExport::markdown(week) + fence + QStringLiteral("\n\n");
    text += QStringLiteral("## 텍스트\n\n") + fence + QStringLiteral("\n")
        + ReportExport::plainText(week, QStringLiteral("- ")) + fence + QStringLiteral("\n\n");
    const QByteArray rtf = HtmlToRtf::convert(ReportExport::html(week));
    text += QStringLiteral("## RTF\n\n")
        + (rtf.isEmpty() ? QStringLiteral("실패")
                         : QString::number(rtf.size()) + QStringLiteral("바이트, 표 포함=")
                    + (QString::fromUtf8(rtf).contains(QLatin1String("\\trowd")) ? QStringLiteral("true")
                                                                                 : QStringLiteral("false")))
        + QStringLiteral("\n");

    // This week's usage statistics.
    auto weekRead = journal->events(UsageStats::days(UsageStats::Period::thisWeek, now, zone));
    QList<QList<ActivityEvent>> days;
    QStringList unread;
    for (const DayRead& day : co_await weekRead) {
        days.append(day.events);
        if (day.failure)
            unread.append(*day.failure);
    }
    const UsageStats stats = UsageStats::make(days, zone);
    auto minutes = [](double seconds) { return QString::number(qint64(seconds / 60)); };
    text += QStringLiteral("\n## 이번 주 앱 사용 통계\n\n- 기록 ") + minutes(stats.recorded)
        + QStringLiteral("분, 에이전트 ") + minutes(stats.agent) + QStringLiteral("분, 커밋 ")
        + QString::number(stats.commits) + QStringLiteral("건, 이슈·문서 ") + QString::number(stats.tasks)
        + QStringLiteral("건\n");
    for (const QString& failure : std::as_const(unread))
        text += QStringLiteral("- 읽지 못한 날: ") + failure + QStringLiteral("\n");
    QStringList apps;
    for (const UsageStats::Row& row : stats.apps.mid(0, 8))
        apps << QStringLiteral("- 앱 ") + row.name + QStringLiteral(": ") + minutes(row.seconds) + QStringLiteral("분");
    text += apps.join(QLatin1Char('\n')) + QStringLiteral("\n");
    QStringList projects;
    for (const UsageStats::Row& row : stats.projects.mid(0, 8))
        projects << QStringLiteral("- 프로젝트 ") + row.name + QStringLiteral(": ") + minutes(row.seconds)
                + QStringLiteral("분");
    text += projects.join(QLatin1Char('\n')) + QStringLiteral("\n");

    co_return Report { text, week };
}

QCoro::Task<> Verify::renders(Capture* capture, QString outputDir, Environment environment)
{
    QSettings& settings = *environment.ai.settings;
    const std::unique_ptr<JournalReader> journal = captureJournal(*capture);
    {
        const PeriodRestore restore(settings);
        for (const UsageStats::Period period : { UsageStats::Period::today, UsageStats::Period::thisWeek }) {
            SettingKeys::statsPeriod.write(settings, UsageStats::word(period));
            auto* view = new StatsView(capture, *journal, capturePolicy(capture));
            const std::unique_ptr<QWidget> window = renderWindow(view, QSize(560, 980));
            window->show();
            co_await wait(environment, std::chrono::seconds(2));
            snapshot(
                window.get(), outputDir, QStringLiteral("stats-") + UsageStats::word(period) + QStringLiteral(".png"));
            window->hide();
        }
    }

    // The popover as it builds itself at this hour (from 18:00 with today's compact editor).
    const Clock clock = environment.now;
    auto* menu = new MenuView(
        capture, [](Screen) {}, nullptr, clock);
    menu->setFixedWidth(340);
    const std::unique_ptr<QWidget> window = renderWindow(menu, QSize(340, 560));
    // As the tray does: the content first (the evening editor), then the size it needs.
    menu->cameOnScreen();
    auto fit = [&] {
        const QSize fitting(340, std::max(1, menu->sizeHint().height()));
        window->resize(fitting);
        menu->resize(fitting);
    };
    fit();
    window->show();
    co_await wait(environment, std::chrono::seconds(1));
    // Whatever came in meanwhile (the editor's lines) is in the picture.
    fit();
    snapshot(window.get(), outputDir, QStringLiteral("menu.png"));
    window->hide();
}

QCoro::Task<> Verify::run(Capture* capture, QString outputDir, Environment environment)
{
    auto reportTask = report(capture, environment);
    const Report result = co_await reportTask;

    const bool folderMade = ReportFile::makeFolder(outputDir);
    auto renderTask = renders(capture, outputDir, environment);
    co_await renderTask;

    auto fail = [](const QString& error) { ReportFile::sayFailed("verify", error); };
    if (!folderMade) {
        fail(QStringLiteral("폴더를 만들지 못했습니다: ") + outputDir);
        co_return;
    }
    if (const auto error = ReportFile::write(outputDir, QStringLiteral("verify.md"), result.markdown.toUtf8())) {
        fail(*error);
        co_return;
    }
    const QString html = QStringLiteral("<meta charset=\"utf-8\">\n") + ReportExport::html(result.week);
    if (const auto error = ReportFile::write(outputDir, QStringLiteral("verify.html"), html.toUtf8()))
        fail(*error);
}
