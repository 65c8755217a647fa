/*
 * Registers global Option+digit hot keys for runnable transforms and routes each press back to the
 * main run loop. `reload` clears the previous keys, installs the event handler once and remembers
 * the list. It also starts a repeating timer on another application's bindings file, then
 * registers each runnable transform's digit unless that file or an earlier transform already
 * claims it. `handle` maps an event's index back to its transform through `byIndex_` and posts
 * `onFire`, guarded by a weak pointer to `alive_`. `stop` tears down keys, timer and handler.
 */
#include "transforms/TransformHotkeys.h"

#include "format/UnicodeText.h"
#include "platform/Files.h"
#include "platform/JsonText.h"
#include "platform/Paths.h"

#include <cstdio>
#include <iostream>

namespace murmelo {

namespace HK = platform::HotKeys;

TransformHotkeys& TransformHotkeys::shared() {
    // Made once and never destroyed: at exit the hot-key stand-in's own state may already be gone, and
    // a quitting app ends its keys through `stop()` while everything is still alive.
    static TransformHotkeys* instance = new TransformHotkeys();
    return *instance;
}

TransformHotkeys::TransformHotkeys() = default;

// Destruction goes through `stop`, so registrations, the timer and the handler never outlive the
// instance.
TransformHotkeys::~TransformHotkeys() { stop(); }

// Clearing `onFire` also silences presses already posted, because each posted closure checks
// `onFire` when it runs.
void TransformHotkeys::stop() {
    unregisterAll();
    if (watchTimer_) platform::RunLoop::main().cancel(*watchTimer_);
    watchTimer_.reset();
    if (handler_) HK::removeHandler(handler_);
    handler_ = 0;
    onFire = nullptr;
}

// Only the nine strings "1" to "9" resolve; "0", "", "10", " 1" and non-ASCII digits all give
// none.
std::optional<uint16_t> TransformHotkeys::keyCode(std::string_view key) {
    // The ANSI codes of the top-row digits: not in counting order from 5 on.
    static const std::map<std::string_view, uint16_t> codes = {{"1", 18}, {"2", 19}, {"3", 20}, {"4", 21}, {"5", 23},
                                                               {"6", 22}, {"7", 26}, {"8", 28}, {"9", 25}};
    const auto it = codes.find(key);
    if (it == codes.end()) return std::nullopt;
    return it->second;
}

// Reads the digits the other application binds to Option; invalid JSON, a missing "combinations"
// array or a non-object element all yield an empty set.
std::set<std::string> TransformHotkeys::ownedDigits(std::string_view json) {
    const auto j = platform::JsonText::parse(json);
    if (j.is_discarded() || !j.is_object() || !j.contains("combinations") || !j["combinations"].is_array()) return {};
    for (const auto& c : j["combinations"])
        if (!c.is_object()) return {};  // one element of another shape makes the list unusable
    std::set<std::string> out;
    for (const auto& c : j["combinations"]) {
        // An element without a string chord is skipped, unlike an element that is not an object,
        // which voids the whole list.
        if (!c.contains("chord") || !c["chord"].is_string()) continue;
        // Lower-casing makes "ALT+4" and "Option+2" match the lower-case modifier names.
        const std::string chord = unicode_text::lower(c["chord"].get<std::string>());
        std::vector<std::string> parts;
        size_t from = 0;
        // Splits on '+' and drops empty pieces, so "alt++5" becomes ["alt", "5"] and still counts.
        for (;;) {
            const size_t plus = chord.find('+', from);
            const std::string part = chord.substr(from, plus == std::string::npos ? std::string::npos : plus - from);
            if (!part.empty()) parts.push_back(part);
            if (plus == std::string::npos) break;
            from = plus + 1;
        }
        // Needs exactly two parts: "alt+shift+8" has three and is ignored, "cmd+7" has the wrong
        // modifier, and "alt+0" fails `keyCode`.
        if (parts.size() == 2 && (parts[0] == "alt" || parts[0] == "option" || parts[0] == "opt") && keyCode(parts[1]))
            out.insert(parts[1]);
    }
    return out;
}

std::string TransformHotkeys::tavelinBindingsURL() {
    return platform::Paths::join(platform::Paths::home(), "Library/Application Support/Tavelin/bindings.json");
}

// A missing or unreadable file gives an empty set, so every digit stays available.
std::set<std::string> TransformHotkeys::tavelinOwnedDigits(const std::optional<std::string>& path) {
    const auto text = platform::Files::read(path ? *path : tavelinBindingsURL());
    return text ? ownedDigits(*text) : std::set<std::string>{};
}

std::optional<double> TransformHotkeys::tavelinStampNow() { return platform::Files::modificationTime(tavelinBindingsURL()); }

// `nextIndex_` is not reset, so an index from an earlier registration never matches a new one in
// `byIndex_`.
void TransformHotkeys::unregisterAll() {
    for (const auto ref : refs_) HK::unregisterHotKey(ref);
    refs_.clear();
    byIndex_.clear();
}

// Installed once per instance; the handler captures `this` and stays until `stop` removes it.
void TransformHotkeys::installHandlerIfNeeded() {
    if (handler_) return;
    handler_ = HK::installApplicationHandler(HK::kEventClassKeyboard, HK::kEventHotKeyPressed,
                                             [this](const HK::HotKeyEvent& e) { return handle(e); });
}

// A foreign signature or an unknown index is reported as not handled, which leaves the event to
// other handlers.
int32_t TransformHotkeys::handle(const HK::HotKeyEvent& event) {
    if (!event.id || event.id->signature != signature) return HK::eventNotHandledErr;
    const auto it = byIndex_.find(event.id->id);
    if (it == byIndex_.end()) return HK::eventNotHandledErr;
    std::weak_ptr<int> alive = alive_;
    // The transform is copied into the closure, so a `reload` before the post runs still fires the
    // transform whose key was pressed.
    platform::RunLoop::main().post([this, alive, t = it->second] {
        if (alive.lock() && onFire) onFire(t);
    });
    return HK::noErr;
}

// Starts only one timer per instance. Each tick compares the file's modification time with the
// stored stamp, and on any change, including the file appearing or vanishing, it reloads the last
// list so the claimed digits are read again.
void TransformHotkeys::watchTavelin() {
    if (watchTimer_) return;
    tavelinStamp_ = tavelinStampNow();
    std::weak_ptr<int> alive = alive_;
    watchTimer_ = platform::RunLoop::main().addTimer(watchInterval, true, [this, alive] {
        if (!alive.lock()) return;
        const auto now = tavelinStampNow();
        if (now == tavelinStamp_) return;
        tavelinStamp_ = now;
        reload(lastTransforms_);
    });
}

// Keys are unregistered before new ones go in, so a reload never leaves two registrations for one
// digit.
void TransformHotkeys::reload(const std::vector<Transform>& transforms) {
    unregisterAll();
    installHandlerIfNeeded();
    lastTransforms_ = transforms;
    watchTavelin();
    lastTavelinOwned_ = tavelinOwnedDigits();
    std::set<std::string> taken = lastTavelinOwned_;
    for (const auto& t : transforms) {
        if (t.shortcutKey.empty() || !t.isRunnable()) continue;
        // The digit is reserved before registration, so the first transform with a digit wins, and
        // a later one with the same digit is skipped even if that registration fails.
        if (!taken.insert(t.shortcutKey).second) continue;
        const auto code = keyCode(t.shortcutKey);
        if (!code) continue;
        HK::HotKeyRef ref = 0;
        if (HK::registerHotKey(*code, HK::optionKey, {signature, nextIndex_}, 0, &ref) != HK::noErr) continue;
        byIndex_[nextIndex_] = t;
        refs_.push_back(ref);
        ++nextIndex_;
    }
}

// Prints one FAIL line per failed check and a closing summary, and returns whether every check
// passed.
bool TransformHotkeys::selftest() {
    bool ok = true;
    const auto check = [&](const std::string& name, bool passed, const std::string& detail = "") {
        if (passed) return;
        ok = false;
        std::cout << "FAIL transformhotkeys/" << name << (detail.empty() ? "" : ": " + detail) << "\n";
    };
    const auto got = [](std::optional<uint16_t> c) { return "got " + (c ? std::to_string(*c) : std::string("nil")); };
    check("five-is-23", keyCode("5") == uint16_t{23}, got(keyCode("5")));
    check("six-is-22", keyCode("6") == uint16_t{22}, got(keyCode("6")));
    check("nine-is-25", keyCode("9") == uint16_t{25}, got(keyCode("9")));
    // Decoy: the code of 1 plus the digit would give 5 the code of 6.
    check("the-naive-arithmetic-would-be-wrong", keyCode("5") != uint16_t(*keyCode("1") + 4));
    std::set<uint16_t> codes;
    for (int d = 1; d <= 9; ++d) {
        const auto c = keyCode(std::to_string(d));
        check("resolves/" + std::to_string(d), c.has_value());
        if (c) codes.insert(*c);
    }
    for (const std::string refused : {"0", "", "10", "a", " 1", "٣"}) {
        check("rejects/" + (refused.empty() ? std::string("empty") : refused), !keyCode(refused),
              "\"" + refused + "\" resolved to a key code");
    }
    check("codes-are-distinct", codes.size() == 9);
    char sig[32];
    std::snprintf(sig, sizeof sig, "got 0x%08X", signature);
    check("signature", signature == 0x6D6C7674u, sig);
    // Of these chords, 1 to 6 qualify; 7, 8 and 0 fail the rules, the numeric chord is skipped,
    // and the "keys" element has no chord.
    const auto owned = ownedDigits(
        R"({"combinations":[{"chord":"alt+1"},{"chord":"Option+2"},{"chord":"opt+3"},{"chord":"ALT+4"},{"chord":"alt++5"},)"
        R"({"chord":"option+6"},{"chord":"cmd+7"},{"chord":"alt+shift+8"},{"chord":"alt+0"},{"chord":9},{"keys":"alt+9"}],"x":1})");
    std::string digits;
    for (const auto& d : owned) digits += d;
    check("tavelin-owns-1-to-6", digits == "123456", "got " + digits);
    // Decoy: garbage and a list with an element of another shape own nothing.
    check("tavelin-garbage-owns-nothing", ownedDigits("{{not json").empty() &&
                                              ownedDigits(R"({"combinations":[{"chord":"alt+1"},7]})").empty());
    std::cout << (ok ? "PASS transformhotkeys: 9 digits resolve to distinct codes, the out-of-order pair is pinned, 2 "
                       "decoys caught, Tavelin's Option keys reserved"
                     : "FAIL transformhotkeys")
              << "\n";
    return ok;
}

}  // namespace murmelo
