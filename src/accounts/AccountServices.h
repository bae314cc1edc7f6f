#pragma once

#include "core/SentenceError.h"

#include "core/ActivityEvent.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QLoggingCategory>
#include <QString>

#include <exception>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(atlassianLog)

// A failure of an online account, with one Korean sentence to show.
class AccountError : public SentenceError {
public:
    using SentenceError::SentenceError;
};

// The user cancelled a sign-in; not a failure to report.
class AccountCancelled : public AccountError {
public:
    AccountCancelled()
        : AccountError(QStringLiteral("취소됨"))
    { }
};
