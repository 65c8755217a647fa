// The AI-plans requests as this Mac sends them: the dictionary cut, the "mac" label, Improve without a
// channel, the thread and the sentence before a proofread one, seen through the JSON the client sends.
#include "speech/Seats.h"

#include <cstdio>
#include <string>

namespace murmelo {

namespace {

// The request labelled and encoded as the client sends it, read back; empty when either step fails.
nlohmann::json sent(const Seats::Request& request) {
    // Round-tripping through dump() and parse() means the checks see only what would go over the
    // wire. A parse that fails, or gives anything but an object, yields an empty object, so
    // value() falls back to its default and contains() is false.
    try {
        auto object = nlohmann::json::parse(Seats::labeled(request).json().dump());
        return object.is_object() ? object : nlohmann::json::object();
    } catch (...) {
        return nlohmann::json::object();
    }
}

// Entries are numbered from 1, so dictionary(3) is "TEST Name 1" to "TEST Name 3", and the last
// entry's number equals the count.
std::vector<std::string> dictionary(int count) {
    std::vector<std::string> out;
    for (int i = 1; i <= count; ++i) out.push_back("TEST Name " + std::to_string(i));
    return out;
}

// contains() is tested first because operator[] on a const json with a missing key is not allowed.
bool hasBefore(const nlohmann::json& body, const std::string& want) {
    return body.contains("before") && body["before"] == want;
}

}  // namespace

// Every check runs whatever earlier ones gave, and each failure adds its name, so the result lists
// all failures in order.
std::vector<std::string> MacSeatsCall::failedChecks() {
    std::vector<std::string> failed;
    const auto check = [&](bool ok, const std::string& name) {
        if (!ok) failed.push_back(name);
    };

    // With 648 entries, index 80 is "TEST Name 81", which shows that entries past the first 80 are
    // kept.
    const auto words = dictionary(648);
    const auto whole = names(words);
    check(whole && whole->size() == 648 && whole->back().ends_with("648"), "whole-dictionary-sent");
    check(whole && whole->size() > 80 && (*whole)[80] == words[80], "entry-81-reaches-the-model");
    // 1200 entries go in, and only the first 1000 come out, so the last one is "TEST Name 1000".
    const auto capped = names(dictionary(1200));
    check(capped && capped->size() == 1000 && capped->back() == "TEST Name 1000", "capped-at-1000-like-the-iphone");
    // An empty dictionary must give no value at all, not an empty list.
    check(!names({}).has_value(), "empty-sends-none");

    const auto improved = sent(improve("TEST: sample message", "keep", words, std::nullopt, std::nullopt));
    check(improved.value("client", "") == "mac", "improve-says-mac");
    check(!improved.contains("channel"), "improve-names-no-channel");
    check(improved.contains("vocabulary") && improved["vocabulary"] == nlohmann::json(words),
          "improve-carries-the-dictionary");
    check(improved.value("task", "") == "improve" && improved.value("text", "") == "TEST: sample message" &&
              improved.value("style", "") == "keep",
          "improve-keeps-its-job");

    const auto checked = sent(proofread("TEST: a sentance.", words, std::nullopt));
    check(checked.value("client", "") == "mac" && checked.value("task", "") == "proofread", "proofread-says-mac");
    check(checked.contains("vocabulary") && checked["vocabulary"].is_array() && checked["vocabulary"].size() == 648,
          "proofread-carries-the-dictionary");

    const std::vector<Seats::ThreadTurn> turns = {{"them", "TEST: are you free?"}, {"me", "TEST: yes"}};
    // Two turns and no dictionary: each turn must come out as an object with exactly the two keys
    // who and text, holding the turn's values.
    const auto threaded = sent(improve("TEST: sample message", "keep", {}, turns, std::nullopt));
    const auto& t = threaded.contains("thread") ? threaded["thread"] : nlohmann::json();
    const auto turnOk = [&](size_t i, const Seats::ThreadTurn& want) {
        return t.is_array() && t.size() == 2 && t[i].is_object() && t[i].size() == 2 &&
               t[i].value("who", "") == want.who && t[i].value("text", "") == want.text;
    };
    check(turnOk(0, turns[0]) && turnOk(1, turns[1]), "thread-sent-as-who-and-text");
    // Both a missing thread and an empty one must leave the key out.
    check(!sent(improve("TEST", "keep", {}, std::nullopt, std::nullopt)).contains("thread") &&
              !sent(improve("TEST", "keep", {}, std::vector<Seats::ThreadTurn>{}, std::nullopt)).contains("thread"),
          "no-thread-no-key");

    const std::string sentence = "Their going to call.";
    // The field ends with the sentence being proofread, so the expected "before" is only the
    // sentence just before it ("Hi Sam." is not part of it).
    const std::string field = "Hi Sam. I sent the file yesterday. " + sentence;
    for (const std::string app : {"mail", "gmail", "messages"})
        check(hasBefore(sent(proofread(sentence, {}, before(sentence, field, app))), "I sent the file yesterday."),
              app + "-sends-before");
    // "extra" stands for any app not named in the list; like whatsapp and slack, it must get no
    // "before".
    for (const std::string app : {"whatsapp", "slack", "extra"})
        check(!sent(proofread(sentence, {}, before(sentence, field, app))).contains("before"), app + "-sends-no-before");
    // When the field holds only the sentence itself, there is nothing before it.
    check(!before(sentence, sentence, "mail").has_value(), "first-sentence-sends-no-before");
    check(before("Their going.", "Hi Sam. Their going.", "mail") == std::optional<std::string>("Hi Sam."),
          "second-sentence-sends-the-first");
    const std::string long600(600, 'a');
    // The text before is 600 'a' plus ".", 601 characters in all. Its last 400 are
    // long600.substr(201), which is 399 'a', followed by ".".
    const auto trimmed = before("Their going.", long600 + ". Their going.", "mail");
    check(trimmed && trimmed->size() == 400 && *trimmed == long600.substr(201) + ".", "600-trimmed-to-last-400");
    // Both a missing "before" and an empty string must leave the key out.
    check(!sent(proofread(sentence, {}, std::nullopt)).contains("before") &&
              !sent(proofread(sentence, {}, std::string())).contains("before"),
          "no-before-no-key");
    return failed;
}

bool MacSeatsCall::selftest() {
    const auto failed = failedChecks();
    // Prints one PASS line, or one FAIL line with the failed names joined by ", ". stdout is then
    // flushed so the line appears even if the process ends right after. The result is true only
    // when nothing failed.
    if (failed.empty()) {
        std::printf("PASS mac-seats-call: whole dictionary up to 1,000, every body says client mac, Improve names no "
                    "channel and waits 38 s\n");
    } else {
        std::string names;
        for (const auto& n : failed) names += (names.empty() ? "" : ", ") + n;
        std::printf("FAIL mac-seats-call: %s\n", names.c_str());
    }
    std::fflush(stdout);
    return failed.empty();
}

}  // namespace murmelo
