/*
 * Turns the AI engine choice into its stored setting text and back, names it, and tells where its
 * requests leave the computer. Also holds the fixed tables of command-line tools and API presets.
 * APIConfig reads the base URL and model from settings and the key from the token store. Its
 * allows(), used by the request gate through gateRule(), lets an API request reach only the
 * configured host and port, over https, or over http when that host is local.
 */
#include "ai/AIEngine.h"

#include "accounts/TokenStore.h"
#include "ai/Text.h"
#include "core/SettingKeys.h"

#include <QSettings>

namespace {

// Stored values for tools are this prefix followed by the tool id, for example "cli:codex".
const QString cliPrefix = QStringLiteral("cli:");

// Shared by the three tools whose entries carry no risk text of their own.
const QString sharedRisk = QStringLiteral("이 회사 약관이 다른 앱이 구독 CLI를 대신 실행하는 것을 허용하는지 분명하지 "
                                          "않습니다. 위반으로 보면 계정이 제한될 수 "
                                          "있습니다.");

// Both sides of every host comparison go through this one encoding, so they compare in the same
// form.
QString hostText(const QUrl& url)
{
    return url.host(QUrl::FullyEncoded);
}

} // namespace

// Matches are exact and case-sensitive. "cli:" followed by an id missing from the tool table, such
// as "cli:foo", gives no engine, and so does any other text.
std::optional<AIEngine> AIEngine::fromRawValue(const QString& raw)
{
    if (raw == QLatin1String("onDevice"))
        return onDevice();
    if (raw == QLatin1String("api"))
        return api();
    if (raw.startsWith(cliPrefix)) {
        const QString id = raw.mid(cliPrefix.size());
        if (ExternalCLI::find(id))
            return cli(id);
    }
    return std::nullopt;
}

QString AIEngine::rawValue() const
{
    // The inverse of fromRawValue for every kind; the return after the switch is reached only by a
    // value outside the enum.
    switch (m_kind) {
    case Kind::onDevice:
        return QStringLiteral("onDevice");
    case Kind::cli:
        return cliPrefix + m_toolID;
    case Kind::api:
        return QStringLiteral("api");
    }
    return {};
}

AIEngine AIEngine::current(QSettings& settings)
{
    // An unset or unknown stored value falls back to the on-device engine.
    return fromRawValue(SettingKeys::aiEngine.read(settings)).value_or(onDevice());
}

void AIEngine::setCurrent(QSettings& settings, const AIEngine& engine)
{
    SettingKeys::aiEngine.write(settings, engine.rawValue());
}

QString AIEngine::name(QSettings& settings) const
{
    switch (m_kind) {
    case Kind::onDevice:
        return QStringLiteral("온디바이스");
    case Kind::api: {
        // The preset is found by exact base URL, so a custom URL shows the generic
        // compatible-service label.
        const auto preset = APIConfig::current(settings).preset();
        return QStringLiteral("API 키 (") + (preset ? preset->name : QStringLiteral("OpenAI 호환")) + QLatin1Char(')');
    }
    case Kind::cli: {
        const auto tool = ExternalCLI::find(m_toolID);
        // A tool id that is no longer in the table shows as the raw id.
        return tool ? tool->name : m_toolID;
    }
    }
    return {};
}

std::optional<QString> AIEngine::destination(QSettings& settings) const
{
    // Absent for on-device, for an API base on a local host, and for an unknown tool; every other
    // case names the party that receives the requests.
    switch (m_kind) {
    case Kind::onDevice:
        return std::nullopt;
    case Kind::api: {
        const APIConfig config = APIConfig::current(settings);
        if (config.isLocal())
            return std::nullopt;
        const auto preset = config.preset();
        // A known preset gives its company; otherwise the raw base URL text is shown.
        return preset ? preset->company : config.baseURL;
    }
    case Kind::cli: {
        const auto tool = ExternalCLI::find(m_toolID);
        if (!tool)
            return std::nullopt;
        return tool->company;
    }
    }
    return std::nullopt;
}

const QList<ExternalCLI>& ExternalCLI::all()
{
    // Each entry lists, in order: id, display name, company, a text equal to the id here, a flag,
    // a builder from prompt and answer-file path to arguments, a second flag, a setup note and a
    // risk note. The first two builders leave the prompt out of the arguments, while the last two
    // pass it after -p. Only the second builder uses the answer path.
    static const QList<ExternalCLI> tools {
        { QStringLiteral("claude"), QStringLiteral("Claude Code"), QStringLiteral("Anthropic"),
            QStringLiteral("claude"), true,
            [](const QString&, const QString&) {
                return QStringList { QStringLiteral("-p"), QStringLiteral("--tools"), QString(),
                    QStringLiteral("--disallowedTools"), QStringLiteral("mcp__*"), QStringLiteral("--output-format"),
                    QStringLiteral("text"), QStringLiteral("--no-session-persistence"),
                    QStringLiteral("--strict-mcp-config"), QStringLiteral("--disable-slash-commands") };
            },
            false, QStringLiteral("Claude Pro·Max 구독. 터미널에서 claude를 한 번 실행해 로그인하세요."), sharedRisk },
        { QStringLiteral("codex"), QStringLiteral("Codex"), QStringLiteral("OpenAI"), QStringLiteral("codex"), true,
            [](const QString&, const QString& answerPath) {
                return QStringList { QStringLiteral("exec"), QStringLiteral("--sandbox"), QStringLiteral("read-only"),
                    QStringLiteral("-c"), QStringLiteral("features.shell_tool=false"),
                    QStringLiteral("--skip-git-repo-check"), QStringLiteral("--ephemeral"), QStringLiteral("--color"),
                    QStringLiteral("never"), QStringLiteral("-o"), answerPath, QStringLiteral("-") };
            },
            true,
            QStringLiteral(
                "ChatGPT Plus·Pro 구독. 터미널에서 codex login. ~/.codex/config.toml의 model이 ChatGPT 계정에서 "
                "되는 모델이어야 합니다."),
            QStringLiteral(
                "OpenAI 약관 원문을 확인하지 못했고, 구독 CLI 대행이 허용되는지 분명하지 않습니다. 셸은 끄지만 파일 "
                "읽기 도구는 끌 수 없어, 입력 글에 속아 이 컴퓨터의 파일 내용을 읽어 답에 넣을 수 있습니다.") },
        { QStringLiteral("copilot"), QStringLiteral("GitHub Copilot CLI"), QStringLiteral("GitHub(Microsoft)"),
            QStringLiteral("copilot"), false,
            [](const QString& prompt, const QString&) {
                return QStringList { QStringLiteral("-p"), prompt, QStringLiteral("-s") };
            },
            false, QStringLiteral("GitHub Copilot 구독. 터미널에서 copilot을 실행해 /login."), sharedRisk },
        { QStringLiteral("grok"), QStringLiteral("Grok CLI"), QStringLiteral("xAI"), QStringLiteral("grok"), false,
            [](const QString& prompt, const QString&) {
                return QStringList { QStringLiteral("-p"), prompt, QStringLiteral("--output-format"),
                    QStringLiteral("plain"), QStringLiteral("--disallowed-tools"), QStringLiteral("*") };
            },
            false, QStringLiteral("SuperGrok·X Premium 구독. 터미널에서 grok을 실행해 로그인하세요."), sharedRisk },
    };
    return tools;
}

std::optional<ExternalCLI> ExternalCLI::find(const QString& id)
{
    // A linear scan by exact id; the first match wins.
    for (const auto& tool : all())
        if (tool.id == id)
            return tool;
    return std::nullopt;
}

const QList<APIConfig::Preset>& APIConfig::presets()
{
    // The first preset takes the settings' fallbacks, so unset settings match it in preset(). The
    // two presets on localhost are the ones isLocal accepts, and the last has an empty model.
    static const QList<Preset> list {
        // The service settings read as this preset's while they are unset.
        { QStringLiteral("openai"), QStringLiteral("OpenAI"), QStringLiteral("OpenAI"), SettingKeys::aiAPIBase.fallback,
            SettingKeys::aiAPIModel.fallback },
        { QStringLiteral("anthropic"), QStringLiteral("Anthropic"), QStringLiteral("Anthropic"),
            QStringLiteral("https://api.anthropic.com/v1"), QStringLiteral("claude-haiku-4-5") },
        { QStringLiteral("gemini"), QStringLiteral("Google Gemini"), QStringLiteral("Google"),
            QStringLiteral("https://generativelanguage.googleapis.com/v1beta/openai"),
            QStringLiteral("gemini-2.5-flash") },
        { QStringLiteral("xai"), QStringLiteral("xAI Grok"), QStringLiteral("xAI"),
            QStringLiteral("https://api.x.ai/v1"), QStringLiteral("grok-3-mini") },
        { QStringLiteral("mistral"), QStringLiteral("Mistral"), QStringLiteral("Mistral AI"),
            QStringLiteral("https://api.mistral.ai/v1"), QStringLiteral("mistral-small-latest") },
        { QStringLiteral("deepseek"), QStringLiteral("DeepSeek"), QStringLiteral("DeepSeek"),
            QStringLiteral("https://api.deepseek.com"), QStringLiteral("deepseek-chat") },
        { QStringLiteral("groq"), QStringLiteral("Groq"), QStringLiteral("Groq"),
            QStringLiteral("https://api.groq.com/openai/v1"), QStringLiteral("llama-3.3-70b-versatile") },
        { QStringLiteral("openrouter"), QStringLiteral("OpenRouter"), QStringLiteral("OpenRouter"),
            QStringLiteral("https://openrouter.ai/api/v1"), QStringLiteral("openai/gpt-4.1-mini") },
        { QStringLiteral("ollama"), QStringLiteral("Ollama (이 컴퓨터)"), QStringLiteral("이 컴퓨터"),
            QStringLiteral("http://localhost:11434/v1"), QStringLiteral("llama3.2") },
        { QStringLiteral("lmstudio"), QStringLiteral("LM Studio (이 컴퓨터)"), QStringLiteral("이 컴퓨터"),
            QStringLiteral("http://localhost:1234/v1"), QString() },
    };
    return list;
}

const QStringList& APIConfig::localHosts()
{
    // Compared against hostText, so the IPv6 loopback is listed without brackets, as QUrl::host
    // returns it.
    static const QStringList hosts { QStringLiteral("localhost"), QStringLiteral("127.0.0.1"), QStringLiteral("::1") };
    return hosts;
}

APIConfig APIConfig::current(QSettings& settings)
{
    // Read from settings on every call; nothing is cached.
    return { SettingKeys::aiAPIBase.read(settings), SettingKeys::aiAPIModel.read(settings) };
}

void APIConfig::setCurrent(QSettings& settings, const APIConfig& config)
{
    SettingKeys::aiAPIBase.write(settings, config.baseURL);
    SettingKeys::aiAPIModel.write(settings, config.model);
}

QString APIConfig::key(const TokenStore& tokens)
{
    // Blocks on the secret store. An absent or unreadable key gives an empty string, and the
    // stored bytes are decoded as UTF-8.
    const auto bytes = tokens.load(keyAccount);
    return bytes ? QString::fromUtf8(*bytes) : QString();
}

QCoro::Task<QString> APIConfig::readKey(const TokenStore& tokens)
{
    // The same as key(), but the read runs on the store's worker, so the caller does not wait for
    // the secret store.
    const auto bytes = co_await tokens.loadInBackground(keyAccount);
    co_return bytes ? QString::fromUtf8(*bytes) : QString();
}

std::optional<QUrl> APIConfig::base() const
{
    const QString trimmed = AIText::trimHorizontal(baseURL);
    // Text that is empty after trimming gives no base.
    if (trimmed.isEmpty())
        return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || !url.userInfo().isEmpty())
        return std::nullopt;
    return url;
}

bool APIConfig::isLocal() const
{
    const auto url = base();
    return url && localHosts().contains(hostText(*url));
}

bool APIConfig::allows(const QUrl& url, const AIEngine& engine) const
{
    // Only the API engine may reach the configured service; for any other engine this rule lets
    // nothing through.
    if (engine.kind() != AIEngine::Kind::api)
        return false;
    const auto b = base();
    if (!b)
        return false;
    // An absent host reads as the empty text on both sides.
    if (hostText(url) != hostText(*b))
        return false;
    if (url.port() != b->port())
        return false;
    // The base's scheme is not compared: any https URL on the matching host and port passes. Plain
    // http passes only when the base's host is local, and the host match makes that the request's
    // host too.
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && isLocal();
}

std::optional<APIConfig::Preset> APIConfig::preset() const
{
    // Raw, untrimmed equality: a base URL that differs from a preset's only by a trailing slash
    // matches no preset.
    for (const auto& p : presets())
        if (p.baseURL == baseURL)
            return p;
    return std::nullopt;
}

std::function<bool(const QUrl&)> APIConfig::gateRule(QSettings& settings)
{
    // The rule keeps a reference to settings, which must outlive it. It reads the engine and the
    // config on every check, so a change in settings applies to the next request.
    return [&settings](const QUrl& url) { return current(settings).allows(url, AIEngine::current(settings)); };
}
