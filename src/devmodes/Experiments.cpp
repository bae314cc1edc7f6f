/*
 * Holds the fixed inputs of the report-writing experiments and the codecs for what the language
 * model generates about them. SampleLogs::weeks gives three sample weeks whose log text is
 * assembled by joinedLines. ReportSection and LineStatusCodec each offer the same three steps: a
 * JSON schema to hand the model, generatedContent to turn a value into JSON, and fromGenerated to
 * read the model's JSON. fromGenerated raises a decoding GenerationError on any shape it doesn't
 * expect.
 */
#include "devmodes/Experiments.h"

#include "platform/LanguageModel.h"

#include <QJsonArray>

QString joinedLines(std::initializer_list<const char*> lines)
{
    // Each line is read as UTF-8 and the lines are joined with single newlines and no trailing
    // one: {"a","b"} gives "a\nb", an empty list gives an empty text.
    QStringList all;
    for (const char* line : lines)
        all << QString::fromUtf8(line);
    return all.join(QLatin1Char('\n'));
}

namespace {

// Marked noreturn, so callers such as LineStatusCodec::fromGenerated may end on it without a
// return statement.
[[noreturn]] void decodingFailure(const QString& detail)
{
    throw LanguageModel::GenerationError(LanguageModel::Failure::decodingFailure, detail);
}

} // namespace

const QList<SampleWeek>& SampleLogs::weeks()
{
    // Built on the first call and shared afterwards. The weeks are in order W43, W44, W45, each
    // log opening with a day heading followed by that day's lines.
    static const QList<SampleWeek> all {
        { QStringLiteral("2026-W43"), QStringLiteral("2026-10-19~10-23"),
            joinedLines({
                "10/19(월)",
                "- [쇼핑앱 리뉴얼] 장바구니 화면 SwiftUI 전환 시작, 수량 변경 UI 구현",
                "- [쇼핑앱 리뉴얼] 주간 스프린트 계획 회의 참석",
                "- [디자인시스템] 버튼 컴포넌트 다크모드 색상 토큰 적용 PR 리뷰",
                "10/20(화)",
                "- [쇼핑앱 리뉴얼] 장바구니 품절 상품 표시 로직 구현, 커밋 4건",
                "- [쇼핑앱 리뉴얼] 결제 API 명세 확인, 서버팀에 쿠폰 필드 누락 문의",
                "10/21(수)",
                "- [쇼핑앱 리뉴얼] 장바구니 화면 구현 완료, QA 요청",
                "- [디자인시스템] 텍스트필드 컴포넌트 VoiceOver 라벨 수정",
                "- 사내 보안 교육 이수",
                "10/22(목)",
                "- [쇼핑앱 리뉴얼] QA에서 받은 장바구니 버그 3건 중 2건 수정",
                "- [쇼핑앱 리뉴얼] 결제 화면 작업 착수, 쿠폰 필드는 서버팀 답변 대기 중",
                "10/23(금)",
                "- [쇼핑앱 리뉴얼] 장바구니 버그 나머지 1건(iPad 레이아웃 깨짐) 수정 중, 다음 주 월요일 완료 예정",
                "- [쇼핑앱 리뉴얼] 결제 화면 주소 입력 폼 구현",
                "- [디자인시스템] 다음 주에 토스트 컴포넌트 설계 시작 예정",
            }) },
        { QStringLiteral("2026-W44"), QStringLiteral("2026-10-26~10-30"),
            joinedLines({
                "10/26(월)",
                "- [쇼핑앱 리뉴얼] 장바구니 iPad 레이아웃 버그 수정 완료",
                "- [쇼핑앱 리뉴얼] 스프린트 회의 참석",
                "- [디자인시스템] 토스트 컴포넌트 요구사항 정리",
                "10/27(화)",
                "- [쇼핑앱 리뉴얼] 결제 화면 배송지 선택 UI 구현, 커밋 3건",
                "- [쇼핑앱 리뉴얼] 서버팀 답변: 쿠폰 필드는 11월 첫째 주 배포 예정",
                "10/28(수)",
                "- [디자인시스템] 토스트 컴포넌트 API 설계 리뷰 회의, 자동 사라짐 시간 3초로 결정",
                "- [쇼핑앱 리뉴얼] 결제 화면 결제수단 선택 UI 구현",
                "10/29(목)",
                "- [쇼핑앱 리뉴얼] 결제 화면 단위 테스트 12개 작성",
                "- [쇼핑앱 리뉴얼] 스테이징에서 결제 API 응답이 5초 이상 걸리는 문제 발견, 서버팀 공유",
                "10/30(금)",
                "- [디자인시스템] 토스트 컴포넌트 구현 70% 진행",
                "- [쇼핑앱 리뉴얼] 결제 API 지연 원인은 서버팀 조사 중, 결제 화면 QA는 보류",
                "- 다음 주: 토스트 컴포넌트 완료, 쿠폰 필드 연동",
            }) },
        { QStringLiteral("2026-W45"), QStringLiteral("2026-11-02~11-06"),
            joinedLines({
                "11/2(월)",
                "- [디자인시스템] 토스트 컴포넌트 구현 완료, PR 올림",
                "- [쇼핑앱 리뉴얼] 스프린트 회의 참석",
                "11/3(화)",
                "- [쇼핑앱 리뉴얼] 서버팀 쿠폰 필드 배포 완료, 결제 화면 쿠폰 적용 연동",
                "- [디자인시스템] 토스트 PR 리뷰 반영, 애니메이션 길이 0.25초로 변경",
                "11/4(수)",
                "- [쇼핑앱 리뉴얼] 결제 API 지연은 서버 DB 인덱스 문제로 확인, 서버팀이 수정 배포",
                "- [쇼핑앱 리뉴얼] 결제 화면 QA 요청",
                "- 신입 개발자 온보딩 멘토링 1시간",
                "11/5(목)",
                "- [쇼핑앱 리뉴얼] 결제 QA 버그 5건 접수, 4건 수정",
                "- [디자인시스템] 토스트 컴포넌트 머지, v1.4.0 릴리스",
                "11/6(금)",
                "- [쇼핑앱 리뉴얼] 결제 QA 버그 남은 1건(카드사 선택 시 키보드가 입력창을 가림) 원인 파악 중",
                "- [쇼핑앱 리뉴얼] 다음 주 주문 내역 화면 작업 시작 예정",
                "- [쇼핑앱 리뉴얼] 앱스토어 심사 제출은 11월 13일 목표",
            }) },
    };
    return all;
}

QJsonObject ReportSection::schema()
{
    // Asks for an object whose required property items is an array of strings, with at most six
    // elements and a description telling the model which line form to write.
    return QJsonObject {
        { QStringLiteral("type"), QStringLiteral("object") },
        { QStringLiteral("properties"),
            QJsonObject { { QStringLiteral("items"),
                QJsonObject {
                    { QStringLiteral("type"), QStringLiteral("array") },
                    { QStringLiteral("description"),
                        QStringLiteral("섹션 항목. 각 항목은 '[프로젝트명] 내용' 형태의 한 줄 개조식 문장") },
                    { QStringLiteral("items"), QJsonObject { { QStringLiteral("type"), QStringLiteral("string") } } },
                    { QStringLiteral("maxItems"), 6 },
                } } } },
        { QStringLiteral("required"), QJsonArray { QStringLiteral("items") } },
    };
}

QJsonValue ReportSection::generatedContent() const
{
    // Produces {"items": [...]} in the items' order, the same shape fromGenerated reads back.
    return QJsonObject { { QStringLiteral("items"), QJsonArray::fromStringList(items) } };
}

ReportSection ReportSection::fromGenerated(const QJsonValue& content)
{
    // Each check stops at the first mismatch by throwing; no partial section is ever returned.
    if (!content.isObject())
        decodingFailure(QStringLiteral("Expected a structure for ReportSection"));
    // Other properties of the object are ignored.
    const QJsonValue items = content.toObject().value(QStringLiteral("items"));
    if (!items.isArray())
        decodingFailure(QStringLiteral("Missing property \"items\" for ReportSection"));
    ReportSection section;
    // An empty array gives a section with no items; one non-string element, even after valid ones,
    // fails the whole read.
    for (const QJsonValue& item : items.toArray()) {
        if (!item.isString())
            decodingFailure(QStringLiteral("Expected a text in \"items\" for ReportSection"));
        section.items << item.toString();
    }
    return section;
}

namespace LineStatusCodec {

namespace {
const QList<std::pair<LineStatus, QString>>& cases()
{
    // The table's order is the order of the schema's enum and of the lookups in both directions;
    // each name is spelled like its enum identifier.
    static const QList<std::pair<LineStatus, QString>> all {
        { LineStatus::done, QStringLiteral("done") },
        { LineStatus::inProgress, QStringLiteral("inProgress") },
        { LineStatus::issue, QStringLiteral("issue") },
        { LineStatus::nextWeek, QStringLiteral("nextWeek") },
        { LineStatus::minor, QStringLiteral("minor") },
    };
    return all;
}
} // namespace

QString name(LineStatus status)
{
    // Linear search over the five cases; the first entry for the status wins.
    for (const auto& [value, text] : cases()) {
        if (value == status)
            return text;
    }
    return {};
}

QJsonObject schema()
{
    QJsonArray names;
    for (const auto& entry : cases())
        names.append(entry.second);
    return QJsonObject { { QStringLiteral("type"), QStringLiteral("string") }, { QStringLiteral("enum"), names } };
}

QJsonValue generatedContent(LineStatus status)
{
    return name(status);
}

LineStatus fromGenerated(const QJsonValue& content)
{
    // A number or object fails here before any name lookup.
    if (!content.isString())
        decodingFailure(QStringLiteral("Expected a text for LineStatus"));
    const QString text = content.toString();
    // Names are compared exactly: "Done" or "done " fails with the unexpected-value error.
    for (const auto& [value, caseName] : cases()) {
        if (caseName == text)
            return value;
    }
    decodingFailure(QStringLiteral("Unexpected value \"") + text + QStringLiteral("\" for LineStatus"));
}

} // namespace LineStatusCodec
