#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The user's work folders: the ones picked by hand, the repositories learned from documents and
// agent working directories, and the learned ones the user took away (never learned again).
// Paths compare as texts under Unicode canonical equivalence (Hangul folder names often arrive
// decomposed), otherwise exactly.
struct WorkFolders {
    QStringList chosen;
    QStringList learned;
    QStringList removed;

    bool operator==(const WorkFolders& other) const;

    // chosen then learned, without the removed ones; order and duplicates kept.
    QStringList watchedFolders() const;
    void remove(const QString& path);
    bool learn(const QString& repo, const QString& home);
    // Adds folders the user picked to the chosen ones (and takes them out of the removed).
    void choose(const QStringList& picked);
    // The folders to search for repositories: no duplicates and no folder inside another.
    QStringList gitFolders(const QStringList& roots) const;

    static bool isAutomatic(const QString& path, const QString& home);
    // The repository (a folder with .git, below the home folder) holding a working folder that
    // may be learned; none for a folder that is not automatic or in no repository.
    static std::optional<QString> repositoryHolding(const QString& path, const QString& home);
    // The usual code folders directly below the home folder that exist.
    static QStringList commonRoots(const QString& home);
    // The folder names directly below the home folder that are never learned: the usual English
    // names and the user's own desktop folders (which may carry Korean names).
    static QSet<QString> protectedNames();

    QByteArray toJson() const;
    static WorkFolders fromJson(const QByteArray& data); // throws DecodingError
};
