#include "SlowSecrets.h"
#include "TestRegistry.h"
#include "ViewSetup.h"

#include "FakeLanguageModel.h"
#include "SettingsFixture.h"
#include "accounts/TokenStore.h"
#include "platform/SecretBackend.h"
#include "settings/AIEngineSection.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QtTest>

#include <QCoroSignal>

#include <chrono>

namespace {

const QString openAI = QStringLiteral("https://api.openai.com/v1");
const QString ollama = QStringLiteral("http://localhost:11434/v1");

// Answers the open confirmation with its action or its cancel.
void answer(QMessageBox* box, bool confirm)
{
    QVERIFY(box);
    for (QAbstractButton* button : box->buttons()) {
        const bool isAction = box->buttonRole(button) == QMessageBox::AcceptRole;
        if (isAction == confirm) {
            button->click();
            return;
        }
    }
    QFAIL("the confirmation has no such button");
}

QString actionText(QMessageBox* box)
{
    for (QAbstractButton* button : box->buttons())
        if (box->buttonRole(button) == QMessageBox::AcceptRole)
            return button->text();
    return {};
}

} // namespace

class AIEngineSectionTest : public QObject {
    Q_OBJECT

private:
    ViewSetup m_setup;

private Q_SLOTS:
    void init() { m_setup.begin(); }
    void cleanup() { m_setup.end(); }

    // A fresh home: where there is no on-device model (as on Linux) no engine is chosen, and every
    // text of the section says that nothing is polished or translated until one is; with the model
    // the on-device engine is the choice, as it says.
    void nothingStored_data()
    {
        QTest::addColumn<bool>("withModel");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("note"); // the visible note under the picker; empty: none
        QTest::addColumn<QString>("footer");
        QTest::newRow("no on-device model")
            << false << "고르지 않음"
            << "이 컴퓨터에는 온디바이스 AI가 없습니다. 다듬기와 커밋 번역을 쓰려면 설치한 CLI나 API 키 서비스를 "
               "고르세요."
            << "AI 엔진을 고르기 전에는 다듬기와 커밋 번역을 하지 않습니다. 업무 문장은 어디로도 보내지 않습니다.";
        QTest::newRow("an on-device model")
            << true << "온디바이스"
            << ""
            << "다듬기와 커밋 번역을 이 컴퓨터 안에서 합니다. 업무 문장이 밖으로 나가지 않습니다.";
    }
    void nothingStored()
    {
        QFETCH(bool, withModel);
        QFETCH(QString, choice);
        QFETCH(QString, note);
        QFETCH(QString, footer);
        SettingsFixture fixture;
        MemorySecretBackend secrets;
        TokenStore tokens(secrets);
        FakeLanguageModel onDevice;
        fixture.environment.ai.tokens = &tokens;
        if (withModel)
            fixture.environment.ai.model = &onDevice;
        AIEngineSection section(*fixture.settings, fixture.environment);
        section.show();
        QCOMPARE(section.engine(), AIEngine::onDevice());
        QCOMPARE(section.enginePicker()->currentText(), choice);
        QStringList notes;
        for (const QLabel* label : section.findChildren<QLabel*>())
            if (label->isVisible() && label->text().contains(QStringLiteral("온디바이스 AI가")))
                notes << label->text();
        QCOMPARE(notes, note.isEmpty() ? QStringList() : QStringList { note });
        // The on-device row says it can be used only where it can.
        bool usableRow = false;
        for (const QLabel* label : section.findChildren<QLabel*>())
            usableRow |= label->isVisible() && label->text().startsWith(QStringLiteral("사용 가능"));
        QCOMPARE(usableRow, withModel);
        QCOMPARE(section.config().baseURL, openAI);
        QCOMPARE(section.config().model, QStringLiteral("gpt-4.1-mini"));
        QVERIFY(!section.serviceRows()->isVisible());
        QVERIFY(!section.testButton()->isVisible());
        QCOMPARE(section.footerText(), footer);
        QCOMPARE(section.footer()->text(), footer);
        if (!withModel) {
            // An outside engine asked for says how to come back to no engine.
            section.choose(AIEngine::api());
            QVERIFY(section.confirmation());
            QVERIFY2(section.confirmation()->informativeText().contains(QStringLiteral("'고르지 않음'으로 되돌릴")),
                qPrintable(section.confirmation()->informativeText()));
            answer(section.confirmation(), false);
            QCOMPARE(section.engine(), AIEngine::onDevice());
        }
        // Until the probe answers, no tool can be chosen.
        auto* model = qobject_cast<QStandardItemModel*>(section.enginePicker()->model());
        const int claude = section.enginePicker()->findData(AIEngine::cli(QStringLiteral("claude")).rawValue());
        QCOMPARE(model->item(claude)->text(), QStringLiteral("Claude Code · 설치 안 됨"));
        QVERIFY(!model->item(claude)->isEnabled());
        section.setInstalled({ { QStringLiteral("claude"), QStringLiteral("/usr/bin/claude") } });
        model = qobject_cast<QStandardItemModel*>(section.enginePicker()->model());
        QCOMPARE(model->item(claude)->text(), QStringLiteral("Claude Code"));
        QVERIFY(model->item(claude)->isEnabled());
    }

    // The row of the tool in force says which program runs, the home folder written as "~".
    void foundToolSaysWhere_data()
    {
        QTest::addColumn<QString>("path"); // under the home folder when relative; "" for not found
        QTest::addColumn<QString>("shown"); // the note's first line
        QTest::newRow("in the home folder") << ".local/bin/claude"
                                            << "찾은 위치: ~/.local/bin/claude";
        QTest::newRow("elsewhere") << "/usr/local/bin/claude"
                                   << "찾은 위치: /usr/local/bin/claude";
        QTest::newRow("not found") << ""
                                   << "";
    }
    void foundToolSaysWhere()
    {
        QFETCH(QString, path);
        QFETCH(QString, shown);
        SettingsFixture fixture;
        fixture.settings->setValue("aiEngine", AIEngine::cli(QStringLiteral("claude")).rawValue());
        AIEngineSection section(*fixture.settings, fixture.environment);
        section.show();
        QHash<QString, QString> found;
        if (!path.isEmpty())
            found.insert(QStringLiteral("claude"), QDir::isAbsolutePath(path) ? path : fixture.home.filePath(path));
        section.setInstalled(found);
        QStringList lines;
        for (const QLabel* label : section.findChildren<QLabel*>())
            if (label->isVisible() && label->text().contains(ExternalCLI::find("claude")->setup))
                lines = label->text().split(u'\n');
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines.size() > 1 ? lines.first() : QString(), shown);
        if (!shown.isEmpty()) {
            const int claude = section.enginePicker()->findData(AIEngine::cli(QStringLiteral("claude")).rawValue());
            auto* model = qobject_cast<QStandardItemModel*>(section.enginePicker()->model());
            QCOMPARE(model->item(claude)->toolTip(), shown.mid(QStringLiteral("찾은 위치: ").size()));
        }
    }

    // What reaches the stored engine and service address, by the engine in force, what the user
    // does and how the confirmation is answered.
    void confirmation_data()
    {
        QTest::addColumn<QString>("startEngine");
        QTest::addColumn<QString>("startBase");
        QTest::addColumn<QString>("action"); // "engine:<raw>", "preset:<id>", "address:<text>"
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("title"); // empty: no dialog
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("storedEngine");
        QTest::addColumn<QString>("storedBase");

        const QString toOpenAI = QStringLiteral("업무 문장을 OpenAI로 보냅니다");
        QTest::newRow("api remote confirmed")
            << "onDevice" << openAI << "engine:api" << true << toOpenAI << "API 키 (OpenAI) 쓰기"
            << "api" << openAI;
        QTest::newRow("api remote cancelled")
            << "onDevice" << openAI << "engine:api" << false << toOpenAI << "API 키 (OpenAI) 쓰기"
            << "onDevice" << openAI;
        QTest::newRow("api local") << "onDevice" << ollama << "engine:api" << true << ""
                                   << ""
                                   << "api" << ollama;
        QTest::newRow("api without host") << "onDevice"
                                          << "no address"
                                          << "engine:api" << false << "업무 문장을 no address로 보냅니다"
                                          << "API 키 (OpenAI 호환) 쓰기"
                                          << "onDevice"
                                          << "no address";
        QTest::newRow("codex confirmed") << "onDevice" << openAI << "engine:cli:codex" << true << toOpenAI
                                         << "Codex 쓰기"
                                         << "cli:codex" << openAI;
        QTest::newRow("claude cancelled")
            << "api" << ollama << "engine:cli:claude" << false << "업무 문장을 Anthropic로 보냅니다"
            << "Claude Code 쓰기"
            << "api" << ollama;
        QTest::newRow("back to on-device") << "cli:codex" << openAI << "engine:onDevice" << true << ""
                                           << ""
                                           << "onDevice" << openAI;
        QTest::newRow("remote preset while local, confirmed")
            << "api" << ollama << "preset:openai" << true << toOpenAI << "API 키 (OpenAI) 쓰기"
            << "api" << openAI;
        QTest::newRow("remote preset while local, cancelled")
            << "api" << ollama << "preset:openai" << false << toOpenAI << "API 키 (OpenAI) 쓰기"
            << "api" << ollama;
        QTest::newRow("local preset while remote") << "api" << openAI << "preset:ollama" << true << ""
                                                   << ""
                                                   << "api" << ollama;
        QTest::newRow("preset while another engine") << "onDevice" << ollama << "preset:openai" << true << ""
                                                     << ""
                                                     << "onDevice" << openAI;
        QTest::newRow("new remote address names the new one, cleaned")
            << "api" << openAI << "address:https://me:secret@llm.example.com/v1?token=x#f" << false
            << "업무 문장을 https://llm.example.com/v1로 보냅니다"
            << "API 키 (OpenAI 호환) 쓰기"
            << "api" << openAI;
        QTest::newRow("new remote address confirmed") << "api" << ollama << "address:https://llm.example.com/v1" << true
                                                      << "업무 문장을 https://llm.example.com/v1로 보냅니다"
                                                      << "API 키 (OpenAI 호환) 쓰기"
                                                      << "api"
                                                      << "https://llm.example.com/v1";
        QTest::newRow("same address needs nothing") << "api" << openAI << "address:" + openAI << true << ""
                                                    << ""
                                                    << "api" << openAI;
        QTest::newRow("trailing slash is no preset") << "api" << ollama << "address:" + openAI + "/" << true
                                                     << "업무 문장을 https://api.openai.com/v1/로 보냅니다"
                                                     << "API 키 (OpenAI 호환) 쓰기"
                                                     << "api" << openAI + "/";
    }

    void confirmation()
    {
        QFETCH(QString, startEngine);
        QFETCH(QString, startBase);
        QFETCH(QString, action);
        QFETCH(bool, confirm);
        QFETCH(QString, title);
        QFETCH(QString, button);
        QFETCH(QString, storedEngine);
        QFETCH(QString, storedBase);
        SettingsFixture fixture;
        fixture.settings->setValue("aiEngine", startEngine);
        fixture.settings->setValue("aiAPIBase", startBase);
        AIEngineSection section(*fixture.settings, fixture.environment);
        section.show();
        const QString kind = action.section(u':', 0, 0);
        const QString value = action.section(u':', 1);
        if (kind == QLatin1String("engine")) {
            section.choose(*AIEngine::fromRawValue(value));
        } else if (kind == QLatin1String("preset")) {
            section.choosePreset(value);
        } else {
            section.addressField()->setText(value);
            Q_EMIT section.addressField()->textEdited(value);
            Q_EMIT section.addressField()->returnPressed();
        }
        if (title.isEmpty()) {
            QVERIFY(!section.confirmation());
            QVERIFY(!section.pending());
        } else {
            QMessageBox* box = section.confirmation();
            QVERIFY(box);
            QCOMPARE(box->text(), title);
            QCOMPARE(actionText(box), button);
            // Nothing is in force while the dialog waits.
            QCOMPARE(fixture.settings->value("aiEngine").toString(), startEngine);
            QCOMPARE(fixture.settings->value("aiAPIBase").toString(), startBase);
            answer(box, confirm);
            QVERIFY(!section.pending());
        }
        QCOMPARE(fixture.settings->value("aiEngine").toString(), storedEngine);
        QCOMPARE(fixture.settings->value("aiAPIBase").toString(), storedBase);
        QCOMPARE(section.engine().rawValue(), storedEngine);
        // The fields show what is in force once the dialog is answered no.
        if (!confirm && !title.isEmpty() && storedEngine == QLatin1String("api"))
            QCOMPARE(section.addressField()->text(), storedBase);
    }

    void codexMessageCarriesItsRisk()
    {
        SettingsFixture fixture;
        AIEngineSection section(*fixture.settings, fixture.environment);
        section.choose(AIEngine::cli(QStringLiteral("codex")));
        const QString message = section.confirmation()->informativeText();
        QVERIFY(
            message.contains(QStringLiteral("\n\n구독 사용 한도를 함께 씁니다. ") + ExternalCLI::find("codex")->risk));
        answer(section.confirmation(), false);
        section.choose(AIEngine::api());
        QVERIFY(!section.confirmation()->informativeText().contains(QStringLiteral("구독")));
    }

    void keysAreNeverShownAgain()
    {
        SettingsFixture fixture;
        fixture.settings->setValue("aiEngine", "api");
        fixture.settings->setValue("aiAPIBase", ollama);
        MemorySecretBackend secrets;
        TokenStore tokens(secrets);
        fixture.environment.ai.tokens = &tokens;
        {
            AIEngineSection section(*fixture.settings, fixture.environment);
            section.keyField()->setText(QStringLiteral(" sk-test "));
            Q_EMIT section.keyField()->returnPressed();
            // The secret store answers on its worker; the field and the placeholder follow.
            QTRY_VERIFY(section.keyField()->placeholderText().contains(QStringLiteral("저장된 키")));
            QVERIFY(section.keyField()->text().isEmpty());
            QCOMPARE(APIConfig::key(tokens), QStringLiteral(" sk-test "));
        }
        AIEngineSection section(*fixture.settings, fixture.environment);
        QVERIFY(section.keyField()->text().isEmpty());
        QTRY_VERIFY(section.keyField()->placeholderText().contains(QStringLiteral("저장된 키")));
        // The test keeps the stored key while the field is empty; Return in the empty field deletes it.
        section.testButton()->click();
        QCOMPARE(APIConfig::key(tokens), QStringLiteral(" sk-test "));
        Q_EMIT section.keyField()->returnPressed();
        QTRY_VERIFY(!section.keyField()->placeholderText().contains(QStringLiteral("저장된 키")));
        QCOMPARE(APIConfig::key(tokens), QString());
        // A refused write says so.
        secrets.failWrites = true;
        section.keyField()->setText(QStringLiteral("sk-2"));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("ai-api-key"));
        Q_EMIT section.keyField()->returnPressed();
        QTRY_VERIFY(section.result() && section.result()->startsWith(QStringLiteral("키를 저장하지 못했습니다")));
    }

    // The page opens and takes a new key without waiting for the secret store: a keyring that has
    // not answered yet holds up neither the building nor the Return, and the section follows once
    // it answers.
    void aSlowSecretStoreDoesNotHoldUpThePage()
    {
        SettingsFixture fixture;
        fixture.settings->setValue("aiEngine", "api");
        fixture.settings->setValue("aiAPIBase", ollama);
        GatedSecrets secrets; // a locked keyring waiting on its prompt
        secrets.memory.store(TokenStore::service(), APIConfig::keyAccount, "sk-stored", nullptr);
        TokenStore tokens(secrets);
        fixture.environment.ai.tokens = &tokens;
        AIEngineSection section(*fixture.settings, fixture.environment);
        section.show();
        section.keyField()->setText(QStringLiteral("sk-new"));
        Q_EMIT section.keyField()->returnPressed();
        // The store is asked on its worker, and nothing of the page waited for its answer.
        QTRY_VERIFY(secrets.asked() > 0);
        QCOMPARE(secrets.onWindowThread(), 0);
        QCOMPARE(secrets.throughWhileClosed(), 0);
        QCOMPARE(section.keyField()->text(), QStringLiteral("sk-new"));
        QVERIFY(!section.keyField()->placeholderText().contains(QStringLiteral("저장된 키")));

        secrets.open();
        QTRY_VERIFY(section.keyField()->text().isEmpty());
        QTRY_VERIFY(section.keyField()->placeholderText().contains(QStringLiteral("저장된 키")));
        QString error;
        QCOMPARE(secrets.memory.lookup(TokenStore::service(), APIConfig::keyAccount, &error),
            std::optional<QByteArray>("sk-new"));
        QCOMPARE(secrets.onWindowThread(), 0);
    }

    void connectionTest()
    {
        SettingsFixture fixture;
        fixture.settings->setValue("aiEngine", "cli:claude");
        QList<QString> asked;
        fixture.environment.checkEngine = [&](QString engine) -> QCoro::Task<QString> {
            asked.append(engine);
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(30);
            co_await qCoro(&timer, &QTimer::timeout);
            co_return QStringLiteral("연결됨 · 예: 로그인 수정");
        };
        AIEngineSection section(*fixture.settings, fixture.environment);
        section.show();
        section.testButton()->click();
        QVERIFY(section.checking());
        QVERIFY(!section.testButton()->isEnabled());
        QTRY_VERIFY(!section.checking());
        QCOMPARE(asked, QList<QString> { QStringLiteral("cli:claude") });
        QCOMPARE(section.result(), QStringLiteral("연결됨 · 예: 로그인 수정"));
        QVERIFY(section.testButton()->isEnabled());
        // Switching the engine clears the result line.
        section.choose(AIEngine::onDevice());
        QVERIFY(!section.result());
    }
};

TALLYDAY_TEST(AIEngineSectionTest)
#include "AIEngineSectionTest.moc"
