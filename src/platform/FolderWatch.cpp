/*
 * Each watch() opens a fresh inotify descriptor, puts one watch on each folder (or on its nearest
 * existing ancestor), and attaches a socket notifier so that readEvents runs on the owner's event
 * loop. readEvents drains the queue and sets m_changed for a matching name. When the queue
 * overflows or a watched folder is itself removed or moved, it stops the watch, so isWatching()
 * turns false and the owner must look for itself.
 */
#include "FolderWatch.h"

#include "InotifyTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

FolderWatch::FolderWatch(bool vanishing, QString name, QObject* parent)
    : QObject(parent)
    , m_vanishing(vanishing)
    , m_name(std::move(name))
{ }

FolderWatch::~FolderWatch()
{
    stop();
}

void FolderWatch::stop()
{
    // Stopping may come from the notifier's own report.
    if (m_notifier) {
        m_notifier->setEnabled(false);
        // The notifier is released and deleted later, not reset, because stop() can run inside
        // that notifier's own activated signal through readEvents.
        m_notifier.release()->deleteLater();
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool FolderWatch::watch(const QStringList& folders)
{
    stop();
    m_changed = true;
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return false;
    uint32_t mask = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    if (m_vanishing)
        mask |= IN_DELETE | IN_MOVED_FROM;
    for (const QString& folder : folders) {
        // A missing folder shows when it (or a folder above it) is made.
        QString existing = QDir::cleanPath(folder);
        // The loop climbs until it finds a folder or the path stops changing, since cleaning "/"
        // plus "/.." gives "/" again. For example, with /a/b/c and /a/b both missing, it climbs to
        // /a, where the creation of b shows up.
        while (!QFileInfo(existing).isDir() && existing != QDir::cleanPath(existing + QStringLiteral("/..")))
            existing = QDir::cleanPath(existing + QStringLiteral("/.."));
        if (::inotify_add_watch(m_fd, QFile::encodeName(existing).constData(), mask) < 0) {
            stop();
            return false;
        }
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &FolderWatch::readEvents);
    return true;
}

void FolderWatch::readEvents()
{
    bool lost = false;
    InotifyTree::readPending(m_fd, [&](const struct inotify_event& event) {
        if (event.mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF))
            lost = true;
        else if (event.len > 0 && (m_name.isEmpty() || QFile::decodeName(event.name) == m_name))
            m_changed = true;
    });
    if (lost) {
        m_changed = true;
        // After a loss, m_changed stays true, so the owner looks once more.
        stop();
    }
}
