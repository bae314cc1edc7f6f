#pragma once

#include "core/SentenceError.h"

#include <QString>

#include <exception>

// A failure of the journal's storage or of reading one of its stored values. The description is
// the sentence shown after "…지 못했습니다: " by the models that catch it.
class JournalError : public SentenceError {
public:
    using SentenceError::SentenceError;
};

// A stored or pasted JSON value that does not have the expected form.
class DecodingError : public JournalError {
public:
    using JournalError::JournalError;
};

// The database could not be opened, migrated, read or written.
class StoreError : public JournalError {
public:
    // What the program can tell the user beyond the database's own words.
    enum class Cause { other, diskFull, readOnly, busy };

    // `detail`: the database's own words, for the log.
    explicit StoreError(QString description, Cause cause = Cause::other, QString detail = {})
        : JournalError(std::move(description), std::move(detail))
        , m_cause(cause)
    { }
    Cause cause() const { return m_cause; }

private:
    Cause m_cause;
};
