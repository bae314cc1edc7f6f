#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// One stored setting: its name in the settings file, the type it is read as, and what reading
// gives while nothing is stored. Every reader and writer of a setting goes through its key below,
// so a name is spelled once and a typo cannot silently read another setting.
template <typename T> struct SettingKey {
    QString name;
    T fallback {};

    // The stored value converted as QVariant converts it (a stored value that does not convert
    // reads as T's empty value, not the fallback); the fallback while nothing is stored.
    T read(const QSettings& settings) const
    {
        return settings.value(name, QVariant::fromValue(fallback)).template value<T>();
    }
    void write(QSettings& settings, const T& value) const { settings.setValue(name, QVariant::fromValue(value)); }
    void remove(QSettings& settings) const { settings.remove(name); }
    bool isStored(const QSettings& settings) const { return settings.contains(name); }

    // The value exactly as stored, whatever its type, for readers that tell the stored types apart;
    // none while nothing is stored.
    std::optional<QVariant> stored(const QSettings& settings) const
    {
        return settings.contains(name) ? std::optional<QVariant>(settings.value(name)) : std::nullopt;
    }
    // Puts back what stored() gave: the value, or no value at all.
    void restore(QSettings& settings, const std::optional<QVariant>& value) const
    {
        if (value)
            settings.setValue(name, *value);
        else
            settings.remove(name);
    }
};

namespace SettingKeys {

// The first-run window was finished.
inline const SettingKey<bool> onboarded { QStringLiteral("onboarded"), false };

// Recording: the work folders (WorkFolders as JSON), the older plain list they replaced, the
// recording policy (RecordingPolicy::encode), a stored policy that could not be read, kept aside,
// and the end of a pause (a QDateTime).
inline const SettingKey<QByteArray> workFolders { QStringLiteral("workFolders") };
inline const SettingKey<QStringList> gitFolders { QStringLiteral("gitFolders") };
inline const SettingKey<QByteArray> recordingPolicy { QStringLiteral("recordingPolicy") };
inline const SettingKey<QByteArray> recordingPolicyUnreadable { QStringLiteral("recordingPolicyUnreadable") };
inline const SettingKey<QDateTime> pausedUntil { QStringLiteral("pausedUntil") };

// When the last look at the commits that read every repository began: the next look reads every
// day since that one's.
inline const SettingKey<QDateTime> commitsLookedAt { QStringLiteral("commitsLookedAt") };
// The commits each repository's refs led to at the last look that read it whole, by the
// repository's real folder (a string list per folder): the next look lists only what is new.
inline const SettingKey<QVariantMap> commitTips { QStringLiteral("commitTips") };

// Files a quit kept events in (the SHA-256 of their bytes, in hex) whose events were stored or
// deleted but that could not be removed: they are never taken in again.
inline const SettingKey<QStringList> keptFilesTaken { QStringLiteral("keptFilesTaken") };

// The calendar folder (empty: the default one under the data folder), the user's own addresses,
// and the calendars switched on or off by hand (calendar id to a Boolean).
inline const SettingKey<QString> calendarFolder { QStringLiteral("calendarFolder") };
inline const SettingKey<QStringList> calendarAddresses { QStringLiteral("calendarAddresses") };
inline const SettingKey<QVariantMap> meetingCalendars { QStringLiteral("meetingCalendars") };

// The user said no to the hooks of one coding agent (its id).
inline SettingKey<bool> agentHookDeclined(const QString& agentID)
{
    return { QStringLiteral("agentHookDeclined.") + agentID, false };
}

// The AI engine's raw value (empty: on the device), the chat-completions service's address and
// model (while unset, those of the first preset, which takes them from here), the bytes sent to
// outside engines so far, and the language commit messages are written in ("original" or Korean).
inline const SettingKey<QString> aiEngine { QStringLiteral("aiEngine") };
inline const SettingKey<QString> aiAPIBase { QStringLiteral("aiAPIBase"), QStringLiteral("https://api.openai.com/v1") };
inline const SettingKey<QString> aiAPIModel { QStringLiteral("aiAPIModel"), QStringLiteral("gpt-4.1-mini") };
inline const SettingKey<qint64> aiSentBytes { QStringLiteral("aiSentBytes"), 0 };
inline const SettingKey<QString> reportLanguage { QStringLiteral("reportLanguage") };

// The chosen style profile and the saved ones, both as compact JSON.
inline const SettingKey<QByteArray> styleProfile { QStringLiteral("styleProfile") };
inline const SettingKey<QByteArray> styleProfiles { QStringLiteral("styleProfiles") };

// Pages: the settings tab, the statistics period (UsageStats' word; empty: today) and whether
// reminders are on (their readers tell a stored Boolean from stored text).
inline const SettingKey<QString> settingsTab { QStringLiteral("settingsTab") };
inline const SettingKey<QString> statsPeriod { QStringLiteral("statsPeriod") };
inline const SettingKey<bool> notificationsEnabled { QStringLiteral("notificationsEnabled"), true };

// Launch settings: given as "-name value" on the command line, which wins for that run, or stored
// (LaunchSettings reads them). The developer mode and its output folder come from the command line
// only.
inline const SettingKey<QString> spike { QStringLiteral("spike") };
inline const SettingKey<QString> spikeOutput { QStringLiteral("spikeOutput") };
inline const SettingKey<QString> show { QStringLiteral("show"), QStringLiteral("daily") };
inline const SettingKey<bool> requestAccessibility { QStringLiteral("requestAccessibility"), false };
inline const SettingKey<bool> uitestDebug { QStringLiteral("uitestDebug"), false };
inline const SettingKey<bool> probeTools { QStringLiteral("probeTools"), false };
inline const SettingKey<QString> probeDay { QStringLiteral("probeDay") };
inline const SettingKey<QString> service { QStringLiteral("service") };
inline const SettingKey<QString> s2Wait { QStringLiteral("s2Wait") };
inline const SettingKey<QString> text { QStringLiteral("text") };

} // namespace SettingKeys
