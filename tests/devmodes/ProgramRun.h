/*
 * Runs the built program as a child process in a temporary home of its own. The constructor points
 * HOME and the XDG folders into that home and defaults the Qt platform to offscreen. A test may
 * change `environment` or `outputDir`, or write settings with store(), before calling run().
 * Afterwards it checks `output`, `exitCode` and the files read from out(). store() and stored()
 * use the settings file under the same XDG_CONFIG_HOME the child gets, so both sides see the same
 * values.
 */
#pragma once

#include "ProgramFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QVariant>

#include <QTemporaryDir>
#include <optional>

// The program run as a developer runs a mode: in a home of its own, with the given launch
// settings, until it quits by itself.
struct ProgramRun {
    // Removed with this object, so every file the run wrote goes away after the test.
    QTemporaryDir home;
    // Starts as a copy of the test process's environment; any change must be made before run().
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Holds only the child's standard output; standard error is not read here.
    QByteArray output;
    // Stays -1 before a run, and also when the process did not exit normally.
    int exitCode = -1;
    bool finished = false;

    static bool built() { return QFile::exists(program()); }

    ProgramRun()
    {
        // The runtime folder gets owner-only permissions (0700), the access a private
        // XDG_RUNTIME_DIR is given.
        QDir(home.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(home.filePath(QStringLiteral("run")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert("HOME", home.path());
        environment.insert("XDG_CONFIG_HOME", home.filePath(".config"));
        environment.insert("XDG_DATA_HOME", home.filePath(".local/share"));
        environment.insert("XDG_RUNTIME_DIR", home.filePath("run"));
        // Keeps a platform a test set earlier, such as xcb in the window-title run.
        if (!environment.contains("QT_QPA_PLATFORM"))
            environment.insert("QT_QPA_PLATFORM", "offscreen");
    }

    QString out() const { return home.filePath(QStringLiteral("out")); }
    // The launch's "spikeOutput"; out() unless a test points it elsewhere.
    std::optional<QString> outputDir;
    // The path under .config that matches the XDG_CONFIG_HOME given to the child, so store()
    // writes where the program reads.
    QString settingsFile() const
    {
        return home.filePath(QStringLiteral(".config/app.tallyday.Tallyday/Tallyday.conf"));
    }
    // Stored settings as the program reads them, written before the run.
    void store(const QString& key, const QVariant& value) const
    {
        // The settings are written when `settings` is destroyed at the end of this call, before
        // any run.
        QSettings settings(settingsFile(), QSettings::NativeFormat);
        settings.setValue(key, value);
    }
    std::optional<QVariant> stored(const QString& key) const
    {
        QSettings settings(settingsFile(), QSettings::NativeFormat);
        // nullopt when the key is absent, so an unset key is distinct from a stored empty value.
        return settings.contains(key) ? std::optional<QVariant>(settings.value(key)) : std::nullopt;
    }

    bool run(const QString& mode, const QStringList& more = {}, int timeoutMs = 90000)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        // The extra arguments come after the mode and the output folder; without outputDir,
        // reports go to out().
        process.start(program(), QStringList { "-spike", mode, "-spikeOutput", outputDir.value_or(out()) } + more);
        finished = process.waitForFinished(timeoutMs);
        // A run that timed out is killed and reported as failed through `finished`, whatever exit
        // code it leaves.
        if (!finished)
            process.kill();
        output = process.readAllStandardOutput();
        // Mapping an abnormal exit to -1 keeps a crash from passing as an exit code.
        exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return finished && exitCode == 0;
    }

    QString read(const QString& name) const
    {
        QFile file(QDir(out()).filePath(name));
        // A missing or unreadable file gives an empty string, the same as an empty file.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};
