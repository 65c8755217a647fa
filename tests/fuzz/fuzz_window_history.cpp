// History rows as the main window reads them: each line of the input is a row of the history file,
// handed to the store, then filtered by the input's first line as a search text, grouped by day,
// counted by app, and drawn as the Dictations pane's text: time, markers, shown text and menu.
#include "core/TranscriptEntry.h"
#include "tests/fuzz/FuzzHome.h"
#include "window/DictationsModel.h"
#include "window/MurmeloStore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    murmelo::fuzz::scratchHome("window_history");
    static const auto store = murmelo::MurmeloStore::make();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<murmelo::TranscriptEntry> rows;
    std::string query;
    size_t start = 0;
    bool first = true;
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        const auto line = input.substr(start, end - start);
        if (first) query = std::string(line);
        first = false;
        if (auto e = murmelo::TranscriptEntry::decodeLine(line)) rows.push_back(*e);
        start = end + 1;
    }
    store->entries.set(rows);
    store->query.set(query);
    store->appFilter.set(rows.empty() ? std::nullopt : rows.front().app);
    size_t grouped = 0;
    for (const auto& g : store->grouped()) {
        if (g.first.empty() || g.second.empty()) std::abort();
        grouped += g.second.size();
    }
    if (grouped != store->filtered().size()) std::abort();
    if (store->byApp(3).size() > 3) std::abort();
    for (const auto& e : rows) {
        (void)store->dayKey(e);
        (void)murmelo::DictationsModel::timeLabel(e.t);
        (void)murmelo::DictationsModel::markers(e, false);
        (void)murmelo::DictationsModel::shownText(e, true);
        if (murmelo::DictationsModel::menu(e, false, true, false).size() < 2) std::abort();
    }
    (void)murmelo::DictationsModel::emptyReason(store->appFilter(), store->dayFilter(), query);
    return 0;
}
