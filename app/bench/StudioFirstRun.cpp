/*
 * Replays a local corpus of takes as live dictations, timing each one against the take's own
 * recorded end-to-end time. `verb` reads the token and registers the server access, loads and
 * filters the takes, and empties the output. It then runs each take with a fresh engine, heard box
 * and optional stream. `runTake` waits for the feed and marks key-up, starts a `StudioFirst` race
 * and stops the engine on a detached task. It then takes either the race's early answer or its
 * later, judged reply, and delivers formatted text. Each take's row is appended as it finishes,
 * and the summary compares median and p90 ready times with the corpus's own times.
 */
#include "app/bench/StudioFirstRun.h"

#include "app/Harness.h"
#include "app/bench/RunOutput.h"
#include "core/Prefs.h"
#include "format/Formatter.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/JsonText.h"
#include "platform/Paths.h"
#include "platform/System.h"
#include "platform/Task.h"
#include "polish/Tidy.h"
#include "session/DictationTiming.h"
#include "speech/CloudSpeechChoice.h"
#include "speech/EngineChoice.h"
#include "speech/Hint.h"
#include "speech/RazodiZedurid.h"
#include "speech/Refiner.h"
#include "speech/StudioFirst.h"
#include "speech/StudioStream.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <mutex>
#include <ostream>

namespace murmelo::StudioFirstRun {

namespace {

// The latest partial text of a take: written by the engine's callback on the main loop, read by the
// take's run on its own thread.
class HeardBox {
public:
    // The mutex guards every read and write of the text, and `text()` returns a copy taken under
    // the lock.
    void set(const std::string& text) {
        std::lock_guard<std::mutex> hold(lock_);
        text_ = text;
    }
    std::string text() const {
        std::lock_guard<std::mutex> hold(lock_);
        return text_;
    }

private:
    mutable std::mutex lock_;
    std::string text_;
};

// Streaming, the final cap and the early answer are all on by default. No stretch means
// `StudioStream::defaultStretch()` is used.
struct Options {
    bool stream = true;
    std::optional<double> stretch;
    bool cap = true;
    bool ahead = true;
};

// Strips ASCII whitespace at both ends. For example, "  abc\n" becomes "abc", and an all-space
// text becomes empty.
std::string trimmed(const std::string& text) {
    const char* space = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// A missing key or a non-number gives none; integer values come back as doubles.
std::optional<double> numberAt(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

std::string stringAt(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// One take from its recording to its row, as a live dictation would run it from key-up. Runs off the
// main loop; the engine's callbacks arrive on the main loop, which the caller keeps turning.
nlohmann::json runTake(const Take& take, const std::shared_ptr<DictationEngineProtocol>& engine,
                       const std::shared_ptr<HeardBox>& box, const std::shared_ptr<StudioStream>& stream,
                       const FormatterConfig& config, const Options& options) {
    using platform::Clock;
    // A failed start yields a row with only an id and an error. It has no ready_s, so `verb`
    // leaves it out of the timing summary.
    try {
        engine->start(DictationSource::file(take.wav));
    } catch (...) {
        return {{"id", take.id}, {"error", "start failed"}};
    }

    // The feed wait: until the feed reaches the take's last 0.1 s, or 3 × its length + 5 s.
    const double wanted = std::floor(take.seconds * 16000);
    const long long expected =
        std::max(0LL, (wanted < 9e18 ? static_cast<long long>(wanted) : std::numeric_limits<long long>::max()) -
                          tailSamples);
    // For example, a 2.0 s take gives up waiting on the feed after 11 s.
    const double deadline = Clock::monotonic() + take.seconds * 3 + 5;
    while (engine->utteranceSampleCount() < expected && Clock::monotonic() < deadline) Clock::sleep(feedPoll);

    // Key-up. The record writes nothing anywhere; it only measures from this moment.
    const DictationTiming keyUp(false, std::nullopt, Clock::now());
    // The sample closure holds a weak pointer, so it never keeps the engine alive; once the engine
    // is gone, it returns no samples.
    std::weak_ptr<DictationEngineProtocol> weak = engine;
    auto samples = [weak] {
        const auto e = weak.lock();
        return e ? e->utteranceSamples() : std::vector<float>{};
    };
    // The race starts from the current sample count, with a negative count clamped to 0, and from
    // the latest partial text. A null race means no studio hearing for this take.
    const auto race = StudioFirst::start(samples, static_cast<size_t>(std::max(0, engine->utteranceSampleCount())),
                                         box->text(), config.vocabulary, stream);
    // The cap is set only when a race exists and --no-cap was not given.
    if (race && options.cap) engine->finalCap = StudioFirst::appleFinalCap;

    auto stopped = std::make_shared<std::promise<std::string>>();
    const std::shared_future<std::string> stop = stopped->get_future().share();
    // Stopping runs on its own task so the race can answer ahead while the engine finishes. The
    // shared future lets `ahead` wait on the stop and still lets `get` read its text later.
    platform::Task::detached([engine, stopped] { stopped->set_value(engine->stop()); });

    std::string path, hearer, apple, text;
    double stopS = 0, readyS = 0, answerS = -1;
    bool ahead = false;
    std::optional<std::pair<std::string, RefinerReply>> early;
    if (race && options.ahead)
        early = race->ahead(stop, StudioFirst::waitLeft(0, take.seconds), config.vocabulary,
                            [weak] {
                                const auto e = weak.lock();
                                return e && e->gateClear();
                            });
    // On the early path, ready time is taken before waiting for the stop. The on-device text
    // recorded here is the partial text at that moment, not the text the stop returns.
    // `stop.wait()` makes sure the engine has stopped before its gate is read.
    if (early) {
        stopS = keyUp.elapsed();
        apple = box->text();
        text = Formatter::deliverable(early->first, {early->first}, config, std::nullopt);
        readyS = keyUp.elapsed();
        stop.wait();
        path = "studio-typed";
        ahead = true;
        hearer = early->second.by;
        answerS = early->second.seconds;
    } else {
        // Without an early answer, the stopped text is the fallback. A reply that arrives in the
        // time left is judged: use means studio-typed, and anything else means studio-kept. No
        // reply in time means studio-late, and no race at all means apple.
        apple = stop.get();
        stopS = keyUp.elapsed();
        std::string source = apple;
        if (race) {
            if (const auto reply = race->answer(StudioFirst::waitLeft(keyUp.elapsed(), take.seconds))) {
                const auto verdict = Refiner::judge(apple, reply->text,
                                                    Hint::build(config.vocabulary, apple, Hint::budget), take.seconds);
                if (verdict.kind == RefinerVerdict::Kind::use) {
                    path = "studio-typed";
                    source = verdict.text;
                } else {
                    path = "studio-kept";
                }
                hearer = reply->by;
                answerS = reply->seconds;
            } else {
                path = "studio-late";
            }
        } else {
            path = "apple";
        }
        text = Formatter::deliverable(source, {source}, config, std::nullopt);
        readyS = keyUp.elapsed();
    }

    const auto gate = engine->lastGate();
    // `studio_answer_s` stays -1 when no reply was used. The corpus's end-to-end milliseconds are
    // converted to seconds, and refused is empty when there was no race.
    nlohmann::json row = {
        {"id", take.id},
        {"seconds", take.seconds},
        {"zidor_e2e_s", take.zidor / 1000},
        {"stop_s", stopS},
        {"asked", race != nullptr},
        {"studio_answer_s", answerS},
        {"streamed", stream && stream->streamed()},
        {"ready_s", readyS},
        {"path", path},
        {"ahead", ahead},
        {"refused", race ? race->trace().refusal().value_or("") : std::string()},
        {"gate_changed", gate && gate->changed()},
        {"hearer", hearer},
        {"apple", apple},
        {"text", text},
        {"already_clean", Tidy::alreadyClean(text)},
        {"zidor_final", take.final},
    };
    // A late reply that has arrived by the time the row is built is still recorded, with its own
    // elapsed time.
    if (path == "studio-late" && race) {
        if (const auto late = race->result()) {
            row["late_s"] = keyUp.elapsed();
            row["late_text"] = late->text;
        }
    }
    return row;
}

}  // namespace

std::string corpusFolder() { return platform::Paths::home() + "/.murmelo/corpus/zidor"; }

std::string defaultTokenPath() { return platform::Paths::home() + "/.config/murmelo-seats/ops-token"; }

std::vector<Take> loadCorpus(const std::string& folder) {
    std::vector<Take> takes;
    for (const auto& name : platform::Files::list(folder)) {
        const std::string dir = platform::Paths::join(folder, name);
        const auto text = platform::Files::read(platform::Paths::join(dir, "meta.json"));
        if (!text) continue;
        const auto meta = platform::JsonText::parse(*text);
        if (!meta.is_object()) continue;
        const auto zidor = numberAt(meta, "zidor_e2e_ms");
        const auto seconds = numberAt(meta, "duration_s");
        if (!zidor || !seconds || !(*seconds >= leastSeconds) || !std::isfinite(*seconds)) continue;
        const std::string wav = platform::Paths::join(dir, "audio.wav");
        if (!platform::Files::exists(wav)) continue;
        const auto refs = meta.find("references");
        const std::string final =
            refs != meta.end() && refs->is_object() ? stringAt(*refs, "zidor_final") : std::string();
        // The folder name becomes the take's id, followed by its ts, WAV path, seconds, end-to-end
        // milliseconds and final reference.
        takes.push_back({name, stringAt(meta, "ts"), wav, *seconds, *zidor, final});
    }
    return takes;
}

std::set<std::string> readIds(const std::string& path) {
    // An unreadable ids file gives an empty set.
    return RunOutput::doneSet(platform::Files::read(path).value_or(""));
}

std::vector<Take> mostRecent(std::vector<Take> takes, long long count) {
    // Sorts by ts as strings, keeping equal stamps in list order, and keeps the last `count`
    // takes. For example, with 10 takes and a count of 3, the three latest remain, oldest first. A
    // count at or above the size keeps all of them.
    std::stable_sort(takes.begin(), takes.end(), [](const Take& a, const Take& b) { return a.ts < b.ts; });
    if (count <= 0) return {};
    if (static_cast<unsigned long long>(count) < takes.size())
        takes.erase(takes.begin(), takes.end() - static_cast<long>(count));
    return takes;
}

// Unparsable text gives `defaultCount`. A negative number becomes 0, which leaves no takes to run.
long long countFrom(const std::string& text) {
    const auto n = Args::parseInt(text);
    if (!n) return defaultCount;
    return std::max(0LL, *n);
}

std::optional<std::string> readToken(const std::string& path) {
    const auto text = platform::Files::read(path);
    if (!text) return std::nullopt;
    auto token = trimmed(*text);
    if (token.empty()) return std::nullopt;
    return token;
}

// With an even count this picks the upper middle value, so {1, 2, 3, 4} gives 3. An empty list
// gives NaN.
double med(std::vector<double> values) {
    if (values.empty()) return std::nan("");
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The index is the size times 9, divided by 10 in integer steps. For example, 10 values pick the
// largest and 5 values pick index 4, and an empty list gives NaN.
double p90(std::vector<double> values) {
    if (values.empty()) return std::nan("");
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() * 9 / 10, values.size() - 1)];
}

int verb(const std::vector<std::string>& arguments, size_t position, std::ostream& out, std::ostream& progress) {
    // 1-4: the system, N and OUT, the server, the token and the bench access.
    if (!platform::System::atLeast(26)) {
        out << "needs macOS 26" << std::endl;
        return 1;
    }
    // `at()` throws when N or OUT is missing from the arguments.
    const long long count = countFrom(arguments.at(position + 1));
    const std::string outPath = arguments.at(position + 2);
    const auto given = Args::option(arguments, "--url");
    const std::string url = given ? *given : RazodiZedurid::defaultURL();
    const std::string tokenPath = Args::option(arguments, "--token-file").value_or(defaultTokenPath());
    const auto token = readToken(tokenPath);
    if (!token) {
        out << "NOT MEASURED: no token at " << tokenPath << std::endl;
        return 2;
    }
    // The token is registered as the bench's server access, together with the time of
    // registration.
    RazodiZedurid::setBench(RazodiZedurid::Access{url, *token, platform::Clock::now(), benchAccount});

    Options options;
    options.stream = !Args::has(arguments, "--no-stream");
    if (const auto given = Args::option(arguments, "--stretch"))
        if (const auto n = Args::parseDouble(*given); n && std::isfinite(*n)) options.stretch = *n;
    options.cap = !Args::has(arguments, "--no-cap");
    options.ahead = !Args::has(arguments, "--no-ahead");

    // 5-8: the corpus, the ids filter, the most recent N.
    auto takes = loadCorpus(corpusFolder());
    if (const auto idsPath = Args::option(arguments, "--ids")) {
        const auto ids = readIds(*idsPath);
        if (ids.empty()) {
            out << "NOT MEASURED: no ids in " << *idsPath << std::endl;
            return 2;
        }
        // The ids filter runs before `mostRecent`, so N counts only among the listed takes.
        std::erase_if(takes, [&](const Take& t) { return !ids.count(t.id); });
    }
    takes = mostRecent(std::move(takes), count);
    out << "read: " << takes.size() << " Zidor Flow takes with their own e2e; Studio at " << url << std::endl;

    // 9-10: the configuration, and OUT made empty and owner-only before anything goes in.
    const FormatterConfig config = Formatter::load();
    // The output is emptied only after the corpus has been read. From then on, an earlier file
    // with this name has lost its rows.
    auto appender = RunOutput::Appender::create(outPath);
    if (!appender) {
        out << "cannot write " << outPath << std::endl;
        return 2;
    }

    // 11: each take with its own engine, heard box and stream.
    std::string locale = Prefs::localeID();
    if (locale.empty()) locale = "en-US";
    std::vector<double> ready, zidor;
    int typed = 0;
    for (const auto& take : takes) {
        // Each take gets its own engine and callbacks, so no partial text or stream carries over
        // from one take to the next.
        auto engine = DictationSupport::makeEngine(locale);
        engine->kind = Prefs::transcriber();
        engine->vocabulary = config.vocabulary;
        engine->keepAudio = true;
        auto box = std::make_shared<HeardBox>();
        engine->onPartial = [box](const std::string& text) { box->set(text); };
        std::shared_ptr<StudioStream> stream;
        // A stream exists only while the accuracy pass is on and the server can hear.
        if (options.stream && Prefs::accuracyPass() && CloudSpeech::studioAvailable()) {
            std::weak_ptr<DictationEngineProtocol> weak = engine;
            // The stream reads samples through a weak pointer too, so it never keeps the engine
            // alive.
            stream = StudioStream::make(
                [weak] {
                    const auto e = weak.lock();
                    return e ? e->utteranceSamples() : std::vector<float>{};
                },
                config.vocabulary, true, options.stretch.value_or(StudioStream::defaultStretch()));
        }
        if (stream)
            engine->onPiece = [stream](const std::string& text, double start, double end) {
                stream->piece(text, start, end);
            };
        const auto row = blocking<nlohmann::json>(
            [&] { return runTake(take, engine, box, stream, config, options); });
        // Every row, including a failed start, is written before its timing is counted.
        appender->write(row);
        // Only rows with a numeric ready_s are counted. The matching corpus time is pushed
        // alongside, so both medians cover the same takes.
        if (const auto r = row.find("ready_s"); r != row.end() && r->is_number()) {
            ready.push_back(r->get<double>());
            zidor.push_back(take.zidor / 1000);
        }
        if (row.value("path", "") == "studio-typed") ++typed;
        // The progress count is the number of takes that finished with a ready time, not the
        // number attempted.
        RunOutput::progress(progress, static_cast<long long>(ready.size()));
        // Clearing the callbacks drops the engine's references to this take's box and stream.
        engine->onPartial = nullptr;
        engine->onPiece = nullptr;
    }

    // 12: the summary.
    if (ready.empty()) {
        out << "NOT MEASURED: no take finished" << std::endl;
        return 2;
    }
    out << printed("\nMurmelo ready-to-type: median %.3f s, p90 %.3f s; Zidor Flow on the same takes: median %.3f "
                   "s, p90 %.3f s; Studio typed %d of %d",
                   med(ready), p90(ready), med(zidor), p90(zidor), typed, static_cast<int>(ready.size()))
        << std::endl;
    return 0;
}

}  // namespace murmelo::StudioFirstRun
