#pragma once

// Runs a task to its end in a nested event loop and rethrows its exception.
// QCoro 0.8's waitFor never returns when the awaited task throws.
#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <utility>

namespace detail {

template<typename T>
QCoro::Task<std::optional<T>> catchingTask(QCoro::Task<T> task, std::exception_ptr &failure)
{
    try {
        co_return std::optional<T>(co_await std::move(task));
    } catch (...) {
        failure = std::current_exception();
        co_return std::nullopt;
    }
}

inline QCoro::Task<bool> catchingVoidTask(QCoro::Task<void> task, std::exception_ptr &failure)
{
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return true;
}

} // namespace detail

template<typename T>
T awaitTask(QCoro::Task<T> &&task)
{
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor(detail::catchingVoidTask(std::move(task), failure));
        if (failure)
            std::rethrow_exception(failure);
    } else {
        std::optional<T> result = QCoro::waitFor(detail::catchingTask(std::move(task), failure));
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*result);
    }
}
