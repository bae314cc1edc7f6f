/*
 * Keeps the current style profile and the registered list under two settings keys as compact JSON,
 * decoding them afresh on each call. setCurrent and remove both rewrite the list and then write or
 * drop the current key; registering is the pure rule that merges a replaced and a new profile into
 * the list.
 */
#include "StyleProfileStore.h"

#include "core/Json.h"
#include "core/SettingKeys.h"

#include <QJsonArray>
#include <QSettings>

StyleProfileStore::StyleProfileStore(QSettings* settings)
    : m_settings(settings)
{ }

std::optional<StyleProfile> StyleProfileStore::current() const
{
    const QByteArray bytes = SettingKeys::styleProfile.read(*m_settings);
    if (bytes.isEmpty())
        return std::nullopt;
    try {
        return StyleProfile::fromJson(Json::parseObject(bytes));
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

void StyleProfileStore::setCurrent(const std::optional<StyleProfile>& profile)
{
    // The replaced profile is read before anything is written, so it can be registered.
    const auto previous = current();
    writeList(registering(profile, storedList(), previous));
    if (profile)
        SettingKeys::styleProfile.write(*m_settings, Json::compact(profile->toJson()));
    else
        SettingKeys::styleProfile.remove(*m_settings);
}

QList<StyleProfile> StyleProfileStore::registered() const
{
    return registering(std::nullopt, storedList(), current());
}

void StyleProfileStore::remove(const StyleProfile& profile)
{
    // Equality decides: a profile equal to the current one drops the current key too, so current()
    // then gives nothing, which stands for the standard profile.
    if (current() == profile)
        SettingKeys::styleProfile.remove(*m_settings);
    auto list = storedList();
    list.removeAll(profile);
    writeList(list);
}

QList<StyleProfile> StyleProfileStore::registering(
    const std::optional<StyleProfile>& profile, QList<StyleProfile> list, const std::optional<StyleProfile>& previous)
{
    // The previous profile goes in before the new one, so the list keeps the order in which
    // profiles were used.
    if (previous && !list.contains(*previous))
        list.append(*previous);
    if (profile && !list.contains(*profile))
        list.append(*profile);
    return list;
}

QList<StyleProfile> StyleProfileStore::storedList() const
{
    const QByteArray bytes = SettingKeys::styleProfiles.read(*m_settings);
    if (bytes.isEmpty())
        return {};
    // One undecodable entry makes the whole value unreadable, as for any other stored value.
    try {
        QList<StyleProfile> list;
        for (const auto& value : Json::parseArray(bytes)) {
            // A non-object entry drops the whole list, and the next writeList replaces the stored
            // value with only what is registered at that point.
            if (!value.isObject())
                return {};
            list.append(StyleProfile::fromJson(value.toObject()));
        }
        return list;
    } catch (const DecodingError&) {
        return {};
    }
}

void StyleProfileStore::writeList(const QList<StyleProfile>& list)
{
    QJsonArray array;
    for (const auto& profile : list)
        array.append(profile.toJson());
    SettingKeys::styleProfiles.write(*m_settings, Json::compact(array));
}

QString StyleProfiles::name(const StyleProfile& profile)
{
    QStringList headers;
    for (const auto& section : profile.sections)
        headers.append(section.header);
    return headers.join(QStringLiteral(" · "));
}
