/*
 * Keeps the capture's recording policy, pause end and work folders in a QSettings store.
 * loadPolicy reads the policy key, or else the first other key ending in its name. It decodes
 * field by field, and lays the pause from its own key over the result. Bytes found only under such
 * a key, or that cannot be decoded at all, are copied once to the unreadable key. Work folders
 * whose JSON cannot be read fall back to the older plain folder list.
 */
#include "PolicySettings.h"

#include "capture/CaptureLog.h"
#include "core/JournalError.h"
#include "core/SettingKeys.h"

#include <QSettings>

namespace {

// Bytes around a line of the file (a damaged disk block, say) can make the line's key part of a
// longer key or of a section of its own; the policy is still the value of a key ending in its name.
QVariant mangledPolicy(QSettings& settings)
{
    const QString& name = SettingKeys::recordingPolicy.name;
    // The exact key held nothing when this runs, and the aside key is skipped so a kept copy is
    // never read back as the policy; the first match in allKeys order wins.
    for (const QString& key : settings.allKeys())
        if (key != name && key != SettingKeys::recordingPolicyUnreadable.name && key.endsWith(name))
            return settings.value(key);
    return {};
}

void keepAside(QSettings& settings, const QByteArray& data)
{
    // Only the first copy is kept: a later failure never overwrites it, so the earliest bytes
    // survive repeated launches.
    if (!SettingKeys::recordingPolicyUnreadable.isStored(settings))
        SettingKeys::recordingPolicyUnreadable.write(settings, data);
}

} // namespace

RecordingPolicy PolicySettings::loadPolicy(QSettings& settings)
{
    RecordingPolicy policy;
    // A missing key yields an invalid QVariant, which is what sends the read to the damaged-key
    // search.
    QVariant stored = SettingKeys::recordingPolicy.stored(settings).value_or(QVariant());
    if (!stored.isValid()) {
        stored = mangledPolicy(settings);
        if (stored.isValid()) {
            qCWarning(captureLog, "stored recording policy found under a damaged key; read from there");
            // Copied aside even when these bytes go on to decode well.
            keepAside(settings, stored.toByteArray());
        }
    }
    if (stored.isValid()) {
        const QByteArray data = stored.toByteArray();
        QStringList fellBack;
        try {
            // Fields that cannot be read keep their defaults and are only logged; nothing is set
            // aside for them.
            policy = RecordingPolicy::decode(data, fellBack);
            if (!fellBack.isEmpty())
                qCWarning(captureLog, "stored recording policy: unreadable fields keep their defaults: %s",
                    qUtf8Printable(fellBack.join(QStringLiteral("; "))));
        } catch (const std::exception& error) {
            qCWarning(captureLog, "stored recording policy unreadable, using the default and keeping it aside: %s",
                error.what());
            // Reached only when no object at all can be read; the whole policy then falls back to
            // the default.
            keepAside(settings, data);
            policy = RecordingPolicy();
        }
    }
    // The pause is never in the encoded policy, so it comes from its own key in every case, the
    // default policy included.
    policy.pausedUntil = loadPause(settings);
    return policy;
}

void PolicySettings::savePolicy(QSettings& settings, const RecordingPolicy& policy)
{
    SettingKeys::recordingPolicy.write(settings, policy.encode());
}

std::optional<QDateTime> PolicySettings::loadPause(QSettings& settings)
{
    const QVariant paused = SettingKeys::pausedUntil.stored(settings).value_or(QVariant());
    // Anything but a valid QDateTime reads as no pause; a valid one is returned in UTC.
    if (paused.metaType() == QMetaType::fromType<QDateTime>() && paused.toDateTime().isValid())
        return paused.toDateTime().toUTC();
    return std::nullopt;
}

void PolicySettings::savePause(QSettings& settings, const std::optional<QDateTime>& until)
{
    // An empty optional removes the key rather than storing a null.
    if (until)
        SettingKeys::pausedUntil.write(settings, *until);
    else
        SettingKeys::pausedUntil.remove(settings);
}

WorkFolders PolicySettings::loadWorkFolders(QSettings& settings)
{
    const QVariant stored = SettingKeys::workFolders.stored(settings).value_or(QVariant());
    if (stored.isValid()) {
        try {
            return WorkFolders::fromJson(stored.toByteArray());
        } catch (const std::exception& error) {
            qCWarning(captureLog, "stored work folders unreadable, using the older list: %s", error.what());
        }
    }
    WorkFolders folders;
    // Only the chosen list comes from the older key; every other field keeps its default.
    folders.chosen = SettingKeys::gitFolders.read(settings);
    return folders;
}

void PolicySettings::saveWorkFolders(QSettings& settings, const WorkFolders& folders)
{
    SettingKeys::workFolders.write(settings, folders.toJson());
}
