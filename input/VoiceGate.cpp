/*
 * Decides, after a take, which recognised speech was near the microphone and which was far, from
 * per-frame RMS levels. The near level is the 90th percentile of the take's frame levels and the
 * floor is the 5th. Whole pieces (analyze) or word stretches (analyzeWords) whose upper levels sit
 * well under the near level are marked for dropping. rebuild then removes them from the text and
 * mute silences them in the audio. learn keeps a running per-microphone near level in the defaults
 * store, which later calls pass back to let a quiet whole take be dropped. Each judgement fails
 * open and keeps everything when it cannot tell.
 */
#include "input/VoiceGate.h"

#include "core/IsoJson.h"
#include "core/Transcript.h"
#include "input/AudioUsage.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>
#include <sstream>

namespace murmelo::VoiceGate {
namespace {

// On by default; while off, learn returns without storing anything.
std::atomic<bool> gLearning{true};
// When gBench holds a value, learned returns it instead of the stored per-microphone value, and
// log writes nothing; the mutex guards both reads and writes.
std::mutex gBenchMutex;
std::optional<Learned> gBench;
// Serialises log appends and trims with forgetLog's removal, so a delete cannot interleave with a
// write.
std::mutex gLogMutex;

// A word counts as content when it has a letter, a digit or any Unicode number character. Pure
// punctuation or spacing is never judged near or far, and rebuild drops it after removed words.
// The loop steps by code point: char32At reads a whole surrogate pair and U16_LENGTH advances past
// it.
bool carriesContent(const std::string& text) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        if (u_isalpha(c) || u_isdigit(c) || (U_GET_GC_MASK(c) & U_GC_N_MASK)) return true;
        i += U16_LENGTH(c);
    }
    return false;
}

// Letters only; analyzeWords compares dropped words with letters against all content words to
// decide whether to fail open.
bool hasLetter(const std::string& text) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        if (u_isalpha(c)) return true;
        i += U16_LENGTH(c);
    }
    return false;
}

// Parallel to the frames: each frame's start time and its level in dB, plus the take's total
// length.
struct Take {
    std::vector<double> starts;
    std::vector<float> levels;
    double length = 0;
};

// Start times are running sums of frame durations; three 0.1 s frames start at 0, 0.1 and 0.2, and
// length is 0.3.
Take measure(const std::vector<Frame>& frames) {
    Take t;
    double at = 0;
    for (const auto& f : frames) {
        t.starts.push_back(at);
        t.levels.push_back(db(f.rms));
        at += f.seconds;
    }
    t.length = at;
    return t;
}

// Levels of the frames overlapping [a, b).
std::vector<float> overlapping(const std::vector<Frame>& frames, const Take& t, double a, double b) {
    // Half-open test: a frame that ends exactly at a, or starts exactly at b, is left out.
    std::vector<float> out;
    for (size_t i = 0; i < frames.size(); ++i)
        if (t.starts[i] < b && a < t.starts[i] + frames[i].seconds) out.push_back(t.levels[i]);
    return out;
}


// One decimal place for the log, e.g. -18.44 gives "-18.4".
std::string fmt1(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// Keeps the log near its limit: once past logTrimBytes it is cut to its last logMaxLines lines.
void trimLog(const std::string& path) {
    // A missing size or an unreadable file leaves the log as it is. Empty lines are discarded, and
    // the kept tail is rewritten atomically, owner-only.
    const auto size = platform::Files::size(path);
    if (!size || *size <= logTrimBytes) return;
    const auto text = platform::Files::read(path);
    if (!text) return;
    std::vector<std::string> lines;
    std::istringstream in(*text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) lines.push_back(l);
    const size_t from = lines.size() > size_t(logMaxLines) ? lines.size() - size_t(logMaxLines) : 0;
    std::string out;
    for (size_t i = from; i < lines.size(); ++i) out += lines[i] + "\n";
    platform::Files::atomicWrite(path, out, 0600);
}

}  // namespace

// True when the whole take goes or at least one piece or word is marked false.
bool Verdict::changed() const {
    return dropAll || std::find(keepPiece.begin(), keepPiece.end(), false) != keepPiece.end();
}

// Values at or below 1e-6, and NaN, are clamped to 1e-6, so silence reads -120 dB instead of minus
// infinity; 0.1 gives -20 dB.
float db(float value) { return 20.0f * std::log10(value <= 0.000001f || std::isnan(value) ? 0.000001f : value); }

// Sorts its own copy and takes index trunc(p·n), clamped to the last element; with 20 values, p
// 0.9 picks index 18 and p 0.05 picks index 1.
float pct(std::vector<float> values, double p) {
    std::sort(values.begin(), values.end());
    size_t i = size_t(std::max(0.0, std::trunc(p * double(values.size()))));
    if (i >= values.size()) i = values.size() - 1;
    return values[i];
}

// Judges whole pieces by time range; keepPiece starts all true, so every early return keeps
// everything.
Verdict analyze(const std::vector<Frame>& frames, const std::vector<Piece>& pieces, std::optional<float> learnedNearDB,
                int learnedTakes) {
    Verdict v;
    v.keepPiece.assign(pieces.size(), true);
    // Fewer than five frames leaves nearDB unset as well, so learn stores nothing and analyzeWords
    // stops after this call.
    if (frames.size() < 5) {
        v.reason = "too short to judge";
        return v;
    }
    const Take t = measure(frames);
    const float nearLevel = pct(t.levels, 0.9);
    const float floorLevel = pct(t.levels, 0.05);
    double voiced = 0;
    for (size_t i = 0; i < frames.size(); ++i)
        if (t.levels[i] >= floorLevel + 6.0f) voiced += frames[i].seconds;
    v.nearDB = nearLevel;
    v.voicedSeconds = voiced;

    // Example: learned -18 dB needs a near level under -38 dB, at least minLearnedTakes takes and
    // a take shorter than wholeTakeMaxSeconds. The self-test's -42.4 dB take with only 3 takes is
    // kept.
    if (learnedNearDB && learnedTakes >= minLearnedTakes && t.length < wholeTakeMaxSeconds &&
        nearLevel < *learnedNearDB - wholeTakeGapDB) {
        v.dropAll = true;
        v.keepPiece.assign(pieces.size(), false);
        v.farSpans = {{0.0, t.length}};
        char buf[128];
        std::snprintf(buf, sizeof buf, "whole take far: %.1f dB under this mic's usual %.1f",
                      double(*learnedNearDB - nearLevel), double(*learnedNearDB));
        v.reason = buf;
        return v;
    }
    // Under 8 dB between near and floor there is no voice that stands out, so nothing is dropped.
    if (nearLevel - floorLevel < 8.0f) {
        v.reason = "no clear near voice; kept";
        return v;
    }
    std::vector<bool> far(pieces.size(), false);
    size_t farCount = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const auto& p = pieces[i];
        // Empty or reversed pieces, and pieces covering fewer than three frames, stay kept.
        if (!(p.start < p.end)) continue;
        const auto lv = overlapping(frames, t, p.start, p.end);
        if (lv.size() < 3) continue;
        // Far when the piece's 75th-percentile level is more than farGapDB under near; the
        // self-test's -38.4 dB piece is 20 dB under -18.4.
        if (pct(lv, 0.75) < nearLevel - farGapDB) {
            far[i] = true;
            ++farCount;
        }
    }
    // Drops only when some, but not all, pieces read far; all far is treated as a misjudged take
    // and kept.
    if (farCount > 0 && farCount < pieces.size()) {
        for (size_t i = 0; i < pieces.size(); ++i)
            if (far[i]) {
                v.keepPiece[i] = false;
                v.farSpans.emplace_back(pieces[i].start, pieces[i].end);
            }
        v.reason = "dropped " + std::to_string(farCount) + " of " + std::to_string(pieces.size()) +
                   " pieces as far speech";
        return v;
    }
    v.reason = farCount == 0 ? "kept" : "every piece read far; kept (fail open)";
    return v;
}

// Words from every piece are flattened into one index, which keepPiece follows and rebuild walks
// in the same order. analyze runs with no pieces only for its levels and its whole-take decision.
Verdict analyzeWords(const std::vector<Frame>& frames, const std::vector<std::vector<Word>>& pieces,
                     std::optional<float> learnedNearDB, int learnedTakes) {
    std::vector<Word> words;
    for (const auto& p : pieces) words.insert(words.end(), p.begin(), p.end());
    const Verdict base = analyze(frames, {}, learnedNearDB, learnedTakes);
    Verdict v = base;
    v.keepPiece.assign(words.size(), true);
    if (base.dropAll) {
        v.keepPiece.assign(words.size(), false);
        return v;
    }
    // Only a take too short to judge reaches here without a near level.
    if (!base.nearDB) return v;
    const Take t = measure(frames);
    const float floorLevel = pct(t.levels, 0.05);
    if (*base.nearDB - floorLevel < 8.0f) {
        v.reason = "no clear near voice; kept";
        return v;
    }
    enum class J { notJudged, nearW, farW };
    std::vector<J> judged(words.size(), J::notJudged);
    for (size_t i = 0; i < words.size(); ++i) {
        const auto& w = words[i];
        if (!(w.start < w.end) || !carriesContent(w.text)) continue;
        const auto lv = overlapping(frames, t, w.start, w.end);
        // Words need only two overlapping frames, against three for pieces, since words are
        // shorter.
        if (lv.size() < 2) continue;
        judged[i] = pct(lv, 0.75) < *base.nearDB - farGapDB ? J::farW : J::nearW;
    }
    // Far stretches: [first far word, last far word], counted when long or wordy enough.
    std::vector<std::pair<size_t, size_t>> stretches;
    size_t i = 0;
    while (i < words.size()) {
        if (judged[i] != J::farW) {
            ++i;
            continue;
        }
        const size_t first = i;
        size_t last = i;
        int farWords = 1;
        // A stretch runs across unjudged words and ends at a near word, or at a timed word
        // starting at least stretchGapSeconds after the previous word ends. Untimed words never
        // end it.
        size_t j = i + 1;
        for (; j < words.size(); ++j) {
            if (judged[j] == J::nearW) break;
            const bool realRange = words[j].start < words[j].end;
            if (realRange && words[j].start >= words[j - 1].end + stretchGapSeconds) break;
            if (judged[j] == J::farW) {
                last = j;
                ++farWords;
            }
        }
        const double span = words[last].end - words[first].start;
        // Self-test: "maybe" is a single far word 0.5 s long, under both minStretchWords and
        // minStretchSeconds, so it is kept as a fragment.
        if (farWords >= minStretchWords || span >= minStretchSeconds) stretches.emplace_back(first, last);
        i = last + 1;
    }
    // dropped counts every word inside a stretch, including unjudged punctuation between far
    // words.
    size_t dropped = 0, droppedLetters = 0, contentWords = 0;
    for (const auto& w : words)
        if (carriesContent(w.text)) ++contentWords;
    for (const auto& [a, b] : stretches)
        for (size_t k = a; k <= b; ++k) {
            ++dropped;
            if (hasLetter(words[k].text)) ++droppedLetters;
        }
    if (dropped == 0) {
        v.reason = "kept";
        return v;
    }
    // Fails open when a drop would remove every word, or every lettered word, which covers any
    // content words.
    if (dropped >= words.size() || droppedLetters >= contentWords) {
        v.farSpans.clear();
        v.reason = "every word read far; kept (fail open)";
        return v;
    }
    // Each stretch's span runs from its first word's start to its last word's end, for mute.
    for (const auto& [a, b] : stretches) {
        for (size_t k = a; k <= b; ++k) v.keepPiece[k] = false;
        v.farSpans.emplace_back(words[a].start, words[b].end);
    }
    v.reason = "dropped " + std::to_string(stretches.size()) + " far stretch" + (stretches.size() != 1 ? "es" : "") +
               " (" + std::to_string(dropped) + " words)";
    return v;
}

// keep follows the flattened word order; words past its end count as dropped. After a dropped
// word, non-content words are skipped until a kept content word, so punctuation of removed speech
// does not linger. Then each pair of adjacent spaces becomes one.
std::vector<std::string> rebuild(const std::vector<std::vector<Word>>& pieces, const std::vector<bool>& keep) {
    std::vector<std::string> out;
    size_t index = 0;
    bool dropping = false;
    for (const auto& piece : pieces) {
        std::string text;
        for (const auto& w : piece) {
            const size_t k = index++;
            if (k >= keep.size() || !keep[k]) {
                dropping = true;
                continue;
            }
            const bool content = carriesContent(w.text);
            if (!content && dropping) continue;
            text += w.text;
            if (content) dropping = false;
        }
        std::string collapsed;
        for (size_t c = 0; c < text.size();) {
            if (text[c] == ' ' && c + 1 < text.size() && text[c + 1] == ' ') {
                collapsed += ' ';
                c += 2;
            } else {
                collapsed += text[c++];
            }
        }
        out.push_back(collapsed);
    }
    return out;
}

// Seconds become sample indices by truncation and are clamped to the buffer; each span is
// half-open. At 16000 Hz, 0.5–1.0 s zeroes samples 8000 to 15999.
void mute(std::vector<float>& samples, const std::vector<std::pair<double, double>>& spans, double sampleRate) {
    const long long count = (long long)samples.size();
    for (const auto& [a, b] : spans) {
        long long lo = (long long)std::trunc(a * sampleRate);
        long long hi = (long long)std::trunc(b * sampleRate);
        lo = std::max(lo, 0LL);
        hi = std::min(hi, count);
        for (long long i = lo; i < hi; ++i) samples[size_t(i)] = 0.0f;
    }
}

// The bench value wins when set. Otherwise the stored dictionary is read, and a field is taken
// only when it has the expected type; a missing entry yields no level and zero takes.
Learned learned(const std::string& mic) {
    if (auto b = benchLearned()) return *b;
    Learned out;
    auto dict = platform::Defaults::standard().dictionary("voiceGate.near." + mic);
    if (!dict || !dict->is_object()) return out;
    if (auto it = dict->find("db"); it != dict->end() && it->is_number()) out.db = float(it->get<double>());
    if (auto it = dict->find("n"); it != dict->end() && it->is_number_integer()) out.takes = int(it->get<long long>());
    return out;
}

// Skips takes that were dropped whole, had no near level or under 2 s of voice. The first level is
// stored as is, then averaged 85/15; stored -18 and new -22 give -18.6. takes goes up by one each
// time.
void learn(const std::string& mic, const Verdict& v) {
    if (!learning() || v.dropAll || !v.nearDB || v.voicedSeconds < 2.0) return;
    const Learned cur = learned(mic);
    const float level = cur.db ? 0.85f * *cur.db + 0.15f * *v.nearDB : *v.nearDB;
    platform::Defaults::standard().set("voiceGate.near." + mic,
                                       platform::DefaultsValue::dictionary({{"db", double(level)}, {"n", cur.takes + 1}}));
}

std::string logPath() { return platform::Paths::join(platform::Paths::murmeloDir(), "voice-gate.log"); }

void log(const Verdict& v, const std::string& mic, const std::string& before) {
    // Only changed verdicts are logged, and nothing while bench values are set. Newlines in the
    // heard text become spaces, so each verdict stays on one tab-separated line.
    if (!v.changed() || benchLearned()) return;
    AudioUsage::record(v.dropAll ? "voicegate.take" : "voicegate.piece");
    platform::Paths::ensureMurmeloDir();
    std::string heard = before;
    std::replace(heard.begin(), heard.end(), '\n', ' ');
    const std::string line = IsoJson::formatDate(platform::Clock::now()) + "\t" + mic + "\tnear " + fmt1(v.nearDB.value_or(0.0f)) + " dB\t" + v.reason +
                             "\theard: " + heard + "\n";
    // The log holds dictated words: owner-only, appended in one write, trimmed once it grows large.
    std::lock_guard<std::mutex> g(gLogMutex);
    const std::string path = logPath();
    // The mode is set again after a successful append, which keeps the log owner-only even if it
    // already existed.
    if (platform::Files::append(path, line, 0600)) platform::Files::setMode(path, 0600);
    trimLog(path);
}

namespace {
// Frames of 0.1 s: each part is (seconds, dBFS).
std::vector<Frame> framesOf(const std::vector<std::pair<double, float>>& parts) {
    // Two seconds at -18.4 dBFS give 20 frames, each with rms 10^(-18.4/20).
    std::vector<Frame> out;
    for (const auto& [secs, level] : parts) {
        const int n = int(std::lround(secs * 10));
        for (int i = 0; i < n; ++i) out.push_back({0.1, std::pow(10.0f, level / 20.0f)});
    }
    return out;
}
}  // namespace

bool selftest() {
    std::vector<std::string> failures;
    auto check = [&](bool ok, const std::string& what) {
        if (!ok) failures.push_back(what);
    };
    const float quiet = -54.0f, voice = -18.4f, learnedDB = -18.0f;
    {
        auto f = framesOf({{0.3, quiet}, {2, voice}, {0.2, quiet}, {2, voice}, {0.2, quiet}, {1.5, voice}});
        auto v = analyze(f, {{0.3, 2.3}, {2.5, 4.5}, {4.7, 6.2}}, learnedDB, 20);
        check(!v.changed(), "near speech was changed (" + v.reason + ")");
    }
    {
        auto f = framesOf({{0.3, quiet}, {2, voice}, {0.2, quiet}, {2, voice}, {0.3, quiet}, {1.5, -38.4f}});
        auto v = analyze(f, {{0.3, 2.3}, {2.5, 4.5}, {4.8, 6.3}}, learnedDB, 20);
        check(v.keepPiece == std::vector<bool>{true, true, false} && v.farSpans.size() == 1,
              "the far piece was not dropped alone (" + v.reason + ")");
    }
    {
        // A soft single word after the voice is only a fragment: it stays; the far pair is dropped.
        auto f = framesOf({{0.3, quiet}, {3, voice}, {0.5, -30.5f}, {1.5, quiet}, {1.2, -38.4f}, {0.3, quiet}});
        std::vector<std::vector<Word>> words{{{"We ", 0.3, 1.3},
                                              {"ship ", 1.3, 2.3},
                                              {"today ", 2.3, 3.3},
                                              {"maybe ", 3.3, 3.8},
                                              {"turn ", 5.3, 5.9},
                                              {"left", 5.9, 6.5}}};
        auto v = analyzeWords(f, words, learnedDB, 20);
        check(v.keepPiece == std::vector<bool>{true, true, true, true, false, false},
              "a far fragment was not skipped (" + v.reason + ")");
    }
    {
        auto v = analyze(framesOf({{0.4, voice}}), {{0, 0.4}}, learnedDB, 20);
        check(!v.changed() && v.reason == "too short to judge", "fail-open: a 4-frame take was judged");
    }
    {
        auto v = analyze(framesOf({{3, voice}}), {{0, 1}, {1, 3}}, learnedDB, 20);
        check(!v.changed() && v.reason == "no clear near voice; kept", "fail-open: a flat take was judged");
    }
    {
        auto f = framesOf({{0.2, quiet}, {1.4, -42.4f}, {0.2, quiet}});
        auto v = analyze(f, {{0.2, 1.6}}, learnedDB, 3);
        check(!v.changed(), "fail-open: an untrusted mic dropped a whole take");
    }
    {
        // Voice with no words, then only far words: dropping them would leave nothing.
        std::vector<std::vector<Word>> words{{{"far ", 1.3, 1.9}, {"away", 1.9, 2.6}}};
        auto f = framesOf({{0.3, quiet}, {1.0, voice}, {1.3, -38.4f}, {0.2, quiet}});
        auto v = analyzeWords(f, words, std::nullopt, 0);
        check(!v.changed(), "fail-open: every word far still dropped words (" + v.reason + ")");
    }
    {
        std::vector<float> s(32000, 1.0f);
        mute(s, {{0.5, 1.0}});
        // At the default 16000 Hz, 0.5–1.0 s must zero samples 8000 to 15999 and leave both
        // neighbours untouched.
        check(s[7999] == 1.0f && s[8000] == 0.0f && s[15999] == 0.0f && s[16000] == 1.0f, "mute range is wrong");
    }
    for (const auto& f : failures) std::cout << "FAIL voice-gate: " << f << std::endl;
    if (failures.empty())
        std::cout << "PASS voice-gate (near kept, far piece dropped, far fragment skipped, four fail-open cases)"
                  << std::endl;
    return failures.empty();
}

bool forgetLog() {
    // Holds the log mutex so removal cannot race an append or trim; a log that is already missing
    // counts as success.
    std::lock_guard<std::mutex> g(gLogMutex);
    const std::string path = logPath();
    if (!platform::Files::exists(path)) return true;
    return platform::Files::remove(path);
}

void installForgetHook() {
    static std::once_flag once;
    // call_once keeps repeated installs from registering the hook more than once.
    std::call_once(once, [] { Transcript::addForgetHook([] { forgetLog(); }); });
}

// Process-wide switches; the bench value is copied in and out under its mutex.
void setLearning(bool on) { gLearning = on; }
bool learning() { return gLearning.load(); }
void setBenchLearned(std::optional<Learned> value) {
    std::lock_guard<std::mutex> g(gBenchMutex);
    gBench = value;
}
std::optional<Learned> benchLearned() {
    std::lock_guard<std::mutex> g(gBenchMutex);
    return gBench;
}

}  // namespace murmelo::VoiceGate
