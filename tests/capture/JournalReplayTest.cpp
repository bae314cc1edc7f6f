#include "TestRegistry.h"

#include "capture/ActivityRecorder.h"
#include "core/DailyDraft.h"
#include "core/ReportExport.h"
#include "core/Sessionizer.h"
#include "core/WeeklyReportBuilder.h"

#include <QtTest>

namespace {

using Kind = ActivityEvent::Kind;

const QDate kMonday(2026, 3, 9);

QDateTime at(int hour, int minute, int second = 0)
{
    return QDateTime(kMonday, QTime(hour, minute, second), QTimeZone::utc());
}

const FrontApp kCode { "com.microsoft.VSCode", "Code", "main.cpp — billing-api — Visual Studio Code", std::nullopt };
const FrontApp kSlack { "com.tinyspeck.slackmacgap", "Slack", "general", std::nullopt };
const FrontApp kZoom { "us.zoom.xos", "Zoom", "Zoom Meeting", std::nullopt };
const FrontApp kKakao { "com.kakao.KakaoTalkMac", "KakaoTalk", "대화", std::nullopt };
const FrontApp kFirefox { "org.mozilla.firefox", "Firefox", "Release notes 작성 중 — Mozilla Firefox", std::nullopt };

// What is in front from each moment on, until the next entry.
struct Stretch {
    QDateTime from;
    std::optional<FrontApp> front;
};

// Runs the five-second tick over the scripted morning, with no input from 11:30 to 12:30, and
// collects what the recorder closes.
QList<ActivityEvent> recordDay()
{
    const QList<Stretch> script {
        { at(9, 0), kCode },
        { at(9, 40), kSlack },
        { at(9, 42), kCode },
        { at(10, 0), kZoom },
        { at(10, 30), kKakao },
        { at(10, 45), kFirefox },
        { at(12, 40), kCode },
        { at(13, 20), std::nullopt },
    };
    const QDateTime inputStops = at(11, 30), inputReturns = at(12, 30);

    ActivityRecorder recorder;
    recorder.policy.zone = QTimeZone::utc();
    QList<ActivityEvent> stored;
    qsizetype stretch = 0;
    for (QDateTime now = at(9, 0); now <= at(13, 20); now = now.addSecs(5)) {
        while (stretch + 1 < script.size() && script[stretch + 1].from <= now)
            ++stretch;
        double idle = 0;
        if (now > inputStops && now <= inputReturns)
            idle = inputStops.secsTo(now);
        else if (now > inputReturns && now < inputReturns.addSecs(60))
            idle = inputReturns.secsTo(now);
        stored.append(recorder.update(script[stretch].front, idle, now));
    }
    return stored;
}

QList<ActivityEvent> evidence()
{
    const auto moment = [](Kind kind, const QDateTime& when, const QString& title, std::optional<QString> project,
                            std::optional<QString> app = std::nullopt) {
        return ActivityEvent { when, when, kind, std::nullopt, app, title, project, std::nullopt };
    };
    auto first = moment(Kind::commit, at(9, 30), "Fix login redirect", "billing-api");
    first.externalID = "git:1111";
    auto second = moment(Kind::commit, at(9, 50), "Add retry", "billing-api");
    second.externalID = "git:2222";
    return {
        first,
        second,
        moment(Kind::note, at(11, 0), "배포 지연 확인", std::nullopt),
        moment(Kind::agent, at(13, 0), "UserPromptSubmit", "billing-api", "claude"),
        moment(Kind::agent, at(13, 5), "PostToolUse", "billing-api", "claude"),
        moment(Kind::agent, at(13, 10), "PostToolUse", "billing-api", "claude"),
        { at(10, 0), at(10, 30), Kind::calendar, std::nullopt, std::nullopt, "차주 계획 회의", std::nullopt, "cal:1" },
    };
}

QString clock(const QDateTime& when)
{
    return when.toUTC().time().toString("HH:mm:ss");
}

QStringList recorded(const QList<ActivityEvent>& events)
{
    QStringList lines;
    for (const auto& e : events)
        lines.append(QStringLiteral("%1 %2-%3 %4 %5")
                         .arg(ActivityEvent::word(e.kind), clock(e.start), clock(e.end), e.appName.value_or("-"),
                             e.projectHint.value_or("-")));
    return lines;
}

QStringList blockLines(const QList<WorkBlock>& blocks)
{
    static const char* cases[] = { "project", "app", "meeting", "agent" };
    QStringList lines;
    for (const auto& block : blocks) {
        QStringList moments;
        for (const auto& e : block.events)
            if (e.kind == Kind::commit || e.kind == Kind::note)
                moments.append(*e.title);
        lines.append(QStringLiteral("%1:%2 %3-%4 %5")
                         .arg(QLatin1String(cases[int(block.flow.kind)]), block.flow.name, clock(block.start),
                             clock(block.end), moments.join(" / ")));
    }
    return lines;
}

QStringList draftLines(const QList<LogItem>& items)
{
    QStringList lines;
    for (const auto& item : items)
        lines.append(ItemStatuses::word(item.status) + " | " + item.text);
    return lines;
}

DailyLog confirmed(const QString& day, const QList<LogItem>& items)
{
    return { day, items, QDateTime(kMonday.addDays(4), QTime(18, 0), QTimeZone::utc()) };
}

} // namespace

// A scripted day goes through the recorder, the sessionizer and the draft builder; a week of logs
// that starts with that draft goes through the report builder and the three exports.
class JournalReplayTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void day()
    {
        const auto stored = recordDay();
        QCOMPARE(recorded(stored),
            (QStringList {
                "window 09:00:00-09:40:00 Code billing-api",
                "app 09:40:00-09:42:00 Slack -",
                "window 09:42:00-10:00:00 Code billing-api",
                "window 10:00:00-10:30:00 Zoom -",
                "window 10:45:00-11:30:00 Firefox -",
                "idle 11:30:00-12:30:00 - -",
                "window 12:30:00-12:40:00 Firefox -",
                "window 12:40:00-13:20:00 Code billing-api",
            }));

        const auto events = stored + evidence();
        QCOMPARE(blockLines(Sessionizer::blocks(events)),
            (QStringList {
                "project:billing-api 09:00:00-09:30:00 ",
                "project:billing-api 09:30:00-10:00:00 Fix login redirect / Add retry",
                "meeting:차주 계획 회의 10:00:00-10:30:00 ",
                "app:org.mozilla.firefox 10:45:00-11:07:30 배포 지연 확인",
                "app:org.mozilla.firefox 11:07:30-11:30:00 ",
                "app:org.mozilla.firefox 12:30:00-12:40:00 ",
                "project:billing-api 12:40:00-13:00:00 ",
                "project:billing-api 13:00:00-13:20:00 ",
                "agent:billing-api 13:00:00-13:10:00 ",
            }));

        QCOMPARE(draftLines(DailyDraft::items(events)),
            (QStringList {
                "issue | 배포 지연 확인",
                "nextWeek | [회의] 차주 계획 회의",
                "done | [billing-api] Fix login redirect, Add retry",
                "inProgress | [Firefox] Release notes 작성 중",
                "done | [Zoom] Zoom Meeting",
            }));
    }

    void week()
    {
        const auto monday = DailyDraft::items(recordDay() + evidence());
        const QList<DailyLog> logs {
            { "2026-03-12", { LogItem::make("무시됨", ItemStatus::inProgress) }, std::nullopt },
            confirmed("2026-03-11",
                { LogItem::make("[web] 대시보드 개편 진행", ItemStatus::inProgress),
                    LogItem::make(" [billing-api] Fix login redirect, Add retry", ItemStatus::inProgress),
                    LogItem::make("[web] 성능 테스트 예정", ItemStatus::nextWeek),
                    LogItem::make("[ops] 서버 장애 대응", ItemStatus::issue) }),
            confirmed("2026-03-09", monday),
            confirmed("2026-03-10", { LogItem::make("[billing-api] 로그인 수정 배포", ItemStatus::done) }),
        };
        const auto report = WeeklyReportBuilder::build(
            logs, StyleProfile::standard(), QDateTime(kMonday, QTime(0, 0), QTimeZone::utc()), 3, 2, QTimeZone::utc());
        QCOMPARE(report.evidence, QStringLiteral("확정된 업무일지 3일 · 일정 3건 · 커밋 2건"));

        QCOMPARE(ReportExport::markdown(report),
            QStringLiteral("# 2026년 3월 2주차 주간업무보고\n"
                           "\n"
                           "## 금주 완료\n"
                           "- [billing-api] Fix login redirect, Add retry\n"
                           "- [Zoom] Zoom Meeting\n"
                           "- [billing-api] 로그인 수정 배포\n"
                           "\n"
                           "## 진행 중\n"
                           "- [web] 대시보드 개편 진행\n"
                           "\n"
                           "## 이슈\n"
                           "- 배포 지연 확인\n"
                           "- [ops] 서버 장애 대응\n"
                           "\n"
                           "## 차주 계획\n"
                           "- [web] 성능 테스트 예정\n"));

        QCOMPARE(ReportExport::plainText(report, "  · "),
            QStringLiteral("2026년 3월 2주차 주간업무보고\n"
                           "\n"
                           "■ 금주 완료\n"
                           "  · [billing-api] Fix login redirect, Add retry\n"
                           "  · [Zoom] Zoom Meeting\n"
                           "  · [billing-api] 로그인 수정 배포\n"
                           "\n"
                           "■ 진행 중\n"
                           "  · [web] 대시보드 개편 진행\n"
                           "\n"
                           "■ 이슈\n"
                           "  · 배포 지연 확인\n"
                           "  · [ops] 서버 장애 대응\n"
                           "\n"
                           "■ 차주 계획\n"
                           "  · [web] 성능 테스트 예정\n"));

        const QString th = QStringLiteral("<th style=\"white-space:nowrap\">");
        QCOMPARE(ReportExport::html(report),
            QStringLiteral("<h3>2026년 3월 2주차 주간업무보고</h3>\n"
                           "<table border=\"1\" cellpadding=\"6\" style=\"border-collapse:collapse\">\n")
                + "<tr>" + th + "업무</th>" + th + "금주 완료</th>" + th + "진행 중</th>" + th + "차주 계획</th></tr>\n"
                + QStringLiteral("<tr><td>billing-api</td><td>Fix login redirect, Add retry<br>로그인 수정 배포</td>"
                                 "<td></td><td></td></tr>\n"
                                 "<tr><td>Zoom</td><td>Zoom Meeting</td><td></td><td></td></tr>\n"
                                 "<tr><td>web</td><td></td><td>대시보드 개편 진행</td><td>성능 테스트 예정</td></tr>\n"
                                 "</table>\n"
                                 "<p><b>이슈</b></p>\n"
                                 "<ul><li>배포 지연 확인</li><li>[ops] 서버 장애 대응</li></ul>\n"));
    }
};

TALLYDAY_TEST(JournalReplayTest)
#include "JournalReplayTest.moc"
