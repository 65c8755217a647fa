// The polish settings cards over any plan, history and typed site: lines "place <word> <value>",
// "app <key> <value>", "dictated <bundle id>" and "site <text>" make the store; both cards are drawn,
// a row is pressed and the site is added. An exception row always names a stored level, and a site
// add writes nothing but one bare lower-case host.
#include "tests/fuzz/FuzzHome.h"
#include "core/Stats.h"
#include "platform/QtApp.h"
#include "polish/PolishLevel.h"
#include "polishsettings/PolishAppsCard.h"
#include "polishsettings/PolishCard.h"
#include "polishsettings/PolishSegments.h"

#include <QLineEdit>
#include <QPushButton>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        murmelo::fuzz::scratchHome("polish-cards");
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        platform::QtApp::ensure(true);
        return true;
    }();
    (void)ready;
    murmelo::FormatterConfig config;
    std::vector<murmelo::TranscriptEntry> rows;
    std::string site;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind, a, b;
        words >> kind >> a >> b;
        if (kind == "place") config.polishPlaces[a] = b;
        else if (kind == "app") config.polishApps[a] = b;
        else if (kind == "dictated") rows.emplace_back().app = a;
        else if (kind == "site" && line.size() > 5) site = line.substr(5);
    }
    murmelo::PolishStore store;
    store.config = [&] { return config; };
    store.change = [&](const std::function<void(murmelo::FormatterConfig&)>& edit) { edit(config); };
    store.entries = [&] { return rows; };
    {
        murmelo::PolishCard card(store);
        if (!card.rows().empty()) card.rows().front().segments->click(2);
    }
    murmelo::PolishAppsCard apps(store);
    for (const auto& row : apps.rows()) {
        const auto stored = config.polishApps.find(row.key);
        if (stored == config.polishApps.end() || !murmelo::polishLevelFromRaw(stored->second)) std::abort();
    }
    const auto before = config.polishApps;
    apps.siteField()->setText(QString::fromStdString(site));
    apps.addSiteButton()->click();
    Q_EMIT apps.siteField()->returnPressed();
    for (const auto& [key, value] : config.polishApps) {
        if (before.count(key)) continue;
        // A new key is a bare host: no capitals, spaces, scheme, path, query, fragment or port.
        if (key.find_first_of(" /?#:ABCDEFGHIJKLMNOPQRSTUVWXYZ\t\n") != std::string::npos) std::abort();
        if (!murmelo::polishLevelFromRaw(value)) std::abort();
    }
    if (!apps.rows().empty()) apps.rows().front().remove->click();
    // The usage counters save on their own queue; none may still run when the process ends.
    murmelo::Stats::waitForQueue();
    return 0;
}
