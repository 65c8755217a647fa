/*
 * Keeps a JSON ledger of prepaid credit: purchases reset it, charges add to what was spent, and
 * crossing 20 % or 5 % left raises one warning each. Every read-change-write runs under one
 * process-wide mutex. Notifications go out on the main run loop after the lock is released, and
 * only for the default ledger file.
 */
#include "speech/CloudCredits.h"

#include "core/IsoJson.h"
#include "core/NumberText.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/HttpConfig.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "speech/CloudSpeechPause.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <mutex>

namespace murmelo {

namespace {

// A function-local static, so the mutex exists before the first charge from any thread. It
// serialises load, change and save, so two charges never both start from the same `spent`.
std::mutex& ledgerLock() {
    static std::mutex m;
    return m;
}

bool has(const std::vector<int>& marks, int mark) { return std::find(marks.begin(), marks.end(), mark) != marks.end(); }

void post(const char* name, nlohmann::json userInfo = nullptr) {
    // The name is copied into a std::string so the posted closure owns its text. Observers always
    // hear it on the main run loop, whichever thread charged.
    platform::RunLoop::main().post([name = std::string(name), userInfo] {
        platform::NotificationCenter::defaultCenter().post(name, {}, userInfo);
    });
}

std::string monthDay(double secondsSince1970) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString("MMM d"), icu::Locale::getDefault(), status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString text;
    // ICU takes dates in milliseconds, hence the factor of 1000.
    format.format(secondsSince1970 * 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

// `left` never goes below zero, even when spending has run past what was added.
double CloudCredits::left() const { return std::max(added - spent, 0.0); }
double CloudCredits::hoursLeft() const { return left() / dollarsPerHour; }

std::string CloudCredits::url() { return platform::Paths::join(platform::Paths::murmeloDir(), "cloud-credits.json"); }

std::optional<std::string> CloudCredits::billingURL() {
    return platform::HttpConfig::url(platform::HttpConfig::Service::billing, billingPath);
}

CloudCredits CloudCredits::load(const std::string& file) {
    const auto text = platform::Files::read(file);
    if (!text) return {};
    const auto doc = IsoJson::decode(*text);
    if (!doc || !doc->is_object()) return {};
    const auto added = doc->find("added");
    const auto spent = doc->find("spent");
    const auto warned = doc->find("warned");
    if (added == doc->end() || !added->is_number() || spent == doc->end() || !spent->is_number() ||
        warned == doc->end() || !warned->is_array())
        return {};
    CloudCredits c;
    c.added = added->get<double>();
    c.spent = spent->get<double>();
    for (const auto& w : *warned) {
        // One non-integer mark makes the whole ledger undecodable, and load returns an empty
        // record.
        if (!w.is_number_integer()) return {};
        c.warned.push_back(w.get<int>());
    }
    if (const auto since = doc->find("since"); since != doc->end()) {
        c.since = IsoJson::dateFrom(*since);
        // An absent "since" is allowed; only one that is present but unreadable rejects the
        // record.
        if (!c.since) return {};  // a date that does not read makes the record undecodable
    }
    return c;
}

void CloudCredits::save(const std::string& file) const {
    nlohmann::json doc = {{"added", added}, {"spent", spent}, {"warned", warned}};
    if (since) doc["since"] = IsoJson::dateValue(*since);
    platform::Files::makeDirs(platform::Paths::parent(file));
    platform::Files::atomicWrite(file, IsoJson::encode(doc), 0600);
    platform::Files::setMode(file, 0600);
}

std::optional<int> CloudCredits::crossed(const CloudCredits& l) {
    if (l.added <= 0) return std::nullopt;
    // Percent left, e.g. added 10, spent 8.1 gives 1.9 / 10 × 100 = 19, which crosses 20. The 5 %
    // mark is tested first, so a single large charge reports the lower mark.
    const double p = std::max(l.added - l.spent, 0.0) / l.added * 100.0;
    if (p <= 5 && !has(l.warned, 5)) return 5;
    if (p <= 20 && !has(l.warned, 20)) return 20;
    return std::nullopt;
}

void CloudCredits::charge(double dollars, const std::string& file) {
    std::optional<int> mark;
    double leftNow = 0;
    {
        std::lock_guard<std::mutex> hold(ledgerLock());
        CloudCredits l = load(file);
        // With no purchase recorded, nothing is charged and the file is not written.
        if (l.added <= 0) return;
        // `spent` is clamped at zero, so a refund larger than all spending cannot turn it
        // negative.
        l.spent = std::max(l.spent + dollars, 0.0);
        // Refunds never raise a warning and never clear one already given.
        if (dollars > 0) {
            mark = crossed(l);
            if (mark) {
                l.warned.push_back(*mark);
                // When 5 % is crossed before 20 % was ever warned, 20 is recorded too. Without it,
                // `crossed` would return 20 on the very next charge.
                if (*mark == 5 && !has(l.warned, 20)) l.warned.push_back(20);
            }
        }
        l.save(file);
        leftNow = l.left();
    }
    // The self-test's temporary ledgers stay silent.
    if (file != url()) return;
    post(changed);
    if (mark) post(alert, {{"percent", *mark}, {"left", leftNow}});
}

void CloudCredits::recordPurchase(double dollars, double now, const std::string& file) {
    if (!(dollars > 0)) return;
    {
        std::lock_guard<std::mutex> hold(ledgerLock());
        const CloudCredits old = load(file);
        CloudCredits l;
        // A default-constructed ledger is built, so `spent` and `warned` start empty. Only the
        // unspent remainder is carried over: 0.7 left plus a purchase of 10 gives `added` 10.7.
        l.added = dollars + std::max(old.added - old.spent, 0.0);
        l.since = now;
        l.save(file);
    }
    if (file != url()) return;
    CloudSpeech::resume();
    post(changed);
}

void CloudCredits::refused() { post(alert, {{"percent", 0}, {"left", 0.0}}); }

std::string CloudCredits::line() const {
    if (!(added > 0)) return "No credit purchase recorded yet. Record what you add so Murmelo can count it down.";
    const std::string date = since ? " " + monthDay(*since) : std::string();
    const double r = added - spent;
    std::string time;
    if (r < 0) {
        // Overspending shows zero minutes, not a negative time.
        time = NumberText::printed("about %.0f minutes of talking", 0.0);
    } else {
        const double h = r / dollarsPerHour;
        // Below one hour, minutes are shown, e.g. $0.18 left at 0.36 per hour is 0.5 h, printed as
        // "about 30 minutes".
        time = h >= 1 ? NumberText::printed("about %.0f hours of talking", h) : NumberText::printed("about %.0f minutes of talking", h * 60);
    }
    return NumberText::printed("$%.2f added", added) + date + " \u00B7 " + NumberText::printed("$%.2f used by Murmelo", spent) + " \u00B7 " +
           NumberText::printed("about $%.2f left, ", std::max(r, 0.0)) + time;
}

bool CloudCredits::selftest() {
    const std::string file =
        platform::Paths::join(platform::Paths::temporaryDirectory(), "murmelo-credits-" + platform::Crypto::uuidString() + ".json");
    std::vector<std::string> failed;
    auto check = [&](const char* name, bool ok) {
        if (!ok) failed.push_back(name);
    };
    auto near = [](double a, double b) { return std::fabs(a - b) < 0.0001; };
    // The test traces added 10. Spending 7.9 leaves 21 %, which stays quiet. Another 0.2 leaves 19
    // % and warns 20. Then 0.1 leaves 18 % with no repeat. Then 1.4 leaves 4 % and warns 5. A
    // refund of 0.3 leaves 0.7.
    const double now = 1'800'000'000.0;

    check("no-purchase-no-warning", !crossed(load(file)).has_value());
    recordPurchase(10, now, file);
    auto l = load(file);
    check("purchase-recorded", near(l.added, 10) && l.spent == 0 && near(l.left(), 10) && l.warned.empty());
    charge(7.9, file);
    l = load(file);
    check("above-20-percent-quiet", l.warned.empty());
    charge(0.2, file);
    l = load(file);
    check("20-percent-warns-once", l.warned == std::vector<int>{20});
    charge(0.1, file);
    l = load(file);
    check("20-percent-not-repeated", l.warned == std::vector<int>{20});
    charge(1.4, file);
    l = load(file);
    check("5-percent-warns", l.warned == std::vector<int>({20, 5}));
    charge(-0.3, file);
    l = load(file);
    check("a-refund-gives-back", near(l.left(), 0.7) && l.warned == std::vector<int>({20, 5}));
    recordPurchase(10, now + 60, file);
    l = load(file);
    check("new-purchase-carries-what-was-left",
          near(l.added, 10.7) && l.spent == 0 && l.warned.empty() && l.since == now + 60);
    platform::Files::remove(file);

    if (failed.empty()) {
        std::cout << "PASS credits: purchase recorded, counted down, warns once at 20% and 5%, refunds, carries over"
                  << std::endl;
        return true;
    }
    for (const auto& f : failed) std::cout << "FAIL credits/" << f << std::endl;
    std::cout << "FAIL credits" << std::endl;
    return false;
}

}  // namespace murmelo
