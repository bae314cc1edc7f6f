#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

// A temporary home folder with the XDG folders inside it, so that nothing a test runs (git, the
// hooks, Qt's standard paths) reaches the real home.
struct TemporaryHome {
    QTemporaryDir dir;

    TemporaryHome()
    {
        const QString home = dir.path();
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
        qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
        qputenv("XDG_STATE_HOME", (home + QStringLiteral("/.local/state")).toUtf8());
        qputenv("GIT_CONFIG_NOSYSTEM", "1");
        qunsetenv("GIT_DIR");
        qunsetenv("GIT_WORK_TREE");
        QDir(home).mkpath(QStringLiteral(".config"));
    }

    QString path() const { return dir.path(); }
    QString file(const QString& relative) const { return dir.path() + QLatin1Char('/') + relative; }
};

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(bytes);
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Runs a program to its end and returns its standard output; fails the test on a non-zero exit.
inline QString runTool(const QString& program, const QStringList& arguments, const QString& folder = {},
    const QProcessEnvironment& extra = {}, const QByteArray& input = {})
{
    QProcess process;
    auto environment = QProcessEnvironment::systemEnvironment();
    for (const QString& key : extra.keys())
        environment.insert(key, extra.value(key));
    process.setProcessEnvironment(environment);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        qWarning("%s %s failed: %s", qPrintable(program), qPrintable(arguments.join(QLatin1Char(' '))),
            process.readAllStandardError().constData());
        return QStringLiteral("<failed>");
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Imports a git fast-import stream into the repository: long histories in a moment. glibc's
// allocator grows fast-import's heap a few pages at a time, which on some machines costs far more
// than the import itself: it is given a larger step.
inline void fastImport(const QString& repo, const QByteArray& stream)
{
    QProcessEnvironment padded;
    padded.insert(QStringLiteral("MALLOC_TOP_PAD_"), QString::number(256 * 1024 * 1024));
    runTool(QStringLiteral("/usr/bin/git"),
        { QStringLiteral("-C"), repo, QStringLiteral("fast-import"), QStringLiteral("--quiet") }, {}, padded, stream);
}

inline QString git(const QString& repo, const QStringList& arguments, const QProcessEnvironment& extra = {})
{
    return runTool(QStringLiteral("/usr/bin/git"), QStringList { QStringLiteral("-C"), repo } + arguments, {}, extra)
        .trimmed();
}

// A repository with the given user e-mail and one empty first commit by someone else, long ago.
inline void makeRepository(const QString& path, const QString& email = QStringLiteral("me@example.com"))
{
    QDir().mkpath(path);
    git(path, { QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main") });
    git(path, { QStringLiteral("config"), QStringLiteral("user.email"), email });
    git(path, { QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Me") });
}

// git's author and committer time for a run (seconds since 1970).
inline QProcessEnvironment gitDates(qint64 seconds)
{
    QProcessEnvironment env;
    const QString date = QStringLiteral("@%1 +0000").arg(seconds);
    env.insert(QStringLiteral("GIT_AUTHOR_DATE"), date);
    env.insert(QStringLiteral("GIT_COMMITTER_DATE"), date);
    return env;
}

// Commits with the given author and a fixed author and committer time (seconds since 1970).
inline QString commitAt(const QString& repo, const QString& subject, qint64 seconds,
    const QString& author = QStringLiteral("me@example.com"), const QString& name = QStringLiteral("Someone"))
{
    QProcessEnvironment env = gitDates(seconds);
    env.insert(QStringLiteral("GIT_AUTHOR_EMAIL"), author);
    env.insert(QStringLiteral("GIT_AUTHOR_NAME"), name);
    git(repo,
        { QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"), QStringLiteral("-m"),
            subject },
        env);
    return git(repo, { QStringLiteral("rev-parse"), QStringLiteral("HEAD") });
}
