#pragma once
// The main window's one store, shared by every pane: the history rows, the formatting configuration,
// the transforms and the bits of interface state more than one pane (or an outside caller) shares.
// Every write to a published field announces a change to the views that observe the store. It keeps
// itself current through three observers on the main loop, each holding the store weakly: an account
// dictionary sync reloads the configuration and raises `syncTick`; a re-hearing re-reads the history;
// a configuration change posted from outside the window ("murmelo.config.changedOutside") reloads the
// configuration, while the store's own saves (posted with no object) leave it as it is.
// Main thread only.
#include "core/TranscriptEntry.h"
#include "format/FormatterConfig.h"
#include "format/Style.h"
#include "transforms/Transform.h"
#include "window/Pane.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace murmelo {

class MurmeloStore;

// One published field: read with `()`, written with `set` or `modify`, each write announced.
template <class T>
class Published {
public:
    Published(MurmeloStore& owner, T value) : owner_(owner), value_(std::move(value)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& operator()() const { return value_; }
    void set(T value);
    template <class Edit>
    void modify(Edit&& edit);

private:
    MurmeloStore& owner_;
    T value_;
};

class MurmeloStore : public std::enable_shared_from_this<MurmeloStore> {
    struct Private {};

public:
    using Token = uint64_t;
    using Group = std::pair<std::string, std::vector<TranscriptEntry>>;

    // The key under which rows without an application are counted and filtered.
    static constexpr const char* elsewhere = "elsewhere";

    // Reads the configuration and the transforms from disk (not the history) and registers the
    // three observers.
    static std::shared_ptr<MurmeloStore> make();
    explicit MurmeloStore(Private);
    MurmeloStore(const MurmeloStore&) = delete;
    MurmeloStore& operator=(const MurmeloStore&) = delete;

    // ---- published fields, in declaration order ----
    Published<std::vector<TranscriptEntry>> entries{*this, {}};
    Published<FormatterConfig> config;
    Published<int64_t> syncTick{*this, 0};
    Published<std::string> query{*this, ""};
    Published<Pane> pane{*this, Pane::dictations};
    Published<int64_t> focusSearch{*this, 0};
    Published<std::vector<Transform>> transforms;
    Published<StyleSurface> styleSurface{*this, StyleSurface::personal};
    Published<bool> styleCleanup{*this, false};
    Published<bool> dictionaryLearning{*this, false};
    Published<std::optional<std::string>> appFilter{*this, std::nullopt};
    Published<std::optional<std::string>> dayFilter{*this, std::nullopt};

    // ---- the change signal ----
    // `redraw` runs after every published change until the token is given back.
    Token observe(std::function<void()> redraw);
    void unobserve(Token token);
    void announce();

    // ---- loading and saving ----
    // The history, then the configuration, then the transforms, from disk.
    void reload();
    // Writes the configuration, counts "dictionary.edited", then posts "murmelo.configChanged" with
    // no object (which this store ignores). A write the configuration store refuses keeps the edit
    // in memory.
    void save();
    // Writes the transforms and hands the same list to the Option-digit keys.
    void saveTransforms();
    // The render check's made-up rows and configuration are in this store: `save` and
    // `saveTransforms` then write nothing (a card saving during a render would otherwise put them
    // into the person's files). `reload` brings the real data back and ends it.
    bool holdsFixtures() const { return holdsFixtures_; }
    void markFixtures() { holdsFixtures_ = true; }

    // ---- derived, computed on each read ----
    std::vector<Substitution> corrections() const;  // snippet flag off, stored order
    std::vector<Substitution> snippets() const;     // snippet flag on, stored order
    bool hasFilter() const { return appFilter().has_value() || dayFilter().has_value(); }
    void clearFilters();
    std::string dayKey(const TranscriptEntry& entry) const;
    // The rows the Dictations pane lists: app filter, then day filter, then the search text.
    std::vector<TranscriptEntry> filtered() const;
    // `filtered` by day label, groups in the order their labels first appear.
    std::vector<Group> grouped() const;
    // Applications most dictated into over all rows, highest count first; `limit` 0 gives none.
    std::vector<std::pair<std::string, int64_t>> byApp(int64_t limit) const;

    // ---- fixtures of the render check ----
    static std::vector<AppRule> fixtureAppRules();
    static std::vector<TranscriptEntry> fixtureEntries();
    static std::vector<TranscriptEntry> acrossDays();

    // The observers' bodies (what the three notifications do to this store).
    void syncApplied();
    void reheard();
    void configChanged(const std::optional<std::string>& object);

private:
    std::map<Token, std::function<void()>> observers_;
    Token nextToken_ = 1;
    bool holdsFixtures_ = false;
    uint64_t syncObserver_ = 0, rehearObserver_ = 0, outsideObserver_ = 0;
};

// The day label of a history row: "Today", "Yesterday", else "EEEE, d MMMM" in the current locale
// and time zone (no year); "Earlier" when the row's time is not a strict internet date-time. One
// labeller holds its formatter and calendar for a whole walk over the rows.
class DayLabeler {
public:
    explicit DayLabeler(double now);
    ~DayLabeler();
    DayLabeler(const DayLabeler&) = delete;
    DayLabeler& operator=(const DayLabeler&) = delete;
    std::string label(const std::string& t) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

template <class T>
void Published<T>::set(T value) {
    value_ = std::move(value);
    owner_.announce();
}

template <class T>
template <class Edit>
void Published<T>::modify(Edit&& edit) {
    edit(value_);
    owner_.announce();
}

}  // namespace murmelo
