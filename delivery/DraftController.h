#pragma once
// The draft's text model: finished pieces of a take are formatted and appended, the words still being
// heard show after them as a provisional live tail, cleanup of a piece lands in place with each changed
// word marked with what was said, and the person can put a word back, keep it, or edit freely. The
// controller keeps the person's selection steady across its own edits and never overwrites what the
// person edited. Positions are UTF-16 units.
#include "delivery/DraftText.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace murmelo {

class DraftController : public std::enable_shared_from_this<DraftController> {
public:
    struct Change {
        DraftRange range;
        std::u16string original;
        bool operator==(const Change&) const = default;
    };
    using Run = std::pair<DraftRange, std::u16string>;

    // A controller for a draft whose text is in the system font of `fontSize` points.
    static std::shared_ptr<DraftController> make(double fontSize);

    // Cleanup of one formatted piece; answers the cleaned text or nothing, later, through `done`.
    std::function<void(const std::string& piece, std::function<void(std::optional<std::string>)> done)> tidy;
    // (piece, settled text before it) -> the piece as it should read; unchanged at creation.
    std::function<std::string(const std::string& piece, const std::string& before)> format;
    std::function<void()> onChange;

    // ---- intake (the dictation session) ----
    void update(const std::string& sofar, const std::vector<std::string>& pieces);
    void finish(const std::vector<std::string>& pieces);
    void showStatus(const std::string& status);
    void applyTidy(int64_t piece, const std::string& expected, const std::string& cleaned);
    void newUtterance();
    bool replaceUtterance(const std::string& text, const std::string& before);

    // ---- reading ----
    std::string text() const;
    std::string fullText() const;
    bool isEmpty() const { return fullText().empty(); }
    std::vector<Change> changes() const;
    std::optional<Change> change(int64_t position) const;
    std::optional<DraftRange> range(int64_t piece) const;
    const DraftText& storage() const { return storage_; }

    // ---- the person's choices ----
    void revert(DraftRange range);  // Put back
    void accept(DraftRange range);  // Keep
    DraftText snapshot() const { return storage_; }
    void restore(const DraftText& snapshot);
    void reset();

    // ---- the editor view's side ----
    DraftRange selectedRange() const { return selection_; }
    void setSelectedRange(DraftRange range);
    // The person types `text` over `range` with the typing attributes of that place.
    void personTypes(DraftRange range, const std::u16string& text);
    // The typing attributes the view may use: never live, never marked, always the label colour.
    static DraftAttributes typingAttributes(DraftAttributes proposed);

    bool userEdited() const { return userEdited_; }
    int64_t nextID() const { return nextID_; }

    // ---- operations of the type ----
    static std::vector<Run> changedRuns(const std::u16string& after, const std::u16string& before);
    static DraftText annotated(const std::u16string& after, const std::u16string& before, const DraftAttributes& attributes);
    static bool selftest();

    explicit DraftController(double fontSize) : fontSize_(fontSize) {}

private:
    DraftAttributes settled(std::optional<int64_t> piece) const;
    int64_t committedLength() const;
    std::u16string settledBefore(int64_t end) const;
    void appendFinished(const std::vector<std::string>& pieces);
    void setTail(const std::string& tail);
    // The edit frame: one replacement with the selection carried along, then onChange.
    void edit(DraftRange range, const DraftText& replacement);
    void replaceKeepingSelection(DraftRange range, const DraftText& replacement);
    void textDidChange();

    double fontSize_;
    DraftText storage_;
    DraftRange selection_;
    bool userEdited_ = false;
    int programmatic_ = 0;
    size_t pieceCount_ = 0;
    int64_t nextID_ = 0;
    int64_t utteranceFirstID_ = 1;
    bool tailIsStatus_ = false;
};

}  // namespace murmelo
