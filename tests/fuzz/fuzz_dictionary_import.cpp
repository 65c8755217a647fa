// A word-list file picked for the Dictionary pane's import: any bytes through the pane's import into
// the store's configuration. Bytes that are not UTF-8 change nothing; others leave every listed row
// removable by its own identity.
#include "tests/fuzz/FuzzHome.h"
#include "window/DictionaryModel.h"
#include "window/MurmeloStore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    murmelo::fuzz::scratchHome("dictionary_import");
    static const auto store = murmelo::MurmeloStore::make();
    store->config.set(murmelo::FormatterConfig{});
    const auto before = store->config();
    const auto note = murmelo::DictionaryModel::importText(*store, std::string_view(reinterpret_cast<const char*>(data), size));
    if (!note && !(store->config().vocabulary == before.vocabulary && store->config().substitutions == before.substitutions))
        std::abort();
    const auto rows = murmelo::DictionaryModel::rows(store->config(), murmelo::DictionaryModel::Filter::all, "");
    if (static_cast<int64_t>(rows.size()) != murmelo::DictionaryModel::count(store->config(), murmelo::DictionaryModel::Filter::all))
        std::abort();
    if (!rows.empty() && !murmelo::DictionaryModel::remove(*store, rows.front())) std::abort();
    return 0;
}
