// The AI plans' answer to a dictation, both any bytes, through the polish run and Tighten: every run
// ends in an outcome, and an applied text is always one the level's guard lets through.
#include "format/UnicodeText.h"
#include "platform/Task.h"
#include "polish/PolishServe.h"
#include "polish/Tidy.h"
#include "polish/Tighten.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace murmelo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    // The first line is the dictation, the rest the answer.
    const size_t cut = input.find('\n');
    const std::string said = input.substr(0, cut);
    const std::string reply = cut == std::string::npos ? input : input.substr(cut + 1);
    static const std::vector<std::string> vocabulary = {"Dana Whitfield", "you :)", "Q", "K-1s"};
    const PolishServe::Ask ask = [&reply](const Seats::Request&, double, const platform::Cancellation&) -> Seats::Result {
        return {Seats::Answer{reply, "claude", {}, {}, {}, {}}, {}};
    };
    for (auto level : {CleanupLevel::polished, CleanupLevel::medium}) {
        const auto outcome = PolishServe::seats(said, level, vocabulary, 5, ask);
        if (outcome.kind == PolishServe::Outcome::Kind::applied &&
            PolishServe::refuses(outcome.text, unicode_text::trimWhitespace(said), level, vocabulary))
            std::abort();  // an answer the guard refuses was let through
    }
    (void)Tighten::corrected(Tidy::words(input));
    (void)Tighten::why(input, PolishLevel::light, CleanupLevel::polished, PolishServe::Route::seats);
    if (const auto tighter = Tighten::run(said, vocabulary, PolishServe::Route::seats, ask))
        if (Tidy::words(*tighter).size() >= Tidy::words(said).size()) std::abort();  // not shorter
    platform::Task::waitAll();
    return 0;
}
