/*
 * Sends stretches of a take to the server while it is still being spoken. piece() gathers this
 * Mac's pieces under the lock until they span at least minStretch seconds. It then cuts the
 * matching samples, plus afterEnd, and starts a Part heard on a detached task. finish() takes a
 * snapshot of the parts, checks that the final words begin with the text already sent, and hears
 * the rest as a tail. It waits for each part in order and joins their texts through joinRule(). If
 * any part gives nothing, finish gives nothing and the caller hears the take whole.
 */
#include "speech/StudioStream.h"

#include "speech/HeardText.h"
#include "core/Prefs.h"
#include "core/Stats.h"
#include "platform/Defaults.h"
#include "platform/Task.h"
#include "speech/CloudSpeechChoice.h"
#include "speech/CloudSpeechEncoders.h"
#include "speech/CloudSpeechRequest.h"
#include "speech/RazodiZedurid.h"
#include "speech/StudioFirst.h"

#include <algorithm>
#include <iostream>

namespace murmelo {

namespace {

std::string trimmed(std::string_view s) { return heard_text::trim(s); }

// A position in the take as a sample index, cut toward zero and kept within [low, count].
size_t index(double seconds, size_t low, size_t count) {
    // `!(at > 0)` also catches NaN. For example, 1.25 s gives index 20000, a negative time gives
    // `low` (capped at count), and a time past the end gives count.
    const double at = seconds * StudioStream::sampleRate;
    if (!(at > 0)) return std::min(low, count);
    const auto i = static_cast<size_t>(std::min(at, static_cast<double>(count)));
    return std::clamp(i, low, count);
}

}  // namespace

// One stretch (or the tail) heard on a task of its own: its answer, once, and whether it was called off.
struct StudioStream::Part {
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
    std::optional<std::string> text;
    std::atomic<bool> cancelled{false};

    // Whichever of the answer and the cancel takes the lock first decides the result. A cancel
    // flag already set under the lock turns even a real answer into nothing.
    void settle(std::optional<std::string> answer) {
        std::lock_guard<std::mutex> hold(lock);
        if (done) return;
        done = true;
        text = cancelled ? std::nullopt : std::move(answer);
        cv.notify_all();
    }
    void cancel() {
        cancelled = true;
        settle(std::nullopt);
    }
    // Blocks with no limit until the part is settled.
    std::optional<std::string> wait() {
        std::unique_lock<std::mutex> hold(lock);
        cv.wait(hold, [this] { return done; });
        return text;
    }
};

bool StudioStream::enabled() { return platform::Defaults::standard().boolean(enabledKey).value_or(false); }

// Reads the stored stretch as a real, or else as an integer. Values under 2 s are ignored, leaving
// 6 s while streaming is enabled and 30 s otherwise.
double StudioStream::defaultStretch() {
    auto stored = platform::Defaults::standard().real(minStretchKey);
    if (!stored)
        if (auto whole = platform::Defaults::standard().integer(minStretchKey)) stored = static_cast<double>(*whole);
    if (stored && *stored >= 2) return *stored;
    return enabled() ? 6 : 30;
}

StudioStream::StudioStream(Samples samples, std::vector<std::string> vocabulary, double minStretch)
    : samples_(std::move(samples)), vocabulary_(std::move(vocabulary)), minStretch_(minStretch) {}

StudioStream::~StudioStream() = default;

std::shared_ptr<StudioStream> StudioStream::make(Samples samples, std::vector<std::string> vocabulary) {
    return make(std::move(samples), std::move(vocabulary), false, defaultStretch());
}

std::shared_ptr<StudioStream> StudioStream::make(Samples samples, std::vector<std::string> vocabulary, bool force,
                                                 double minStretch) {
    if (!force && !(Prefs::accuracyPass() && CloudSpeech::studioAvailable())) return nullptr;
    return std::shared_ptr<StudioStream>(new StudioStream(std::move(samples), std::move(vocabulary), minStretch));
}

// The length and timeout come from the slice: 8000 samples is 0.5 s, and that length also picks
// the hearer.
std::shared_ptr<StudioStream::Part> StudioStream::hearSlice(std::vector<float> slice, const std::string& words) {
    auto part = std::make_shared<Part>();
    const double seconds = static_cast<double>(slice.size()) / sampleRate;
    const double limit = CloudSpeech::timeout(seconds);
    platform::Task::detached([part, slice = std::move(slice), words, vocabulary = vocabulary_, limit, seconds] {
        // A part cancelled before its task runs never encodes or sends anything.
        if (part->cancelled) return part->settle(std::nullopt);
        const auto flac = CloudSpeech::flac16(slice);
        if (!flac) return part->settle(std::nullopt);
        const auto heard = RazodiZedurid::shared().hear(*flac, words, vocabulary, limit, StudioFirst::hearer(seconds),
                                                        false, true);
        part->settle(heard ? std::optional<std::string>(heard->text) : std::nullopt);
    });
    return part;
}

// The start time is not used: stretches run from pendingFrom_ to the latest end. With minStretch 6
// and pendingFrom_ 0, a piece ending at 6.2 s cuts samples 0 to 100480 (6.28 s).
void StudioStream::piece(const std::string& text, double, double end) {
    std::lock_guard<std::mutex> hold(lock_);
    pending_.push_back(text);
    if (end - pendingFrom_ < minStretch_) return;
    std::string joined;
    for (const auto& p : pending_) joined += p;
    const std::string words = trimmed(joined);
    const double to = end + afterEnd;
    // Blank joined text sends no part, but it still advances sentText_ and pendingFrom_, so those
    // seconds are not sent again.
    if (!words.empty()) {
        auto all = samples_ ? samples_() : std::vector<float>{};
        const size_t first = index(pendingFrom_, 0, all.size());
        const size_t last = index(to, first, all.size());
        std::vector<float> slice(all.begin() + static_cast<std::ptrdiff_t>(first),
                                 all.begin() + static_cast<std::ptrdiff_t>(last));
        Stats::record("studiofirst.stretch");
        // A slice under 8000 samples becomes a part already settled with nothing, so a later
        // finish gives nothing and the take is heard whole.
        if (slice.size() < stretchFloor) {
            auto none = std::make_shared<Part>();
            none->settle(std::nullopt);
            parts_.push_back(none);
        } else {
            parts_.push_back(hearSlice(std::move(slice), words));
        }
    }
    sentText_ += joined;
    pending_.clear();
    // The next stretch begins where this slice ended, so slices neither overlap nor leave gaps.
    pendingFrom_ = to;
}

std::optional<std::string> StudioStream::finish(const std::string& heard, const std::vector<float>& all) {
    std::vector<std::shared_ptr<Part>> parts;
    std::string sent;
    double from = 0;
    {
        std::lock_guard<std::mutex> hold(lock_);
        parts = parts_;
        sent = trimmed(sentText_);
        from = pendingFrom_;
    }
    const std::string words = trimmed(heard);
    // The final words must extend the text already sent. For example, with "we met with" sent and
    // "we met with Norvane today" heard, the rest is "Norvane today"; words that differ give
    // nothing.
    if (!words.starts_with(sent)) return std::nullopt;
    const std::string rest = trimmed(std::string_view(words).substr(sent.size()));
    std::shared_ptr<Part> tail;
    if (!rest.empty()) {
        const size_t first = index(from, 0, all.size());
        // index never exceeds the sample count, so the subtraction cannot wrap. A tail under 4000
        // samples gives nothing.
        if (all.size() - first < tailFloor) return std::nullopt;
        tail = hearSlice(std::vector<float>(all.begin() + static_cast<std::ptrdiff_t>(first), all.end()), rest);
    }
    std::vector<std::string> texts;
    // Parts are awaited in the order they were sent. The first that fails cancels the tail before
    // returning, but parts still being heard run on.
    for (const auto& p : parts) {
        auto text = p->wait();
        if (!text) {
            if (tail) tail->cancel();
            return std::nullopt;
        }
        texts.push_back(*text);
    }
    if (tail) {
        auto text = tail->wait();
        if (!text) return std::nullopt;
        texts.push_back(*text);
    }
    return joinRule()(texts);
}

// Cancels only the parts sent so far.
void StudioStream::cancel() {
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& p : parts_) p->cancel();
}

bool StudioStream::streamed() const {
    std::lock_guard<std::mutex> hold(lock_);
    return !parts_.empty();
}

std::string StudioStream::sentText() const {
    std::lock_guard<std::mutex> hold(lock_);
    return sentText_;
}

// Each text is trimmed, blanks are skipped and one space separates the rest: {"", " Hello. "}
// gives "Hello.".
std::string StudioStream::join(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& t : texts) {
        const auto one = trimmed(t);
        if (one.empty()) continue;
        if (!out.empty()) out += ' ';
        out += one;
    }
    return out;
}

std::function<std::string(const std::vector<std::string>&)>& StudioStream::joinRule() {
    // Never deleted, so it stays valid at exit; assigning to the returned reference changes how
    // every later finish joins.
    static auto* rule = new std::function<std::string(const std::vector<std::string>&)>(&StudioStream::join);
    return *rule;
}

bool StudioStream::selftest() {
    bool all = true;
    auto check = [&](const char* name, bool passed) {
        if (!passed) {
            std::cout << "FAIL studiostream/" << name << "\n";
            all = false;
        }
    };
    const auto& j = joinRule();
    check("join-sentences", j({"One thing.", "Another thing."}) == "One thing. Another thing.");
    check("join-keeps-names", j({"we met with", "Norvane today"}) == "we met with Norvane today");
    check("join-skips-empty", j({"", " Hello. "}) == "Hello.");
    check("join-order (decoy: reversed parts differ)",
          j({"Another thing.", "One thing."}) == "Another thing. One thing." &&
              j({"Another thing.", "One thing."}) != j({"One thing.", "Another thing."}));
    std::cout << (all ? "PASS studiostream: stretches join in order, names and capitals kept as heard"
                      : "FAIL studiostream")
              << "\n";
    return all;
}

}  // namespace murmelo
