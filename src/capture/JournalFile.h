#pragma once

#include <QString>

#include <optional>

// The journal's file as it was opened. SQLite goes on writing into a file that was removed (or
// replaced) under it, where no one will ever read it again; this tells when the path no longer
// names the file that is open, so that a new journal can take what the program still holds.
class JournalFile {
public:
    // Remembers the file `path` names now; an in-memory journal has none, and is never gone.
    void opened(const QString& path);
    // Whether the path names no file, or another file than the one opened (a link among them).
    bool gone() const;
    const QString& path() const { return m_path; }

private:
    struct Identity {
        quint64 device = 0;
        quint64 inode = 0;
        bool operator==(const Identity&) const = default;
    };
    QString m_path;
    std::optional<Identity> m_identity;
};
