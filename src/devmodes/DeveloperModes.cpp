#include "devmodes/DeveloperModes.h"

#include "accounts/NetworkGate.h"
#include "accounts/TokenStore.h"
#include "ai/AIEngine.h"
#include "ai/AIPolish.h"
#include "devmodes/ReportFile.h"
#include "devmodes/S2.h"
#include "devmodes/Spike.h"
#include "selftest/Showcase.h"
#include "selftest/UITest.h"
#include "platform/LanguageModel.h"

#include "ui/Color.h"

#include "capture/Capture.h"
#include "capture/RecordingPolicy.h"
#include "core/EventStore.h"
#include "platform/StandIns.h"
#include "shell/MainView.h"
#include "ui/Windows.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPalette>
#include <QSaveFile>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

QByteArray header(const QString& title)
{
    return (QStringLiteral("# ") + title + QStringLiteral("\n\n") + QStringLiteral("- 시각: ")
        + QDateTime::currentDateTimeUtc().toString(Qt::ISODate) + QStringLiteral("\n"))
        .toUtf8();
}

void verify(Capture* capture, const QString& folder)
{
    const QList<ActivityEvent> events = capture->eventsSoFar();
    QByteArray markdown = header(QStringLiteral("verify"));
    markdown
        += QStringLiteral("- 저장소: %1\n- 오늘 이벤트: %2\n- 오늘 기록 시간(초): %3\n")
               .arg(capture->store() ? QStringLiteral("열림") : capture->lastError().value_or(QStringLiteral("없음")))
               .arg(events.size())
               .arg(qRound64(capture->recordedTime()))
               .toUtf8();
    const QByteArray html = "<!doctype html><meta charset=\"utf-8\"><pre>"
        + QString::fromUtf8(markdown).toHtmlEscaped().toUtf8() + "</pre>\n";
    if (ReportFile::writeOrSay(folder, QStringLiteral("verify.md"), markdown, "verify"))
        ReportFile::writeOrSay(folder, QStringLiteral("verify.html"), html, "verify");
}

// What the background polish run uses in the program: the stored engine choice with the system's
// model, keychain and request gate, real sleeps and the application's own windows.
S2::Environment s2Environment(const LaunchSettings& launch)
{
    struct Resources {
        QSettings settings;
        SystemLanguageModel model;
        std::unique_ptr<NetworkGate> gate;
    };
    auto resources = std::make_shared<Resources>();
    resources->gate = std::make_unique<NetworkGate>(APIConfig::gateRule(resources->settings));
    S2::Environment environment;
    environment.waitMinutes = launch.text(QStringLiteral("s2Wait")).value_or(QString()).toDouble();
    environment.polish = [resources](QStringList lines) -> QCoro::Task<QStringList> {
        AIContext context;
        context.settings = &resources->settings;
        context.model = &resources->model;
        context.tokens = &TokenStore::system();
        context.gate = resources->gate.get();
        auto task = AIPolish::polish(context, lines);
        const QStringList polished = co_await task;
        co_return polished;
    };
    environment.sleep = [](std::chrono::milliseconds wait) -> QCoro::Task<> {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(wait);
        co_await timer;
    };
    const ExperimentEnvironment system = Spike::completed({});
    environment.now = system.now;
    environment.continuousNanos = system.continuousNanos;
    environment.isActive = system.isActive;
    environment.visibleWindows = [] {
        int visible = 0;
        for (QWindow* window : QGuiApplication::topLevelWindows())
            visible += window->isVisible() ? 1 : 0;
        return visible;
    };
    return environment;
}

} // namespace

namespace DeveloperModes {

const QStringList& words()
{
    static const QStringList all { QStringLiteral("verify"), QStringLiteral("s3"), QStringLiteral("s2"),
        QStringLiteral("uitest"), QStringLiteral("translate"), QStringLiteral("updates"), QStringLiteral("signin"),
        QStringLiteral("accounts"), QStringLiteral("showcase"), QStringLiteral("updater") };
    return all;
}

std::optional<QString> match(const QString& mode)
{
    for (const QString& word : words()) {
        if (word == mode)
            return word;
    }
    return std::nullopt;
}

QString reportFile(const QString& word)
{
    static const QHash<QString, QString> files {
        { QStringLiteral("verify"), QStringLiteral("verify.md") },
        { QStringLiteral("s3"), QStringLiteral("S3-결과.md") },
        { QStringLiteral("s2"), QStringLiteral("s2-background.md") },
        { QStringLiteral("uitest"), QStringLiteral("uitest.md") },
        { QStringLiteral("translate"), QStringLiteral("translate.md") },
        { QStringLiteral("updates"), QStringLiteral("updates.md") },
        { QStringLiteral("signin"), QStringLiteral("signin.md") },
        { QStringLiteral("accounts"), QStringLiteral("accounts.md") },
        { QStringLiteral("showcase"), QStringLiteral("main-light.png") },
        { QStringLiteral("updater"), QStringLiteral("updater.md") },
    };
    return files.value(word);
}

QCoro::Task<> run(QString mode, Capture* capture, LaunchSettings launch)
{
    const QString outputDir = Spike::outputDir(launch);
    const std::optional<QString> word = match(mode);
    if (!word) {
        auto task = Spike::run(mode, outputDir);
        co_await task;
    } else if (word == QLatin1String("verify")) {
        verify(capture, outputDir);
    } else if (word == QLatin1String("s2")) {
        auto task = S2::run(outputDir, s2Environment(launch));
        co_await task;
    } else if (word == QLatin1String("showcase")) {
        auto task = Showcase::run(outputDir);
        co_await task;
    } else if (word == QLatin1String("uitest")) {
        auto task = UITest::run(outputDir);
        co_await task;
    } else {
        const QByteArray name = word->toUtf8();
        ReportFile::writeOrSay(outputDir, reportFile(*word), header(*word), name.constData());
    }
}

} // namespace DeveloperModes
