/*
 * Implements LanguageModel by recording each call's prompt, instructions and options, then
 * returning what the test's structured or permissive function makes of the prompt; by default both
 * echo the prompt back, and available decides isAvailable().
 */
#pragma once

#include "platform/LanguageModel.h"

#include <QList>
#include <QStringList>

#include <functional>

// An on-device model whose answers and failures the test writes; it records every request.
class FakeLanguageModel : public LanguageModel {
public:
    bool available = true;
    std::function<QString(const QString& prompt)> structured = [](const QString& prompt) { return prompt; };
    std::function<QString(const QString& prompt)> permissive = [](const QString& prompt) { return prompt; };
    QStringList structuredPrompts;
    QStringList permissivePrompts;
    QStringList instructions;
    QList<Options> options;

    bool isAvailable() const override { return available; }
    QCoro::Task<QString> respondStructured(QString instructions, QString prompt, Options options) override
    {
        structuredPrompts.append(prompt);
        // instructions and options are shared by both methods, so their entries follow call order
        // across them, while prompts are kept per method.
        this->instructions.append(instructions);
        this->options.append(options);
        co_return structured(prompt);
    }
    QCoro::Task<QString> respondPermissive(QString instructions, QString prompt, Options options) override
    {
        permissivePrompts.append(prompt);
        this->instructions.append(instructions);
        this->options.append(options);
        co_return permissive(prompt);
    }
};
