#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <exception>
#include <optional>

// The built program beside the test executables, for the tests that run it as a user would.
inline QString program()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../tallyday");
}

// Writes a file of a test home, making its folders; `permissions`, when given, are set afterwards.
inline bool writeFile(const QString& path, const QByteArray& text, QFile::Permissions permissions = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return false;
    file.close();
    return !permissions || file.setPermissions(permissions);
}

// Runs a task to its end, keeping its result or the text of its failure for the test to check.
template <typename T> QCoro::Task<> keep(QCoro::Task<T> task, std::optional<T>& result, QString& failure)
{
    try {
        result = co_await std::move(task);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
}
