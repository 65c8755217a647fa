// The Per-app rules group of the settings pane's Style section: one row per rule of the formatting
// configuration with its four three-way flags, the application chooser and the suggestions menu.
// The group keeps nothing of its own: every drawing reads the store's configuration, and every edit
// changes it in place and saves at once.
#include "window/SettingsPane.h"

#include "core/Brand.h"
#include "format/AppRules.h"
#include "platform/Application.h"
#include "platform/OpenPanel.h"
#include "platform/Paths.h"
#include "polishsettings/CardText.h"
#include "window/MurmeloStore.h"

#include <QButtonGroup>
#include <QPainter>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

namespace murmelo {

namespace {

// Lowercases byte by byte, passing each byte through unsigned char as std::tolower needs for bytes
// above 127.
std::string lowered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Identifiers compare without regard to case, so com.Example.App matches com.example.app.
bool sameID(const std::string& a, const std::string& b) { return lowered(a) == lowered(b); }

// True when any rule's identifier matches, case aside. It is used both to hide suggestions and to
// refuse a second rule for the same app.
bool hasRule(const FormatterConfig& config, const std::string& bundleID) {
    return std::any_of(config.appRules.begin(), config.appRules.end(),
                       [&](const AppRule& r) { return sameID(r.bundleID, bundleID); });
}

}  // namespace

// Maps the three-way flag to a segment tag: unset is 0 (Inherit), true is 1 (On) and false is 2
// (Off).
int SettingsPane::triTag(std::optional<bool> flag) { return !flag ? 0 : *flag ? 1 : 2; }

// The inverse of triTag: 0 gives unset, 1 gives true, and any other tag gives false.
std::optional<bool> SettingsPane::triFlag(int tag) {
    if (tag == 0) return std::nullopt;
    return tag == 1;
}

// Built once. The order here is the order of the flag grid, filled left to right and then down,
// and each entry points at the AppRule member it edits.
const std::vector<SettingsPane::RuleFlag>& SettingsPane::ruleFlags() {
    static const std::vector<RuleFlag> flags = {{"Remove fillers", &AppRule::removeFillers},
                                                {"Capitalize first", &AppRule::capitalizeFirst},
                                                {"Spoken commands", &AppRule::spokenCommands},
                                                {"Smart spacing", &AppRule::smartSpacing}};
    return flags;
}

// Looks up the lowercased identifier first and then the identifier as given, so a rationale stored
// under either spelling is found.
std::optional<std::string> SettingsPane::ruleReason(const std::string& bundleID) {
    const auto& reasons = AppRules::rationale();
    if (const auto it = reasons.find(lowered(bundleID)); it != reasons.end()) return it->second;
    if (const auto it = reasons.find(bundleID); it != reasons.end()) return it->second;
    return std::nullopt;
}

// A rule's own name wins over the display name looked up from its identifier.
std::string SettingsPane::ruleTitle(const AppRule& rule) {
    return rule.name ? *rule.name : AppRules::displayName(rule.bundleID);
}

std::string SettingsPane::ruleDetail(const std::string& bundleID) {
    return AppRules::isInstalled(bundleID) ? bundleID : bundleID + " · not installed on this Mac";
}

// Offers each suggestion that is installed and has no rule yet, judged against the configuration
// as it stands when the menu is built. Each action holds a weak alive flag, so a click after the
// pane is gone does nothing.
std::vector<QMMenuSection> SettingsPane::suggestionSections() {
    const FormatterConfig& config = store_.config();
    std::vector<QMMenuAction> actions;
    std::weak_ptr<bool> alive = alive_;
    for (const AppRule& suggestion : AppRules::suggestions()) {
        if (hasRule(config, suggestion.bundleID)) continue;
        if (!AppRules::isInstalled(suggestion.bundleID)) continue;
        actions.emplace_back(AppRules::displayName(suggestion.bundleID), suggestion.bundleID, std::nullopt, false,
                             false, std::nullopt, std::nullopt, [this, alive, suggestion] {
                                 if (!alive.expired()) add(suggestion);
                             });
    }
    // With nothing to offer, a single entry with no action says so.
    if (actions.empty())
        actions.emplace_back("Nothing left to suggest", std::nullopt, std::nullopt, false, true, std::nullopt,
                             std::nullopt);
    return {QMMenuSection(std::move(actions), std::nullopt)};
}

void SettingsPane::add(const AppRule& rule) {
    if (hasRule(store_.config(), rule.bundleID)) return;  // ruled meanwhile: nothing, no notice
    // The rule is appended at the end of the list and saved at once.
    store_.config.modify([&](FormatterConfig& c) { c.appRules.push_back(rule); });
    store_.save();
}

// Activates the app so the modal panel comes to the front, then waits for the panel's answer
// before going on.
void SettingsPane::pickApplication() {
    platform::OpenPanel::Request request;
    request.title = "Choose an application";
    request.message = "Pick the app you want its own dictation rules for.";
    request.prompt = "Add rule";
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.allowsMultipleSelection = false;
    request.allowedTypes = {"com.apple.application-bundle"};
    request.directory = "/Applications";
    platform::Application::shared().activate(true);
    const auto chosen = platform::OpenPanel::runModal(request);
    // A cancel or an empty choice ends quietly.
    if (!chosen || chosen->empty() || chosen->front().empty()) return;
    const std::string& path = chosen->front();
    const auto id = AppRules::bundleID(path);
    if (!id || id->empty()) {
        // For the message, keeps the last path component once trailing slashes are dropped:
        // "/Applications/Foo.app/" gives "Foo.app".
        std::string last = path;
        while (last.size() > 1 && last.back() == '/') last.pop_back();
        last = last.substr(last.rfind('/') == std::string::npos ? 0 : last.rfind('/') + 1);
        // notice may be empty; without one, the failure shows nothing.
        if (notice)
            notice("Could not read that application's identifier",
                   last + " did not report a bundle identifier, so Murmelo has nothing to match against. Rules can "
                          "only target real application bundles.");
        return;
    }
    // Matched case aside, as in add.
    if (hasRule(store_.config(), *id)) {
        if (notice)
            notice(AppRules::displayName(*id) + " already has a rule",
                   "Edit the one below rather than adding a second, which would never fire: the first matching rule "
                   "wins.");
        return;
    }
    AppRule rule(*id, AppRules::displayName(*id));
    store_.config.modify([&](FormatterConfig& c) { c.appRules.push_back(rule); });
    store_.save();
}

// field points at one of the flag members listed by ruleFlags, so this one method serves all four
// flags.
void SettingsPane::setRuleFlag(size_t index, std::optional<bool> AppRule::*field, std::optional<bool> value) {
    if (index >= store_.config().appRules.size()) return;  // the list changed under the row
    store_.config.modify([&](FormatterConfig& c) { c.appRules[index].*field = value; });
    store_.save();
}

// Same bounds check as setRuleFlag; erase moves every later rule up one place.
void SettingsPane::removeRule(size_t index) {
    if (index >= store_.config().appRules.size()) return;
    store_.config.modify([&](FormatterConfig& c) { c.appRules.erase(c.appRules.begin() + std::ptrdiff_t(index)); });
    store_.save();
}

// ---------------------------------------------------------------- the view

QWidget* SettingsPane::triState(const std::string& title, std::function<std::optional<bool>()> get,
                                std::function<void(std::optional<bool>)> set) {
    // Three exclusive checkable buttons, with the one for get()'s value at build time checked.
    // That tag is captured rather than read again, so a click on the shown segment does nothing
    // and any other calls set with triFlag(tag).
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(3);
    col->addWidget(CardText::line(title, CardText::font(10.5), Brand::inkMuted(dark_), false, w));
    auto* segments = new QWidget(w);
    auto* h = new QHBoxLayout(segments);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    auto* exclusive = new QButtonGroup(segments);
    exclusive->setExclusive(true);
    const int shown = triTag(get());
    const char* names[] = {"Inherit", "On", "Off"};
    for (int tag = 0; tag < 3; ++tag) {
        auto* b = new QPushButton(names[tag], segments);
        b->setCheckable(true);
        b->setFixedWidth(tag == 0 ? 60 : 58);  // three segments of a 176 pt control
        b->setChecked(tag == shown);
        // Names such as "tri:Smart spacing:Off" let each segment be found by name.
        b->setObjectName(QString::fromStdString("tri:" + title + ":" + names[tag]));
        exclusive->addButton(b, tag);
        // set is copied into each handler, so it stays callable after triState returns.
        QObject::connect(b, &QPushButton::clicked, this, [set, tag, shown] {
            if (tag != shown) set(triFlag(tag));
        });
        h->addWidget(b);
    }
    h->addStretch(1);
    col->addWidget(segments);
    w->setObjectName(QString::fromStdString("triState:" + title));
    return w;
}

// One rule as a header (icon, name, identifier detail and remove button), the grid of flags, and a
// reason line when one exists.
QWidget* SettingsPane::appRuleRow(size_t index, const AppRule& rule) {
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 7, 0, 7);
    col->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setSpacing(9);
    const auto icon = AppRules::icon(rule.bundleID);
    // Without an icon, a dashed question-mark symbol of the same size keeps the header's layout.
    if (icon)
        header->addWidget(new CardText::IconView(icon, 22, w));
    else
        header->addWidget(new CardText::SymbolView("questionmark.app.dashed", 22, 17, Brand::inkMuted(dark_), false, w));
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    auto* name = CardText::line(ruleTitle(rule), CardText::font(13, QFont::Medium), Brand::ink(dark_), false, w);
    name->setObjectName("ruleName");
    names->addWidget(name);
    QFont mono = CardText::font(10.5);
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily("monospace");
    auto* detail = CardText::line(ruleDetail(rule.bundleID), mono, Brand::inkMuted(dark_), false, w);
    detail->setObjectName("ruleDetail");
    names->addWidget(detail);
    header->addLayout(names);
    header->addStretch(1);
    auto* remove = new QPushButton(w);
    remove->setFlat(true);
    remove->setToolTip("Remove this rule");
    remove->setFixedSize(22, 22);
    remove->setObjectName("removeRule");
    remove->setStyleSheet("QPushButton { border: none; background: transparent; }");
    // The symbol is a child of the flat button placed at its origin, so the whole 22 by 22 button
    // is the click target.
    auto* minus = new CardText::SymbolView("minus.circle", 22, 14, Brand::inkMuted(dark_), false, remove);
    minus->move(0, 0);
    // The handler captures the row's index as it was when the row was built.
    QObject::connect(remove, &QPushButton::clicked, this, [this, index] { removeRule(index); });
    header->addWidget(remove);
    col->addLayout(header);

    // The four flags: adaptive columns of at least 186 pt, indented under the name.
    auto* grid = new QGridLayout;
    grid->setContentsMargins(31, 0, 0, 0);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(10);
    const auto& flags = ruleFlags();
    const int perRow = 2;  // the card's width holds two 186 pt columns beside the indent
    for (size_t i = 0; i < flags.size(); ++i) {
        const auto field = flags[i].field;
        // Each getter holds its own copy of the rule, so the segment shows the value from build
        // time; setters go through setRuleFlag by index.
        auto* tri = triState(
            flags[i].title, [rule, field] { return rule.*field; },
            [this, index, field](std::optional<bool> v) { setRuleFlag(index, field, v); });
        tri->setMinimumWidth(186);
        // With two per row, flag i goes to row i / 2 and column i % 2: flag 2 lands at row 1,
        // column 0.
        grid->addWidget(tri, int(i) / perRow, int(i) % perRow, Qt::AlignLeft);
    }
    col->addLayout(grid);

    if (const auto reason = ruleReason(rule.bundleID)) {
        auto* r = CardText::line(*reason, CardText::font(11), Brand::inkMuted(dark_), true, w);
        r->setContentsMargins(31, 0, 0, 0);
        r->setObjectName("ruleReason");
        col->addWidget(r);
    }
    w->setObjectName(QString::fromStdString("rule:" + std::to_string(index)));
    return w;
}

namespace {

// The suggestions menu's label: the title and a small chevron in a hairline rounded box.
class SuggestLabel : public QWidget {
public:
    // The label's text and chevron colours follow the dark flag.
    explicit SuggestLabel(bool dark) : dark_(dark) {
        auto* h = new QHBoxLayout(this);
        h->setContentsMargins(10, 5, 10, 5);
        h->setSpacing(6);
        h->addWidget(CardText::line("Add a suggested app", CardText::font(13), Brand::ink(dark), false, this));
        h->addWidget(new CardText::SymbolView("chevron.down", 10, 9, Brand::ink(dark), true, this));
    }

protected:
    // The half-pixel inset puts the one-pixel hairline on pixel centres, so the line lands on
    // single pixels rather than being spread across two.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(CardText::ink(Brand::line(dark_)), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    }

private:
    bool dark_;
};

}  // namespace

std::vector<QWidget*> SettingsPane::appRulesCard() {
    std::vector<QWidget*> items;
    items.push_back(CardText::line("Dictation is not one job. A prompt keeps its hesitations; a message to a person gets "
                                   "tidied. Anything a rule does not mention is inherited from the settings above.",
                                   CardText::font(12), Brand::inkMuted(dark_), true));
    // A copy of the rule list, so the rows are built from a fixed snapshot.
    const std::vector<AppRule> rules = store_.config().appRules;
    for (size_t i = 0; i < rules.size(); ++i) items.push_back(appRuleRow(i, rules[i]));
    // An empty list gets a named placeholder line.
    if (rules.empty()) {
        items.push_back(CardText::line("No rules yet.", CardText::font(12.5), Brand::inkMuted(dark_), false));
        items.back()->setObjectName("noRules");
    }
    auto* buttons = new QWidget;
    auto* h = new QHBoxLayout(buttons);
    h->setContentsMargins(0, 4, 0, 0);
    h->setSpacing(10);
    auto* pick = new QPushButton("Add an application…", buttons);
    pick->setObjectName("addApplication");
    QObject::connect(pick, &QPushButton::clicked, this, [this] { pickApplication(); });
    h->addWidget(pick);
    // Only the dark flag is copied into the label factory; the factory does not capture this.
    const bool dark = dark_;
    // The sections are worked out now, so the suggestions shown match the configuration at this
    // build.
    auto* menu = new QMActionMenu("Add a suggested app", suggestionSections(),
                                  [dark]() -> QWidget* { return new SuggestLabel(dark); }, buttons);
    menu->setObjectName("suggestions");
    h->addWidget(menu);
    h->addStretch(1);
    items.push_back(buttons);
    return items;
}

}  // namespace murmelo
