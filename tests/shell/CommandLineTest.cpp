#include "EnvironmentGuard.h"
#include "ProgramFiles.h"
#include "TestRegistry.h"

#include "core/AppIdentity.h"
#include "platform/SingleInstance.h"
#include "shell/CommandLine.h"
#include "shell/LaunchOptions.h"
#include "shell/LaunchSettings.h"
#include "ui/Screen.h"

#include <QDirIterator>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Every file and folder below `folder`, relative to it.
QStringList contents(const QString& folder)
{
    QStringList found;
    QDirIterator it(
        folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
}

// The options a text names: words after one or two dashes that stand on their own.
QSet<QString> optionsIn(const QString& text)
{
    QSet<QString> options;
    const QRegularExpression option(QStringLiteral("(?<![\\w-])(--?[A-Za-z][A-Za-z0-9]*)"));
    for (auto it = option.globalMatch(text); it.hasNext();)
        options.insert(it.next().captured(1));
    return options;
}

// The developer modes a launch may name, as the program hands them to the command line.
const QStringList kModes { "verify", "s3", "s2", "uitest", "translate", "updates", "signin", "accounts", "showcase",
    "updater", "s1", "s1b", "s1c" };

// The options only a developer gives: a refusal of a user's mistake lists none of them.
QStringList developerOptions()
{
    QStringList found;
    for (const LaunchOption& option : launchOptions())
        if (option.developer)
            found << option.spellings;
    return found;
}

} // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What each command line asks for. Every form the program takes runs; --help and --version
    // answer whatever else is there; an option, page or argument it does not know is refused,
    // naming what it knows.
    void read_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<QStringList>("named"); // words the refusal must name

        const int run = int(CommandLine::Action::run);
        const int help = int(CommandLine::Action::help);
        const int version = int(CommandLine::Action::version);
        const int refuse = int(CommandLine::Action::refuse);
        QTest::newRow("nothing") << QStringList {} << run << QStringList {};
        QTest::newRow("a page") << QStringList { "-show", "weekly" } << run << QStringList {};
        QTest::newRow("the first-run window") << QStringList { "-show", "onboarding" } << run << QStringList {};
        QTest::newRow("a sign-in redirect")
            << QStringList { "tallyday://slack?code=a&state=b" } << run << QStringList {};
        QTest::newRow("Google's redirect")
            << QStringList { "com.googleusercontent.apps.1-a:/oauth?code=x" } << run << QStringList {};
        QTest::newRow("the permission prompt")
            << QStringList { "-requestAccessibility", "YES" } << run << QStringList {};
        QTest::newRow("a developer mode")
            << QStringList { "-spike", "verify", "-spikeOutput", "/tmp/out" } << run << QStringList {};
        QTest::newRow("an experiment by its name") << QStringList { "-spike", "s1b" } << run << QStringList {};
        QTest::newRow("the modes' own settings") << QStringList { "-spike", "accounts", "-probeTools", "YES",
            "-probeDay", "2025-03-12", "-service", "slack", "-s2Wait", "1", "-text", "안녕하세요", "-uitestDebug", "1" }
                                                 << run << QStringList {};
        QTest::newRow("a value that starts with a dash")
            << QStringList { "-spikeOutput", "-out" } << run << QStringList {};
        QTest::newRow("Qt's options") << QStringList { "-platform", "offscreen", "--display", ":5", "-style=Fusion",
            "-reverse", "-session", "abc", "-show", "stats" }
                                      << run << QStringList {};

        QTest::newRow("--help") << QStringList { "--help" } << help << QStringList {};
        QTest::newRow("-h") << QStringList { "-h" } << help << QStringList {};
        QTest::newRow("help after a page") << QStringList { "-show", "weekly", "--help" } << help << QStringList {};
        QTest::newRow("--version") << QStringList { "--version" } << version << QStringList {};

        QTest::newRow("an unknown option") << QStringList { "-bogus" } << refuse << QStringList { "-bogus", "-show" };
        QTest::newRow("an unknown long option")
            << QStringList { "--bogus" } << refuse << QStringList { "--bogus", "--help" };
        QTest::newRow("an unknown key with a value")
            << QStringList { "-onboarded", "YES" } << refuse << QStringList { "-onboarded", "-show" };
        QTest::newRow("an unknown page") << QStringList { "-show", "statistics" } << refuse
                                         << QStringList { "statistics", "stats", "daily", "onboarding" };
        // A near miss gets a hint at what was meant.
        QTest::newRow("two dashes before a launch setting") << QStringList { "--show",
            "weekly" } << refuse << QStringList { "--show", "혹시 이것인가요: -show weekly" };
        QTest::newRow("the statistics page by its long name")
            << QStringList { "-show", "statistics" } << refuse << QStringList { "혹시 이것인가요: -show stats" };
        QTest::newRow("a page misspelt") << QStringList { "-show", "weekyl" } << refuse
                                         << QStringList { "혹시 이것인가요: -show weekly" };
        QTest::newRow("an option in capitals")
            << QStringList { "-Show", "daily" } << refuse << QStringList { "혹시 이것인가요: -show daily" };
        QTest::newRow("the version with one dash")
            << QStringList { "-version" } << refuse << QStringList { "혹시 이것인가요: --version" };
        QTest::newRow("a page without its option")
            << QStringList { "settings" } << refuse << QStringList { "혹시 이것인가요: -show settings" };
        QTest::newRow("a developer mode misspelt")
            << QStringList { "-spike", "verfy", "-spikeOutput", "/tmp/out" } << refuse
            << QStringList { "알 수 없는 개발자 모드입니다: verfy", "혹시 이것인가요: -spike verify", "s1b",
                   "showcase" };
        QTest::newRow("a developer mode no program has")
            << QStringList { "-spike", "report9" } << refuse << QStringList { "report9", "verify, s3" };
        QTest::newRow("a page with a capital letter")
            << QStringList { "-show", "Daily" } << refuse << QStringList { "Daily", "daily" };
        QTest::newRow("a page that looks like help")
            << QStringList { "-show", "-h" } << refuse << QStringList { "-h", "weekly" };
        QTest::newRow("a page missing") << QStringList { "-show" } << refuse << QStringList { "-show" };
        QTest::newRow("a stray word") << QStringList { "weekly" } << refuse << QStringList { "weekly", "tallyday://" };
        QTest::newRow("a file instead of a redirect")
            << QStringList { "file:///etc/passwd" } << refuse << QStringList { "file:///etc/passwd" };
    }

    void read()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(QStringList, named);
        const CommandLine asked = CommandLine::read(QStringList { QStringLiteral("tallyday") } + arguments, kModes);
        QCOMPARE(int(asked.action), action);
        for (const QString& word : named)
            QVERIFY2(asked.message.contains(word), qPrintable(asked.message));
        // A refusal names the program, as the other programs of a terminal do, and ends its last line.
        if (asked.action == CommandLine::Action::refuse)
            QVERIFY(asked.message.startsWith(QStringLiteral("tallyday: ")) && asked.message.endsWith(u'\n'));
        // What it lists are the options a user has; a developer's come up only where one was given.
        if (!arguments.contains(QStringLiteral("-spike"))) {
            const QStringList words = asked.message.split(QRegularExpression(QStringLiteral("[\\s,:]+")));
            for (const QString& option : developerOptions())
                QVERIFY2(!words.contains(option), qPrintable(asked.message));
        }
    }

    // The real program, as a user runs it from a terminal: the answer comes before anything starts.
    // Without a display (a program that built its windows would abort there) and with an empty home,
    // nothing is made in the home; with a copy running, that copy is handed nothing.
    void theProgramAnswersBeforeStarting_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("copyRunning");
        QTest::addColumn<QString>("display"); // DISPLAY for the run; empty: unset
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("handedOver"); // the page the running copy is handed; empty: none
        for (const bool running : { false, true }) {
            const char* where = running ? ", a copy running" : ", none running";
            QTest::addRow("--help%s", where) << QStringList { "--help" } << running << "" << 0 << "사용법: tallyday"
                                             << ""
                                             << "";
            QTest::addRow("-h%s", where) << QStringList { "-h" } << running << "" << 0 << "-show 페이지"
                                         << ""
                                         << "";
            QTest::addRow("--version%s", where) << QStringList { "--version" } << running << "" << 0
                                                << QStringLiteral("Tallyday " TALLYDAY_VERSION "\n") << ""
                                                << "";
            QTest::addRow("-bogus%s", where) << QStringList { "-bogus" } << running << "" << 2 << ""
                                             << "알 수 없는 옵션입니다: -bogus"
                                             << "";
            QTest::addRow("--bogus%s", where) << QStringList { "--bogus" } << running << "" << 2 << ""
                                              << "알 수 없는 옵션입니다: --bogus"
                                              << "";
            QTest::addRow("-show statistics%s", where)
                << QStringList { "-show", "statistics" } << running << "" << 2 << ""
                << "알 수 없는 페이지입니다: statistics\n혹시 이것인가요: -show stats"
                << "";
            QTest::addRow("-spike verfy%s", where)
                << QStringList { "-spike", "verfy", "-spikeOutput", "out" } << running << "" << 2 << ""
                << "알 수 없는 개발자 모드입니다: verfy"
                << "";
            // Without a display a request still reaches a running copy, whose socket needs none;
            // otherwise the program says what DISPLAY said and ends with status 1.
            for (const QString& display : { QString(), QStringLiteral(":97531") }) {
                const QString said = display.isEmpty()
                    ? QStringLiteral("tallyday: DISPLAY가 설정되어 있지 않아 창을 열 X11 디스플레이가 없습니다.\n")
                    : QStringLiteral("tallyday: DISPLAY가 가리키는 X11 디스플레이 :97531에 연결할 수 없어 창을 열 수 "
                                     "없습니다.\n");
                const QByteArray name = display.isEmpty() ? QByteArray("no DISPLAY") : "DISPLAY=:97531";
                QTest::addRow("%s, no arguments%s", name.constData(), where)
                    << QStringList {} << running << display << (running ? 0 : 1) << ""
                    << (running ? QStringLiteral("handed to the copy that runs") : said)
                    << (running ? QStringLiteral("daily") : QString());
                QTest::addRow("%s, -show weekly%s", name.constData(), where)
                    << QStringList { "-show", "weekly" } << running << display << (running ? 0 : 1) << ""
                    << (running ? QStringLiteral("handed to the copy that runs") : said)
                    << (running ? QStringLiteral("weekly") : QString());
                // A developer mode hands nothing over.
                QTest::addRow("%s, -spike verify%s", name.constData(), where)
                    << QStringList { "-spike", "verify", "-spikeOutput", "out" } << running << display << 1 << ""
                    << said << "";
            }
        }
    }

    void theProgramAnswersBeforeStarting()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, copyRunning);
        QFETCH(QString, display);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, error);
        QFETCH(QString, handedOver);
        QVERIFY2(QFile::exists(program()), qPrintable(program()));
        QTemporaryDir home;
        const QString runtime = home.filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const EnvironmentGuard back { "XDG_RUNTIME_DIR" };
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());

        // The running copy's hand-over channel, as the program names it.
        std::optional<SingleInstance> running;
        std::optional<QSignalSpy> received;
        if (copyRunning) {
            running.emplace(AppIdentity::identifier() + QStringLiteral(".show"));
            QVERIFY(running->claim());
            QVERIFY(running->listen());
            received.emplace(&*running, &SingleInstance::received);
        }
        const QStringList before = contents(home.path());

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home.path());
        environment.insert("XDG_CONFIG_HOME", home.filePath(".config"));
        environment.insert("XDG_DATA_HOME", home.filePath(".local/share"));
        environment.insert("XDG_CACHE_HOME", home.filePath(".cache"));
        environment.insert("XDG_RUNTIME_DIR", runtime);
        environment.remove("DISPLAY");
        if (!display.isEmpty())
            environment.insert("DISPLAY", display);
        environment.remove("WAYLAND_DISPLAY");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program(), arguments);
        QVERIFY(process.waitForFinished(20000));
        const QString printed = QString::fromUtf8(process.readAllStandardOutput());
        const QString complained = QString::fromUtf8(process.readAllStandardError());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == status, qPrintable(complained));
        if (out.isEmpty())
            QCOMPARE(printed, QString());
        else
            QVERIFY2(printed.contains(out), qPrintable(printed));
        if (error.isEmpty())
            QCOMPARE(complained, QString());
        else
            QVERIFY2(complained.contains(error), qPrintable(complained));
        // No abort's core, no toolkit's plea to reinstall: the sentence is all.
        QVERIFY2(!complained.contains(QStringLiteral("Reinstalling")), qPrintable(complained));
        QCOMPARE(contents(home.path()), before);

        if (running) {
            // A hand-over of this launch would have come before one sent after it ended.
            SingleInstance later(AppIdentity::identifier() + QStringLiteral(".show"));
            QVERIFY(later.send(QJsonObject { { QStringLiteral("screen"), QStringLiteral("after") } }));
            QTRY_VERIFY(!received->isEmpty() && received->last().at(0).toJsonObject().value("screen") == "after");
            if (handedOver.isEmpty()) {
                QCOMPARE(received->size(), 1);
            } else {
                QCOMPARE(received->size(), 2);
                QCOMPARE(received->first().at(0).toJsonObject().value("screen").toString(), handedOver);
            }
        }
    }

    // The options --help lists are the table's, each with its value and every line of what it
    // does, and nothing else of ours; the command line takes each of them as --help says.
    void theUsageAndTheReadingFollowTheTable()
    {
        const QStringList experiments { "s1", "s1b", "s1c" };
        const QString usage = CommandLine::usage(kModes.mid(0, kModes.size() - experiments.size()), experiments);
        QSet<QString> inTable;
        QStringList settingKeys;
        for (const LaunchOption& option : launchOptions()) {
            QVERIFY2(usage.contains(QStringLiteral("  ") + option.form() + u' '), qPrintable(option.form()));
            for (const QString& line : option.said)
                QVERIFY2(usage.contains(QString(line).section(u'%', 0, 0)), qPrintable(line));
            for (const QString& spelling : option.spellings)
                if (spelling.startsWith(u'-'))
                    inTable.insert(spelling);

            QStringList arguments { QStringLiteral("tallyday") };
            int expected = int(CommandLine::Action::run);
            switch (option.kind) {
            case LaunchOption::Kind::setting:
                arguments << option.spellings.first()
                          << (option.key() == QLatin1String("show")           ? QStringLiteral("weekly")
                                     : option.key() == QLatin1String("spike") ? QStringLiteral("s1b")
                                                                              : QStringLiteral("YES"));
                settingKeys << option.key();
                break;
            case LaunchOption::Kind::address:
                arguments << QStringLiteral("tallyday://slack?code=a");
                break;
            case LaunchOption::Kind::help:
                expected = int(CommandLine::Action::help);
                break;
            case LaunchOption::Kind::version:
                expected = int(CommandLine::Action::version);
                break;
            }
            const QStringList spellings
                = option.kind == LaunchOption::Kind::help || option.kind == LaunchOption::Kind::version
                ? option.spellings
                : QStringList { QString() };
            for (const QString& spelling : spellings) {
                const QStringList asked = spelling.isEmpty() ? arguments : arguments + QStringList { spelling };
                QCOMPARE(int(CommandLine::read(asked, kModes).action), expected);
            }
        }
        // Only the toolkit's options, named in the last line, are not the table's.
        const QSet<QString> toolkit { "-platform", "-display", "-style" };
        QCOMPARE(optionsIn(usage) - toolkit, inTable);
        // The launch settings a launch may give are the table's.
        QCOMPARE(LaunchSettings::keys(), settingKeys);
    }

    // The usage and the manual page name the same options, pages and developer modes.
    void usageAndManualPageAgree()
    {
        QProcess process;
        process.start(program(), { QStringLiteral("--help") });
        QVERIFY(process.waitForFinished(20000));
        const QString usage = QString::fromUtf8(process.readAllStandardOutput());
        QFile file(QStringLiteral(TALLYDAY_MANUAL_PAGE));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The manual page's dashes are escaped and its words stand between font requests.
        QString manual = QString::fromUtf8(file.readAll());
        manual.replace(QStringLiteral("\\-"), QStringLiteral("-"));
        manual.replace(QRegularExpression(QStringLiteral("\\\\f[BIRP]")), QString());

        QSet<QString> inUsage = optionsIn(usage);
        QSet<QString> inManual = optionsIn(manual);
        QVERIFY2(inUsage.contains(QStringLiteral("-spikeOutput")), qPrintable(usage));
        const QSet<QString> onlyInUsage = inUsage - inManual;
        const QSet<QString> onlyInManual = inManual - inUsage;
        QVERIFY2(onlyInUsage.isEmpty(), qPrintable(QStringList(onlyInUsage.begin(), onlyInUsage.end()).join(u' ')));
        QVERIFY2(onlyInManual.isEmpty(), qPrintable(QStringList(onlyInManual.begin(), onlyInManual.end()).join(u' ')));

        // The manual page points only at what an installed system has: no source tree's README.
        QVERIFY2(!manual.contains(QStringLiteral("README")), "the manual page sends the reader to a README");

        // The pages and the developer modes the usage lists, each named by the manual page too.
        const QRegularExpression modeLine(
            QStringLiteral("^  -spike 모드\\s+([^\\n]+)"), QRegularExpression::MultilineOption);
        const QRegularExpressionMatch modes = modeLine.match(usage);
        QVERIFY2(modes.hasMatch(), qPrintable(usage));
        QStringList words = modes.captured(1).split(QStringLiteral(", "));
        QVERIFY(words.size() > 5);
        for (Screen screen : Screens::all)
            words << Screens::name(screen);
        for (const QString& word : std::as_const(words)) {
            QVERIFY2(usage.contains(word), qPrintable(word));
            QVERIFY2(manual.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(word))), qPrintable(word));
        }
    }
};

TALLYDAY_TEST(CommandLineTest)
#include "CommandLineTest.moc"
