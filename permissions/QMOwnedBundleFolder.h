#pragma once
// A folder of an earlier copy of the product that the product owns, and what the legacy repair
// does with it.
#include "core/RawText.h"

#include <string>
#include <string_view>
#include <utility>

namespace murmelo {

struct QMOwnedBundleFolder {
    enum class Disposition { remove, rename };
    std::string path;
    Disposition disposition = Disposition::remove;
    bool operator==(const QMOwnedBundleFolder&) const = default;
};

template <>
struct RawWords<QMOwnedBundleFolder::Disposition> {
    static constexpr std::pair<QMOwnedBundleFolder::Disposition, std::string_view> table[] = {
        {QMOwnedBundleFolder::Disposition::remove, "remove"},
        {QMOwnedBundleFolder::Disposition::rename, "rename"},
    };
};

}  // namespace murmelo
