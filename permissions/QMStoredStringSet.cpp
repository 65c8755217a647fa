/*
 * Reads and writes a set of strings under one key in the kit's defaults store. Reading returns an
 * empty set for a missing value, a non-array or any non-string element. Writing stores the
 * elements in the set's sorted order.
 */
#include "permissions/QMStoredStringSet.h"

#include "permissions/QMWizardConfiguration.h"
#include "platform/Defaults.h"

#include <vector>

namespace murmelo::QMStoredStringSet {

std::set<std::string> read(const std::string& key) {
    const auto array = qmStore().array(key);
    if (!array || !array->is_array()) return {};
    std::set<std::string> out;
    for (const auto& item : *array) {
        // One non-string element discards the whole array, not just that item.
        if (!item.is_string()) return {};
        out.insert(item.get<std::string>());
    }
    return out;
}

void write(const std::string& key, const std::set<std::string>& values) {
    qmStore().set(key, platform::DefaultsValue::array(std::vector<std::string>(values.begin(), values.end())));
}

}  // namespace murmelo::QMStoredStringSet
