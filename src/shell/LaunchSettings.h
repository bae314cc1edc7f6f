#pragma once

#include "core/SettingKeys.h"

#include <QHash>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <optional>

// The settings a launch was given as `-key value` pairs on the command line. They win over the
// stored settings of the same key for this run only and are never written back.
class LaunchSettings {
public:
    LaunchSettings() = default;
    // `arguments` as QCoreApplication::arguments() gives them, the program first.
    explicit LaunchSettings(const QStringList& arguments, QSettings* stored = nullptr);

    // The launch value of the key, else the stored one; none when neither is there. The developer
    // mode and its output folder come from the command line only.
    std::optional<QString> text(const QString& key) const;
    std::optional<QString> text(const SettingKey<QString>& key) const { return text(key.name); }
    // "YES", "true" and non-zero numbers are true (also when stored as a Boolean); absent is false.
    bool boolean(const QString& key) const;
    bool boolean(const SettingKey<bool>& key) const { return boolean(key.name); }
    bool contains(const QString& key) const { return text(key).has_value(); }

    static bool commandLineOnly(const QString& key);

    QSettings* stored() const { return m_stored; }
    const QHash<QString, QString>& given() const { return m_given; }

    // The keys a launch may give: the page, the permission prompt and the developer modes' own.
    static const QStringList& keys();
    // Whether a plain argument is a URL a launch takes (a sign-in's redirect, `tallyday://…`).
    static bool isRedirect(const QString& argument);

private:
    QHash<QString, QString> m_given;
    QSettings* m_stored = nullptr;
};
