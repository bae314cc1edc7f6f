/*
 * Runs the developer modes and writes their reports. run matches the mode text against the known
 * words and picks the report's file name. It then writes the verify summary, renders the showcase
 * screenshots, or writes a titled header as the whole report. Every text report goes through
 * writeReport, which creates a private folder and replaces the file only when it was written
 * completely. Any text that matches no word runs as an experiment, named "spike", under a file
 * name cut down to safe characters.
 */
#include "shell/DeveloperModes.h"

#include "ui/Color.h"

#include "capture/Capture.h"
#include "capture/RecordingPolicy.h"
#include "core/EventStore.h"
#include "platform/PlatformFakes.h"
#include "shell/MainView.h"
#include "ui/Windows.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPalette>
#include <QSaveFile>
#include <QStyle>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Writes one file of a mode's report, readable by the user alone; false (after telling why on
// standard output, as developers read it there) when it could not be written.
bool writeReport(const QString& folder, const QString& name, const QByteArray& bytes, const char* mode)
{
    QString error;
    // When the folder cannot be made, nothing is written and the error is printed below.
    if (!EventStore::makePrivateFolder(folder)) {
        error = QStringLiteral("폴더를 만들지 못했습니다: ") + folder;
    } else {
        QSaveFile file(QDir(folder).filePath(name));
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // or short write leaves any earlier report in place. A write that returns fewer bytes than
        // given counts as a failure.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            error = file.errorString();
        else
            QFile::setPermissions(QDir(folder).filePath(name), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    if (error.isEmpty())
        return true;
    // The mode's name comes first, and the flush makes the line appear even if the program quits
    // right after.
    std::printf("%s write failed: %s\n", mode, qPrintable(error));
    std::fflush(stdout);
    return false;
}

QByteArray header(const QString& title)
{
    // The time is UTC in ISO 8601 form.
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
    // The HTML copy wraps the escaped Markdown in a pre block, so a "<" in a window title shows as
    // text.
    const QByteArray html = "<!doctype html><meta charset=\"utf-8\"><pre>"
        + QString::fromUtf8(markdown).toHtmlEscaped().toUtf8() + "</pre>\n";
    // The HTML copy is written only after the Markdown succeeded, so one failure is reported once.
    if (writeReport(folder, QStringLiteral("verify.md"), markdown, "verify"))
        writeReport(folder, QStringLiteral("verify.html"), html, "verify");
}

// The main window over an empty in-memory day, in the light and the dark palette.
void showcase(const QString& folder)
{
    // Settings and data live in a temporary folder that is removed when the function ends. Fakes
    // take the platform's place, with no accounts and no file watching, so the user's own data is
    // not read.
    QTemporaryDir data;
    CaptureEnvironment environment;
    QSettings settings(data.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    environment.settings = &settings;
    environment.front = std::make_shared<FakeFrontWindow>();
    environment.idle = std::make_shared<FakeIdleMonitor>();
    environment.session = std::make_shared<FakeSessionEvents>();
    environment.hotKey = [] { return std::make_unique<FakeHotKey>(); };
    environment.accounts = QList<CaptureAccountSource> {};
    environment.dataFolder = data.path();
    environment.watchFiles = false;
    // Any exception, including the failed PNG save thrown below, ends in an error report; an image
    // already saved stays.
    try {
        Capture capture(EventStore::inMemory(), false, environment);
        const QPalette light = QApplication::style()->standardPalette();
        const QPalette dark = Color::darkPalette();
        for (const auto& [name, palette] :
            { std::pair { QStringLiteral("light"), light }, std::pair { QStringLiteral("dark"), dark } }) {
            // The view is a child of the holder, so it takes the holder's palette and is deleted
            // with it at the end of each pass.
            QWidget holder;
            holder.setPalette(palette);
            auto* view
                = new MainView(&capture, nullptr, nullptr, Screen::daily, PageFactories::standard(), {}, &holder);
            view->resize(960, 700);
            holder.resize(960, 700);
            // The folder is made again before each save. Its result is not checked; a failure
            // shows up as a failed save.
            EventStore::makePrivateFolder(folder);
            if (!view->grab().save(QDir(folder).filePath(QStringLiteral("showcase-main-%1.png").arg(name))))
                throw std::runtime_error("PNG 파일을 쓰지 못했습니다");
        }
    } catch (const std::exception& error) {
        writeReport(folder, QStringLiteral("showcase-error.txt"), QByteArray(error.what()) + '\n', "showcase");
    }
}

} // namespace

QString Spike::outputDir(const LaunchSettings& settings)
{
    // An empty spikeOutput counts as unset.
    if (const auto given = settings.text(QStringLiteral("spikeOutput")); given && !given->isEmpty())
        return *given;
    return QDir(EventStore::directory()).filePath(QStringLiteral("spikes"));
}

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
    // The comparison is exact and case-sensitive, so "Verify" matches nothing.
    for (const QString& word : words()) {
        if (word == mode)
            return word;
    }
    return std::nullopt;
}

QString reportFile(const QString& mode)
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
        { QStringLiteral("showcase"), QStringLiteral("showcase-main-light.png") },
        { QStringLiteral("updater"), QStringLiteral("updater.md") },
    };
    // A known mode gets its fixed name; showcase's report is its light screenshot.
    if (const auto word = match(mode))
        return files.value(*word);
    QString safe;
    // Only ASCII letters, digits, "-" and "_" are kept. For example, "../x y" becomes
    // "spike-xy.md", and "가나" keeps nothing and falls back to "spike.md".
    for (const QChar c : mode) {
        if ((c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('-') || c == QLatin1Char('_'))
            safe += c;
    }
    return safe.isEmpty() ? QStringLiteral("spike.md") : QStringLiteral("spike-") + safe + QStringLiteral(".md");
}

QCoro::Task<> run(QString mode, Capture* capture, QString outputDir)
{
    const std::optional<QString> word = match(mode);
    const QString file = reportFile(mode);
    // An empty optional compares unequal to any text, so experiments fall through to the last
    // branch.
    if (word == QLatin1String("verify")) {
        verify(capture, outputDir);
    } else if (word == QLatin1String("showcase")) {
        showcase(outputDir);
    } else {
        // The flag is set before the report is written and is never cleared here.
        if (word == QLatin1String("uitest"))
            UITestFrames::enabled = true;
        // Experiments are titled "spike " plus the mode text, and their failures are printed as
        // "spike".
        const QString title = word ? *word : QStringLiteral("spike ") + mode;
        const QByteArray name = (word ? *word : QStringLiteral("spike")).toUtf8();
        writeReport(outputDir, file, header(title), name.constData());
    }
    // Every step above runs without suspending, so the task is finished by the time it is first
    // awaited.
    co_return;
}

} // namespace DeveloperModes
