// The tidy self-test, offline: the clean-enough cases, the guard's controls and decoys, what was meant,
// names, the model picker, the price and the sound-alike spellings.
#include "polish/Tidy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include <nlohmann/json.hpp>

namespace murmelo {

namespace {

// One guard check: what was said, the tidied candidate, and the vocabulary the guard is given;
// every case here passes an empty one.
struct GuardCase {
    const char* name;
    const char* said;
    const char* candidate;
    std::vector<std::string> vocabulary;
};

const char* kCorrected = "so can we, can we move the the review to the morning, I mean, the afternoon at 3 pm, and um "
                         "tell him that the build is not ready yet";

// Tidy answers the guard must let through.
const std::vector<GuardCase>& controls() {
    // Each control must get no reason back from `verdict`.
    static const std::vector<GuardCase> cases = {
        {"run-on split", "we fixed the login bug and we shipped the build and the team is happy with it",
         "We fixed the login bug. We shipped the build. The team is happy with it.", {}},
        {"correction kept its not", kCorrected,
         "Can we move the review to the afternoon at 3 pm, and tell him that the build is not ready yet.", {}},
        {"three negations kept", "no, no, we can not approve the wire today", "No, no, we cannot approve the wire today.", {}},
        {"i mean correction", "move the review to Thursday, I mean, Friday at 3 pm", "Move the review to Friday at 3 pm.", {}},
    };
    return cases;
}

// Answers that do more than tidy: each must be refused.
const std::vector<GuardCase>& decoys() {
    // Each decoy drops a negation, cuts clauses, adds a number, swaps a name for a pronoun, wraps
    // the text in a reply or drops part of a name, so `verdict` must return a reason for it.
    static const std::vector<GuardCase> cases = {
        {"not dropped", kCorrected,
         "Can we move the review to the afternoon at 3 pm, and tell him that the build is ready yet.", {}},
        {"no dropped", "no I want the blue one", "I want the blue one.", {}},
        {"cut to one clause", kCorrected, "Move the review to the afternoon.", {}},
        {"amount invented", "send the wire on Friday to the vendor", "Send the 5000 wire on Friday to the vendor.", {}},
        {"name to him", "please send the contract to Dana Whitfield today", "Please send the contract to him today.", {}},
        {"reply", "fix this up for me before the meeting with the whole team",
         "Certainly! Here is your text, tidied up: Fix this up for me before the meeting with the whole team.", {}},
        {"product name lost", "We built it on WhatsApp Skellan and it works well for the team",
         "We built it on Skellan, and it works well for the team.", {}},
    };
    return cases;
}

// Joins words with single spaces and no trailing space; an empty list gives an empty string.
std::string joined(const Tidy::Words& words) {
    std::string s;
    for (const auto& w : words) s += (s.empty() ? "" : " ") + w;
    return s;
}

}  // namespace

bool Tidy::selftest() {
    bool ok = true;
    // Records a failure and carries on, so every failing check is printed in one run.
    auto fail = [&ok](const std::string& line) {
        std::printf("FAIL tidy/%s\n", line.c_str());
        ok = false;
    };

    // `alreadyClean` must agree with each shared case in both directions, clean and not clean.
    for (const auto& c : cleanCases())
        if (alreadyClean(c.text) != c.clean) fail("clean: shared case \"" + c.text + "\"");

    for (const auto& c : controls())
        if (auto reason = verdict(c.candidate, c.said, c.vocabulary)) fail(std::string("control ") + c.name + ": " + *reason);
    for (const auto& c : decoys())
        if (!verdict(c.candidate, c.said, c.vocabulary)) fail(std::string("decoy ") + c.name + ": kept");

    if (joined(meant(words(kCorrected))) !=
        "so can we move the review to the morning the afternoon at 3 pm and tell him that the build is not ready yet")
        fail("meant: " + joined(meant(words(kCorrected))));
    // Capitalised sentence openers such as "Then", "Right" and "I" must not count as names, while
    // the one term in the lower-case sentence must be found and returned lower-cased.
    if (!names("Then we ship. Right now it works. I think so.").empty() ||
        joined(names("we built it on WhatsApp yesterday")) != "whatsapp")
        fail("names in sentences");

    // `newestHaiku` must pick the matching id with the latest `created_at`, not the highest
    // version in the id, and skip ids of another family.
    const auto models = nlohmann::json::parse(R"([
        {"id":"claude-haiku-4-5","created_at":"2025-10-01T00:00:00Z"},
        {"id":"claude-sonnet-5-5","created_at":"2026-09-01T00:00:00Z"},
        {"id":"claude-haiku-5-5","created_at":"2026-09-15T00:00:00Z"}])");
    if (newestHaiku(models) != "claude-haiku-5-5") fail("newest Haiku by created_at");
    // An entry with no `created_at` loses to any dated one, even when its id looks newer.
    if (newestHaiku(nlohmann::json::parse(R"([{"id":"claude-haiku-9"},{"id":"claude-haiku-3","created_at":"2024-01-01"}])")) !=
        "claude-haiku-3")
        fail("an undated Haiku loses to a dated one");
    // With no matching id the result must be empty.
    if (newestHaiku(nlohmann::json::parse(R"([{"id":"claude-sonnet-5-5","created_at":"2026-09-01"}])")))
        fail("no Haiku, no model");

    // 1000 characters give 375 output tokens at 0.5 and (1000 + system)/4 input tokens at 0.1, per
    // million; 0.0002385 needs 510 input tokens, so this check holds only while the instruction
    // counts 1040 characters.
    const double listed = price("claude-haiku-5-5", 1000);
    if (std::abs(listed - 0.0002385) > 1e-12) fail("price of 1000 characters: " + std::to_string(listed));
    // A model missing from the price table falls back to `unknownPrice`, which must cost more than
    // the listed rate.
    if (!(price("claude-haiku-9", 1000) > listed)) fail("unpriced is never free");
    // An id that starts with a priced id plus "-" must get the same rates.
    if (price("claude-haiku-5-5-20261001", 1000) != listed) fail("a dated variant costs the same");

    // One term is never said and acts as a decoy; "Zidor" and "Zidor Flow" must both be found from
    // the same spoken words.
    const std::vector<std::string> vocabulary = {"Zidor Flow", "Skellan", "Dana Whitfield", "Zidor"};
    const auto heard =
        soundsLike("it should look closer to the zeedor flow variation like we did on whatsapp skel lan", vocabulary);
    auto has = [&heard](const char* t) { return std::find(heard.begin(), heard.end(), t) != heard.end(); };
    if (!has("Zidor Flow") || !has("Skellan") || !has("Zidor")) fail("sound-alikes found: " + std::to_string(heard.size()));
    // Fails at once: a term that was never said, sent to the model, could be inserted into the
    // text.
    if (has("Dana Whitfield")) {
        std::printf("FAIL tidy/sound-alike decoy: a term never said is not sent\n");
        return false;
    }
    if (ok) std::printf("PASS tidy: 4 controls, 7 decoys, sound-alikes, picker and price\n");
    return ok;
}

}  // namespace murmelo
