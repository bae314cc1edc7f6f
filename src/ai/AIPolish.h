#pragma once

#include "ai/AIContext.h"
#include "ai/ReportLanguage.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

// Polishing daily-log lines into the terse report style, translating English commit subjects,
// and the one gateway through which every request reaches a model. Every failure is an AIError.
struct AIPolish {
    // A line's anatomy: the project tag ("[project] "), the core the model may rewrite, and the
    // trailing count of further items (" 외 N건").
    struct Parts {
        QString prefix;
        QString core;
        QString suffix;
        bool operator==(const Parts&) const = default;
    };

    static const QString& polishInstructions();
    static const QString& translateInstructions();

    // Sends one prompt with its instructions to the chosen engine and returns the answer line.
    static QCoro::Task<QString> respond(AIContext context, QString prompt, QString instructions, bool permissiveRetry);
    static std::optional<QString> firstAnswerLine(const QString& reply);

    static Parts parts(const QString& line);
    // The line with its core replaced by the answer, or the line unchanged when the answer breaks a
    // shape rule.
    static QString reassemble(const QString& line, const QString& polished);
    static QCoro::Task<QStringList> polish(AIContext context, QStringList lines);

    static QStringList subjects(const QString& core);
    static bool isEnglishSubject(const QString& subject);
    static QString cleanTranslation(const QString& answer, const QString& subject);
    static QCoro::Task<QString> translate(AIContext context, QString line);
    static QCoro::Task<QStringList> translate(AIContext context, QStringList lines, ReportLanguage language);
};
