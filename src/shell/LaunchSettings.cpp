#include "shell/LaunchSettings.h"

#include "shell/LaunchOptions.h"

#include <QUrl>

LaunchSettings::LaunchSettings(const QStringList& arguments, QSettings* stored)
    : m_stored(stored)
{
    // "-key value": a key is a word after one dash; a pair's value may be empty or start with a
    // dash. Anything else (a lone word, a trailing key) is skipped. The last pair of a key wins.
    for (qsizetype i = 1; i + 1 < arguments.size();) {
        const QString& argument = arguments[i];
        if (argument.size() > 1 && argument.startsWith(QLatin1Char('-')) && argument[1] != QLatin1Char('-')) {
            m_given.insert(argument.mid(1), arguments[i + 1]);
            i += 2;
        } else {
            i += 1;
        }
    }
}

bool LaunchSettings::commandLineOnly(const QString& key)
{
    // A stored developer mode would turn every ordinary launch into that mode.
    return key == SettingKeys::spike.name || key == SettingKeys::spikeOutput.name;
}

std::optional<QString> LaunchSettings::text(const QString& key) const
{
    if (const auto found = m_given.constFind(key); found != m_given.constEnd())
        return *found;
    if (m_stored && !commandLineOnly(key) && m_stored->contains(key)) {
        const QVariant value = m_stored->value(key);
        if (value.canConvert<QString>())
            return value.toString();
    }
    return std::nullopt;
}

bool LaunchSettings::boolean(const QString& key) const
{
    const auto value = text(key);
    if (!value)
        return false;
    const QString v = value->trimmed();
    if (v.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0
        || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    bool isNumber = false;
    const double number = v.toDouble(&isNumber);
    return isNumber && number != 0;
}

const QStringList& LaunchSettings::keys()
{
    static const QStringList all = [] {
        QStringList keys;
        for (const LaunchOption& option : launchOptions())
            if (option.kind == LaunchOption::Kind::setting)
                keys << option.key();
        return keys;
    }();
    return all;
}

bool LaunchSettings::isRedirect(const QString& argument)
{
    const QUrl url(argument, QUrl::StrictMode);
    return url.isValid() && url.scheme().size() > 1 && url.scheme() != QLatin1String("file");
}
