/*
 * Runs the small developer probes that each produce one report text: a translation check, an
 * updater information check, an update notice check and a sign-in check. Each report coroutine
 * gets the outside world through an environment or function parameters. It waits in 500 ms steps
 * through pause, up to a fixed limit. Each run awaits its report before writing the file into the
 * output folder. Updater objects made for a probe go to release, which deletes them or leaves them
 * to the application depending on whether a check is still under way.
 */
#include "devmodes/Probes.h"

#include "accounts/NetworkGate.h"
#include "devmodes/ReportFile.h"

#include <QCoreApplication>
#include <QNetworkRequest>
#include <QPointer>

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <stdexcept>
#include <typeinfo>

namespace {

QCoro::Task<> pause(const ProbeSleep& sleep, std::chrono::milliseconds duration)
{
    // With no sleep function the pause ends at once, so every polling loop below finishes
    // immediately without waiting.
    if (sleep)
        co_await sleep(duration);
}

QString orDash(const QString& text)
{
    // Empty text becomes "-" so report fields never appear blank.
    return text.isEmpty() ? QStringLiteral("-") : text;
}

QString utcSeconds(const QDateTime& at)
{
    // Converted to UTC first, then written to whole seconds with a trailing Z.
    return at.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

// A check that is still running when the probe ends keeps its updater alive until the application
// is gone; one that has finished lets it go at once.
void release(QObject* object, bool busy)
{
    if (!busy) {
        delete object;
        return;
    }
    // Without an application instance the busy object is neither deleted nor reparented.
    if (QCoreApplication::instance())
        object->setParent(QCoreApplication::instance());
}

} // namespace

namespace TranslateProbe {

QStringList lines(const QString& text)
{
    // Lines are separated by '|' and empty pieces dropped: "a||b|" gives two lines, an empty text
    // gives none.
    return text.split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

QCoro::Task<QString> report(QString text, Translate translate)
{
    QStringList report { QStringLiteral("# 번역 확인"), QString() };
    for (const QString& line : lines(text)) {
        QString result;
        // Lines are translated one after another; a failing line is marked and the rest still run.
        try {
            auto task = translate(line);
            result = co_await task;
        } catch (const std::exception&) {
            result = QStringLiteral("(실패)");
        }
        // Each entry is the source line, then its result on an indented arrow line.
        report << QStringLiteral("- ") + line + QStringLiteral("\n  → ") + result;
    }
    co_return report.join(QLatin1Char('\n'));
}

QCoro::Task<> run(QString outputDir, QString text, Translate translate)
{
    auto task = report(std::move(text), std::move(translate));
    const QString result = co_await task;
    ReportFile::writeInto(outputDir, QStringLiteral("translate.md"), result.toUtf8());
}

} // namespace TranslateProbe

namespace UpdaterProbe {

QString name()
{
    return QStringLiteral("Updater");
}

Updater::Fetch feedFetch(const QUrl& feed, QNetworkAccessManager* transport)
{
    // Admits only https requests to the feed's host on the feed's port, using 443 when either URL
    // gives no port. A feed that is invalid or has no host admits nothing. The gate is parented to
    // the application, so it lives until the application ends.
    auto* gate = new NetworkGate(
        [feed](const QUrl& url) {
            return feed.isValid() && !feed.host().isEmpty() && url.scheme() == QLatin1String("https")
                && url.host() == feed.host() && url.port(443) == feed.port(443);
        },
        transport, QCoreApplication::instance());
    // The gate is held through a QPointer, so a fetch after the gate is destroyed yields nothing
    // instead of touching a deleted object.
    return [gate = QPointer<NetworkGate>(gate)](QUrl url) -> QCoro::Task<std::optional<QByteArray>> {
        if (!gate)
            co_return std::nullopt;
        try {
            auto task = gate->get(QNetworkRequest(url));
            const NetworkGate::Response response = co_await task;
            // Only status 200 returns the body; other statuses and thrown errors both give
            // std::nullopt.
            if (response.status == 200)
                co_return response.body;
        } catch (const std::exception&) { }
        co_return std::nullopt;
    };
}

QString resultText(const UpdateController::Information& information)
{
    // A found update wins over the other cases. An up-to-date answer still shows the error text in
    // parentheses, and anything else is reported as stopped with that error.
    if (information.found)
        return QStringLiteral("업데이트 있음: ") + information.found->displayVersion + QStringLiteral(" (빌드 ")
            + information.found->version + QStringLiteral(")");
    if (information.upToDate)
        return QStringLiteral("최신 버전 (") + information.error + QStringLiteral(")");
    return QStringLiteral("중단: ") + information.error;
}

QCoro::Task<QString> report(Updater::Configuration configuration, Environment environment)
{
    const bool configured = Updater::isConfigured(configuration.publicKey);
    // Only the information check runs: no schedule, no download, no window.
    auto* controller = new UpdateController(configuration);
    // Shared with the slot, so the answer can arrive while the coroutine waits and is seen on the
    // next poll.
    auto result = std::make_shared<std::optional<QString>>();
    QCoro::connect(controller->updateInformation(), controller,
        [result](const UpdateController::Information& information) { *result = resultText(information); });
    // At most 60 waits of 500 ms, 30 seconds; once an answer is recorded, the remaining iterations
    // skip their pause.
    for (int poll = 0; poll < 60; ++poll) {
        if (!*result)
            co_await pause(environment.sleep, std::chrono::milliseconds(500));
    }
    const QUrl feed = controller->feedUrl();
    // User info is removed from the feed URL before it goes into the report; an empty feed shows
    // as "-".
    QString text = QStringLiteral("# ") + name() + QStringLiteral(" 점검 (") + utcSeconds(environment.now())
        + QStringLiteral(")\n\n- 피드: ")
        + (feed.isEmpty() ? QStringLiteral("-") : feed.adjusted(QUrl::RemoveUserInfo).toString())
        + QStringLiteral("\n- 공개키 있음: ") + (configured ? QStringLiteral("true") : QStringLiteral("false"))
        + QStringLiteral("\n- 이 앱: ") + orDash(environment.version) + QStringLiteral(" (빌드 ")
        + orDash(environment.build) + QStringLiteral(")\n- 결과: ")
        + result->value_or(QStringLiteral("30초 안에 응답 없음")) + QStringLiteral("\n");
    // No answer means the check may still be running, so the controller is kept alive rather than
    // deleted.
    release(controller, !*result);
    co_return text;
}

QCoro::Task<> run(QString outputDir, Updater::Configuration configuration, Environment environment)
{
    auto task = report(std::move(configuration), std::move(environment));
    const QString text = co_await task;
    ReportFile::write(outputDir, name().toLower() + QStringLiteral(".md"), text.toUtf8());
}

} // namespace UpdaterProbe

namespace UpdateNoticeProbe {

Updater::Configuration withoutInstalling(Updater::Configuration configuration)
{
    // Clears the install path and the activate, ask, inform and relaunch callbacks, and reports
    // the application as never in focus.
    configuration.installPath.clear();
    configuration.activate = nullptr;
    configuration.ask = nullptr;
    configuration.inform = nullptr;
    configuration.relaunch = nullptr;
    configuration.inFocus = [] { return false; };
    return configuration;
}

QCoro::Task<QString> report(Updater::Configuration configuration, Environment environment)
{
    const bool configured = Updater::isConfigured(configuration.publicKey);
    auto* updater = new Updater(withoutInstalling(std::move(configuration)));
    auto recorded = std::make_shared<std::optional<QString>>();
    // Each announcement overwrites the last, noting whether the version was only found or already
    // downloaded.
    updater->announce = [recorded](const QString& version, bool readyToInstall) {
        *recorded = version + QStringLiteral(" (")
            + (readyToInstall ? QStringLiteral("내려받음, 설치만 남음") : QStringLiteral("찾음")) + QStringLiteral(")");
    };
    updater->start();
    // Waits four seconds after start before asking for a background check whose result is dropped;
    // the announcement is what the probe watches.
    co_await pause(environment.sleep, std::chrono::seconds(4));
    if (UpdateController* controller = updater->controller())
        QCoro::connect(controller->checkInBackground(), controller, [] {});
    // Up to 120 waits of 500 ms, one minute, with the pauses skipped once announce has run.
    for (int poll = 0; poll < 120; ++poll) {
        if (!*recorded)
            co_await pause(environment.sleep, std::chrono::milliseconds(500));
    }
    // The check interval is printed in whole seconds, so integer division drops any leftover
    // milliseconds.
    const QStringList lines {
        QStringLiteral("# 업데이트 알림 확인"),
        QStringLiteral("- 이 앱: ") + orDash(environment.version) + QStringLiteral(" (빌드 ")
            + orDash(environment.build) + QStringLiteral("), 공개키 ")
            + (configured ? QStringLiteral("true") : QStringLiteral("false")),
        QStringLiteral("- 자동 확인: ") + (configured ? QStringLiteral("true") : QStringLiteral("false"))
            + QStringLiteral(", 간격 ") + QString::number(UpdateController::checkIntervalMs / 1000)
            + QStringLiteral("초"),
        QStringLiteral("- 메뉴에 보일 새 버전: ") + updater->availableVersion().value_or(QStringLiteral("없음"))
            + (updater->isReadyToInstall() ? QStringLiteral(" · 설치하고 다시 시작") : QString()),
        QStringLiteral("- 알림 보냄: ") + recorded->value_or(QStringLiteral("안 보냄")),
    };
    // The updater is kept alive only when it has a controller that cannot start a check now;
    // otherwise it is deleted here.
    release(updater, updater->controller() && !updater->controller()->canCheckForUpdates());
    co_return lines.join(QLatin1Char('\n'));
}

QCoro::Task<> run(QString outputDir, Updater::Configuration configuration, Environment environment)
{
    auto task = report(std::move(configuration), std::move(environment));
    const QString text = co_await task;
    ReportFile::writeInto(outputDir, QStringLiteral("updates.md"), text.toUtf8());
}

} // namespace UpdateNoticeProbe

namespace SignInProbe {

QString plainText(const std::exception& error)
{
    // The exception's dynamic type name is demangled when that succeeds and used raw otherwise;
    // the result reads like std::runtime_error("no sign-in").
    int status = 0;
    const char* mangled = typeid(error).name();
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const QString type = QString::fromUtf8(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    return type + QStringLiteral("(\"") + QString::fromUtf8(error.what()) + QStringLiteral("\")");
}

QCoro::Task<QString> report(Environment environment)
{
    // An unset service means google. At the choice below only "slack" picks Slack, so any other
    // text connects Google while the report still names the service as given.
    const QString service = environment.service.value_or(QStringLiteral("google"));
    if (environment.showWindow)
        environment.showWindow();
    auto outcome = std::make_shared<std::optional<QString>>();
    const Connect connect = service == QLatin1String("slack") ? environment.slack : environment.google;
    // The sign-in runs beside the waits below; an outcome that comes after the report is lost.
    auto signIn = [](Connect connect, std::shared_ptr<std::optional<QString>> outcome) -> QCoro::Task<> {
        try {
            // A missing connect function ends as an error outcome rather than a wait until the
            // limit.
            if (!connect)
                throw std::runtime_error("no sign-in");
            auto task = connect();
            const QString name = co_await task;
            // Only the first outcome is kept; once the probe has copied it, a later one no longer
            // reaches the report.
            if (!*outcome)
                *outcome = QStringLiteral("연결됨: ") + name;
        } catch (const std::exception& error) {
            if (!*outcome)
                *outcome = QStringLiteral("오류: ") + plainText(error);
        }
    };
    auto* anchor = new QObject;
    // anchor receives the finished sign-in and deletes itself then, so it outlives this coroutine
    // if the sign-in is still running when the report returns.
    QCoro::connect(signIn(connect, outcome), anchor, [anchor] { anchor->deleteLater(); });
    // The sign-in gets the main thread only while the probe waits, so one wait always happens.
    for (int wait = 0; wait < 40 && (wait == 0 || !*outcome); ++wait)
        co_await pause(environment.sleep, std::chrono::milliseconds(500));
    // What the sign-in came to by now is the outcome; ending it afterwards changes nothing here.
    const std::optional<QString> result = *outcome;
    // Cancel is called only when nothing came back within the 40 waits of 500 ms, 20 seconds.
    if (!result && environment.cancel)
        environment.cancel();
    co_return service + QStringLiteral(": ")
        + result.value_or(QStringLiteral("20초 동안 끝나지 않음(시트가 열려 기다리는 중)")) + QStringLiteral("\n");
}

QCoro::Task<> run(QString outputDir, Environment environment)
{
    auto task = report(std::move(environment));
    const QString text = co_await task;
    ReportFile::writeInto(outputDir, QStringLiteral("signin.md"), text.toUtf8());
}

} // namespace SignInProbe
