#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class FolderWatch;

// One installed application as its desktop entry describes it.
struct DesktopEntry {
    QString id; // file name without ".desktop", sub-folders joined with "-"
    QString name; // Name in the user's language, else Name
    QString icon; // theme name or absolute path, empty when none
    QString startupWMClass;

    bool operator==(const DesktopEntry&) const = default;
};

// The desktop entries of the application folders, read on first use and again whenever a folder
// changed since (an application installed or removed while the program runs), so that every
// reader names an application the same way at any moment. Earlier folders win over later ones for
// the same id, as the XDG menu rules say.
class DesktopEntryIndex {
public:
    // ~/.local/share/applications, then the applications folder of each XDG data folder.
    static QStringList standardFolders();

    // Milliseconds on a clock that never goes back; tests set it instead of waiting.
    using SteadyClock = std::function<qint64()>;

    // `clock` times the looks at the folders; the machine's steady clock when none is given.
    explicit DesktopEntryIndex(
        QStringList applicationFolders = standardFolders(), QString language = {}, SteadyClock clock = {});
    ~DesktopEntryIndex();

    // How long a look at the folders holds before the next lookup looks again: an application
    // installed meanwhile is named within it. The recorder resolves every window it samples, so a
    // user switching windows often would otherwise have the folders looked at on every switch.
    static constexpr qint64 recheckMs = 2000;

    // Follows the folders through inotify on this thread's event loop: a lookup then looks at them
    // again only once something in them changed (and at most once per recheckMs), so a resting
    // program stops looking every few seconds. Without a running watch the folders are looked at
    // every recheckMs as before.
    void followChanges();

    // Counts the readings of the folders: answers cached from an earlier reading are stale once
    // it moved on. Looks at the folders first.
    quint64 generation() const;

    std::optional<DesktopEntry> byId(const QString& id) const;
    // The entry whose StartupWMClass is the window's class or instance, else whose id is one of
    // them (also as the last part of a reverse-domain id), compared without case.
    std::optional<DesktopEntry> forWindowClass(const QString& instance, const QString& windowClass) const;

private:
    void load() const;
    void readFolder(const QString& folder) const;
    // The modification times of the folders and their sub-folders as last read; a package
    // manager adding or removing an entry changes the folder that holds it.
    QList<qint64> folderStamps() const;
    // Watches the folders just looked at.
    void follow() const;

    QStringList m_folders;
    QString m_language;
    mutable bool m_loaded = false;
    mutable quint64 m_generation = 0;
    mutable QStringList m_watched; // the folders and sub-folders the stamps are taken of
    mutable QList<qint64> m_stamps;
    SteadyClock m_clock;
    mutable std::optional<qint64> m_lastLook; // on m_clock
    mutable std::unique_ptr<FolderWatch> m_watch; // dropped when inotify cannot watch the folders
    mutable QHash<QString, DesktopEntry> m_byId;
    mutable QStringList m_order; // ids in the order found, so lookups are deterministic
};

// Maps an X11 window's class (and desktop-entry id) to the identifier and name that the recording
// rules and title rules know. Well-known applications get the identifiers those rules are written
// for; any other application uses its desktop-entry id, else its WM_CLASS class.
namespace ApplicationIdentity {

struct Application {
    QString bundleID;
    QString name;

    bool operator==(const Application&) const = default;
};

// The desktop's own shell: desktop background, panels, docks and screen lockers. They are never a
// front application of the user's work.
bool isDesktopShell(const QString& instance, const QString& windowClass);

// The application of a window; none when the window names no application or belongs to the
// desktop's own shell. The name is the table's, else the desktop entry's Name, else the class.
std::optional<Application> resolve(const QString& instance, const QString& windowClass,
    const std::optional<QString>& desktopId, const DesktopEntryIndex& index);

// One application of the identity table: its one identifier, its name, and the WM_CLASS classes and
// desktop-entry ids (lower case) that the desktop knows it by.
struct Known {
    QString bundleID;
    QString name;
    QStringList keys;
};
QList<Known> knownApplications();

// The table's identifier of an application named by any of its spellings (its identifier, a class
// or a desktop-entry id, in any case); any other text unchanged. Lists of identifiers that were
// typed or stored by hand go through this, so they compare with what the recorder sees.
QString canonicalID(const QString& bundleID);

// The desktop entry of an application by its identifier; none when no installed entry matches.
std::optional<DesktopEntry> entry(const QString& bundleID, const DesktopEntryIndex& index);

} // namespace ApplicationIdentity
