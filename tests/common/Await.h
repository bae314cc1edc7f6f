#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

// Runs a task to its end in a nested event loop; a failure of the task is thrown again here.
namespace TestAwait {

template <typename T> QCoro::Task<std::optional<T>> capture(QCoro::Task<T> task, std::exception_ptr& failure)
{
    try {
        co_return co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return std::nullopt;
}

inline QCoro::Task<bool> captureVoid(QCoro::Task<> task, std::exception_ptr& failure)
{
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return true;
}

inline void await(QCoro::Task<>&& task)
{
    std::exception_ptr failure;
    QCoro::waitFor(captureVoid(std::move(task), failure));
    if (failure)
        std::rethrow_exception(failure);
}

template <typename T> T await(QCoro::Task<T>&& task)
{
    std::exception_ptr failure;
    std::optional<T> result = QCoro::waitFor(capture(std::move(task), failure));
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}

} // namespace TestAwait
