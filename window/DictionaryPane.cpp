/*
 * Builds the Dictionary pane as one vertical column that redraw throws away and rebuilds whenever
 * view state or the store changes. Entries and counts come from DictionaryModel over the store's
 * configuration, and edits also go through DictionaryModel. The store's observer callback calls
 * redraw. View state such as the filter, query, add mode and draft field texts lives in members,
 * so each rebuild recreates the fields with their content. Three static hooks, any of which may be
 * left empty, supply sign-in, a sync round and the learning section.
 */
#include "window/DictionaryPane.h"

#include "core/Brand.h"
#include "dictionary/AccountDictionarySync.h"
#include "platform/Files.h"
#include "platform/OpenPanel.h"
#include "platform/RunLoop.h"
#include "polishsettings/CardText.h"
#include "window/Clickable.h"
#include "window/MurmeloStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>

namespace murmelo {

// All three hooks start empty, and every use checks its hook before calling it, so an unset hook
// only drops its feature.
std::function<void(std::function<void()>)> DictionaryPane::signIn;
std::function<void()> DictionaryPane::syncRun;
std::function<QWidget*(std::shared_ptr<MurmeloStore>, bool)> DictionaryPane::learningSection;

namespace {

using DictionaryModel::Filter;
using DictionaryModel::Row;

QFont sysFont(double points, QFont::Weight weight = QFont::Normal) { return CardText::font(points, weight); }

// A filter tab: its label over a 2-point bar, accent for the selected tab.
class Tab : public Clickable {
public:
    // The tab paints only its bottom bar; the label is a child laid out above it, and unselected
    // tabs get a transparent marker so their bar shows nothing.
    Tab(std::function<void()> onClick, QColor marker) : Clickable(std::move(onClick)), marker_(marker) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRectF(0, height() - 2, width(), 2), marker_);
    }

private:
    QColor marker_;
};

// Each widget is hidden and detached at once, so the layout empties immediately, but it is deleted
// later from the event loop. A redraw often runs inside a click or toggle handler of a widget
// removed here, and deleting that widget on the spot would free the sender while its signal is
// still being delivered.
void clearAll(QLayout* layout) {
    while (layout->count() > 0) {
        QLayoutItem* item = layout->takeAt(0);
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}

// The symbol view is a child placed at the origin of the 18 by 18 clickable, so the whole square
// takes the click.
QWidget* symbolClick(const char* symbol, const BrandColor& color, const char* tip, std::function<void()> onClick) {
    auto* b = new Clickable(std::move(onClick));
    b->setFixedSize(18, 18);
    auto* face = new CardText::SymbolView(symbol, 18, 13, color, false, b);
    face->move(0, 0);
    if (tip) b->setToolTip(tip);
    return b;
}

}  // namespace

DictionaryPane::DictionaryPane(std::shared_ptr<MurmeloStore> store, bool dark, QWidget* parent)
    : QWidget(parent), store_(std::move(store)), dark_(dark) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, CardText::ink(Brand::ground(dark_)));
    pal.setColor(QPalette::Base, CardText::ink(Brand::ground(dark_)));
    setPalette(pal);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // The callback holds only a weak reference to the pane's alive_ token, so it redraws only
    // while that token still exists.
    std::weak_ptr<bool> alive = alive_;
    observer_ = store_->observe([this, alive] {
        if (!alive.expired()) redraw();
    });
    redraw();
}

DictionaryPane::~DictionaryPane() {
    *alive_ = false;
    store_->unobserve(observer_);
}

void DictionaryPane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), CardText::ink(Brand::ground(dark_)));
}

std::vector<Row> DictionaryPane::rows() const { return DictionaryModel::rows(store_->config(), filter_, query_); }

void DictionaryPane::setFilter(Filter filter) {
    filter_ = filter;
    redraw();
}

void DictionaryPane::setAdding(bool adding) {
    adding_ = adding;
    // Leaving add mode drops both drafts, so reopening it starts with empty fields.
    if (!adding_) firstText_.clear(), secondText_.clear();
    redraw();
}

void DictionaryPane::setQuery(const std::string& query) {
    query_ = query;
    redraw();
}

void DictionaryPane::add() {
    const auto added = DictionaryModel::add(*store_, correction_, firstText_, secondText_);
    // A duplicate word clears only the first field, an added entry clears both, and a blank entry
    // that was refused keeps whatever was typed.
    if (added == DictionaryModel::Added::duplicate) firstText_.clear();
    if (added == DictionaryModel::Added::added) firstText_.clear(), secondText_.clear();
    redraw();
}

void DictionaryPane::importFile() {
    platform::OpenPanel::Request request;
    request.title = "Import dictionary entries";
    request.prompt = "Import";
    const auto chosen = platform::OpenPanel::runModal(request);
    // A cancelled panel or an empty choice ends quietly; only the first chosen file is read.
    if (!chosen || chosen->empty()) return;
    const auto bytes = platform::Files::read(chosen->front());
    if (!bytes) return;
    // Bytes that are not UTF-8 give no note, so the previous note stays and no redraw is asked for
    // here.
    if (auto note = DictionaryModel::importText(*store_, *bytes)) {
        importNote_ = *note;
        redraw();
    }
}

void DictionaryPane::signInThenSync() {
    // The sync round is posted to the main run loop instead of running inside the sign-in's
    // completion, and it looks up syncRun only when it runs, so an unset hook is simply skipped.
    auto run = [] {
        platform::RunLoop::main().post([] {
            if (DictionaryPane::syncRun) DictionaryPane::syncRun();
        });
    };
    if (signIn)
        signIn(run);
    else
        run();
}

QWidget* DictionaryPane::header() {
    auto* row = new QWidget;
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(26, 24, 26, 10);
    l->addWidget(CardText::line("Dictionary", sysFont(26, QFont::DemiBold), Brand::ink(dark_), false));
    l->addStretch(1);
    if (!importNote_.empty()) {
        auto* note = CardText::line(importNote_, sysFont(11.5), Brand::inkMuted(dark_), false);
        note->setObjectName("importNote");
        l->addWidget(note);
    }
    // The arrow points up while learning is shown and down while it is hidden.
    auto* learning = new QPushButton(store_->dictionaryLearning() ? QString::fromUtf8("Learning \u25B4") : QString::fromUtf8("Learning \u25BE"));
    learning->setObjectName("learning");
    learning->setToolTip("How Murmelo adds to this list by itself");
    // The handler keeps only a weak reference, so a click after the store is gone does nothing; it
    // flips the store's flag rather than a member, so the learning section follows the store.
    std::weak_ptr<MurmeloStore> weak = store_;
    QObject::connect(learning, &QPushButton::clicked, [weak] {
        if (auto s = weak.lock()) s->dictionaryLearning.set(!s->dictionaryLearning());
    });
    l->addWidget(learning);
    auto* import = new QPushButton(QString::fromUtf8("Import\u2026"));
    QObject::connect(import, &QPushButton::clicked, this, [this] { importFile(); });
    l->addWidget(import);
    auto* addNew = new QPushButton(adding_ ? "Cancel" : "Add new");
    addNew->setObjectName("addNew");
    QObject::connect(addNew, &QPushButton::clicked, this, [this] { setAdding(!adding_); });
    l->addWidget(addNew);
    return row;
}

QWidget* DictionaryPane::syncLine() {
    (void)store_->syncTick();  // read first, so every sync round draws the line again
    const auto [text, offersSignIn] = AccountDictionarySync::status();
    auto* row = new QWidget;
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(26, 0, 26, 10);
    l->setSpacing(10);
    l->addWidget(new CardText::SymbolView("iphone", 14, 11.5, Brand::inkMuted(dark_)));
    auto* status = CardText::line(text, sysFont(12), Brand::inkMuted(dark_), false);
    status->setObjectName("syncText");
    l->addWidget(status);
    if (offersSignIn) {
        auto* button = new QPushButton(QString::fromUtf8("Sign in\u2026"));
        button->setObjectName("signIn");
        QObject::connect(button, &QPushButton::clicked, this, [this] { signInThenSync(); });
        l->addWidget(button);
    }
    l->addStretch(1);
    return row;
}

QWidget* DictionaryPane::addRow() {
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(26, 0, 26, 14);
    col->setSpacing(9);
    isCorrection_ = new QCheckBox("Correct a misspelling");
    // The checkbox is rebuilt from correction_ on each redraw, and toggling it redraws to switch
    // between one field and two.
    isCorrection_->setChecked(correction_);
    QObject::connect(isCorrection_, &QCheckBox::toggled, this, [this](bool on) {
        correction_ = on;
        redraw();
    });
    col->addWidget(isCorrection_);
    col->addWidget(CardText::line(correction_ ? "Murmelo rewrites the first as the second after it hears you."
                                              : "A name Murmelo should expect. This biases the recognizer before it decides, so "
                                                "the word arrives right rather than being repaired.",
                                  sysFont(11.5), Brand::inkMuted(dark_), true));
    auto* fields = new QWidget;
    auto* f = new QHBoxLayout(fields);
    f->setContentsMargins(0, 0, 0, 0);
    f->setSpacing(8);
    // Fields are recreated from the stored drafts because redraw discards the previous ones;
    // second_ is reset to null, so the accessor reports no second field for a plain word.
    first_ = new QLineEdit(QString::fromStdString(firstText_));
    first_->setPlaceholderText(correction_ ? "what it hears" : "a new word");
    first_->setFixedWidth(210);
    f->addWidget(first_);
    second_ = nullptr;
    if (correction_) {
        f->addWidget(new CardText::SymbolView("arrow.right", 14, 10, Brand::inkMuted(dark_)));
        second_ = new QLineEdit(QString::fromStdString(secondText_));
        second_->setPlaceholderText("what it should write");
        second_->setFixedWidth(210);
        f->addWidget(second_);
    }
    auto* button = new QPushButton(correction_ ? "Add correction" : "Add word");
    button->setObjectName("addButton");
    // Enabling is recomputed on every keystroke without a redraw, so typing never rebuilds the
    // column and the field keeps its focus.
    button->setEnabled(DictionaryModel::canAdd(correction_, firstText_, secondText_));
    QObject::connect(first_, &QLineEdit::textChanged, this, [this, button](const QString& t) {
        firstText_ = t.toStdString();
        button->setEnabled(DictionaryModel::canAdd(correction_, firstText_, secondText_));
    });
    if (second_)
        QObject::connect(second_, &QLineEdit::textChanged, this, [this, button](const QString& t) {
            secondText_ = t.toStdString();
            button->setEnabled(DictionaryModel::canAdd(correction_, firstText_, secondText_));
        });
    QObject::connect(button, &QPushButton::clicked, this, [this] { add(); });
    f->addWidget(button);
    f->addStretch(1);
    col->addWidget(fields);
    return box;
}

QWidget* DictionaryPane::tabs() {
    auto* bar = new QWidget;
    auto* l = new QHBoxLayout(bar);
    l->setContentsMargins(26, 0, 26, 0);
    l->setSpacing(20);
    // Each tab shows its title with the count for the whole configuration, so a search does not
    // change the numbers; clicking a tab sets the filter and redraws.
    for (const auto f : allCases<Filter>()) {
        const bool selected = f == filter_;
        auto* tab = new Tab([this, f] { setFilter(f); },
                            selected ? CardText::ink(Brand::accent(dark_)) : QColor(Qt::transparent));
        tab->setObjectName("tab");
        tab->setProperty("selected", selected);
        auto* t = new QVBoxLayout(tab);
        t->setContentsMargins(0, 0, 0, 7);
        t->addWidget(CardText::line(DictionaryModel::title(f) + " " + std::to_string(DictionaryModel::count(store_->config(), f)),
                                    sysFont(12.5, selected ? QFont::DemiBold : QFont::Normal),
                                    selected ? Brand::ink(dark_) : Brand::inkMuted(dark_), false));
        l->addWidget(tab);
    }
    l->addStretch(1);
    search_ = new QLineEdit(QString::fromStdString(query_));
    search_->setPlaceholderText("Search");
    search_->setFixedWidth(190);
    // textEdited fires only for user edits, not for the initial text set here. This connection
    // stores the query first; the next one, connected after it and so called after it, queues the
    // redraw so the sending field is not destroyed while it is still emitting.
    QObject::connect(search_, &QLineEdit::textEdited, this, [this](const QString& t) { query_ = t.toStdString(); });
    QObject::connect(search_, &QLineEdit::textEdited, this, [this] { QMetaObject::invokeMethod(this, [this] { redraw(); }, Qt::QueuedConnection); });
    l->addWidget(search_);
    return bar;
}

void DictionaryPane::redraw() {
    // Typing in the search field draws the pane again; the new field takes over the focus.
    const bool searching = search_ && search_->hasFocus();
    // Cleared before the rebuild so it only ever points at the current build's field; tabs assigns
    // the new one.
    search_ = nullptr;
    clearAll(column_);
    column_->addWidget(header());
    column_->addWidget(syncLine());
    if (store_->dictionaryLearning() && learningSection) {
        if (QWidget* learning = learningSection(store_, dark_)) {
            auto* slot = new QWidget;
            auto* l = new QVBoxLayout(slot);
            l->setContentsMargins(26, 0, 26, 12);
            l->addWidget(learning);
            column_->addWidget(slot);
        }
    }
    if (adding_) column_->addWidget(addRow());
    column_->addWidget(tabs());
    auto* intro = CardText::line(
        "Everything Murmelo knows about how you say things. A plain word is one it EXPECTS to hear, which biases the "
        "recognizer before it decides. An arrow means it rewrites the first as the second afterwards.",
        sysFont(12), Brand::inkMuted(dark_), true);
    intro->setContentsMargins(26, 12, 26, 10);
    column_->addWidget(intro);
    // The new field gets the focus with its cursor at the end, so typing continues where it left
    // off.
    if (searching && search_) {
        search_->setFocus(Qt::OtherFocusReason);
        search_->setCursorPosition(static_cast<int>(search_->text().size()));
    }
    const auto list = rows();
    // An empty list shows one message, and the stretch keeps it at the top by taking the spare
    // height below it.
    if (list.empty()) {
        auto* empty = CardText::line(DictionaryModel::emptyMessage(filter_, query_), sysFont(12.5), Brand::inkMuted(dark_), false);
        empty->setObjectName("emptyMessage");
        empty->setContentsMargins(26, 0, 26, 0);
        column_->addWidget(empty);
        column_->addStretch(1);
        return;
    }
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* c = new QVBoxLayout(content);
    c->setContentsMargins(0, 0, 0, 20);
    c->setSpacing(0);
    std::weak_ptr<MurmeloStore> weak = store_;
    for (size_t i = 0; i < list.size(); ++i) {
        // Each row is copied so that the remove handler owns its own Row after list goes out of
        // scope.
        const Row r = list[i];
        auto* row = new QWidget;
        row->setObjectName("dictionaryRow");
        row->setProperty("id", QString::fromStdString(r.id()));
        // Odd rows are filled with 90 percent ground and 10 percent line colour per channel: a
        // ground red of 1.0 and a line red of 0.8 give 0.98.
        if (i % 2 == 1) {
            row->setAutoFillBackground(true);
            QPalette pal = row->palette();
            const BrandColor g = Brand::ground(dark_), ln = Brand::line(dark_);
            pal.setColor(QPalette::Window, CardText::ink({g.r * 0.9 + ln.r * 0.1, g.g * 0.9 + ln.g * 0.1, g.b * 0.9 + ln.b * 0.1, 1}));
            row->setPalette(pal);
        }
        auto* l = new QHBoxLayout(row);
        l->setContentsMargins(26, 7, 26, 7);
        l->setSpacing(8);
        l->addWidget(CardText::line(r.word, sysFont(12.5), Brand::ink(dark_), false));
        if (r.kind == Row::Kind::correction) {
            l->addWidget(new CardText::SymbolView("arrow.right", 12, 9.5, Brand::inkMuted(dark_)));
            auto* intended = CardText::line(r.substitution.intended, sysFont(12.5), Brand::ink(dark_), false);
            intended->setToolTip(QString::fromStdString(r.substitution.intended));
            l->addWidget(intended);
        }
        l->addStretch(1);
        // Removal passes the row as it was drawn, so if the configuration has changed since, an
        // entry now at that index is left alone; after the store is gone a click does nothing.
        auto* remove = symbolClick("minus.circle", Brand::inkMuted(dark_), "Remove", [weak, r] {
            if (auto s = weak.lock()) DictionaryModel::remove(*s, r);
        });
        remove->setObjectName("remove");
        l->addWidget(remove);
        c->addWidget(row);
    }
    c->addStretch(1);
    scroll->setWidget(content);
    content->setAutoFillBackground(false);
    // Stretch factor 1 gives the list all the spare height below the fixed sections.
    column_->addWidget(scroll, 1);
}

}  // namespace murmelo
