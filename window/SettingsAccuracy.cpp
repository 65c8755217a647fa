// The Accuracy group of the settings list: the speech model, the second pass and its helper's state
// line, when the text arrives, and where the second pass runs, with the cloud speech key, the paused
// state and the cloud credit. The helper and the speech analyzer come through the Accuracy seam.
#include "window/SettingsPane.h"
#include "window/SettingsCardKit.h"

#include "core/Prefs.h"
#include "core/Stats.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/URLOpener.h"
#include "polishsettings/CardText.h"
#include "speech/CloudCredits.h"
#include "speech/CloudSpeechConfig.h"
#include "speech/CloudSpeechUsage.h"
#include "speech/DictationSupport.h"
#include "speech/EngineChoice.h"
#include "speech/NameCheck.h"
#include "speech/RazodiZedurid.h"
#include "speech/Refiner.h"
#include "speech/TranscriberTitle.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace murmelo {

using namespace settingskit;

// Binds each member of the Accuracy seam to the shared Refiner or to DictationSupport; each lambda
// calls through at the moment it runs, so nothing is read here.
SettingsPane::Accuracy SettingsPane::sharedAccuracy() {
    Accuracy a;
    a.state = [] { return Refiner::shared().state(); };
    a.setOnState = [](std::function<void(const RefinerState&)> hook) { Refiner::shared().setOnState(std::move(hook)); };
    a.start = [](const std::string& model) { Refiner::shared().start(model); };
    a.stop = [] { Refiner::shared().stop(); };
    a.hasSpeechAnalyzer = [] { return DictationSupport::hasSpeechAnalyzer(); };
    return a;
}

// A function-local static built from sharedAccuracy on first use and returned by reference, so
// assigning one of its members changes what every later call sees.
SettingsPane::Accuracy& SettingsPane::accuracy() {
    static Accuracy a = sharedAccuracy();
    return a;
}

// Failed-state reasons already written to the log. The set lasts for the process, so each distinct
// text is logged once however often the line is redrawn.
std::set<std::string>& SettingsPane::loggedReasons() {
    static std::set<std::string> reasons;
    return reasons;
}

std::string SettingsPane::refinerLine(const RefinerState& state) {
    using Kind = RefinerState::Kind;
    switch (state.kind) {
        case Kind::downloading: {
            // NaN progress shows as 0% and values outside 0 to 1 are clamped; int truncates, so
            // 0.457 shows 45% and 1.3 shows 100%.
            const double p = std::isnan(state.progress) ? 0.0 : std::clamp(state.progress, 0.0, 1.0);
            return "Downloading the accuracy model, once: " + std::to_string(int(p * 100)) + "% of about 630 MB.";
        }
        case Kind::ready: return "Ready. Every dictation gets the second pass.";
        // A reason DictationSupport calls raw, one that is blank, or one that spans lines is
        // logged rather than shown; any other text is quoted in parentheses.
        case Kind::failed:
            // A reason over several lines or with nothing in it is no sentence to quote either.
            if (DictationSupport::looksRaw(state.text) || state.text.find_first_not_of(" \t\r\n") == std::string::npos ||
                state.text.find_first_of("\r\n") != std::string::npos) {
                // insert reports true only for a text not yet in the set, so a repeated reason is
                // not logged again.
                if (loggedReasons().insert(state.text).second)
                    platform::Log::line("Murmelo: accuracy model not running: " + state.text);
                return "Not running right now. Dictations use the first pass.";
            }
            return "Not running right now (" + state.text + "). Dictations use the first pass.";
        case Kind::off: return "Off. Dictations use the first pass only.";
        case Kind::missing: return "This build of Murmelo does not include the accuracy model.";
        // Starting and loading leave the switch and get the loading line below it.
        case Kind::starting:
        case Kind::loading: break;
    }
    return "Loading the accuracy model…";
}

// served only picks which machine the note names; the rest of the sentence is the same either way.
std::string SettingsPane::accuracyNote(bool served) {
    return std::string("You see the live text while you speak. When you let go, a larger model ") +
           (served ? "on your Mac Studio " : "on this Mac ") +
           "reads the same audio again, told which of your names to expect, "
           "and its version is typed when it checks out. It gets more of your names "
           "and more of what you say quietly. When it has nothing better, you get the "
           "live text.";
}

// Shown only when NameCheck has an account token and reports the check offered for that token at
// now.
bool SettingsPane::nameCheckShown(double now) {
    const auto token = NameCheck::account();
    return token && NameCheck::offered(*token, now);
}

// A pause matters only for engines that can use the cloud: on-device, or no pause at all, gives
// nothing.
std::optional<CloudSpeech::Pause> SettingsPane::livePause(SpeechEngine engine,
                                                          const std::optional<CloudSpeech::Pause>& pause, double now) {
    if (engine == SpeechEngine::onDevice || !pause) return std::nullopt;
    // Still live while less than CloudSpeech::pauseLength has passed since the pause began; once
    // that much has passed the pause has lapsed and nothing is returned.
    if (now - pause->at < CloudSpeech::pauseLength) return pause;
    return std::nullopt;
}

// Picks one case in this order: served, then no key, then a live pause, then the usage line.
// Automatic versus the other engines only changes the wording within a case.
std::string SettingsPane::cloudSpeechNote(bool served, SpeechEngine engine, bool hasKey,
                                          const std::optional<CloudSpeech::Pause>& livePause) {
    const bool paused = livePause.has_value();
    const bool automatic = engine == SpeechEngine::automatic;
    if (served) {
        std::string text = automatic ? "The moment you let go, your Mac Studio hears the recording again with its best "
                                       "model and your dictionary, free, and its words are typed when they arrive in "
                                       "time."
                                     : "Every dictation goes to your Mac Studio, which hears it again with its best "
                                       "model and your dictionary, free.";
        // With a key and no live pause the saved key is named as the backup; otherwise the note
        // says the second pass falls back to this Mac.
        text += hasKey && !paused ? " An OpenAI key is saved as the backup."
                                  : " If the Studio does not answer, the second pass runs right here.";
        return text + " Last: " + RazodiZedurid::shared().lastNote() + ".";
    }
    if (!hasKey)
        return automatic ? "The second pass runs right here with Whisper large-v3. Add an OpenAI key to use the cloud "
                           "when this Mac is busy or warm."
                         : "Add an OpenAI key to send the second pass to the cloud. Until then, it runs right here "
                           "with Whisper large-v3.";
    if (paused) {
        // Only the reason text "quota" reads as out of credits; every other reason reads as a
        // refused key.
        const bool quota = livePause->reason == "quota";
        return std::string(quota ? "The OpenAI account behind this key is out of credits"
                                 : "OpenAI did not accept this key") +
               ", so your words are being read right here on this Mac. Murmelo asks the account again in a few "
               "hours, or the moment you save a new key.";
    }
    const std::string lead = automatic
                                 ? "Your words go to the cloud when this Mac is busy or warm, and are read right here "
                                   "otherwise."
                                 : "Your words go to the cloud on every dictation.";
    // Usage is loaded afresh on every build. For example usd 3.456, a cap of 50 and 12 calls print
    // "$3.46 of your $50 limit across 12 dictations"; the count is cast to long long to match
    // %lld.
    const CloudSpeech::Usage usage = CloudSpeech::Usage::load();
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  " This month: $%.2f of your $%.0f limit across %lld dictations. Past the limit, the second pass runs "
                  "right here.",
                  usage.usd, CloudSpeech::config().monthlyCapUSD, static_cast<long long>(usage.calls));
    return lead + buf;
}

// Reads typed text as a positive amount of money: every '$' is dropped wherever it stands, then
// spaces and tabs are trimmed from both ends. For example " $12.50 " gives 12.5 and "$$5" gives 5,
// while "1,000", "-3", "0" and "" give nothing.
std::optional<double> SettingsPane::creditAmount(const std::string& entry) {
    std::string s;
    for (char c : entry)
        if (c != '$') s += c;
    const auto first = s.find_first_not_of(" \t");
    // Text made only of blanks and dollar signs gives nothing.
    if (first == std::string::npos) return std::nullopt;
    s = s.substr(first, s.find_last_not_of(" \t") - first + 1);
    // Digits with at most one point between or around them: no sign, exponent, comma or word.
    bool point = false, digit = false;
    for (char c : s) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c == '.' && !point)
            point = true;
        else
            return std::nullopt;
    }
    // A lone point such as "." passes the character scan, so at least one digit is required
    // separately.
    if (!digit) return std::nullopt;
    // from_chars reads in the C locale's terms whatever the process locale says.
    double whole = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), whole, std::chars_format::fixed);
    // The whole text must be consumed; a read that stops early fails.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    // Zero, such as "0.00", is refused: only a positive amount can be recorded.
    if (!std::isfinite(whole) || whole <= 0) return std::nullopt;
    return whole;
}

// Trims all six C whitespace characters from both ends, so a pasted key with a trailing newline is
// saved without it; an all-blank entry gives the empty string, which saveCloudSpeechKey ignores.
std::string SettingsPane::trimmedKey(const std::string& entry) {
    const char* space = " \t\r\n\v\f";
    const auto first = entry.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return entry.substr(first, entry.find_last_not_of(space) - first + 1);
}

// Runs each time the Accuracy group comes on screen: it reloads the refiner state and the cloud
// pause, then installs the state handler.
void SettingsPane::accuracyAppeared() {
    m_.refinerState = accuracy().state();
    m_.cloudPause = CloudSpeech::currentPause(platform::Clock::now());  // the cloud note came on screen
    // A weak copy of alive_: the handler can outlive the pane, and expired() tells it the pane is
    // gone without keeping anything alive.
    std::weak_ptr<bool> alive = alive_;
    // Each appearance replaces the handler of the one before; a pane gone away ignores what comes.
    accuracy().setOnState([this, alive](const RefinerState& state) {
        if (alive.expired()) return;
        // A state equal to the one shown is dropped, so repeated reports do not rebuild the list.
        if (state == m_.refinerState) return;
        m_.refinerState = state;
        rebuild();
    });
}

// Choosing the model already shown does nothing: nothing is saved and nothing is posted.
void SettingsPane::chooseTranscriber(TranscriberKind kind) {
    if (kind == m_.transcriber) return;
    m_.transcriber = kind;
    Prefs::setTranscriber(kind);
    postConfigChanged();
}

// Like every setter here, it returns early when the value is unchanged, so reasserting a control's
// value neither saves, counts an event nor posts. The refiner is started or stopped together with
// the preference.
void SettingsPane::setAccuracyPass(bool on) {
    if (on == m_.accuracyPass) return;
    m_.accuracyPass = on;
    Prefs::setAccuracyPass(on);
    Stats::record(on ? "refine.on" : "refine.off");
    if (on)
        accuracy().start(Prefs::accuracyModel());
    else
        accuracy().stop();
    postConfigChanged();
    rebuild();  // the short-dictations switch follows the second pass
}

// The name check keeps its own saved configuration: only its enabled flag changes and the rest is
// saved back as it was read. No configChanged is posted and the list is not rebuilt.
void SettingsPane::setNameCheck(bool on) {
    if (on == m_.nameCheckOn) return;
    m_.nameCheckOn = on;
    NameCheck::Config c = NameCheck::config();
    c.enabled = on;
    NameCheck::save(c);
    Stats::record(on ? "namecheck.on" : "namecheck.off");
}

// No rebuild: no control in the group is enabled or shown from this switch.
void SettingsPane::setInstantShort(bool on) {
    if (on == m_.instantShort) return;
    m_.instantShort = on;
    Prefs::setInstantShort(on);
    Stats::record(on ? "refine.instant.on" : "refine.instant.off");
    postConfigChanged();
}

void SettingsPane::setInstantText(bool on) {
    if (on == m_.instantText) return;
    m_.instantText = on;
    Prefs::setInstantText(on);
    Stats::record(on ? "instant.on" : "instant.off");
    postConfigChanged();
    rebuild();  // type-as-you-speak follows instant text
}

void SettingsPane::setTypeAsYouSpeak(bool on) {
    if (on == m_.typeAsYouSpeak) return;
    m_.typeAsYouSpeak = on;
    Prefs::setTypeAsYouSpeak(on);
    Stats::record(on ? "live.on" : "live.off");
    postConfigChanged();
}

// The engine decides whether cloudBlock is shown, so the list is rebuilt.
void SettingsPane::chooseEngine(SpeechEngine engine) {
    if (engine == m_.speechEngine) return;
    m_.speechEngine = engine;
    Prefs::setSpeechEngine(engine);
    // The event name is "engine." followed by the engine's raw value in lower case.
    Stats::record("engine." + lowerCase(std::string(rawValue(engine))));
    postConfigChanged();
    rebuild();
}

void SettingsPane::saveCloudSpeechKey() {
    const std::string key = trimmedKey(e_.cloudSpeechKey);
    // An entry that is empty once trimmed saves nothing and leaves the field as typed.
    if (key.empty()) return;
    CloudSpeech::Config c = CloudSpeech::config();
    c.key = key;
    CloudSpeech::save(c);  // a failed write shows through the key flag read back below
    CloudSpeech::resume();  // a new key is never paused
    // The typed key is cleared and its buffer handed back, so the pane's entry state no longer
    // holds the key once it is saved.
    e_.cloudSpeechKey.clear();
    e_.cloudSpeechKey.shrink_to_fit();
    // The flag is read back from CloudSpeech rather than set to true, so the placeholder shows
    // what was actually stored.
    m_.cloudSpeechHasKey = CloudSpeech::hasKey();
    m_.cloudPause = CloudSpeech::currentPause(platform::Clock::now());
    postConfigChanged();
    rebuild();
}

// Clears the pause on request, then reads it again so the note and the button follow whatever
// CloudSpeech now reports.
void SettingsPane::tryCloudNow() {
    CloudSpeech::resume();
    Stats::record("refine.cloud.resumed");
    m_.cloudPause = CloudSpeech::currentPause(platform::Clock::now());
    postConfigChanged();
    rebuild();
}

// The purchase is recorded at now against CloudCredits::url(), and the credits line is then
// reloaded from that same url, so the new amount shows after the rebuild.
void SettingsPane::recordCredit() {
    const auto amount = creditAmount(e_.credit);
    if (!amount) return;  // the button is disabled for anything that does not read as money
    CloudCredits::recordPurchase(*amount, platform::Clock::now(), CloudCredits::url());
    e_.credit.clear();
    m_.creditsLine = CloudCredits::load(CloudCredits::url()).line();
    m_.cloudPause = CloudSpeech::currentPause(platform::Clock::now());
    rebuild();
}

// Opens the billing page only when CloudCredits supplies one; otherwise the button does nothing.
void SettingsPane::addCredits() {
    if (const auto url = CloudCredits::billingURL()) platform::URLOpener::open(*url);
}

// Reads only the state mirrored in m_ and e_, so each rebuild redraws the group from the last
// values the setters stored.
std::vector<QWidget*> SettingsPane::accuracyCard() {
    std::vector<QWidget*> items;
    // The model picker appears only when the speech analyzer is available; otherwise a note names
    // the built-in model.
    if (accuracy().hasSpeechAnalyzer()) {
        items.push_back(picker<TranscriberKind>(
            "Speech model", m_.transcriber, {TranscriberKind::personal, TranscriberKind::general},
            [](TranscriberKind k) { return title(k); }, [this](TranscriberKind k) { chooseTranscriber(k); }, 300));
        items.push_back(note("Both models run on this Mac. Personal knows your names; General punctuates a little better."));
    } else {
        items.push_back(note("Dictation runs on this Mac with the speech model built into macOS. Names in your "
                             "Dictionary are what it listens for first."));
    }
    // In both layouts the last item is the note, so the same object name finds it either way.
    items.back()->setObjectName("speechModelNote");
    items.push_back(toggle("Second pass for accuracy", m_.accuracyPass, [this](bool v) { setAccuracyPass(v); }));
    items.push_back(note(refinerLine(m_.refinerState)));
    items.back()->setObjectName("refinerLine");
    items.push_back(note(accuracyNote(m_.served)));
    items.back()->setObjectName("accuracyNote");
    if (nameCheckShown(platform::Clock::now())) {
        items.push_back(toggle("Check names online when the connection is good", m_.nameCheckOn,
                               [this](bool v) { setNameCheck(v); }));
        items.push_back(note("ElevenLabs Scribe takes a second listen to the names in your Dictionary, through "
                             "Murmelo's own server, when the network is quick enough not to slow you down. Off "
                             "checks names on this Mac only."));
    }
    items.push_back(subhead("When the text arrives"));
    items.push_back(toggle("Type short dictations the moment you let go", m_.instantShort,
                           [this](bool v) { setInstantShort(v); }));
    // Disabled while the second pass is off; setAccuracyPass rebuilds the list so this follows the
    // switch.
    items.back()->setEnabled(m_.accuracyPass);
    items.push_back(note("Dictations under 12 seconds type the live text right away and skip the second pass; longer "
                         "ones keep it. On 151 real dictations this took the typical wait after the second pass from "
                         "about 1.1 seconds to none, with 9.6% of words misheard against 9.4%."));
    items.push_back(toggle("Show your words at once, then swap in the finished text", m_.instantText,
                           [this](bool v) { setInstantText(v); }));
    items.push_back(note("Apple's live words type the moment you let go. When the second pass and cleanup finish, "
                         "their text replaces them in place, as long as the field still holds exactly what was typed. "
                         "In a field Murmelo can't read, it waits and types the finished text."));
    items.push_back(toggle("Type as you speak", m_.typeAsYouSpeak, [this](bool v) { setTypeAsYouSpeak(v); }));
    // Disabled while instant text is off; setInstantText rebuilds the list so this follows the
    // switch.
    items.back()->setEnabled(m_.instantText);
    items.push_back(note("Each phrase types into the field as Apple finishes hearing it. When you let go, the "
                         "cleaned-up text replaces it in place. Pressing a key or clicking while you speak pauses it "
                         "for that dictation."));
    items.push_back(subhead("Where the second pass runs"));
    items.push_back(picker<SpeechEngine>(
        "Engine", m_.speechEngine, {SpeechEngine::onDevice, SpeechEngine::cloud, SpeechEngine::automatic},
        [](SpeechEngine e) { return std::string(title(e)); }, [this](SpeechEngine e) { chooseEngine(e); }, 240));
    // The key, note and credit rows appear only for the cloud and automatic engines.
    if (m_.speechEngine != SpeechEngine::onDevice)
        for (QWidget* w : cloudBlock()) items.push_back(w);
    return items;
}

// Returns new widgets without a parent. The live pause is worked out once, so the note and the Try
// button below always agree.
std::vector<QWidget*> SettingsPane::cloudBlock() {
    std::vector<QWidget*> items;
    items.push_back(keyRow("cloudSpeech", e_.cloudSpeechKey,
                           m_.cloudSpeechHasKey ? "An OpenAI key is saved. Type a new one to replace it."
                                                : "Paste your OpenAI API key",
                           [this] { saveCloudSpeechKey(); }, nullptr));
    const auto live = livePause(m_.speechEngine, m_.cloudPause, platform::Clock::now());
    const bool paused = live.has_value();
    items.push_back(note(cloudSpeechNote(m_.served, m_.speechEngine, m_.cloudSpeechHasKey, live)));
    items.back()->setObjectName("cloudSpeechNote");

    // The credit box holds a title, the current credits line, the amount field with its two
    // buttons, and a closing note, each parented to credit.
    auto* credit = new QWidget;
    auto* col = new QVBoxLayout(credit);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    col->addWidget(CardText::line("Cloud credit", CardText::font(12, QFont::DemiBold), Brand::ink(dark_), false, credit));
    auto* line = CardText::line(m_.creditsLine, CardText::font(12), Brand::inkMuted(dark_), true, credit);
    line->setObjectName("creditsLine");
    col->addWidget(line);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* amount = new QLineEdit(credit);
    amount->setPlaceholderText("Amount you added, like 10");
    amount->setFixedWidth(190);
    // Restores text typed before a rebuild, since e_.credit outlives the widgets.
    amount->setText(QString::fromStdString(e_.credit));
    amount->setObjectName("field:credit");
    auto* record = new QPushButton("Record it", credit);
    record->setObjectName("recordCredit");
    // Record starts enabled only for text that reads as money. The textChanged handler stores
    // every keystroke in e_.credit and keeps the button in step; record is its context, so the
    // handler ends with the button.
    record->setEnabled(creditAmount(e_.credit).has_value());
    QObject::connect(amount, &QLineEdit::textChanged, record, [this, record](const QString& text) {
        e_.credit = text.toStdString();
        record->setEnabled(creditAmount(e_.credit).has_value());
    });
    QObject::connect(record, &QPushButton::clicked, this, [this] { recordCredit(); });
    auto* add = new QPushButton("Add credits…", credit);
    add->setObjectName("addCredits");
    QObject::connect(add, &QPushButton::clicked, this, [this] { addCredits(); });
    row->addWidget(amount);
    row->addWidget(record);
    row->addWidget(add);
    row->addStretch(1);
    col->addLayout(row);
    col->addWidget(note("Murmelo counts its own cloud dictations against what you record here and tells you beside "
                        "its floating button at 20% left, at 5%, and if OpenAI turns it away."));
    credit->setObjectName("cloudCredit");
    items.push_back(credit);

    // Shown only while a pause is live; tryCloudNow reads the pause again and rebuilds the list.
    if (paused) {
        auto* again = new QPushButton("Try the cloud now");
        again->setObjectName("tryCloudNow");
        again->setFont(CardText::font(11));
        QObject::connect(again, &QPushButton::clicked, this, [this] { tryCloudNow(); });
        auto* holder = new QWidget;
        auto* h = new QHBoxLayout(holder);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(again);
        h->addStretch(1);
        items.push_back(holder);
    }
    return items;
}

}  // namespace murmelo
