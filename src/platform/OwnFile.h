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

    // What privateFolder may do to the folder it is asked about.
    enum class Folder {
        make, // make it (and every missing folder above it) 0700 when missing, and tighten it
        tighten, // never make it; one others may only list is made the user's alone
        look, // change nothing: only a folder that is already the user's alone is one
    };
    // Whether `path` is a folder of this user's alone, the one rule for every private folder the
    // program keeps (the data folder, the folder beside the journal, the runtime places of the
    // instance's lock and socket, the kept files' spare place):
    // - it is a folder, looked at without following a link (a link there is refused; the data
    //   folder's place follows one of the user's own first, privateFolderBehindLinks);
    // - it belongs to this (effective) user;
    // - nobody else may write it: others may have put anything there already, and tightening it now
    //   would not take that out, so it is refused;
    // - one that others may only list or enter is tightened to 0700 (not with `look`, which refuses
    //   it).
    // Empty when it can be used; else why not ("a symbolic link", "not a folder", "owned by another
    // user", "writable by others", "open to others", the system's words). A missing folder that is
    // not to be made answers ENOENT's words.
    static QString privateFolder(const QString& path, Folder use = Folder::make);
    // privateFolder for a folder the user may have moved elsewhere and linked back to its place:
    // a symbolic link at `path`, or a chain of them, each of this user's own, is followed, and the
    // folder it leads to must pass the same rule; one missing there is never made, whatever `use`
    // says. A link of the user's own adds nothing to what the folder behind it allows. `leadsTo`
    // gets where a link at `path` leads: the folder to use from then on (links above it resolved
    // too) when the answer is empty, else what the chain was found to name, for the user to be
    // told; empty when no link stands at `path`. Beyond privateFolder's answers: "a link owned by
    // another user", "a link to nothing".
    static QString privateFolderBehindLinks(const QString& path, Folder use, QString& leadsTo);
    // The system's words for the errno value `error`.
    static QString systemWords(int error);
    // privateFolder's answer as the user reads it, in Korean.
    static QString shownWhy(const QString& why);

private:
    int m_descriptor = -1;
    int m_error = 0;
    QString m_why;
    struct stat m_info { };
};
