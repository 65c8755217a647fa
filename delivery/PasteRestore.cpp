/*
 * Borrows the pasteboard for a paste and gives it back. begin saves every item's readable types
 * and writes the text. `ours` records the change count right after our write. replaced and restore
 * act only while the count still equals it, so any write by someone else in between wins.
 */
#include "delivery/PasteRestore.h"

#include <algorithm>

namespace murmelo {
namespace {

void writeOurs(platform::Pasteboard& pb, std::string_view text) {
    pb.clearContents();
    pb.setString(std::string(text));
    // Marks our write transient with an empty data entry.
    pb.setData("", platform::Pasteboard::typeTransient);
}

}  // namespace

bool Injector::PasteRestore::holdsProtected(platform::Pasteboard& pasteboard) {
    const size_t n = pasteboard.itemCount();
    for (size_t i = 0; i < n; ++i)
        for (const auto& type : pasteboard.types(i))
            if (std::find_if(protectedTypes.begin(), protectedTypes.end(), [&](const char* p) { return type == p; }) !=
                protectedTypes.end())
                return true;
    return false;
}

std::optional<Injector::PasteRestore> Injector::PasteRestore::begin(std::string_view text,
                                                                    const std::shared_ptr<platform::Pasteboard>& pasteboard) {
    // A null or protected pasteboard gives none and is left untouched.
    if (!pasteboard || holdsProtected(*pasteboard)) return std::nullopt;
    PasteRestore r;
    r.pasteboard = pasteboard;
    const size_t n = pasteboard->itemCount();
    for (size_t i = 0; i < n; ++i) {
        platform::Pasteboard::Item item;
        for (const auto& type : pasteboard->types(i))
            if (auto bytes = pasteboard->data(i, type)) item.emplace_back(type, std::move(*bytes));  // unreadable: left out
        r.saved.push_back(std::move(item));
    }
    writeOurs(*pasteboard, text);
    r.ours = pasteboard->changeCount();
    return r;
}

std::optional<Injector::PasteRestore> Injector::PasteRestore::replaced(std::string_view text) const {
    if (!pasteboard || pasteboard->changeCount() != ours) return std::nullopt;
    writeOurs(*pasteboard, text);
    PasteRestore r = *this;
    // The copy takes the new count, so the earlier object's restore now finds a mismatch and does
    // nothing. This one restores the first saved clipboard.
    r.ours = pasteboard->changeCount();
    return r;
}

bool Injector::PasteRestore::restore() const {
    if (!pasteboard || pasteboard->changeCount() != ours) return false;  // somebody wrote after us: theirs stays
    pasteboard->clearContents();
    // Each saved item is written back as its own object, in the saved order.
    for (const auto& item : saved) pasteboard->writeObjects({item});
    return true;
}

}  // namespace murmelo
