#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The one error of every AI request; `message()` is the sentence the user sees, unchanged.
class AIError : public std::exception {
public:
    enum class Kind { failed, unavailable, tooLong, refused, busy };

    static AIError failed(QString detail) { return AIError(Kind::failed, std::move(detail)); }
    static AIError unavailable() { return AIError(Kind::unavailable); }
    static AIError tooLong() { return AIError(Kind::tooLong); }
    static AIError refused() { return AIError(Kind::refused); }
    static AIError busy() { return AIError(Kind::busy); }

    Kind kind() const { return m_kind; }
    // The detail text of `failed`; empty for the other cases.
    const QString& detail() const { return m_detail; }
    QString message() const;
    const char* what() const noexcept override { return m_utf8.constData(); }

    bool operator==(const AIError& other) const { return m_kind == other.m_kind && m_detail == other.m_detail; }

private:
    explicit AIError(Kind kind, QString detail = {});
    Kind m_kind;
    QString m_detail;
    QByteArray m_utf8;
};
