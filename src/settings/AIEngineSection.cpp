/*
 * Provides the settings section where the user picks which AI does polishing and commit
 * translation: the on-device model, an installed CLI tool, or an OpenAI-compatible API. Every
 * handler first updates state (m_engine, m_config, m_installed, m_keyStored, m_checking, m_result)
 * and then calls refresh, which rebuilds all visible widgets from that state. A choice that would
 * send lines outside this computer goes through ask, which keeps a Pending and opens a dialog;
 * confirm hands it to apply, and cancel drops it. Key storage, tool probing and connection tests
 * run as coroutines that check a QPointer after each await, so a deleted section is never touched.
 */
#include "AIEngineSection.h"

#include "accounts/TokenStore.h"
#include "ai/ExternalAI.h"
#include "platform/LanguageModel.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStandardItemModel>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QString trimmedHorizontal(const QString& text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && (text[from] == u' ' || text[from] == u'\t'))
        ++from;
    while (to > from && (text[to - 1] == u' ' || text[to - 1] == u'\t'))
        --to;
    return text.mid(from, to - from);
}

// The host of a base URL as a local check reads it; empty when the text is no URL with a host.
QString hostOf(const QString& baseURL)
{
    // StrictMode makes malformed text invalid instead of repairing it, so a doubtful address is
    // not counted as local.
    const QUrl url(trimmedHorizontal(baseURL), QUrl::StrictMode);
    if (!url.isValid())
        return {};
    return url.host(QUrl::FullyEncoded);
}

// Wraps a layout in a new widget with the form's row margins so a free layout can be added as one
// section row.
QWidget* padded(QLayout* layout)
{
    auto* widget = new QWidget;
    widget->setLayout(layout);
    layout->setContentsMargins(12, 8, 12, 8);
    return widget;
}

} // namespace

// True only for a valid URL without user info whose host is in APIConfig::localHosts().
bool AIEngineSection::isLocal(const APIConfig& config)
{
    // An address with a user name or password is never taken for this computer.
    const QUrl url(trimmedHorizontal(config.baseURL), QUrl::StrictMode);
    if (!url.isValid() || !url.userInfo().isEmpty())
        return false;
    return APIConfig::localHosts().contains(hostOf(config.baseURL));
}

QString AIEngineSection::shownAddress(const QString& address)
{
    const QUrl url(trimmedHorizontal(address), QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return address;
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

// Names who receives the lines: a preset's company, the cleaned address, or the CLI tool's
// company. nullopt means the lines stay on this computer or no receiver can be named.
std::optional<QString> AIEngineSection::destination(const AIEngine& engine, const APIConfig& config)
{
    switch (engine.kind()) {
    case AIEngine::Kind::onDevice:
        return std::nullopt;
    case AIEngine::Kind::api: {
        if (isLocal(config))
            return std::nullopt;
        if (const auto preset = config.preset())
            return preset->company;
        return shownAddress(config.baseURL);
    }
    case AIEngine::Kind::cli: {
        const auto tool = ExternalCLI::find(engine.toolID());
        if (!tool)
            return std::nullopt;
        return tool->company;
    }
    }
    // Reached only when kind() holds a value outside the enumerators.
    return std::nullopt;
}

// Only the on-device kind can be unusable; API and CLI engines always count as able to work here.
bool AIEngineSection::canWork(const AIEngine& engine, const LanguageModel* model)
{
    return engine.kind() != AIEngine::Kind::onDevice || (model && model->isAvailable());
}

bool AIEngineSection::onDeviceExists() const
{
    return m_environment.ai.model && m_environment.ai.model->isAvailable();
}

// The engine and API config start from what is stored in settings; edits change only these copies
// until they are stored.
AIEngineSection::AIEngineSection(QSettings& settings, SettingsEnvironment environment, QWidget* parent)
    : Form::Section(QStringLiteral("AI 엔진"), QString(), parent)
    , m_settings(settings)
    , m_environment(std::move(environment))
    , m_engine(AIEngine::current(settings))
    , m_config(APIConfig::current(settings))
{
    m_picker = new QComboBox;
    m_picker->setAccessibleName(QStringLiteral("다듬기·번역에 쓸 AI"));
    add(new Form::Row(QStringLiteral("다듬기·번역에 쓸 AI"), m_picker));
    // activated fires only on a user pick. refresh first resets the picker to m_engine, and choose
    // then applies the pick at once or after a dialog.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        const auto chosen = AIEngine::fromRawValue(m_picker->itemData(index).toString());
        // The picker shows the engine in force until a choice is confirmed.
        refresh();
        if (chosen)
            choose(*chosen);
    });

    m_onDeviceValue = new QLabel;
    m_onDeviceValue->setWordWrap(true);
    m_onDeviceRow = new Form::Row(QStringLiteral("온디바이스 AI"), m_onDeviceValue);
    add(m_onDeviceRow);

    m_setup = Form::note(QString());
    m_setup->setContentsMargins(12, 8, 12, 8);
    add(m_setup);

    m_serviceRows = new QWidget;
    auto* serviceColumn = new QVBoxLayout(m_serviceRows);
    serviceColumn->setContentsMargins(0, 0, 0, 0);
    serviceColumn->setSpacing(0);
    m_service = new QComboBox;
    m_service->setAccessibleName(QStringLiteral("서비스"));
    serviceColumn->addWidget(new Form::Row(QStringLiteral("서비스"), m_service));
    m_address = new QLineEdit;
    m_address->setAccessibleName(QStringLiteral("주소"));
    m_address->setMinimumWidth(260);
    auto* addressRow = new Form::Row(QStringLiteral("주소"));
    addressRow->values()->addWidget(m_address, 1);
    addressRow->expandValue();
    serviceColumn->addWidget(addressRow);
    m_model = new QLineEdit;
    m_model->setAccessibleName(QStringLiteral("모델"));
    m_model->setMinimumWidth(260);
    auto* modelRow = new Form::Row(QStringLiteral("모델"));
    modelRow->values()->addWidget(m_model, 1);
    modelRow->expandValue();
    serviceColumn->addWidget(modelRow);
    m_key = new QLineEdit;
    m_key->setAccessibleName(QStringLiteral("API 키"));
    m_key->setEchoMode(QLineEdit::Password);
    m_key->setMinimumWidth(260);
    auto* keyRow = new Form::Row(QStringLiteral("API 키"));
    keyRow->values()->addWidget(m_key, 1);
    keyRow->expandValue();
    serviceColumn->addWidget(keyRow);
    add(m_serviceRows);

    connect(m_service, &QComboBox::activated, this,
        [this](int index) { choosePreset(m_service->itemData(index).toString()); });
    // Address edits stay in memory until Return, a test or a confirmed dialog. refresh runs so the
    // service combo can switch to or from the "direct entry" item.
    connect(m_address, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_config.baseURL = text;
        refresh();
    });
    // Model edits are kept in memory only; they are stored together with the address.
    connect(m_model, &QLineEdit::textEdited, this, [this](const QString& text) { m_config.model = text; });
    // Return in either the address or the model field commits the whole config.
    connect(m_address, &QLineEdit::returnPressed, this, &AIEngineSection::submitAddress);
    connect(m_model, &QLineEdit::returnPressed, this, &AIEngineSection::submitAddress);
    connect(m_key, &QLineEdit::returnPressed, this, &AIEngineSection::submitKey);

    auto* testLayout = new QVBoxLayout;
    auto* testLine = new QHBoxLayout;
    m_test = new QPushButton(QStringLiteral("연결 확인"));
    m_progress = new QProgressBar;
    // A 0..0 range makes the bar an endless busy indicator.
    m_progress->setRange(0, 0);
    m_progress->setMaximumWidth(80);
    m_progress->setTextVisible(false);
    testLine->addWidget(m_test);
    testLine->addWidget(m_progress);
    testLine->addStretch(1);
    testLayout->addLayout(testLine);
    m_resultLabel = Form::note(QString());
    m_resultLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    testLayout->addWidget(m_resultLabel);
    m_testRow = padded(testLayout);
    add(m_testRow);
    connect(m_test, &QPushButton::clicked, this, &AIEngineSection::test);

    // fillPicker must come before refresh, because refresh looks up m_engine's item in the picker
    // model.
    fillPicker();
    refresh();
    // Read once here and after each change of ours: the secret store is a round trip away (and a
    // locked keyring may ask to be unlocked), so the page does not wait for it.
    readKeyStored();
}

QCoro::Task<> AIEngineSection::readKeyStored()
{
    if (!m_environment.ai.tokens)
        co_return;
    // The section may be destroyed while the key is being read, so self is checked before any
    // member is touched.
    QPointer<AIEngineSection> self(this);
    const QString key = co_await APIConfig::readKey(*m_environment.ai.tokens);
    if (!self)
        co_return;
    // Only whether a key exists is kept; the key itself is never held by the section.
    self->m_keyStored = !key.isEmpty();
    self->refresh();
}

// Probes on every show, so tools installed since the page was last open appear without a restart.
void AIEngineSection::showEvent(QShowEvent* event)
{
    Form::Section::showEvent(event);
    probe();
}

QCoro::Task<> AIEngineSection::probe()
{
    QPointer<AIEngineSection> self(this);
    QHash<QString, QString> found;
    // An injected installedTools is preferred; if neither source exists, found stays empty and
    // every CLI is listed as not installed.
    if (m_environment.installedTools)
        found = co_await m_environment.installedTools();
    else if (m_environment.ai.settings)
        found = co_await ExternalCLI::installed(m_environment.ai);
    if (self)
        self->setInstalled(found);
}

void AIEngineSection::setInstalled(const QHash<QString, QString>& found)
{
    m_installed = found;
    fillPicker();
    refresh();
}

void AIEngineSection::fillPicker()
{
    auto* model = new QStandardItemModel(m_picker);
    auto add = [&](const QString& text, const QString& raw, bool enabled) {
        auto* item = new QStandardItem(text);
        // The engine's raw value in UserRole is what refresh's findData and the picker's handler
        // read back.
        item->setData(raw, Qt::UserRole);
        item->setEnabled(enabled);
        model->appendRow(item);
    };
    auto header = [&](const QString& text) {
        auto* item = new QStandardItem(text);
        QFont font = item->font();
        font.setBold(true);
        item->setFont(font);
        // Headers carry no flags and no UserRole data, so they cannot be picked and findData never
        // matches them.
        item->setFlags(Qt::NoItemFlags);
        model->appendRow(item);
    };
    // Without an on-device model that entry is the choice of no engine at all.
    add(onDeviceExists() ? AIEngine::onDevice().name(m_settings) : QStringLiteral("고르지 않음"),
        AIEngine::onDevice().rawValue(), true);
    header(QStringLiteral("내 구독 (설치한 CLI)"));
    for (const ExternalCLI& tool : ExternalCLI::all()) {
        const bool found = m_installed.contains(tool.id);
        // Tools that are not installed stay listed but disabled, so the user can see what could be
        // used.
        add(found ? tool.name : tool.name + QStringLiteral(" · 설치 안 됨"), AIEngine::cli(tool.id).rawValue(), found);
        if (found)
            model->item(model->rowCount() - 1)
                ->setToolTip(shownLocation(m_installed.value(tool.id), m_environment.home));
    }
    header(QStringLiteral("API 키"));
    add(QStringLiteral("OpenAI 호환 API"), AIEngine::api().rawValue(), true);
    m_picker->setModel(model);
}

void AIEngineSection::refresh()
{
    // findData gives -1 when m_engine has no item, and index -1 clears the picker's selection.
    const int index = m_picker->findData(m_engine.rawValue());
    m_picker->setCurrentIndex(index);

    const bool onDevice = m_engine.kind() == AIEngine::Kind::onDevice;
    // none is true only for the on-device engine when no usable model exists.
    const bool none = !canWork(m_engine, m_environment.ai.model);
    m_onDeviceRow->setVisible(onDevice && !none);
    m_onDeviceValue->setText(QStringLiteral("사용 가능 (업무일지 '다듬기')"));

    const auto tool = m_engine.kind() == AIEngine::Kind::cli ? ExternalCLI::find(m_engine.toolID()) : std::nullopt;
    m_setup->setVisible(tool.has_value() || none);
    QString setup = tool ? tool->setup : QString();
    if (none)
        setup = QStringLiteral("이 컴퓨터에는 온디바이스 AI가 없습니다. 다듬기와 커밋 번역을 쓰려면 설치한 CLI나 "
                               "API 키 서비스를 고르세요.");
    // Which program runs, so that a tool found somewhere unexpected can be told apart.
    if (tool && m_installed.contains(tool->id))
        setup = QStringLiteral("찾은 위치: ") + shownLocation(m_installed.value(tool->id), m_environment.home)
            + QLatin1Char('\n') + setup;
    m_setup->setText(setup);

    const bool api = m_engine.kind() == AIEngine::Kind::api;
    m_serviceRows->setVisible(api);
    {
        // Signals are blocked so that clearing and refilling the combo does not act as a user
        // choice.
        const QSignalBlocker blocker(m_service);
        m_service->clear();
        for (const auto& preset : APIConfig::presets())
            m_service->addItem(preset.name, preset.id);
        const auto preset = m_config.preset();
        // The "direct entry" item exists only when the config matches no preset; its empty id is
        // then what findData selects.
        if (!preset)
            m_service->addItem(QStringLiteral("직접 입력"), QString());
        m_service->setCurrentIndex(m_service->findData(preset ? preset->id : QString()));
    }
    // setText is skipped when the text is equal, so the cursor of a field being typed in is not
    // moved.
    if (m_address->text() != m_config.baseURL)
        m_address->setText(m_config.baseURL);
    if (m_model->text() != m_config.model)
        m_model->setText(m_config.model);
    // A stored key is never shown again; the placeholder says that one is kept.
    m_key->setPlaceholderText(m_keyStored ? QStringLiteral("저장된 키가 있습니다 · 바꾸려면 새 키를 입력하세요")
                                          : QStringLiteral("키를 입력하고 Return"));

    // The test row is hidden for the on-device engine, since there is no connection to check.
    m_testRow->setVisible(!onDevice);
    m_test->setEnabled(!m_checking);
    m_progress->setVisible(m_checking);
    m_resultLabel->setVisible(m_result.has_value());
    m_resultLabel->setText(m_result.value_or(QString()));
    footer()->setText(footerText());
}

// Abbreviates a path under home with "~": for home "/home/a/", cleaned to "/home/a",
// "/home/a/bin/tool" shows as "~/bin/tool". A root home is skipped, because every path would
// match.
QString AIEngineSection::shownLocation(const QString& path, const QString& home)
{
    const QString folder = QDir::cleanPath(home);
    if (!home.isEmpty() && folder != QLatin1String("/") && path.startsWith(folder + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(folder.size());
    return path;
}

QString AIEngineSection::footerText() const
{
    // Reads the stored config, not m_config, so the footer names only a receiver that is actually
    // in force.
    const auto d = destination(m_engine, APIConfig::current(m_settings));
    if (d)
        return QStringLiteral("다듬기와 커밋 번역을 할 때 그 줄들이 ") + *d
            + QStringLiteral("로 전송됩니다. 기록 원본, 창 제목 목록, 주간보고 전체는 보내지 않습니다. 실패하면 원래 "
                             "문장을 그대로 둡니다.");
    if (!canWork(m_engine, m_environment.ai.model))
        return QStringLiteral("AI 엔진을 고르기 전에는 다듬기와 커밋 번역을 하지 않습니다. 업무 문장은 어디로도 "
                              "보내지 않습니다.");
    return QStringLiteral("다듬기와 커밋 번역을 이 컴퓨터 안에서 합니다. 업무 문장이 밖으로 나가지 않습니다.");
}

// On-device and local API choices apply at once; a non-local API and every CLI tool go through the
// confirmation dialog.
void AIEngineSection::choose(const AIEngine& engine)
{
    switch (engine.kind()) {
    case AIEngine::Kind::onDevice:
        apply({ engine, m_config, false });
        return;
    case AIEngine::Kind::api:
        if (isLocal(m_config))
            apply({ engine, m_config, false });
        else
            ask({ engine, m_config, false });
        return;
    case AIEngine::Kind::cli:
        ask({ engine, m_config, false });
        return;
    }
}

bool AIEngineSection::needsConfirmation(const APIConfig& config) const
{
    // Only the service in force sends lines; a new outside address for it is a new receiver.
    if (m_engine.kind() != AIEngine::Kind::api || isLocal(config))
        return false;
    return trimmedHorizontal(config.baseURL) != trimmedHorizontal(APIConfig::current(m_settings).baseURL);
}

// An id that matches no preset, such as the empty id of the direct-entry item, does nothing.
void AIEngineSection::choosePreset(const QString& id)
{
    for (const auto& preset : APIConfig::presets()) {
        if (preset.id != id)
            continue;
        // The new config takes only the preset's base URL and model.
        const APIConfig chosen { preset.baseURL, preset.model };
        if (needsConfirmation(chosen)) {
            // m_config is set before asking so the fields show the preset while the dialog is
            // open; cancel restores the stored one.
            m_config = chosen;
            refresh();
            ask({ m_engine, chosen, false });
            return;
        }
        storeConfig(chosen);
        return;
    }
}

void AIEngineSection::submitAddress()
{
    if (needsConfirmation(m_config)) {
        ask({ m_engine, m_config, false });
        return;
    }
    storeConfig(m_config);
}

// Writes only the API config; the engine in force stays as it is, and engineChanged still fires.
void AIEngineSection::storeConfig(const APIConfig& config)
{
    m_config = config;
    APIConfig::setCurrent(m_settings, config);
    refresh();
    Q_EMIT engineChanged();
}

void AIEngineSection::submitKey()
{
    storeKey();
}

// The write is handed to the token store at once, so a connection test started right after it
// reads the new key; the section follows when the store answers.
QCoro::Task<> AIEngineSection::storeKey()
{
    TokenStore* tokens = m_environment.ai.tokens;
    if (!tokens)
        co_return;
    QPointer<AIEngineSection> self(this);
    const QString typed = m_key->text();
    std::optional<QString> failed;
    try {
        if (typed.isEmpty())
            co_await tokens->removeInBackground(APIConfig::keyAccount);
        else
            co_await tokens->saveInBackground(typed.toUtf8(), APIConfig::keyAccount);
    } catch (const TokenStore::Failure& failure) {
        // A store failure is shown in the test result label, and the key field keeps the typed
        // text.
        failed = QStringLiteral("키를 저장하지 못했습니다: ") + failure.message();
    }
    if (!self)
        co_return;
    if (failed) {
        self->m_result = failed;
        self->refresh();
        co_return;
    }
    // Once kept, the key leaves the field (unless the user typed on meanwhile); the placeholder
    // says that one is stored.
    if (self->m_key->text() == typed)
        self->m_key->clear();
    // The store is read back so the placeholder reflects what it actually holds rather than what
    // was sent.
    const QString stored = co_await APIConfig::readKey(*tokens);
    if (!self)
        co_return;
    self->m_keyStored = !stored.isEmpty();
    self->refresh();
}

// If the address needs confirmation, thenTest makes confirm run the test after applying.
void AIEngineSection::test()
{
    if (needsConfirmation(m_config)) {
        ask({ m_engine, m_config, true });
        return;
    }
    storeConfig(m_config);
    // The field is empty while a stored key is kept out of sight: then the stored key is used.
    if (m_engine.kind() == AIEngine::Kind::api && !m_key->text().isEmpty())
        storeKey();
    runTest();
}

QCoro::Task<> AIEngineSection::runTest()
{
    QPointer<AIEngineSection> self(this);
    m_checking = true;
    refresh();
    // The engine is copied before awaiting so the check runs against the engine in force at the
    // click.
    const AIEngine engine = m_engine;
    QString answer;
    // An injected checkEngine is preferred and receives the engine's raw value; otherwise
    // ExternalAI::check is used.
    if (m_environment.checkEngine)
        answer = co_await m_environment.checkEngine(engine.rawValue());
    else if (m_environment.ai.settings)
        answer = co_await ExternalAI::check(m_environment.ai, engine);
    if (!self)
        co_return;
    m_result = answer;
    m_checking = false;
    refresh();
}

// Only one dialog counts at a time: an older one is deleted, and its finished handler returns
// early because m_dialog no longer points to it.
void AIEngineSection::ask(const Pending& pending)
{
    m_pending = pending;
    // The receiver name is empty when destination gives nullopt, so the title then names no
    // receiver.
    const QString d = destination(pending.engine, pending.config).value_or(QString());
    QString risk;
    if (pending.engine.kind() == AIEngine::Kind::cli) {
        if (const auto tool = ExternalCLI::find(pending.engine.toolID()))
            risk = QStringLiteral("\n\n구독 사용 한도를 함께 씁니다. ") + tool->risk;
    }
    QString name;
    if (pending.engine.kind() == AIEngine::Kind::api) {
        const auto preset = pending.config.preset();
        name = QStringLiteral("API 키 (") + (preset ? preset->name : QStringLiteral("OpenAI 호환"))
            + QStringLiteral(")");
    } else {
        name = pending.engine.name(m_settings);
    }
    if (m_dialog)
        m_dialog->deleteLater();
    const QString title = QStringLiteral("업무 문장을 ") + d + QStringLiteral("로 보냅니다");
    // open() shows the box window-modal and returns at once; the answer arrives through finished.
    auto* box = new QMessageBox(QMessageBox::Question, title, title, QMessageBox::NoButton, this);
    box->setInformativeText(QStringLiteral("'다듬기'와 영어 커밋 번역을 할 때 업무일지 줄이 ") + d
        + QStringLiteral(" 서버로 전송되고, 그 회사의 약관과 데이터 정책을 따릅니다. 회사 보안 규정을 확인하세요. ")
        + (onDeviceExists() ? QStringLiteral("언제든 온디바이스로 되돌릴 수 있습니다.")
                            : QStringLiteral("언제든 '고르지 않음'으로 되돌릴 수 있습니다."))
        + risk);
    QPushButton* action = box->addButton(name + QStringLiteral(" 쓰기"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
    box->setDefaultButton(action);
    connect(box, &QMessageBox::finished, this, [this, box, action](int) {
        if (m_dialog != box)
            return;
        if (box->clickedButton() == action)
            confirm();
        else
            cancel();
        box->deleteLater();
    });
    m_dialog = box;
    box->open();
}

void AIEngineSection::confirm()
{
    if (!m_pending)
        return;
    // The pending choice is copied because apply clears m_pending.
    const Pending pending = *m_pending;
    apply(pending);
    if (pending.thenTest) {
        if (m_engine.kind() == AIEngine::Kind::api && !m_key->text().isEmpty())
            storeKey();
        runTest();
    }
}

void AIEngineSection::cancel()
{
    m_pending = std::nullopt;
    // A new outside address that was not confirmed is not kept: the fields show the stored one.
    if (m_engine.kind() == AIEngine::Kind::api && needsConfirmation(m_config))
        m_config = APIConfig::current(m_settings);
    refresh();
}

// Stores both the config and the engine, then clears any pending choice and the previous test
// result, which described the earlier engine.
void AIEngineSection::apply(const Pending& pending)
{
    m_config = pending.config;
    APIConfig::setCurrent(m_settings, m_config);
    AIEngine::setCurrent(m_settings, pending.engine);
    m_engine = pending.engine;
    m_result = std::nullopt;
    m_pending = std::nullopt;
    refresh();
    Q_EMIT engineChanged();
}
