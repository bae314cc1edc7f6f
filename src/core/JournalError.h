#pragma once

#include <QString>

#include <exception>

// A failure of the journal's storage or of reading one of its stored values. The description is
// the sentence shown after "…지 못했습니다: " by the models that catch it.
class JournalError : public std::exception {
public:
    explicit JournalError(QString description)
        : m_description(std::move(description))
        , m_utf8(m_description.toUtf8())
    { }
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QByteArray m_utf8;
};

// A stored or pasted JSON value that does not have the expected form.
class DecodingError : public JournalError {
public:
    using JournalError::JournalError;
};

// The database could not be opened, migrated, read or written.
class StoreError : public JournalError {
public:
    using JournalError::JournalError;
};
