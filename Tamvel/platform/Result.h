/*
 * Carries either a success value or an error out of a function. Wrapping a failure in Unexpected
 * selects the failure constructors, so the two sides stay apart even when T and E are the same
 * type. The general form keeps both in one variant, told apart by index; the void form keeps just
 * an optional error. Callers test has_value before reading either side.
 */
#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

// A value, or why there is none. Shaped as C++23's std::expected (has_value,
// value, error, operator bool, a void form, the failure wrapped in
// `Unexpected`) so that it can become one when the standard here moves on.
// Success is `return value;` (or `return {};` for the void form), failure
// `return Unexpected(error);`.
template <typename E> class Unexpected
{
public:
    explicit Unexpected(E error)
        : m_error(std::move(error))
    {
    }
    const E &error() const & { return m_error; }
    E &&error() && { return std::move(m_error); }

private:
    E m_error;
};

template <typename E> Unexpected(E) -> Unexpected<E>;

template <typename T, typename E> class [[nodiscard]] Result
{
public:
    using value_type = T;
    using error_type = E;

    // Success with a value-initialised T, so a default-made Result is never a failure.
    Result()
        : m_state(std::in_place_index<0>)
    {
    }
    // Without the exclusion of Result itself, this template could be chosen over the copy
    // constructor for a non-const Result.
    template <typename U = T,
              typename =
                  std::enable_if_t<std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, Result>>>
    Result(U &&value)
        : m_state(std::in_place_index<0>, std::forward<U>(value))
    {
    }
    // G may differ from E as long as E can be constructed from it, so a literal can become a
    // string error.
    template <typename G>
    Result(const Unexpected<G> &failure)
        : m_state(std::in_place_index<1>, failure.error())
    {
    }
    template <typename G>
    Result(Unexpected<G> &&failure)
        : m_state(std::in_place_index<1>, std::move(failure).error())
    {
    }

    bool has_value() const { return m_state.index() == 0; }
    explicit operator bool() const { return has_value(); }

    // On a failure std::get throws std::bad_variant_access; the operators below go through here
    // and do the same.
    const T &value() const & { return std::get<0>(m_state); }
    T &value() & { return std::get<0>(m_state); }
    T &&value() && { return std::get<0>(std::move(m_state)); }
    const T &operator*() const & { return value(); }
    T &operator*() & { return value(); }
    const T *operator->() const { return &value(); }
    T *operator->() { return &value(); }
    template <typename U> T value_or(U &&fallback) const &
    {
        return has_value() ? value() : T(std::forward<U>(fallback));
    }

    const E &error() const & { return std::get<1>(m_state); }
    E &&error() && { return std::get<1>(std::move(m_state)); }

private:
    std::variant<T, E> m_state;
};

template <typename E> class [[nodiscard]] Result<void, E>
{
public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    template <typename G>
    Result(const Unexpected<G> &failure)
        : m_error(failure.error())
    {
    }
    template <typename G>
    Result(Unexpected<G> &&failure)
        : m_error(std::move(failure).error())
    {
    }

    bool has_value() const { return !m_error.has_value(); }
    explicit operator bool() const { return has_value(); }
    void value() const {}

    // Only for a failure: dereferencing the empty optional of a success is undefined, where the
    // general form throws.
    const E &error() const & { return *m_error; }
    E &&error() && { return *std::move(m_error); }

private:
    std::optional<E> m_error;
};
