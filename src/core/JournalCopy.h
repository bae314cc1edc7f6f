#pragma once

#include <QString>

#include <optional>

// A consistent copy of a journal file, made through a read-only connection: the file it is made
// from is never written, not even its journal mode. A developer run that must not change the
// user's journal works on such a copy.
namespace JournalCopy {

// Copies the database at `from` into the new file `to` (made readable by the user alone). None on
// success, else why not.
std::optional<QString> make(const QString& from, const QString& to);

} // namespace JournalCopy
