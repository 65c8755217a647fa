// The injector's self-test: chunking against the plain splitter it replaced (which must split the pair,
// or the check measures nothing), routing by length, and paced typing collected through the post hook
// (never posted) against an unpaced control. It also runs the clip-sacred self-test.
#include "delivery/Injector.h"

#include "delivery/PasteRestore.h"
#include "format/UnicodeText.h"
#include "platform/Clock.h"

#include <cstdio>
#include <iostream>

namespace murmelo {
namespace {

// Concatenates the chunks back together, so the test can check that chunking lost and reordered
// nothing.
std::u16string join(const std::vector<std::u16string>& parts) {
    std::u16string out;
    for (const auto& p : parts) out += p;
    return out;
}

// What one collected typing run produced: the number of key pairs, whether every pair was well
// formed, the text the pairs carried, and the seconds the run took.
struct Typed {
    size_t pairs = 0;
    bool wellFormed = true;
    std::u16string text;
    double seconds = 0;
};

// Types through the post hook, so no event reaches the system, and times the whole call including
// the pauses.
Typed typeCollected(const std::string& text, double pace) {
    Typed t;
    const double start = platform::Clock::monotonic();
    Injector::typeText(text, std::nullopt, pace, [&](const platform::SyntheticKey& down, const platform::SyntheticKey& up) {
        ++t.pairs;
        // A pair is well formed only when down is a key-down, up is not, and both carry the same
        // string.
        if (!down.keyDown || up.keyDown || down.unicode != up.unicode) t.wellFormed = false;
        t.text += down.unicode;
    });
    t.seconds = platform::Clock::monotonic() - start;
    return t;
}

}  // namespace

bool Injector::selftest() {
    std::vector<std::string> failures;
    auto fail = [&](const std::string& reason) { failures.push_back(reason); };

    // Mixes ASCII, an em dash, accented letters and an emoji (a surrogate pair), so the chunks
    // hold units of more than one kind.
    const auto memo = unicode_text::units("Move the board memo to Thursday — café, naïve, 🎯 done.");
    const auto memoChunks = textChunks(memo, chunkSize);
    if (join(memoChunks) != memo) fail("chunking altered the text");
    for (const auto& c : memoChunks)
        if (c.size() > static_cast<size_t>(chunkSize)) {
            fail("a chunk exceeded the payload limit");
            break;
        }

    // Fifteen 'a' put the emoji's high surrogate at index 15, the 16th unit, which is exactly
    // where a plain 16-unit split ends.
    const auto edge = unicode_text::units(std::string(15, 'a') + "🎯 done");
    const auto plain = chunks(edge, chunkSize);
    // The plain splitter must end its first chunk on that surrogate. Otherwise the next check
    // would pass even with a broken `textChunks`.
    if (plain.empty() || plain[0].size() != 16 || !(plain[0].back() >= 0xD800 && plain[0].back() <= 0xDBFF))
        fail("the decoy did not split the pair, so this check measures nothing");
    const auto safe = textChunks(edge, chunkSize);
    if (safe.size() < 2 || safe[0] != std::u16string(15, u'a') || safe[1].substr(0, 2) != unicode_text::units("🎯") || join(safe) != edge)
        fail("textChunks split a surrogate pair or changed the text");
    const auto control = unicode_text::units(std::string(40, 'b'));
    // Text without surrogates must split exactly as the plain splitter does: 40 units give chunks
    // of 16, 16 and 8.
    if (textChunks(control, chunkSize) != chunks(control, chunkSize)) fail("textChunks altered the control text");

    // 10 and 201 characters sit on either side of the 200 threshold.
    if (route(std::string(10, 'a'), InjectionMode::autoMode) != InjectionMode::type) fail("short text should type");
    if (route(std::string(201, 'a'), InjectionMode::autoMode) != InjectionMode::paste) fail("long text should paste");

    std::string paced;
    // 167 × 18 = 3,006 ASCII characters, cut to 3,000 units. That makes ceil(3000/16) = 188 chunks
    // and 187 pauses, totalling about 0.561 s at 0.003 s each.
    for (int i = 0; i < 167; ++i) paced += "TEST paced words. ";
    paced.resize(3000);
    const size_t expected = textChunks(unicode_text::units(paced), chunkSize).size();
    const double pauses = static_cast<double>(expected - 1) * pastePace;
    const Typed slow = typeCollected(paced, pastePace);
    bool timingOk = true;
    if (slow.pairs != expected || !slow.wellFormed || slow.text != unicode_text::units(paced)) {
        fail("paced typing changed the text or its chunks (" + std::to_string(slow.pairs) + " of " + std::to_string(expected) + ")");
        timingOk = false;
    }
    // Only 90 % of the pauses (about 0.505 s) is required, which leaves room for clock
    // granularity.
    if (slow.seconds < 0.9 * pauses) {
        char line[160];
        std::snprintf(line, sizeof line, "paced typing took %.2f s, under the %.2f s its pauses add up to", slow.seconds, 0.9 * pauses);
        fail(line);
        timingOk = false;
    }
    const Typed fast = typeCollected(paced, 0);
    // If unpaced typing is not faster, the measured time is not coming from the pauses.
    if (fast.seconds >= slow.seconds) {
        fail("control, unpaced typing was as slow as paced, so the timing check proves nothing");
        timingOk = false;
    }

    // Always runs, and its result alone can fail the injector.
    const bool clip = PasteRestore::selftest();
    for (const auto& f : failures) std::cout << "FAIL injector: " << f << "\n";
    if (!failures.empty() || !clip) {
        std::cout << "FAIL injector\n";
        return false;
    }
    if (timingOk) {
        std::printf("PASS injector-pace: 3,000 characters in %d chunks of %d, in order, %.2f s paced (pauses add up to %.2f s), "
                    "unpaced control faster\n",
                    static_cast<int>(expected), chunkSize, slow.seconds, pauses);
        std::fflush(stdout);
    }
    std::cout << "PASS injector: chunking is lossless, routing is by length\n";
    return true;
}

}  // namespace murmelo
