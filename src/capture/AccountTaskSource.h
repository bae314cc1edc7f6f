#pragma once

#include "core/ActivityEvent.h"
#include "core/Clock.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// One online account whose tasks of the day the capture collects. The shell hands these in, so
// that the capture knows nothing of how an account is reached.
struct CaptureAccountSource {
    QString name;
    std::function<QCoro::Task<QList<ActivityEvent>>(QDateTime now)> fetch;
};

// Walks the online accounts one after the other and hands each account's tasks on as they come;
// an account that fails is named in the error and the walk goes on with the next.
class AccountTaskSource : public QObject {
    Q_OBJECT
public:
    AccountTaskSource(QList<CaptureAccountSource> accounts, Clock clock, QObject* parent = nullptr);

    const QList<CaptureAccountSource>& accounts() const { return m_accounts; }

    // Emits fetched() per account that answered, then finished() with the failures (none when
    // every account answered). Stops quietly when the source is deleted on the way.
    QCoro::Task<> fetch();

Q_SIGNALS:
    void fetched(const QList<ActivityEvent>& events);
    void finished(const std::optional<QString>& error);

private:
    QList<CaptureAccountSource> m_accounts;
    Clock m_clock;
};
