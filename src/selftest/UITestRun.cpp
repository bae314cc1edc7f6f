/*
 * Runs the self-test once and leaves the user's setup as it found it: it points the report at the
 * given folder, resets the lines and failure count, turns on frame recording, saves the settings
 * the scenario may touch and forces one engine, language and palette. The scenario, or
 * scenarioOverride when set, is awaited, and a thrown exception becomes a FAIL line. Afterwards
 * the saved values, palette and engine go back, the test windows close and the result line is
 * written.
 */
#include "selftest/UITest.h"

#include "ai/AIEngine.h"
#include "core/SettingKeys.h"
#include "core/StyleProfileStore.h"
#include "ui/Windows.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QPalette>
#include <QSettings>
#include <QStyle>

#include <functional>
#include <optional>

namespace {

// A setting as it was: its stored value, or that it was absent.
struct SavedValue {
    // Closure holding the key and its stored value, which may be absent; calling it hands both
    // back to the key's own restore.
    std::function<void(QSettings&)> restore;

    template <typename T> static SavedValue read(QSettings& settings, const SettingKey<T>& key)
    {
        return { [key, value = key.stored(settings)](QSettings& into) { key.restore(into, value); } };
    }
};

const QStringList& closedWindows()
{
    // The windows closed after the run; uitest-stats is not listed, so the statistics window stays
    // open.
    static const QStringList identifiers { QStringLiteral("uitest-menu"), QStringLiteral("uitest-daily"),
        QStringLiteral("uitest-weekly"), QStringLiteral("uitest-settings"), QStringLiteral("uitest-settings-record"),
        QStringLiteral("uitest-onboarding"), QStringLiteral("uitest-menu-evening") };
    return identifiers;
}

} // namespace

QCoro::Task<> UITest::run(QString folder)
{
    outputDir = folder;
    QDir().mkpath(folder);
    lines = headLines(QDateTime::currentDateTimeUtc());
    failures = 0;
    UITestFrames::enabled = true;

    // What the scenario may change, put aside before it starts.
    QSettings settings;
    StyleProfileStore profiles(&settings);
    const std::optional<StyleProfile> savedProfile = profiles.current();
    const QList<SavedValue> saved { SavedValue::read(settings, SettingKeys::styleProfiles),
        SavedValue::read(settings, SettingKeys::onboarded), SavedValue::read(settings, SettingKeys::settingsTab),
        SavedValue::read(settings, SettingKeys::reportLanguage) };
    const AIEngine savedEngine = AIEngine::current(settings);

    // The same engine, language and appearance for every run, whatever the user chose.
    SettingKeys::aiEngine.write(settings, QStringLiteral("onDevice"));
    SettingKeys::reportLanguage.write(settings, QStringLiteral("korean"));
    const QPalette savedPalette = QApplication::palette();
    QApplication::setPalette(QApplication::style()->standardPalette());

    std::optional<QString> thrown;
    try {
        // The task is made inside the try, so an override that throws while being called is caught
        // as well.
        auto scenarioTask = scenarioOverride ? scenarioOverride() : scenario();
        co_await scenarioTask;
    } catch (const std::exception& error) {
        thrown = QString::fromUtf8(error.what());
    } catch (...) {
        thrown = QStringLiteral("알 수 없는 오류");
    }
    if (thrown)
        check(false, QStringLiteral("예외: ") + *thrown);

    // Back as it was: the profile first, then the list, whose setter above rewrote it.
    profiles.setCurrent(savedProfile);
    for (const SavedValue& value : saved)
        value.restore(settings);
    QApplication::setPalette(savedPalette);

    for (const QString& identifier : closedWindows()) {
        if (QMainWindow* window = Windows::window(identifier))
            window->close();
    }

    lines.append(QString());
    lines.append(resultLine(failures));
    writeReport();
    AIEngine::setCurrent(settings, savedEngine);
    settings.sync();
}
