#pragma once

#include "EnvironmentGuard.h"
#include "FakeCaptureEnvironment.h"
#include "ZoneGuard.h"
#include "capture/Capture.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>
#include <memory>

// A capture controller over an in-memory store in a throw-away home, with a clock the test sets.
// Local time is Seoul's, so "18:00" means the same instant on every machine. The home and the
// folders a test points into it are the process's again once the fixture has gone.
struct ShellFixture {
    ZoneGuard zone { "Asia/Seoul" };
    EnvironmentGuard folders { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR" };
    QTemporaryDir home;
    QDateTime now = QDateTime(QDate(2025, 3, 12), QTime(10, 0), QTimeZone("Asia/Seoul")).toUTC();
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<Capture> capture;

    ShellFixture()
    {
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toUtf8());
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral(".local/share")).toUtf8());
        settings = std::make_unique<QSettings>(home.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        capture = std::make_unique<Capture>(EventStore::inMemory(), environment());
    }

    CaptureEnvironment environment()
    {
        return fakeCaptureEnvironment([this] { return now; }, settings.get(), home.path());
    }

    // The environment with `name`'s window (id "test.<name>") in front, titled `title`.
    CaptureEnvironment environmentWithFront(const QString& name, const QString& title)
    {
        CaptureEnvironment with = environment();
        auto front = std::make_shared<FakeFrontWindow>();
        front->front = FrontWindowSample { QStringLiteral("test.") + name, name, title, 7, false };
        with.front = front;
        return with;
    }

    // A local time of the fixture's day.
    static QDateTime at(int hour, int minute = 0, int second = 0)
    {
        return QDateTime(QDate(2025, 3, 12), QTime(hour, minute, second), QTimeZone("Asia/Seoul")).toUTC();
    }

    static ActivityEvent app(const QString& name, const QDateTime& start, double seconds,
        const std::optional<QString>& project = std::nullopt, const std::optional<QString>& title = std::nullopt)
    {
        ActivityEvent event;
        event.kind = ActivityEvent::Kind::app;
        event.start = start;
        event.end = start.addMSecs(qint64(seconds * 1000));
        event.appName = name;
        event.appBundleID = QStringLiteral("test.") + name;
        event.title = title;
        event.projectHint = project;
        return event;
    }
};
