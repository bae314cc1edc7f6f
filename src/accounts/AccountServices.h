#pragma once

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
class AccountError : public std::exception {
public:
    explicit AccountError(QString description)
        : m_description(std::move(description))
        , m_utf8(m_description.toUtf8())
    { }
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QByteArray m_utf8;
};

// The user cancelled a sign-in; not a failure to report.
class AccountCancelled : public AccountError {
public:
    AccountCancelled()
        : AccountError(QStringLiteral("취소됨"))
    { }
};
