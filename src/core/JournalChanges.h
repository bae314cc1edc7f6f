#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

// Tells everyone holding a handle on one journal database what was just written through any of
// them. The daily page and the popover's evening editor are separate editors of the same day in
// one process; this is how one learns, at once, that the other saved.
class JournalChanges : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // A day's work log was written; `day` is its day key.
    void dailyLogSaved(const QString& day);
    // A week's report was written; `weekID` is its week.
    void reportSaved(const QString& weekID);
    // Stored events starting within [from, to] were added or deleted; an invalid bound leaves that
    // side open (a purge, a deletion of everything). What is derived from past days listens here.
    void eventsChanged(const QDateTime& from, const QDateTime& to);
};
