#pragma once
// The searchable option list a picker shows in its popup: an optional search field (shown when there
// are more options than the threshold), group headings, a check mark on the chosen option, a
// highlight that follows the keys and the pointer, and type-ahead by letters when there is no search
// field. It never changes the selection itself: a choice is reported through onPick and a cancel
// through onCancel.
//
// QMMenuListView does the work on option keys (each option's key is the position of the first
// option with an equal value, so options stay identified by their values); QMMenuList<Value> is the
// typed face over it.
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QMMenuKit/MenuRules.h"
#include "QMMenuKit/Theme.h"

class QLineEdit;
class QScrollArea;

namespace murmelo {

class QMMenuRowsView;

class QMMenuListView : public QWidget {
public:
    using Key = int;
    enum class ListKey { down, up, home, end, pageDown, pageUp, returnKey, escape, other };

    QMMenuListView(std::vector<QMMenuOption<Key>> options, std::optional<Key> selection, std::string label,
                   bool sheet, int searchThreshold, std::function<void(Key)> onPick, std::function<void()> onCancel,
                   std::optional<std::string> previewQuery, std::optional<Key> previewHighlight,
                   QWidget* parent = nullptr);
    ~QMMenuListView() override;

    // ---- sizes (points) ----
    static constexpr double rowFont = 15, searchFont = 14, groupFont = 12, noMatchesFont = 14;

    // ---- state ----
    const std::string& label() const { return label_; }
    bool sheet() const { return sheet_; }
    bool showsSearch() const;
    const std::string& query() const { return query_; }
    // Typing in the search field: the highlight moves to the first pickable match.
    void setQuery(const std::string& q);
    std::optional<Key> highlighted() const { return highlighted_; }
    std::vector<QMMenuOption<Key>> visibleOptions() const;
    std::vector<QMMenuOption<Key>> pickable() const;
    bool searchHasFocus() const;
    QLineEdit* searchField() const { return search_; }

    // ---- behaviour ----
    // What the list does when it is first shown: the first highlight, then keyboard focus.
    void shown();
    void move(int step);
    void activate(std::optional<Key> value);
    // A key press: true when the list handled it. `commandLike`: Command, Option, Control, the
    // function key or the keypad flag is down.
    bool handleKey(ListKey key, bool isRepeat, const std::string& characters, bool commandLike);
    // The pointer entered the row of `key`; a click on it.
    void pointerEntered(Key key);
    void clicked(Key key);

    // ---- layout ----
    struct Item {
        enum class Kind { noMatches, heading, row } kind;
        std::optional<Key> key;  // rows
        std::string text;        // heading text or "No matches"
        double y = 0, height = 0;
    };
    // Items of the list area, top to bottom, at `width`.
    std::vector<Item> layoutItems() const;
    double listHeight() const;
    double searchBlockHeight() const;  // the field with its insets, 0 without a search field
    QRectF searchFieldRect() const;    // in this widget's coordinates
    // The row's rectangle in this widget's coordinates (static rendering) or in the list's content.
    std::optional<QRectF> rowRect(Key key) const;
    // The list's fitting size: the widest row or heading, and the full height of the content.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, 0); }
    // The row's accessibility value ("selected" for the chosen option, else none).
    std::optional<std::string> rowAccessibilityValue(Key key) const;
    // How far the list area is scrolled (0 under static rendering).
    int scrollOffset() const;
    QScrollArea* scrollArea() const { return scroll_; }

    // Drawing of the parts, used by the widgets and by static rendering.
    void paintSearchField(QPainter& p, bool focused) const;
    void paintRows(QPainter& p, double width, const QRectF& exposed) const;

    // Choose the highlight of a row; it scrolls into view.
    void setHighlighted(std::optional<Key> key);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMResolved resolved() const { return QMEnvironment::of(this).resolved(); }
    bool staticRender() const { return QMEnvironment::of(this).qmStaticRender; }
    std::string effectiveQuery() const { return previewQuery_ ? *previewQuery_ : query_; }
    void build();
    void relayout();
    void scrollTo(Key key);
    const QMMenuOption<Key>* option(Key key) const;
    void paintRow(QPainter& p, const QMResolved& r, const QMMenuOption<Key>& option, const QRectF& box, bool selected,
                  bool highlighted) const;

    std::vector<QMMenuOption<Key>> options_;
    std::optional<Key> selection_;
    std::string label_;
    bool sheet_;
    int searchThreshold_;
    std::function<void(Key)> onPick_;
    std::function<void()> onCancel_;
    std::optional<std::string> previewQuery_;
    std::optional<Key> previewHighlight_;

    std::string query_;
    std::optional<Key> highlighted_;
    std::string typeAhead_;
    double typeAheadAt_ = QMMenuRules::distantPast;

    QLineEdit* search_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QMMenuRowsView* rows_ = nullptr;
    bool built_ = false;
    bool listFocused_ = false;
    bool shownOnce_ = false;
};

// Converts a Qt key press into the list's keys (arrows, Home, End, Page Up/Down, Return, Escape).
QMMenuListView::ListKey qmListKey(int qtKey);

template <class Value>
class QMMenuList : public QMMenuListView {
public:
    QMMenuList(std::vector<QMMenuOption<Value>> options, std::optional<Value> selection, std::string label,
               bool sheet, int searchThreshold, std::function<void(const Value&)> onPick,
               std::function<void()> onCancel, std::optional<std::string> previewQuery = std::nullopt,
               std::optional<Value> previewHighlight = std::nullopt, QWidget* parent = nullptr)
        : QMMenuListView(keyed(options), keyOf(options, selection), std::move(label), sheet, searchThreshold,
                         [options, onPick](Key k) {
                             if (onPick) onPick(options[size_t(k)].value);
                         },
                         std::move(onCancel), std::move(previewQuery), keyOf(options, previewHighlight), parent),
          values_(valuesOf(options)) {}

    std::optional<Value> highlightedValue() const {
        if (auto k = highlighted()) return values_[size_t(*k)];
        return std::nullopt;
    }
    std::optional<Key> keyOf(const Value& v) const {
        for (size_t i = 0; i < values_.size(); ++i)
            if (values_[i] == v) return Key(i);
        return std::nullopt;
    }

    // Each option keyed by the first position holding an equal value.
    static std::vector<QMMenuOption<Key>> keyed(const std::vector<QMMenuOption<Value>>& options) {
        std::vector<QMMenuOption<Key>> out;
        for (const auto& o : options)
            out.emplace_back(o.label, *keyOf(options, o.value), o.detail, o.group, o.disabled);
        return out;
    }
    static std::optional<Key> keyOf(const std::vector<QMMenuOption<Value>>& options, const std::optional<Value>& v) {
        if (!v) return std::nullopt;
        for (size_t i = 0; i < options.size(); ++i)
            if (options[i].value == *v) return Key(i);
        return std::nullopt;
    }

private:
    static std::vector<Value> valuesOf(const std::vector<QMMenuOption<Value>>& options) {
        std::vector<Value> out;
        for (const auto& o : options) out.push_back(o.value);
        return out;
    }
    std::vector<Value> values_;
};

}  // namespace murmelo
