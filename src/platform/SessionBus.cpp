/*
 * Picks the session bus address the program uses and writes it into DBUS_SESSION_BUS_ADDRESS.
 */
#include "SessionBus.h"

#include <QFile>

#include <sys/stat.h>

namespace SessionBus {

QByteArray address(const QByteArray& environmentAddress, const QByteArray& runtimeFolder)
{
    if (!environmentAddress.isEmpty())
        return environmentAddress;
    if (!runtimeFolder.isEmpty()) {
        const QByteArray socket = runtimeFolder + "/bus";
        struct stat status { };
        // For example, a runtime folder "/run/user/1000" holding a socket named "bus" gives
        // "unix:path=/run/user/1000/bus".
        if (::stat(socket.constData(), &status) == 0 && S_ISSOCK(status.st_mode))
            return "unix:path=" + socket;
    }
    // A missing socket or one of another file type leads here.
    return "disabled:";
}

void preventAutolaunch()
{
    const QByteArray current = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray chosen = address(current, qgetenv("XDG_RUNTIME_DIR"));
    // The variable is written only when the choice differs, so an address already set is kept.
    if (chosen != current)
        qputenv("DBUS_SESSION_BUS_ADDRESS", chosen);
}

} // namespace SessionBus
