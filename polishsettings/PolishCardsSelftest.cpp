/*
 * Checks the polish cards against an in-memory store: the level control's wrap-around, a place
 * write, typing a site, and whether any text is cut off in either theme. Each check prints one
 * line through report. The checks combine with &=, so every check runs even after one fails.
 */
#include "polishsettings/PolishCardsSelftest.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <iostream>
#include <string>
#include <vector>

#include "polishsettings/CardText.h"
#include "polishsettings/PolishAppsCard.h"
#include "polishsettings/PolishCard.h"
#include "polishsettings/PolishSegments.h"

namespace murmelo::PolishCards {

namespace {

// A store in memory: the configuration, the writes in order, and the redraw it calls after a change.
struct ScratchStore {
    // The card reads a copy of this configuration. The change hook applies the edit to it in
    // place.
    FormatterConfig config;
    std::vector<std::string> log;
    std::function<void()> redraw;
    PolishStore hooks() {
        PolishStore s;
        s.config = [this] { return config; };
        s.change = [this](const std::function<void(FormatterConfig&)>& edit) {
            edit(config);
            // The log records only the order of hook calls. The level check expects modify to
            // reach change and write to reach save.
            log.push_back("change");
            if (redraw) redraw();
        };
        s.save = [this] { log.push_back("save"); };
        s.entries = [] { return std::vector<TranscriptEntry>{}; };
        // Keeps only the latest callback, so each new card built from these hooks replaces the
        // previous card's redraw. Unobserve clears it whatever token is passed.
        s.observe = [this](std::function<void()> f) {
            redraw = std::move(f);
            return PolishStore::Token{1};
        };
        s.unobserve = [this](PolishStore::Token) { redraw = nullptr; };
        return s;
    }
};

bool report(bool ok, const std::string& name, const std::string& detail) {
    std::cout << (ok ? "PASS " : "FAIL ") << "polish-cards/" << name << ": " << detail << "\n";
    return ok;
}

}  // namespace

bool selftest() {
    bool ok = true;
    {
        std::vector<PolishLevel> picked;
        PolishSegments full("Email", PolishLevel::full, [&](PolishLevel l) { picked.push_back(l); });
        // Full is the last level, so stepping right from it wraps to Every word, the first level.
        // The control does not change its own level, so each step only reports a level through the
        // callback.
        full.step(+1);
        PolishSegments first("Email", PolishLevel::everyWord, [&](PolishLevel l) { picked.push_back(l); });
        first.step(-1);
        // Clicking the segment that is already selected still calls the callback.
        first.click(0);
        ok &= report(picked == std::vector<PolishLevel>{PolishLevel::everyWord, PolishLevel::full, PolishLevel::everyWord},
                     "segments", "Right on Full gives Every word, Left on Every word gives Full, the selected one clicks");
    }
    {
        ScratchStore store;
        store.config.polishPlaces = {{"work", "light"}};
        // Building the card registers its redraw with the scratch store, so the click below
        // rebuilds the rows before the second loop reads them.
        PolishCard card(store.hooks());
        bool found = false;
        for (const auto& row : card.rows())
            if (row.place == PolishPlace::work) {
                // Index 2 is Full, the third level.
                row.segments->click(2);
                found = true;
            }
        bool shown = false;
        for (const auto& row : card.rows())
            if (row.place == PolishPlace::work) shown = row.level == PolishLevel::full;
        ok &= report(found && shown && store.config.polishPlaces["work"] == "full" &&
                         store.log == std::vector<std::string>{"change", "save"},
                     "level", "a click on Full stores the place, saves once and redraws at Full");
    }
    {
        ScratchStore store;
        PolishAppsCard card(store.hooks());
        // Text with no host must leave the log empty, set a note and keep the typed text.
        card.siteField()->setText("not a site");
        card.addSiteButton()->click();
        const bool refused = store.log.empty() && !card.siteNote().empty() && card.site() == "not a site";
        // Spaces, scheme, www prefix, capitals, path and query all have to be stripped down to the
        // bare host example.org.
        card.siteField()->setText(" https://www.Example.org/path?q=1 ");
        card.addSiteButton()->click();
        const bool added = store.config.polishApps.count("example.org") == 1 && card.siteNote().empty() &&
                           card.site().empty() && card.rows().size() == 1;
        ok &= report(refused && added, "site",
                     "a refused address writes nothing and keeps the text; a full address adds its bare host");
    }
    {
        ScratchStore store;
        // One host key and one bundle key, so the layout check covers both kinds of row and the
        // not-installed line.
        store.config.polishApps = {{"wikipedia.org", "full"}, {"com.example.gone", "light"}};
        // The fixture forces an ask line into the work row, and it is reset afterwards so later
        // cards go back to the learned suggestions.
        PolishCard::fixtureSuggestions = std::vector<PolishCard::Suggestion>{{"com.apple.finder.sample", PolishPlace::work}};
        std::vector<std::string> cut;
        for (bool dark : {false, true}) {
            PolishCard level(store.hooks(), dark);
            for (const auto& c : CardText::clipped(level)) cut.push_back(std::string(dark ? "dark " : "light ") + c);
            PolishAppsCard apps(store.hooks(), dark);
            for (const auto& c : CardText::clipped(apps)) cut.push_back(std::string(dark ? "dark " : "light ") + c);
        }
        PolishCard::fixtureSuggestions.reset();
        std::string detail = "both cards, light and dark, show every text in full at the settings width";
        for (const auto& c : cut) detail += "; " + c;
        ok &= report(cut.empty(), "layout", detail);

        // Decoy: the same check on a card whose name label is squeezed must object.
        PolishAppsCard squeezed(store.hooks());
        for (QLabel* l : squeezed.content()->findChildren<QLabel*>())
            if (l->text() == "wikipedia.org") {
                l->setMinimumWidth(0);
                l->setFixedWidth(12);
            }
        ok &= report(!CardText::clipped(squeezed).empty(), "decoy: squeezed", "a name squeezed to 12 points is caught");
    }
    return ok;
}

}  // namespace murmelo::PolishCards
