// Errors as values: a failure carries a user-readable description instead of throwing, so a
// long-lived tray process logs it and goes on.
#pragma once

#include <QString>

#include <utility>
#include <variant>

namespace zandrel {

struct Error {
    QString description;
};

template <typename T>
class [[nodiscard]] Result {
public:
    // Implicit, so a function can return a T or an Error directly; index-based construction picks
    // the alternative even if T and Error could convert into each other.
    Result(T value) : m_v(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_v(std::in_place_index<1>, std::move(error)) {}

    static Result failure(QString description) { return Result(Error{std::move(description)}); }

    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }

    // On a failure std::get throws std::bad_variant_access; check ok() first.
    T& value() & { return std::get<0>(m_v); }
    const T& value() const& { return std::get<0>(m_v); }
    // Moves the value out of a temporary result.
    T&& value() && { return std::get<0>(std::move(m_v)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    // On a success this throws std::bad_variant_access too.
    const Error& error() const { return std::get<1>(m_v); }
    const QString& description() const { return error().description; }

private:
    std::variant<T, Error> m_v;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)), m_failed(true) {}

    static Result success() { return {}; }
    static Result failure(QString description) { return Result(Error{std::move(description)}); }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    // Unlike the general Result, a success gives an empty Error here instead of throwing.
    const Error& error() const { return m_error; }
    const QString& description() const { return m_error.description; }

private:
    Error m_error;
    bool m_failed = false;
};

} // namespace zandrel
