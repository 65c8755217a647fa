#pragma once
// The main window's store as the polish cards see it: the formatting configuration read and changed in
// place, the save that writes it and tells the app, the history rows newest first, and a change notice
// to redraw on. The store lives in the window area above this folder, which sets these hooks; a card
// whose hook is unset reads an empty configuration and saves nothing.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/TranscriptEntry.h"
#include "format/FormatterConfig.h"

namespace murmelo {

struct PolishStore {
    using Token = uint64_t;

    std::function<FormatterConfig()> config;
    std::function<void(const std::function<void(FormatterConfig&)>&)> change;
    std::function<void()> save;
    std::function<std::vector<TranscriptEntry>()> entries;
    // Calls `redraw` after every published change until the token is given back.
    std::function<Token(std::function<void()> redraw)> observe;
    std::function<void(Token)> unobserve;

    // The main window's store; the window area sets it before a card is made.
    static PolishStore& window();

    FormatterConfig read() const { return config ? config() : FormatterConfig{}; }
    void modify(const std::function<void(FormatterConfig&)>& edit) const {
        if (change) change(edit);
    }
    void write() const {
        if (save) save();
    }
    std::vector<TranscriptEntry> rows() const { return entries ? entries() : std::vector<TranscriptEntry>{}; }
};

}  // namespace murmelo
