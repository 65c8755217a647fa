/*
 * Builds the lines of the wizard's decision log and appends them. line() assembles one JSON object
 * from the decision text cut to decisionCharacterLimit grapheme clusters, the readings, build and
 * path facts, and several elapsed-second counters; one of these comes from buildFirstSeen's date,
 * cached once per process. append() checks the run kind and the writer kind, then hands the
 * finished text to the serial queue. There the file is read, checked for UTF-8, trimmed to
 * decisionFileKeepLines lines and rewritten atomically with mode 0600. resetForTests flushes that
 * queue before it forgets the cached date.
 */
#include "permissions/QMDecisionFile.h"

#include "core/IsoJson.h"
#include "permissions/QMForcedWindowSwitch.h"
#include "permissions/QMPermissionState.h"
#include "permissions/QMWizardConfiguration.h"
#include "permissions/QMSurvivalCore.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/MacFiles.h"
#include "platform/Paths.h"
#include "platform/ProcessInfo.h"
#include "platform/RunningApplication.h"
#include "platform/SerialQueue.h"

#include <nlohmann/json.hpp>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>
#include <mutex>

namespace murmelo::QMDecisionFile {
namespace {

// Guards firstSeen, so concurrent first calls to buildFirstSeen settle on one date.
std::mutex& firstSeenMutex() {
    static std::mutex m;
    return m;
}
std::optional<double>& firstSeen() {
    static std::optional<double> d;
    return d;
}

// Whole seconds, truncated toward zero, as a JSON integer.
nlohmann::json wholeSeconds(double seconds) {
    // NaN and infinity cannot become integers, so they give 0; otherwise 12.9 gives 12 and -3.7
    // gives -3.
    if (!std::isfinite(seconds)) return 0;
    return static_cast<int64_t>(std::trunc(seconds));
}

bool validUTF8(const std::string& text) {
    // With its default error handler, nlohmann's dump throws on a string that is not valid UTF-8,
    // so a throw here marks the text as invalid.
    try {
        (void)nlohmann::json(text).dump();
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

}  // namespace

std::string url() {
    return platform::Paths::join(platform::Paths::parent(QMPermissionState::fileURL()), "permission-decisions.jsonl");
}

platform::SerialQueue& queue() {
    // A function-local static, created on first use and shared by every caller, so queued writes
    // run in the order they were queued.
    static platform::SerialQueue q("QMDecisionFile");
    return q;
}

std::string buildFirstSeenKey() {
    // The key includes the product slug and CFBundleVersion, so each new build version starts its
    // own first-seen date.
    return "QMPermissionWizard.buildFirstSeen." + QMWizardConfiguration::product().slug + "." +
           platform::Bundle::info("CFBundleVersion").value_or("?");
}

bool thisCopyMayStore() {
    const std::string bundlePath = platform::Bundle::bundlePath();
    return QMSurvivalCore::writerKind(bundlePath, platform::MacFiles::resolvingLinks(bundlePath),
                                      platform::ProcessInfo::arguments(),
                                      platform::Paths::home()) == QMSurvivalCore::WriterKind::installed;
}

double buildFirstSeen() {
    std::lock_guard<std::mutex> g(firstSeenMutex());
    if (firstSeen()) return *firstSeen();
    const std::string key = buildFirstSeenKey();
    // Stored as a floating-point number; an integer another writer left counts too, anything else is absent.
    std::optional<double> stored = qmStore().real(key);
    if (!stored)
        if (auto whole = qmStore().integer(key)) stored = static_cast<double>(*whole);
    // Zero or a negative value counts as absent, so a stored 0 is replaced by the current time.
    if (stored && *stored > 0) {
        firstSeen() = *stored;
    } else {
        // A copy that may not store keeps this date only for its own process; the next process
        // computes a new one.
        firstSeen() = platform::Clock::now();
        if (thisCopyMayStore()) qmStore().setReal(key, *firstSeen());
    }
    return *firstSeen();
}

bool mayLogDecision(const std::string& bundlePath, const std::optional<std::string>& resolvedPath,
                    const std::vector<std::string>& arguments, const std::string& homeDir) {
    const auto kind = QMSurvivalCore::writerKind(bundlePath, resolvedPath, arguments, homeDir);
    return kind == QMSurvivalCore::WriterKind::installed || kind == QMSurvivalCore::WriterKind::other;
}

std::optional<std::string> prefixCharacters(const std::string& text, size_t limit) {
    // Checked first because ICU's fromUTF8 would quietly substitute replacement characters for bad
    // bytes instead of failing.
    if (!validUTF8(text)) return std::nullopt;
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) return std::nullopt;
    it->setText(u);
    int32_t end = it->first();
    // Steps forward up to `limit` cluster boundaries. Reaching DONE first means the text has at
    // most `limit` clusters, so it is returned whole. With limit 2, "abc" stops at boundary 2,
    // which is below the length 3, so "ab" is returned.
    for (size_t n = 0; n < limit; ++n) {
        const int32_t next = it->next();
        if (next == icu::BreakIterator::DONE) return text;
        end = next;
    }
    // Boundaries count UTF-16 units, not bytes, so the cut is taken on the UnicodeString and
    // converted back to UTF-8.
    if (end >= u.length()) return text;
    std::string out;
    u.tempSubString(0, end).toUTF8String(out);
    return out;
}

std::optional<std::string> line(const std::string& decision, const std::map<std::string, bool>& readings) {
    const auto cut = prefixCharacters(decision, decisionCharacterLimit);
    if (!cut) return std::nullopt;
    const std::string bundlePath = platform::Bundle::bundlePath();
    const double now = platform::Clock::now();
    const auto& held = QMPermissionState::storedHeldOnce();
    nlohmann::json readingsObject = nlohmann::json::object();
    // The readings come from a std::map, so they arrive already in key order.
    for (const auto& [id, on] : readings) readingsObject[id] = on;
    // nlohmann keeps object keys sorted, so the line comes out with its keys in ascending order.
    nlohmann::json object = {
        {"at", IsoJson::formatDate(now)},
        {"build", platform::Bundle::info("CFBundleShortVersionString").value_or("?") + " (" +
                      platform::Bundle::info("CFBundleVersion").value_or("?") + ")"},
        {"path", bundlePath},
        {"writer_kind", rawValue(QMSurvivalCore::writerKind(bundlePath, std::nullopt, platform::ProcessInfo::arguments(),
                                                            platform::Paths::home()))},
        {"pid", platform::ProcessInfo::processIdentifier()},
        {"readings", readingsObject},
        {"held_once", std::vector<std::string>(held.begin(), held.end())},
        {"prior", QMWizardConfiguration::priorRecordReason()},
        {"decision", *cut},
    };
    // These fields appear only when their source has a value: a launch date, or the time since
    // login.
    if (const auto launched = platform::RunningApplication::current().launchDate)
        object["s_since_start"] = wholeSeconds(now - *launched);
    if (const auto sinceLogin = QMSurvivalCore::secondsSinceLogin(now)) object["s_since_login"] = wholeSeconds(*sinceLogin);
    // On the installed copy, this call may also store the first-seen date.
    object["s_since_build_first_seen"] = wholeSeconds(now - buildFirstSeen());
    object["s_uptime"] = wholeSeconds(platform::Clock::uptime());
    if (QMForcedWindowSwitch::isVM()) object["test_mac"] = true;
    try {
        return object.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a text that is not UTF-8 anywhere in the line
    }
}

void append(const std::string& decision, const std::map<std::string, bool>& readings) {
    // The cheap gates come first, so a run that will not log never builds the line.
    if (QMWizardConfiguration::isCLIQuestion()) return;
    if (QMPermissionState::fileURLOverride()) return;  // scratch runs and self-tests never log
    const std::string bundlePath = platform::Bundle::bundlePath();
    if (!mayLogDecision(bundlePath, platform::MacFiles::resolvingLinks(bundlePath), platform::ProcessInfo::arguments(),
                        platform::Paths::home()))
        return;
    // Built on the calling thread, so the timestamps, pid and readings describe the moment of the
    // call rather than the moment of the write.
    auto text = line(decision, readings);
    if (!text) return;
    const std::string path = url();
    queue().async([path, text = std::move(*text)] {
        auto existing = platform::Files::read(path);
        if (!existing && platform::Files::exists(path)) {
            // Replacing a file we cannot read would lose every line in it: keep it and lose only this one.
            platform::Log::line("QMDecisionFile: " + path + " cannot be read; the decision was not logged");
            return;
        }
        if (existing && !validUTF8(*existing)) {
            // Counted as empty, as the log allows, once its bytes are kept beside it; when they cannot be
            // (a full disk), the old log stays as it is and only this line is lost.
            const auto aside = platform::Files::copyAside(path, ".unreadable-", platform::Clock::now());
            if (!aside) {
                platform::Log::line("QMDecisionFile: " + path +
                                    " is not UTF-8 text and could not be copied aside; left it as it is and the "
                                    "decision was not logged");
                return;
            }
            platform::Files::setMode(*aside, 0600);
            platform::Log::line("QMDecisionFile: " + path + " is not UTF-8 text; kept it as " + *aside +
                                " and started a new one");
            // Dropping the old text makes the new file start from this line alone.
            existing.reset();
        }
        // The header's bound of the last 400 decisions is applied here through
        // decisionFileKeepLines.
        const std::string next = QMSurvivalCore::trimmed(existing.value_or(""), text, QMSurvivalCore::decisionFileKeepLines);
        // setMode runs only after a successful write.
        if (platform::Files::atomicWrite(path, next, 0600)) platform::Files::setMode(path, 0600);
    });
}

void resetForTests() {
    // Flushing first lets queued writes finish before the state is cleared, so a test starts with
    // nothing pending.
    queue().flush();
    std::lock_guard<std::mutex> g(firstSeenMutex());
    firstSeen().reset();
}

}  // namespace murmelo::QMDecisionFile
