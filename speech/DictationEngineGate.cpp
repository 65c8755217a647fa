// The take's signal level and the voice gate: whether the words so far pass it (asked between key-up
// and the end of the stop) and the gate run once over the settled final text.
#include "speech/DictationEngine.h"

#include "input/MicRoute.h"
#include "platform/Defaults.h"
#include "speech/EngineLevels.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <numeric>

namespace murmelo {
namespace {
// Only a stored false turns the gate off; missing or any other kind of value counts as on.
bool onlyMyVoice() { return platform::Defaults::standard().boolean("onlyMyVoice").value_or(true); }

// Decodes the UTF-8 into UTF-16 and walks it by code point, stepping two units over surrogate
// pairs so char32At always lands on a code point start. A word made only of punctuation, such as
// "…" or ",", gives false and is left out of the gate's checks.
bool hasLetterOrNumber(const std::string& text) {
    const auto u = icu::UnicodeString::fromUTF8(text);
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        if (u_isalnum(c)) return true;
        i += U16_LENGTH(c);
    }
    return false;
}

// Pairs seconds[i] with levels[i] and stops at the shorter vector. Callers compare the two sizes
// first, so normally every frame is kept.
std::vector<VoiceGate::Frame> framesOf(const std::vector<double>& seconds, const std::vector<float>& levels) {
    std::vector<VoiceGate::Frame> f;
    for (size_t i = 0; i < seconds.size() && i < levels.size(); ++i) f.push_back({seconds[i], levels[i]});
    return f;
}

// Learned per-microphone values are keyed by this name, with "default" when no last device is
// known.
std::string micName() { return MicRoute::lastDeviceName().value_or("default"); }

// Trims only spaces, tabs, form feeds and vertical tabs, so "\n" and "\r" at either end survive.
// For example, "  hi\n " becomes "hi\n", and an all-blank string becomes empty, which callers then
// drop.
std::string trimKeepingLineBreaks(const std::string& s) {
    const char* ws = " \t\f\v";
    const auto a = s.find_first_not_of(ws);
    if (a == std::string::npos) return {};
    const auto b = s.find_last_not_of(ws);
    return s.substr(a, b - a + 1);
}
}  // namespace

float DictationEngine::signalLevel() const { return EngineLevels::signalLevel(levels_); }

// Returns true only when capture has ended and either the gate is off or a word-by-word analysis
// of the words so far would keep everything. It returns false early when the frame and seconds
// counts differ, when no word has a letter or digit, when any such word is untimed, or when too
// much measured audio follows the last word.
bool DictationEngine::gateClear() const {
    if (!captureEnded_) return false;  // while capturing the gate is never clear
    if (!onlyMyVoice()) return true;
    if (levels_.size() != levelSeconds_.size()) return false;
    std::vector<std::vector<VoiceGate::Word>> pieces;
    {
        std::lock_guard<std::mutex> g(soFarLock_);
        // The snapshot is copied under soFarLock_ so the analysis below runs without holding it.
        // The volatile words are added as one more piece.
        pieces = soFarFinal_;
        if (!soFarVolatile_.empty()) pieces.push_back(soFarVolatile_);
    }
    std::vector<VoiceGate::Word> words;
    for (const auto& p : pieces)
        for (const auto& w : p)
            if (hasLetterOrNumber(w.text)) words.push_back(w);
    if (words.empty()) return false;
    double lastEnd = 0;
    for (const auto& w : words) {
        // Untimed words keep start and end at 0, and any word whose start is not before its end
        // makes the gate not clear.
        if (!(w.start < w.end)) return false;
        lastEnd = std::max(lastEnd, w.end);
    }
    // The per-frame durations add up to the seconds the level frames cover. If they cover 3.0 s
    // and the last word ends at 1.2 s, 1.8 s follows the words; once that gap reaches
    // minStretchSeconds, the answer is false.
    const double measured = std::accumulate(levelSeconds_.begin(), levelSeconds_.end(), 0.0);
    if (measured - lastEnd >= VoiceGate::minStretchSeconds) return false;
    const auto learned = VoiceGate::learned(micName());
    // The analysis gets every piece, including punctuation-only words, not just the filtered list.
    const auto verdict = VoiceGate::analyzeWords(framesOf(levelSeconds_, levels_), pieces, learned.db, learned.takes);
    return !verdict.changed();
}

// Runs once over the settled text and returns it unchanged when the gate is off or the recorded
// counts disagree. The verdict, the ungated text and the flattened words are stored under
// resultsLock_. The lock is released for learning, logging and muting, then taken again to rewrite
// segments_.
std::string DictationEngine::applyVoiceGate(const std::string& text) {
    if (!onlyMyVoice()) return text;
    std::unique_lock<std::mutex> lk(resultsLock_);
    if (levels_.size() != levelSeconds_.size() || pieceRanges_.size() != segments_.size()) return text;
    const std::string mic = micName();
    const auto frames = framesOf(levelSeconds_, levels_);
    const auto learned = VoiceGate::learned(mic);
    bool timed = false;
    for (const auto& p : pieceWords_)
        for (const auto& w : p)
            if (w.start < w.end) timed = true;
    // Word mode needs one word list per segment and at least one timed word; otherwise whole
    // pieces are judged by their ranges.
    const bool wordMode = pieceWords_.size() == segments_.size() && timed;
    const auto verdict = wordMode ? VoiceGate::analyzeWords(frames, pieceWords_, learned.db, learned.takes)
                                  : VoiceGate::analyze(frames, pieceRanges_, learned.db, learned.takes);
    lastGate_ = verdict;
    lastUngatedText_ = text;
    lastWords_.clear();
    for (const auto& p : pieceWords_) lastWords_.insert(lastWords_.end(), p.begin(), p.end());
    lk.unlock();
    // Every verdict is learned from and logged, whether or not it changed anything.
    VoiceGate::learn(mic, verdict);
    VoiceGate::log(verdict, mic, text);
    if (!verdict.changed()) return text;
    // The far spans are muted in the kept audio before the text is rebuilt.
    kept_.mute(verdict.farSpans);
    lk.lock();
    // Dropping everything empties the segments, ranges and words and yields an empty string.
    if (verdict.dropAll) {
        segments_.clear();
        pieceRanges_.clear();
        pieceWords_.clear();
        return {};
    }
    std::vector<std::string> keptPieces;
    if (wordMode) {
        keptPieces = VoiceGate::rebuild(pieceWords_, verdict.keepPiece);
    } else {
        // Flag i keeps segments_[i], and entries beyond the shorter of the two vectors are
        // ignored.
        for (size_t i = 0; i < segments_.size() && i < verdict.keepPiece.size(); ++i)
            if (verdict.keepPiece[i]) keptPieces.push_back(segments_[i]);
    }
    // segments_ is replaced with the trimmed, non-empty pieces joined by single spaces. For
    // example, "Hello ", " " and "world\n" give segments "Hello" and "world\n", joined as "Hello
    // world\n".
    segments_.clear();
    for (const auto& p : keptPieces) {
        auto t = trimKeepingLineBreaks(p);
        if (!t.empty()) segments_.push_back(t);
    }
    std::string joined;
    for (size_t i = 0; i < segments_.size(); ++i) joined += (i ? " " : "") + segments_[i];
    return joined;
}

}  // namespace murmelo
