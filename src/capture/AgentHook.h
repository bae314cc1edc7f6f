#pragma once

#include "core/ActivityEvent.h"
#include "core/EventStore.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class FolderWatch;

// The agent inbox: the file to which the installed coding-agent hooks append one JSON line per
// prompt, tool run or stop, and the conversion of a line into an agent event.
namespace AgentHook {

// One line of the inbox.
struct Line {
    QString agent;
    std::optional<QString> event;
    std::optional<QString> cwd;
    QDateTime at;

    bool operator==(const Line&) const = default;
};

using ProjectName = std::function<std::optional<QString>(const QString& folder)>;

inline constexpr const char* inboxName = "agent-inbox.jsonl";
// The lock file that hooks and reader share, so that no hook writes into a file being taken.
inline constexpr const char* lockName = "agent-inbox.lock";

// "agent-inbox.jsonl" in the data folder.
QString inboxPath();
// Display names by agent id.
const QHash<QString, QString>& names();

// Reads one line; nothing when it is not an object with a text "agent" and an internet date-time "at".
std::optional<Line> line(const QByteArray& text);
// The agent event of one line. The working directory reaches `projectName` only when it is an
// absolute path of an existing folder; anything else gives no project.
std::optional<ActivityEvent> event(const QByteArray& text, const ProjectName& projectName);
// How many lines of the inbox gave no event, by why.
struct Dropped {
    qsizetype tooLong = 0; // longer than a slice of the inbox
    qsizetype notText = 0; // bytes that are no UTF-8 text
    qsizetype notJson = 0; // text that is no JSON
    qsizetype notALine = 0; // JSON that is no object with an agent and a time
    qsizetype total() const { return tooLong + notText + notJson + notALine; }
    Dropped& operator+=(const Dropped& other);
};
// The events of a whole inbox text, lines that give none skipped (and counted in `dropped`).
QList<ActivityEvent> events(const QByteArray& text, const ProjectName& projectName, Dropped* dropped = nullptr);
// One line in the log saying how many lines were dropped and why; nothing when none were.
void logDropped(const Dropped& dropped);

} // namespace AgentHook

// Takes the inbox for reading: renames it to "<inbox>.taking" while holding the lock the hooks
// take around their append, reads the taken file and deletes it once its events are stored.
class AgentInbox {
public:
    explicit AgentInbox(QString folder);
    ~AgentInbox();

    // Follows the folder, on this thread's event loop, for the inbox to appear: once a take found
    // none, the next takes do not look for it until a hook made one. A tick at rest then costs the
    // file system nothing. Without a running watch every take looks.
    void watchArrivals();

    QString inboxPath() const;
    QString takingPath() const;

    // At most this much of the taken file is read per tick, whole lines only: a huge inbox is
    // taken in slices over several ticks instead of holding up one. A line longer than a slice
    // is no hook's: it is skipped at once, whatever its length.
    static constexpr qint64 sliceSize = 1024 * 1024;

    // True when a taken file is ready: one left from an earlier tick, or the inbox just moved.
    bool take();
    // The next slice of the taken file's lines; nothing when it cannot be read (it stays for the
    // next tick). Only a regular file is opened (never through a link, never waiting on a pipe);
    // anything else under the taken name is cleared away, with one line in the log. A stored
    // position of this very file (from before a quit or crash) says where its unstored lines begin.
    std::optional<QByteArray> readTaken(const std::optional<AgentInboxPosition>& stored = std::nullopt);
    // Where the slice read last ends, to be stored with its events.
    AgentInboxPosition takenUpTo() const;
    // How many lines longer than a slice the last read skipped.
    qsizetype skippedLongLines() const { return m_skippedLong; }
    // Called after the events of the slice are stored: the next read goes on after it, and the
    // taken file is deleted once all of it is stored. When it cannot be deleted it is emptied, or
    // else remembered, so that its lines are never stored twice.
    void finishTaken();

private:
    struct Identity {
        qint64 size = -1;
        qint64 modified = 0;
        quint64 inode = 0;
        bool operator==(const Identity&) const = default;
    };
    std::optional<Identity> identity() const;
    void clearTaken(const char* what);

    QString m_folder;
    std::unique_ptr<FolderWatch> m_arrivals;
    // False once the taken file was found gone and this inbox has not taken one since.
    bool m_takenMayExist = true;
    std::optional<Identity> m_finished;
    // How far the taken file with this identity has been stored, and where the slice read last ends.
    std::optional<Identity> m_reading;
    qint64 m_offset = 0;
    qint64 m_sliceEnd = 0;
    bool m_sliceIsLast = true;
    qsizetype m_skippedLong = 0;
};
