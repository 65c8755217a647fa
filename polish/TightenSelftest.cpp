// Tighten's self-test: who is offered and why, which spoken phrases are take-backs and which are only
// speech, and the run through the AI plans with scripted answers the full check keeps or refuses.
#include "polish/Tighten.h"

#include "polish/Tidy.h"

#include <iostream>
#include <string>
#include <vector>

namespace murmelo {

namespace {

using Route = PolishServe::Route;

// Joins `times` copies with single spaces; zero copies give an empty string.
std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += (out.empty() ? "" : " ") + piece;
    return out;
}

// A scripted seat that ignores the request, the limit and the cancellation, and always answers
// with `text`, with no failure.
PolishServe::Ask answering(std::string text) {
    return [text](const Seats::Request&, double, const platform::Cancellation&) -> Seats::Result {
        return {Seats::Answer{text, "claude", {}, {}, {}, {}}, {}};
    };
}

// A scripted seat that never answers and always reports a failure of `kind`.
PolishServe::Ask failingWith(Seats::Failure::Kind kind) {
    return [kind](const Seats::Request&, double, const platform::Cancellation&) -> Seats::Result {
        return {std::nullopt, {kind, 0}};
    };
}

}  // namespace

bool Tighten::selftest() {
    std::vector<std::string> failed;
    // Collects the names of failed checks instead of stopping, so one run prints every failure.
    auto check = [&](const std::string& name, bool ok) {
        if (!ok) failed.push_back(name);
    };
    const auto light = PolishLevel::light;
    const auto polished = CleanupLevel::polished;

    // The piece has 13 words, so 14 copies give 182 words, past the 150-word mark.
    const std::string ramble = repeated("we should look at the numbers for the third quarter before Friday and", 14);
    // Commas are separators, so the words include "i" followed by "mean", which is a take-back.
    const std::string takeBack =
        "Let's meet Tuesday at the office, I mean Wednesday, and bring the deck for Priya";
    check("a 150+ word ramble in a Light app is offered", why(ramble, light, polished, Route::seats) == Why::longTake);
    check("a take-back in a Light app is offered", why(takeBack, light, polished, Route::seats) == Why::corrected);
    check("with the person's own key too", why(takeBack, light, polished, Route::key) == Why::corrected);
    check("decoy: a short clean message is not offered",
          !why("Can you send the deck to Priya before Friday please, thanks.", light, polished, Route::seats));
    check("decoy: a Full app is not offered (it is already tight)", !why(ramble, PolishLevel::full, polished, Route::seats));
    check("decoy: an every-word app (Claude) is not offered", !why(ramble, PolishLevel::everyWord, polished, Route::seats));
    check("decoy: the light cleanup level is not offered", !why(ramble, light, CleanupLevel::light, Route::seats));
    check("decoy: nobody serves it", !why(ramble, light, polished, Route::none));

    // "actually" is a take-back only when "no" follows it, and here "send" follows it.
    check("decoy: a lone 'actually' is speech, not a take-back",
          !corrected(Tidy::words("Send it Monday, actually, send it Tuesday.")));
    for (const char* speech : {"no", "I meant to call you about it", "No, sorry I missed your call", "No, actually I like it",
                               "Actually the plan works, sorry for the delay."})
        check(std::string("decoy: \"") + speech + "\" is speech, not a take-back", !corrected(Tidy::words(speech)));

    // Pins the boundary at `longWords`: one word fewer is not offered.
    check("149 words said is not a ramble", !why(repeated("word", 149), light, polished, Route::seats));
    check("150 words said is", why(repeated("word", 150), light, polished, Route::seats) == Why::longTake);
    for (const char* phrase : {"I mean", "scratch that", "strike that", "no wait", "or rather", "let me rephrase",
                               "what I meant was"})
        check(std::string("take-back: ") + phrase,
              corrected(Tidy::words(std::string("Send it Monday, ") + phrase + ", send it Tuesday.")));

    // Twenty-six words that meet on Wednesday, name a colleague from the dictionary and count 3 charts.
    const std::string said = "I was thinking that we could meet on Wednesday with Priya and go over the 3 charts that "
                             "she sent around last week if that works";
    const std::vector<std::string> vocabulary = {"Priya"};
    // 15 words against the 26 said, keeping "Wednesday", "Priya" and "3".
    const std::string tighter = "Let's meet Wednesday with Priya to go over the 3 charts she sent last week.";
    check("a tighter answer keeping the facts lands", run(said, vocabulary, Route::seats, answering(tighter)) == tighter);
    check("decoy: an answer that drops a number is refused",
          !run(said, vocabulary, Route::seats,
               answering("Let's meet Wednesday with Priya to go over the charts she sent last week.")));
    check("decoy: an answer that drops a name is refused",
          !run(said, vocabulary, Route::seats,
               answering("Let's meet Wednesday to go over the 3 charts she sent last week.")));
    // Answered with itself, the count is equal, so `run` gives nothing at its final word
    // comparison even though the seat's answer applied.
    const std::string shortSaid = "Please send the final report to the team today.";
    check("decoy: no fewer words is not a tighten", !run(shortSaid, {}, Route::seats, answering(shortSaid)));
    // A failed seat gives no applied outcome, so `run` gives nothing.
    check("decoy: a failed seat keeps the words", !run(said, vocabulary, Route::seats, failingWith(Seats::Failure::Kind::slow)));

    // One summary line when every check passed; otherwise one FAIL line per failed check.
    if (failed.empty()) {
        std::cout << "PASS tighten: offered for a 150+ word ramble or a take-back in a Light app only; the tighter text "
                     "keeps numbers and names or is refused\n";
        return true;
    }
    for (const auto& name : failed) std::cout << "FAIL tighten: " << name << "\n";
    return false;
}

}  // namespace murmelo
