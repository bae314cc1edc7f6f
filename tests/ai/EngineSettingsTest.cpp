/*
 * Tests how the engine choice and the chat-completions service are read from and written to
 * QSettings, and what is derived from them: display names, where data goes, which hosts count as
 * local, and which URLs the request gate lets through. Before each test slot, init opens an
 * INI-backed QSettings on one file in a temporary folder, and cleanup clears and drops it, so no
 * stored key carries over into the next row. Each data-driven slot pairs with a _data table and
 * fetches its columns by name, so names and types must agree between the two.
 */
#include "TestRegistry.h"

#include "ai/AIEngine.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// The engine choice and the chat-completions service settings, each test on a settings file of its own.
class EngineSettingsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    // Rebuilt by init for each test; held in a unique_ptr so cleanup can destroy it before the
    // next init reopens the same path.
    std::unique_ptr<QSettings> m_settings;

    using Text = std::optional<QString>;

private Q_SLOTS:
    // Every test reuses the same s.ini path, so the file itself survives between tests; only
    // cleanup's clear keeps its keys from leaking into the next one.
    void init() { m_settings = std::make_unique<QSettings>(m_folder.filePath("s.ini"), QSettings::IniFormat); }
    void cleanup()
    {
        // Clearing before the reset empties the file that the next init reopens, so every row
        // starts with no stored values.
        m_settings->clear();
        m_settings.reset();
    }

    // The stored text must equal an accepted raw value exactly, so case, surrounding spaces and a
    // known tool id all matter; anything else, including a missing or empty key, reads back as
    // "onDevice".
    void readsTheStoredEngine_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("raw");
        QTest::newRow("missing") << QVariant() << "onDevice";
        QTest::newRow("codex") << QVariant("cli:codex") << "cli:codex";
        QTest::newRow("api") << QVariant("api") << "api";
        QTest::newRow("unknown tool") << QVariant("cli:gemini") << "onDevice";
        QTest::newRow("prefix in capitals") << QVariant("CLI:codex") << "onDevice";
        QTest::newRow("no colon") << QVariant("cli") << "onDevice";
        QTest::newRow("surrounding space") << QVariant(" api") << "onDevice";
        QTest::newRow("empty") << QVariant("") << "onDevice";
    }
    void readsTheStoredEngine()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, raw);
        // An invalid QVariant stands for a missing key, so nothing is written and current must
        // fall back to its default.
        if (stored.isValid())
            m_settings->setValue("aiEngine", stored);
        QCOMPARE(AIEngine::current(*m_settings).rawValue(), raw);
    }

    // setCurrent stores the engine as its raw text, and current reads back an equal engine, e.g.
    // cli("grok") is written as "cli:grok".
    void writesTheRawText()
    {
        AIEngine::setCurrent(*m_settings, AIEngine::cli("grok"));
        QCOMPARE(m_settings->value("aiEngine").toString(), QStringLiteral("cli:grok"));
        QCOMPARE(AIEngine::current(*m_settings), AIEngine::cli("grok"));
        AIEngine::setCurrent(*m_settings, AIEngine::api());
        QCOMPARE(m_settings->value("aiEngine").toString(), QStringLiteral("api"));
    }

    // Pins the built-in tables: four tools in a fixed order, the argument list one tool gets for a
    // prompt and an answer file, case-sensitive lookup by id, and ten presets whose base URLs have
    // no trailing slash and use http only for the two local ones.
    void tablesHoldTheirRows()
    {
        QStringList ids;
        for (const auto& tool : ExternalCLI::all())
            ids.append(tool.id);
        QCOMPARE(ids, (QStringList { "claude", "codex", "copilot", "grok" }));
        QCOMPARE(ExternalCLI::find("codex")->arguments("p", "/t/answer.txt"),
            (QStringList { "exec", "--sandbox", "read-only", "-c", "features.shell_tool=false", "--skip-git-repo-check",
                "--ephemeral", "--color", "never", "-o", "/t/answer.txt", "-" }));
        // value(2) yields an empty QString when the list is shorter than three, so this holds
        // whether the third argument is empty or absent.
        QCOMPARE(ExternalCLI::find("claude")->arguments("p", "a").value(2), QString());
        QCOMPARE(ExternalCLI::find("Claude"), std::nullopt);
        QCOMPARE(APIConfig::presets().size(), 10);
        for (const auto& preset : APIConfig::presets()) {
            QVERIFY2(!preset.baseURL.endsWith('/'), qPrintable(preset.id));
            const bool local = preset.id == "ollama" || preset.id == "lmstudio";
            QCOMPARE(QUrl(preset.baseURL).scheme(), local ? QString("http") : QString("https"));
        }
        // Without settings the service is the first preset's.
        QCOMPARE(APIConfig::current(*m_settings), (APIConfig { "https://api.openai.com/v1", "gpt-4.1-mini" }));
    }

    // Each row gives the engine's raw value, the stored base URL, the expected display name and
    // the expected destination; an empty optional means no destination is reported, as for
    // on-device and local services.
    void nameAndDestination_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("name");
        QTest::addColumn<Text>("destination");
        QTest::newRow("on device") << "onDevice"
                                   << ""
                                   << "온디바이스" << Text();
        QTest::newRow("tool") << "cli:copilot"
                              << ""
                              << "GitHub Copilot CLI" << Text("GitHub(Microsoft)");
        QTest::newRow("deepseek") << "api"
                                  << "https://api.deepseek.com"
                                  << "API 키 (DeepSeek)" << Text("DeepSeek");
        QTest::newRow("ollama") << "api"
                                << "http://localhost:11434/v1"
                                << "API 키 (Ollama (이 컴퓨터))" << Text();
        // A loopback base that matches no preset gets the generic name and no destination.
        QTest::newRow("local, no preset") << "api"
                                          << "http://127.0.0.1:1234/v1"
                                          << "API 키 (OpenAI 호환)" << Text();
        // Preset matching uses the text as stored, so the leading space misses the preset and
        // gives the generic name, while the local test trims first and still reports no
        // destination.
        QTest::newRow("leading space, local") << "api"
                                              << " http://localhost:11434/v1"
                                              << "API 키 (OpenAI 호환)" << Text();
        // A remote base with no preset reports its own base URL as the destination.
        QTest::newRow("remote, no preset") << "api"
                                           << "https://llm.example.com/v1"
                                           << "API 키 (OpenAI 호환)" << Text("https://llm.example.com/v1");
    }
    void nameAndDestination()
    {
        QFETCH(QString, engine);
        QFETCH(QString, base);
        QFETCH(QString, name);
        QFETCH(Text, destination);
        APIConfig::setCurrent(*m_settings, { base, "m" });
        // Dereferencing the optional relies on every engine text in the table being one that
        // fromRawValue accepts.
        const AIEngine chosen = *AIEngine::fromRawValue(engine);
        QCOMPARE(chosen.name(*m_settings), name);
        QCOMPARE(chosen.destination(*m_settings), destination);
    }

    void localHosts_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("local");
        QTest::newRow("localhost") << "http://localhost:11434/v1" << true;
        QTest::newRow("IPv4 loopback") << "http://127.0.0.1:1234/v1" << true;
        QTest::newRow("IPv6 loopback") << "http://[::1]:8080/v1" << true;
        QTest::newRow("trimmed") << " \thttp://localhost/v1\t" << true;
        QTest::newRow("other loopback address") << "http://127.0.0.2/v1" << false;
        QTest::newRow("remote") << "https://api.openai.com/v1" << false;
        QTest::newRow("does not parse") << "http://local host/v1" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("user info") << "http://user:pw@localhost/v1" << false;
    }
    void localHosts()
    {
        QFETCH(QString, base);
        QFETCH(bool, local);
        QCOMPARE((APIConfig { base, "m" }).isLocal(), local);
    }

    // A URL is allowed only when the api engine is chosen and the URL's scheme, host text and port
    // match the configured base exactly; an implicit port never matches an explicit one, even 443
    // for https.
    void allowsOnlyTheConfiguredService_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        const QString lm = "http://127.0.0.1:1234/v1";
        QTest::newRow("local http") << "api" << lm << "http://127.0.0.1:1234/v1/chat/completions" << true;
        QTest::newRow("local, other host text") << "api" << lm << "http://localhost:1234/v1/chat/completions" << false;
        QTest::newRow("local, other port") << "api" << lm << "http://127.0.0.1:1235/v1/chat/completions" << false;
        QTest::newRow("local, implicit port") << "api" << lm << "http://127.0.0.1/v1/chat/completions" << false;
        QTest::newRow("IPv6 loopback") << "api"
                                       << "http://[::1]:8080/v1"
                                       << "http://[::1]:8080/v1/chat/completions" << true;
        QTest::newRow("remote https") << "api"
                                      << "https://api.openai.com/v1"
                                      << "https://api.openai.com/v1/chat/completions" << true;
        QTest::newRow("remote http") << "api"
                                     << "https://api.openai.com/v1"
                                     << "http://api.openai.com/v1/chat/completions" << false;
        QTest::newRow("explicit 443 against implicit") << "api"
                                                       << "https://api.openai.com:443/v1"
                                                       << "https://api.openai.com/v1/chat/completions" << false;
        QTest::newRow("other host") << "api"
                                    << "https://api.openai.com/v1"
                                    << "https://evil.example/v1" << false;
        // With any other engine chosen nothing passes, even a URL that matches the base exactly.
        QTest::newRow("on device chosen") << "onDevice" << lm << "http://127.0.0.1:1234/v1/chat/completions" << false;
        QTest::newRow("tool chosen") << "cli:claude"
                                     << "https://api.openai.com/v1"
                                     << "https://api.openai.com/v1/chat/completions" << false;
        // A base that does not parse allows nothing, not even a URL close to its text.
        QTest::newRow("base does not parse") << "api"
                                             << "http://[::1/v1"
                                             << "http://[::1]/v1" << false;
    }
    void allowsOnlyTheConfiguredService()
    {
        QFETCH(QString, engine);
        QFETCH(QString, base);
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        // The engine is written as raw text, not through setCurrent, so a row can store any value.
        m_settings->setValue("aiEngine", engine);
        APIConfig::setCurrent(*m_settings, { base, "m" });
        // gateRule builds a callable from the settings as they are at call time, and that callable
        // is then applied to one URL.
        QCOMPARE(APIConfig::gateRule(*m_settings)(QUrl(url)), allowed);
    }

    // Preset lookup compares the base text exactly: a trailing slash or a leading space means no
    // preset, and the preset at the local base carries an empty model.
    void presetMatchesTheStoredTextExactly()
    {
        QCOMPARE((APIConfig { "https://api.deepseek.com", "" }).preset()->id, QStringLiteral("deepseek"));
        QCOMPARE((APIConfig { "https://api.deepseek.com/", "" }).preset(), std::nullopt);
        QCOMPARE((APIConfig { " https://api.deepseek.com", "" }).preset(), std::nullopt);
        QCOMPARE((APIConfig { "http://localhost:1234/v1", "" }).preset()->model, QString());
    }
};

// Registers the class with the shared test runner; the moc include after it is needed because the
// Q_OBJECT class is declared in a .cpp file.
TALLYDAY_TEST(EngineSettingsTest)
#include "EngineSettingsTest.moc"
