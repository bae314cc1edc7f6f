#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// The small files a quit or a wait keeps beside the journal (or in the runtime folder): written
// whole or not at all, read only from a regular file of the user's, and moved out of the way
// under a name of their own when they are not taken in.
namespace KeptFile {

// The bytes of `file`, read without following a link, without waiting on a pipe, and only from a
// regular file of the user's that no one else may write and that is not larger than `limit`;
// none otherwise, with the reason in `refusal` (empty when nothing is there).
std::optional<QByteArray> read(const QString& file, qint64 limit, QString& refusal);

// What the new file written beside a kept one was named by before kept files were saved as every
// other file is: the kept file's name, this, and a random part. Such files may still be there.
inline constexpr char formerFreshMark[] = ".new-";
// What a file set aside is named by after its own name.
inline constexpr char setAsideMark[] = ".set-aside-";

// The new files a write of `file` left behind when the program was killed during it: each may
// hold what was being kept then, whole or in part.
QStringList leftovers(const QString& file);
// Each of `files` with its leftovers, each group in the order it was written (the latest last),
// so that a reader that lets a later file win takes the newest copy.
QStringList withLeftovers(const QStringList& files);

// What is kept in `file` for the journal, read as read() reads it, and only when its folder is the
// user's alone (OwnFile::privateFolder); what is refused is set aside. None when nothing usable is
// there.
std::optional<QByteArray> take(const QString& file, qint64 limit);

// The key under which every kept file names the journal it was kept for.
inline const QString journalKey = QStringLiteral("journal");

// The object kept in `file` (its `bytes`, as take() gave them) for `journal`, holding an array under
// each of `arrays`; none, with the file set aside and why, when it is no such object or names
// another journal.
std::optional<QJsonObject> objectFor(
    const QString& file, const QByteArray& bytes, const QString& journal, const QStringList& arrays);

// Moves `file` aside under a name of its own for the user to look at, saying in the log why it
// is not taken in; it is never read again.
void setAside(const QString& file, const QString& why);

// Removes the links an earlier run set aside in `folder` (only the links: where they lead is left
// as it is, and files set aside stay for the user); a link set aside by this run stays for its
// user to see until the next start. Returns how many went.
int dropOldSetAsideLinks(const QString& folder);

// Writes `bytes` whole (saveToFile) to the first of `files` that takes them (their folders made the
// user's alone, the file too) and returns it; empty when none did, with why for each in `failures`.
// A link (or anything but a regular file) at a file's name is set aside, never written through.
QString writeFirst(const QStringList& files, const QByteArray& bytes, QStringList& failures);

} // namespace KeptFile
