#pragma once

#include "Await.h"

#include "ai/AIError.h"

#include <QCoro/QCoroTask>

#include <utility>

// The AIError a task ends with. A task that ends well gives a failure of its own, "<no failure>",
// which no expected error equals.
template <typename T> AIError failureOf(QCoro::Task<T>&& task)
{
    try {
        TestAwait::await(std::move(task));
    } catch (const AIError& error) {
        return error;
    }
    return AIError::failed("<no failure>");
}
