// The Punctuation engine group of the Style section: on this Mac or in the cloud, and the cloud
// provider's key, model list and test. Fetching and testing run off the main thread and post their
// answer back; a pane gone meanwhile ignores it.
#include "window/SettingsPane.h"
#include "window/SettingsCardKit.h"

#include "core/Prefs.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"
#include "polish/Polish.h"
#include "polishsettings/CardText.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

namespace murmelo {

using namespace settingskit;

// Builds the Punctuation card's widgets and handles what they do. Each handler updates the pane's
// state in m_ or e_, writes through Polish or Prefs, posts a config-changed notice where needed,
// and calls rebuild() so that every widget is drawn again from that state. cloudHasKey gates
// fetching, testing and whether the buttons are enabled, by comparing the stored config's provider
// with the one shown. Fetching and testing set e_.cloudBusy, run the request on a detached task
// with a copy of the stored config, and post the answer to the main run loop. The busy flag keeps
// a second fetch or test from starting while one runs.
std::string SettingsPane::punctuationNote(bool cloud) {
    return cloud ? "Your transcribed TEXT goes out for repunctuation and comes back checked here before it is typed: "
                   "anything that changes a single word is thrown away, so cleanup fixes your punctuation without "
                   "changing what you said."
                 : "Punctuation is ready right here, the moment you're done speaking.";
}

// Puts the current choice first so the picker can always show it: with no model the empty entry
// leads, and a model missing from the fetched list is prepended. Example: model "x" with fetched
// {"a","b"} gives {"x","a","b"}; model "a" gives {"a","b"}; model "" with nothing fetched gives
// {""}.
std::vector<std::string> SettingsPane::modelOptions(const std::string& model, const std::vector<std::string>& fetched) {
    std::vector<std::string> out;
    if (model.empty())
        out.push_back("");
    else if (std::find(fetched.begin(), fetched.end(), model) == fetched.end())
        out.push_back(model);
    out.insert(out.end(), fetched.begin(), fetched.end());
    return out;
}

// A saved key counts only while the provider picked in the pane is the one it was saved with, so
// switching provider disables Fetch and Test until a key is saved for the new one.
bool SettingsPane::cloudHasKey() const {
    const Polish::Config stored = Polish::partialConfig();
    return !stored.key.empty() && stored.provider == m_.cloudProvider;
}

void SettingsPane::chooseCloudProvider(const std::string& provider) {
    // Picking the same provider again keeps the fetched models and the status.
    if (provider == m_.cloudProvider) return;
    m_.cloudProvider = provider;
    // The fetched list and the status belonged to the old provider.
    e_.cloudModels.clear();
    e_.cloudStatus.clear();
    // Runs after m_.cloudProvider is updated, so the empty model is written to the stored file
    // only if that file was saved for the newly picked provider.
    if (!m_.cloudModel.empty()) chooseCloudModel("");
    rebuild();
}

void SettingsPane::saveCloudKey() {
    // A key that is empty after trimming saves nothing and sets no status.
    const std::string key = trimmedKey(e_.cloudKey);
    if (key.empty()) return;
    // The key is stored with the provider and model shown. On failure the typed key stays in the
    // editor, so the save can be tried again.
    if (!Polish::save({m_.cloudProvider, key, m_.cloudModel})) {
        e_.cloudStatus = "Could not write ~/.murmelo/cloud.json.";
        rebuild();
        return;
    }
    // The typed key is dropped from the editor state only after a successful save; on rebuild the
    // field then shows the saved-key placeholder.
    e_.cloudKey.clear();
    e_.cloudKey.shrink_to_fit();
    e_.cloudStatus = "Saved. Fetch the models next.";
    postConfigChanged();
    rebuild();
}

void SettingsPane::removeCloudKey() {
    // The model and the fetched list are cleared in the pane whether or not the delete worked.
    const bool gone = Polish::clearConfig();
    m_.cloudModel.clear();
    e_.cloudModels.clear();
    // A file that is still there still holds the key: saying "Removed." would be untrue.
    e_.cloudStatus = gone ? "Removed." : "Could not delete ~/.murmelo/cloud.json.";
    postConfigChanged();
    rebuild();
}

void SettingsPane::chooseCloudModel(const std::string& model) {
    if (model == m_.cloudModel) return;
    m_.cloudModel = model;
    // The stored key belongs to the provider it was saved for: a model picked for another provider is
    // not written beside it, or the next request would carry that key to the wrong provider.
    const Polish::Config stored = Polish::partialConfig();
    if (stored.provider == m_.cloudProvider) Polish::save({m_.cloudProvider, stored.key, model});
    // The notice is posted even when the new model was kept only in the pane.
    postConfigChanged();
    rebuild();
}

void SettingsPane::fetchModels() {
    // These are the same conditions that enable the Fetch button. A running fetch or test blocks
    // another one.
    if (!cloudHasKey() || e_.cloudBusy) return;
    e_.cloudBusy = true;
    e_.cloudStatus.clear();
    const Polish::Config config = Polish::partialConfig();  // its provider is the one shown
    // The worker never touches the pane; `this` is used only on the main thread, after alive has
    // been checked.
    std::weak_ptr<bool> alive = alive_;
    platform::Task::detached([this, alive, config] {
        auto ids = Polish::listModels(config, 10);
        platform::RunLoop::main().post([this, alive, ids = std::move(ids)] {
            if (alive.expired()) return;  // the pane went away: nothing to show it in
            e_.cloudBusy = false;
            // An empty answer still replaces the previous list, so the picker falls back to
            // offering only the current model.
            e_.cloudModels = ids;
            e_.cloudStatus = ids.empty() ? "The provider returned no models. The key may be wrong or have no access."
                                         : std::to_string(ids.size()) + " models available. Pick one.";
            rebuild();
        });
    });
    // Redraws at once so that the spinner shows and Fetch and Test are disabled while the request
    // runs.
    rebuild();
}

void SettingsPane::testCloud() {
    // Testing also needs a chosen model, which matches the Test button's enabled state.
    if (!cloudHasKey() || m_.cloudModel.empty() || e_.cloudBusy) return;
    e_.cloudBusy = true;
    e_.cloudStatus.clear();
    const Polish::Config config = Polish::partialConfig();
    std::weak_ptr<bool> alive = alive_;
    platform::Task::detached([this, alive, config] {
        auto line = Polish::probe(config, 12);
        platform::RunLoop::main().post([this, alive, line = std::move(line)] {
            if (alive.expired()) return;
            e_.cloudBusy = false;
            // A returned line is shown as the status just as it is; with no line, the success text
            // is shown.
            e_.cloudStatus = line.value_or("It works. Cleanup and transforms can reach the provider.");
            rebuild();
        });
    });
    rebuild();
}

void SettingsPane::setCloudCleanup(bool on) {
    if (on == m_.cloudCleanup) return;
    m_.cloudCleanup = on;
    Prefs::setCloudCleanup(on);
    postConfigChanged();
    rebuild();
}

std::vector<QWidget*> SettingsPane::punctuationCard() {
    std::vector<QWidget*> items;
    auto* segments = new QWidget;
    auto* h = new QHBoxLayout(segments);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    auto* exclusive = new QButtonGroup(segments);  // a click on the chosen half keeps it chosen
    exclusive->setExclusive(true);
    for (const auto& [title, cloud] : {std::pair<const char*, bool>{"On this Mac", false}, {"Cloud", true}}) {
        auto* b = new QPushButton(title, segments);
        b->setCheckable(true);
        exclusive->addButton(b);
        // Exactly one half starts checked: the one matching the current mode.
        b->setChecked(cloud == m_.cloudCleanup);
        b->setFixedWidth(150);  // two halves of a 300 pt control
        b->setObjectName(QString::fromStdString(std::string("segment:") + title));
        // Clicking the half that is already chosen calls setCloudCleanup with the same value,
        // which returns without any change.
        QObject::connect(b, &QPushButton::clicked, this, [this, cloud = cloud] { setCloudCleanup(cloud); });
        h->addWidget(b);
    }
    h->addStretch(1);
    items.push_back(segments);
    // The note follows the mode as drawn; switching mode rebuilds the pane, which redraws the
    // note.
    items.push_back(note(punctuationNote(m_.cloudCleanup)));
    items.back()->setObjectName("punctuationNote");
    for (QWidget* w : cloudCredentials()) items.push_back(w);
    return items;
}

std::vector<QWidget*> SettingsPane::cloudCredentials() {
    std::vector<QWidget*> items;
    items.push_back(new Rule(dark_, nullptr));
    const bool hasKey = cloudHasKey();
    // Any id other than the two listed is shown as it is.
    items.push_back(picker<std::string>(
        "Provider", m_.cloudProvider, {"anthropic", "openai"},
        [](std::string p) { return std::string(p == "openai" ? "OpenAI" : p == "anthropic" ? "Anthropic" : p); },
        [this](std::string p) { chooseCloudProvider(p); }, 240));
    // The remove action is passed only when a key is saved; otherwise the row gets nullptr and
    // offers no removal.
    items.push_back(keyRow("cloudKey", e_.cloudKey,
                           hasKey ? "A key is saved. Type a new one to replace it." : "Paste your API key",
                           [this] { saveCloudKey(); }, hasKey ? std::function<void()>([this] { removeCloudKey(); }) : nullptr));
    items.push_back(note(hasKey ? "A key is saved on this Mac, readable only by you. Murmelo never shows it back to you "
                                  "and never puts it in a URL; it goes in a request header and nowhere else."
                                : "Without a key, the cloud engine, your own-key polish and every transform fall back "
                                  "to doing nothing."));
    items.back()->setObjectName("cloudKeyNote");

    // modelOptions keeps the current model selectable before any fetch.
    auto* modelRow = picker<std::string>(
        "Model", m_.cloudModel, modelOptions(m_.cloudModel, e_.cloudModels),
        [](std::string id) { return id.empty() ? std::string("Not chosen") : id; },
        [this](std::string id) { chooseCloudModel(id); }, 380);
    auto* fetch = new QPushButton("Fetch", modelRow);
    fetch->setObjectName("fetchModels");
    // Mirrors the guard in fetchModels.
    fetch->setEnabled(hasKey && !e_.cloudBusy);
    QObject::connect(fetch, &QPushButton::clicked, this, [this] { fetchModels(); });
    // The Fetch button is appended to the picker row's own layout, which is cast to a horizontal
    // layout.
    static_cast<QHBoxLayout*>(modelRow->layout())->addWidget(fetch);
    items.push_back(modelRow);
    items.push_back(note("Fetched from the provider, never a list written into Murmelo: a model name baked into an app "
                         "is wrong the day the vendor retires it."));

    auto* testRow = new QWidget;
    auto* h = new QHBoxLayout(testRow);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    auto* test = new QPushButton("Test it", testRow);
    test->setObjectName("testCloud");
    test->setEnabled(hasKey && !m_.cloudModel.empty() && !e_.cloudBusy);
    QObject::connect(test, &QPushButton::clicked, this, [this] { testCloud(); });
    h->addWidget(test);
    // With a range of 0 to 0 the progress bar shows as busy with no value. It is added only while
    // a fetch or test runs.
    if (e_.cloudBusy) {
        auto* spin = new QProgressBar(testRow);
        spin->setRange(0, 0);
        spin->setFixedSize(16, 16);
        spin->setTextVisible(false);
        spin->setObjectName("cloudBusy");
        h->addWidget(spin);
    }
    // The status takes the spare width; with no status, a stretch keeps the button at the left.
    if (!e_.cloudStatus.empty()) {
        auto* status = CardText::line(e_.cloudStatus, CardText::font(11.5), Brand::inkMuted(dark_), true, testRow);
        status->setObjectName("cloudStatus");
        h->addWidget(status, 1);
    } else {
        h->addStretch(1);
    }
    items.push_back(testRow);
    return items;
}

}  // namespace murmelo
