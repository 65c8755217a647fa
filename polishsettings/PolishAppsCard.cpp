/*
 * A settings card listing the apps and web sites that have their own polish level. Each row has a
 * level control and a remove button, and below the rows sit a menu for adding an app and a field
 * for adding a site. Every change goes through `write`, which modifies and writes the store. The
 * store's observer calls `redraw`, which throws away the content widget and rebuilds it from the
 * stored plan. `site_` and `siteNote_` carry the typed address and its hint across those rebuilds,
 * while the rows, menu and field are recreated each time.
 */
#include "polishsettings/PolishAppsCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <set>

#include "core/Brand.h"
#include "core/Prefs.h"
#include "core/Stats.h"
#include "format/AppRules.h"
#include "format/UnicodeText.h"
#include "platform/Bundle.h"
#include "platform/RunningApps.h"
#include "platform/Symbols.h"
#include "polish/PolishPlanRules.h"
#include "polish/PolishPrefs.h"
#include "polishsettings/CardText.h"
#include "polishsettings/PolishSegments.h"

namespace murmelo {

namespace {

// Letter-case folding used for every key comparison in this card.
std::string lowered(const std::string& s) { return unicode_text::lower(std::string_view(s)); }

// Only spaces and tabs: nothing typed yet as far as the button is concerned.
bool blank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

// The menu's face: "Add an app" and a small chevron in a thin rounded border.
class AddAppFace : public QWidget {
public:
    // Measures "Add an app" once and fixes its size: 10 px padding, the text, a 6 px gap, the 9 px
    // chevron and 10 px padding across, and 7 px above and below the text.
    explicit AddAppFace(bool dark) : dark_(dark) {
        const QFontMetricsF m(CardText::font(13));
        textWidth_ = std::ceil(m.horizontalAdvance("Add an app"));
        textHeight_ = std::ceil(m.height());
        setFixedSize(sizeHint());
    }
    QSize sizeHint() const override {
        return {static_cast<int>(10 + textWidth_ + 6 + chevron + 10), static_cast<int>(7 + textHeight_ + 7)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath border;
        // The half-pixel inset keeps the 1-pixel border stroke inside the widget's bounds instead
        // of half outside them.
        border.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
        p.setPen(QPen(CardText::ink(Brand::line(dark_)), 1));
        p.drawPath(border);
        p.setFont(CardText::font(13));
        p.setPen(CardText::ink(Brand::ink(dark_)));
        p.drawText(QRectF(10, 7, textWidth_ + 1, textHeight_), Qt::AlignLeft | Qt::AlignVCenter, "Add an app");
        platform::Symbols::draw(p, "chevron.down", QRectF(10 + textWidth_ + 6, 7, chevron, textHeight_), 9,
                                CardText::ink(Brand::ink(dark_)), true);
    }

private:
    static constexpr double chevron = 9;
    bool dark_;
    double textWidth_ = 0, textHeight_ = 0;
};

}  // namespace

// ---- SymbolButton ----

SymbolButton::SymbolButton(const std::string& symbol, const BrandColor& color, std::string tooltip,
                           std::string accessibilityLabel, std::function<void()> action, QWidget* parent)
    : QWidget(parent), symbol_(symbol), action_(std::move(action)) {
    // The child `SymbolView` ignores the mouse, so presses land on this widget.
    setFixedSize(32, 32);
    setToolTip(QString::fromStdString(tooltip));
    setAccessibleName(QString::fromStdString(accessibilityLabel));
    auto* face = new CardText::SymbolView(symbol, 32, 16, color, false, this);
    face->move(0, 0);
}

void SymbolButton::click() {
    if (action_) action_();
}

void SymbolButton::mousePressEvent(QMouseEvent*) { pressed_ = true; }

// Acts only when the press began here and the release is inside; dragging off before letting go
// does nothing.
void SymbolButton::mouseReleaseEvent(QMouseEvent* e) {
    const bool was = pressed_;
    pressed_ = false;
    if (was && rect().contains(e->position().toPoint())) click();
}

// ---- PolishAppsCard ----

PolishAppsCard::PolishAppsCard(PolishStore store, bool dark, QWidget* parent)
    : QWidget(parent), store_(std::move(store)), dark_(dark) {
    // The observer holds only a weak copy, so it redraws only while the card's shared flag still
    // exists.
    std::weak_ptr<bool> alive = alive_;
    if (store_.observe)
        storeToken_ = store_.observe([this, alive] {
            if (alive.lock()) redraw();
        });
    // Created once; each `redraw` adds its new content widget to this layout.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    redraw();
}

PolishAppsCard::~PolishAppsCard() {
    *alive_ = false;
    if (storeToken_ && store_.unobserve) store_.unobserve(storeToken_);
}

// Sites show as stored; apps show by their display name.
std::string PolishAppsCard::name(const std::string& key) {
    return PolishPrefs::isHost(key) ? key : AppRules::displayName(key);
}

QWidget* PolishAppsCard::row(const std::string& key, Row& out, QWidget* parent) {
    // Fills `out` for the caller and builds the row's widgets. A level that is missing or not
    // readable shows as Light.
    const PolishPlan plan = store_.read().polishPlan();
    out.key = key;
    out.name = name(key);
    out.host = PolishPrefs::isHost(key);
    const auto stored = plan.apps.find(key);
    out.level = (stored == plan.apps.end() ? std::nullopt : polishLevelFromRaw(stored->second)).value_or(PolishLevel::light);

    auto* box = new QWidget(parent);
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    // A site gets the "globe" symbol, an app with no icon gets the dashed question mark, and any
    // other app gets its icon. `out.icon` records which one was used.
    const auto icon = out.host ? std::nullopt : AppRules::icon(key);
    if (out.host || !icon) {
        out.icon = out.host ? "globe" : "questionmark.app.dashed";
        line->addWidget(new CardText::SymbolView(out.icon, 22, 16, Brand::inkMuted(dark_), false, box), 0, Qt::AlignVCenter);
    } else {
        out.icon = "app";
        line->addWidget(new CardText::IconView(icon, 22, box), 0, Qt::AlignVCenter);
    }
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(CardText::line(out.name, CardText::font(13, QFont::Medium), Brand::ink(dark_), false, box), 0,
                     Qt::AlignLeft);
    // Only apps can be missing; a site never shows the not-installed line.
    out.missing = !out.host && !AppRules::isInstalled(key);
    if (out.missing)
        names->addWidget(CardText::line(notInstalled, CardText::font(10.5), Brand::inkMuted(dark_), false, box), 0,
                         Qt::AlignLeft);
    line->addLayout(names);
    line->addSpacing(12);
    line->addStretch(1);
    // Both callbacks capture the key by value; picking a level writes it, and removing writes no
    // level for this key.
    out.segments = new PolishSegments(out.name, out.level, [this, key](PolishLevel level) { write(level, key); }, dark_, box);
    line->addWidget(out.segments, 0, Qt::AlignVCenter);
    out.remove = new SymbolButton("minus.circle", Brand::inkMuted(dark_), "Remove this exception", "Remove " + out.name,
                                  [this, key] { write(std::nullopt, key); }, box);
    line->addWidget(out.remove, 0, Qt::AlignVCenter);
    return box;
}

void PolishAppsCard::write(std::optional<PolishLevel> level, std::string key) {
    // By value: the redraw this write causes replaces the menu action or row that handed the key over.
    store_.modify([&](FormatterConfig& config) {
        // A key stored in other letter case (a hand-edited file) is replaced by its lower-case form,
        // so a change does not leave the old entry behind and a removal really removes.
        if (key != lowered(key)) {
            PolishPlan plan = config.polishPlan();
            plan.apps.erase(key);
            config.setPolishPlan(plan);
        }
        // When the key is already lower case, the plan is not touched before this call.
        PolishPrefs::set(level, key, config);
    });
    // Saves the change; the store's observer, if any, then rebuilds the card.
    store_.write();
    Stats::record("polish.level.changed", 0, 0);
}

void PolishAppsCard::add(std::string key) {
    // The new exception starts at the level the plan already gives the key, so adding it changes
    // nothing until a level is picked.
    const PolishPlan plan = PolishPrefs::plan(store_.read(), Prefs::legacyCleanupLevel());
    const bool host = PolishPrefs::isHost(key);
    const PolishLevel today = host ? PolishPlanRules::level(plan, std::nullopt, key)
                                   : PolishPlanRules::level(plan, key, std::nullopt);
    write(today, key);
}

void PolishAppsCard::addSite() {
    // On a readable address, the note and the typed text are cleared before adding, so the rebuilt
    // field starts empty. Otherwise a hint is kept to show under the controls.
    if (const auto host = PolishPrefs::host(site_)) {
        siteNote_.clear();
        site_.clear();
        add(*host);
    } else {
        siteNote_ = std::string("Type a site address, such as ") + exampleDomain;
    }
    // Rebuilds so the hint, or the cleared field, appears.
    redraw();
}

QMMenuSection PolishAppsCard::items(const std::vector<std::string>& ids, std::optional<std::string> title) {
    // Removes exact duplicates, keeping the first. The stable sort by lower-case display name then
    // keeps that order among equal names.
    std::vector<std::string> unique;
    for (const std::string& id : ids)
        if (std::find(unique.begin(), unique.end(), id) == unique.end()) unique.push_back(id);
    std::vector<std::pair<std::string, std::string>> named;  // lower-case name, id
    for (const std::string& id : unique) named.emplace_back(lowered(AppRules::displayName(id)), id);
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<QMMenuAction> actions;
    for (const auto& [lowerName, id] : named) {
        const std::string chosen = id;
        actions.emplace_back(AppRules::displayName(id), id, std::nullopt, false, false, std::nullopt, std::nullopt,
                             [this, chosen] { add(chosen); });
    }
    return QMMenuSection(std::move(actions), std::move(title));
}

std::vector<QMMenuSection> PolishAppsCard::sections() {
    // A key already stored, in any case, and this app itself never show in the menu; an empty
    // identifier excludes nothing.
    std::set<std::string> taken;
    // Stored keys count in any letter case: a hand-edited mixed-case key is an exception all the same.
    for (const auto& [key, value] : store_.read().polishPlan().apps) taken.insert(lowered(key));
    const std::string own = lowered(platform::Bundle::bundleIdentifier());
    const auto excluded = [&](const std::string& lowerID) { return taken.count(lowerID) > 0 || (!own.empty() && lowerID == own); };

    std::vector<std::string> open;
    for (const auto& app : platform::RunningApps::list()) {
        // Only regular apps with an identifier are offered from the running list.
        if (app.activationPolicy != platform::ActivationPolicy::regular || !app.bundleIdentifier) continue;
        if (excluded(lowered(*app.bundleIdentifier))) continue;
        open.push_back(*app.bundleIdentifier);
    }
    std::vector<std::string> recent;
    std::set<std::string> seen;
    // Goes through the transcript rows in `rows()` order, keeping the first of each identifier
    // regardless of case, and only installed apps.
    for (const TranscriptEntry& entry : store_.rows()) {
        if (!entry.app || entry.app->empty()) continue;
        const std::string l = lowered(*entry.app);
        if (!seen.insert(l).second) continue;
        if (excluded(l) || !AppRules::isInstalled(*entry.app)) continue;
        recent.push_back(*entry.app);
    }
    std::vector<QMMenuSection> out;
    if (!recent.empty()) {
        // At most `recentLimit` recent apps are listed. Because `recentLower` holds every recent
        // app, one past the limit that is also open appears in neither section.
        const std::vector<std::string> first(recent.begin(), recent.begin() + static_cast<long>(std::min(recent.size(), recentLimit)));
        out.push_back(items(first, "Where you dictate"));
    }
    std::set<std::string> recentLower;
    for (const std::string& id : recent) recentLower.insert(lowered(id));
    std::vector<std::string> others;
    for (const std::string& id : open)
        if (!recentLower.count(lowered(id))) others.push_back(id);
    if (!others.empty()) out.push_back(items(others, "Open now"));
    // When there is nothing to add, the menu holds one action that does nothing.
    if (out.empty())
        out.emplace_back(std::vector<QMMenuAction>{QMMenuAction("Every open app is already here", std::nullopt, std::nullopt,
                                                                false, true, std::nullopt, std::nullopt, [] {})},
                         std::nullopt);
    return out;
}

// Lists only keys whose stored value reads as a level, sorted by lower-case shown name. Other keys
// stay stored but get no row.
void PolishAppsCard::redraw() {
    const PolishPlan plan = store_.read().polishPlan();
    std::vector<std::string> keys;
    for (const auto& [key, value] : plan.apps)
        if (polishLevelFromRaw(value)) keys.push_back(key);
    std::vector<std::pair<std::string, std::string>> named;
    for (const std::string& key : keys) named.emplace_back(lowered(name(key)), key);
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    // Hidden and deleted later, not at once: a redraw can start from a callback of a widget inside
    // the old content. Hidden widgets are also skipped by `CardText::clipped`.
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    rows_.clear();
    // Sized before building so that `row` can fill each entry in place.
    rows_.resize(named.size());
    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(static_cast<int>(itemSpacing));
    column->addWidget(CardText::line(intro, CardText::font(11.5), Brand::inkMuted(dark_), true, content_));
    noneShown_ = named.empty();
    if (noneShown_) column->addWidget(CardText::line(none, CardText::font(12.5), Brand::inkMuted(dark_), true, content_));
    for (size_t i = 0; i < named.size(); ++i) column->addWidget(row(named[i].second, rows_[i], content_));

    column->addSpacing(4);
    auto* controls = new QHBoxLayout;
    controls->setSpacing(10);
    sections_ = sections();
    menu_ = new QMActionMenu("Add an app", sections_, [this] { return new AddAppFace(dark_); }, content_);
    menu_->setFixedSize(menu_->sizeHint());
    controls->addWidget(menu_, 0, Qt::AlignVCenter);
    field_ = new QLineEdit(content_);
    field_->setFont(CardText::font(13));
    field_->setFixedWidth(static_cast<int>(fieldWidth));
    field_->setPlaceholderText(QString::fromStdString(std::string("Web site, such as ") + exampleDomain));
    // Restores what was typed, so text in progress survives a rebuild.
    field_->setText(QString::fromStdString(site_));
    controls->addWidget(field_, 0, Qt::AlignVCenter);
    addSite_ = new QPushButton("Add site", content_);
    addSite_->setFont(CardText::font(13));
    addSite_->setFixedSize(addSite_->sizeHint());
    addSite_->setEnabled(!blank(site_));
    controls->addWidget(addSite_, 0, Qt::AlignVCenter);
    controls->addStretch(1);
    // Keeps `site_` and the button's state in step with each keystroke. The connections use
    // `content_` as their context, so they end with the widget they serve.
    QObject::connect(field_, &QLineEdit::textChanged, content_, [this](const QString& text) {
        site_ = text.toStdString();
        if (addSite_) addSite_->setEnabled(!blank(site_));
    });
    QObject::connect(field_, &QLineEdit::returnPressed, content_, [this] { addSite(); });
    QObject::connect(addSite_, &QPushButton::clicked, content_, [this] { addSite(); });
    column->addLayout(controls);
    if (!siteNote_.empty())
        column->addWidget(CardText::line(siteNote_, CardText::font(11.5), Brand::inkMuted(dark_), true, content_));

    layout()->addWidget(content_);
    // Lays the new content out at the settings width before the card takes its size.
    CardText::fit(*content_, CardText::settingsWidth);
    setFixedSize(content_->size());
    content_->show();
}

}  // namespace murmelo
