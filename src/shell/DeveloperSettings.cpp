#include "shell/DeveloperSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

bool DeveloperSettings::startsFromDefaults(const QString& mode)
{
    return mode == QLatin1String("uitest") || mode == QLatin1String("showcase");
}

bool DeveloperSettings::begin(const QString& mode, const QString& userFile)
{
    if (!m_folder.isValid())
        return false;
    // The same layout below the folder as below the user's configuration folder, so the run's
    // file has the name and place every default QSettings() of the process looks for.
    for (const QSettings::Format format : { QSettings::NativeFormat, QSettings::IniFormat })
        QSettings::setPath(format, QSettings::UserScope, m_folder.path());
    m_file = QSettings().fileName();
    if (!m_file.startsWith(m_folder.path() + QLatin1Char('/')))
        return false;
    if (startsFromDefaults(mode) || !QFileInfo::exists(userFile))
        return true;
    if (!QDir().mkpath(QFileInfo(m_file).absolutePath()) || !QFile::copy(userFile, m_file))
        return false;
    // A copy of a read-only file is read-only too; the run's own file takes writes.
    return QFile::setPermissions(m_file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
