/*
 * Builds the settings list of online accounts: an Atlassian row driven by the shared sign-in
 * state, one WebAccountRow for each web account the environment lists, a fixed Figma row and,
 * last, one error line. Each row shows or hides its widgets in a refresh method that works out
 * from a few flags which of them appear. The Atlassian part refreshes on the sign-in state's three
 * signals and on the capture controller's account-error signal. A web row first reads its stored
 * connection name in the background, then lets the user connect, cancel or disconnect, and after a
 * successful sign-in it calls back so the capture controller fetches the accounts.
 */
#include "AccountsList.h"

#include "accounts/AccountServices.h"
#include "accounts/AtlassianSignInState.h"
#include "accounts/OAuth.h"
#include "capture/Capture.h"
#include "ui/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QProgressBar* smallProgress()
{
    auto* progress = new QProgressBar;
    // A range of 0 to 0 makes the bar a busy indicator with no value, since the browser sign-in
    // has no known length.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(60, 10);
    return progress;
}

QPushButton* smallButton(const QString& text)
{
    auto* button = new QPushButton(text);
    // A step below the body text; the program's fonts are sized in pixels, so no point size to scale.
    button->setFont(TextStyle::sized(12));
    return button;
}

} // namespace

// Availability is worked out once, here: true only when a connect function exists and isAvailable
// exists and returns true; nothing checks it again later.
WebAccountRow::WebAccountRow(SettingsEnvironment::WebAccount account, std::function<void()> connected, QWidget* parent)
    : Form::Row(account.title, nullptr, parent)
    , m_account(std::move(account))
    , m_connected(std::move(connected))
    , m_available(m_account.connect && m_account.isAvailable && m_account.isAvailable())
{
    m_detail = addSubtitle(m_account.detail);
    m_errorLine = Form::errorLine(QString());
    m_errorLine->setFont(m_detail->font());
    labels()->addWidget(m_errorLine);
    m_unavailable = Form::note(QStringLiteral("준비 중"));
    m_unavailable->setFont(TextStyle::body());
    m_unavailable->setWordWrap(false);
    m_unavailable->setToolTip(
        QStringLiteral("대표가 ") + m_account.title + QStringLiteral(" 앱 등록을 마치면 연결할 수 있습니다."));
    m_check = Form::greenCheck(QString());
    // The check widget from Form::greenCheck holds the icon label and then the text label, so the
    // last QLabel child is the text that refresh fills with the connected name.
    m_checkText = m_check->findChildren<QLabel*>().last();
    m_disconnect = smallButton(QStringLiteral("연결 끊기"));
    m_progress = smallProgress();
    // The sign-in waits for the browser; one the user gave up on there is ended here.
    m_cancel = smallButton(QStringLiteral("취소"));
    m_connect = new QPushButton(QStringLiteral("연결하기"));
    // All six widgets sit in the value area at once; refresh decides which of them are visible.
    for (QWidget* widget : { static_cast<QWidget*>(m_unavailable), m_check, static_cast<QWidget*>(m_disconnect),
             static_cast<QWidget*>(m_progress), static_cast<QWidget*>(m_cancel), static_cast<QWidget*>(m_connect) })
        values()->addWidget(widget);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_account.cancel)
            m_account.cancel();
    });
    connect(m_connect, &QPushButton::clicked, this, [this] { startConnecting(); });
    // Clearing m_reading makes a stored-name read still in flight drop its result, so a late read
    // cannot bring back the name just cleared.
    connect(m_disconnect, &QPushButton::clicked, this, [this] {
        if (m_account.disconnect)
            m_account.disconnect();
        m_connectedName = std::nullopt;
        m_reading = false;
        refresh();
    });
    refresh();
    // Started without being awaited: the coroutine runs up to its first suspension and the
    // constructor goes on.
    readConnectedName();
}

// While m_reading is true refresh hides the connect button, so no sign-in can start before the
// stored state is known; without a connectedName function the row goes straight to the
// not-connected state.
QCoro::Task<> WebAccountRow::readConnectedName()
{
    if (!m_account.connectedName)
        co_return;
    // The row can be destroyed while the read is suspended, so after the co_await only the guarded
    // pointer is used.
    QPointer<WebAccountRow> self(this);
    m_reading = true;
    refresh();
    auto reading = m_account.connectedName();
    const std::optional<QString> name = co_await reading;
    // A sign-in or a disconnect that ended meanwhile knows better than this read.
    if (!self || !self->m_reading)
        co_return;
    self->m_reading = false;
    self->m_connectedName = name;
    self->refresh();
}

QCoro::Task<> WebAccountRow::startConnecting()
{
    // Returns at once when the account is unavailable, a sign-in is already running or there is no
    // connect function, so a second click cannot start a second sign-in.
    if (!m_available || m_connecting || !m_account.connect)
        co_return;
    QPointer<WebAccountRow> self(this);
    m_connecting = true;
    m_error = std::nullopt;
    refresh();
    // The sign-in goes on when the page closes: the connection is stored and the tasks fetched.
    const auto account = m_account;
    const auto connected = m_connected;
    try {
        const QString name = co_await account.connect();
        if (self) {
            self->m_connectedName = name;
            // Dropping m_reading makes a stored-name read that is still pending discard its older
            // result.
            self->m_reading = false;
        }
        if (connected)
            connected();
    } catch (const AccountCancelled&) {
        // The user closed the sign-in: nothing to report.
    } catch (const std::exception& error) {
        const QString description = QString::fromUtf8(error.what());
        qCCritical(accountsLog, "%s 연결 실패: %s", qUtf8Printable(account.title), qUtf8Printable(description));
        if (self) {
            // An AccountError supplies its own description for the row; any other exception shows
            // its what() text. Both are logged with the full text.
            const auto* accountError = dynamic_cast<const AccountError*>(&error);
            self->m_error
                = QStringLiteral("연결하지 못했습니다: ") + (accountError ? accountError->description() : description);
        }
    }
    // A cancelled sign-in ends here with no error, since m_error was cleared when the attempt
    // began.
    if (!self)
        co_return;
    m_connecting = false;
    refresh();
}

void WebAccountRow::refresh()
{
    // The failure stands in place of the detail line until the next attempt.
    m_detail->setVisible(!m_error);
    m_errorLine->setVisible(m_error.has_value());
    m_errorLine->setText(m_error.value_or(QString()));
    // A name counts only for an available account; an unavailable one shows "준비 중" alone.
    const bool connected = m_available && m_connectedName.has_value();
    m_unavailable->setVisible(!m_available);
    m_check->setVisible(connected);
    m_checkText->setText(m_connectedName.value_or(QString()));
    m_disconnect->setVisible(connected);
    // Example: available, no name, connecting shows the progress bar and, if a cancel function
    // exists, the cancel button. Available, no name, not connecting but still reading shows
    // nothing in the value area.
    m_progress->setVisible(m_available && !connected && m_connecting);
    m_cancel->setVisible(m_available && !connected && m_connecting && m_account.cancel);
    m_connect->setVisible(m_available && !connected && !m_connecting && !m_reading);
}

// The three Atlassian handles come from the environment; with no sign-in state the row always
// offers "연결하기", and clicking it does nothing.
AccountsList::AccountsList(Capture* capture, const SettingsEnvironment& environment, QWidget* parent)
    : QWidget(parent)
    , m_capture(capture)
    , m_atlassian(environment.atlassian)
    , m_cancelAtlassian(environment.cancelAtlassian)
    , m_forgetAtlassian(environment.forgetAtlassian)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* atlassian = new Form::Row(QStringLiteral("Jira · Confluence"));
    atlassian->addSubtitle(QStringLiteral("내가 업데이트한 이슈, 오늘 만든 페이지"));
    m_atlassianSite = Form::greenCheck(QString());
    m_atlassianSiteText = m_atlassianSite->findChildren<QLabel*>().last();
    m_atlassianDisconnect = smallButton(QStringLiteral("연결 끊기"));
    m_atlassianWaiting = new QWidget;
    auto* waiting = new QHBoxLayout(m_atlassianWaiting);
    waiting->setContentsMargins(0, 0, 0, 0);
    waiting->addWidget(smallProgress());
    auto* browser = Form::note(QStringLiteral("브라우저에서 로그인하세요"));
    browser->setFont(TextStyle::body());
    browser->setWordWrap(false);
    waiting->addWidget(browser);
    m_atlassianCancel = smallButton(QStringLiteral("취소"));
    waiting->addWidget(m_atlassianCancel);
    m_atlassianConnect = new QPushButton(QStringLiteral("연결하기"));
    atlassian->values()->addWidget(m_atlassianSite);
    atlassian->values()->addWidget(m_atlassianDisconnect);
    atlassian->values()->addWidget(m_atlassianWaiting);
    atlassian->values()->addWidget(m_atlassianConnect);
    column->addWidget(atlassian);
    connect(m_atlassianConnect, &QPushButton::clicked, this, [this] {
        if (m_atlassian)
            m_atlassian->connectAccount();
    });
    connect(m_atlassianCancel, &QPushButton::clicked, this, [this] {
        if (m_cancelAtlassian)
            m_cancelAtlassian();
    });
    connect(m_atlassianDisconnect, &QPushButton::clicked, this, [this] {
        if (m_forgetAtlassian)
            m_forgetAtlassian();
        if (m_atlassian) {
            m_atlassian->setSite(std::nullopt);
            m_atlassian->setConnectError(std::nullopt);
        }
        refresh();
    });

    for (const auto& account : environment.webAccounts) {
        // Each web row's success callback holds its own copy of the guarded capture pointer, so a
        // capture controller that is gone is skipped.
        auto* row = new WebAccountRow(account, [capture = m_capture] {
            if (capture)
                capture->fetchAccounts();
        });
        m_webRows.append(row);
        column->addWidget(row);
    }

    auto* figma = new Form::Row(QStringLiteral("Figma"));
    figma->addSubtitle(QStringLiteral("창 제목과 브라우저 주소로 파일 이름을 압니다. 로그인 없음"));
    figma->values()->addWidget(Form::greenCheck(QStringLiteral("자동")));
    column->addWidget(figma);

    m_error = Form::errorLine(QString());
    m_error->setContentsMargins(12, 4, 12, 8);
    column->addWidget(m_error);

    // Any change to the site, the connecting flag or the connect error re-runs refresh.
    if (m_atlassian) {
        for (auto signal : { &AtlassianSignInState::siteChanged, &AtlassianSignInState::connectingChanged,
                 &AtlassianSignInState::connectErrorChanged })
            connect(m_atlassian, signal, this, &AccountsList::refresh);
    }
    if (m_capture)
        connect(m_capture, &Capture::accountErrorChanged, this, &AccountsList::refresh);
    refresh();
}

void AccountsList::refresh()
{
    const std::optional<QString> site = m_atlassian ? m_atlassian->site() : std::nullopt;
    const bool connecting = m_atlassian && m_atlassian->connecting();
    m_atlassianSite->setVisible(site.has_value());
    m_atlassianSiteText->setText(site.value_or(QString()));
    m_atlassianDisconnect->setVisible(site.has_value());
    // The waiting line with its cancel button shows only while connecting and no site is known
    // yet.
    m_atlassianWaiting->setVisible(!site && connecting);
    m_atlassianConnect->setVisible(!site && !connecting);
    // The Atlassian connect error wins over the capture controller's account error; only one of
    // them is shown. Web rows show their failures in their own rows.
    std::optional<QString> error = m_atlassian ? m_atlassian->connectError() : std::nullopt;
    if (!error && m_capture)
        error = m_capture->accountError();
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
}
