/*
 * Turns report lines into model prompts and rebuilds the lines from the answers. `polish` and
 * `translate` split each line with `parts` into project tag, core and count suffix, and send only
 * the core through `respond`; `translate` sends each English comma-separated subject on its own.
 * `reassemble` rebuilds the line and keeps the original when the answer breaks a shape rule.
 * `respond` hands non-on-device engines to ExternalAI and turns every on-device model failure into
 * an AIError. Both batch entry points check on-device availability once, before any request, and
 * then handle lines one after another.
 */
#include "ai/AIPolish.h"

#include "ai/AIEngine.h"
#include "ai/AIError.h"
#include "ai/ExternalAI.h"
#include "ai/Text.h"
#include "core/ReportExport.h"
#include "platform/LanguageModel.h"

#include <QList>
#include <QRegularExpression>

namespace {

// Covers LF, VT, FF and CR, plus NEL and the Unicode line and paragraph separators, so a reply
// broken by any of them splits into separate lines.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Straight and curly, single and double quotes, which a model may wrap around its answer.
bool isQuote(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x22 || u == 0x27 || u == 0x201C || u == 0x201D || u == 0x2018 || u == 0x2019;
}

// Strips any run of quotes from either end, not only matched pairs: "“done”" and "'done" both give
// done, and an all-quote text gives empty.
QString trimQuotes(const QString& text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && isQuote(text[start]))
        ++start;
    while (end > start && isQuote(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// Only decoding failures and `other` keep the model's description; every other failure becomes a
// kind with a fixed message.
AIError mapFailure(LanguageModel::Failure failure, const QString& description)
{
    using F = LanguageModel::Failure;
    switch (failure) {
    case F::exceededContextWindowSize:
        return AIError::tooLong();
    case F::assetsUnavailable:
        return AIError::unavailable();
    case F::guardrailViolation:
    case F::unsupportedLanguageOrLocale:
    case F::refusal:
        return AIError::refused();
    case F::rateLimited:
    case F::concurrentRequests:
        return AIError::busy();
    case F::decodingFailure:
    case F::other:
        break;
    }
    return AIError::failed(description);
}

// The permissive second attempt after a guardrail stopped the structured request; whatever goes
// wrong here, the guardrail's verdict stands.
QCoro::Task<QString> permissiveRetry(LanguageModel* model, QString prompt, QString instructions)
{
    std::optional<QString> line;
    try {
        const QString reply = co_await model->respondPermissive(instructions, prompt, LanguageModel::Options {});
        line = AIPolish::firstAnswerLine(reply);
    } catch (...) {
        line.reset();
    }
    // An exception or a reply with no usable line both leave `line` empty, so the caller sees
    // refused rather than the retry's own error.
    if (!line)
        throw AIError::refused();
    co_return *line;
}

// Only the on-device engine needs the local model; an external engine passes even when no model is
// present.
bool onDeviceUnavailable(const AIContext& context)
{
    return AIEngine::current(*context.settings).kind() == AIEngine::Kind::onDevice
        && !(context.model && context.model->isAvailable());
}

// Anchored at the end, so only a trailing count is split off; a count inside the core stays part
// of it.
const QString countSuffixPattern = QStringLiteral(" 외 \\d+건$");

} // namespace

// Joined into one newline-separated text on the first call and shared by reference afterwards.
const QString& AIPolish::polishInstructions()
{
    static const QString text = QStringList {
        QStringLiteral("너는 한국 IT 회사 직원의 업무일지 한 줄을 다듬는다."),
        QStringLiteral("짧은 한국어 개조식 한 줄로 고친다. 끝은 '~함', '~중', '~예정'처럼 끝낸다."),
        QStringLiteral("영어 커밋 메시지는 동사(Add, Fix, Update 등)만 한국어로 옮긴다."),
        QStringLiteral("고유명사, 파일 이름, 기술 용어(skeleton, spike, config, on-device 같은 말)는 번역하지 말고 영어 그대로 둔다."),
        QStringLiteral("쉼표로 이어 쓴 여러 일은 쉼표로 이어진 한 줄로 둔다."),
        QStringLiteral("입력에 없는 업무, 숫자, 날짜, 이름을 만들지 않는다. 목록 기호나 머리말을 붙이지 않는다."),
        QStringLiteral("예) 입력: Add cart quantity stepper, Fix iPad layout"),
        QStringLiteral("출력: cart quantity stepper 추가, iPad layout 수정함"),
        QStringLiteral("예) 입력: Add menu bar app skeleton and S1 spike"),
        QStringLiteral("출력: menu bar app skeleton과 S1 spike 추가함"),
        QStringLiteral("예) 입력: 결제 화면 QA 버그 수정하고 있음"),
        QStringLiteral("출력: 결제 화면 QA 버그 수정 중"),
    }.join(QLatin1Char('\n'));
    return text;
}

const QString& AIPolish::translateInstructions()
{
    static const QString text = QStringList {
        QStringLiteral("너는 영어 커밋 메시지 하나를 업무일지에 쓸 짧은 한국어 개조식 구절로 옮긴다."),
        QStringLiteral("명령문(Add, Fix, Read, Skip, Take, Show 등)은 '~추가', '~수정', '~읽기', '~건너뛰기'처럼 명사형으로 끝낸다."),
        QStringLiteral("조건문('만약 ~라면')이나 설명문으로 바꾸지 않는다."),
        QStringLiteral("제품·서비스 이름, 파일 이름, 코드 이름(HANDOFF, .gitignore, GitHub, Xcode, S1, iPad 같은 말)은 그대로 둔다."),
        QStringLiteral("그 밖의 일반 단어(menu bar, app, skeleton, config, issues, labels, docs, spike 등)는 한국어로 옮긴다."),
        QStringLiteral("입력에 없는 내용을 더하지 않는다. 목록 기호나 머리말을 붙이지 않는다."),
        QStringLiteral("예) 입력: Add cart quantity stepper"),
        QStringLiteral("출력: 장바구니 수량 조절 추가"),
        QStringLiteral("예) 입력: Add menu bar app skeleton and S1 spike"),
        QStringLiteral("출력: 메뉴바 앱 뼈대와 S1 스파이크 추가"),
        QStringLiteral("예) 입력: Read meetings only from the user's own calendars"),
        QStringLiteral("출력: 사용자 본인 캘린더에서만 회의 읽기"),
        QStringLiteral("예) 입력: Take the project name from Xcode window titles"),
        QStringLiteral("출력: Xcode 창 제목에서 프로젝트 이름 가져오기"),
        QStringLiteral("예) 입력: Add agent skills config (GitHub issues, triage labels, domain docs)"),
        QStringLiteral("출력: 에이전트 스킬 설정 추가(GitHub 이슈, 분류 라벨, 도메인 문서)"),
        QStringLiteral("예) 입력: Use the system font as the report font"),
        QStringLiteral("출력: 시스템 글꼴을 보고서 글꼴로 사용"),
    }.join(QLatin1Char('\n'));
    return text;
}

// On-device answers are returned exactly as respondStructured gives them; ExternalAI does all the
// work for the other engines.
QCoro::Task<QString> AIPolish::respond(AIContext context, QString prompt, QString instructions, bool permissive)
{
    const AIEngine engine = AIEngine::current(*context.settings);
    if (engine.kind() != AIEngine::Kind::onDevice)
        co_return co_await ExternalAI::respond(context, prompt, instructions, engine);

    if (!context.model)
        throw AIError::unavailable();
    // The retry cannot be awaited inside a catch handler, because C++ forbids co_await there, so
    // the handler only sets this flag.
    bool retry = false;
    try {
        co_return co_await context.model->respondStructured(instructions, prompt, LanguageModel::Options {});
    } catch (const LanguageModel::GenerationError& error) {
        // Only a guardrail stop gets a second, permissive attempt, and only when the caller asked
        // for it; every other model failure goes through mapFailure.
        if (error.failure == LanguageModel::Failure::guardrailViolation && permissive)
            retry = true;
        else
            throw mapFailure(error.failure, error.description);
    } catch (const AIError&) {
        // Must stay before the std::exception handler, which would otherwise catch an AIError and
        // rewrap its message as a failed detail.
        throw;
    } catch (const std::exception& error) {
        throw AIError::failed(QString::fromUtf8(error.what()));
    }
    if (retry)
        co_return co_await permissiveRetry(context.model, prompt, instructions);
    throw AIError::refused();
}

// Returns the first line that is non-empty after trimming spaces and edge quotes and that does not
// end in a colon, so a heading is skipped. For example, "Result:\n\"fixed bug\"" gives fixed bug.
std::optional<QString> AIPolish::firstAnswerLine(const QString& reply)
{
    qsizetype start = 0;
    const qsizetype n = reply.size();
    // `<=` lets a final line with no trailing break be read; after that line, start becomes n+1
    // and the loop ends. A CRLF pair counts as two breaks, and the empty line between them is
    // skipped.
    while (start <= n) {
        qsizetype end = start;
        while (end < n && !isLineBreak(reply[end]))
            ++end;
        const QString line = trimQuotes(AIText::trimHorizontal(reply.mid(start, end - start)));
        if (!line.isEmpty() && !line.endsWith(QLatin1Char(':')))
            return line;
        start = end + 1;
    }
    return std::nullopt;
}

// The prefix is rebuilt from the project name as "[name] " rather than copied from the line. In
// the remaining text, "Fix login 외 2건" gives core "Fix login" and suffix " 외 2건".
AIPolish::Parts AIPolish::parts(const QString& line)
{
    static const QRegularExpression suffixPattern(countSuffixPattern, QRegularExpression::UseUnicodePropertiesOption);
    const ReportExport::ProjectSplit split = ReportExport::splitProject(line);
    QString text = split.text;
    QString suffix;
    const auto match = suffixPattern.match(text);
    if (match.hasMatch()) {
        suffix = match.captured(0);
        text.remove(match.capturedStart(0), match.capturedLength(0));
    }
    const QString prefix = split.project ? QLatin1Char('[') + *split.project + QStringLiteral("] ") : QString();
    return { prefix, text, suffix };
}

QString AIPolish::reassemble(const QString& line, const QString& polished)
{
    const Parts p = parts(line);
    // Trailing stops are dropped before the checks, so the length limit measures the answer
    // without them.
    const QString answer = AIText::dropTrailingStops(polished.trimmed());
    // Every rejection returns the original line, so a malformed answer never replaces the user's
    // text.
    if (answer.isEmpty() || answer.contains(QLatin1Char('\n')) || answer.contains(QStringLiteral(" - "))
        || answer.startsWith(QLatin1Char('-')))
        return line;
    // For a 30-character core the limit is max(40, 60) = 60 characters; for a 10-character core it
    // stays at 40.
    if (AIText::characterCount(answer) > std::max<qsizetype>(40, 2 * AIText::characterCount(p.core)))
        return line;
    // Only the counts are compared, so ")(" passes.
    if (answer.count(QLatin1Char('(')) != answer.count(QLatin1Char(')')))
        return line;
    return p.prefix + answer + p.suffix;
}

// A failure on any line throws out of the whole batch and discards the answers already received.
QCoro::Task<QStringList> AIPolish::polish(AIContext context, QStringList lines)
{
    if (onDeviceUnavailable(context))
        throw AIError::unavailable();
    QStringList result;
    result.reserve(lines.size());
    for (const QString& line : lines) {
        const QString core = parts(line).core;
        // A core of at most 11 characters is kept verbatim and costs no request.
        if (AIText::characterCount(core) <= 11) {
            result.append(line);
            continue;
        }
        // Polishing passes false, so a guardrail stop here ends as refused, with no second
        // attempt.
        const QString answer = co_await respond(context, core, polishInstructions(), false);
        result.append(reassemble(line, answer));
    }
    co_return result;
}

// Splits only on commas outside parentheses, so "Add A, Fix B (x, y)" gives "Add A" and "Fix B (x,
// y)"; empty pieces are dropped.
QStringList AIPolish::subjects(const QString& core)
{
    QStringList pieces { QString() };
    int depth = 0;
    for (const QChar c : core) {
        if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            // A stray ')' never drives the depth below zero, so a later top-level comma still
            // splits.
            depth = std::max(0, depth - 1);
        } else if (c == QLatin1Char(',') && depth == 0) {
            pieces.append(QString());
            continue;
        }
        pieces.last().append(c);
    }
    QStringList result;
    for (const QString& piece : pieces) {
        const QString trimmed = AIText::trimHorizontal(piece);
        if (!trimmed.isEmpty())
            result.append(trimmed);
    }
    return result;
}

// Any Hangul syllable rules a subject out. Otherwise it needs at least two space-separated words
// that hold a letter, so "Fix login" qualifies but "v1.2" and "Refactor" do not.
bool AIPolish::isEnglishSubject(const QString& subject)
{
    if (AIText::hasHangulSyllable(subject))
        return false;
    int wordsWithLetters = 0;
    for (const QString& word : subject.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Checked per code point, so letters outside the Basic Multilingual Plane count too.
        const auto codePoints = word.toUcs4();
        if (std::any_of(codePoints.begin(), codePoints.end(), [](char32_t c) { return QChar::isLetter(c); }))
            ++wordsWithLetters;
    }
    return wordsWithLetters >= 2;
}

// Falls back to the untranslated subject when the answer holds no Hangul syllable or ends like a
// full sentence instead of a noun-form phrase.
QString AIPolish::cleanTranslation(const QString& answer, const QString& subject)
{
    const QString cleaned = AIText::dropTrailingStops(answer.trimmed());
    static const QStringList sentenceEndings { QStringLiteral("다"), QStringLiteral("세요"), QStringLiteral("해요"),
        QStringLiteral("어요"), QStringLiteral("아요"), QStringLiteral("십시오"), QStringLiteral("하라") };
    if (cleaned.isEmpty() || !AIText::hasHangulSyllable(cleaned))
        return subject;
    for (const QString& ending : sentenceEndings)
        if (cleaned.endsWith(ending))
            return subject;
    return cleaned;
}

// Non-English subjects are kept as they are. Unlike polish, a failure other than unavailable keeps
// only that subject in English, and the remaining subjects still go on.
QCoro::Task<QString> AIPolish::translate(AIContext context, QString line)
{
    QStringList pieces;
    for (const QString& subject : subjects(parts(line).core)) {
        if (!isEnglishSubject(subject)) {
            pieces.append(subject);
            continue;
        }
        std::optional<AIError> failure;
        QString answer;
        try {
            // Passing true allows one relaxed retry after a guardrail stop.
            answer = co_await respond(context, subject, translateInstructions(), true);
        } catch (const AIError& error) {
            failure = error;
        }
        if (failure) {
            if (failure->kind() == AIError::Kind::unavailable)
                throw *failure;
            pieces.append(subject);
        } else {
            pieces.append(cleanTranslation(answer, subject));
        }
    }
    // Rejoined with ", " and passed through reassemble, so its length and shape checks can still
    // return the original line.
    co_return reassemble(line, pieces.join(QStringLiteral(", ")));
}

QCoro::Task<QStringList> AIPolish::translate(AIContext context, QStringList lines, ReportLanguage language)
{
    if (onDeviceUnavailable(context))
        throw AIError::unavailable();
    QStringList result;
    result.reserve(lines.size());
    for (const QString& line : lines) {
        // Only the lines that needsTranslation flags for the report language are sent; the others
        // are copied as they are.
        if (ReportLanguages::needsTranslation(language, line))
            result.append(co_await translate(context, line));
        else
            result.append(line);
    }
    co_return result;
}
