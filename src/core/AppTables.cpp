#include "AppTables.h"

#include <iterator>

namespace {

enum class List { excluded, nameOnly, system, privateMarker, titleWord, browser, browserSuffix };

struct Entry {
    List list;
    const char* text; // UTF-8
};

// One table for every list. Within a list the order matters only for the markers and title
// words, which are tried in order.
constexpr Entry kTable[] = {
    // Never recorded.
    { List::excluded, "com.kakao.KakaoTalkMac" },
    { List::excluded, "jp.naver.line.mac" },
    { List::excluded, "ru.keepcoder.Telegram" },
    { List::excluded, "com.tdesktop.Telegram" },
    { List::excluded, "net.whatsapp.WhatsApp" },
    { List::excluded, "com.apple.MobileSMS" },
    { List::excluded, "com.1password.1password" },
    { List::excluded, "com.agilebits.onepassword7" },
    { List::excluded, "com.bitwarden.desktop" },
    { List::excluded, "com.apple.keychainaccess" },
    { List::excluded, "com.apple.Passwords" },
    // … on Linux, each by the one identifier the front-window layer reports for it
    { List::excluded, "org.keepassxc.KeePassXC" },
    { List::excluded, "org.gnome.seahorse.Application" },
    { List::excluded, "org.gnome.World.Secrets" },
    { List::excluded, "org.kde.kwalletmanager5" },

    // Recorded by name only.
    { List::nameOnly, "com.tinyspeck.slackmacgap" },
    { List::nameOnly, "com.microsoft.teams2" },
    { List::nameOnly, "com.apple.mail" },
    { List::nameOnly, "com.microsoft.Outlook" },
    // … on Linux
    { List::nameOnly, "org.gnome.Evolution" },
    { List::nameOnly, "org.gnome.Geary" },
    { List::nameOnly, "org.mozilla.thunderbird" },
    { List::nameOnly, "org.kde.kmail2" },

    // The desktop's own interface.
    { List::system, "com.apple.accessibility.universalAccessAuthWarn" },
    { List::system, "com.apple.SecurityAgent" },
    { List::system, "com.apple.UserNotificationCenter" },
    { List::system, "com.apple.loginwindow" },
    { List::system, "com.apple.coreservices.uiagent" },
    { List::system, "com.apple.dock" },
    { List::system, "com.apple.notificationcenterui" },
    { List::system, "com.apple.controlcenter" },
    { List::system, "com.apple.Spotlight" },
    { List::system, "com.apple.systemuiserver" },
    // … on Linux: shells, panels, launchers, authentication prompts and lock screens (the desktop's
    // backgrounds, panels and lock screens are also never sampled at all)
    { List::system, "org.gnome.Shell" },
    { List::system, "gnome-shell" },
    { List::system, "org.kde.plasmashell" },
    { List::system, "plasmashell" },
    { List::system, "org.kde.krunner" },
    { List::system, "kscreenlocker_greet" },
    { List::system, "org.kde.polkit-kde-authentication-agent-1" },
    { List::system, "polkit-gnome-authentication-agent-1" },
    { List::system, "lxqt-policykit-agent" },
    { List::system, "xfce4-panel" },
    { List::system, "xfdesktop" },
    { List::system, "xfce4-notifyd" },
    { List::system, "xfce4-screensaver" },
    { List::system, "mate-panel" },
    { List::system, "lxpanel" },
    { List::system, "lxqt-panel" },
    { List::system, "cinnamon" },
    { List::system, "cinnamon-screensaver" },
    { List::system, "gnome-screensaver" },
    { List::system, "light-locker" },
    { List::system, "xscreensaver" },
    { List::system, "i3lock" },
    { List::system, "xsecurelock" },

    // Private-browsing markers, tried in this order.
    { List::privateMarker, "시크릿" },
    { List::privateMarker, "Incognito" },
    { List::privateMarker, "Private Browsing" },
    { List::privateMarker, "개인정보 보호 브라우징" },
    { List::privateMarker, "InPrivate" },
    // … as the Korean editions of the browsers title their private windows: Firefox, and the
    // "private browsing" of other browsers (Chromium's "시크릿 모드" is caught by the first marker)
    { List::privateMarker, "사생활 보호 모드" },
    { List::privateMarker, "비공개 브라우징" },

    // Excluded title words, in this order.
    { List::titleWord, "은행" },
    { List::titleWord, "증권" },
    { List::titleWord, "뱅킹" },
    { List::titleWord, "뱅크" },
    { List::titleWord, "Banking" },

    // Browser names as they appear in window titles.
    { List::browser, "Google Chrome" },
    { List::browser, "Chrome" },
    { List::browser, "Safari" },
    { List::browser, "Arc" },
    { List::browser, "Aside" },
    { List::browser, "Microsoft Edge" },
    { List::browser, "Firefox" },
    { List::browser, "Whale" },
    { List::browser, "Brave" },
    // … on Linux
    { List::browser, "Chromium" },
    { List::browser, "Mozilla Firefox" },
    { List::browser, "Microsoft\u200b Edge" },
    { List::browser, "Naver Whale" },
    { List::browser, "Brave Browser" },
    { List::browserSuffix, " — Mozilla Firefox" },
    { List::browserSuffix, " — Firefox Developer Edition" },
    { List::browserSuffix, " — Firefox Nightly" },
};

QStringList textsOf(List list)
{
    QStringList texts;
    for (const auto& entry : kTable)
        if (entry.list == list)
            texts.append(QString::fromUtf8(entry.text));
    return texts;
}

QSet<QString> setOf(List list)
{
    const auto texts = textsOf(list);
    return QSet<QString>(texts.begin(), texts.end());
}

} // namespace

namespace AppTables {

const QSet<QString>& excludedApps()
{
    static const auto set = setOf(List::excluded);
    return set;
}

const QSet<QString>& appNameOnlyApps()
{
    static const auto set = setOf(List::nameOnly);
    return set;
}

const QSet<QString>& systemApps()
{
    static const auto set = setOf(List::system);
    return set;
}

const QStringList& privateBrowsingMarkers()
{
    static const auto list = textsOf(List::privateMarker);
    return list;
}

const QStringList& excludedTitleWords()
{
    static const auto list = textsOf(List::titleWord);
    return list;
}

const QSet<QString>& browserNames()
{
    static const auto set = setOf(List::browser);
    return set;
}

const QStringList& browserTitleSuffixes()
{
    static const auto list = textsOf(List::browserSuffix);
    return list;
}

} // namespace AppTables
