/*
 * Builds the card that sets a polish level for each kind of place and rebuilds its whole contents
 * on every redraw. Each redraw reads the plan from the store and the undo suggestions (the fixture
 * list when set), then makes a fresh content widget holding one row per place, dividers between
 * rows, the route line and the undo line. A level click or a taken suggestion edits the
 * configuration through the store and then writes it. The constructor subscribes to the store and
 * to the DirUvoreVovi::changed notice, and the destructor unsubscribes from both. Rows and their
 * widget pointers are valid only until the next redraw.
 */
#include "polishsettings/PolishCard.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/Brand.h"
#include "core/Prefs.h"
#include "core/Stats.h"
#include "format/AppRules.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "polish/Polish.h"
#include "polish/PolishLearn.h"
#include "polish/PolishPlanRules.h"
#include "polish/PolishPrefs.h"
#include "polish/PolishServe.h"
#include "polishsettings/CardText.h"
#include "polishsettings/PolishSegments.h"
#include "speech/DirUvoreVovi.h"

namespace murmelo {

// Empty unless set, so redraw asks PolishLearn for the learned suggestions.
std::optional<std::vector<PolishCard::Suggestion>> PolishCard::fixtureSuggestions;

PolishCard::PolishCard(PolishStore store, bool dark, QWidget* parent)
    : QWidget(parent), store_(std::move(store)), dark_(dark), served_(DirUvoreVovi::shared().isConnected()) {
    // The callbacks hold only a weak pointer. Once the card and its alive_ are destroyed, lock()
    // returns null and a late callback does nothing.
    std::weak_ptr<bool> alive = alive_;
    // A store without an observe hook leaves storeToken_ at 0, and the destructor then skips
    // unobserve.
    if (store_.observe)
        storeToken_ = store_.observe([this, alive] {
            if (alive.lock()) redraw();
        });
    // The link may change on another thread; the card follows it on the main loop.
    seatsToken_ = platform::NotificationCenter::defaultCenter().addObserverOnMain(
        DirUvoreVovi::changed, [this, alive](const platform::Notification&) {
            if (!alive.lock()) return;
            served_ = DirUvoreVovi::shared().isConnected();
            redraw();
        });
    // The layout must exist before the first redraw, because redraw adds its content through
    // layout(), which would otherwise be null.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    redraw();
}

PolishCard::~PolishCard() {
    *alive_ = false;
    // Removing the observer here stops any DirUvoreVovi notice from reaching a card that is being
    // destroyed.
    platform::NotificationCenter::defaultCenter().removeObserver(seatsToken_);
    if (storeToken_ && store_.unobserve) store_.unobserve(storeToken_);
}

std::string PolishCard::route() const {
    // Maps the link state and whether a key is configured to one of three fixed texts.
    // Route::none, and any value the switch does not list, falls through to routeNone.
    switch (PolishServe::pick(served_, Polish::isConfigured())) {
    case PolishServe::Route::seats: return routeSeats;
    case PolishServe::Route::key: return routeKey;
    case PolishServe::Route::none: break;
    }
    return routeNone;
}

std::string PolishCard::askName(const std::string& key) {
    return PolishPrefs::isHost(key) ? key : AppRules::displayName(key);
}

QLabel* PolishCard::small(const std::string& text, QWidget* parent) const {
    return CardText::line(text, CardText::font(11.5), Brand::inkMuted(dark_), true, parent);
}

// Shows at most three icons, taken in the order PolishPlaces::faces gives. Apps that are not
// installed are skipped and do not count toward the three. Each icon sits faceSide - faceOverlap =
// 18 points right of the one before: x = 0, 18 and 36, so the third ends at 60, inside the
// 62-point frame.
QWidget* PolishCard::faces(PolishPlace place, Row& row, QWidget* parent) const {
    auto* frame = new QWidget(parent);
    frame->setFixedSize(static_cast<int>(facesWidth), static_cast<int>(faceSide));
    double x = 0;
    for (const std::string& id : PolishPlaces::faces(place)) {
        if (row.faces.size() == 3) break;
        if (!AppRules::isInstalled(id)) continue;
        row.faces.push_back(id);
        auto* icon = new CardText::IconView(AppRules::icon(id), faceSide, frame);
        icon->setToolTip(QString::fromStdString(AppRules::displayName(id)));
        icon->move(static_cast<int>(x), 0);
        x += faceSide - faceOverlap;
    }
    row.facesFrame = frame;
    return frame;
}

QWidget* PolishCard::row(PolishPlace place, const std::vector<std::string>& asks, Row& out, QWidget* parent) {
    // The plan is read again for each row, so every row shows what the store holds at that moment.
    const PolishPlan plan = PolishPrefs::plan(store_.read(), Prefs::legacyCleanupLevel());
    out.place = place;
    out.level = PolishPlanRules::level(plan, place);
    out.asks = asks;

    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(static_cast<int>(rowSpacing));

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(faces(place, out, box), 0, Qt::AlignVCenter | Qt::AlignLeft);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    titles->addWidget(CardText::line(std::string(PolishPlaces::title(place)), CardText::font(13, QFont::Medium),
                                     Brand::ink(dark_), false, box),
                      0, Qt::AlignLeft);
    titles->addWidget(small(std::string(PolishPlaces::who(place)), box));
    header->addLayout(titles, 1);
    header->addSpacing(12);
    const std::string title(PolishPlaces::title(place));
    // The callback captures the place but not the level. A click writes whichever level was picked
    // to this place, and the control shows the new level only after a redraw rebuilds it.
    out.segments = new PolishSegments(title, out.level, [this, place](PolishLevel level) { setLevel(level, place); },
                                      dark_, box);
    header->addWidget(out.segments, 0, Qt::AlignVCenter);
    column->addLayout(header);

    column->addWidget(small(std::string(detailText(out.level)), box));
    column->addWidget(CardText::line("\u201C" + std::string(sample(out.level)) + "\u201D",
                                     CardText::font(11.5, QFont::Normal, true, true), Brand::inkMuted(dark_), true, box));
    // One line and one button for each suggestion key matched to this place. Using box as the
    // connection's context ends the connection when the row is deleted.
    for (const std::string& key : asks) {
        column->addSpacing(2);
        auto* ask = new QHBoxLayout;
        ask->setSpacing(10);
        const std::string sentence = "You often undo in " + askName(key) + ". Switch it to Every word?";
        ask->addWidget(CardText::line(sentence, CardText::font(12), Brand::ink(dark_), true, box), 1);
        auto* take = new QPushButton("Every word there", box);
        take->setFont(CardText::font(13));
        take->setFixedSize(take->sizeHint());
        // Capturing key by value keeps it valid after the asks vector goes away.
        QObject::connect(take, &QPushButton::clicked, box, [this, key] { takeSuggestion(key); });
        ask->addWidget(take, 0, Qt::AlignVCenter);
        column->addLayout(ask);
        out.askLines.push_back(sentence);
        out.askButtons.push_back(take);
    }
    return box;
}

void PolishCard::redraw() {
    const PolishPlan plan = PolishPrefs::plan(store_.read(), Prefs::legacyCleanupLevel());
    // The fixture, when set, replaces the learned suggestions for every card drawn until it is
    // reset.
    suggestions_ = fixtureSuggestions ? *fixtureSuggestions
                                      : PolishLearn::suggestions(plan, platform::Defaults::standard());
    // Clearing rows_ drops the previous redraw's Row pointers, which point at widgets that are
    // about to be deleted.
    rows_.clear();

    // The old contents may be running the click that asked for this redraw: they go once it returns.
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(static_cast<int>(itemSpacing));
    column->addWidget(small(intro, content_));
    const auto places = allCases<PolishPlace>();
    // Sizing rows_ before the loop means it never reallocates while row() writes into rows_[i]
    // through a reference.
    rows_.resize(places.size());
    for (size_t i = 0; i < places.size(); ++i) {
        std::vector<std::string> asks;
        for (const auto& [key, place] : suggestions_)
            if (place == places[i]) asks.push_back(key);
        column->addWidget(row(places[i], asks, rows_[i], content_));
        // Dividers go only between rows and never after the last one. dividerAfter records which
        // rows have one.
        if (i + 1 < places.size()) {
            auto* divider = new QFrame(content_);
            divider->setFrameShape(QFrame::NoFrame);
            divider->setFixedHeight(1);
            divider->setAutoFillBackground(true);
            QPalette pal = divider->palette();
            pal.setColor(QPalette::Window, CardText::ink(Brand::line(dark_).withAlpha(0.5)));
            divider->setPalette(pal);
            column->addWidget(divider);
            rows_[i].dividerAfter = true;
        }
    }
    // The own key is read again on every redraw; the link state follows its notice.
    routeLine_ = route();
    column->addWidget(small(routeLine_, content_));

    auto* undoLine = new QHBoxLayout;
    undoLine->setSpacing(6);
    undoLine->addWidget(new CardText::SymbolView("arrow.uturn.backward", 14, 11.5, Brand::inkMuted(dark_), false, content_),
                        0, Qt::AlignTop);
    undoLine->addWidget(CardText::line(reassurance, CardText::font(11.5), Brand::inkMuted(dark_), true, content_), 1);
    column->addLayout(undoLine);

    layout()->addWidget(content_);
    // The content is fitted to the settings width first, and then the card takes exactly that
    // size.
    CardText::fit(*content_, CardText::settingsWidth);
    setFixedSize(content_->size());
    content_->show();
}

// Passes the legacy cleanup level to PolishPrefs::set, then saves once. The self-test checks that
// this produces exactly one change and one save.
void PolishCard::setLevel(PolishLevel level, PolishPlace place) {
    const auto legacy = Prefs::legacyCleanupLevel();
    store_.modify([&](FormatterConfig& config) { PolishPrefs::set(level, place, config, legacy); });
    store_.write();
    Stats::record("polish.level.changed", 0, 0);
}

// Sets Every word for this one app or host, then removes its learned suggestion so the offer does
// not come back. It also bumps tick_ and redraws directly, so the line goes away even if the store
// never calls back.
void PolishCard::takeSuggestion(const std::string& key) {
    store_.modify([&](FormatterConfig& config) { PolishPrefs::set(PolishLevel::everyWord, key, config); });
    store_.write();
    PolishLearn::forget(key, platform::Defaults::standard());
    Stats::record("polish.suggest.taken", 0, 0);
    ++tick_;
    redraw();
}

}  // namespace murmelo
