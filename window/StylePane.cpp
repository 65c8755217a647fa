/*
 * Presents the style choice. It shows one tab per style surface plus a "Polish and rules" tab. A
 * surface tab shows a banner with app icons, one clickable card per tone and a footnote; the last
 * tab embeds the style section of SettingsPane. The selected surface and the cleanup flag live in
 * the store's styleSurface and styleCleanup. Tone choices and app assignments go through
 * config.modify, save, a statistic and a configChanged notification. Store notifications are
 * merged into one deferred redraw on the main run loop. redraw rebuilds the column from scratch,
 * except for an embedded settings pane that is still shown. render builds a temporary pane to draw
 * it off-screen.
 */
#include "window/StylePane.h"

#include "core/Brand.h"
#include "core/Stats.h"
#include "format/AppRules.h"
#include "platform/NotificationCenter.h"
#include "platform/OpenPanel.h"
#include "platform/RunLoop.h"
#include "polishsettings/CardText.h"
#include "window/Clickable.h"
#include "window/MurmeloStore.h"
#include "window/MurmeloWindow.h"
#include "window/SettingsPane.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace murmelo {

namespace {

// Lowercases byte by byte. Each byte goes through unsigned char so tolower stays defined for bytes
// above 127.
std::string lowered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

QColor ink(const BrandColor& c) { return CardText::ink(c); }

// A rounded rectangle with a fill and an outline, drawn behind its children.
class Plate : public QWidget {
public:
    Plate() = default;
    // look can also be called after construction, as ToneCard does with its own colours.
    Plate(BrandColor fill, BrandColor stroke, double strokeWidth, double radius) { look(fill, stroke, strokeWidth, radius); }
    void look(BrandColor fill, BrandColor stroke, double strokeWidth, double radius) {
        fill_ = fill;
        stroke_ = stroke;
        width_ = strokeWidth;
        radius_ = radius;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by half the stroke so the outline stays inside the widget: a 1.5 stroke shrinks
        // the rectangle by 0.75 on each side.
        const double inset = width_ / 2;
        const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        p.setBrush(ink(fill_));
        // A zero width draws no outline, which makes a plain filled bar such as the card divider.
        p.setPen(width_ > 0 ? QPen(ink(stroke_), width_) : QPen(Qt::NoPen));
        p.drawRoundedRect(r, radius_, radius_);
    }

private:
    // By default the plate is fully transparent and draws nothing visible.
    BrandColor fill_{0, 0, 0, 0}, stroke_{0, 0, 0, 0};
    double width_ = 0, radius_ = 0;
};

// A tone card: a plate that takes clicks over its whole rectangle.
class ToneCard : public ClickableOf<Plate> {
public:
    ToneCard(bool selected, bool dark, std::function<void()> click)
        : ClickableOf<Plate>(std::move(click)), selected_(selected) {
        // A selected card gets a faint accent fill and a 1.5 accent outline. Any other card has a
        // transparent fill with a 0.5 outline at half-opacity line colour. Both use radius 10, so
        // switching selection does not change the shape.
        if (selected)
            look(Brand::accent(dark).withAlpha(dark ? 0.10 : 0.05), Brand::accent(dark), 1.5, 10);
        else
            look({0, 0, 0, 0}, Brand::line(dark).withAlpha(0.5), 0.5, 10);
    }
    bool selected() const { return selected_; }

private:
    bool selected_;
};

// One icon of the banner's row: the app's icon on a ground-filled circle with its ring.
class RowIconView : public QWidget {
public:
    RowIconView(platform::InstalledApps::Icon icon, bool assigned, bool dark, QWidget* parent = nullptr)
        : QWidget(parent), icon_(std::move(icon)), assigned_(assigned), dark_(dark) {
        setFixedSize(34, 34);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The half-pixel inset keeps the antialiased edge of the circle inside the 34-pixel
        // square.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(ink(Brand::ground(dark_)));
        p.drawEllipse(r);
        QImage img;
        // The PNG is decoded only for a specific icon that has bytes. A failed decode leaves img
        // null, and the generic tile is drawn instead.
        if (!icon_.generic && !icon_.png.empty())
            img.loadFromData(reinterpret_cast<const uchar*>(icon_.png.data()), int(icon_.png.size()));
        QPainterPath clip;
        clip.addEllipse(r);
        p.save();
        p.setClipPath(clip);
        if (!img.isNull()) {
            p.drawImage(r, img);
        } else {
            // The system's generic application icon, as the settings cards draw it.
            const QRectF tile = r.adjusted(7, 7, -7, -7);
            p.setBrush(QColor(150, 155, 165));
            p.drawRoundedRect(tile, tile.width() * 0.22, tile.width() * 0.22);
        }
        p.restore();
        p.setBrush(Qt::NoBrush);
        // An icon the user assigned gets a 1-pixel accent ring; a built-in one gets a faint 0.5
        // ring.
        if (assigned_)
            p.setPen(QPen(ink(Brand::accent(dark_).withAlpha(0.7)), 1));
        else
            p.setPen(QPen(ink(Brand::line(dark_).withAlpha(0.5)), 0.5));
        p.drawEllipse(r);
    }

private:
    platform::InstalledApps::Icon icon_;
    bool assigned_;
    bool dark_;
};

// The add button of the icon row: a "plus" in a faint circle.
class AddIcon : public Clickable {
public:
    AddIcon(bool dark, std::function<void()> click) : Clickable(std::move(click)), dark_(dark) { setFixedSize(34, 34); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        p.setBrush(ink(Brand::line(dark_).withAlpha(0.25)));
        p.setPen(QPen(ink(Brand::line(dark_).withAlpha(0.5)), 0.5));
        p.drawEllipse(r);
        // The symbol is drawn by rendering a temporary SymbolView of the full 34 size onto this
        // painter, so it is centred the same way as the circle.
        CardText::SymbolView sym("plus", 34, 12, Brand::inkMuted(dark_), true);
        sym.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    }

private:
    bool dark_;
};

// A tab: the title over a 2 pt bar, the accent's when selected.
class TabView : public Clickable {
public:
    TabView(const std::string& title, bool selected, bool dark, std::function<void()> click)
        : Clickable(std::move(click)), selected_(selected), dark_(dark) {
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(9);
        col->addWidget(CardText::line(title, CardText::font(13, selected ? QFont::DemiBold : QFont::Normal),
                                      selected ? Brand::ink(dark) : Brand::inkMuted(dark), false, this));
        col->addSpacing(2);
        setObjectName(QString::fromStdString("tab:" + title));
    }
    bool selected() const { return selected_; }

protected:
    void paintEvent(QPaintEvent*) override {
        // Unselected tabs paint nothing; the selected one gets a 2-pixel accent bar along its
        // bottom edge.
        if (!selected_) return;
        QPainter p(this);
        p.fillRect(QRectF(0, height() - 2, width(), 2), ink(Brand::accent(dark_)));
    }

private:
    bool selected_;
    bool dark_;
};

// The tab row's hairline along its bottom.
class TabRow : public QWidget {
public:
    explicit TabRow(bool dark) : dark_(dark) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The hairline sits on the bottom half-pixel of the row, below the selected tab's bar.
        p.fillRect(QRectF(0, height() - 0.5, width(), 0.5), ink(Brand::line(dark_).withAlpha(0.45)));
    }

private:
    bool dark_;
};

// A label of the footnote box: a symbol and a wrapping text.
QWidget* footLabel(const std::string& symbol, const std::string& text, bool dark, const char* name) {
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    h->addWidget(new CardText::SymbolView(symbol, 14, 11.5, Brand::inkMuted(dark), false, w), 0, Qt::AlignTop);
    auto* l = CardText::line(text, CardText::font(11.5), Brand::inkMuted(dark), true, w);
    // The object name goes on the text label, not the wrapper, so the text itself can be looked
    // up.
    l->setObjectName(name);
    h->addWidget(l, 1);
    return w;
}

}  // namespace

// ---------------------------------------------------------------- logic

std::vector<std::string> StylePane::shownFaces(StyleSurface surface) {
    // Walks the surface's built-in apps in order, keeps only installed ones, and stops at four.
    std::vector<std::string> out;
    for (const auto& id : StyleSurfaces::faces(surface)) {
        if (out.size() == 4) break;
        if (AppRules::isInstalled(id)) out.push_back(id);
    }
    return out;
}

// Lists apps the user assigned to this surface: their stored value equals the surface's raw word,
// and they are not among its built-in apps, compared lowercased. The list is sorted by bundle ID
// and capped at three. Together with shownFaces, a row shows at most seven app icons.
std::vector<std::string> StylePane::assignedHere(const FormatterConfig& config, StyleSurface surface) {
    const std::string raw(rawValue(surface));
    std::vector<std::string> out;
    const auto& faces = StyleSurfaces::faces(surface);
    for (const auto& [id, value] : config.styleApps) {
        if (value != raw) continue;
        const std::string named = lowered(id);  // clang 14 cannot capture a structured binding
        const bool builtIn = std::any_of(faces.begin(), faces.end(), [&](const std::string& f) { return lowered(f) == named; });
        if (!builtIn) out.push_back(id);
    }
    std::sort(out.begin(), out.end());
    if (out.size() > 3) out.resize(3);
    return out;
}

// Built-in apps come first, then assigned ones. Any app without an icon is skipped, so the row can
// be shorter than the two lists.
std::vector<StylePane::RowIcon> StylePane::icons(const FormatterConfig& config, StyleSurface surface) {
    std::vector<RowIcon> out;
    for (const auto& id : shownFaces(surface))
        if (AppRules::icon(id)) out.push_back({id, false, AppRules::displayName(id)});
    for (const auto& id : assignedHere(config, surface))
        if (AppRules::icon(id)) out.push_back({id, true, AppRules::displayName(id) + " (you put this here)"});
    return out;
}

std::string StylePane::addTooltip(StyleSurface surface) {
    return "Put another app in " + std::string(StyleSurfaces::title(surface));
}

std::string StylePane::cardTooltip(StyleTone tone) {
    // The formal tone is described on its own; every other tone repeats its rule and adds that
    // only punctuation and case change.
    if (tone == StyleTone::formal) return "Leaves your text exactly as Murmelo produced it.";
    return std::string(StyleTones::rule(tone)) + ". Your words are never changed, only how they are punctuated and cased.";
}

bool StylePane::formalNoteShown(const FormatterConfig& config, StyleSurface surface) {
    // The footnote's formal note appears only while the current surface's tone is formal.
    return config.tone(surface) == StyleTone::formal;
}

StyleSurface StylePane::surface() const { return store_->styleSurface(); }
bool StylePane::cleanup() const { return store_->styleCleanup(); }

// Choosing a surface also leaves the cleanup tab, so exactly one tab reads as selected.
void StylePane::selectSurface(StyleSurface surface) {
    store_->styleSurface.set(surface);
    store_->styleCleanup.set(false);
}

// styleSurface is left as it is, so leaving the cleanup tab returns to the last surface.
void StylePane::selectCleanup() { store_->styleCleanup.set(true); }

// The tone applies to whichever surface is selected when the card is clicked.
void StylePane::chooseTone(StyleTone tone) {
    const StyleSurface s = store_->styleSurface();
    store_->config.modify([&](FormatterConfig& c) { c.setTone(tone, s); });
    store_->save();
    Stats::record("style.changed");
    platform::NotificationCenter::defaultCenter().post(MurmeloWindow::configChanged);
}

// Asks for one application bundle, starting in /Applications. A cancelled panel, an empty result
// or a bundle without an ID changes nothing. styleApps is keyed by bundle ID, so assigning an app
// here overrides any surface it had before.
void StylePane::assignApplication() {
    const StyleSurface s = store_->styleSurface();
    platform::OpenPanel::Request request;
    request.title = "Put an app in " + std::string(StyleSurfaces::title(s));
    request.prompt = "Use this app";
    request.allowedTypes = {"com.apple.application-bundle"};
    request.directory = "/Applications";
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.allowsMultipleSelection = false;
    const auto chosen = platform::OpenPanel::runModal(request);
    if (!chosen || chosen->empty() || chosen->front().empty()) return;
    const auto id = AppRules::bundleID(chosen->front());
    if (!id || id->empty()) return;  // nothing stored, nothing shown
    store_->config.modify([&](FormatterConfig& c) { c.styleApps[*id] = std::string(rawValue(s)); });
    store_->save();
    Stats::record("style.changed");
    platform::NotificationCenter::defaultCenter().post(MurmeloWindow::configChanged);
}

// ---------------------------------------------------------------- the view

StylePane::StylePane(std::shared_ptr<MurmeloStore> store, bool dark, QWidget* parent)
    : QWidget(parent), store_(std::move(store)), dark_(dark) {
    // The pane is a scroll area holding a wrapper, whose row holds the content column.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet("QScrollArea { background: transparent; }");
    scroll->viewport()->setAutoFillBackground(false);
    auto* wrapper = new QWidget;
    wrapper->setAutoFillBackground(false);
    auto* across = new QHBoxLayout(wrapper);
    across->setContentsMargins(0, 0, 0, 0);
    content_ = new QWidget(wrapper);
    content_->setObjectName("styleColumn");
    // The content is capped at 900 plus the two 26-pixel side margins, 952 pixels in all.
    content_->setMaximumWidth(900 + 2 * 26);
    across->addWidget(content_, 1, Qt::AlignTop);
    across->addStretch(0);
    scroll->setWidget(wrapper);
    outer->addWidget(scroll);
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(26, 24, 26, 24);
    column_->setSpacing(18);
    std::weak_ptr<bool> alive = alive_;
    // Store changes redraw on a later turn of the event loop, while the first draw happens right
    // here.
    observer_ = store_->observe([this, alive] {
        if (!alive.expired()) redrawLater();
    });
    redraw();
}

StylePane::~StylePane() {
    *alive_ = false;
    // An observer ID of 0 means none was registered.
    if (observer_) store_->unobserve(observer_);
}

void StylePane::hideEvent(QHideEvent*) {
    // Leaving the pane: coming back always shows a surface tab.
    if (store_->styleCleanup()) store_->styleCleanup.set(false);
}

void StylePane::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), ink(Brand::ground(dark_))); }

// posted_ merges redraws: any number of store changes before the main loop runs lead to one
// redraw. The flag is cleared before redraw runs, so a change made during redraw posts another
// one.
void StylePane::redrawLater() {
    if (posted_) return;
    posted_ = true;
    std::weak_ptr<bool> alive = alive_;
    platform::RunLoop::main().post([this, alive] {
        if (alive.expired()) return;
        posted_ = false;
        redraw();
    });
}

void StylePane::redraw() {
    // The embedded settings pane survives only while the cleanup tab stays selected. Otherwise it
    // is deleted with the rest, and the pointer is cleared so that a new one is built the next
    // time.
    const bool keepCleanup = cleanup() && cleanupPane_;
    // takeAt(0) returns null once the layout is empty, so this removes every item, including the
    // stretch.
    while (QLayoutItem* item = column_->takeAt(0)) {
        if (QWidget* w = item->widget(); w && !(keepCleanup && w == cleanupPane_)) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (!keepCleanup) cleanupPane_ = nullptr;
    auto* title = CardText::line("Style", CardText::font(26, QFont::DemiBold), Brand::ink(dark_), false);
    column_->addWidget(title);
    column_->addWidget(tabs());
    if (cleanup()) {
        // The settings pane's Style section, kept across redraws so what is typed there stays.
        if (!cleanupPane_) {
            // Built only when missing, so it persists for as long as the cleanup tab stays
            // selected.
            cleanupPane_ = new SettingsPane(*store_, SettingsPane::Section::style, dark_);
            cleanupPane_->setObjectName("cleanupPointer");
        }
        column_->addWidget(cleanupPane_);
    } else {
        column_->addWidget(banner());
        column_->addWidget(cards());
        column_->addWidget(footnote());
    }
    column_->addStretch(1);
    // Children added to an already visible parent stay hidden until shown, so every widget in the
    // column is shown explicitly.
    for (int i = 0; i < column_->count(); ++i)
        if (QWidget* w = column_->itemAt(i)->widget()) w->show();
    // Every nested layout is invalidated so that sizes are worked out again for the new content.
    for (QLayout* l : content_->findChildren<QLayout*>()) l->invalidate();
}

QWidget* StylePane::tab(const std::string& title, bool selected, std::function<void()> action) {
    return new TabView(title, selected, dark_, std::move(action));
}

QWidget* StylePane::tabs() {
    auto* row = new TabRow(dark_);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(22);
    const bool clean = cleanup();
    // There is one tab per entry of the surface word table, in its order. A surface tab counts as
    // selected only while cleanup is off.
    for (const auto& [s, word] : RawWords<StyleSurface>::table) {
        // Copied into a plain local so that the lambda below can capture it.
        const StyleSurface surface = s;
        h->addWidget(tab(std::string(StyleSurfaces::title(surface)), !clean && this->surface() == surface,
                         [this, surface] { selectSurface(surface); }),
                     0, Qt::AlignVCenter);
    }
    h->addWidget(tab("Polish and rules", clean, [this] { selectCleanup(); }), 0, Qt::AlignVCenter);
    h->addStretch(1);
    row->setObjectName("tabs");
    return row;
}

QWidget* StylePane::iconRow() {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    // A spacing of -8 overlaps the 34-pixel icons, so each one starts 26 pixels after the one
    // before.
    h->setSpacing(-8);
    for (const RowIcon& i : icons(store_->config(), surface())) {
        // icons() keeps only apps whose icon is present, which this dereference needs.
        auto* v = new RowIconView(*AppRules::icon(i.bundleID), i.assigned, dark_, row);
        v->setToolTip(QString::fromStdString(i.tooltip));
        v->setObjectName(QString::fromStdString("icon:" + i.bundleID));
        h->addWidget(v);
    }
    auto* add = new AddIcon(dark_, [this] { assignApplication(); });
    add->setToolTip(QString::fromStdString(addTooltip(surface())));
    add->setObjectName("assignApp");
    h->addWidget(add);
    row->setObjectName("icons");
    return row;
}

QWidget* StylePane::banner() {
    const StyleSurface s = surface();
    // The banner plate has a faint accent fill, stronger in dark mode, with a 0.5 outline and
    // radius 12.
    auto* plate = new Plate(Brand::accent(dark_).withAlpha(dark_ ? 0.12 : 0.07), Brand::line(dark_).withAlpha(0.4), 0.5,
                            12);
    auto* h = new QHBoxLayout(plate);
    h->setContentsMargins(20, 18, 20, 18);
    h->setSpacing(16);
    auto* col = new QVBoxLayout;
    col->setSpacing(6);
    auto* head = CardText::line(std::string(StyleSurfaces::banner(s)), CardText::font(20, QFont::Normal, true),
                                Brand::ink(dark_), true, plate);
    head->setObjectName("bannerTitle");
    col->addWidget(head);
    auto* blurb = CardText::line(std::string(StyleSurfaces::blurb(s)), CardText::font(12), Brand::inkMuted(dark_), true,
                                 plate);
    blurb->setObjectName("bannerBlurb");
    col->addWidget(blurb);
    h->addLayout(col, 1);
    h->addSpacing(12);
    h->addWidget(iconRow(), 0, Qt::AlignVCenter);
    plate->setObjectName("banner");
    return plate;
}

QWidget* StylePane::card(StyleTone tone) {
    const StyleSurface s = surface();
    // A card is selected when its tone is the configuration's tone for the current surface.
    const bool selected = store_->config().tone(s) == tone;
    auto* c = new ToneCard(selected, dark_, [this, tone] { chooseTone(tone); });
    auto* col = new QVBoxLayout(c);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(0);
    col->addWidget(CardText::line(std::string(StyleTones::title(tone)), CardText::font(14, QFont::Medium),
                                  Brand::ink(dark_), false, c));
    col->addSpacing(3);
    col->addWidget(CardText::line(std::string(StyleTones::rule(tone)), CardText::font(12.5), Brand::inkMuted(dark_),
                                  true, c));
    col->addSpacing(14);
    // A one-pixel bar: with no stroke, the plate is just its fill.
    auto* divider = new Plate(Brand::line(dark_).withAlpha(0.5), {0, 0, 0, 0}, 0, 0);
    divider->setFixedHeight(1);
    divider->setParent(c);
    col->addWidget(divider);
    col->addSpacing(14);
    QWidget* mock = sample(s, StyleTones::example(tone, s), dark_);
    mock->setParent(c);
    mock->setObjectName("sample");
    col->addWidget(mock);
    col->addStretch(1);
    col->addSpacing(8);
    // The minimum height keeps cards of one row from looking uneven when their samples differ in
    // length.
    c->setMinimumHeight(260);
    c->setToolTip(QString::fromStdString(cardTooltip(tone)));
    // The object name is "card:" and the tone's raw word, with ":selected" appended for the chosen
    // card.
    c->setObjectName(QString::fromStdString(std::string("card:") + std::string(rawValue(tone)) +
                                            (selected ? ":selected" : "")));
    return c;
}

QWidget* StylePane::cards() {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(14);
    // One card per tone that the surface offers, each with stretch 1, so they share the width
    // equally.
    for (StyleTone tone : StyleSurfaces::tones(surface())) h->addWidget(card(tone), 1, Qt::AlignTop);
    row->setObjectName("cards");
    return row;
}

QWidget* StylePane::footnote() {
    auto* plate = new Plate(Brand::line(dark_).withAlpha(dark_ ? 0.13 : 0.07),
                            Brand::line(dark_).withAlpha(dark_ ? 0.35 : 0.45), 0.5, 12);
    auto* col = new QVBoxLayout(plate);
    col->setContentsMargins(18, 14, 18, 14);
    col->setSpacing(7);
    // The promise is always shown; the formal note is added only for a formal surface.
    col->addWidget(footLabel("checkmark.shield", promise, dark_, "promise"));
    if (formalNoteShown(store_->config(), surface())) col->addWidget(footLabel("info.circle", formalNote, dark_, "formalNote"));
    // The holder adds a 2-pixel top margin above the plate.
    auto* holder = new QWidget;
    auto* v = new QVBoxLayout(holder);
    v->setContentsMargins(0, 2, 0, 0);
    v->addWidget(plate);
    plate->setObjectName("footnote");
    holder->setObjectName("footnoteBox");
    return holder;
}

// Draws the pane off-screen at twice the size. A temporary pane is built, its content is fitted to
// width, and it is rendered into an image filled with the ground colour first. Example: a width of
// 600 and a fitted height of 800 give a 1200 by 1600 image with device pixel ratio 2. The
// temporary pane is destroyed on return, and its destructor removes its observer from the store.
QImage StylePane::render(std::shared_ptr<MurmeloStore> store, bool dark, double width) {
    StylePane pane(store, dark);
    QWidget* c = pane.content();
    CardText::fit(*c, width);
    QImage img(int(std::lround(c->width() * 2.0)), int(std::lround(c->height() * 2.0)), QImage::Format_ARGB32);
    img.setDevicePixelRatio(2);
    img.fill(ink(Brand::ground(dark)));
    QPainter p(&img);
    c->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

}  // namespace murmelo
