#pragma once

#include <QString>
#include <QTemporaryDir>

// A developer-mode run keeps its settings in a temporary folder of its own for as long as it runs:
// whatever the mode changes, and however it ends (a signal included), the user's settings file is
// never written, so nothing needs putting back. The self-test and the showcase start from the
// defaults, so their verdicts and pictures do not depend on what the user chose; the other modes
// (the verification run and the probes) start from a copy of the user's settings, which they read
// as they are but can no longer change.
class DeveloperSettings {
public:
    // Whether the mode starts from the defaults rather than from a copy of the user's settings.
    static bool startsFromDefaults(const QString& mode);

    // Points the process's default settings (QSettings()) into the temporary folder, seeded as the
    // mode needs from `userFile`. False when the folder or the copy could not be made: the run must
    // not go on then, or it would write into the user's file.
    bool begin(const QString& mode, const QString& userFile);

    // The settings file the run reads and writes; empty before begin().
    const QString& file() const { return m_file; }

private:
    QTemporaryDir m_folder;
    QString m_file;
};
