#include "selftest/UITest.h"

#include "ai/AIEngine.h"
#include "screens/StyleProfileStore.h"
#include "ui/Windows.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QPalette>
#include <QSettings>
#include <QStyle>

#include <optional>

namespace {

// A setting as it was: its stored value, or that it was absent.
struct SavedValue {
    QString key;
    std::optional<QVariant> value;

    static SavedValue read(QSettings& settings, const QString& key)
    {
        return { key, settings.contains(key) ? std::optional<QVariant>(settings.value(key)) : std::nullopt };
    }

    void restore(QSettings& settings) const
    {
        if (value)
            settings.setValue(key, *value);
        else
            settings.remove(key);
    }
};

const QStringList& closedWindows()
{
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
    const QList<SavedValue> saved { SavedValue::read(settings, QStringLiteral("styleProfiles")),
        SavedValue::read(settings, QStringLiteral("onboarded")),
        SavedValue::read(settings, QStringLiteral("settingsTab")),
        SavedValue::read(settings, QStringLiteral("reportLanguage")) };
    const AIEngine savedEngine = AIEngine::current(settings);

    // The same engine, language and appearance for every run, whatever the user chose.
    settings.setValue(QStringLiteral("aiEngine"), QStringLiteral("onDevice"));
    settings.setValue(QStringLiteral("reportLanguage"), QStringLiteral("korean"));
    const QPalette savedPalette = QApplication::palette();
    QApplication::setPalette(QApplication::style()->standardPalette());

    std::optional<QString> thrown;
    try {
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
