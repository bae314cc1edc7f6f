/*
 * Makes the settings file's folder private with OwnFile::privateFolder, creating the folder when
 * it is missing. It then creates or opens the file and sets it to 0600, logging whichever step
 * failed.
 */
#include "PrivateSettings.h"

#include "platform/OwnFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(settingsFileLog, TALLYDAY_APP_ID ".settings")

namespace PrivateSettings {

bool secure(const QString& settingsFile)
{
    const QString folder = QFileInfo(settingsFile).absolutePath();
    if (const QString why = OwnFile::privateFolder(folder); !why.isEmpty()) {
        qCWarning(settingsFileLog, "cannot make the settings folder %s private: %s", qUtf8Printable(folder),
            qUtf8Printable(why));
        return false;
    }
    // Without O_TRUNC any existing settings are kept; the 0600 here applies only when the file is
    // created, so the fchmod below sets it on a file that already exists.
    const int descriptor = ::open(QFile::encodeName(settingsFile).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        qCWarning(settingsFileLog, "cannot create the settings file");
        return false;
    }
    const bool changed = ::fchmod(descriptor, 0600) == 0;
    ::close(descriptor);
    if (!changed)
        qCWarning(settingsFileLog, "cannot make the settings file private");
    return changed;
}

} // namespace PrivateSettings
