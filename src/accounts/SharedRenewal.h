#pragma once

#include "accounts/AccountServices.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <any>
#include <exception>
#include <functional>

// One token renewal per account at a time. A read that finds a renewal in progress waits for it and
// shares its outcome instead of starting its own: a refresh token is spent once (some services hand
// out a new one each time and refuse the old one).
class SharedRenewal : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Runs `renew`, or, while an earlier call runs, waits for that one's token or failure. A
    // waiter whose account goes away meanwhile ends with AccountCancelled.
    template <typename T> QCoro::Task<T> run(std::function<QCoro::Task<T>()> renew)
    {
        QPointer<SharedRenewal> self(this);
        if (m_running) {
            co_await qCoro(this, &SharedRenewal::finished);
            if (!self)
                throw AccountCancelled();
            if (m_error)
                std::rethrow_exception(m_error);
            co_return std::any_cast<T>(m_result);
        }
        m_running = true;
        std::any result;
        std::exception_ptr error;
        try {
            auto task = renew();
            result = co_await task;
        } catch (...) {
            error = std::current_exception();
        }
        if (self) {
            m_result = result;
            m_error = error;
            m_running = false;
            Q_EMIT finished();
        }
        if (error)
            std::rethrow_exception(error);
        co_return std::any_cast<T>(result);
    }

Q_SIGNALS:
    void finished(); // internal: wakes the callers that wait for the renewal in progress

private:
    bool m_running = false;
    std::any m_result;
    std::exception_ptr m_error;
};
