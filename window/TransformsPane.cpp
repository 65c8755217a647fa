// The Transforms pane's frame and gallery: the header, the banner of apps, a card per transform and
// "Create New", and the redraw that fills the editor card. The editor card's two columns are drawn in
// TransformsEditor.cpp.
#include "window/TransformsPane.h"

#include "core/Brand.h"
#include "polishsettings/CardText.h"
#include "transforms/TransformHotkeys.h"
#include "window/MurmeloStore.h"
#include "window/TransformsCardKit.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace murmelo {

using namespace transformskit;

// An optional hook that builds the settings block. When it is unset or returns null, a placeholder
// line is shown instead.
std::function<QWidget*(std::shared_ptr<MurmeloStore>, bool)> TransformsPane::settingsSection;

// state_ works on the store's transforms through three callbacks: read the list, modify it in
// place, and save it. Each callback captures the raw store pointer, which the pane's store_ keeps
// alive.
TransformsPane::TransformsPane(std::shared_ptr<MurmeloStore> store, bool dark, QWidget* parent)
    : QWidget(parent), store_(std::move(store)), dark_(dark),
      state_(TransformList{[s = store_.get()]() -> const std::vector<Transform>& { return s->transforms(); },
                           [s = store_.get()](const std::function<void(std::vector<Transform>&)>& edit) {
                               s->transforms.modify(edit);
                           },
                           [s = store_.get()] { s->saveTransforms(); }}) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, CardText::ink(Brand::ground(dark_)));
    pal.setColor(QPalette::Base, CardText::ink(Brand::ground(dark_)));
    pal.setColor(QPalette::Highlight, CardText::ink(Brand::accent(dark_)));
    setPalette(pal);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget follows the viewport's width, so the column reflows instead of scrolling
    // sideways.
    scroll->setWidgetResizable(true);
    // The indicator shows whenever there is more to scroll to (the Mac's scroller shows no track when
    // everything fits, so a render tall enough for the whole pane has none).
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* wrapper = new QWidget;
    auto* across = new QHBoxLayout(wrapper);
    across->setContentsMargins(0, 0, 0, 0);
    content_ = new QWidget(wrapper);
    content_->setObjectName("transformsColumn");
    // The column's 26 px side margins are added in, so the content inside is at most 900 px. The
    // whole column is at most 952 px.
    content_->setMaximumWidth(900 + 2 * 26);
    across->addWidget(content_, 1, Qt::AlignTop);
    across->addStretch(0);
    scroll->setWidget(wrapper);
    outer->addWidget(scroll);

    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(26, 24, 26, 24);
    column_->setSpacing(18);
    // header_ is kept so redraw can swap in a fresh header at the same place.
    header_ = header();
    column_->addWidget(header_);
    column_->addWidget(banner());
    // rebuildCards empties and refills this block on each redraw.
    myTransforms_ = new QWidget(content_);
    myTransforms_->setObjectName("myTransforms");
    auto* mt = new QVBoxLayout(myTransforms_);
    mt->setContentsMargins(0, 0, 0, 0);
    mt->setSpacing(10);
    column_->addWidget(myTransforms_);

    // The editor card's columns are a fixed 300 px explanation on the left and stretching controls
    // on the right. TransformsEditor.cpp fills explanation_ and controls_.
    auto* card = new Surface(content_);
    card->setObjectName("editorCard");
    card->look(tint(Brand::line(dark_), dark_ ? 0.13 : 0.07), tint(Brand::line(dark_), dark_ ? 0.35 : 0.45), 0.5, 12);
    auto* cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(20, 20, 20, 20);
    cardRow->setSpacing(26);
    auto* left = new QWidget(card);
    left->setObjectName("explanation");
    left->setFixedWidth(300);
    explanation_ = new QVBoxLayout(left);
    explanation_->setContentsMargins(0, 0, 0, 0);
    explanation_->setSpacing(12);
    auto* right = new QWidget(card);
    right->setObjectName("controls");
    controls_ = new QVBoxLayout(right);
    controls_->setContentsMargins(0, 0, 0, 0);
    controls_->setSpacing(18);
    cardRow->addWidget(left, 0, Qt::AlignTop);
    cardRow->addWidget(right, 1, Qt::AlignTop);
    editorCard_ = card;
    column_->addWidget(card);

    column_->addSpacing(6);
    // The settings widget is reparented into the column whether the hook made it or the
    // placeholder line stands in.
    QWidget* settings = settingsSection ? settingsSection(store_, dark_) : nullptr;
    if (!settings)
        settings = CardText::line("More transform settings will appear here.", sys(12), Brand::inkMuted(dark_), true);
    settings->setObjectName("settingsSection");
    settings->setParent(content_);
    column_->addWidget(settings);
    column_->addStretch(1);

    // The observer holds only a weak reference to alive_. A notification that arrives after
    // alive_'s last owner has let go of it redraws nothing.
    std::weak_ptr<bool> alive = alive_;
    observer_ = store_->observe([this, alive] {
        if (!alive.expired()) redraw();
    });
    // The first redraw fills the cards and the editor card.
    redraw();
}

TransformsPane::~TransformsPane() {
    *alive_ = false;
    // Unregistering here stops the store from calling into a pane that is being destroyed.
    store_->unobserve(observer_);
}

void TransformsPane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Paints the pane's whole rectangle in the ground colour.
    p.fillRect(rect(), CardText::ink(Brand::ground(dark_)));
}

// Selects the transform and redraws. If the id matches the transform the editor already shows, the
// controls are refreshed rather than built again.
void TransformsPane::pick(const std::string& id) {
    state_.select(id);
    redraw();
}

void TransformsPane::createNew() {
    state_.createNew();
    redraw();
}

void TransformsPane::resetToDefaults() {
    state_.resetToDefaults();
    redraw();
}

// Built again on each redraw because cloudKeyNote can change between draws. The note is added only
// when it returns a value.
QWidget* TransformsPane::header() {
    auto* w = new QWidget(content_);
    w->setObjectName("header");
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(CardText::line("Transforms", sys(26, QFont::DemiBold), Brand::ink(dark_), false, w), 0,
                   Qt::AlignBaseline);
    if (const auto note = TransformsPaneState::cloudKeyNote()) {
        // At the right on one line while there is room; it wraps rather than widen a narrow pane.
        auto* holder = new QWidget(w);
        holder->setObjectName("cloudKeyNote");
        auto* nr = new QHBoxLayout(holder);
        nr->setContentsMargins(0, 0, 0, 0);
        nr->setSpacing(5);
        nr->addStretch(1);
        nr->addWidget(new CardText::SymbolView("exclamationmark.triangle", 15.5, 11.5, Brand::accent(dark_), false, holder),
                      0, Qt::AlignTop);
        auto* text = CardText::line(*note, sys(11.5), Brand::accent(dark_), true, holder);
        // Caps the label at its one-line width plus 2 px. With the stretch before it, the note
        // sits at the right on one line when there is room and wraps when there is not.
        text->setMaximumWidth(QFontMetrics(text->font()).horizontalAdvance(text->text()) + 2);
        nr->addWidget(text, 0);
        row->addWidget(holder, 1);
    } else {
        row->addStretch(1);
    }
    return w;
}

// The banner holds the explanation text on the left and a row of app icon discs on the right.
QWidget* TransformsPane::banner() {
    auto* b = new Surface(content_);
    b->setObjectName("banner");
    b->look(tint(Brand::accent(dark_), dark_ ? 0.12 : 0.07), tint(Brand::line(dark_), 0.4), 0.5, 12);
    auto* row = new QHBoxLayout(b);
    row->setContentsMargins(20, 18, 20, 18);
    row->setSpacing(16);
    auto* text = new QWidget(b);
    auto* col = new QVBoxLayout(text);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    col->addWidget(CardText::line("A transform works anywhere you write", serif(20), Brand::ink(dark_), true, text));
    col->addWidget(CardText::line("Select some text in any app, press its key, and the text is replaced with the result "
                                  "right away. Your selection is left exactly as it was if anything fails.",
                                  sys(12), Brand::inkMuted(dark_), true, text));
    row->addWidget(text, 1, Qt::AlignVCenter);
    row->addSpacing(12);
    auto* faces = new QWidget(b);
    faces->setObjectName("faces");
    auto* fr = new QHBoxLayout(faces);
    fr->setContentsMargins(0, 0, 0, 0);
    // The negative spacing makes neighbouring discs overlap by 8 px.
    fr->setSpacing(-8);
    for (const auto& face : TransformsPaneState::faces()) {
        auto* disc = new Surface(faces);
        disc->setObjectName("face");
        disc->setFixedSize(34, 34);
        disc->look(CardText::ink(Brand::ground(dark_)), tint(Brand::line(dark_), 0.5), 0.5, 17);
        disc->setToolTip(QString::fromStdString(face.name));
        // Each disc carries its app's bundle identifier as a property and the app's name as a
        // tooltip.
        disc->setProperty("bundleID", QString::fromStdString(face.bundleID));
        auto* icon = new CardText::IconView(face.icon, 34, disc);
        icon->move(0, 0);
        fr->addWidget(disc, 0, Qt::AlignVCenter);
    }
    row->addWidget(faces, 0, Qt::AlignVCenter);
    return b;
}

// Returns a "not set" label when there are no caps. Otherwise it returns one chip per cap, each at
// least 18 px wide. The label's minimum is raised to 8 px, which is 18 less the chip's 5 + 5 px
// side margins.
QWidget* TransformsPane::keyCaps(const std::vector<std::string>& caps, QWidget* parent) {
    if (caps.empty()) {
        auto* none = CardText::line("not set", sys(11), Brand::inkMuted(dark_), false, parent);
        none->setObjectName("notSet");
        return none;
    }
    auto* w = new QWidget(parent);
    w->setObjectName("keyCaps");
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    for (const auto& cap : caps) {
        auto* chip = new Surface(w);
        chip->setObjectName("cap");
        chip->look(tint(Brand::line(dark_), 0.3), tint(Brand::line(dark_), 0.55), 0.5, 5);
        auto* in = new QHBoxLayout(chip);
        in->setContentsMargins(5, 3, 5, 3);
        auto* label = CardText::line(cap, rounded(11, QFont::Medium), Brand::ink(dark_), false, chip);
        label->setAlignment(Qt::AlignCenter);
        label->setMinimumWidth(std::max(label->minimumWidth(), 18 - 10));
        in->addWidget(label);
        chip->setMinimumWidth(18);
        row->addWidget(chip, 0, Qt::AlignVCenter);
    }
    return w;
}

// A card is clicked to pick its transform, and the id is copied so the callback outlives t. The
// "highlighted" property and the accent border both follow isHighlighted.
QWidget* TransformsPane::listCard(const Transform& t) {
    const std::string id = t.id;
    auto* card = new ClickSurface([this, id] { pick(id); });
    card->setObjectName("listCard");
    card->setProperty("transformId", QString::fromStdString(id));
    const bool lit = state_.isHighlighted(t);
    card->setProperty("highlighted", lit);
    if (lit)
        card->look(tint(Brand::accent(dark_), dark_ ? 0.10 : 0.05), CardText::ink(Brand::accent(dark_)), 1.5, 10);
    else
        card->look(Qt::transparent, tint(Brand::line(dark_), 0.5), 0.5, 10);
    card->setMinimumHeight(150);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(14, 14, 14, 14);
    col->setSpacing(8);
    auto* keyRow = new QHBoxLayout;
    keyRow->setSpacing(6);
    keyRow->addWidget(keyCaps(t.caps(), card), 0, Qt::AlignVCenter);
    keyRow->addStretch(1);
    // A transform that can't run gets a warning mark. Its tooltip is the blocked reason, or empty
    // when there is none.
    if (!t.isRunnable()) {
        auto* mark = new CardText::SymbolView("exclamationmark.circle", 15, 11, Brand::accent(dark_), false, card);
        mark->setObjectName("blockedMark");
        mark->setToolTip(QString::fromStdString(t.blockedReason().value_or("")));
        keyRow->addWidget(mark, 0, Qt::AlignVCenter);
    }
    col->addLayout(keyRow);
    // Names and blurbs may hold runs with no space in them: these wrap anywhere rather than widen the card.
    auto* name = new CappedText(t.name, sys(13.5, QFont::DemiBold), CardText::ink(Brand::ink(dark_)), unlimited, card);
    name->setObjectName("cardName");
    col->addWidget(name);
    // The name is given unlimited and the blurb 3, so a long blurb is held to a shorter card.
    auto* blurb = new CappedText(t.blurb, sys(12), CardText::ink(Brand::inkMuted(dark_)), 3, card);
    blurb->setObjectName("cardBlurb");
    col->addWidget(blurb);
    col->addStretch(1);
    return card;
}

// The dashed-style card at the end of the grid. Clicking it does the same as the Create New
// button.
QWidget* TransformsPane::createCard() {
    auto* card = new ClickSurface([this] { createNew(); });
    card->setObjectName("createCard");
    card->look(Qt::transparent, tint(Brand::line(dark_), 0.7), 0.8, 10, true);
    card->setMinimumHeight(150);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(14, 14, 14, 14);
    col->setSpacing(8);
    auto* tile = new Surface(card);
    tile->setFixedSize(26, 22);
    tile->look(tint(Brand::line(dark_), 0.28), Qt::transparent, 0, 5);
    auto* plus = new CardText::SymbolView("plus", 22, 12, Brand::inkMuted(dark_), true, tile);
    plus->move(2, 0);
    col->addWidget(tile);
    col->addWidget(CardText::line("Create your own", sys(13.5, QFont::DemiBold), Brand::ink(dark_), true, card));
    col->addWidget(CardText::line("Write a prompt, give it a key, use it anywhere.", sys(12), Brand::inkMuted(dark_),
                                  true, card));
    col->addStretch(1);
    return card;
}

// Empties the "My Transforms" block and rebuilds it in this order: the title row with reset and
// create, any collision or shortcut warnings, and then the grid of one card per transform with the
// create card last.
void TransformsPane::rebuildCards() {
    auto* col = static_cast<QVBoxLayout*>(myTransforms_->layout());
    clear(col);
    auto* title = new QWidget(myTransforms_);
    auto* tr = new QHBoxLayout(title);
    tr->setContentsMargins(0, 0, 0, 0);
    tr->addWidget(CardText::line("My Transforms", serif(17, QFont::Medium), Brand::ink(dark_), false, title), 0,
                  Qt::AlignVCenter);
    tr->addStretch(1);
    auto* reset = new Clickable([this] { resetToDefaults(); });
    reset->setParent(title);
    reset->setObjectName("resetToDefaults");
    auto* rr = new QHBoxLayout(reset);
    rr->setContentsMargins(0, 0, 0, 0);
    rr->setSpacing(4);
    rr->addWidget(new CardText::SymbolView("arrow.counterclockwise", 14, 12, Brand::inkMuted(dark_), false, reset));
    rr->addWidget(CardText::line("Reset to defaults", sys(12), Brand::inkMuted(dark_), false, reset));
    tr->addWidget(reset, 0, Qt::AlignVCenter);
    auto* create = new QPushButton("Create New", title);
    create->setObjectName("createNew");
    QObject::connect(create, &QPushButton::clicked, this, [this] { createNew(); });
    tr->addWidget(create, 0, Qt::AlignVCenter);
    col->addWidget(title);

    const auto& list = store_->transforms();
    // The digits from TransformHotkeys are passed to tavelinWarning together with the list.
    const auto tavelin = TransformHotkeys::tavelinOwnedDigits();
    if (const auto w = TransformsPaneState::collisionWarning(list))
        col->addWidget(symbolLine("exclamationmark.triangle", *w, 11.5, Brand::accent(dark_), true, "collisionWarning",
                                  myTransforms_));
    if (const auto w = TransformsPaneState::tavelinWarning(list, tavelin))
        col->addWidget(symbolLine("keyboard", *w, 11.5, Brand::inkMuted(dark_), true, "tavelinWarning", myTransforms_));

    auto* grid = new QWidget(myTransforms_);
    grid->setObjectName("cardGrid");
    auto* g = new AdaptiveGrid(grid);
    for (const auto& t : list) {
        QWidget* card = listCard(t);
        card->setParent(grid);
        g->addWidget(card);
    }
    QWidget* create2 = createCard();
    create2->setParent(grid);
    g->addWidget(create2);
    col->addWidget(grid);
}

// Refreshes the whole pane from state_: a new header, new cards, and then the editor card for the
// current transform. The editor card is hidden when there is no current transform.
void TransformsPane::redraw() {
    // The header's note follows the own-key settings on every draw.
    QWidget* fresh = header();
    // The new header takes the old one's place in the layout. The old one is hidden so it isn't
    // drawn, and it is deleted later rather than at once.
    column_->replaceWidget(header_, fresh);
    header_->hide();
    header_->deleteLater();
    header_ = fresh;

    rebuildCards();
    const auto shown = state_.current();
    editorCard_->setVisible(shown.has_value());
    // With nothing shown, both columns and every cached control pointer are cleared, and
    // controlsFor_ is reset. The next transform shown then gets its controls built fresh.
    if (!shown) {
        clear(explanation_);
        clear(controls_);
        controlsFor_.reset();
        name_ = nullptr, box_ = nullptr, delete_ = nullptr, groupTitle_ = nullptr, placeholder_ = nullptr,
        signIn_ = nullptr, picker_ = nullptr;
        ruleSwitches_.clear();
        return;
    }
    rebuildExplanation(*shown);
    // The controls are kept while the id, kind and built-in flag match. A name edit keeps the key
    // the same and only refreshes, while picking another transform or changing its kind builds the
    // controls again.
    const auto key = std::make_tuple(shown->id, int(shown->kind), shown->builtIn);
    if (controlsFor_ == key) {
        refreshControls(*shown);
    } else {
        controlsFor_ = key;
        rebuildControls(*shown);
    }
    // A hidden pane gets no layout requests: every cached size above the rebuilt parts is dropped now,
    // so a render made before the pane is shown measures the new content.
    for (QWidget* w : explanation_->parentWidget()->findChildren<QWidget*>()) w->updateGeometry();
    for (QLayout* l : content_->findChildren<QLayout*>()) l->invalidate();
}

// Draws the pane offscreen at twice the pixel density. If fitting gives content 600 by 1500, the
// image is 1200 by 3000 pixels. signedOutFixture is set only while the pane exists. The pane is
// built in an inner scope, so it is destroyed and unobserved before the flag is cleared.
QImage TransformsPane::render(std::shared_ptr<MurmeloStore> store, bool dark, bool fixtures, double width) {
    TransformsPaneState::signedOutFixture = fixtures;
    QImage img;
    {
        TransformsPane pane(store, dark);
        QWidget* c = pane.content();
        CardText::fit(*c, width);
        img = QImage(int(std::lround(c->width() * 2.0)), int(std::lround(c->height() * 2.0)), QImage::Format_ARGB32);
        img.setDevicePixelRatio(2);
        // Only children are drawn, not the window background, so the image is filled with the
        // ground colour first.
        img.fill(CardText::ink(Brand::ground(dark)));
        QPainter p(&img);
        c->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    TransformsPaneState::signedOutFixture = false;
    return img;
}

}  // namespace murmelo
