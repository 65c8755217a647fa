#include "window/TransformsPane.h"

#include "QMMenuKit/MurmeloPicker.h"
#include "core/Brand.h"
#include "delivery/TypeAssistPrefs.h"
#include "polishsettings/CardText.h"
#include "transforms/TransformHotkeys.h"
#include "window/Clickable.h"
#include "window/MurmeloStore.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace murmelo {

std::function<QWidget*(std::shared_ptr<MurmeloStore>, bool)> TransformsPane::settingsSection;

namespace {

QFont sys(double points, QFont::Weight weight = QFont::Normal) { return CardText::font(points, weight); }

// The shipped faces nearest the system's designs: DejaVu Serif for the serif design, DejaVu Sans
// (the system face here) for the rounded one, DejaVu Sans Mono for the monospaced one.
QFont serif(double points, QFont::Weight weight = QFont::Normal) { return CardText::font(points, weight, true); }
QFont rounded(double points, QFont::Weight weight) { return sys(points, weight); }
QFont mono(double points) {
    QFont f = sys(points);
    f.setFamily("DejaVu Sans Mono");
    f.setStyleHint(QFont::Monospace);
    return f;
}

QColor tint(const BrandColor& c, double opacity) {
    QColor q = CardText::ink(c);
    q.setAlphaF(float(q.alphaF() * opacity));
    return q;
}

// A rounded rectangle with continuous corners: an optional fill, an optional (dashed) outline.
class Surface : public QWidget {
public:
    explicit Surface(QWidget* parent = nullptr) : QWidget(parent) {}
    void look(QColor fill, QColor border, double line, double radius, bool dashed = false) {
        fill_ = fill, border_ = border, line_ = line, radius_ = radius, dashed_ = dashed;
        update();
    }
    const QColor& fillColor() const { return fill_; }
    const QColor& borderColor() const { return border_; }
    double lineWidth() const { return line_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(line_ / 2, line_ / 2, -line_ / 2, -line_ / 2);
        QPainterPath path;
        path.addRoundedRect(r, radius_, radius_);
        if (fill_.alpha() > 0) p.fillPath(path, fill_);
        if (line_ > 0 && border_.alpha() > 0) {
            QPen pen(border_, line_);
            // Qt counts dash lengths in line widths: 4 drawn and 3 left out, in points.
            if (dashed_) pen.setDashPattern({4 / line_, 3 / line_});
            p.strokePath(path, pen);
        }
    }

private:
    QColor fill_ = Qt::transparent, border_ = Qt::transparent;
    double line_ = 0, radius_ = 0;
    bool dashed_ = false;
};

using ClickSurface = ClickableOf<Surface>;

// Wrapping text kept to `maxLines`: a longer text ends its last line with an ellipsis.
class CappedText : public QWidget {
public:
    CappedText(const std::string& text, const QFont& f, const QColor& color, int maxLines, QWidget* parent = nullptr)
        : QWidget(parent), text_(QString::fromStdString(text)), color_(color), maxLines_(maxLines) {
        setProperty("fullText", text_);
        text_.replace('\n', QChar::LineSeparator);
        setFont(f);
        QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override {
        return std::min(lineCount(w), maxLines_) * QFontMetrics(font()).lineSpacing();
    }
    QSize sizeHint() const override { return {200, heightForWidth(200)}; }
    QSize minimumSizeHint() const override { return {0, 0}; }
    int lineCount(int w) const { return static_cast<int>(lines(w).size()); }
    bool isCut() const { return lineCount(width()) > maxLines_; }
    QString fullText() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(color_);
        p.setFont(font());
        const QFontMetrics fm(font());
        const auto all = lines(width());
        for (int i = 0; i < std::min<int>(int(all.size()), maxLines_); ++i) {
            QString shown = text_.mid(all[i].first, all[i].second);
            if (i == maxLines_ - 1 && int(all.size()) > maxLines_)
                shown = fm.elidedText(text_.mid(all[i].first).replace(QChar::LineSeparator, ' '), Qt::ElideRight, width());
            p.drawText(QPointF(0, i * fm.lineSpacing() + fm.ascent()), shown.trimmed());
        }
    }

private:
    // (start, length) of each wrapped line at width `w`.
    std::vector<std::pair<int, int>> lines(int w) const {
        QTextLayout layout(text_, font());
        QTextOption o;
        o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(o);
        std::vector<std::pair<int, int>> out;
        layout.beginLayout();
        for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
            l.setLineWidth(std::max(1, w));
            out.emplace_back(l.textStart(), l.textLength());
        }
        layout.endLayout();
        return out;
    }

    QString text_;
    QColor color_;
    int maxLines_;
};

constexpr int unlimited = 1 << 20;

// Adaptive columns 200 to 260 wide, 12 apart both ways; each item at the top leading corner of its cell.
class AdaptiveGrid : public QLayout {
public:
    static constexpr int minColumn = 200, maxColumn = 260, gap = 12;
    explicit AdaptiveGrid(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
    ~AdaptiveGrid() override {
        while (!items_.empty()) delete takeAt(0);
    }
    void addItem(QLayoutItem* item) override { items_.push_back(item); }
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int i) const override { return i >= 0 && i < count() ? items_[size_t(i)] : nullptr; }
    QLayoutItem* takeAt(int i) override {
        if (i < 0 || i >= count()) return nullptr;
        QLayoutItem* it = items_[size_t(i)];
        items_.erase(items_.begin() + i);
        return it;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return place(QRect(0, 0, w, 0), false); }
    QSize sizeHint() const override { return {minColumn, heightForWidth(minColumn)}; }
    QSize minimumSize() const override { return {minColumn, 0}; }
    void setGeometry(const QRect& r) override {
        QLayout::setGeometry(r);
        place(r, true);
    }
    static int columns(int w) { return std::max(1, (w + gap) / (minColumn + gap)); }
    static int columnWidth(int w) {
        const int n = columns(w);
        return std::min(maxColumn, std::max(1, (w - gap * (n - 1)) / n));
    }

private:
    int place(const QRect& r, bool apply) const {
        const int n = columns(r.width()), cw = columnWidth(r.width());
        int y = r.y(), rowHeight = 0;
        for (int i = 0; i < count(); ++i) {
            QLayoutItem* it = items_[size_t(i)];
            if (i % n == 0 && i > 0) y += rowHeight + gap, rowHeight = 0;
            const int h = std::max(it->minimumSize().height(),
                                   it->hasHeightForWidth() ? it->heightForWidth(cw) : it->sizeHint().height());
            if (apply) it->setGeometry(QRect(r.x() + (i % n) * (cw + gap), y, cw, h));
            rowHeight = std::max(rowHeight, h);
        }
        return count() ? y - r.y() + rowHeight : 0;
    }
    std::vector<QLayoutItem*> items_;
};

QFrame* divider(const BrandColor& line, QWidget* parent) {
    auto* d = new QFrame(parent);
    d->setFixedHeight(1);
    d->setAutoFillBackground(true);
    QPalette pal = d->palette();
    pal.setColor(QPalette::Window, tint(line, 0.6));
    d->setPalette(pal);
    return d;
}

// A symbol before a text of the same size, the text wrapping when asked.
QWidget* symbolLine(const std::string& symbol, const std::string& text, double points, const BrandColor& color,
                    bool wraps, const char* name, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    auto* sym = new CardText::SymbolView(symbol, points + 4, points, color, false, w);
    sym->setObjectName("symbol");
    row->addWidget(sym, 0, Qt::AlignTop);
    auto* label = CardText::line(text, sys(points), color, wraps, w);
    label->setObjectName("text");
    row->addWidget(label, wraps ? 1 : 0);
    if (!wraps) row->addStretch(1);
    return w;
}

void clear(QLayout* layout) {
    while (layout->count() > 0) {
        QLayoutItem* item = layout->takeAt(0);
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        } else if (QLayout* l = item->layout()) {
            clear(l);
        }
        delete item;
    }
}

}  // namespace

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
    content_->setMaximumWidth(900 + 2 * 26);
    across->addWidget(content_, 1, Qt::AlignTop);
    across->addStretch(0);
    scroll->setWidget(wrapper);
    outer->addWidget(scroll);

    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(26, 24, 26, 24);
    column_->setSpacing(18);
    header_ = header();
    column_->addWidget(header_);
    column_->addWidget(banner());
    myTransforms_ = new QWidget(content_);
    myTransforms_->setObjectName("myTransforms");
    auto* mt = new QVBoxLayout(myTransforms_);
    mt->setContentsMargins(0, 0, 0, 0);
    mt->setSpacing(10);
    column_->addWidget(myTransforms_);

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
    QWidget* settings = settingsSection ? settingsSection(store_, dark_) : nullptr;
    if (!settings)
        settings = CardText::line("More transform settings will appear here.", sys(12), Brand::inkMuted(dark_), true);
    settings->setObjectName("settingsSection");
    settings->setParent(content_);
    column_->addWidget(settings);
    column_->addStretch(1);

    std::weak_ptr<bool> alive = alive_;
    observer_ = store_->observe([this, alive] {
        if (!alive.expired()) redraw();
    });
    redraw();
}

TransformsPane::~TransformsPane() {
    *alive_ = false;
    store_->unobserve(observer_);
}

void TransformsPane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), CardText::ink(Brand::ground(dark_)));
}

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
        text->setMaximumWidth(QFontMetrics(text->font()).horizontalAdvance(text->text()) + 2);
        nr->addWidget(text, 0);
        row->addWidget(holder, 1);
    } else {
        row->addStretch(1);
    }
    return w;
}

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
    fr->setSpacing(-8);
    for (const auto& face : TransformsPaneState::faces()) {
        auto* disc = new Surface(faces);
        disc->setObjectName("face");
        disc->setFixedSize(34, 34);
        disc->look(CardText::ink(Brand::ground(dark_)), tint(Brand::line(dark_), 0.5), 0.5, 17);
        disc->setToolTip(QString::fromStdString(face.name));
        disc->setProperty("bundleID", QString::fromStdString(face.bundleID));
        auto* icon = new CardText::IconView(face.icon, 34, disc);
        icon->move(0, 0);
        fr->addWidget(disc, 0, Qt::AlignVCenter);
    }
    row->addWidget(faces, 0, Qt::AlignVCenter);
    return b;
}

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
    auto* blurb = new CappedText(t.blurb, sys(12), CardText::ink(Brand::inkMuted(dark_)), 3, card);
    blurb->setObjectName("cardBlurb");
    col->addWidget(blurb);
    col->addStretch(1);
    return card;
}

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

QWidget* TransformsPane::diff(const std::string& before, const std::string& after) {
    auto* w = new QWidget;
    w->setObjectName("diff");
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    QFont struck = sys(11.5);
    struck.setStrikeOut(true);
    auto* b = CardText::line(before, struck, Brand::inkMuted(dark_), true, w);
    b->setObjectName("diffBefore");
    col->addWidget(b);
    if (!after.empty()) {
        auto* box = new Surface(w);
        box->setObjectName("diffAfter");
        box->look(QColor::fromRgbF(0.2f, 0.65f, 0.35f, dark_ ? 0.22f : 0.16f), Qt::transparent, 0, 6);
        auto* in = new QVBoxLayout(box);
        in->setContentsMargins(8, 7, 8, 7);
        in->addWidget(CardText::line(after, sys(11.5), Brand::ink(dark_), true, box));
        col->addWidget(box);
    }
    return w;
}

void TransformsPane::rebuildExplanation(const Transform& t) {
    clear(explanation_);
    QWidget* host = explanation_->parentWidget();
    auto* name = new CappedText(t.name, serif(24), CardText::ink(Brand::ink(dark_)), unlimited, host);
    name->setObjectName("explanationName");
    explanation_->addWidget(name);
    auto* keyRow = new QHBoxLayout;
    keyRow->setSpacing(7);
    keyRow->addWidget(keyCaps(t.caps(), host), 0, Qt::AlignVCenter);
    auto* note = CardText::line(TransformsPaneState::keyNote(t), sys(12), Brand::inkMuted(dark_), false, host);
    note->setObjectName("keyNote");
    keyRow->addWidget(note, 0, Qt::AlignVCenter);
    keyRow->addStretch(1);
    explanation_->addLayout(keyRow);
    auto* blurb = new CappedText(TransformsPaneState::blurbOrNote(t), sys(12.5), CardText::ink(Brand::inkMuted(dark_)),
                                 unlimited, host);
    blurb->setObjectName("explanationBlurb");
    explanation_->addWidget(blurb);
    if (const auto reason = t.blockedReason())
        explanation_->addWidget(
            symbolLine("exclamationmark.triangle", *reason, 11.5, Brand::accent(dark_), true, "blockedReason", host));
    explanation_->addSpacing(2);
    explanation_->addWidget(divider(Brand::line(dark_), host));
    explanation_->addSpacing(2);
    explanation_->addWidget(CardText::line("Example of transformed text", sys(12.5, QFont::Medium), Brand::ink(dark_),
                                           false, host));
    if (t.exampleBefore.empty()) {
        auto* none = CardText::line("This one has no example yet. Run it on some text to see what it does.", sys(12),
                                    Brand::inkMuted(dark_), true, host);
        none->setObjectName("noExample");
        explanation_->addWidget(none);
    } else {
        QWidget* d = diff(t.exampleBefore, t.exampleAfter);
        d->setParent(host);
        explanation_->addWidget(d);
    }
}

QWidget* TransformsPane::field(const std::string& title, QWidget* content, const char* titleName) {
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    auto* t = CardText::line(title, sys(12.5, QFont::Medium), Brand::ink(dark_), true, w);
    t->setObjectName(titleName);
    col->addWidget(t);
    content->setParent(w);
    // No alignment: an aligned item is not given its height for the width, and wrapped text would be
    // cut. Contents capped in width sit at the leading edge anyway.
    col->addWidget(content);
    return w;
}

QWidget* TransformsPane::editorBox(const Transform& t, double height, const std::string& placeholder) {
    auto* box = new Surface;
    box->setObjectName("editorBox");
    box->look(tint(Brand::line(dark_), 0.16), tint(Brand::line(dark_), 0.5), 0.5, 8);
    box->setFixedHeight(int(height));
    box->setMinimumWidth(300);
    box->setMaximumWidth(520);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* stack = new QGridLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    auto* edit = new QPlainTextEdit(box);
    edit->setObjectName("editorText");
    edit->setFont(mono(12));
    edit->setFrameShape(QFrame::NoFrame);
    edit->viewport()->setAutoFillBackground(false);
    edit->setStyleSheet("QPlainTextEdit { background: transparent; }");
    edit->document()->setDocumentMargin(8);
    {
        QPalette pal = edit->palette();
        pal.setColor(QPalette::Text, CardText::ink(Brand::ink(dark_)));
        edit->setPalette(pal);
    }
    edit->setPlainText(QString::fromStdString(state_.read(t, &Transform::template_)));
    stack->addWidget(edit, 0, 0);
    placeholder_ = nullptr;
    if (!placeholder.empty()) {
        auto* ph = CardText::line(placeholder, sys(12), Brand::inkMuted(dark_), false, box);
        ph->setObjectName("placeholder");
        ph->setContentsMargins(13, 16, 13, 16);
        ph->setAttribute(Qt::WA_TransparentForMouseEvents);
        ph->setMinimumWidth(0);
        ph->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        stack->addWidget(ph, 0, 0, Qt::AlignTop | Qt::AlignLeft);
        ph->setVisible(edit->toPlainText().isEmpty());
        placeholder_ = ph;
    }
    const Transform shown = t;
    QObject::connect(edit, &QPlainTextEdit::textChanged, this, [this, edit, shown] {
        const std::string text = edit->toPlainText().toStdString();
        if (placeholder_) placeholder_->setVisible(text.empty());
        state_.write(shown, &Transform::template_, text);
    });
    box_ = edit;
    return box;
}

void TransformsPane::rebuildControls(const Transform& t) {
    clear(controls_);
    name_ = nullptr, box_ = nullptr, delete_ = nullptr, groupTitle_ = nullptr, placeholder_ = nullptr,
    signIn_ = nullptr, picker_ = nullptr;
    ruleSwitches_.clear();
    QWidget* host = controls_->parentWidget();
    const Transform shown = t;

    // Name.
    name_ = new QLineEdit;
    name_->setObjectName("nameField");
    name_->setMaximumWidth(380);
    name_->setMinimumWidth(200);
    name_->setText(QString::fromStdString(state_.read(t, &Transform::name)));
    QObject::connect(name_, &QLineEdit::textEdited, this,
                     [this, shown](const QString& text) { state_.write(shown, &Transform::name, text.toStdString()); });
    QWidget* nameGroup = field("Name", name_, "nameTitle");
    nameGroup->setParent(host);
    controls_->addWidget(nameGroup);

    // Key.
    auto* keyRow = new QWidget;
    auto* kr = new QHBoxLayout(keyRow);
    kr->setContentsMargins(0, 0, 0, 0);
    kr->setSpacing(9);
    auto* cap = new Surface(keyRow);
    cap->look(tint(Brand::line(dark_), 0.3), Qt::transparent, 0, 5);
    auto* capIn = new QHBoxLayout(cap);
    capIn->setContentsMargins(6, 5, 6, 5);
    auto* capText = CardText::line("⌥", rounded(12, QFont::Medium), Brand::ink(dark_), false, cap);
    capText->setAlignment(Qt::AlignCenter);
    capIn->addWidget(capText);
    cap->setMinimumWidth(22);
    kr->addWidget(cap, 0, Qt::AlignVCenter);
    std::vector<QMMenuOption<std::string>> options;
    for (const auto& [label, value] : TransformsPaneState::keyOptions()) options.emplace_back(label, value);
    auto* picker = new MurmeloPicker<std::string>(
        "Keyboard shortcut number",
        QMBinding<std::string>{[this, shown] { return state_.read(shown, &Transform::shortcutKey); },
                               [this, shown](const std::string& key) { state_.write(shown, &Transform::shortcutKey, key); }},
        std::move(options), 110.0, keyRow);
    picker->setObjectName("keyPicker");
    picker_ = picker;
    kr->addWidget(picker, 0, Qt::AlignVCenter);
    kr->addWidget(CardText::line("while your text is selected, in any app", sys(11.5), Brand::inkMuted(dark_), false,
                                 keyRow),
                  0, Qt::AlignVCenter);
    kr->addStretch(1);
    QWidget* keyGroup = field("Choose a keyboard shortcut", keyRow, "keyTitle");
    keyGroup->setParent(host);
    controls_->addWidget(keyGroup);

    // The kind's group.
    QWidget* group = nullptr;
    const std::string name = state_.read(t, &Transform::name);
    switch (TransformsPaneState::editorGroup(t)) {
        case TransformsPaneState::EditorGroup::ruleSwitches: {
            auto* rules = new QWidget;
            rules->setMaximumWidth(460);
            auto* rc = new QVBoxLayout(rules);
            rc->setContentsMargins(0, 0, 0, 0);
            rc->setSpacing(0);
            const auto& all = PolishRule::all();
            for (size_t i = 0; i < all.size(); ++i) {
                auto* row = new QWidget(rules);
                auto* r = new QHBoxLayout(row);
                r->setContentsMargins(0, 9, 0, 9);
                r->addWidget(CardText::line(all[i].label, sys(12.5), Brand::ink(dark_), false, row));
                r->addStretch(1);
                auto* sw = new QCheckBox(row);
                sw->setObjectName("ruleSwitch");
                sw->setProperty("ruleId", QString::fromStdString(all[i].id));
                sw->setAccessibleName(QString::fromStdString(all[i].label));
                sw->setChecked(state_.ruleOn(t, all[i].id));
                const std::string rule = all[i].id;
                QObject::connect(sw, &QCheckBox::clicked, this,
                                 [this, shown, rule](bool on) { state_.setRule(shown, rule, on); });
                ruleSwitches_.emplace_back(rule, sw);
                r->addWidget(sw);
                rc->addWidget(row);
                if (i + 1 < all.size()) rc->addWidget(divider(Brand::line(dark_), rules));
            }
            group = field("Select rules for " + name, rules, "groupTitle");
            group->setObjectName("ruleSwitches");
            break;
        }
        case TransformsPaneState::EditorGroup::polishExplanation: {
            auto* about = new QWidget;
            about->setMaximumWidth(460);
            auto* ac = new QVBoxLayout(about);
            ac->setContentsMargins(0, 0, 0, 0);
            ac->setSpacing(8);
            auto* note = CardText::line(Transform::improveNote(TypeAssistPrefs::style()), sys(12.5), Brand::ink(dark_),
                                        true, about);
            note->setObjectName("improveNote");
            ac->addWidget(note);
            signIn_ = symbolLine("exclamationmark.triangle", Transform::improveSignInNote, 11.5, Brand::accent(dark_),
                                 true, "signInNote", about);
            signIn_->setVisible(!TransformsPaneState::seatsLinked());
            ac->addWidget(signIn_);
            group = field("How " + name + " rewrites", about, "groupTitle");
            group->setObjectName("polishExplanation");
            break;
        }
        case TransformsPaneState::EditorGroup::outputShape:
            group = field("Customize the output shape. This is what the result will look like.",
                          editorBox(t, 220, ""), "groupTitle");
            group->setObjectName("outputShape");
            break;
        case TransformsPaneState::EditorGroup::prompt:
            group = field("Customize prompt", editorBox(t, 160, "How do you want this transform to change your text?"),
                          "groupTitle");
            group->setObjectName("prompt");
            break;
    }
    groupTitle_ = group->findChild<QLabel*>("groupTitle");
    group->setParent(host);
    controls_->addWidget(group);

    // Delete and the note.
    auto* bottom = new QWidget(host);
    auto* br = new QHBoxLayout(bottom);
    br->setContentsMargins(0, 0, 0, 0);
    br->setSpacing(12);
    if (!t.builtIn) {
        delete_ = new QPushButton("Delete this transform", bottom);
        delete_->setObjectName("deleteTransform");
        QPalette pal = delete_->palette();
        pal.setColor(QPalette::ButtonText, QColor(0xd7, 0x3a, 0x32));
        delete_->setPalette(pal);
        QObject::connect(delete_, &QPushButton::clicked, this, [this, shown] {
            state_.remove(shown);
            redraw();
        });
        br->addWidget(delete_, 0, Qt::AlignVCenter);
    }
    br->addStretch(1);
    auto* saved = CardText::line("Saved as you type", sys(11), Brand::inkMuted(dark_), false, bottom);
    saved->setObjectName("savedNote");
    br->addWidget(saved, 0, Qt::AlignVCenter);
    controls_->addWidget(bottom);
    controls_->addStretch(1);
}

void TransformsPane::refreshControls(const Transform& t) {
    const std::string name = state_.read(t, &Transform::name);
    if (name_ && name_->text().toStdString() != name) name_->setText(QString::fromStdString(name));
    const std::string text = state_.read(t, &Transform::template_);
    if (box_ && box_->toPlainText().toStdString() != text) box_->setPlainText(QString::fromStdString(text));
    if (groupTitle_) {
        switch (TransformsPaneState::editorGroup(t)) {
            case TransformsPaneState::EditorGroup::ruleSwitches:
                groupTitle_->setText(QString::fromStdString("Select rules for " + name));
                break;
            case TransformsPaneState::EditorGroup::polishExplanation:
                groupTitle_->setText(QString::fromStdString("How " + name + " rewrites"));
                break;
            default: break;
        }
    }
    for (auto& [rule, sw] : ruleSwitches_) sw->setChecked(state_.ruleOn(t, rule));
    if (signIn_) signIn_->setVisible(!TransformsPaneState::seatsLinked());
    if (picker_) picker_->refreshFace();
}

void TransformsPane::redraw() {
    // The header's note follows the own-key settings on every draw.
    QWidget* fresh = header();
    column_->replaceWidget(header_, fresh);
    header_->hide();
    header_->deleteLater();
    header_ = fresh;

    rebuildCards();
    const auto shown = state_.current();
    editorCard_->setVisible(shown.has_value());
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

QImage TransformsPane::render(std::shared_ptr<MurmeloStore> store, bool dark, bool fixtures, double width) {
    TransformsPaneState::signedOutFixture = fixtures;
    QImage img;
    {
        TransformsPane pane(store, dark);
        QWidget* c = pane.content();
        CardText::fit(*c, width);
        img = QImage(int(std::lround(c->width() * 2.0)), int(std::lround(c->height() * 2.0)), QImage::Format_ARGB32);
        img.setDevicePixelRatio(2);
        img.fill(CardText::ink(Brand::ground(dark)));
        QPainter p(&img);
        c->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    TransformsPaneState::signedOutFixture = false;
    return img;
}

}  // namespace murmelo
