/*
 * Builds the self-test's check tables for the pane vocabulary, titles, style, skins, key rule,
 * copy and contrast guard; all() joins them with the placement, relaunch, payload, glass, yield
 * and churn groups in one fixed order. Each function returns named pass or fail results and throws
 * nothing away, so a failing row names its own case. The key, contrast and decoy checks change
 * process-wide state (VoiceOver, the current event, the blend fraction) and put the saved values
 * back when done: KeyScene does it by its destructor, contrastUnderDecoy by hand.
 */
#include "draghelper/QMDragHelperChecks.h"

#include "draghelper/QMDragHelperContrast.h"
#include "draghelper/QMDragHelperModel.h"
#include "draghelper/QMDragHelperPanel.h"
#include "draghelper/QMPermissionDragHelper.h"
#include "platform/LocalEvents.h"
#include "platform/System.h"

#include <cmath>
#include <utility>

namespace murmelo::QMDragHelperChecks {

namespace {
using Helper = QMPermissionDragHelper;
using platform::AppEventType;
using platform::Color;

// Counts UTF-8 code points by counting every byte that is not a continuation byte (10xxxxxx), so a
// three-byte character such as the em dash counts once; the 92-character bound below depends on
// this, not on byte length.
size_t codePoints(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}
// An empty part always matches, since find of an empty string returns 0.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Holds the VoiceOver state and the current event of the application as they were.
class KeyScene {
public:
    // Captures both values before the check changes them, so the check may set them freely inside
    // the scope.
    KeyScene() : voiceOver_(platform::System::voiceOverEnabled()), event_(platform::LocalEvents::currentEvent()) {}
    // Restores both on scope exit, including when the scope is left by an exception.
    ~KeyScene() {
        platform::System::setVoiceOverEnabled(voiceOver_);
        platform::LocalEvents::setCurrentEvent(event_);
    }
    // Copying is refused so the saved state can be restored only once.
    KeyScene(const KeyScene&) = delete;
    KeyScene& operator=(const KeyScene&) = delete;

private:
    bool voiceOver_;
    std::optional<platform::LocalEvents::CurrentEvent> event_;
};
}  // namespace

// Round-trips every pane through its settings URL, then builds three other privacy anchors on the
// same prefix; each of those must map to no pane, so the parser cannot accept any anchor that
// merely starts correctly.
std::vector<Check> panes() {
    std::vector<Check> out;
    for (Helper::Pane pane : allCases<Helper::Pane>())
        out.push_back({"panes", rawValue(pane) + " from its own URL",
                       Helper::paneForSettingsURL(Helper::settingsURL(pane)) == pane});
    for (const char* other : {"Privacy_Microphone", "Privacy_Camera", "Privacy_Automation"})
        out.push_back({"panes", std::string(other) + " gives no pane",
                       !Helper::paneForSettingsURL(std::string(Helper::settingsURLPrefix) + other)});
    return out;
}

// The same pane is expected to carry a different title on OS major 26 and 27.
std::vector<Check> titles() {
    return {
        {"titles", "Accessibility at 26", Helper::title(Helper::Pane::accessibility, 26) == "Accessibility"},
        {"titles", "Device Control and Data Access at 27",
         Helper::title(Helper::Pane::accessibility, 27) == "Device Control and Data Access"},
    };
}

// The table asserts that an explicit style wins over the setting, and that without one only the
// setting "card" gives card; an unknown setting or none gives glass.
std::vector<Check> style() {
    using S = Helper::Style;
    return {
        {"style", "no style and \"card\" give card", Helper::resolvedStyle(std::nullopt, "card") == S::card},
        {"style", "no style and \"neon\" give glass", Helper::resolvedStyle(std::nullopt, "neon") == S::glass},
        {"style", "no style and no setting give glass", Helper::resolvedStyle(std::nullopt, std::nullopt) == S::glass},
        {"style", "card and \"glass\" give card", Helper::resolvedStyle(S::card, "glass") == S::card},
    };
}

// Folds four conditions into one flag: exactly two identifiers, each mapping to ternwick, and
// ternwick's corner scale, always-dark flag and ground colour; any one failing fails the single
// check, without saying which.
std::vector<Check> skins() {
    const auto& ids = Helper::remoteDesktopBundleIDs();
    bool both = ids.size() == 2;
    for (const auto& id : ids) both = both && Helper::Skin::forBundle(id) == Helper::Skin::ternwick;
    const Helper::Skin t = Helper::Skin::ternwick;
    both = both && t.cornerScale == 0.7 && t.alwaysDark && t.groundHex == 0x15171Fu;
    return {
        {"skins", "both remote-desktop identifiers give ternwick", both},
        {"skins", "com.example.x gives standard", Helper::Skin::forBundle("com.example.x") == Helper::Skin::standard},
        {"skins", "no identifier gives standard", Helper::Skin::forBundle(std::nullopt) == Helper::Skin::standard},
    };
}

// Asks the pure rule allowsKey(event, voiceOver) directly for each row: with VoiceOver off only a
// left mouse-down on the panel is taken; with it on, any event or none is taken.
std::vector<Check> key() {
    using P = QMDragHelperPanel;
    std::vector<Check> out = {
        {"key", "no event, VoiceOver off: refused", !P::allowsKey(std::nullopt, false)},
        {"key", "key-down at another window: refused", !P::allowsKey(P::KeyEvent{AppEventType::keyDown, false}, false)},
        {"key", "mouse moved over the panel: refused", !P::allowsKey(P::KeyEvent{AppEventType::mouseMoved, true}, false)},
        {"key", "left mouse-down on the panel: taken", P::allowsKey(P::KeyEvent{AppEventType::leftMouseDown, true}, false)},
        {"key", "VoiceOver on: taken", P::allowsKey(std::nullopt, true) &&
                                            P::allowsKey(P::KeyEvent{AppEventType::mouseMoved, false}, true)},
    };
    // Then the same rule through a real panel, inside a scope so KeyScene restores state before
    // the result is recorded.
    bool refusedThenTaken = false;
    {
        KeyScene scene;
        // No current event and VoiceOver off: the first row of the table, so canBecomeKey must
        // refuse.
        platform::LocalEvents::setCurrentEvent(std::nullopt);
        platform::System::setVoiceOverEnabled(false);
        // The panel's own answer, asked the way making it key asks it: actually making it key would
        // take the keyboard from whoever is at the Mac while the self-test runs.
        QMDragHelperPanel panel({0, 0, 380, 84}, platform::WindowStyle::nonactivatingPanel);
        const bool refused = !panel.canBecomeKey();
        // The same panel asked again after VoiceOver is turned on must accept; both answers must
        // hold for the check to pass.
        platform::System::setVoiceOverEnabled(true);
        refusedThenTaken = refused && panel.canBecomeKey();
    }
    out.push_back({"key", "a real panel with no current event refuses key until VoiceOver is on", refusedThenTaken});
    return out;
}

// For every pane, mode and grant state builds one model and records four checks, then the length
// bound and the spoken plus-button rule.
std::vector<Check> copy() {
    std::vector<Check> out;
    const std::string app = "Example";
    const std::string emDash = "\u2014";
    // The pane title comes from the running OS major version, so the headline checks follow
    // whatever naming this machine uses.
    const int major = platform::System::osVersion().major;
    // The accent callback ignores its argument and always returns the system accent; the copy
    // checks do not depend on colour.
    auto accent = [](bool) { return Color::controlAccent(); };
    for (Helper::Pane pane : allCases<Helper::Pane>())
        for (Helper::Mode mode : allCases<Helper::Mode>())
            for (bool granted : {false, true}) {
                const std::string paneTitle = Helper::title(pane, major);
                QMDragHelperModel model(app, paneTitle, mode, "/Applications/Example.app", Helper::Skin::standard, accent);
                model.setGranted(granted);
                const std::string head = model.headline(), glass = model.glassLine(),
                                  spoken = model.accessibilityHeadline();
                const std::string label =
                    rawValue(pane) + " " + rawValue(mode) + (granted ? " granted" : " waiting") + ": ";
                out.push_back({"copy", label + "headline names the app", has(head, app)});
                out.push_back({"copy", label + "headline names the pane", has(head, paneTitle)});
                out.push_back({"copy", label + "glass line names the pane", has(glass, paneTitle)});
                // The em dash is searched in the headline, the glass line and the spoken headline
                // alike.
                out.push_back({"copy", label + "no em dash",
                               !has(head, emDash) && !has(glass, emDash) && !has(spoken, emDash)});
            }
    {
        // The longest case: a twenty-character app name, the longer title and the not-in-list
        // mode, measured in code points.
        QMDragHelperModel model("Twenty Character App", "Device Control and Data Access", Helper::Mode::notInList,
                                "/Applications/Example.app", Helper::Skin::standard, accent);
        out.push_back({"copy", "the longest not-listed headline is at most 92 characters",
                       codePoints(model.headline()) <= 92});
    }
    bool plus = true;
    // setGranted is never called on these models, and each mode's spoken headline must mention the
    // plus button.
    for (Helper::Mode mode : allCases<Helper::Mode>()) {
        QMDragHelperModel model(app, "Accessibility", mode, "/Applications/Example.app", Helper::Skin::standard, accent);
        plus = plus && has(model.accessibilityHeadline(), "plus button");
    }
    out.push_back({"copy", "the spoken headline names the plus button while waiting", plus});
    return out;
}

std::vector<Check> contrast() {
    namespace C = QMDragHelperContrast;
    std::vector<Check> out;
    // A case passes only if the colour starts below 3:1 against the ground and reaches at least
    // 3:1 after the guard, so a colour that was already fine cannot pass it.
    auto fixed = [](const Color& c, bool dark) {
        const double before = C::ratio(c, C::ground(dark));
        const double after = C::ratio(C::legibleNS(c, dark), C::ground(dark));
        return before < 3 && after >= 3;
    };
    out.push_back({"contrast", "navy on dark reaches 3:1", fixed(Color::sRGB(0.1, 0.1, 0.3), true)});
    out.push_back({"contrast", "pale yellow on light reaches 3:1", fixed(Color::sRGB(1.0, 0.96, 0.62), false)});
    // Both accents already clear 3:1 on their ground, so the guard must return them at the first
    // test; equality also requires the sRGB conversion to give back an equal colour.
    const Color sky = Color::sRGB(0.49, 0.77, 1.0), blue = Color::sRGB(0.04, 0.37, 0.75);
    out.push_back({"contrast", "accents that contrast enough come back unchanged",
                   C::legibleNS(sky, true) == sky && C::legibleNS(blue, false) == blue});
    const Color white = Color::white(1), black = Color::white(0), grey = Color::sRGB(0.3, 0.5, 0.7);
    // White against black is (1 + 0.05) / (0 + 0.05) = 21; symmetry is exact because ratio takes
    // max and min of the same two luminances.
    out.push_back({"contrast", "ratio: itself 1, white and black 21, symmetric",
                   std::abs(C::ratio(grey, grey) - 1) < 1e-12 && std::abs(C::ratio(white, black) - 21) < 1e-9 &&
                       C::ratio(grey, black) == C::ratio(black, grey)});
    const Color edge = Color::sRGB(0.35, 0.3, 0.25);
    // Passing the colour's own ratio as the minimum makes the first test ratio >= minimum true at
    // k = 0, so no blend may run.
    out.push_back({"contrast", "a colour exactly at the minimum is not blended",
                   C::legibleNS(edge, true, C::ratio(edge, C::ground(true))) == edge});
    const Color pattern = Color::pattern("stripes");
    // If the pattern has no sRGB form its luminance counts 0, and against the light ground (about
    // 0.94) the ratio is about (0.94 + 0.05) / 0.05 ≈ 19.8, so it is returned as given.
    out.push_back({"contrast", "a pattern colour on light comes back unchanged", C::legibleNS(pattern, false) == pattern});
    return out;
}

// Runs the contrast checks with a fraction that never moves the colour; the header requires at
// least one of them to fail, proving the checks can see a broken guard.
std::vector<Check> contrastUnderDecoy() {
    auto& fraction = QMDragHelperContrast::blendFraction();
    // Kept by value so the shared rule can be put back after the run.
    const auto kept = fraction;
    fraction = [](int) { return 0.0; };
    auto out = contrast();
    fraction = kept;
    return out;
}

std::vector<Check> all() {
    std::vector<Check> out;
    // Move iterators carry each check's strings across without copying them.
    for (auto group : {placement, panes, titles, relaunch, payload, style, skins, glass, copy, contrast, yield, churn, key}) {
        auto part = group();
        out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    return out;
}

}  // namespace murmelo::QMDragHelperChecks
