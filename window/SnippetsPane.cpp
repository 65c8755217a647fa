/*
 * Shows and edits snippets, meaning substitutions in the formatter configuration. The static
 * canAdd, add and remove work on a MurmeloStore directly, and the widget wires them to its two
 * input fields and to a remove button on each row. The widget never redraws itself after an edit.
 * Each change goes through config.modify and save, and the store's observer then calls redraw. The
 * header (title, intro and add row) is built once and counted in fixedParts_. redraw rebuilds only
 * what lies below it: the empty message and the scroll area of rows.
 */
#include "window/SnippetsPane.h"

#include "core/Brand.h"
#include "format/UnicodeText.h"
#include "polishsettings/CardText.h"
#include "window/MurmeloStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>

#include <algorithm>

namespace murmelo {

namespace {

// All pane text uses CardText's font at the given size and weight.
QFont sysFont(double points, QFont::Weight weight = QFont::Normal) { return CardText::font(points, weight); }

// Spaces and tabs only: a line break at either end of the text to type is kept.
std::string trimSpacesAndTabs(const std::string& text) {
    // Example: "  hi\n " becomes "hi\n". Text made only of spaces and tabs becomes empty, and
    // canAdd then rejects it.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A plain button drawn as one symbol.
class RemoveButton : public QWidget {
public:
    // A fixed 18 by 18 area with the symbol view as a child at its origin. The view is drawn by
    // this widget, while the clicks are handled here.
    RemoveButton(const BrandColor& color, std::function<void()> onClick) : onClick_(std::move(onClick)) {
        setFixedSize(18, 18);
        auto* face = new CardText::SymbolView("minus.circle", 18, 13, color, false, this);
        face->move(0, 0);
    }

protected:
    // The press is accepted so that the release comes to this widget. The click fires on release
    // and only inside the rectangle, so dragging off the button cancels it.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (rect().contains(e->position().toPoint()) && onClick_) onClick_();
    }

private:
    std::function<void()> onClick_;
};

// Takes out and deletes every layout item from index from to the end, keeping the ones before it.
// Widgets are hidden and unparented at once, so they disappear now. deleteLater frees them only on
// a later turn of the event loop, so a remove button whose own click led here is not deleted while
// its handler still runs.
void clearFrom(QLayout* layout, int from) {
    while (layout->count() > from) {
        QLayoutItem* item = layout->takeAt(from);
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}

}  // namespace

bool SnippetsPane::canAdd(const std::string& trigger, const std::string& expansion) {
    return !trimSpacesAndTabs(trigger).empty() && !trimSpacesAndTabs(expansion).empty();
}

// The key is the trimmed trigger lowercased. Every substitution whose phrase lowercases to the
// same key is erased before the new one goes first. Example: with "BRB" set to "be right back",
// adding "brb" replaces that entry instead of adding a second one.
bool SnippetsPane::add(MurmeloStore& store, const std::string& trigger, const std::string& expansion) {
    const std::string heard = trimSpacesAndTabs(trigger), intended = trimSpacesAndTabs(expansion);
    if (heard.empty() || intended.empty()) return false;
    const std::string key = unicode_text::lower(heard);
    store.config.modify([&](FormatterConfig& c) {
        auto& subs = c.substitutions;
        subs.erase(std::remove_if(subs.begin(), subs.end(),
                                  [&](const Substitution& s) { return unicode_text::lower(s.heard) == key; }),
                   subs.end());
        subs.insert(subs.begin(), Substitution(heard, intended, false, true, false));
    });
    store.save();
    return true;
}

bool SnippetsPane::remove(MurmeloStore& store, const Substitution& snippet) {
    const auto& subs = store.config().substitutions;
    // The match needs exact, case-sensitive equality of both the phrase and the text, so an entry
    // that was edited since the row was drawn is not found.
    const auto it = std::find_if(subs.begin(), subs.end(), [&](const Substitution& s) {
        return s.heard == snippet.heard && s.intended == snippet.intended;
    });
    if (it == subs.end()) return false;
    // The position found in the current list is the index that removeSubstitution receives inside
    // modify.
    const long index = static_cast<long>(it - subs.begin());
    store.config.modify([index](FormatterConfig& c) { c.removeSubstitution(index); });
    store.save();
    return true;
}

SnippetsPane::SnippetsPane(std::shared_ptr<MurmeloStore> store, bool dark, QWidget* parent)
    : QWidget(parent), store_(std::move(store)), dark_(dark) {
    // The ground under everything, the scroll areas' viewports included (they fill with the palette).
    {
        QPalette pal = palette();
        // Both roles are set because the scroll area's viewport fills with Base, not Window.
        pal.setColor(QPalette::Window, CardText::ink(Brand::ground(dark_)));
        pal.setColor(QPalette::Base, CardText::ink(Brand::ground(dark_)));
        setPalette(pal);
    }
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    auto* title = CardText::line("Snippets", sysFont(26, QFont::DemiBold), Brand::ink(dark_), false);
    title->setContentsMargins(26, 24, 26, 6);
    column_->addWidget(title);
    auto* intro = CardText::line(
        "Say the short phrase, and Murmelo types the long one. Different from a correction: a correction repairs a "
        "word it misheard, a snippet inserts something you never said.",
        sysFont(12), Brand::inkMuted(dark_), true);
    intro->setObjectName("intro");
    intro->setContentsMargins(26, 0, 26, 14);
    column_->addWidget(intro);

    auto* addRow = new QWidget(this);
    auto* a = new QHBoxLayout(addRow);
    a->setContentsMargins(26, 0, 26, 14);
    a->setSpacing(8);
    a->setAlignment(Qt::AlignTop);
    trigger_ = new QLineEdit(addRow);
    trigger_->setPlaceholderText(QString::fromUtf8("when I say\u2026"));
    trigger_->setFixedWidth(200);
    expansion_ = new QPlainTextEdit(addRow);
    expansion_->setPlaceholderText(QString::fromUtf8("\u2026type this"));
    expansion_->setFixedWidth(330);
    // The field's height runs from one line plus 12 of padding up to four lines plus 12.
    const int line = QFontMetrics(expansion_->font()).lineSpacing();
    expansion_->setMinimumHeight(line + 12);
    expansion_->setMaximumHeight(4 * line + 12);
    addButton_ = new QPushButton("Add", addRow);
    QObject::connect(addButton_, &QPushButton::clicked, this, [this] { add(); });
    QObject::connect(trigger_, &QLineEdit::textChanged, this, [this] { updateAddButton(); });
    QObject::connect(expansion_, &QPlainTextEdit::textChanged, this, [this] {
        // One to four lines: the field grows downwards with its text.
        const int lines = std::clamp(static_cast<int>(expansion_->document()->blockCount()), 1, 4);
        expansion_->setFixedHeight(lines * QFontMetrics(expansion_->font()).lineSpacing() + 12);
        updateAddButton();
    });
    a->addWidget(trigger_, 0, Qt::AlignTop);
    a->addWidget(expansion_, 0, Qt::AlignTop);
    a->addWidget(addButton_, 0, Qt::AlignTop);
    a->addStretch(1);
    column_->addWidget(addRow);
    // Everything added so far is the fixed header; redraw clears the column only from this index
    // on.
    fixedParts_ = column_->count();
    updateAddButton();

    std::weak_ptr<bool> alive = alive_;
    // The observer captures a weak pointer to alive_, so a notification that arrives after the
    // pane is gone does nothing.
    observer_ = store_->observe([this, alive] {
        if (!alive.expired()) redraw();
    });
    redraw();
}

SnippetsPane::~SnippetsPane() {
    *alive_ = false;
    // Unregistering ends notifications from the store, which the pane shares and which can outlive
    // it.
    store_->unobserve(observer_);
}

void SnippetsPane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The whole pane is filled with the ground colour, under the rows and the stripes.
    p.fillRect(rect(), CardText::ink(Brand::ground(dark_)));
}

void SnippetsPane::updateAddButton() {
    addButton_->setEnabled(canAdd(trigger_->text().toStdString(), expansion_->toPlainText().toStdString()));
}

void SnippetsPane::add() {
    // The fields are cleared only when the snippet was added; the new row then appears through the
    // store's observer.
    if (!add(*store_, trigger_->text().toStdString(), expansion_->toPlainText().toStdString())) return;
    trigger_->clear();
    expansion_->clear();
}

void SnippetsPane::redraw() {
    clearFrom(column_, fixedParts_);
    const auto snippets = store_->snippets();
    // With no snippets, the message is added and the empty scroll area still follows it, taking
    // the remaining height.
    if (snippets.empty()) {
        auto* none = CardText::line("No snippets yet.", sysFont(12.5), Brand::inkMuted(dark_), false);
        none->setObjectName("noSnippets");
        none->setContentsMargins(26, 0, 26, 0);
        column_->addWidget(none);
    }
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 20);
    rows->setSpacing(0);
    // The remove buttons hold only a weak pointer, so the rows do not keep the store alive; a
    // click after the store is gone does nothing.
    std::weak_ptr<MurmeloStore> weak = store_;
    for (size_t i = 0; i < snippets.size(); ++i) {
        // A copy of the snippet, captured by value in the remove callback, so the callback does
        // not depend on the vector it came from.
        const Substitution s = snippets[i];
        auto* row = new QWidget;
        row->setObjectName("snippetRow");
        // Odd rows (the second, the fourth and so on) get the stripe.
        if (i % 2 == 1) {
            row->setAutoFillBackground(true);
            QPalette pal = row->palette();
            // The stripe over the pane's ground, drawn opaque so a render shows exactly that colour.
            const BrandColor g = Brand::ground(dark_), l = Brand::line(dark_);
            // The stripe is a 90/10 per-channel mix of the ground and line colours with alpha 1.
            // With a ground channel of 1.0 and a line channel of 0.8, the result is 0.98.
            pal.setColor(QPalette::Window, CardText::ink({g.r * 0.9 + l.r * 0.1, g.g * 0.9 + l.g * 0.1, g.b * 0.9 + l.b * 0.1, 1}));
            row->setPalette(pal);
        }
        auto* r = new QHBoxLayout(row);
        r->setContentsMargins(26, 10, 26, 10);
        r->setSpacing(12);
        r->setAlignment(Qt::AlignTop);
        auto* heard = CardText::line(s.heard, sysFont(12.5, QFont::Medium), Brand::accent(dark_), true);
        heard->setObjectName("heard");
        heard->setFixedWidth(200);
        auto* intended = CardText::line(s.intended, sysFont(12.5), Brand::ink(dark_), true);
        intended->setObjectName("intended");
        intended->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Long texts are cut off at four lines of the row's font.
        intended->setMaximumHeight(4 * QFontMetrics(intended->font()).lineSpacing());
        r->addWidget(heard, 0, Qt::AlignTop);
        r->addWidget(intended, 1, Qt::AlignTop);
        auto* removeButton = new RemoveButton(Brand::inkMuted(dark_), [weak, s] {
            // Removing goes through the store, and its observer redraws the list.
            if (auto store = weak.lock()) SnippetsPane::remove(*store, s);
        });
        removeButton->setObjectName("remove");
        r->addWidget(removeButton, 0, Qt::AlignTop);
        rows->addWidget(row);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    list->setAutoFillBackground(false);
    // Stretch 1 lets the scroll area take all the height that the header leaves.
    column_->addWidget(scroll, 1);
}

}  // namespace murmelo
