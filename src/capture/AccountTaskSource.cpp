/*
 * Fetches each account in turn with its own clock reading. Events from every account that answers
 * are emitted at once, and failures are gathered into one message at the end.
 */
#include "AccountTaskSource.h"

#include "capture/CaptureLog.h"

#include <QPointer>

AccountTaskSource::AccountTaskSource(QList<CaptureAccountSource> accounts, Clock clock, QObject* parent)
    : QObject(parent)
    , m_accounts(std::move(accounts))
    , m_clock(std::move(clock))
{ }

QCoro::Task<> AccountTaskSource::fetch()
{
    // Lets the coroutine notice, after each await, that the object was deleted.
    QPointer<AccountTaskSource> self(this);
    // A local copy, so the loop never walks a member of an object deleted mid-await.
    const QList<CaptureAccountSource> accounts = m_accounts;
    QStringList failures;
    for (const auto& account : accounts) {
        if (!self)
            co_return;
        const QDateTime now = self->m_clock();
        try {
            auto fetch = account.fetch(now);
            const QList<ActivityEvent> events = co_await fetch;
            if (self)
                Q_EMIT self->fetched(events);
        } catch (const std::exception& error) {
            // Each failure reads as the account name, a colon and the exception text; only
            // std::exception is caught.
            failures.append(account.name + QStringLiteral(": ") + QString::fromUtf8(error.what()));
            qCWarning(captureLog, "account refresh failed: %s", qUtf8Printable(failures.last()));
        }
    }
    if (!self)
        co_return;
    if (failures.isEmpty())
        Q_EMIT self->finished(std::nullopt);
    else
        Q_EMIT self->finished(QStringLiteral("읽지 못한 계정 · ") + failures.join(QStringLiteral(" / ")));
}
