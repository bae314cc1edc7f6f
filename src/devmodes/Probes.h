#pragma once

#include "core/Clock.h"
#include "shell/UpdateController.h"
#include "shell/Updater.h"

#include <QCoro/QCoroTask>
#include <QObject>

class QNetworkAccessManager;
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// Waits on a clock that only moves forward; tests hand in one that returns at once.
using ProbeSleep = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

// The translation probe: each line given in "text" (separated by "|") with what the chosen
// engine's line translation makes of it, into translate.md.
namespace TranslateProbe {

using Translate = std::function<QCoro::Task<QString>(QString line)>;

// The lines of "text": split at every "|", empty pieces dropped, nothing trimmed.
QStringList lines(const QString& text);
// The report text, one translation awaited at a time; a failed one marks only its own entry.
QCoro::Task<QString> report(QString text, Translate translate);
// Writes translate.md into the folder when it is there; a failed write is ignored.
QCoro::Task<> run(QString outputDir, QString text, Translate translate);

} // namespace TranslateProbe

// The updater probe: asks our updater for update information once, without any window and
// without downloading anything, and records the feed, the signing key and the first answer.
namespace UpdaterProbe {

// The updater's name as the report heading shows it; the mode word is it in lower case.
QString name();

// Reads an HTTPS address through a request gate that admits the feed's own host only; nothing
// when the request fails or is not answered with 200. `transport` carries the admitted requests
// (the gate's own when null).
Updater::Fetch feedFetch(const QUrl& feed, QNetworkAccessManager* transport = nullptr);

// The report's result line for the updater's answer.
QString resultText(const UpdateController::Information& information);

struct Environment {
    Clock now;
    ProbeSleep sleep;
    QString version;
    QString build;
};

QCoro::Task<QString> report(Updater::Configuration configuration, Environment environment);
QCoro::Task<> run(QString outputDir, Updater::Configuration configuration, Environment environment);

} // namespace UpdaterProbe

// The update-notice probe: the application's update service as normal start-up runs it, with its
// announcement caught instead of posted, and a background check; what the popover would offer and
// whether a notice would have gone out, into updates.md.
namespace UpdateNoticeProbe {

struct Environment {
    ProbeSleep sleep;
    QString version;
    QString build;
};

// The service's configuration made safe for a probe: nothing may be installed or downloaded,
// no window asked, nothing relaunched.
Updater::Configuration withoutInstalling(Updater::Configuration configuration);

QCoro::Task<QString> report(Updater::Configuration configuration, Environment environment);
QCoro::Task<> run(QString outputDir, Updater::Configuration configuration, Environment environment);

} // namespace UpdateNoticeProbe

// The sign-in probe: one real web sign-in of Google Drive or Slack from a small window of its own,
// and its outcome, or that it was still waiting after twenty seconds, as one line in signin.md.
namespace SignInProbe {

using Connect = std::function<QCoro::Task<QString>()>;

struct Environment {
    // "service": exactly "slack" signs in to Slack, anything else (and nothing) to Google Drive.
    std::optional<QString> service;
    Connect google;
    Connect slack;
    ProbeSleep sleep;
    // Ends a sign-in still waiting for the browser when the probe stops waiting.
    std::function<void()> cancel;
    // Shows the probe's window and makes it the key window; none in tests.
    std::function<void()> showWindow;
};

// An error as a developer reads it: its type and its text.
QString plainText(const std::exception& error);

QCoro::Task<QString> report(Environment environment);
QCoro::Task<> run(QString outputDir, Environment environment);

} // namespace SignInProbe
