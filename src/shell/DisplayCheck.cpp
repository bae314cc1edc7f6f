#include "shell/DisplayCheck.h"

#include "core/AppIdentity.h"
#include "platform/SingleInstance.h"
#include "platform/X11Connection.h"
#include "shell/AppController.h"
#include "shell/LaunchSettings.h"
#include "shell/ProgramEnd.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

#include <cstdio>

namespace DisplayCheck {

std::optional<QString> missingDisplay(const QStringList& arguments, const QProcessEnvironment& environment)
{
    // The platform and the display as the toolkit takes them: from its own options first (with one
    // or two dashes, the value after it or after "="), else from the environment.
    const auto option = [&arguments](const QString& name) -> std::optional<QString> {
        for (qsizetype i = 1; i < arguments.size(); ++i) {
            for (const QString& dashes : { QStringLiteral("-"), QStringLiteral("--") }) {
                if (arguments[i] == dashes + name && i + 1 < arguments.size())
                    return arguments[i + 1];
                if (arguments[i].startsWith(dashes + name + u'='))
                    return arguments[i].mid(dashes.size() + name.size() + 1);
            }
        }
        return std::nullopt;
    };
    const QString platform
        = option(QStringLiteral("platform")).value_or(environment.value(QStringLiteral("QT_QPA_PLATFORM")));
    if (platform.isEmpty()) {
        // Unasked, the toolkit may choose Wayland in a Wayland session.
        if (environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland")
            && !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
            return std::nullopt;
    } else if (platform.section(u':', 0, 0) != QLatin1String("xcb")) {
        // Another platform, or a list of them that the toolkit tries in turn.
        return std::nullopt;
    }
    const std::optional<QString> given = option(QStringLiteral("display"));
    const QString display = given.value_or(environment.value(QStringLiteral("DISPLAY")));
    if (display.isEmpty())
        return environment.contains(QStringLiteral("DISPLAY")) || given
            ? QStringLiteral("tallyday: DISPLAY가 비어 있어 창을 열 X11 디스플레이가 없습니다.")
            : QStringLiteral("tallyday: DISPLAY가 설정되어 있지 않아 창을 열 X11 디스플레이가 없습니다.");
    if (X11Connection::open(display.toLocal8Bit()))
        return std::nullopt;
    return (given
            ? QStringLiteral("tallyday: -display로 준 X11 디스플레이 %1에 연결할 수 없어 창을 열 수 없습니다.")
            : QStringLiteral("tallyday: DISPLAY가 가리키는 X11 디스플레이 %1에 연결할 수 없어 창을 열 수 없습니다."))
        .arg(display);
}

int runWithoutDisplay(int argc, char** argv, const QString& why)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(AppIdentity::identifier());
    QCoreApplication::setApplicationName(QStringLiteral("Tallyday"));
    const QStringList arguments = QCoreApplication::arguments();
    // A copy that records holds the channel's lock; its hand-over channel is a socket, which needs no
    // display. A lock file that is not there is no copy, and none is made here. A developer mode
    // never hands over.
    if (!LaunchSettings(arguments).text(SettingKeys::spike)) {
        SingleInstance instance(AppController::showRequest());
        if (!instance.lockFile().isEmpty() && QFileInfo::exists(instance.lockFile()) && !instance.claim()
            && instance.claimError().isEmpty()) {
            QSettings stored;
            constexpr int handOverMilliseconds = 5000;
            if (instance.send(AppController::handOverMessage(arguments, LaunchSettings(arguments, &stored)),
                    handOverMilliseconds)) {
                ProgramEnd::say(QStringLiteral("the request of this launch (made without a display) was handed to the "
                                               "copy that runs"));
                return 0;
            }
            std::fputs(qUtf8Printable(why + QStringLiteral(" 실행 중인 Tallyday도 요청을 받지 않았습니다.\n")), stderr);
            return 1;
        }
    }
    std::fputs(qUtf8Printable(why + u'\n'), stderr);
    return 1;
}

} // namespace DisplayCheck
