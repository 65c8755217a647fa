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
    std::string path;  // may begin with "~"
    Disposition disposition = Disposition::remove;
    bool operator==(const QMOwnedBundleFolder&) const = default;

    // The folder with a leading "~" expanded, symbolic links resolved and "." and ".." removed; what
    // discovery looks inside and compares against.
    std::string resolvedPath() const;
    // Any Mac path read that way: made absolute, links resolved as far as the path exists (a missing
    // tail and a link loop stay as written), then standardized.
    static std::string resolvingLinksStandardized(std::string path);
};

template <>
struct RawWords<QMOwnedBundleFolder::Disposition> {
    static constexpr std::pair<QMOwnedBundleFolder::Disposition, std::string_view> table[] = {
        {QMOwnedBundleFolder::Disposition::remove, "remove"},
        {QMOwnedBundleFolder::Disposition::rename, "rename"},
    };
};

}  // namespace murmelo
