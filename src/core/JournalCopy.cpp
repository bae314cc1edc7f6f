/*
 * Copies an SQLite database into a new file with VACUUM INTO over a read-only connection. On
 * success the copy is limited to owner access. On failure it returns SQLite's message.
 */
#include "JournalCopy.h"

#include <QFile>

#include <sqlite3.h>

namespace JournalCopy {

std::optional<QString> make(const QString& from, const QString& to)
{
    sqlite3* db = nullptr;
    const QByteArray source = QFile::encodeName(from);
    int code = sqlite3_open_v2(source.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    auto failure = [&db](int result) {
        // Uses the connection's own message when a handle exists, else the generic text for the
        // result code.
        const QString text = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(result));
        return std::optional<QString>(text);
    };
    std::optional<QString> error;
    if (code != SQLITE_OK) {
        error = failure(code);
    } else {
        // Waits up to five seconds for locks held elsewhere before giving up as busy.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* statement = nullptr;
        code = sqlite3_prepare_v2(db, "VACUUM INTO ?1", -1, &statement, nullptr);
        if (code == SQLITE_OK) {
            const QByteArray target = to.toUtf8();
            sqlite3_bind_text(statement, 1, target.constData(), int(target.size()), SQLITE_TRANSIENT);
            code = sqlite3_step(statement);
        }
        // SQLITE_DONE means the vacuum finished; a failed prepare also lands here with its code.
        if (code != SQLITE_OK && code != SQLITE_DONE)
            error = failure(code);
        sqlite3_finalize(statement);
    }
    // Closed on every path, since a failed open can still leave a handle.
    sqlite3_close_v2(db);
    if (!error)
        QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return error;
}

} // namespace JournalCopy
