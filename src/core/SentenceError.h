#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A failure that carries one Korean sentence to show. Each component throws an error type of its
// own derived from this one, so callers catch exactly the failures they can explain.
class SentenceError : public std::exception {
public:
    explicit SentenceError(QString description)
        : m_description(std::move(description))
        , m_utf8(m_description.toUtf8())
    { }
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QByteArray m_utf8;
};
