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

// What a new file being written beside a kept one is named by: the kept file's name, this, and a
// random part.
inline constexpr char freshMark[] = ".new-";
// What a file set aside is named by after its own name.
inline constexpr char setAsideMark[] = ".set-aside-";

// Writes `bytes` to `file` whole or not at all: into a new file beside it, which takes its place
// once every byte is on the disk and reads back as written. On a full disk a write can seem to
// succeed and leave less than was written (a buffered write whose failure shows only at the
// flush), so only a file that reads back as written counts. Empty when `file` holds exactly
// `bytes`; else why not, with nothing of this write left behind and the previous `file` as it was.
QString writeWhole(const QString& file, const QByteArray& bytes);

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

// Writes `bytes` whole to the first of `files` that takes them (their folders made the user's
// alone) and returns it; empty when none did, with why for each in `failures`.
QString writeFirst(const QStringList& files, const QByteArray& bytes, QStringList& failures);

} // namespace KeptFile
