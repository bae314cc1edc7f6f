/*
 * Generates a fictional Monday-to-Friday of work for the showcase: each day's window, commit,
 * task, agent and note events, the confirmed daily log lines, the sample report sections and style
 * profile, and the week the showcase falls in. workday lays out a day as app segments, breaks each
 * long segment into 15-minute stretches separated by short switches to another app, then appends
 * point-in-time events. meetings supplies the 11:00 meeting that takes the place of the
 * late-morning segment. Every time goes through at, so each event sits at a fixed local wall-clock
 * time on its day and is held in UTC. The variant, 0 for Monday to 4 for Friday, picks each day's
 * differences.
 */
#include "selftest/Showcase.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>

namespace {

// One uninterrupted stretch in a single app; workday splits it further when it runs longer than 25
// minutes.
struct Segment {
    QDateTime start;
    QDateTime end;
    Showcase::App app;
    std::optional<QString> title;
    std::optional<QString> project;
};

// Project hints shared by segments and events; interruption compares a segment's project against
// kShop to pick its break.
const QString kShop = QStringLiteral("쇼핑앱");
const QString kDesign = QStringLiteral("디자인시스템");
const QString kRoadmap = QStringLiteral("4분기 로드맵");

// A window event covering start to end in the given app, carrying the app's bundle ID and display
// name.
ActivityEvent windowEvent(const QDateTime& start, const QDateTime& end, const Showcase::App& app,
    const std::optional<QString>& title, const std::optional<QString>& project)
{
    ActivityEvent event;
    event.kind = ActivityEvent::Kind::window;
    event.start = start;
    event.end = end;
    event.appBundleID = app.bundleID;
    event.appName = app.name;
    event.title = title;
    event.projectHint = project;
    return event;
}

// A point-in-time event: start and end are the same moment, and no app is set.
ActivityEvent instant(ActivityEvent::Kind kind, const QDateTime& at, const QString& title,
    const std::optional<QString>& project, const std::optional<QString>& external)
{
    ActivityEvent event;
    event.kind = kind;
    event.start = at;
    event.end = at;
    event.title = title;
    event.projectHint = project;
    event.externalID = external;
    return event;
}

// What a long stretch in this segment is interrupted by.
std::pair<Showcase::App, QString> interruption(const Segment& segment)
{
    // Browser stretches break into the editor, other shop work into a Stack Overflow tab, and the
    // rest (design, roadmap) into a Material guide tab.
    if (segment.app == Showcase::chrome)
        return { Showcase::code, QStringLiteral("api-client") };
    if (segment.project == kShop)
        return { Showcase::chrome, QStringLiteral("Stack Overflow") };
    return { Showcase::chrome, QStringLiteral("Material 3 가이드") };
}

// Titles for variants 0 to 4, indexed directly; the empty entries mean Tuesday and Thursday have
// no meeting.
const QString& meetingTitle(int variant)
{
    static const QString titles[] = { QStringLiteral("주간 스프린트 계획"), QString(), QStringLiteral("디자인 리뷰"),
        QString(), QStringLiteral("스프린트 리뷰") };
    return titles[variant];
}

} // namespace

// The sample apps as bundle ID and display name pairs, copied into every window event.
const Showcase::App Showcase::xcode { QStringLiteral("com.apple.dt.Xcode"), QStringLiteral("Xcode") };
const Showcase::App Showcase::figma { QStringLiteral("com.figma.Desktop"), QStringLiteral("Figma") };
const Showcase::App Showcase::chrome { QStringLiteral("com.google.Chrome"), QStringLiteral("Google Chrome") };
const Showcase::App Showcase::keynote { QStringLiteral("com.apple.iWork.Keynote"), QStringLiteral("Keynote") };
const Showcase::App Showcase::code { QStringLiteral("com.microsoft.VSCode"), QStringLiteral("Code") };
const Showcase::App Showcase::mail { QStringLiteral("com.apple.mail"), QStringLiteral("메일") };

// One inner list per day, each line with the status that files it under a report section; only
// Wednesday has an issue and only Friday has next-week plans.
const QList<QList<std::pair<QString, ItemStatus>>>& Showcase::logs()
{
    static const QList<QList<std::pair<QString, ItemStatus>>> all {
        { { QStringLiteral("[쇼핑앱] 장바구니 수량 변경 API 연동"), ItemStatus::done },
            { QStringLiteral("[디자인시스템] 색상 토큰 다크 모드 값 정리"), ItemStatus::done } },
        { { QStringLiteral("[쇼핑앱] 결제 수단 선택 화면 구현 착수"), ItemStatus::inProgress },
            { QStringLiteral("[디자인시스템] 버튼 컴포넌트 Figma 정리"), ItemStatus::done } },
        { { QStringLiteral("[쇼핑앱] 쿠폰 적용 오류 수정"), ItemStatus::done },
            { QStringLiteral("[쇼핑앱] 결제 API 응답 지연 확인, 서버팀 공유"), ItemStatus::issue } },
        { { QStringLiteral("[쇼핑앱] 결제 수단 선택 화면 구현 완료"), ItemStatus::done },
            { QStringLiteral("[4분기 로드맵] 로드맵 초안 작성"), ItemStatus::inProgress } },
        { { QStringLiteral("[쇼핑앱] 카드 할부 개월 수 선택 추가"), ItemStatus::done },
            { QStringLiteral("[디자인시스템] 버튼 가이드 문서 작성"), ItemStatus::done },
            { QStringLiteral("[쇼핑앱] 결제 완료 화면 연결 진행 중"), ItemStatus::inProgress },
            { QStringLiteral("[4분기 로드맵] 로드맵 초안 검토 중"), ItemStatus::inProgress },
            { QStringLiteral("[쇼핑앱] 결제 QA와 출시 준비 예정"), ItemStatus::nextWeek },
            { QStringLiteral("[4분기 로드맵] 팀 공유 예정"), ItemStatus::nextWeek } },
    };
    return all;
}

// One numbered heading per item status, each collecting the lines of that status.
const QList<StyleProfile::Section>& Showcase::company()
{
    static const QList<StyleProfile::Section> sections {
        { QStringLiteral("1. 금주 실적"), ItemStatus::done },
        { QStringLiteral("2. 진행 사항"), ItemStatus::inProgress },
        { QStringLiteral("3. 이슈 및 건의"), ItemStatus::issue },
        { QStringLiteral("4. 차주 계획"), ItemStatus::nextWeek },
    };
    return sections;
}

StyleProfile Showcase::profile()
{
    StyleProfile profile;
    profile.titleTemplate = QStringLiteral("{year}년 {month}월 {week}주차 주간업무보고");
    profile.sections = company();
    // The bullet is a middle dot with a space on either side.
    profile.bullet = QStringLiteral(" \u00B7 ");
    return profile;
}

QDateTime Showcase::at(const QDateTime& day, int hour, int minute)
{
    // Only the local calendar date of day is kept, so any moment of a day gives the same result.
    const QDate date = day.toLocalTime().date();
    // A time that the clocks skip over moves forward to the next one that exists.
    return QDateTime(date, QTime(hour, minute), Qt::LocalTime).toUTC();
}

QList<ActivityEvent> Showcase::meetings(const QDateTime& day, int variant)
{
    const QString& title = meetingTitle(variant);
    // Variants 1 and 3 yield no meeting.
    if (title.isEmpty())
        return {};
    ActivityEvent meeting;
    meeting.kind = ActivityEvent::Kind::calendar;
    meeting.start = at(day, 11, 0);
    meeting.end = at(day, 11, 40);
    meeting.title = title;
    // Each day's meeting gets its own external ID, e.g. cal:demo2 on Wednesday.
    meeting.externalID = QStringLiteral("cal:demo") + QString::number(variant);
    return { meeting };
}

QList<ActivityEvent> Showcase::workday(const QDateTime& day, int variant)
{
    const int v = variant;
    const int tHour = 15;
    // The switch from Figma to Xcode falls at 15:20 on Monday and Tuesday and at 15:00 on the
    // other days.
    const int tMinute = v <= 1 ? 20 : 0;
    // The day runs from 9:10 to 16:40 with a gap from 12:20 to 13:30 in which nothing is recorded.
    QList<Segment> segments {
        { at(day, 9, 10), at(day, 9, 14), mail, std::nullopt, std::nullopt },
        { at(day, 9, 14), at(day, 9, 55), xcode, QStringLiteral("CheckoutView"), kShop },
        { at(day, 9, 55), at(day, 10, 25), figma, QStringLiteral("버튼 컴포넌트"), kDesign },
        { at(day, 10, 25), at(day, 11, 0), chrome, QStringLiteral("SHOP-142 결제 수단 선택 · Jira"), kShop },
        { at(day, 11, 0), at(day, 11, 40), xcode, QStringLiteral("CartView"), kShop },
        { at(day, 11, 40), at(day, 12, 20), code, QStringLiteral("api-client"), kShop },
        { at(day, 13, 30), at(day, tHour, tMinute), figma, QStringLiteral("버튼 컴포넌트"), kDesign },
        { at(day, tHour, tMinute), at(day, 16, 40), xcode, QStringLiteral("PaymentViewModel"), kShop },
    };
    // The meeting takes the place of the late-morning stretch.
    if (!meetings(day, v).isEmpty())
        segments.removeAt(4);
    // Thursday and Friday add a Keynote roadmap stretch, every day but Wednesday a pull-request
    // stretch in the browser, and Monday a late 18:00 stretch.
    if (v == 3 || v == 4)
        segments.append({ at(day, 16, 40), at(day, 17, 20), keynote, kRoadmap, kRoadmap });
    if (v != 2)
        segments.append(
            { at(day, 17, 20), at(day, 17, 55), chrome, QStringLiteral("PR #218 결제 수단 선택 · GitHub"), kShop });
    if (v == 0)
        segments.append({ at(day, 18, 0), at(day, 18, 50), xcode, QStringLiteral("OrderSummaryView"), kShop });

    QList<ActivityEvent> events;
    int k = 0; // runs on across the day's segments
    for (const Segment& segment : segments) {
        const QDateTime& start = segment.start;
        const QDateTime& end = segment.end;
        // Stretches of 25 minutes (1500 seconds) or less go in whole.
        if (start.secsTo(end) <= 1500) {
            events.append(windowEvent(start, end, segment.app, segment.title, segment.project));
            continue;
        }
        // A longer stretch becomes 15 minutes of work and a switch to the interruption app,
        // repeated until at most 25 minutes remain, which go in as the last piece. For example
        // 9:14 to 9:55 in Xcode with k = 0 gives 9:14–9:29 Xcode, 9:29–9:32 Stack Overflow, then
        // 9:32–9:55 Xcode, since 23 minutes are left.
        QDateTime cursor = start;
        const auto [otherApp, otherTitle] = interruption(segment);
        do {
            events.append(windowEvent(cursor, cursor.addSecs(900), segment.app, segment.title, segment.project));
            const QDateTime from = cursor.addSecs(900);
            // Switches alternate between three minutes when k is even and two when it is odd; the
            // interruption keeps the segment's project.
            const QDateTime to = from.addSecs(((k + 1) % 2 + 2) * 60);
            events.append(windowEvent(from, to, otherApp, otherTitle, segment.project));
            // k is never reset between segments, so after the Xcode example the 9:55 Figma stretch
            // starts with a two-minute switch: 9:55–10:10, 10:10–10:12 Material guide,
            // 10:12–10:25.
            ++k;
            cursor = to;
        } while (cursor.secsTo(end) > 1500);
        events.append(windowEvent(cursor, end, segment.app, segment.title, segment.project));
    }

    // Two commit subjects per day, indexed by variant like meetingTitle; the first is committed at
    // 9:50 and the second at 16:20.
    static const std::pair<const char*, const char*> subjects[] = {
        { "장바구니 수량 변경 API 연동", "주문 요약 금액 표시" },
        { "결제 수단 화면 뼈대", "결제 수단 목록 정렬" },
        { "쿠폰 적용 오류 수정", "쿠폰 만료 안내" },
        { "결제 수단 선택 구현", "결제 실패 안내 문구" },
        { "카드 할부 선택 추가", "결제 완료 화면 연결" },
    };
    const QString number = QString::number(v);
    // Commit IDs are git:demo plus the variant and a or b, so no two commits in the week share
    // one.
    events.append(instant(ActivityEvent::Kind::commit, at(day, 9, 50), QString::fromUtf8(subjects[v].first), kShop,
        QStringLiteral("git:demo") + number + QStringLiteral("a")));
    events.append(instant(ActivityEvent::Kind::commit, at(day, 16, 20), QString::fromUtf8(subjects[v].second), kShop,
        QStringLiteral("git:demo") + number + QStringLiteral("b")));
    // The Jira task event is left out on Friday.
    if (v != 4) {
        events.append(instant(ActivityEvent::Kind::task, at(day, 10, 40), QStringLiteral("SHOP-142 결제 수단 화면"),
            kShop, QStringLiteral("jira:SHOP-142:demo") + number));
    }
    // Eight agent events five minutes apart, from 15:05 to 15:40, each naming the agent app.
    for (int i = 0; i < 8; ++i) {
        ActivityEvent agent = instant(
            ActivityEvent::Kind::agent, at(day, 15, 5 * i + 5), QStringLiteral("PostToolUse"), kShop, std::nullopt);
        agent.appName = QStringLiteral("Claude Code");
        events.append(agent);
    }
    // Friday alone adds a note with no project and a Confluence task at 14:50, both appended after
    // later events, which keeps the list unsorted.
    if (v == 4) {
        events.append(instant(ActivityEvent::Kind::note, at(day, 17, 58),
            QStringLiteral("결제 API 응답 지연, 서버팀에 공유"), std::nullopt, std::nullopt));
        events.append(instant(ActivityEvent::Kind::task, at(day, 14, 50), QStringLiteral("버튼 가이드 작성"), kDesign,
            QStringLiteral("confluence:demo")));
    }
    return events;
}

QDateTime Showcase::showcaseMonday(const QDateTime& now)
{
    const QDate today = now.toLocalTime().date();
    // dayOfWeek runs from 1 for Monday to 7 for Sunday, so stepping back dayOfWeek − 1 days lands
    // on this week's Monday.
    QDate monday = today.addDays(1 - today.dayOfWeek());
    const QDateTime friday(monday.addDays(4), QTime(0, 0), Qt::LocalTime);
    // Before Friday's local midnight the previous week is taken: on a Wednesday the result is the
    // Monday nine days earlier, while from Friday 00:00 on it is this week's Monday.
    if (friday > now)
        monday = monday.addDays(-7);
    return QDateTime(monday, QTime(0, 0), Qt::LocalTime);
}
