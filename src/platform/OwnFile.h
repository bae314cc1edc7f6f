#pragma once

#include <QString>

#include <sys/stat.h>

// A file of this user's that nobody else may write, opened without following a link and without
// waiting (a FIFO at its place opens at once), and looked at only after it is open, so what was
// checked is what is used. Closed when the object goes.
class OwnFile {
public:
    // `flags` are added to O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC; `mode` is for O_CREAT.
    OwnFile(const QString& path, int flags, mode_t mode = 0600);
    ~OwnFile();
    OwnFile(const OwnFile&) = delete;
    OwnFile& operator=(const OwnFile&) = delete;

    // The open descriptor when the file is usable, else -1.
    int descriptor() const { return usable() ? m_descriptor : -1; }
    bool usable() const { return m_descriptor >= 0 && m_why.isEmpty() && m_error == 0; }
    // Hands the descriptor over: the object no longer closes it.
    int release();
    // Makes an opened regular file of the user's that others may write the user's alone (0600),
    // and so usable; false when it is something else or the change failed. Only for a file in a
    // folder of the user's alone, where nobody else can have put it.
    bool tighten();
    // The errno of a failed open or look (ENOENT: nothing there, ELOOP: a link); 0 otherwise.
    int error() const { return m_error; }
    // Why an opened file is not usable ("a folder", "a named pipe", "not a regular file", "owned
    // by another user", "writable by others"); empty otherwise.
    const QString& why() const { return m_why; }
    const struct stat& info() const { return m_info; }

    // Makes `path` a folder of this user's alone, as the data folder is: made 0700 when missing
    // (with `create`), and an existing one used only when it is a folder of the user's, never
    // through a link; one that others may list or write is tightened to 0700. Empty when it can
    // be used; else why not ("a symbolic link", "not a folder", "owned by another user", the
    // system's words). Without `create` a missing folder answers ENOENT's words.
    static QString privateFolder(const QString& path, bool create = true);

private:
    int m_descriptor = -1;
    int m_error = 0;
    QString m_why;
    struct stat m_info { };
};
