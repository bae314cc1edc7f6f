#include "FolderWatch.h"

#include "InotifyTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

FolderWatch::FolderWatch(bool vanishing, QObject* parent)
    : QObject(parent)
    , m_vanishing(vanishing)
{ }

FolderWatch::~FolderWatch()
{
    stop();
}

void FolderWatch::stop()
{
    // Stopping may come from a receiver of the notifier's own report.
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier.release()->deleteLater();
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_folders.clear();
}

bool FolderWatch::watch(const QStringList& folders)
{
    stop();
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return false;
    uint32_t mask = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    if (m_vanishing)
        mask |= IN_DELETE | IN_MOVED_FROM;
    for (const QString& folder : folders) {
        // A missing folder shows when it (or a folder above it) is made.
        QString existing = QDir::cleanPath(folder);
        while (!QFileInfo(existing).isDir() && existing != QDir::cleanPath(existing + QStringLiteral("/..")))
            existing = QDir::cleanPath(existing + QStringLiteral("/.."));
        const int wd = ::inotify_add_watch(m_fd, QFile::encodeName(existing).constData(), mask);
        if (wd < 0) {
            stop();
            return false;
        }
        m_folders.insert(wd, existing);
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &FolderWatch::readEvents);
    return true;
}

void FolderWatch::readEvents()
{
    QStringList paths;
    bool lost = false;
    InotifyTree::readPending(m_fd, [&](const struct inotify_event& event) {
        if (event.mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
            lost = true;
            return;
        }
        const QString folder = m_folders.value(event.wd);
        if (!folder.isEmpty() && event.len > 0)
            paths << folder + QLatin1Char('/') + QFile::decodeName(event.name);
    });
    // Reported after reading, so a receiver may watch anew.
    if (lost)
        stop();
    for (const QString& path : std::as_const(paths))
        Q_EMIT changed(path);
    if (lost)
        Q_EMIT changed(QString());
}
