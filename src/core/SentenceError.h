#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A failure that carries one Korean sentence to show. Each component throws an error type of its
// own derived from this one, so callers catch exactly the failures they can explain. A failure may
// also carry another program's own words (a library's English message): they are for the log
// only, and what() gives them after the sentence.
class SentenceError : public std::exception {
public:
    explicit SentenceError(QString description, QString detail = {})
        : m_description(std::move(description))
        , m_detail(std::move(detail))
        , m_utf8((m_detail.isEmpty() ? m_description : m_description + QStringLiteral(" (") + m_detail + u')').toUtf8())
    { }
    // The sentence to show.
    const QString& description() const { return m_description; }
    // The other program's own words; empty when there are none.
    const QString& detail() const { return m_detail; }
    // The sentence and the detail, for the log.
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QString m_detail;
    QByteArray m_utf8;
};

// What is shown of a failure: the sentence of ours, else the exception's own text.
inline QString shownText(const std::exception& error)
{
    if (const auto* sentence = dynamic_cast<const SentenceError*>(&error))
        return sentence->description();
    return QString::fromUtf8(error.what());
}
