/*
 * Records whether the default output's nominal sample rate fell during a take and logs the result.
 * `begin` snapshots the default output on the serial queue, seeds `lowest` with its rate and, for
 * a Bluetooth output, starts a self-rescheduling poll that can only lower `lowest`. `end` stops
 * the poll, reads the output again, judges with `verdict`, prints one console line and appends one
 * JSON record to a file trimmed to `keepLines`. All state is touched only inside `q_` tasks, so
 * begin, end, lowestSeen and the polls run one at a time, and `timerGeneration` is the only way a
 * poll is cancelled.
 */
#include "input/OutputWatch.h"

#include "core/IsoJson.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace murmelo {

std::string OutputWatch::rawValue(Verdict v) {
    switch (v) {
        case Verdict::pass: return "PASS";
        case Verdict::fail: return "FAIL";
        case Verdict::notBluetooth: return "NOT-BLUETOOTH";
        case Verdict::notMeasured: return "NOT-MEASURED";
    }
    // Reached only for a value outside the four enumerators.
    return "";
}

// Tries each of the four verdicts in turn, so any string `rawValue` never produces, "pass" in
// lower case included, gives nullopt.
std::optional<OutputWatch::Verdict> OutputWatch::fromRaw(const std::string& raw) {
    for (Verdict v : {Verdict::pass, Verdict::fail, Verdict::notBluetooth, Verdict::notMeasured})
        if (rawValue(v) == raw) return v;
    return std::nullopt;
}

OutputWatch::OutputWatch()
    : state_(std::make_shared<State>()),
      q_(std::make_shared<platform::SerialQueue>("com.norvane.murmelo.output-watch")) {
    // Stamped here too, so an `end` without a `begin` still measures its length from construction
    // and judges notMeasured, because `before` is empty.
    state_->startedAt = platform::Clock::now();
    state_->startedMono = platform::Clock::monotonic();
}

OutputWatch::~OutputWatch() {
    // Polls still queued hold the state weakly and find it gone.
    q_->sync([this] { state_->timerGeneration++; });
    state_.reset();
}

std::string OutputWatch::name(platform::AudioDeviceID id) {
    std::string n;
    // A failed name query gives an empty name, which the record writes as is.
    return platform::AudioHardware::name(id, n) == 0 ? n : std::string();
}

bool OutputWatch::isBluetooth(platform::AudioDeviceID id) {
    uint32_t t = 0;
    // A failed transport query counts as not Bluetooth, which makes the verdict notBluetooth.
    if (platform::AudioHardware::transportType(id, t) != 0) return false;
    return t == platform::kAudioDeviceTransportTypeBluetooth || t == platform::kAudioDeviceTransportTypeBluetoothLE;
}

double OutputWatch::nominalRate(platform::AudioDeviceID id) {
    double r = 0;
    // A failed read gives 0, which polls ignore and `verdict` treats as not measured.
    return platform::AudioHardware::nominalSampleRate(id, r) == 0 ? r : 0;
}

std::optional<OutputWatch::Device> OutputWatch::defaultOutput() {
    platform::AudioDeviceID id = 0;
    // Device id 0 is treated like a failed query: no output.
    if (platform::AudioHardware::defaultOutputDevice(id) != 0 || id == 0) return std::nullopt;
    return Device{id, name(id), isBluetooth(id), nominalRate(id)};
}

std::string OutputWatch::fileURL() {
    return platform::Paths::join(platform::Paths::join(platform::Paths::applicationSupport(), "Murmelo"),
                                 "output-watch.jsonl");
}

// Each run re-arms itself with the same generation, so the chain lasts until begin, end or the
// destructor bumps `timerGeneration`. Example: start at 48000, a poll reads 16000, so lowest
// becomes 16000, and a later 48000 reading leaves it there.
void OutputWatch::schedulePoll(const std::shared_ptr<State>& state, platform::SerialQueue& q, uint64_t generation,
                               platform::AudioDeviceID id) {
    std::weak_ptr<State> weak = state;
    q.asyncAfter(pollSeconds, [weak, &q, generation, id] {
        auto s = weak.lock();
        if (!s || s->timerGeneration != generation) return;
        const double r = nominalRate(id);
        // Zero from a failed read is skipped, so only a real lower rate counts.
        if (r > 0 && r < s->lowest) s->lowest = r;
        schedulePoll(s, q, generation, id);
    });
}

void OutputWatch::begin() {
    q_->sync([this] {
        auto& s = *state_;
        ++s.timerGeneration;  // cancels a running poll
        s.startedAt = platform::Clock::now();
        s.startedMono = platform::Clock::monotonic();
        s.before = defaultOutput();
        // With no output, lowest 0 keeps the verdict at notMeasured.
        if (!s.before) {
            s.lowest = 0;
            return;
        }
        s.lowest = s.before->rate;
        // Wired and built-in outputs are not polled; lowest stays at the start rate, and the
        // verdict is notBluetooth whatever it holds.
        if (!s.before->bluetooth) return;
        schedulePoll(state_, *q_, s.timerGeneration, s.before->id);
    });
}

OutputWatch::Rule& OutputWatch::rule() {
    // One rule shared by the whole process; callers switch it by assigning through the returned
    // reference.
    static Rule r = Rule::lowestSeen;
    return r;
}

OutputWatch::Verdict OutputWatch::verdict(const std::optional<Device>& before, double lowest,
                                          const std::optional<Device>& after) {
    return verdict(before, lowest, after, rule());
}

OutputWatch::Verdict OutputWatch::verdict(const std::optional<Device>& before, double lowest,
                                          const std::optional<Device>& after, Rule rule) {
    // Checks run in order: no start device or no start rate, then not Bluetooth, then a comparison
    // only when the same device is still the output with known rates. Example with start 48000,
    // lowest 16000, end 48000: lowestSeen compares 16000, which gives fail, and endOnly compares
    // 48000, which gives pass.
    if (!before) return Verdict::notMeasured;
    if (!(before->rate > 0)) return Verdict::notMeasured;
    if (!before->bluetooth) return Verdict::notBluetooth;
    if (after && after->id == before->id && after->rate > 0 && lowest > 0) {
        const double compared = rule == Rule::endOnly ? after->rate : std::min(lowest, after->rate);
        return compared < before->rate ? Verdict::fail : Verdict::pass;
    }
    // An output swapped mid-take, a failed end read or a zero lowest all land here.
    return Verdict::notMeasured;
}

namespace {
// A whole rate is written as an integer, as the Mac's JSON writer does.
nlohmann::json number(double v) {
    // The limit keeps the cast inside the range where doubles hold whole numbers exactly, so 48000
    // is written as 48000 rather than 48000.0.
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9e15) return (long long)v;
    return v;
}
}  // namespace

OutputWatch::Verdict OutputWatch::end() {
    Verdict result = Verdict::notMeasured;
    q_->sync([&] {
        auto& s = *state_;
        // Bumped first so no poll can change `lowest` between this read and the judgement.
        ++s.timerGeneration;
        const auto after = defaultOutput();
        result = verdict(s.before, s.lowest, after);
        const auto build = platform::Bundle::info("CFBundleVersion");
        const auto version = platform::Bundle::info("CFBundleShortVersionString");
        const double secs = platform::Clock::monotonic() - s.startedMono;
        nlohmann::json rec = {
            {"bluetooth", s.before ? s.before->bluetooth : false},
            {"build", build ? *build : "0"},
            {"output", s.before ? s.before->name : ""},
            {"output_after", after ? after->name : ""},
            {"rate_after", after ? number(after->rate) : nlohmann::json(0)},
            {"rate_before", s.before ? number(s.before->rate) : nlohmann::json(0)},
            {"rate_lowest", number(s.lowest)},
            {"seconds", number(std::round(secs * 10.0) / 10.0)},
            {"ts", IsoJson::formatDate(platform::Clock::now())},
            {"verdict", rawValue(result)},
            {"version", version ? *version : "dev"},
        };
        char line[512];
        // snprintf cuts the line at 511 characters rather than overrunning the buffer.
        std::snprintf(line, sizeof line, "output-watch %s %s %f -> lowest %f -> %f", rawValue(result).c_str(),
                      s.before ? s.before->name.c_str() : "-", s.before ? s.before->rate : 0.0, s.lowest,
                      after ? after->rate : 0.0);
        platform::Log::line(line);
        append(rec, fileURL(), keepLines);
        // Cleared so a second `end` without a new `begin` judges notMeasured.
        s.before.reset();
    });
    return result;
}

double OutputWatch::lowestSeen() {
    double v = 0;
    // Read on the queue so it never races a poll writing the value.
    q_->sync([&] { v = state_->lowest; });
    return v;
}

void OutputWatch::append(const nlohmann::json& record, const std::string& path, int keep) {
    std::string line;
    try {
        line = record.dump();
    } catch (...) {
        return;
    }
    platform::Files::makeDirs(platform::Paths::parent(path), 0700);
    const std::string text = platform::Files::read(path).value_or("");
    std::vector<std::string> lines;
    std::istringstream in(text);
    // Blank lines are dropped, so a torn or empty line does not count toward the limit.
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) lines.push_back(l);
    lines.push_back(line);
    // Keeps only the last `keep` lines. Example: seven appends with keep 5 leave records 2 to 6.
    const size_t from = lines.size() > size_t(keep) ? lines.size() - size_t(keep) : 0;
    std::string out;
    for (size_t i = from; i < lines.size(); ++i) out += lines[i] + "\n";
    // The whole file is rewritten atomically with owner-only permissions, matching the 0700
    // folder.
    platform::Files::atomicWrite(path, out, 0600);
}

bool OutputWatch::selftest() {
    std::vector<std::string> failures;
    const Device bt{91, "WH-1000XM6", true, 48000};
    auto dip = [](Device d, double r) {
        d.rate = r;
        return d;
    };
    struct Case {
        const char* name;
        std::optional<Device> before;
        double lowest;
        std::optional<Device> after;
        Verdict want;
    };
    // The first case drops mid-take and recovers by the end, so only the lowest-seen rule fails
    // it.
    const std::vector<Case> cases{
        {"call-mode drop mid-dictation", bt, 16000, bt, Verdict::fail},
        {"call-mode still on at the end", bt, 48000, dip(bt, 16000), Verdict::fail},
        {"rate held", bt, 48000, bt, Verdict::pass},
        {"speakers", Device{83, "MacBook Pro Speakers", false, 48000}, 48000, Device{83, "MacBook Pro Speakers", false, 48000},
         Verdict::notBluetooth},
        {"output swapped mid-way", bt, 48000, Device{83, "MacBook Pro Speakers", false, 48000}, Verdict::notMeasured},
        {"no output", std::nullopt, 0, std::nullopt, Verdict::notMeasured},
    };
    for (const auto& c : cases) {
        const Verdict got = verdict(c.before, c.lowest, c.after);
        if (got != c.want)
            failures.push_back(std::string(c.name) + ": got " + rawValue(got) + ", want " + rawValue(c.want));
    }
    // The decoy: the same verdict code with the old end-only rule swapped in passes the mid-dictation
    // drop, so that case really tells the two rules apart.
    {
        const Case& mid = cases.front();
        // Runs the first case under endOnly and expects pass, which shows that case really
        // separates the two rules.
        if (verdict(mid.before, mid.lowest, mid.after, Rule::endOnly) != Verdict::pass)
            failures.push_back("decoy: the end-only rule caught the mid-dictation drop, so the case proves nothing");
    }
    {
        const std::string path = platform::Paths::join(platform::Paths::temporaryDirectory(),
                                                       "murmelo-output-watch-" + std::to_string(getpid()) + ".jsonl");
        platform::Files::remove(path);
        for (int i = 0; i < 7; ++i) append(nlohmann::json{{"i", i}}, path, 5);
        const std::string text = platform::Files::read(path).value_or("");
        platform::Files::remove(path);
        int count = 0;
        for (char ch : text) count += ch == '\n';
        // Five lines, starting with record 2 and holding record 6, is what trimming seven appends
        // to five must leave.
        const bool right = count == 5 && text.rfind("{\"i\":2}\n", 0) == 0 && text.find("{\"i\":6}\n") != std::string::npos;
        if (!right) failures.push_back("file kept " + std::to_string(count) + " lines, want 5");
    }
    for (const auto& f : failures) std::cout << "FAIL output-watch: " << f << std::endl;
    if (failures.empty()) {
        std::string here;
        // Describes this machine's current output for the reader only; it does not change the
        // result.
        if (auto out = defaultOutput())
            here = out->name + ", " + (out->bluetooth ? "Bluetooth" : "wired or built-in") + ", " +
                   std::to_string((long long)std::llround(out->rate)) + " Hz";
        else
            here = "no output device on this Mac";
        std::cout << "PASS output-watch: call-mode drop caught mid-dictation and at the end, held rate passes, decoy "
                     "end-only rule misses it, file trims (here: "
                  << here << ")" << std::endl;
    }
    return failures.empty();
}

}  // namespace murmelo
