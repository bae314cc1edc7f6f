/*
 * Builds a throw-away world for the settings tests. HOME and the XDG config and data variables
 * point into a temporary home, settings go to an INI file inside it, the clock is test-set, and a
 * SettingsEnvironment has callbacks that stub out the desktop. The constructor fills the
 * environment, and start() then creates the Capture. The journal and policy callbacks look at
 * whichever capture is current when they are called, so before start() they give no journal and a
 * default policy. Members are destroyed in reverse order, so capture goes before settings and
 * before the temporary home.
 */
#pragma once

#include "FakeCaptureEnvironment.h"
#include "ZoneGuard.h"
#include "capture/Capture.h"
#include "screens/StyleProfileForm.h"
#include "settings/SettingsEnvironment.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>
#include <memory>

// A capture controller over an in-memory store in a throw-away home (HOME and the XDG folders
// point into it), in Seoul's time, with a clock the test sets, and a settings environment that
// touches nothing of the desktop.
struct SettingsFixture {
    // Declared first, so it is constructed before every other member and destroyed after all of
    // them.
    ZoneGuard zone { "Asia/Seoul" };
    QTemporaryDir home;
    // A fixed instant kept in UTC. The clock given to the capture in start() returns this member
    // on every call, so a test moves time by assigning to it.
    QDateTime now = QDateTime(QDate(2025, 3, 12), QTime(17, 0), QTimeZone("Asia/Seoul")).toUTC();
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<Capture> capture;
    SettingsEnvironment environment;
    // Each call of the environment's scheduleReminders appends the day set it was given, in call
    // order.
    QList<QSet<int>> scheduled;

    SettingsFixture()
    {
        // Set before the settings file and capture exist, so paths derived from these variables
        // fall inside the temporary home.
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toUtf8());
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral(".local/share")).toUtf8());
        // An INI file in the temporary home instead of the platform's default store, so every
        // fixture starts with empty settings.
        settings = std::make_unique<QSettings>(home.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        environment.autostartFile = home.filePath(QStringLiteral(".config/autostart/app.tallyday.Tallyday.desktop"));
        environment.program = QStringLiteral("/opt/tallyday/tallyday");
        environment.home = home.path();
        environment.dataFolder = home.filePath(QStringLiteral("data"));
        // By default no application resolves to an installed name and none is running; tests
        // replace these where they need apps.
        environment.installedName = [](const QString&) -> std::optional<QString> { return std::nullopt; };
        environment.runningApps = [] { return QList<RunningApp> {}; };
        environment.scheduleReminders = [this](const QSet<int>& days) { scheduled.append(days); };
        environment.installedTools = []() -> QCoro::Task<QHash<QString, QString>> { co_return {}; };
        // The engine check always succeeds with the same fixed text, without touching any engine.
        environment.checkEngine
            = [](QString) -> QCoro::Task<QString> { co_return QStringLiteral("연결됨 · 예: 시험"); };
        environment.styleProfileForm
            = [](std::optional<StyleProfile> current, std::function<void(const StyleProfile&)> onSave,
                  std::function<void()> onCancel) -> QWidget* {
            return new StyleProfileForm(std::move(current), std::move(onSave), std::move(onCancel));
        };
        // Reads capture when called, not when built: before start() this yields no journal.
        environment.journal
            = [this]() -> std::optional<EventStore> { return capture ? capture->store() : std::nullopt; };
        // The same late look-up: before start() a page sees a default-constructed RecordingPolicy.
        environment.policy.read = [this] { return capture ? capture->recorder().policy : RecordingPolicy(); };
    }

    // The environment's journal as `other` holds it whenever the page asks.
    SettingsEnvironment environmentOf(Capture& other) const
    {
        SettingsEnvironment copy = environment;
        // Captures `other` by reference, so the returned copy must not be used after `other` is
        // destroyed.
        copy.journal = [&other]() -> std::optional<EventStore> { return other.store(); };
        copy.policy.read = [&other] { return other.recorder().policy; };
        return copy;
    }

    // The environment with no journal open.
    SettingsEnvironment withoutJournal() const
    {
        // Only the journal is replaced; policy.read still follows the fixture's own capture.
        SettingsEnvironment copy = environment;
        copy.journal = [] { return std::optional<EventStore>(); };
        return copy;
    }

    // Replaces any earlier capture. With withStore false the capture gets no store; with true it
    // gets a fresh in-memory one. The settings object stays owned by the fixture.
    Capture& start(bool withStore = true)
    {
        capture
            = std::make_unique<Capture>(withStore ? std::optional<EventStore>(EventStore::inMemory()) : std::nullopt,
                fakeCaptureEnvironment([this] { return now; }, settings.get(), home.path()));
        return *capture;
    }

    // Precondition: start() has run, since capture is dereferenced without a check.
    const RecordingPolicy& policy() const { return capture->recorder().policy; }
};
