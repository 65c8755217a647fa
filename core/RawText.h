#pragma once
// Enums that are stored by their raw text (settings, file fields). Each such enum declares its words
// once, in case order, by specialising RawWords; rawValue() and enumFromRaw() then work for it.
//
//   template <> struct RawWords<HoldKey> {
//       static constexpr std::pair<HoldKey, std::string_view> table[] = {{HoldKey::fn, "fn"}, ...};
//   };
//
// enumFromRaw gives nothing for any word outside the table (exact, case-sensitive comparison).
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace murmelo {

template <class E>
struct RawWords;  // specialised per enum

template <class E>
concept RawTextEnum = std::is_enum_v<E> && requires { RawWords<E>::table; };

template <RawTextEnum E>
std::string rawValue(E value) {
    for (const auto& [c, word] : RawWords<E>::table)
        if (c == value) return std::string(word);
    return {};
}

template <RawTextEnum E>
std::optional<E> enumFromRaw(std::string_view word) {
    for (const auto& [c, w] : RawWords<E>::table)
        if (w == word) return c;
    return std::nullopt;
}

// Every case, in declaration (case) order.
template <RawTextEnum E>
std::vector<E> allCases() {
    std::vector<E> out;
    for (const auto& entry : RawWords<E>::table) out.push_back(entry.first);
    return out;
}

}  // namespace murmelo
