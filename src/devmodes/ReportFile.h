#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Writing a developer report: the folder is the user's alone (OwnFile::privateFolder: made when
// missing, never a link, tightened when others may list it, refused when they may write it), and the
// file is written whole and atomically in place of an earlier one, so a reader never sees half a
// report.
namespace ReportFile {

// None on success, else why the folder or the file could not be written.
std::optional<QString> write(const QString& folder, const QString& name, const QByteArray& bytes);

// The same, printing "<word> write failed: <error>" on standard output on failure; true on success.
bool writeOrSay(const QString& folder, const QString& name, const QByteArray& bytes, const char* word);

// Prints "<word> write failed: <error>" on standard output and counts the failure.
void sayFailed(const char* word, const QString& error);
// How many report writes of this process failed; a run with any ends with a failing status.
int failures();

// Writes into the folder only when it is already there (the probes that leave a missing folder
// missing); none on success, else why not.
std::optional<QString> writeInto(const QString& folder, const QString& name, const QByteArray& bytes);

// Makes the folder and any missing parents as OwnFile::privateFolder does; false when it fails or
// the folder is not one of the user's alone.
bool makeFolder(const QString& folder);

} // namespace ReportFile
