#pragma once

#include "core/WeeklyReport.h"

#include <QList>

#include <optional>

class QSettings;

// The user's report styles in the settings: the current profile, in which new weeks are built,
// and the registered profiles that pickers offer. Setting a new current profile also registers it
// and the profile it replaces, so a style once used stays selectable until the user removes it.
// The standard profile is never stored: no current profile stands for it.
//
// Nothing is cached: every read sees the latest write, also one made through another store.
class StyleProfileStore {
public:
    explicit StyleProfileStore(QSettings* settings);

    // Nothing when the key is absent or its value does not decode.
    std::optional<StyleProfile> current() const;
    void setCurrent(const std::optional<StyleProfile>& profile);

    // The stored list with the current profile appended when it is not in it.
    QList<StyleProfile> registered() const;

    // Forgets every stored profile equal to this one, and the current profile when it is equal.
    void remove(const StyleProfile& profile);

    // The list with `previous` appended when missing, then `profile` appended when missing.
    static QList<StyleProfile> registering(const std::optional<StyleProfile>& profile, QList<StyleProfile> list,
        const std::optional<StyleProfile>& previous);

private:
    QList<StyleProfile> storedList() const;
    void writeList(const QList<StyleProfile>& list);

    QSettings* m_settings;
};

namespace StyleProfiles {
// The name pickers show: the section headers joined by " · "; empty without sections.
QString name(const StyleProfile& profile);
} // namespace StyleProfiles
