#include "ApplicationIdentity.h"

#include "FolderWatch.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QStandardPaths>

#include <array>
#include <chrono>

#include <sys/stat.h>

namespace {

struct KnownApplication {
    const char* bundleID;
    const char* name;
    std::initializer_list<const char*> keys; // WM_CLASS classes and desktop-entry ids, lower case
};

// The Linux spellings of the applications that the recording rules, title rules and project hints
// name by their identifiers. Each application has exactly one identifier here, and that identifier
// is the one spelling of it in the recording lists: a window of any of its classes or desktop
// entries is recorded under it, whatever case the desktop happens to use.
const std::array<KnownApplication, 30> kKnown { {
    { "com.microsoft.VSCode", "Code",
        { "code", "code-oss", "code-url-handler", "visual-studio-code", "com.visualstudio.code" } },
    { "com.google.Chrome", "Google Chrome", { "google-chrome", "google-chrome-stable", "com.google.chrome" } },
    { "org.chromium.Chromium", "Chromium", { "chromium", "chromium-browser", "org.chromium.chromium" } },
    { "org.mozilla.firefox", "Firefox", { "firefox", "firefox-esr", "org.mozilla.firefox" } },
    { "com.microsoft.edgemac", "Microsoft Edge", { "microsoft-edge", "microsoft-edge-stable", "com.microsoft.edge" } },
    { "com.brave.Browser", "Brave Browser", { "brave-browser", "brave-browser-stable", "com.brave.browser" } },
    { "com.tinyspeck.slackmacgap", "Slack", { "slack", "com.slack.slack" } },
    { "com.microsoft.teams2", "Microsoft Teams",
        { "microsoft teams - preview", "teams", "teams-for-linux", "com.github.idevelopers.teams-for-linux" } },
    { "com.figma.Desktop", "Figma", { "figma-linux", "figma", "io.github.figma_linux.figma_linux" } },
    { "com.tdesktop.Telegram", "Telegram", { "telegramdesktop", "telegram-desktop", "org.telegram.desktop" } },
    { "net.whatsapp.WhatsApp", "WhatsApp",
        { "whatsapp", "whatsapp-for-linux", "com.github.eneshecan.whatsappfordesktop" } },
    { "com.kakao.KakaoTalkMac", "KakaoTalk", { "kakaotalk.exe", "kakaotalk" } },
    { "jp.naver.line.mac", "LINE", { "line.exe" } },
    { "com.1password.1password", "1Password", { "1password" } },
    { "com.bitwarden.desktop", "Bitwarden", { "bitwarden" } },
    { "org.keepassxc.KeePassXC", "KeePassXC", { "keepassxc" } },
    { "org.gnome.seahorse.Application", "Seahorse", { "seahorse" } },
    { "org.gnome.World.Secrets", "Secrets", { "secrets", "gnome-passwordsafe", "org.gnome.passwordsafe" } },
    { "org.kde.kwalletmanager5", "KWalletManager", { "kwalletmanager5", "kwalletmanager" } },
    { "org.mozilla.thunderbird", "Thunderbird", { "thunderbird", "thunderbird-esr", "thunderbird-default" } },
    { "org.gnome.Evolution", "Evolution", { "evolution" } },
    { "org.gnome.Geary", "Geary", { "geary" } },
    { "org.kde.kmail2", "KMail", { "kmail", "kmail2", "org.kde.kmail" } },
    { "org.kde.krunner", "KRunner", { "krunner" } },
    { "org.kde.polkit-kde-authentication-agent-1", "PolicyKit Authentication Agent",
        { "polkit-kde-authentication-agent-1", "polkit-kde-manager" } },
    { "polkit-gnome-authentication-agent-1", "PolicyKit Authentication Agent", {} },
    { "lxqt-policykit-agent", "LXQt PolicyKit Agent", {} },
    { "xfce4-notifyd", "Xfce Notify Daemon", {} },
    { "lxqt-panel", "LXQt Panel", {} },
    { "cinnamon", "Cinnamon", {} },
} };

// Desktop backgrounds, panels, docks and lock screens, by WM_CLASS class or instance, lower case.
constexpr std::array<const char*, 27> kDesktopShell {
    "desktop_window",
    "nautilus-desktop",
    "xfdesktop",
    "pcmanfm-desktop",
    "caja-desktop",
    "plasmashell",
    "gnome-shell",
    "xfce4-panel",
    "lxpanel",
    "mate-panel",
    "budgie-panel",
    "tint2",
    "polybar",
    "plank",
    "cairo-dock",
    "docky",
    "trayer",
    "xscreensaver",
    "light-locker",
    "i3lock",
    "xsecurelock",
    "gnome-screensaver",
    "cinnamon-screensaver",
    "mate-screensaver",
    "xfce4-screensaver",
    "kscreenlocker_greet",
    "lightdm-gtk-greeter",
};

const KnownApplication* knownByKey(const QString& key)
{
    if (key.isEmpty())
        return nullptr;
    const QByteArray lower = key.toLower().toUtf8();
    for (const auto& known : kKnown) {
        if (lower == QByteArray(known.bundleID).toLower())
            return &known;
        for (const char* candidate : known.keys) {
            if (lower == candidate)
                return &known;
        }
    }
    return nullptr;
}

// The value of a key in the [Desktop Entry] group, or none.
using Group = QHash<QString, QString>;

Group readDesktopEntryGroup(const QString& path)
{
    Group group;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return group;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            if (inEntry)
                break; // only the main group matters
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        if (!group.contains(key))
            group.insert(key, line.mid(equals + 1).trimmed());
    }
    return group;
}

QString localizedName(const Group& group, const QString& language)
{
    // ko_KR.UTF-8@euro -> Name[ko_KR@euro], Name[ko_KR], Name[ko@euro], Name[ko], Name
    QString lang = language;
    QString modifier;
    if (const qsizetype at = lang.indexOf(u'@'); at >= 0) {
        modifier = lang.mid(at);
        lang = lang.left(at);
    }
    if (const qsizetype dot = lang.indexOf(u'.'); dot >= 0)
        lang = lang.left(dot);
    const QString base = lang.section(u'_', 0, 0);
    QStringList tries;
    if (!lang.isEmpty()) {
        if (!modifier.isEmpty())
            tries << lang + modifier;
        tries << lang;
        if (base != lang) {
            if (!modifier.isEmpty())
                tries << base + modifier;
            tries << base;
        }
    }
    for (const QString& tag : std::as_const(tries)) {
        const QString value = group.value(QStringLiteral("Name[%1]").arg(tag));
        if (!value.isEmpty())
            return value;
    }
    return group.value(QStringLiteral("Name"));
}

} // namespace

DesktopEntryIndex::DesktopEntryIndex(QStringList applicationFolders, QString language, SteadyClock clock)
    : m_folders(std::move(applicationFolders))
    , m_language(language.isEmpty() ? QLocale::system().name() : std::move(language))
    , m_clock(clock ? std::move(clock) : SteadyClock([] {
        return qint64(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    }))
{ }

DesktopEntryIndex::~DesktopEntryIndex() = default;

void DesktopEntryIndex::followChanges()
{
    m_watch = std::make_unique<FolderWatch>(true);
    if (m_loaded)
        follow();
}

void DesktopEntryIndex::follow() const
{
    if (!m_watch)
        return;
    // Folders inotify cannot watch are looked at as without a watch.
    if (!m_watch->watch(m_watched)) {
        m_watch.reset();
        return;
    }
    // Looked at once more after the watch began: a change in between shows either here or to the watch.
    if (folderStamps() == m_stamps)
        m_watch->looked();
}

QStringList DesktopEntryIndex::standardFolders()
{
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

QList<qint64> DesktopEntryIndex::folderStamps() const
{
    // Looked at on every sample of the front window: one status call per folder, without the
    // local-time conversions of a file's date.
    QList<qint64> stamps;
    stamps.reserve(m_watched.size());
    for (const QString& folder : m_watched) {
        struct stat status { };
        // A folder that is missing (or became a file) differs from every folder that exists.
        if (::stat(QFile::encodeName(folder).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
            stamps.append(-1);
        else
            stamps.append(qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec);
    }
    return stamps;
}

void DesktopEntryIndex::load() const
{
    // Followed folders in which nothing changed are not looked at.
    if (m_loaded && m_watch && m_watch->isWatching() && !m_watch->changed())
        return;
    // A page paints many names and icons at once; the folders are looked at once per moment.
    const qint64 now = m_clock();
    if (m_loaded && m_lastLook && now - *m_lastLook <= recheckMs)
        return;
    m_lastLook = now;
    if (m_loaded && folderStamps() == m_stamps) {
        follow();
        return;
    }
    m_loaded = true;
    ++m_generation;
    m_byId.clear();
    m_order.clear();
    m_watched = m_folders;
    for (const QString& folder : m_folders)
        readFolder(folder);
    m_stamps = folderStamps();
    follow();
}

quint64 DesktopEntryIndex::generation() const
{
    load();
    return m_generation;
}

void DesktopEntryIndex::readFolder(const QString& folder) const
{
    const QDir root(folder);
    if (!root.exists())
        return;
    QStringList paths;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable,
        QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileInfo().isDir())
            m_watched << path;
        else if (path.endsWith(QLatin1String(".desktop")))
            paths << path;
    }
    paths.sort(); // directory order differs between file systems
    for (const QString& path : std::as_const(paths)) {
        QString id = root.relativeFilePath(path);
        id.chop(int(qstrlen(".desktop")));
        id.replace(u'/', u'-');
        if (m_byId.contains(id))
            continue; // an earlier folder already defines (or hides) this id
        const Group group = readDesktopEntryGroup(path);
        DesktopEntry entry { id, localizedName(group, m_language), group.value(QStringLiteral("Icon")),
            group.value(QStringLiteral("StartupWMClass")) };
        const bool hidden = group.value(QStringLiteral("Hidden")) == QLatin1String("true")
            || group.value(QStringLiteral("Type"), QStringLiteral("Application")) != QLatin1String("Application");
        if (hidden)
            entry.name.clear(); // keeps the id taken, so a later folder cannot bring it back
        m_byId.insert(id, entry);
        m_order << id;
    }
}

std::optional<DesktopEntry> DesktopEntryIndex::byId(const QString& id) const
{
    load();
    if (id.isEmpty())
        return std::nullopt;
    const auto found = m_byId.constFind(id);
    if (found != m_byId.constEnd())
        return found->name.isEmpty() ? std::nullopt : std::optional(*found);
    for (const QString& candidate : m_order) {
        if (candidate.compare(id, Qt::CaseInsensitive) == 0) {
            const DesktopEntry& entry = m_byId[candidate];
            return entry.name.isEmpty() ? std::nullopt : std::optional(entry);
        }
    }
    return std::nullopt;
}

std::optional<DesktopEntry> DesktopEntryIndex::forWindowClass(const QString& instance, const QString& windowClass) const
{
    load();
    const QStringList names = { windowClass, instance };
    auto matches = [&](const QString& value) {
        for (const QString& name : names) {
            if (!name.isEmpty() && value.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    // Most specific first: a declared window class, then the id, then the id's last part.
    for (const QString& id : m_order) {
        const DesktopEntry& entry = m_byId[id];
        if (!entry.name.isEmpty() && !entry.startupWMClass.isEmpty() && matches(entry.startupWMClass))
            return entry;
    }
    for (const QString& id : m_order) {
        const DesktopEntry& entry = m_byId[id];
        if (!entry.name.isEmpty() && matches(id))
            return entry;
    }
    for (const QString& id : m_order) {
        const DesktopEntry& entry = m_byId[id];
        if (!entry.name.isEmpty() && id.contains(u'.') && matches(id.section(u'.', -1)))
            return entry;
    }
    return std::nullopt;
}

namespace ApplicationIdentity {

bool isDesktopShell(const QString& instance, const QString& windowClass)
{
    for (const QString& name : { instance, windowClass }) {
        const QByteArray lower = name.toLower().toUtf8();
        for (const char* shell : kDesktopShell) {
            if (lower == shell)
                return true;
        }
    }
    return false;
}

std::optional<Application> resolve(const QString& instance, const QString& windowClass,
    const std::optional<QString>& desktopId, const DesktopEntryIndex& index)
{
    if (isDesktopShell(instance, windowClass))
        return std::nullopt;
    std::optional<DesktopEntry> entry;
    if (desktopId && !desktopId->isEmpty())
        entry = index.byId(*desktopId);
    if (!entry && (!instance.isEmpty() || !windowClass.isEmpty()))
        entry = index.forWindowClass(instance, windowClass);

    const KnownApplication* known = nullptr;
    for (const QString& key : { desktopId.value_or(QString()), entry ? entry->id : QString(), windowClass, instance }) {
        if ((known = knownByKey(key)))
            break;
    }
    if (known)
        return Application { QString::fromUtf8(known->bundleID), QString::fromUtf8(known->name) };

    QString bundleID;
    if (desktopId && !desktopId->isEmpty())
        bundleID = *desktopId;
    else if (entry)
        bundleID = entry->id;
    else if (!windowClass.isEmpty())
        bundleID = windowClass;
    else
        bundleID = instance;
    if (bundleID.isEmpty())
        return std::nullopt;
    if (isDesktopShell(bundleID, {}))
        return std::nullopt;
    QString name = entry ? entry->name : QString();
    if (name.isEmpty())
        name = windowClass.isEmpty() ? bundleID : windowClass;
    return Application { bundleID, name };
}

QList<Known> knownApplications()
{
    QList<Known> list;
    for (const auto& known : kKnown) {
        Known item { QString::fromUtf8(known.bundleID), QString::fromUtf8(known.name), {} };
        for (const char* key : known.keys)
            item.keys.append(QString::fromUtf8(key));
        list.append(item);
    }
    return list;
}

QString canonicalID(const QString& bundleID)
{
    if (const KnownApplication* known = knownByKey(bundleID))
        return QString::fromUtf8(known->bundleID);
    return bundleID;
}

std::optional<DesktopEntry> entry(const QString& bundleID, const DesktopEntryIndex& index)
{
    std::optional<DesktopEntry> entry;
    for (const auto& known : kKnown) {
        if (bundleID != QLatin1String(known.bundleID))
            continue;
        for (const char* key : known.keys) {
            if ((entry = index.byId(QString::fromUtf8(key))))
                break;
        }
        if (!entry && known.keys.size() > 0)
            entry = index.forWindowClass({}, QString::fromUtf8(*known.keys.begin()));
        break;
    }
    if (!entry)
        entry = index.byId(bundleID);
    if (!entry)
        entry = index.forWindowClass({}, bundleID);
    return entry;
}

} // namespace ApplicationIdentity
