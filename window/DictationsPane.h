#pragma once
// The Dictations pane: the history kept on this Mac, grouped by day, with a search field, filter
// chips, one row per dictation (click to copy, a menu of actions), and the statistics rail. It holds
// only view state (the copied badge, which rows show the exactly-said words); everything else comes
// from the shared store and every write goes to the history file, then the store reloads.
// Main thread only.
#include "QMMenuKit/ActionMenu.h"
#include "core/TranscriptEntry.h"
#include "window/DictationsModel.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace murmelo {

class MurmeloStore;

// The copied badge: "Copied" with a check mark on the accent capsule. It takes no clicks, so a click
// on it reaches the row's text under it.
class CopiedToast : public QWidget {
public:
    explicit CopiedToast(bool dark, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool dark_;
};

class DictationsPane : public QWidget {
public:
    // Set by a render with fixtures: the row that shows the copied badge when a pane is made.
    static std::optional<std::string> copiedFixture;

    explicit DictationsPane(std::shared_ptr<MurmeloStore> store, bool dark = false, QWidget* parent = nullptr);
    ~DictationsPane() override;

    // Puts `text` on the general pasteboard, counts "history.copied" and shows the badge on the row
    // for 1.6 s on the clock; a later copy moves it and restarts the time.
    void copyRow(const std::string& text, const TranscriptEntry& entry);
    // What a row menu action does.
    void perform(const TranscriptEntry& entry, DictationsModel::Act act);
    // The row menu's sections as the kit shows them, with their actions.
    std::vector<QMMenuSection> rowMenu(const TranscriptEntry& entry, bool showingOriginal);

    bool showsOriginal(const std::string& t) const { return originalShown_.count(t) > 0; }
    const DictationsModel::CopyBadge& badge() const { return badge_; }
    QLineEdit* searchField() const { return search_; }
    bool searchFocused() const { return searchFocused_; }
    bool dark() const { return dark_; }
    // Rows built so far: the list builds more as it is scrolled.
    size_t rowsBuilt() const { return built_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void redraw();
    void buildFilterBar();
    void buildMain();
    void buildRail();
    void appendRows(size_t count);
    QWidget* makeRow(const TranscriptEntry& entry);
    QWidget* chip(const std::string& text, std::function<void()> remove);
    QWidget* empty(const std::string& title, const std::string& message);

    std::shared_ptr<MurmeloStore> store_;
    bool dark_;
    uint64_t observer_ = 0;
    int64_t lastFocusSearch_ = 0;
    bool searchFocused_ = false;
    DictationsModel::CopyBadge badge_;
    std::set<std::string> originalShown_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    QLineEdit* search_ = nullptr;
    QWidget* filterBar_ = nullptr;
    QWidget* main_ = nullptr;
    QVBoxLayout* mainColumn_ = nullptr;
    QWidget* rail_ = nullptr;
    QVBoxLayout* railColumn_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* list_ = nullptr;

    std::vector<std::pair<std::string, std::vector<TranscriptEntry>>> groups_;
    size_t groupAt_ = 0, rowAt_ = 0;  // where the list goes on building
    QVBoxLayout* openBox_ = nullptr;  // the day box of the group being built
    size_t built_ = 0;
    size_t total_ = 0;
};

}  // namespace murmelo
