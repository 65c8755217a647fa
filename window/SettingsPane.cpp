#include "window/SettingsPane.h"

#include "account/NorvanePro.h"
#include "core/AppPresencePicker.h"
#include "core/Prefs.h"
#include "core/Startup.h"
#include "core/Stats.h"
#include "core/Transcript.h"
#include "delivery/Injector.h"
#include "delivery/TypeAssistPrefs.h"
#include "typing/MurmeloOrb.h"
#include "dictionary/ZidorImport.h"
#include "format/Formatter.h"
#include "input/AudioKeep.h"
#include "platform/Files.h"
#include "platform/URLOpener.h"
#include "polish/LocalPolish.h"
#include "polish/Polish.h"
#include "transforms/TransformStore.h"
#include "display/CompactHUDView.h"
#include "display/HUDPosition.h"
#include "display/HUDSize.h"
#include "display/HUDStyle.h"
#include "display/HUDWave.h"
#include "display/PillColor.h"
#include "display/PillInk.h"
#include "input/HoldKey.h"
#include "input/ZidorKey.h"
#include "platform/AppWindow.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "platform/Pointer.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"
#include "polishsettings/CardText.h"
#include "polishsettings/PolishAppsCard.h"
#include "polishsettings/PolishCard.h"
#include "speech/CloudCredits.h"
#include "speech/CloudSpeechConfig.h"
#include "speech/CloudSpeechUsage.h"
#include "speech/DirUvoreVovi.h"
#include "speech/DictationSupport.h"
#include "speech/EngineChoice.h"
#include "speech/NameCheck.h"
#include "speech/Refiner.h"
#include "speech/TranscriberTitle.h"
#include "platform/Log.h"
#include "speech/RazodiZedurid.h"
#include "window/Clickable.h"
#include "window/CompactHUDPreview.h"
#include "QMMenuKit/MurmeloPicker.h"
#include "window/MurmeloStore.h"
#include "window/MurmeloWindow.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLineEdit>
#include <QProgressBar>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace murmelo {

namespace {

std::string format(const char* pattern, double date) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat f(icu::UnicodeString(pattern), icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) return {};
    f.adoptTimeZone(icu::TimeZone::createDefault());
    icu::UnicodeString out;
    f.format(date * 1000.0, out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

std::string lowerCase(const std::string& text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    u.toLower(icu::Locale("en_US_POSIX"));
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace

std::string SettingsPane::shortWhen(double date, double now) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar cal(icu::TimeZone::createDefault(), status);
    int minute = 0, year = 0, dayOfYear = 0;
    if (U_SUCCESS(status)) {
        cal.setTime(date * 1000.0, status);
        minute = cal.get(UCAL_MINUTE, status);
        year = cal.get(UCAL_EXTENDED_YEAR, status);
        dayOfYear = cal.get(UCAL_DAY_OF_YEAR, status);
    }
    const std::string clock = lowerCase(format(minute == 0 ? "ha" : "h:mma", date));
    bool sameDay = false;
    if (U_SUCCESS(status)) {
        cal.setTime(now * 1000.0, status);
        sameDay = U_SUCCESS(status) && cal.get(UCAL_EXTENDED_YEAR, status) == year &&
                  cal.get(UCAL_DAY_OF_YEAR, status) == dayOfYear;
    }
    if (sameDay) return clock;
    return format("EEEE", date) + " " + clock;
}

// ---------------------------------------------------------------- seams

namespace {

void postConfigChanged() { platform::NotificationCenter::defaultCenter().post(MurmeloWindow::configChanged); }

platform::Defaults& defaults() { return platform::Defaults::standard(); }

constexpr const char* onlyMyVoiceKey = "onlyMyVoice";
constexpr const char* mornings = "mornings";

QString css(const BrandColor& c) {
    return QString("rgba(%1,%2,%3,%4)")
        .arg(int(std::lround(c.r * 255)))
        .arg(int(std::lround(c.g * 255)))
        .arg(int(std::lround(c.b * 255)))
        .arg(c.a);
}

}  // namespace

SettingsPane::Updater SettingsPane::offUpdater() {
    Updater u;
    u.pendingUpdateVersion = [] { return std::optional<std::string>(); };
    u.autoCheck = [] { return false; };
    u.lastCheckDate = [] { return std::optional<double>(); };
    u.checkNow = [](bool) {};
    u.fill = [](bool dark) { return Brand::accent(dark); };
    return u;
}

SettingsPane::Updater& SettingsPane::updater() {
    static Updater u = offUpdater();
    return u;
}

SettingsPane::Account SettingsPane::norvaneAccount() {
    Account a;
    a.signedIn = [] { return NorvanePro::signedIn(); };
    a.signIn = [](std::function<void(std::optional<std::string>, std::optional<std::string>)> done) {
        NorvanePro::signIn(platform::AppWindows::keyWindow(), std::move(done));
    };
    a.signOut = [] { NorvanePro::signOut(); };
    return a;
}

SettingsPane::Account& SettingsPane::account() {
    static Account a = norvaneAccount();
    return a;
}

SettingsPane::Accuracy SettingsPane::sharedAccuracy() {
    Accuracy a;
    a.state = [] { return Refiner::shared().state(); };
    a.setOnState = [](std::function<void(const RefinerState&)> hook) { Refiner::shared().setOnState(std::move(hook)); };
    a.start = [](const std::string& model) { Refiner::shared().start(model); };
    a.stop = [] { Refiner::shared().stop(); };
    a.hasSpeechAnalyzer = [] { return DictationSupport::hasSpeechAnalyzer(); };
    return a;
}

SettingsPane::Accuracy& SettingsPane::accuracy() {
    static Accuracy a = sharedAccuracy();
    return a;
}

std::function<void(const std::string&, const std::string&)> SettingsPane::notice;
std::function<bool(const std::string&, const std::string&, const std::string&, const std::string&)>
    SettingsPane::confirm;

// ---------------------------------------------------------------- mirrors

SettingsPane::Mirrors SettingsPane::Mirrors::read() {
    Mirrors m;
    m.holdKey = Prefs::holdKey();
    m.triggerMode = Prefs::triggerMode();
    m.ownsOptionShiftW = ZidorKey::murmeloOwns();
    m.optionShiftWMornings = defaults().string(ZidorKey::scheduleKey) == std::optional<std::string>(mornings);
    m.latch = Prefs::doubleTapLatch();
    m.escapeCancels = Prefs::escapeCancels();
    m.micChoice = Prefs::micChoiceUID().value_or("");
    m.followZidorMic = Prefs::followZidorMic();
    m.recordThroughCorvinet = Prefs::recordThroughCorvinet();
    m.onlyMyVoice = defaults().boolean(onlyMyVoiceKey).value_or(true);
    m.openAtLogin = Startup::appState().first == Startup::State::on;
    m.openAtLoginNote = Startup::afterARestart(Startup::report());
    m.served = SettingsPane::accountServed();
    m.hudStyle = Prefs::hudStyle();
    m.hudWave = Prefs::hudWave();
    m.hudSize = Prefs::hudSize();
    m.pillColor = Prefs::pillColor();
    const auto ink = PillInk::color(Prefs::pillColorHex());
    m.pillCustom = ink ? QColor::fromRgbF(float(ink->r), float(ink->g), float(ink->b)) : QColor(Qt::black);
    m.hudPosition = Prefs::hudPosition();
    m.hudShowsText = Prefs::hudShowsText();
    m.hudShowsMeter = Prefs::hudShowsMeter();
    m.transcriber = Prefs::transcriber();
    m.accuracyPass = Prefs::accuracyPass();
    m.refinerState = SettingsPane::accuracy().state();
    m.nameCheckOn = NameCheck::config().enabled;
    m.instantShort = Prefs::instantShort();
    m.instantText = Prefs::instantText();
    m.typeAsYouSpeak = Prefs::typeAsYouSpeak();
    m.speechEngine = Prefs::speechEngine();
    m.keepHistory = Prefs::keepHistory();
    m.historyHours = Prefs::historyHours();
    m.recordingDays = Prefs::keepRecordingsDays();
    m.cloudSpeechHasKey = CloudSpeech::hasKey();
    m.cloudPause = CloudSpeech::currentPause(platform::Clock::now());
    m.creditsLine = CloudCredits::load(CloudCredits::url()).line();
    m.keepDictations = RazodiZedurid::keepDictations();
    const Polish::Config stored = Polish::partialConfig();
    m.cloudProvider = stored.provider;
    m.cloudModel = stored.model;
    m.cloudCleanup = Prefs::cloudCleanup();
    m.localCleanup = Prefs::localCleanup();
    m.injection = Prefs::injection();
    m.syncZidor = Prefs::syncZidorDictionary();
    m.autoAddToDictionary = Prefs::autoAddToDictionary();
    m.typeAuto = TypeAssistPrefs::autoOn();
    m.typeSuggest = TypeAssistPrefs::suggest();
    m.typeStyle = TypeAssistPrefs::style();
    m.typeApps = TypeAssistPrefs::apps();
    m.orbShown = OrbPrefs::shown();
    m.seatsLine = DirUvoreVovi::shared().line();
    return m;
}

// ---------------------------------------------------------------- texts and lists

std::vector<std::string> SettingsPane::groupTitles(Section section) {
    switch (section) {
        case Section::settings: return {"Updates", "General", "Listening", "Accuracy", "Your data"};
        case Section::style: return {"Polish", "App by app", "Punctuation engine", "Text", "Per-app rules"};
        case Section::transforms: return {"As you type"};
        case Section::dictionary: return {"Learning"};
    }
    return {};
}

bool SettingsPane::accountServed() {
    // The link is not asked at all while signed out: a stale "connected" must not count.
    return RazodiZedurid::signedIn() && DirUvoreVovi::shared().isConnected();
}

std::string SettingsPane::versionText() {
    return platform::Bundle::info("CFBundleShortVersionString").value_or("?");
}

std::string SettingsPane::updateLine(double now) {
    const Updater& u = updater();
    if (const auto v = u.pendingUpdateVersion ? u.pendingUpdateVersion() : std::nullopt)
        return "Version " + *v + " is ready to install.";
    const std::string tail =
        u.autoCheck && u.autoCheck() ? "looks every 6 hours on its own" : "automatic checks are off";
    const auto last = u.lastCheckDate ? u.lastCheckDate() : std::nullopt;
    if (!last) return "Not checked yet \u00B7 " + tail;
    return "Checked " + shortWhen(*last, now) + " \u00B7 " + tail;
}

std::string SettingsPane::buttonTitle() {
    const Updater& u = updater();
    return u.pendingUpdateVersion && u.pendingUpdateVersion() ? "Install Update" : "Check for Updates";
}

std::string SettingsPane::optionShiftWText(const Mirrors& m) {
    if (m.optionShiftWNote) return *m.optionShiftWNote;
    if (m.ownsOptionShiftW)
        return "Zidor Flow's Option-Shift-W starts Murmelo now, beside your trigger key. Turn this off to give it back.";
    return "Moves Zidor Flow's Option-Shift-W to Murmelo in one click, and back the same way.";
}

std::string SettingsPane::micNote(const std::string& choice) {
    return choice.empty() ? "Murmelo picks the best microphone using the order below."
                          : "Murmelo uses this microphone whenever it is connected, and the order below when it is not.";
}

SettingsPane::MicOptions SettingsPane::micOptions(const std::string& choice, const std::vector<MicRoute::Input>& inputs,
                                                  bool corvinetUsable, const std::optional<std::string>& storedName) {
    MicOptions o;
    o.values.push_back("");
    for (const auto& input : inputs) {
        if (!corvinetUsable && input.uid == MicRoute::corvinetUID) continue;
        // Two inputs with one id: the first one's name stands, and the id is offered once.
        if (o.names.emplace(input.uid, input.name).second) o.values.push_back(input.uid);
    }
    if (!choice.empty() && !o.names.count(choice)) {
        o.names[choice] = storedName.value_or("Picked microphone") + " (not connected)";
        o.values.push_back(choice);
    }
    for (const auto& v : o.values) {
        if (v.empty()) o.labels.push_back("Automatic");
        else if (const auto it = o.names.find(v); it != o.names.end()) o.labels.push_back(it->second);
        else o.labels.push_back(v);
    }
    return o;
}

SettingsPane::MicOptions SettingsPane::micOptionsNow() const {
    return micOptions(m_.micChoice, MicRoute::inputs(), MicRoute::corvinetDevice().has_value(), Prefs::micChoiceName());
}

std::string SettingsPane::positionNote(HUDPosition position) {
    return detail(position) + " You can also drag the panel while it is up: it snaps to the " +
           "nearest corner or edge and stays there until you pick a position here.";
}

std::string SettingsPane::showsTextNote(bool on) {
    return on ? "Turning this off shrinks it to a small badge that only says it is listening. Useful when somebody "
                "can see your screen."
              : "Off: a small badge, no transcript. Nobody looking at your screen sees what you are saying.";
}

std::string SettingsPane::previewIdentity(HUDStyle style, HUDSize size, HUDWave wave) {
    return std::string(rawValue(style)) + "-" + std::string(rawValue(size)) + "-" + std::string(rawValue(wave));
}

std::set<std::string>& SettingsPane::loggedReasons() {
    static std::set<std::string> reasons;
    return reasons;
}

std::string SettingsPane::refinerLine(const RefinerState& state) {
    using Kind = RefinerState::Kind;
    switch (state.kind) {
        case Kind::downloading: {
            const double p = std::isnan(state.progress) ? 0.0 : std::clamp(state.progress, 0.0, 1.0);
            return "Downloading the accuracy model, once: " + std::to_string(int(p * 100)) + "% of about 630 MB.";
        }
        case Kind::ready: return "Ready. Every dictation gets the second pass.";
        case Kind::failed:
            // A reason over several lines or with nothing in it is no sentence to quote either.
            if (DictationSupport::looksRaw(state.text) || state.text.find_first_not_of(" \t\r\n") == std::string::npos ||
                state.text.find_first_of("\r\n") != std::string::npos) {
                if (loggedReasons().insert(state.text).second)
                    platform::Log::line("Murmelo: accuracy model not running: " + state.text);
                return "Not running right now. Dictations use the first pass.";
            }
            return "Not running right now (" + state.text + "). Dictations use the first pass.";
        case Kind::off: return "Off. Dictations use the first pass only.";
        case Kind::missing: return "This build of Murmelo does not include the accuracy model.";
        case Kind::starting:
        case Kind::loading: break;
    }
    return "Loading the accuracy model…";
}

std::string SettingsPane::accuracyNote(bool served) {
    return std::string("You see the live text while you speak. When you let go, a larger model ") +
           (served ? "on your Mac Studio " : "on this Mac ") +
           "reads the same audio again, told which of your names to expect, "
           "and its version is typed when it checks out. It gets more of your names "
           "and more of what you say quietly. When it has nothing better, you get the "
           "live text.";
}

bool SettingsPane::nameCheckShown(double now) {
    const auto token = NameCheck::account();
    return token && NameCheck::offered(*token, now);
}

std::string SettingsPane::historyNote(int64_t hours) {
    return hours != 0 ? "Anything older is deleted automatically. A short history is the point: it is there for the "
                        "dictation you just lost, not as an archive."
                      : "Everything is kept until you forget it.";
}

std::string SettingsPane::recordingsNote(int64_t days) {
    if (days == 0) return "Off: no recording is kept, and the ones kept are deleted now.";
    const std::string period = days == 1 ? "a day" : std::to_string(days) + " days";
    return "Each dictation's recording stays in ~/.murmelo/recordings on this Mac for " + period +
           ", so Murmelo can hear it again with its best model and you can check it if " +
           "something went wrong. Then it is deleted.";
}

std::optional<CloudSpeech::Pause> SettingsPane::livePause(SpeechEngine engine,
                                                          const std::optional<CloudSpeech::Pause>& pause, double now) {
    if (engine == SpeechEngine::onDevice || !pause) return std::nullopt;
    if (now - pause->at < CloudSpeech::pauseLength) return pause;
    return std::nullopt;
}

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
    const CloudSpeech::Usage usage = CloudSpeech::Usage::load();
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  " This month: $%.2f of your $%.0f limit across %lld dictations. Past the limit, the second pass runs "
                  "right here.",
                  usage.usd, CloudSpeech::config().monthlyCapUSD, static_cast<long long>(usage.calls));
    return lead + buf;
}

std::optional<double> SettingsPane::creditAmount(const std::string& entry) {
    std::string s;
    for (char c : entry)
        if (c != '$') s += c;
    const auto first = s.find_first_not_of(" \t");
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
    if (!digit) return std::nullopt;
    // from_chars reads in the C locale's terms whatever the process locale says.
    double whole = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), whole, std::chars_format::fixed);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    if (!std::isfinite(whole) || whole <= 0) return std::nullopt;
    return whole;
}

std::string SettingsPane::trimmedKey(const std::string& entry) {
    const char* space = " \t\r\n\v\f";
    const auto first = entry.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return entry.substr(first, entry.find_last_not_of(space) - first + 1);
}

std::vector<std::string> SettingsPane::modelOptions(const std::string& model, const std::vector<std::string>& fetched) {
    std::vector<std::string> out;
    if (model.empty())
        out.push_back("");
    else if (std::find(fetched.begin(), fetched.end(), model) == fetched.end())
        out.push_back(model);
    out.insert(out.end(), fetched.begin(), fetched.end());
    return out;
}

std::string SettingsPane::punctuationNote(bool cloud) {
    return cloud ? "Your transcribed TEXT goes out for repunctuation and comes back checked here before it is typed: "
                   "anything that changes a single word is thrown away, so cleanup fixes your punctuation without "
                   "changing what you said."
                 : "Punctuation is ready right here, the moment you're done speaking.";
}

std::string SettingsPane::localCleanupNote(bool modelAvailable, bool hasSpeechAnalyzer) {
    if (modelAvailable)
        return "Apple's on-device model removes ums, repeats and restarts. Its edit is used only when it deleted words "
               "or fixed one of your names; anything else, and your words arrive as they were.";
    if (hasSpeechAnalyzer) return "Needs Apple Intelligence, which is not available on this Mac right now.";
    return "Uses the on-device model that arrives with macOS 26.";
}

const std::vector<SettingsPane::FormattingSwitch>& SettingsPane::formattingSwitches() {
    static const std::vector<FormattingSwitch> switches = {
        {"Smart spacing", &FormatterConfig::smartSpacing},
        {"Remove \u201Cum\u201D and \u201Cuh\u201D", &FormatterConfig::removeFillers},
        {"Drop what you take back (\u201Cactually no\u2026\u201D, \u201Cscratch that\u201D)",
         &FormatterConfig::dropCorrections},
        {"Times and small numbers in house style (3pm, two nights)", &FormatterConfig::houseNumbers},
        {"Capitalize the first word", &FormatterConfig::capitalizeFirst},
    };
    return switches;
}

std::string SettingsPane::zidorNote(bool installed) {
    return installed ? "When Murmelo starts and every 30 minutes, it reads Zidor Flow's dictionary. New names and "
                       "corrections are added here, anything you remove in Zidor Flow leaves here too, and anything "
                       "you delete in Murmelo, on this Mac or your iPhone, stays deleted. Corrections you edit in "
                       "Murmelo keep your version."
                     : "Zidor Flow is not installed on this Mac, so there is nothing to follow.";
}

std::optional<std::string> SettingsPane::zidorStatusLine(bool syncZidor, bool installed, double now) {
    if (!syncZidor || !installed) return std::nullopt;
    return ZidorImport::statusLine(ZidorImport::lastCheck(), now);
}

bool SettingsPane::cloudHasKey() const {
    const Polish::Config stored = Polish::partialConfig();
    return !stored.key.empty() && stored.provider == m_.cloudProvider;
}

std::string SettingsPane::byteCount(int64_t bytes) {
    if (bytes <= 0) return "Zero KB";
    if (bytes == 1) return "1 byte";
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    char out[32];
    const double b = double(bytes);
    // Rounded half away from zero at the shown precision, and carried into the next unit.
    const double kb = std::round(b / 1e3);
    if (kb < 1000) return std::to_string(int64_t(kb)) + " KB";
    const double mb = std::round(b / 1e5) / 10;
    if (mb < 1000) {
        std::snprintf(out, sizeof out, "%.1f MB", mb);
        return out;
    }
    std::snprintf(out, sizeof out, "%.2f GB", std::round(b / 1e7) / 100);
    return out;
}

std::string SettingsPane::tildePath(const std::string& path) {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return path;
    const std::string h = home;
    if (path == h) return "~";
    if (path.size() > h.size() && path.compare(0, h.size(), h) == 0 && path[h.size()] == '/')
        return "~" + path.substr(h.size());
    return path;
}

std::vector<SettingsPane::StorageRow> SettingsPane::storageRows() {
    return {
        {"Dictation history", Transcript::url(),
         "The text of each dictation, plus which app it went to. Deleted automatically on the schedule above."},
        {"Dictionary and settings", Formatter::configURL(), "Your corrections, vocabulary, per-app rules and style choices."},
        {"Transforms", TransformStore::url(), "Your transforms and their prompts."},
        {"Cloud key", Polish::configPath(), "Only the provider, the model and the key. Readable by you alone."},
    };
}

// ---------------------------------------------------------------- preview geometry

Size SettingsPane::captionMiniature(HUDSize size, bool showsText) {
    const Size panelSize = panel(size);
    return {0.46 * (showsText ? panelSize.width : 96.0), 0.46 * panelSize.height};
}

double SettingsPane::sampleFontSize(HUDSize size) { return std::max(0.19 * captionMiniature(size, true).height, 6.0); }

QRectF SettingsPane::displayRect(Size box, Size display, HUDPosition position, bool compact) {
    const double pad = position == HUDPosition::centre ? 0 : (compact ? 14 : 12);
    const double x = (box.width - display.width) / 2;
    double y = 0;
    switch (position) {
        case HUDPosition::top: y = pad; break;
        case HUDPosition::bottom: y = box.height - pad - display.height; break;
        case HUDPosition::centre: y = (box.height - display.height) / 2; break;
    }
    return {x, y, display.width, display.height};
}

Size SettingsPane::compactSize(HUDStyle style, HUDSize size) {
    // A throwaway pill, made only to learn its natural size, with the stored voice look.
    CompactHUDView probe(style, size, /*vertical=*/false, Prefs::hudWave());
    return probe.preferredSize();
}

// ---------------------------------------------------------------- handlers

void SettingsPane::chooseTrigger(TriggerMode mode) {
    if (mode == m_.triggerMode) return;
    m_.triggerMode = mode;
    Prefs::setTriggerMode(mode);
    postConfigChanged();
    rebuild();
}

void SettingsPane::chooseHoldKey(HoldKey key) {
    if (key == m_.holdKey) return;
    m_.holdKey = key;
    Prefs::setHoldKey(key);
    Stats::record("hotkey.changed");
    postConfigChanged();
    rebuild();
}

void SettingsPane::flipOptionShiftW(bool on) {
    if (on == m_.ownsOptionShiftW) return;
    m_.ownsOptionShiftW = on;
    m_.optionShiftWNote = on ? "Moving Zidor Flow's key here…" : "Giving it back to Zidor Flow…";
    platform::NotificationCenter::defaultCenter().post(ZidorKey::requested, std::any(on));
    rebuild();
}

void SettingsPane::flipMornings(bool on) {
    if (on == m_.optionShiftWMornings) return;
    m_.optionShiftWMornings = on;
    if (on) defaults().setString(ZidorKey::scheduleKey, mornings);
    else defaults().remove(ZidorKey::scheduleKey);
    defaults().remove(ZidorKey::appliedKey);
    rebuild();
}

void SettingsPane::setLatch(bool on) {
    if (on == m_.latch) return;
    m_.latch = on;
    Prefs::setDoubleTapLatch(on);
    postConfigChanged();
}

void SettingsPane::setEscapeCancels(bool on) {
    if (on == m_.escapeCancels) return;
    m_.escapeCancels = on;
    Prefs::setEscapeCancels(on);
    postConfigChanged();
}

void SettingsPane::pickMic(const std::string& uid, const std::map<std::string, std::string>& names) {
    if (uid == m_.micChoice) return;
    m_.micChoice = uid;
    if (uid.empty()) {
        Prefs::setMicChoiceName(std::nullopt);
        Prefs::setMicChoiceUID(std::nullopt);
    } else {
        // Named by the drawing that offered it; an entry it did not name keeps the stored name.
        if (const auto it = names.find(uid); it != names.end()) Prefs::setMicChoiceName(MicRoute::bareName(it->second));
        else Prefs::setMicChoiceName(Prefs::micChoiceName());
        Prefs::setMicChoiceUID(uid);
    }
    postConfigChanged();
    rebuild();
}

void SettingsPane::setFollowZidorMic(bool on) {
    if (on == m_.followZidorMic) return;
    m_.followZidorMic = on;
    Prefs::setFollowZidorMic(on);
    postConfigChanged();
    rebuild();
}

void SettingsPane::setRecordThroughCorvinet(bool on) {
    if (on == m_.recordThroughCorvinet) return;
    m_.recordThroughCorvinet = on;
    Prefs::setRecordThroughCorvinet(on);
    postConfigChanged();
    rebuild();
}

void SettingsPane::setOnlyMyVoice(bool on) {
    if (on == m_.onlyMyVoice) return;
    m_.onlyMyVoice = on;
    defaults().setBool(onlyMyVoiceKey, on);
    Stats::record(on ? "voicegate.on" : "voicegate.off");
    postConfigChanged();
}

void SettingsPane::chooseStyle(HUDStyle style) {
    if (style == m_.hudStyle) return;
    m_.hudStyle = style;
    Prefs::setHudStyle(style);
    postConfigChanged();
    rebuild();
}

void SettingsPane::chooseWave(HUDWave wave) {
    if (wave == m_.hudWave) return;
    m_.hudWave = wave;
    Prefs::setHudWave(wave);
    postConfigChanged();
    rebuild();
}

void SettingsPane::chooseSize(HUDSize size) {
    if (size == m_.hudSize) return;
    m_.hudSize = size;
    Prefs::setHudSize(size);
    postConfigChanged();
    rebuild();
}

void SettingsPane::choosePillColor(PillColor color) {
    if (color == m_.pillColor) return;
    m_.pillColor = color;
    Prefs::setPillColor(color);
    postConfigChanged();
    rebuild();
}

void SettingsPane::pickCustomColor(const QColor& color) {
    if (!color.isValid()) return;
    const QColor opaque = color.toRgb();
    if (opaque.rgb() == m_.pillCustom.toRgb().rgb()) return;
    m_.pillCustom = opaque;
    Prefs::setPillColorHex(PillInk::hex(BrandColor{opaque.redF(), opaque.greenF(), opaque.blueF(), 1}));
    postConfigChanged();
    rebuild();
}

void SettingsPane::choosePosition(HUDPosition position) {
    if (position == m_.hudPosition) return;  // a dragged spot stays unless the position really changes
    m_.hudPosition = position;
    Prefs::setHudPosition(position);
    postConfigChanged();
    rebuild();
}

void SettingsPane::setShowsText(bool on) {
    if (on == m_.hudShowsText) return;
    m_.hudShowsText = on;
    Prefs::setHudShowsText(on);
    postConfigChanged();
    rebuild();
}

void SettingsPane::setShowsMeter(bool on) {
    if (on == m_.hudShowsMeter) return;
    m_.hudShowsMeter = on;
    Prefs::setHudShowsMeter(on);
    postConfigChanged();
    rebuild();
}

void SettingsPane::accuracyAppeared() {
    m_.refinerState = accuracy().state();
    m_.cloudPause = CloudSpeech::currentPause(platform::Clock::now());  // the cloud note came on screen
    std::weak_ptr<bool> alive = alive_;
    // Each appearance replaces the handler of the one before; a pane gone away ignores what comes.
    accuracy().setOnState([this, alive](const RefinerState& state) {
        if (alive.expired()) return;
        if (state == m_.refinerState) return;
        m_.refinerState = state;
        rebuild();
    });
}

void SettingsPane::chooseTranscriber(TranscriberKind kind) {
    if (kind == m_.transcriber) return;
    m_.transcriber = kind;
    Prefs::setTranscriber(kind);
    postConfigChanged();
}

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

void SettingsPane::setNameCheck(bool on) {
    if (on == m_.nameCheckOn) return;
    m_.nameCheckOn = on;
    NameCheck::Config c = NameCheck::config();
    c.enabled = on;
    NameCheck::save(c);
    Stats::record(on ? "namecheck.on" : "namecheck.off");
}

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

void SettingsPane::chooseEngine(SpeechEngine engine) {
    if (engine == m_.speechEngine) return;
    m_.speechEngine = engine;
    Prefs::setSpeechEngine(engine);
    Stats::record("engine." + lowerCase(std::string(rawValue(engine))));
    postConfigChanged();
    rebuild();
}

void SettingsPane::setOpenAtLogin(bool on) {
    if (on == m_.openAtLogin) return;
    m_.openAtLogin = on;
    const std::string said = Startup::setApp(on);
    // The switch keeps the person's position even when the system did not follow; the note tells.
    m_.openAtLoginNote =
        Startup::appState().first == Startup::State::on ? Startup::afterARestart(Startup::report()) : said;
    rebuild();
}

void SettingsPane::setKeepHistory(bool on) {
    if (on == m_.keepHistory) return;
    m_.keepHistory = on;
    Prefs::setKeepHistory(on);
    postConfigChanged();
}

void SettingsPane::chooseHistoryHours(int64_t hours) {
    if (hours == m_.historyHours) return;
    m_.historyHours = hours;
    Prefs::setHistoryHours(hours);
    Transcript::purgeExpired(hours, platform::Clock::now());
    store_.reload();
    postConfigChanged();
    rebuild();
}

void SettingsPane::chooseRecordingDays(int64_t days) {
    if (days == m_.recordingDays) return;
    m_.recordingDays = days;
    Prefs::setKeepRecordingsDays(days);
    AudioKeep::purge(days, platform::Clock::now());
    postConfigChanged();
    rebuild();
}

void SettingsPane::saveCloudSpeechKey() {
    const std::string key = trimmedKey(e_.cloudSpeechKey);
    if (key.empty()) return;
    CloudSpeech::Config c = CloudSpeech::config();
    c.key = key;
    CloudSpeech::save(c);  // a failed write shows through the key flag read back below
    CloudSpeech::resume();  // a new key is never paused
    e_.cloudSpeechKey.clear();
    e_.cloudSpeechKey.shrink_to_fit();
    m_.cloudSpeechHasKey = CloudSpeech::hasKey();
    m_.cloudPause = CloudSpeech::currentPause(platform::Clock::now());
    postConfigChanged();
    rebuild();
}

void SettingsPane::tryCloudNow() {
    CloudSpeech::resume();
    Stats::record("refine.cloud.resumed");
    m_.cloudPause = CloudSpeech::currentPause(platform::Clock::now());
    postConfigChanged();
    rebuild();
}

void SettingsPane::recordCredit() {
    const auto amount = creditAmount(e_.credit);
    if (!amount) return;  // the button is disabled for anything that does not read as money
    CloudCredits::recordPurchase(*amount, platform::Clock::now(), CloudCredits::url());
    e_.credit.clear();
    m_.creditsLine = CloudCredits::load(CloudCredits::url()).line();
    m_.cloudPause = CloudSpeech::currentPause(platform::Clock::now());
    rebuild();
}

void SettingsPane::addCredits() {
    if (const auto url = CloudCredits::billingURL()) platform::URLOpener::open(*url);
}

void SettingsPane::setKeepDictations(bool on) {
    if (on == m_.keepDictations) return;
    RazodiZedurid::setKeepDictations(on);
    m_.keepDictations = RazodiZedurid::keepDictations();  // what the owner stored, not what was asked
    postConfigChanged();
    rebuild();
}

void SettingsPane::chooseCloudProvider(const std::string& provider) {
    if (provider == m_.cloudProvider) return;
    m_.cloudProvider = provider;
    e_.cloudModels.clear();
    e_.cloudStatus.clear();
    if (!m_.cloudModel.empty()) chooseCloudModel("");
    rebuild();
}

void SettingsPane::saveCloudKey() {
    const std::string key = trimmedKey(e_.cloudKey);
    if (key.empty()) return;
    if (!Polish::save({m_.cloudProvider, key, m_.cloudModel})) {
        e_.cloudStatus = "Could not write ~/.murmelo/cloud.json.";
        rebuild();
        return;
    }
    e_.cloudKey.clear();
    e_.cloudKey.shrink_to_fit();
    e_.cloudStatus = "Saved. Fetch the models next.";
    postConfigChanged();
    rebuild();
}

void SettingsPane::removeCloudKey() {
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
    postConfigChanged();
    rebuild();
}

void SettingsPane::fetchModels() {
    if (!cloudHasKey() || e_.cloudBusy) return;
    e_.cloudBusy = true;
    e_.cloudStatus.clear();
    const Polish::Config config = Polish::partialConfig();  // its provider is the one shown
    std::weak_ptr<bool> alive = alive_;
    platform::Task::detached([this, alive, config] {
        auto ids = Polish::listModels(config, 10);
        platform::RunLoop::main().post([this, alive, ids = std::move(ids)] {
            if (alive.expired()) return;  // the pane went away: nothing to show it in
            e_.cloudBusy = false;
            e_.cloudModels = ids;
            e_.cloudStatus = ids.empty() ? "The provider returned no models. The key may be wrong or have no access."
                                         : std::to_string(ids.size()) + " models available. Pick one.";
            rebuild();
        });
    });
    rebuild();
}

void SettingsPane::testCloud() {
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

void SettingsPane::chooseInjection(InjectionMode mode) {
    if (mode == m_.injection) return;
    m_.injection = mode;
    Prefs::setInjection(mode);
    postConfigChanged();
}

void SettingsPane::setLocalCleanup(bool on) {
    if (on == m_.localCleanup) return;
    m_.localCleanup = on;
    Prefs::setLocalCleanup(on);
    Stats::record(on ? "cleanup.local.on" : "cleanup.local.off");
    postConfigChanged();
}

void SettingsPane::setFormatting(bool FormatterConfig::*field, bool on) {
    if (store_.config().*field == on) return;
    store_.config.modify([&](FormatterConfig& c) { c.*field = on; });
    store_.save();  // writes the file, records "dictionary.edited", tells the app
}

void SettingsPane::setSyncZidor(bool on) {
    if (on == m_.syncZidor) return;
    m_.syncZidor = on;
    Prefs::setSyncZidorDictionary(on);
    postConfigChanged();
    rebuild();  // the status line shows only while following
}

void SettingsPane::setAutoAddToDictionary(bool on) {
    if (on == m_.autoAddToDictionary) return;
    m_.autoAddToDictionary = on;
    Prefs::setAutoAddToDictionary(on);
    postConfigChanged();
}

void SettingsPane::requestImport() {
    platform::NotificationCenter::defaultCenter().post(MurmeloWindow::importRequested);
}

bool SettingsPane::forgetAll() {
    const bool yes = confirm && confirm("Forget every dictation?",
                                        "This empties your history and deletes the kept recordings on this Mac. It "
                                        "cannot be undone.",
                                        "Forget", "Cancel");
    if (!yes) return false;
    Transcript::forgetEverything();
    AudioKeep::forgetAll();
    store_.reload();
    // The removal's own failure is swallowed below us: only a file that is really gone counts.
    if (platform::Files::exists(Transcript::url())) {
        if (notice)
            notice("Could not delete the history", "Your saved dictations are still on this Mac. Try again, or remove " +
                                                       Transcript::url() + " yourself.");
        return false;
    }
    Stats::record("history.forgotten");
    return true;
}

void SettingsPane::showInFinder() { platform::URLOpener::revealInFileViewer({Transcript::url()}); }

void SettingsPane::pressUpdate() {
    Stats::record("settings.updates.check");
    if (updater().checkNow) updater().checkNow(true);
    std::weak_ptr<bool> alive = alive_;
    platform::RunLoop::main().postAfter(3.0, [this, alive] {
        if (alive.expired()) return;
        ++m_.updateTick;
        rebuild();
    });
}

void SettingsPane::signIn() {
    if (m_.accountBusy) return;
    m_.accountBusy = true;
    rebuild();
    std::weak_ptr<bool> alive = alive_;
    account().signIn([this, alive](std::optional<std::string>, std::optional<std::string> error) {
        // The completion may come on any thread: the pane is touched on the main loop only.
        platform::RunLoop::main().post([this, alive, error] {
            if (alive.expired()) return;
            m_.accountBusy = false;
            m_.accountStatus = error.value_or("");
            ++m_.accountTick;
            rebuild();
        });
    });
}

void SettingsPane::signOut() {
    account().signOut();
    ++m_.accountTick;
    rebuild();
}

void SettingsPane::openStyle() {
    store_.styleCleanup.set(true);
    store_.pane.set(Pane::style);
}

void SettingsPane::openTransforms() { store_.pane.set(Pane::transforms); }

void SettingsPane::openDictionary() {
    store_.dictionaryLearning.set(true);
    store_.pane.set(Pane::dictionary);
}

// ---------------------------------------------------------------- the view

namespace {

constexpr double columnMax = 640;

// The card look: radius 12, a faint fill and a hairline outline, per appearance.
class CardFrame : public QWidget {
public:
    CardFrame(bool dark, QWidget* parent) : QWidget(parent), dark_(dark) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        QPen pen(CardText::ink(Brand::line(dark_).withAlpha(dark_ ? 0.35 : 0.45)), 0.5);
        pen.setMiterLimit(10);
        p.setPen(pen);
        p.setBrush(CardText::ink(Brand::line(dark_).withAlpha(dark_ ? 0.13 : 0.07)));
        p.drawRoundedRect(r, 12, 12);
    }

private:
    bool dark_;
};

// A hairline rule across the width.
class Rule : public QWidget {
public:
    Rule(bool dark, QWidget* parent) : QWidget(parent), dark_(dark) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), CardText::ink(Brand::line(dark_).withAlpha(dark_ ? 0.35 : 0.40)));
    }

private:
    bool dark_;
};

// One link of the link line: underlined accent text; the pointing hand while the pointer is over it.
class PointerLink : public ClickLabel {
public:
    PointerLink(const std::string& text, bool dark, std::function<void()> action) : ClickLabel(std::move(action)) {
        setText(QString::fromStdString(text));
        QFont f = CardText::font(11.5, QFont::DemiBold);
        f.setUnderline(true);
        setFont(f);
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, CardText::ink(Brand::accent(dark)));
        setPalette(pal);
        setObjectName(QString::fromStdString("link:" + text));
    }
    ~PointerLink() override {
        if (pushed_) platform::Cursor::pop();
    }

protected:
    void enterEvent(QEnterEvent* e) override {
        if (!pushed_) platform::Cursor::push(platform::Cursor::Shape::pointingHand);
        pushed_ = true;
        ClickLabel::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        if (pushed_) platform::Cursor::pop();
        pushed_ = false;
        ClickLabel::leaveEvent(e);
    }

private:
    bool pushed_ = false;
};

}  // namespace

// The preview box: the caption miniature drawn, or the live pill placed where it stands on screen.
class SettingsPanePreviewBox : public QWidget {
public:
    SettingsPanePreviewBox(const SettingsPane::Mirrors& m, bool dark, QWidget* parent)
        : QWidget(parent), m_(m), dark_(dark) {
        setFixedHeight(int(SettingsPane::previewHeight));
        setMaximumWidth(int(SettingsPane::previewMaxWidth));
        setObjectName("hudPreview");
    }
    void hold(QWidget* pill, Size size) {
        pill_ = pill;
        pillSize_ = size;
        pill->setParent(this);
        pill->setFixedSize(int(std::ceil(size.width)), int(std::ceil(size.height)));
        place();
        pill->show();
    }
    // Where the display stands in this box now.
    QRectF displayRect() const {
        const Size box{double(width()), double(height())};
        if (isCompact(m_.hudStyle)) return SettingsPane::displayRect(box, pillSize_, m_.hudPosition, true);
        return SettingsPane::displayRect(box, SettingsPane::captionMiniature(m_.hudSize, m_.hudShowsText),
                                         m_.hudPosition, false);
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(CardText::ink(Brand::line(dark_).withAlpha(0.5)), 0.5));
        p.setBrush(CardText::ink(Brand::line(dark_).withAlpha(0.22)));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 8, 8);
        const QRectF d = displayRect();
        if (isCompact(m_.hudStyle)) {
            drawShadow(p, d, d.height() / 2, dark_ ? 0.5 : 0.22, 6, 2);
            return;
        }
        const double h = d.height();
        drawShadow(p, d, 0.2 * h, dark_ ? 0.55 : 0.18, 4, 1);
        p.setPen(Qt::NoPen);
        p.setBrush(CardText::ink(Brand::ground(dark_)));
        p.drawRoundedRect(d, 0.2 * h, 0.2 * h);
        // The row: the symbol column, then the sample line, from 9 pt in.
        const double symbol = 0.3 * h;
        const double meterH = m_.hudShowsMeter ? 2.5 + 3 : 0;
        const double colTop = d.top() + (h - symbol - meterH) / 2;
        const double x = d.left() + 9;
        p.setBrush(CardText::ink(Brand::accent(dark_)));
        // The waveform symbol: five bars of varied height.
        const double bars[] = {0.45, 0.8, 1.0, 0.7, 0.4};
        const double bw = symbol / 9;
        for (int i = 0; i < 5; ++i) {
            const double bh = symbol * bars[i];
            p.drawRoundedRect(QRectF(x + i * 2 * bw, colTop + (symbol - bh) / 2, bw, bh), bw / 2, bw / 2);
        }
        if (m_.hudShowsMeter) p.drawRoundedRect(QRectF(x, colTop + symbol + 3, symbol, 2.5), 1.25, 1.25);
        if (m_.hudShowsText) {
            QFont f = CardText::font(SettingsPane::sampleFontSize(m_.hudSize));
            p.setFont(f);
            p.setPen(CardText::ink(Brand::ink(dark_)));
            const QRectF text(x + symbol + 7, d.top(), d.right() - 9 - (x + symbol + 7), h);
            p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap,
                       "Let's move the board memo to Thursday.");
        }
    }

private:
    static void drawShadow(QPainter& p, const QRectF& r, double radius, double alpha, double blur, double down) {
        p.setPen(Qt::NoPen);
        const int steps = 4;
        for (int i = steps; i >= 1; --i) {
            const double grow = blur * i / steps;
            p.setBrush(QColor::fromRgbF(0, 0, 0, float(alpha / (steps * 1.6))));
            p.drawRoundedRect(r.translated(0, down).adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2), radius + grow / 2,
                              radius + grow / 2);
        }
    }
    void place() {
        if (pill_) pill_->move(displayRect().topLeft().toPoint());
    }

    const SettingsPane::Mirrors m_;
    bool dark_;
    QWidget* pill_ = nullptr;
    Size pillSize_;
};

SettingsPane::SettingsPane(MurmeloStore& store, Section section, bool dark, QWidget* parent)
    : QWidget(parent), store_(store), section_(section), dark_(dark), m_(Mirrors::read()) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    content_ = new QWidget;
    column_ = new QVBoxLayout(content_);
    column_->setSpacing(14);
    if (section_ == Section::settings) {
        column_->setContentsMargins(26, 24, 26, 24);
        auto* holder = new QWidget;
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        content_->setMaximumWidth(int(columnMax));
        row->addWidget(content_, 1);
        row->addStretch(0);
        holder->setAutoFillBackground(false);
        scroll_ = new QScrollArea(this);
        scroll_->setWidgetResizable(true);
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->setWidget(holder);
        scroll_->viewport()->setAutoFillBackground(false);
        scroll_->setAutoFillBackground(false);
        scroll_->setStyleSheet("QScrollArea { background: transparent; }");
        holder->setStyleSheet("background: transparent;");
        outer->addWidget(scroll_);
        // Shift-Command-U while this pane's window is key.
        auto* key = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U), this);
        key->setContext(Qt::WindowShortcut);
        QObject::connect(key, &QShortcut::activated, this, [this] { pressUpdate(); });
    } else {
        column_->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(content_);
    }
    if (section_ == Section::style) {
        // The per-app rules are read from the store each time they are drawn: a rule added, changed or
        // removed anywhere (a reload, a sync, another card) shows at once.
        std::weak_ptr<bool> alive = alive_;
        storeToken_ = store_.observe([this, alive] {
            if (!alive.expired()) redrawLater();
        });
    }
    rebuild();
}

void SettingsPane::redrawLater() {
    if (rebuildPosted_) return;
    rebuildPosted_ = true;
    std::weak_ptr<bool> alive = alive_;
    platform::RunLoop::main().post([this, alive] {
        if (alive.expired()) return;
        rebuildPosted_ = false;
        rebuild();
    });
}

SettingsPane::~SettingsPane() {
    *alive_ = false;
    alive_.reset();
    unobserve();
    if (storeToken_) store_.unobserve(storeToken_);
    if (scrollTimer_) platform::RunLoop::main().cancel(scrollTimer_);
    if (preview_) preview_->takeDown();
}

QSize SettingsPane::sizeHint() const { return {int(columnMax), 600}; }

void SettingsPane::paintEvent(QPaintEvent*) {
    if (section_ == Section::settings) QPainter(this).fillRect(rect(), CardText::ink(Brand::ground(dark_)));
}

void SettingsPane::showEvent(QShowEvent*) {
    if (section_ == Section::dictionary && observers_.empty()) {
        // A new import check while the learning group is open redraws its status line.
        std::weak_ptr<bool> alive = alive_;
        observers_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            ZidorImport::checked, [this, alive](const platform::Notification&) {
                if (alive.expired()) return;
                ++m_.zidorTick;
                rebuild();
            }));
    }
    if (section_ == Section::transforms && observers_.empty()) {
        // Signing in or out while the card is open changes the AI-plans line at once.
        std::weak_ptr<bool> alive = alive_;
        observers_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            DirUvoreVovi::changed, [this, alive](const platform::Notification&) {
                if (alive.expired()) return;
                m_.seatsLine = DirUvoreVovi::shared().line();
                rebuild();
            }));
    }
    if (section_ != Section::settings) return;
    ++m_.updateTick;  // the updates card came on screen
    accuracyAppeared();
    observe();
    rebuild();
}

void SettingsPane::hideEvent(QHideEvent*) {
    unobserve();
    if (preview_) preview_->takeDown();
}

void SettingsPane::observe() {
    if (!observers_.empty()) return;
    auto& nc = platform::NotificationCenter::defaultCenter();
    std::weak_ptr<bool> alive = alive_;
    observers_.push_back(nc.addObserver(DirUvoreVovi::changed, [this, alive](const platform::Notification&) {
        if (alive.expired()) return;
        m_.served = accountServed();
    }));
    observers_.push_back(
        nc.addObserver(MurmeloWindow::settingsSectionRequested, [this, alive](const platform::Notification& n) {
            if (alive.expired()) return;
            if (!n.userInfo.is_object()) return;
            const auto it = n.userInfo.find("section");
            if (it == n.userInfo.end() || !it->is_string()) return;
            scrollTo(it->get<std::string>());
        }));
    observers_.push_back(nc.addObserver(ZidorKey::changed, [this, alive](const platform::Notification& n) {
        if (alive.expired()) return;
        m_.ownsOptionShiftW = ZidorKey::murmeloOwns();
        m_.optionShiftWNote = n.objectText();
        rebuild();
    }));
    observers_.push_back(nc.addObserver(CloudSpeech::pauseChanged, [this, alive](const platform::Notification&) {
        if (alive.expired()) return;
        m_.cloudPause = CloudSpeech::currentPause(platform::Clock::now());
        rebuild();
    }));
    observers_.push_back(nc.addObserver(CloudCredits::changed, [this, alive](const platform::Notification&) {
        if (alive.expired()) return;
        m_.creditsLine = CloudCredits::load(CloudCredits::url()).line();
        rebuild();
    }));
    observers_.push_back(nc.addObserver(Prefs::micChoiceChangedNotification, [this, alive](const platform::Notification&) {
        if (alive.expired()) return;
        const std::string now = Prefs::micChoiceUID().value_or("");
        if (now == m_.micChoice) return;
        m_.micChoice = now;
        rebuild();
    }));
}

void SettingsPane::unobserve() {
    auto& nc = platform::NotificationCenter::defaultCenter();
    for (const auto t : observers_) nc.removeObserver(t);
    observers_.clear();
}

QWidget* SettingsPane::groupWidget(const std::string& identity) const {
    const auto it = groups_.find(identity);
    return it == groups_.end() ? nullptr : it->second.data();
}

std::vector<std::string> SettingsPane::shownGroups() const {
    std::vector<std::pair<int, std::string>> ys;
    for (const auto& [title, w] : groups_)
        if (w) ys.emplace_back(column_->indexOf(w), title);
    std::sort(ys.begin(), ys.end());
    std::vector<std::string> out;
    for (const auto& [i, t] : ys) out.push_back(t);
    return out;
}

void SettingsPane::scrollTo(const std::string& identity) {
    if (!scroll_) return;
    QWidget* target = groupWidget(identity);
    if (!target) return;  // a name no group here carries scrolls nothing
    QScrollBar* bar = scroll_->verticalScrollBar();
    const int to = std::clamp(target->mapTo(scroll_->widget(), QPoint(0, 0)).y(), bar->minimum(), bar->maximum());
    const int from = bar->value();
    if (scrollTimer_) platform::RunLoop::main().cancel(scrollTimer_);
    // The default animation: a quarter second, eased in and out, on the clock.
    const double start = platform::Clock::monotonic();
    constexpr double duration = 0.25;
    std::weak_ptr<bool> alive = alive_;
    scrollTimer_ = platform::RunLoop::main().addTimer(1.0 / 60, true, [this, alive, from, to, start] {
        if (alive.expired()) return;
        const double t = std::clamp((platform::Clock::monotonic() - start) / duration, 0.0, 1.0);
        const double eased = t * t * (3 - 2 * t);
        scroll_->verticalScrollBar()->setValue(int(std::lround(from + (to - from) * eased)));
        if (t >= 1) {
            platform::RunLoop::main().cancel(scrollTimer_);
            scrollTimer_ = 0;
        }
    });
}

QWidget* SettingsPane::note(const std::string& text) {
    return CardText::line(text, CardText::font(11.5), Brand::inkMuted(dark_), true);
}

QWidget* SettingsPane::subhead(const std::string& title) {
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 6, 0, 0);
    col->setSpacing(9);
    col->addWidget(new Rule(dark_, w));
    col->addWidget(CardText::line(title, CardText::font(12, QFont::DemiBold), Brand::inkMuted(dark_), false, w));
    w->setObjectName(QString::fromStdString("subhead:" + title));
    return w;
}

QWidget* SettingsPane::group(const std::string& title, const std::vector<QWidget*>& content) {
    auto* frame = new CardFrame(dark_, nullptr);
    auto* col = new QVBoxLayout(frame);
    col->setContentsMargins(18, 16, 18, 16);
    col->setSpacing(11);
    col->addWidget(CardText::line(title, CardText::font(13.5, QFont::DemiBold), Brand::ink(dark_), false, frame));
    for (QWidget* w : content) col->addWidget(w);
    frame->setObjectName(QString::fromStdString(title));
    groups_[title] = frame;
    return frame;
}

QWidget* SettingsPane::toggle(const std::string& title, bool on, std::function<void(bool)> changed) {
    auto* box = new QCheckBox(QString::fromStdString(title));
    box->setFont(CardText::font(13));
    box->setObjectName(QString::fromStdString("switch:" + title));
    box->blockSignals(true);  // the first value shown is not a change
    box->setChecked(on);
    box->blockSignals(false);
    QPalette pal = box->palette();
    pal.setColor(QPalette::WindowText, CardText::ink(Brand::ink(dark_)));
    pal.setColor(QPalette::Highlight, CardText::ink(Brand::accent(dark_)));
    box->setPalette(pal);
    QObject::connect(box, &QCheckBox::toggled, box, [changed = std::move(changed)](bool v) { changed(v); });
    return box;
}

template <class Value>
QWidget* SettingsPane::picker(const std::string& label, Value selection, const std::vector<Value>& options,
                              std::function<std::string(Value)> title, std::function<void(Value)> onChange,
                              double width) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    h->addWidget(CardText::line(label, CardText::font(13), Brand::ink(dark_), false, row));
    h->addStretch(1);
    std::vector<QMMenuOption<Value>> opts;
    for (const auto& o : options) opts.emplace_back(title(o), o);
    auto current = std::make_shared<Value>(selection);
    QMBinding<Value> binding{[current] { return *current; },
                             [current, onChange](const Value& v) {
                                 if (v == *current) return;  // the shown value again: nothing
                                 *current = v;
                                 onChange(v);
                             }};
    auto* p = new MurmeloPicker<Value>(label, binding, std::move(opts), width, row);
    p->setObjectName(QString::fromStdString("picker:" + label));
    h->addWidget(p);
    row->setObjectName(QString::fromStdString("row:" + label));
    return row;
}

template QWidget* SettingsPane::picker<std::string>(const std::string&, std::string, const std::vector<std::string>&,
                                                     std::function<std::string(std::string)>,
                                                     std::function<void(std::string)>, double);

QWidget* SettingsPane::updatesCard() {
    auto* frame = new CardFrame(dark_, nullptr);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(18, 14, 18, 14);
    row->setSpacing(14);
    auto* col = new QVBoxLayout;
    col->setSpacing(3);
    col->addWidget(CardText::line("Murmelo " + versionText(), CardText::font(13.5, QFont::DemiBold), Brand::ink(dark_),
                                  false, frame));
    auto* line = CardText::line(updateLine(platform::Clock::now()), CardText::font(11.5), Brand::inkMuted(dark_), true,
                                frame);
    line->setObjectName("updateLine");
    col->addWidget(line);
    row->addLayout(col, 1);
    row->addSpacing(12);
    auto* button = new QPushButton(QString::fromStdString(buttonTitle()), frame);
    button->setObjectName("updateButton");
    button->setToolTip("Look for a newer Murmelo now (Shift-Command-U)");
    const BrandColor fill = updater().fill ? updater().fill(dark_) : Brand::accent(dark_);
    button->setStyleSheet(QString("QPushButton { color: %1; background: %2; border: none; border-radius: 7px;"
                                  " padding: 6px 14px; font-weight: 600; }")
                              .arg(css(Brand::onAccent(dark_)), css(fill)));
    QObject::connect(button, &QPushButton::clicked, this, [this] { pressUpdate(); });
    row->addWidget(button);
    frame->setObjectName("Updates");
    groups_["Updates"] = frame;
    return frame;
}

std::vector<QWidget*> SettingsPane::generalCard() {
    std::vector<QWidget*> items;
    AppPresencePicker::Style look;
    look.accent = CardText::ink(Brand::accent(dark_));
    look.ground = CardText::ink(Brand::line(dark_).withAlpha(0.18));
    items.push_back(new AppPresencePicker(look));
    items.push_back(toggle(Startup::Product::appSwitchTitle, m_.openAtLogin, [this](bool v) { setOpenAtLogin(v); }));
    items.push_back(note(m_.openAtLoginNote));
    items.back()->setObjectName("openAtLoginNote");
    auto* accountRow = new QWidget;
    auto* col = new QVBoxLayout(accountRow);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(9);
    const bool signedIn = account().signedIn && account().signedIn();
    auto* button = new QPushButton(signedIn ? "Sign out" : "Sign in…", accountRow);
    button->setObjectName("accountButton");
    button->setEnabled(signedIn || !m_.accountBusy);
    QObject::connect(button, &QPushButton::clicked, this, [this, signedIn] { signedIn ? signOut() : signIn(); });
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(button);
    row->addStretch(1);
    col->addLayout(row);
    if (!m_.accountStatus.empty()) {
        QWidget* n = note(m_.accountStatus);
        n->setObjectName("accountStatus");
        col->addWidget(n);
    }
    items.push_back(accountRow);
    return items;
}

std::vector<QWidget*> SettingsPane::listeningCard() {
    std::vector<QWidget*> items;
    auto add = [&](QWidget* w) { items.push_back(w); };
    // Trigger.
    add(picker<TriggerMode>("Trigger", m_.triggerMode, allCases<TriggerMode>(),
                            [](TriggerMode t) { return title(t); }, [this](TriggerMode t) { chooseTrigger(t); }));
    add(note(detail(m_.triggerMode)));
    {
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 4, 0, 4);
        h->setSpacing(12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        const bool hold = m_.triggerMode == TriggerMode::hold;
        texts->addWidget(CardText::line(hold ? "Hold to dictate" : "Trigger key", CardText::font(13, QFont::Medium),
                                        Brand::ink(dark_), false, row));
        texts->addWidget(CardText::line(hold ? "Hold it, speak, let go. This is the one that matters."
                                             : "This is the one that matters.",
                                        CardText::font(11.5), Brand::inkMuted(dark_), false, row));
        h->addLayout(texts);
        h->addStretch(1);
        std::vector<QMMenuOption<HoldKey>> opts;
        for (const auto k : allCases<HoldKey>()) opts.emplace_back(title(k), k);
        auto current = std::make_shared<HoldKey>(m_.holdKey);
        auto* p = new MurmeloPicker<HoldKey>(
            "Hold to dictate key",
            QMBinding<HoldKey>{[current] { return *current; },
                               [current, this](const HoldKey& k) {
                                   if (k == *current) return;
                                   *current = k;
                                   chooseHoldKey(k);
                               }},
            std::move(opts), 175, row);
        p->setObjectName("picker:Hold to dictate key");
        h->addWidget(p);
        row->setObjectName("row:holdKey");
        add(row);
    }
    add(toggle("Option-Shift-W starts Murmelo", m_.ownsOptionShiftW, [this](bool v) { flipOptionShiftW(v); }));
    add(note(optionShiftWText(m_)));
    items.back()->setObjectName("optionShiftWNote");
    add(toggle("Murmelo in the morning, Zidor Flow from noon", m_.optionShiftWMornings,
               [this](bool v) { flipMornings(v); }));
    add(note("Option-Shift-W moves to Murmelo at the first quiet moment after 4am and back to Zidor Flow after noon, "
             "never during a dictation. Flip the switch above to override for the rest of the half-day."));
    if (m_.triggerMode == TriggerMode::hold) {
        add(toggle("Double-tap to latch", m_.latch, [this](bool v) { setLatch(v); }));
        add(note("Tap the key, then press and speak: dictation stays on until you press again. Holding is still the "
                 "fast path and is not slowed by this."));
    }
    add(toggle("Escape cancels a dictation", m_.escapeCancels, [this](bool v) { setEscapeCancels(v); }));
    add(note("Press Escape while Murmelo is listening and nothing is typed; Undo brings it back for a few seconds. "
             "The rest of the time Escape works as usual."));
    add(note("Every other shortcut lives in the Go menu."));

    // Microphone.
    add(subhead("Microphone"));
    {
        const MicOptions o = micOptionsNow();
        const auto names = o.names;
        std::vector<std::string> values = o.values;
        std::map<std::string, std::string> labels;
        for (size_t i = 0; i < o.values.size(); ++i) labels[o.values[i]] = o.labels[i];
        add(picker<std::string>(
            "Record from", m_.micChoice, values, [labels](std::string v) { return labels.at(v); },
            [this, names](std::string u) { pickMic(u, names); }));
        add(note(micNote(m_.micChoice)));
        items.back()->setObjectName("micNote");
    }
    add(toggle("Use the same microphone as Zidor Flow", m_.followZidorMic, [this](bool v) { setFollowZidorMic(v); }));
    add(note("Murmelo records from whichever microphone Zidor Flow is set to, so your DJI or any other mic works the "
             "same in both."));
    if (!m_.followZidorMic) {
        add(toggle("Record through Corvinet when it is running", m_.recordThroughCorvinet,
                   [this](bool v) { setRecordThroughCorvinet(v); }));
        add(note("Corvinet picks the best microphone for you: your wireless mic when it can hear you, the built-in one "
                 "when it cannot, with typing sounds taken out."));
    }
    add(toggle("Only my voice", m_.onlyMyVoice, [this](bool v) { setOnlyMyVoice(v); }));
    add(note("Leaves out speech from people farther from your mic than you are, so a conversation nearby stays out "
             "of your text. Best on a clip-on or headset mic."));
    if (MicRoute::corvinetInstalled()) {
        auto* b = new QPushButton("Compare with Zidor Flow…");
        b->setObjectName("compareButton");
        QObject::connect(b, &QPushButton::clicked, b, [] { MicRoute::openComparison(); });
        add(b);
    }

    // The recording display's look.
    add(subhead("While you speak"));
    add(hudPreview());
    add(picker<HUDStyle>("Style", m_.hudStyle, allCases<HUDStyle>(), [](HUDStyle s) { return title(s); },
                         [this](HUDStyle s) { chooseStyle(s); }));
    add(note(detail(m_.hudStyle)));
    if (m_.hudStyle == HUDStyle::ribbon) {
        add(picker<HUDWave>("Waveform", m_.hudWave, allCases<HUDWave>(), [](HUDWave w) { return title(w); },
                            [this](HUDWave w) { chooseWave(w); }));
        add(note(detail(m_.hudWave)));
    }
    add(picker<HUDSize>("Size", m_.hudSize, allCases<HUDSize>(), [](HUDSize s) { return title(s); },
                        [this](HUDSize s) { chooseSize(s); }));
    add(note(detail(m_.hudSize)));
    if (isCompact(m_.hudStyle)) {
        add(picker<PillColor>("Color", m_.pillColor, allCases<PillColor>(), [](PillColor c) { return title(c); },
                              [this](PillColor c) { choosePillColor(c); }));
        if (m_.pillColor == PillColor::custom) {
            auto* row = new QWidget;
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            h->addWidget(CardText::line("Custom color", CardText::font(13), Brand::ink(dark_), false, row));
            auto* well = new QPushButton(row);
            well->setObjectName("colorWell");
            well->setFixedSize(44, 22);
            well->setStyleSheet(QString("QPushButton { background: %1; border: 1px solid %2; border-radius: 5px; }")
                                    .arg(m_.pillCustom.name(), css(Brand::line(dark_))));
            QObject::connect(well, &QPushButton::clicked, this, [this] {
                const QColor c = QColorDialog::getColor(m_.pillCustom, this, "Custom color");
                if (c.isValid()) pickCustomColor(c);
            });
            h->addWidget(well);
            h->addStretch(1);
            add(row);
        }
        add(note("The color of the pill. A light color is deepened until white on it reads clearly."));
    }
    add(picker<HUDPosition>("Position", m_.hudPosition, allCases<HUDPosition>(),
                            [](HUDPosition p) { return title(p); }, [this](HUDPosition p) { choosePosition(p); }));
    add(note(positionNote(m_.hudPosition)));
    if (m_.hudStyle == HUDStyle::caption) {
        add(toggle("Show the words as you speak", m_.hudShowsText, [this](bool v) { setShowsText(v); }));
        add(note(showsTextNote(m_.hudShowsText)));
        items.back()->setObjectName("showsTextNote");
        add(toggle("Show the level meter", m_.hudShowsMeter, [this](bool v) { setShowsMeter(v); }));
    }
    return items;
}

QWidget* SettingsPane::hudPreview() {
    auto* holder = new QWidget;
    auto* h = new QHBoxLayout(holder);
    h->setContentsMargins(0, 0, 0, 4);
    auto* box = new SettingsPanePreviewBox(m_, dark_, holder);
    h->addStretch(1);
    h->addWidget(box, 1000);
    h->addStretch(1);
    if (isCompact(m_.hudStyle)) {
        const Size size = compactSize(m_.hudStyle, m_.hudSize);
        const std::string id = previewIdentity(m_.hudStyle, m_.hudSize, m_.hudWave);
        if (!preview_ || previewId_ != id) {
            // A different look makes a fresh pill with a fresh animation; the old one is taken down.
            if (preview_) {
                preview_->takeDown();
                preview_->deleteLater();
            }
            preview_ = new CompactHUDPreview(m_.hudStyle, m_.hudSize, m_.hudWave);
            previewId_ = id;
        }
        box->hold(preview_, size);
    } else if (preview_) {
        preview_->takeDown();
        preview_->deleteLater();
        preview_ = nullptr;
        previewId_.clear();
    }
    return holder;
}

std::vector<QWidget*> SettingsPane::yourDataCard() {
    std::vector<QWidget*> items;
    items.push_back(toggle("Keep a history on this Mac", m_.keepHistory, [this](bool v) { setKeepHistory(v); }));
    items.push_back(note("Off stops the writing entirely, it does not merely hide it. What is kept is the text that "
                         "was transcribed, never the surrounding document, stored right here on this Mac."));
    const std::vector<std::pair<std::string, int64_t>> hours = {{"24 hours", 24}, {"3 days", 72}, {"7 days", 168},
                                                                {"Forever", 0}};
    const std::vector<std::pair<std::string, int64_t>> days = {{"1 day", 1}, {"7 days", 7}, {"30 days", 30}, {"Off", 0}};
    auto labelOf = [](std::vector<std::pair<std::string, int64_t>> table) {
        return std::function<std::string(int64_t)>([table](int64_t v) {
            for (const auto& [l, n] : table)
                if (n == v) return l;
            return std::to_string(v);
        });
    };
    auto valuesOf = [](const std::vector<std::pair<std::string, int64_t>>& table, int64_t current) {
        std::vector<int64_t> out;
        for (const auto& [l, n] : table) out.push_back(n);
        (void)current;
        return out;
    };
    QWidget* historyRow = picker<int64_t>("Keep history for", m_.historyHours, valuesOf(hours, m_.historyHours),
                                          labelOf(hours), [this](int64_t h) { chooseHistoryHours(h); }, 240);
    if (auto* l = historyRow->findChild<QLabel*>()) l->setText("Keep for");
    items.push_back(historyRow);
    items.push_back(note(historyNote(m_.historyHours)));
    items.back()->setObjectName("historyNote");
    items.push_back(picker<int64_t>("Keep recordings for", m_.recordingDays, valuesOf(days, m_.recordingDays),
                                    labelOf(days), [this](int64_t d) { chooseRecordingDays(d); }, 240));
    items.push_back(note(recordingsNote(m_.recordingDays)));
    items.back()->setObjectName("recordingsNote");
    auto* buttons = new QWidget;
    auto* h = new QHBoxLayout(buttons);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    auto* import = new QPushButton("Import from Zidor Flow…", buttons);
    import->setObjectName("importButton");
    import->setEnabled(ZidorImport::storeExists());
    QObject::connect(import, &QPushButton::clicked, this, [this] { requestImport(); });
    auto* forget = new QPushButton("Forget all dictations…", buttons);
    forget->setObjectName("forgetButton");
    QObject::connect(forget, &QPushButton::clicked, this, [this] { forgetAll(); });
    h->addWidget(import);
    h->addWidget(forget);
    h->addStretch(1);
    items.push_back(buttons);
    items.push_back(toggle("Keep my dictations to improve Murmelo", m_.keepDictations,
                           [this](bool v) { setKeepDictations(v); }));
    items.push_back(note("Your Mac Studio keeps each cloud dictation's recording and words for 30 days, and a copy of "
                         "each Zidor Flow dictation on this Mac, so Murmelo can hear them again, measure itself against "
                         "Zidor Flow, and learn how you say your names. Turn this off and it deletes both for this Mac."));
    items.push_back(storage());
    return items;
}

std::vector<QWidget*> SettingsPane::accuracyCard() {
    std::vector<QWidget*> items;
    if (accuracy().hasSpeechAnalyzer()) {
        items.push_back(picker<TranscriberKind>(
            "Speech model", m_.transcriber, {TranscriberKind::personal, TranscriberKind::general},
            [](TranscriberKind k) { return title(k); }, [this](TranscriberKind k) { chooseTranscriber(k); }, 300));
        items.push_back(note("Both models run on this Mac. Personal knows your names; General punctuates a little better."));
    } else {
        items.push_back(note("Dictation runs on this Mac with the speech model built into macOS. Names in your "
                             "Dictionary are what it listens for first."));
    }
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
    items.back()->setEnabled(m_.instantText);
    items.push_back(note("Each phrase types into the field as Apple finishes hearing it. When you let go, the "
                         "cleaned-up text replaces it in place. Pressing a key or clicking while you speak pauses it "
                         "for that dictation."));
    items.push_back(subhead("Where the second pass runs"));
    items.push_back(picker<SpeechEngine>(
        "Engine", m_.speechEngine, {SpeechEngine::onDevice, SpeechEngine::cloud, SpeechEngine::automatic},
        [](SpeechEngine e) { return std::string(title(e)); }, [this](SpeechEngine e) { chooseEngine(e); }, 240));
    if (m_.speechEngine != SpeechEngine::onDevice)
        for (QWidget* w : cloudBlock()) items.push_back(w);
    return items;
}

QWidget* SettingsPane::keyRow(const std::string& name, std::string& entry, const std::string& placeholder,
                              std::function<void()> save, std::function<void()> remove) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    auto* field = new QLineEdit(row);
    field->setEchoMode(QLineEdit::Password);
    field->setFixedWidth(300);
    field->setPlaceholderText(QString::fromStdString(placeholder));
    field->setText(QString::fromStdString(entry));
    field->setObjectName(QString::fromStdString("field:" + name));
    auto* saveButton = new QPushButton("Save key", row);
    saveButton->setObjectName(QString::fromStdString("save:" + name));
    saveButton->setEnabled(!trimmedKey(entry).empty());
    QObject::connect(field, &QLineEdit::textChanged, saveButton, [&entry, saveButton](const QString& text) {
        entry = text.toStdString();
        saveButton->setEnabled(!trimmedKey(entry).empty());
    });
    QObject::connect(saveButton, &QPushButton::clicked, this, [save = std::move(save)] { save(); });
    h->addWidget(field);
    h->addWidget(saveButton);
    if (remove) {
        auto* removeButton = new QPushButton("Remove", row);
        removeButton->setObjectName(QString::fromStdString("remove:" + name));
        QObject::connect(removeButton, &QPushButton::clicked, this, [remove = std::move(remove)] { remove(); });
        h->addWidget(removeButton);
    }
    h->addStretch(1);
    row->setObjectName(QString::fromStdString("keyRow:" + name));
    return row;
}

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
    amount->setText(QString::fromStdString(e_.credit));
    amount->setObjectName("field:credit");
    auto* record = new QPushButton("Record it", credit);
    record->setObjectName("recordCredit");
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
        b->setChecked(cloud == m_.cloudCleanup);
        b->setFixedWidth(150);  // two halves of a 300 pt control
        b->setObjectName(QString::fromStdString(std::string("segment:") + title));
        QObject::connect(b, &QPushButton::clicked, this, [this, cloud = cloud] { setCloudCleanup(cloud); });
        h->addWidget(b);
    }
    h->addStretch(1);
    items.push_back(segments);
    items.push_back(note(punctuationNote(m_.cloudCleanup)));
    items.back()->setObjectName("punctuationNote");
    for (QWidget* w : cloudCredentials()) items.push_back(w);
    return items;
}

std::vector<QWidget*> SettingsPane::textCard() {
    std::vector<QWidget*> items;
    items.push_back(picker<InjectionMode>(
        "Insert text by", m_.injection, {InjectionMode::type, InjectionMode::paste, InjectionMode::autoMode},
        [](InjectionMode m) { return title(m); }, [this](InjectionMode m) { chooseInjection(m); }, 300));
    // Each switch reads the store's configuration as drawn: a configuration reloaded meanwhile shows.
    auto formatting = [this](const FormattingSwitch& sw) {
        return toggle(sw.title, store_.config().*sw.field,
                      [this, field = sw.field](bool v) { setFormatting(field, v); });
    };
    const auto& switches = formattingSwitches();
    items.push_back(formatting(switches[0]));
    items.push_back(formatting(switches[1]));
    items.push_back(toggle("Also take out repeats and restarts (Apple's model, on this Mac)", m_.localCleanup,
                           [this](bool v) { setLocalCleanup(v); }));
    items.push_back(note(localCleanupNote(LocalPolish::isAvailable(), accuracy().hasSpeechAnalyzer())));
    items.back()->setObjectName("localCleanupNote");
    for (size_t i = 2; i < switches.size(); ++i) items.push_back(formatting(switches[i]));
    return items;
}

std::vector<QWidget*> SettingsPane::learningCard() {
    std::vector<QWidget*> items;
    const bool installed = ZidorImport::storeExists();
    items.push_back(toggle("Keep my dictionary in step with Zidor Flow", m_.syncZidor, [this](bool v) { setSyncZidor(v); }));
    items.push_back(note(zidorNote(installed)));
    items.back()->setObjectName("zidorNote");
    if (const auto line = zidorStatusLine(m_.syncZidor, installed, platform::Clock::now())) {
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        auto* text = CardText::line(*line, CardText::font(12), Brand::inkMuted(dark_), false, row);
        text->setObjectName("zidorStatus");
        h->addWidget(text);
        h->addStretch(1);
        items.push_back(row);
    }
    items.push_back(toggle("Learn from my corrections", m_.autoAddToDictionary,
                           [this](bool v) { setAutoAddToDictionary(v); }));
    items.push_back(note("Fix a word right after Murmelo types it, in any app or in the list, and Murmelo remembers it, "
                         "so the same mishearing does not come back. A misheard name is learned the first time; a swap "
                         "between two everyday words is learned the second time you make it. A rewrite, an added word, "
                         "a number or a change of capitals teaches nothing. Each one learned shows a short note and "
                         "appears in the Corrections list, where you can remove it."));
    return items;
}

std::vector<QWidget*> SettingsPane::cloudCredentials() {
    std::vector<QWidget*> items;
    items.push_back(new Rule(dark_, nullptr));
    const bool hasKey = cloudHasKey();
    items.push_back(picker<std::string>(
        "Provider", m_.cloudProvider, {"anthropic", "openai"},
        [](std::string p) { return std::string(p == "openai" ? "OpenAI" : p == "anthropic" ? "Anthropic" : p); },
        [this](std::string p) { chooseCloudProvider(p); }, 240));
    items.push_back(keyRow("cloudKey", e_.cloudKey,
                           hasKey ? "A key is saved. Type a new one to replace it." : "Paste your API key",
                           [this] { saveCloudKey(); }, hasKey ? std::function<void()>([this] { removeCloudKey(); }) : nullptr));
    items.push_back(note(hasKey ? "A key is saved on this Mac, readable only by you. Murmelo never shows it back to you "
                                  "and never puts it in a URL; it goes in a request header and nowhere else."
                                : "Without a key, the cloud engine, your own-key polish and every transform fall back "
                                  "to doing nothing."));
    items.back()->setObjectName("cloudKeyNote");

    auto* modelRow = picker<std::string>(
        "Model", m_.cloudModel, modelOptions(m_.cloudModel, e_.cloudModels),
        [](std::string id) { return id.empty() ? std::string("Not chosen") : id; },
        [this](std::string id) { chooseCloudModel(id); }, 380);
    auto* fetch = new QPushButton("Fetch", modelRow);
    fetch->setObjectName("fetchModels");
    fetch->setEnabled(hasKey && !e_.cloudBusy);
    QObject::connect(fetch, &QPushButton::clicked, this, [this] { fetchModels(); });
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
    if (e_.cloudBusy) {
        auto* spin = new QProgressBar(testRow);
        spin->setRange(0, 0);
        spin->setFixedSize(16, 16);
        spin->setTextVisible(false);
        spin->setObjectName("cloudBusy");
        h->addWidget(spin);
    }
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

QWidget* SettingsPane::storageRow(const StorageRow& row) {
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    const bool exists = platform::Files::exists(row.path);
    const std::string state = exists ? byteCount(platform::Files::size(row.path).value_or(0)) : "Not created yet";
    col->addWidget(CardText::line(row.title + " · " + state, CardText::font(12.5, QFont::Medium), Brand::ink(dark_),
                                  false, w));
    QFont mono = CardText::font(11);
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily("monospace");
    col->addWidget(CardText::line(tildePath(row.path), mono, Brand::inkMuted(dark_), true, w));
    col->addWidget(CardText::line(row.detail, CardText::font(11.5), Brand::inkMuted(dark_), true, w));
    w->setObjectName(QString::fromStdString("storage:" + row.title));
    return w;
}

QWidget* SettingsPane::storage() {
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(11);
    col->addWidget(subhead("Where it is kept"));
    col->addWidget(CardText::line("Everything Murmelo keeps is in one folder on this Mac, easy to find and easy to clear.",
                                  CardText::font(12), Brand::inkMuted(dark_), true, w));
    for (const auto& row : storageRows()) col->addWidget(storageRow(row));
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 2, 0, 0);
    buttons->setSpacing(10);
    auto* show = new QPushButton("Show in Finder", w);
    show->setObjectName("showInFinder");
    QObject::connect(show, &QPushButton::clicked, this, [this] { showInFinder(); });
    buttons->addWidget(show);
    buttons->addStretch(1);
    col->addLayout(buttons);
    return w;
}

QWidget* SettingsPane::movedPointer() {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(4, 2, 4, 0);
    h->setSpacing(4);
    auto text = [&](const char* t) {
        h->addWidget(CardText::line(t, CardText::font(11.5), Brand::inkMuted(dark_), false, row));
    };
    text("Polish and text rules are in");
    h->addWidget(new PointerLink("Style", dark_, [this] { openStyle(); }));
    text("· typing help is in");
    h->addWidget(new PointerLink("Transforms", dark_, [this] { openTransforms(); }));
    text("· learning is in");
    h->addWidget(new PointerLink("Dictionary", dark_, [this] { openDictionary(); }));
    h->addStretch(1);
    row->setObjectName("movedPointer");
    return row;
}

void SettingsPane::rebuild() {
    // Keep the live pill across the rebuild: it is replaced only when its look changes.
    if (preview_) preview_->setParent(nullptr);
    groups_.clear();
    while (QLayoutItem* item = column_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (section_ == Section::settings) {
        auto* title = CardText::line("Settings", CardText::font(26, QFont::DemiBold), Brand::ink(dark_), false);
        title->setContentsMargins(0, 0, 0, 2);
        column_->addWidget(title);
        column_->addWidget(updatesCard());
        column_->addWidget(group("General", generalCard()));
        column_->addWidget(group("Listening", listeningCard()));
        column_->addWidget(group("Accuracy", accuracyCard()));
        column_->addWidget(group("Your data", yourDataCard()));
        column_->addWidget(movedPointer());
        column_->addStretch(1);
        showBuilt();
        return;
    }
    if (preview_) {
        preview_->takeDown();
        preview_->deleteLater();
        preview_ = nullptr;
    }
    if (section_ == Section::style) {
        column_->addWidget(group("Polish", {new PolishCard(PolishStore::window(), dark_)}));
        column_->addWidget(group("App by app", {new PolishAppsCard(PolishStore::window(), dark_)}));
        column_->addWidget(group("Punctuation engine", punctuationCard()));
        column_->addWidget(group("Text", textCard()));
        column_->addWidget(group("Per-app rules", appRulesCard()));
    } else if (section_ == Section::transforms) {
        column_->addWidget(group("As you type", typingHelpCard()));
    } else {
        column_->addWidget(group("Learning", learningCard()));
    }
    showBuilt();
}

void SettingsPane::showBuilt() {
    // Widgets added to a column already on screen would show only at the next turn of the loop.
    for (int i = 0; i < column_->count(); ++i)
        if (QWidget* w = column_->itemAt(i)->widget()) w->show();
}

}  // namespace murmelo
