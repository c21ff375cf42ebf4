// The enumerated settings' shared shape: each case has one raw string, which is both what the
// settings file stores and the title the settings window shows, and a case is made back from a
// string only by an exact, whole, case-sensitive match (no trimming), so a hand-edited value
// that is almost right falls back to the default instead of being guessed at.
#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <span>

namespace zandrel {

// Specialised next to each enumeration: its cases in declaration order.
template <typename E>
inline constexpr std::span<const E> allCases{};

// The case whose raw value equals `text` exactly, in case order; nothing otherwise.
template <typename E>
std::optional<E> fromRawValue(QStringView text)
{
    for (E c : allCases<E>) {
        if (rawValue(c) == text)
            return c;
    }
    return std::nullopt;
}

} // namespace zandrel
