/*
 * Surveys how a fixed set of applications title their windows. For each one, report states whether
 * it runs and how many titled windows it has, then shows up to three titles with every letter and
 * digit masked, along with the project hint the recorder would take from each. report reads
 * everything through Environment's functions, so tests can supply their own; system builds the
 * real environment from the X11 window list and the desktop-entry index. The window list is read
 * once, on the first query, and shared by every function of that environment, so one report sees a
 * single snapshot.
 */
#include "devmodes/TitleSurvey.h"

#include "capture/ProjectHint.h"
#include "devmodes/ReportFile.h"
#include "platform/ApplicationIdentity.h"
#include "platform/X11ClientWindows.h"

#include <QRegularExpression>
#include <QSysInfo>

#include <memory>

// Pairs each display name with a bundle identifier, in report order. The display name is also what
// mask replaces in a title.
const QList<std::pair<QString, QString>>& S3::applications()
{
    static const QList<std::pair<QString, QString>> all {
        { QStringLiteral("Xcode"), QStringLiteral("com.apple.dt.Xcode") },
        { QStringLiteral("Figma"), QStringLiteral("com.figma.Desktop") },
        { QStringLiteral("Chrome"), QStringLiteral("com.google.Chrome") },
        { QStringLiteral("Safari"), QStringLiteral("com.apple.Safari") },
        { QStringLiteral("Slack"), QStringLiteral("com.tinyspeck.slackmacgap") },
        { QStringLiteral("Terminal"), QStringLiteral("com.apple.Terminal") },
        { QStringLiteral("VS Code"), QStringLiteral("com.microsoft.VSCode") },
        { QStringLiteral("Notion"), QStringLiteral("notion.id") },
    };
    return all;
}

QString S3::mask(const QString& title, const QString& displayName)
{
    // Matches a letter or digit unless a "}" follows it with no "{" in between, so the characters
    // inside an inserted "{...}" placeholder stay readable.
    static const QRegularExpression letterOrDigit(QStringLiteral("[\\p{L}\\p{N}](?![^{]*\\})"));
    QString masked = title;
    // The display name is replaced as a whole before any letter is masked. Example: "Notes 2 -
    // Foo" with display name "Foo" becomes "xxxxx x - {앱}".
    masked.replace(displayName, QStringLiteral("{앱}"));
    masked.replace(letterOrDigit, QStringLiteral("x"));
    return masked;
}

QString S3::report(const Environment& environment)
{
    QString text = QStringLiteral("# S3 결과: 앱별 창 제목 수집 (")
        + environment.now().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")) + QStringLiteral(")\n\n");
    text += QStringLiteral("- OS: ") + environment.osVersion + QStringLiteral("\n");
    text += QStringLiteral("- 창 제목 권한: ")
        + (environment.trusted() ? QStringLiteral("있음") : QStringLiteral("없음")) + QStringLiteral("\n\n");
    // Without a readable window list, the report stops after its header with advice to run again
    // in an X11 session.
    if (!environment.trusted()) {
        text += QStringLiteral(
            "권한이 없어 확인하지 못했다. 창 제목은 X11 세션에서만 읽을 수 있으니 X11 세션에서 다시 실행한다.\n");
        return text;
    }
    text += QStringLiteral(
        "제목은 글자를 x로 가렸다. 앱이 켜져 있고 창이 있어야 확인된다. 프로젝트 힌트는 기록기가 그 제목에서 "
        "뽑는 값이다.\n\n| 앱 | 상태 | 제목 형식(가림) | 프로젝트 힌트 |\n|-|-|-|-|\n");
    for (const auto& [name, bundleID] : applications()) {
        // An application with no running window is shown as installed or not installed, with empty
        // title and hint cells.
        const std::optional<qint64> pid = environment.running(bundleID);
        if (!pid) {
            text += QStringLiteral("| ") + name + QStringLiteral(" | ")
                + (environment.installed(bundleID) ? QStringLiteral("설치됨, 꺼져 있음") : QStringLiteral("설치 안 됨"))
                + QStringLiteral(" | | |\n");
            continue;
        }
        const QStringList titles = environment.windowTitles(*pid);
        const QString status = titles.isEmpty()
            ? QStringLiteral("제목 없음")
            : QStringLiteral("제목 있음 (") + QString::number(titles.size()) + QStringLiteral("개 창)");
        QStringList masked;
        QStringList hints;
        // Only the first three titles are masked and hinted, while the status counts all of them.
        for (const QString& title : titles.mid(0, 3)) {
            masked << QStringLiteral("`") + mask(title, name) + QStringLiteral("`");
            // A title with no project hint shows "-".
            hints << ProjectHint::from(bundleID, title).value_or(QStringLiteral("-"));
        }
        text += QStringLiteral("| ") + name + QStringLiteral(" | ") + status + QStringLiteral(" | ")
            + masked.join(QStringLiteral("<br>")) + QStringLiteral(" | ") + hints.join(QStringLiteral("<br>"))
            + QStringLiteral(" |\n");
    }
    return text;
}

void S3::run(const QString& outputDir, const Environment& environment)
{
    // A failed write is printed and counted by ReportFile; the returned flag is not used here.
    ReportFile::writeOrSay(outputDir, QStringLiteral("S3-결과.md"), report(environment).toUtf8(), "s3");
}

S3::Environment S3::system()
{
    // Reads the window list lazily and keeps the result, a failed read included, for as long as
    // this environment lives.
    struct Desktop {
        DesktopEntryIndex index;
        std::optional<QList<X11ClientWindows::Window>> windows;
        bool read = false;
        const std::optional<QList<X11ClientWindows::Window>>& list()
        {
            if (!read) {
                windows = X11ClientWindows::list(index);
                read = true;
            }
            return windows;
        }
    };
    auto desktop = std::make_shared<Desktop>();
    Environment environment;
    environment.now = systemClock();
    environment.osVersion = QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::kernelType()
        + QLatin1Char(' ') + QSysInfo::kernelVersion() + QStringLiteral(")");
    // Trusted means the window list could be read at all; an empty list still counts.
    environment.trusted = [desktop] { return desktop->list().has_value(); };
    // The first window of the application with a non-zero pid wins; windows whose pid is 0 are
    // skipped.
    environment.running = [desktop](const QString& bundleID) -> std::optional<qint64> {
        for (const auto& window : desktop->list().value_or(QList<X11ClientWindows::Window> {})) {
            if (window.application.bundleID == bundleID && window.pid != 0)
                return window.pid;
        }
        return std::nullopt;
    };
    environment.windowTitles = [desktop](qint64 pid) {
        QStringList titles;
        for (const auto& window : desktop->list().value_or(QList<X11ClientWindows::Window> {})) {
            // Windows with no title or an empty one are left out, so a running application can
            // show "제목 없음".
            if (window.pid == pid && window.title && !window.title->isEmpty())
                titles << *window.title;
        }
        return titles;
    };
    // Installed means a desktop entry exists for the identifier, whether or not the application
    // runs.
    environment.installed = [desktop](const QString& bundleID) {
        return ApplicationIdentity::entry(bundleID, desktop->index).has_value();
    };
    return environment;
}
