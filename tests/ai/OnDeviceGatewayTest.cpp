/*
 * Tests the on-device path of the gateway against a FakeLanguageModel. It covers how respond calls
 * the model, how its failures map to AIError kinds, and the permissive retry after a guardrail
 * violation. It also covers how polish and translate walk a list of lines. Before each slot the
 * settings file is fresh and the fake is reset, and context() passes both by pointer, so the
 * prompts, instructions and options the fake records can be checked after each call.
 */
#include "AIErrorPrinting.h"
#include "AIFailure.h"
#include "Await.h"
#include "FakeLanguageModel.h"
#include "TestRegistry.h"

#include "ai/AIError.h"
#include "ai/AIPolish.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

using TestAwait::await;
using Failure = LanguageModel::Failure;

// Registers the enum with Qt's meta-type system so it can be a QTest data column read with QFETCH.
Q_DECLARE_METATYPE(LanguageModel::Failure)

// The on-device path of the gateway and the polishing and translation walks, on a fake model.
class OnDeviceGatewayTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    std::unique_ptr<QSettings> m_settings;
    FakeLanguageModel m_model;

    // The context holds non-owning pointers to the fixture's settings and fake model, valid until
    // cleanup resets the settings.
    AIContext context()
    {
        AIContext c;
        c.settings = m_settings.get();
        c.model = &m_model;
        return c;
    }

    // Captures by value so the returned handler outlives this call; it throws a GenerationError
    // with the given failure for any prompt, for assigning to the fake's structured or permissive
    // handler.
    static std::function<QString(const QString&)> failWith(Failure failure, QString description = {})
    {
        return [=](const QString&) -> QString { throw LanguageModel::GenerationError(failure, description); };
    }

private Q_SLOTS:
    void init()
    {
        m_settings = std::make_unique<QSettings>(m_folder.filePath("s.ini"), QSettings::IniFormat);
        // Assigning a default-constructed fake discards the handlers and recordings left by the
        // previous test.
        m_model = FakeLanguageModel();
    }
    void cleanup()
    {
        m_settings->clear();
        m_settings.reset();
    }

    // failed always puts its detail after a fixed prefix, even when the detail is empty.
    void messagesAreTheUsersSentences()
    {
        QCOMPARE(AIError::failed("").message(), QStringLiteral("다듬지 못했습니다: "));
        QCOMPARE(AIError::failed("x").message(), QStringLiteral("다듬지 못했습니다: x"));
        QCOMPARE(
            AIError::tooLong().message(), QStringLiteral("내용이 길어 다듬지 못했습니다. 줄을 줄여 다시 시도하세요."));
        QCOMPARE(AIError::refused().message(),
            QStringLiteral("모델이 이 내용을 다듬지 않았습니다. 원래 문장을 그대로 둡니다."));
        QCOMPARE(AIError::busy().message(), QStringLiteral("지금은 모델이 바쁩니다. 잠시 뒤 다시 시도하세요."));
        QVERIFY(AIError::unavailable().message().contains(QStringLiteral("온디바이스 AI를 쓸 수 없습니다")));
    }

    // A successful structured call is returned as the model gave it, with no quote or line
    // stripping.
    void structuredAnswerIsReturnedUnchanged()
    {
        m_model.structured = [](const QString&) { return QStringLiteral("“첫 줄”\n둘째 줄."); };
        QCOMPARE(await(AIPolish::respond(context(), "p", "i", false)), QStringLiteral("“첫 줄”\n둘째 줄."));
        QCOMPARE(m_model.instructions, QStringList { "i" });
        // Compared as a whole, so any change to the options sent with the structured call fails
        // here.
        QCOMPARE(m_model.options.value(0), (LanguageModel::Options { true, 200 }));
    }

    // Each generation failure maps to one AIError kind; only the "other" failure keeps the model's
    // description as detail.
    void failuresMapToOneError_data()
    {
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<bool>("permissiveRetry");
        QTest::addColumn<int>("kind");
        QTest::newRow("context window") << Failure::exceededContextWindowSize << true << int(AIError::Kind::tooLong);
        QTest::newRow("assets") << Failure::assetsUnavailable << true << int(AIError::Kind::unavailable);
        QTest::newRow("guardrail, no retry") << Failure::guardrailViolation << false << int(AIError::Kind::refused);
        QTest::newRow("language") << Failure::unsupportedLanguageOrLocale << true << int(AIError::Kind::refused);
        QTest::newRow("refusal") << Failure::refusal << true << int(AIError::Kind::refused);
        QTest::newRow("rate limited") << Failure::rateLimited << true << int(AIError::Kind::busy);
        QTest::newRow("concurrent") << Failure::concurrentRequests << true << int(AIError::Kind::busy);
        QTest::newRow("other") << Failure::other << true << int(AIError::Kind::failed);
    }
    void failuresMapToOneError()
    {
        QFETCH(Failure, failure);
        QFETCH(bool, permissiveRetry);
        QFETCH(int, kind);
        m_model.structured = failWith(failure, "모델 오류");
        const AIError error = failureOf(AIPolish::respond(context(), "p", "i", permissiveRetry));
        QCOMPARE(int(error.kind()), kind);
        if (error.kind() == AIError::Kind::failed)
            QCOMPARE(error.detail(), QStringLiteral("모델 오류"));
        // The retry is off in the guardrail row, and the other failures must not trigger it even
        // when it is allowed.
        QVERIFY(m_model.permissivePrompts.isEmpty());
    }

    // An exception that is not a GenerationError becomes failed carrying its what() text.
    void otherFailuresCarryTheirDescription()
    {
        m_model.structured = [](const QString&) -> QString { throw std::runtime_error("cancelled"); };
        QCOMPARE(failureOf(AIPolish::respond(context(), "p", "i", true)), AIError::failed("cancelled"));
    }

    // After a guardrail violation with retry allowed, the permissive reply goes through
    // firstAnswerLine; no usable line and a failing retry both end as refused.
    void permissiveRetry_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("retryFails");
        QTest::addColumn<QString>("answer"); // empty: refused
        QTest::newRow("label then line") << "출력:\n장바구니 수량 조절 추가" << false << "장바구니 수량 조절 추가";
        QTest::newRow("label kept inside")
            << "출력: 장바구니 수량 조절 추가" << false << "출력: 장바구니 수량 조절 추가";
        QTest::newRow("no line") << "\n \n설명:" << false << "";
        QTest::newRow("retry fails too") << "" << true << "";
    }
    void permissiveRetry()
    {
        QFETCH(QString, reply);
        QFETCH(bool, retryFails);
        QFETCH(QString, answer);
        m_model.structured = failWith(Failure::guardrailViolation);
        if (retryFails)
            m_model.permissive = failWith(Failure::rateLimited);
        else
            m_model.permissive = [=](const QString&) { return reply; };
        if (answer.isEmpty())
            QCOMPARE(failureOf(AIPolish::respond(context(), "subject", "i", true)), AIError::refused());
        else
            QCOMPARE(await(AIPolish::respond(context(), "subject", "i", true)), answer);
        // The retry gets the same prompt as the structured call, and only once.
        QCOMPARE(m_model.permissivePrompts, QStringList { "subject" });
    }

    // A core of eleven characters is left alone while one of twelve is sent. Only the core goes to
    // the model, and the answer's trailing stop is dropped. The rewritten tag is followed by one
    // space, and the count is kept. Empty lines pass through.
    void polishSendsLongCoresOnly()
    {
        m_model.structured = [](const QString& prompt) { return prompt.toUpper() + "."; };
        const QStringList lines { "[p]   abcdefghijk", "[p]   abcdefghijkl 외 3건", "" };
        const QStringList polished = await(AIPolish::polish(context(), lines));
        QCOMPARE(polished, (QStringList { "[p]   abcdefghijk", "[p] ABCDEFGHIJKL 외 3건", "" }));
        QCOMPARE(m_model.structuredPrompts, QStringList { "abcdefghijkl" });
        QCOMPARE(m_model.instructions, QStringList { AIPolish::polishInstructions() });
    }

    // The third model call throws, so polish ends with busy and never sends the fourth or fifth
    // line.
    void polishStopsAtTheFirstFailure()
    {
        int calls = 0;
        m_model.structured = [&](const QString& prompt) -> QString {
            if (++calls == 3)
                throw LanguageModel::GenerationError(Failure::rateLimited, {});
            return prompt + " 함";
        };
        QStringList lines;
        for (int i = 0; i < 5; ++i)
            lines.append(QStringLiteral("line number %1 here").arg(i));
        QCOMPARE(failureOf(AIPolish::polish(context(), lines)), AIError::busy());
        QCOMPARE(calls, 3);
    }

    // Availability is checked before any line, so an empty list fails too, and translate fails
    // even under the original language where nothing would need translation.
    void unavailableModelStopsBeforeAnyLine()
    {
        m_model.available = false;
        QCOMPARE(failureOf(AIPolish::polish(context(), {})), AIError::unavailable());
        QCOMPARE(failureOf(AIPolish::translate(context(), { "[p] Add cart stepper" }, ReportLanguage::original)),
            AIError::unavailable());
        QVERIFY(m_model.structuredPrompts.isEmpty());
        m_model.available = true;
        QCOMPARE(await(AIPolish::polish(context(), {})), QStringList());
    }

    // Only the tagged English line reaches the model, one call per subject. Meeting and
    // already-Korean lines pass through. The translated subjects are rejoined with a comma and a
    // space before the count, though the source had no space after its comma.
    void translatesEachEnglishSubject()
    {
        const QHash<QString, QString> answers {
            { "Add HANDOFF spec and .gitignore", "HANDOFF 명세와 .gitignore 추가." },
            { "Add agent skills config (GitHub issues, triage labels, domain docs)",
                "에이전트 스킬 설정 추가(GitHub 이슈, 분류 라벨, 도메인 문서)" },
        };
        m_model.structured = [&](const QString& prompt) { return answers.value(prompt); };
        const QString line = "[tallyday] Add HANDOFF spec and .gitignore,Add agent skills config (GitHub issues, "
                             "triage labels, domain docs) 외 20건";
        const QStringList result = await(AIPolish::translate(
            context(), { line, "[회의] Weekly sync meeting", "[p] 이미 한국어" }, ReportLanguage::korean));
        QCOMPARE(result,
            (QStringList { "[tallyday] HANDOFF 명세와 .gitignore 추가, 에이전트 스킬 설정 추가(GitHub 이슈, 분류 라벨, "
                           "도메인 문서) 외 20건",
                "[회의] Weekly sync meeting", "[p] 이미 한국어" }));
        QCOMPARE(m_model.structuredPrompts.size(), 2);
        QCOMPARE(m_model.instructions.value(0), AIPolish::translateInstructions());
    }

    // A failed subject stays English while the next one is still translated; only "unavailable"
    // ends the walk.
    void translationFailuresStayPerSubject()
    {
        m_model.structured = [](const QString& prompt) -> QString {
            if (prompt.startsWith("Fix"))
                throw LanguageModel::GenerationError(Failure::rateLimited, {});
            if (prompt.startsWith("Drop"))
                return "Drop the old cache"; // an English echo is not used
            return "장바구니 추가";
        };
        // The failed first subject stays English while the second is translated; the third keeps
        // its English text without the trailing stop.
        QCOMPARE(await(AIPolish::translate(context(), "[p] Fix the bug, Add cart stepper, Drop old cache.")),
            QStringLiteral("[p] Fix the bug, 장바구니 추가, Drop old cache"));
        // Called directly, an untagged line is translated too.
        QCOMPARE(await(AIPolish::translate(context(), "Add cart stepper")), QStringLiteral("장바구니 추가"));

        // assetsUnavailable maps to unavailable, which fails the whole call instead of leaving the
        // line as it was.
        m_model.structured = failWith(Failure::assetsUnavailable);
        QCOMPARE(failureOf(AIPolish::translate(context(), { "[p] Add cart stepper" }, ReportLanguage::korean)),
            AIError::unavailable());
    }
};

// Registers the class with the shared runner; the moc include follows because Q_OBJECT is declared
// in this .cpp file.
TALLYDAY_TEST(OnDeviceGatewayTest)
#include "OnDeviceGatewayTest.moc"
