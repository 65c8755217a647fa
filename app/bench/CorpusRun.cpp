/*
 * Hears a list of recordings again offline and appends one JSON row per take id to OUT, skipping
 * ids an earlier run already wrote. Without "--refine-from" each recording goes through
 * ShadowBench::transcribe and its segments are closed into one text. With it, live texts from an
 * earlier run's file are keyed by id, a hint is built from the vocabulary and that live text, the
 * recording is heard again by the helper (whole or in early parts) or by the cloud, and
 * Refiner::judge chooses between the second reading and the live text. The helper is reached only
 * through the function table that `hearing()` returns, so a test can replace those functions.
 */
#include "app/bench/CorpusRun.h"

#include "app/Harness.h"
#include "app/bench/HearingBenches.h"
#include "app/bench/RunOutput.h"
#include "app/bench/ShadowBench.h"
#include "core/Prefs.h"
#include "format/Formatter.h"
#include "format/Shadow.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/System.h"
#include "speech/CloudSpeechConfig.h"
#include "speech/CloudSpeechRequest.h"
#include "speech/CloudSpeechUsage.h"
#include "speech/EarlyRefine.h"
#include "speech/HeardText.h"
#include "speech/Hint.h"
#include "speech/Refiner.h"

#include <future>
#include <map>
#include <memory>
#include <ostream>

namespace murmelo::CorpusRun {

namespace {

// Waits for one of the helper's answers off the main thread.
template <class Ask>
std::optional<RefinerReply> answerOf(Ask ask) {
    // The promise sits in a shared_ptr so that the callback handed to the helper holds its own
    // reference; future.get() blocks this thread until the callback sets the value.
    auto answer = std::make_shared<std::promise<std::optional<RefinerReply>>>();
    auto future = answer->get_future();
    ask([answer](std::optional<RefinerReply> reply) { answer->set_value(std::move(reply)); });
    return future.get();
}

// Only the space character is trimmed; tabs and newlines stay. "  ab " gives first 2 and last 3,
// so substr(2, 2) is "ab"; an all-space text gives "".
std::string trimmedSpaces(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Text from one hearing with the seconds attributed to it.
struct Reading {
    std::string text;
    double seconds = 0;
};

// What the second hearing of one take gave.
struct Heard {
    // Empty when no text came back; the caller then writes the live text with verdict
    // "unanswered".
    std::optional<Reading> reading;
    // How many cuts the early plan made; 0 for whole and cloud hearings.
    int earlyParts = 0;
    // Only set by early hearing: the time from the end of the last early part to the answer for
    // the rest.
    std::optional<double> release;
};

// Hears the whole file in "en" with helperHearingSeconds (120); the reading carries the helper's
// own reported seconds.
Heard hearByHelper(const std::string& wav, const std::string& hint) {
    auto reply = blocking<std::optional<RefinerReply>>(
        [&] { return hearing().file(wav, hint, "en", helperHearingSeconds); });
    if (!reply) return {};
    return {Reading{reply->text, reply->seconds}, 0, std::nullopt};
}

// The take heard in the parts the early plan cuts it into, then the rest after the last cut; none
// when the recording cannot be read or the plan makes no cut (the caller then hears it whole).
std::optional<Heard> hearEarly(const std::string& wav, const std::string& hint) {
    const auto samples = EarlyRefine::load16k(wav);
    if (!samples) return std::nullopt;
    const auto cuts = EarlyRefine::plan(*samples);
    if (cuts.empty()) return std::nullopt;
    // From here on a Heard is always returned, so the caller does not fall back to a whole
    // hearing.
    Heard heard;
    heard.earlyParts = static_cast<int>(cuts.size());
    std::vector<std::string> texts;
    size_t from = 0;
    for (size_t cut : cuts) {
        // Each part runs from the previous cut to this one, so the cuts are taken as ascending
        // sample positions within the take.
        const std::vector<float> part(samples->begin() + static_cast<long>(from), samples->begin() + static_cast<long>(cut));
        auto reply = blocking<std::optional<RefinerReply>>(
            [&] { return hearing().samples(part, hint, "en", helperHearingSeconds); });
        // A part without an answer stops here with earlyParts set but no reading and no release
        // time.
        if (!reply) return heard;
        texts.push_back(reply->text);
        from = cut;
    }
    // The clock starts after the last early part, so release measures only what is still left to
    // hear at the end.
    const double noted = platform::Clock::monotonic();
    std::optional<RefinerReply> rest;
    // A remainder under leastRestSamples (4000, a quarter second at 16 kHz) is not sent and counts
    // as an empty answer.
    if (samples->size() - from < leastRestSamples) {
        rest = RefinerReply{};
    } else {
        const std::vector<float> tail(samples->begin() + static_cast<long>(from), samples->end());
        rest = blocking<std::optional<RefinerReply>>(
            [&] { return hearing().samples(tail, hint, "en", helperHearingSeconds); });
    }
    // Recorded even when the rest gets no answer, so a row can show release_secs without a
    // reading.
    const double release = platform::Clock::monotonic() - noted;
    heard.release = release;
    if (!rest) return heard;
    texts.push_back(rest->text);
    std::string joined;
    // Parts are trimmed and joined with single spaces and empty ones are dropped: " hello ", ""
    // and "world" give "hello world".
    for (const auto& t : texts) {
        const std::string part = trimmedSpaces(t);
        if (part.empty()) continue;
        joined += (joined.empty() ? "" : " ") + part;
    }
    // The reading's seconds are the release time, not the helper's reported seconds as in the
    // whole hearing.
    heard.reading = Reading{joined, release};
    return heard;
}

// Loads the take at 16 kHz and sends its samples with cloudHearingSeconds (60); an unreadable file
// or no reply gives an empty Heard.
Heard hearInCloud(const std::string& wav, const std::string& hint) {
    const auto samples = EarlyRefine::load16k(wav);
    if (!samples) return {};
    std::string locale = Prefs::localeID();
    // With no stored locale the language comes from "en-US".
    if (locale.empty()) locale = "en-US";
    const std::string language = Refiner::whisperLanguage(locale);
    auto reply = blocking<std::optional<CloudSpeech::Reply>>(
        [&] { return CloudSpeech::transcribe(*samples, hint, language, cloudHearingSeconds, "", {}); });
    if (!reply) return {};
    return {Reading{reply->text, reply->seconds}, 0, std::nullopt};
}

// A missing or non-numeric value counts as 0.
double numberOr0(const nlohmann::json& line, const char* key) {
    auto it = line.find(key);
    return it != line.end() && it->is_number() ? it->get<double>() : 0;
}

std::string notMeasuredRead(const std::string& path) { return "NOT MEASURED: cannot read " + path; }

}  // namespace

// Each function forwards to Refiner::shared(); the two hearing functions turn its callback-style
// refine into a blocking call through answerOf.
Hearing Hearing::helper() {
    Hearing h;
    h.startAndSettle = [](const std::string& model, double timeout) {
        Refiner::shared().start(model);
        return Refiner::shared().waitUntilSettled(timeout);
    };
    h.loadSeconds = [] { return Refiner::shared().lastLoadSeconds(); };
    h.samples = [](const std::vector<float>& samples, const std::string& prompt, const std::string& language,
                   double timeout) {
        return answerOf([&](Refiner::Done done) {
            Refiner::shared().refine(samples, prompt, language, timeout, std::nullopt, std::move(done));
        });
    };
    h.file = [](const std::string& path, const std::string& prompt, const std::string& language, double timeout) {
        return answerOf([&](Refiner::Done done) {
            Refiner::shared().refine(path, prompt, language, timeout, std::nullopt, std::move(done));
        });
    };
    return h;
}

// Built once on first use; the run reads its functions on every call, so a test that assigns them
// before the run changes which helper is heard.
Hearing& hearing() {
    static Hearing h = Hearing::helper();
    return h;
}

int verb(const std::vector<std::string>& arguments, size_t position, std::ostream& out, std::ostream& progress) {
    // 1-3: the system, the inputs, the vocabulary and the recordings' folder.
    if (!platform::System::atLeast(26)) {
        out << "needs macOS 26" << std::endl;
        return 1;
    }
    // arguments.at throws std::out_of_range when LIST or OUT is missing after the verb.
    const std::string list = arguments.at(position + 1);
    const std::string outPath = arguments.at(position + 2);
    const bool general = Args::has(arguments, "--general");
    const TranscriberKind kind = general ? TranscriberKind::general : TranscriberKind::personal;
    FormatterConfig config = Formatter::load();
    // Unlike the cleanup run, a formatting file that cannot be read or decoded stops the run with
    // 2.
    if (const auto path = Args::option(arguments, "--formatting")) {
        const auto text = platform::Files::read(*path);
        const auto decoded = text ? FormatterConfig::decode(*text) : std::nullopt;
        if (!decoded) {
            out << notMeasuredRead(*path) << std::endl;
            return 2;
        }
        config = *decoded;
    }
    // "--no-vocab" empties the vocabulary for both transcription and hints.
    const std::vector<std::string> vocabulary =
        Args::has(arguments, "--no-vocab") ? std::vector<std::string>{} : config.vocabulary;
    // Recordings are looked up as <id>.wav in a "wav" folder beside LIST.
    const std::string wavFolder = platform::Paths::join(platform::Paths::parent(list), "wav");
    int hintBudget = Hint::budget;
    // A value that does not parse or does not fit an int leaves Hint::budget in force.
    if (const auto given = Args::option(arguments, "--hint-budget"))
        if (const auto n = Args::parseInt(*given); n && *n >= INT32_MIN && *n <= INT32_MAX) hintBudget = int(*n);

    // 4: the second hearing, when a refine-from file is given.
    const auto refineFrom = Args::option(arguments, "--refine-from");
    std::map<std::string, std::string> live;
    SecondPass mode = SecondPass::helper;
    if (refineFrom) {
        const auto text = RunOutput::readText(*refineFrom);
        if (!text) {
            out << notMeasuredRead(*refineFrom) << std::endl;
            return 2;
        }
        // A later line with the same id replaces the earlier text; a missing or non-string text is
        // stored as "".
        for (const auto& line : RunOutput::itemLines(*text)) {
            const auto t = line.find("text");
            live[line["id"].get<std::string>()] = t != line.end() && t->is_string() ? t->get<std::string>() : "";
        }
        const auto model = Args::option(arguments, "--model");
        if (Args::has(arguments, "--cloud")) {
            mode = SecondPass::cloud;
            if (!CloudSpeech::hasKey()) {
                out << "NOT MEASURED: --cloud needs ~/.murmelo/cloud-speech.json" << std::endl;
                return 2;
            }
            const auto settings = CloudSpeech::config();
            // "--model" wins over the configured model; an empty choice is then resolved from the
            // key.
            std::optional<std::string> chosen = model ? *model : settings.model;
            // Always has a value here, since both sources are strings; only the resolution below
            // can leave it empty.
            if (chosen->empty())
                chosen = blocking<std::optional<std::string>>([&] { return CloudSpeech::resolveModel(settings.key); });
            if (!chosen || chosen->empty()) {
                out << "NOT MEASURED: no cloud model resolved" << std::endl;
                return 2;
            }
            // Every cloud hearing of this process goes to the chosen model.
            CloudSpeech::setModelOverride(*chosen);
            out << "second pass: CLOUD " << *chosen << ", live text for " << live.size() << " utterances, "
                << printed("spent this month before the run: $%.4f", CloudSpeech::Usage::load().usd) << std::endl;
        } else {
            // "--early" only applies when "--cloud" is absent; the cloud path ignores it.
            if (Args::has(arguments, "--early")) mode = SecondPass::early;
            const std::string chosen = model ? *model : Prefs::accuracyModel();
            // Waits up to helperSettleSeconds (1800, half an hour) for the model to load; any
            // state other than ready stops the run with 2.
            const RefinerState state =
                blocking<RefinerState>([&] { return hearing().startAndSettle(chosen, helperSettleSeconds); });
            if (state.kind != RefinerState::Kind::ready) {
                out << "NOT MEASURED: second pass " << HearingBenches::debugForm(state) << std::endl;
                return 2;
            }
            out << "second pass: " << chosen << printed(", loaded in %.1fs, ", hearing().loadSeconds())
                << "live text for " << live.size() << " utterances" << std::endl;
        }
    }

    // 5-7: the done set, the list, and OUT opened at its end. An OUT that is there but unreadable is
    // neither emptied nor appended to: its rows may be all the person has of an earlier run.
    std::set<std::string> done;
    // Read before the appender opens OUT, so ids written by an earlier run are known and skipped.
    if (platform::Files::exists(outPath)) {
        const auto text = RunOutput::readText(outPath);
        if (!text) {
            out << notMeasuredRead(outPath) << std::endl;
            return 2;
        }
        done = RunOutput::doneSet(*text);
    }
    const auto listText = RunOutput::readText(list);
    if (!listText) {
        out << notMeasuredRead(list) << std::endl;
        return 2;
    }
    auto appender = RunOutput::Appender::open(outPath);
    if (!appender) {
        out << "cannot write " << outPath << std::endl;
        return 2;
    }

    // 8-9: the module line, then one row per take not done yet.
    out << "module: " << (general ? "general" : "personal") << ", vocabulary: " << vocabulary.size()
        << ", already done: " << done.size() << std::endl;
    long long written = 0, failed = 0;
    // Takes are processed in list order; the done set is not updated here, so only ids from an
    // earlier run are skipped.
    for (const auto& line : RunOutput::itemLines(*listText)) {
        const std::string id = line["id"].get<std::string>();
        if (done.count(id)) continue;
        const std::string wav = platform::Paths::join(wavFolder, id + ".wav");
        const double start = platform::Clock::monotonic();
        nlohmann::json row = {{"id", id}};
        if (!refineFrom) {
            // Transcribed with the chosen module in "en-US"; an empty result becomes a failure row
            // with empty text.
            const auto segments = blocking<std::optional<std::vector<std::string>>>(
                [&] { return ShadowBench::transcribe(wav, vocabulary, kind, "en-US"); });
            row["secs"] = platform::Clock::monotonic() - start;
            const auto seconds = line.find("seconds");
            // The list's "seconds" value is copied as it stands, of any JSON type; the second-pass
            // branch forces a number through numberOr0.
            row["audio_secs"] = seconds != line.end() ? *seconds : nlohmann::json(0);
            if (segments) {
                row["text"] = Shadow::closeSegments(*segments);
                row["segments"] = segments->size();
                ++written;
            } else {
                row["text"] = "";
                row["error"] = "transcribe returned nil";
                ++failed;
            }
        } else {
            const auto found = live.find(id);
            // A take missing from the refine-from file is heard with an empty live text.
            const std::string liveText = found != live.end() ? found->second : "";
            const std::string hint = Hint::build(vocabulary, liveText, hintBudget);
            const double audioSeconds = numberOr0(line, "seconds");
            Heard heard;
            if (mode == SecondPass::cloud) {
                heard = hearInCloud(wav, hint);
            } else if (auto early = mode == SecondPass::early ? hearEarly(wav, hint) : std::nullopt) {
                heard = *early;
            } else {
                heard = hearByHelper(wav, hint);
            }
            row["secs"] = platform::Clock::monotonic() - start;
            row["live"] = liveText;
            row["audio_secs"] = audioSeconds;
            // The hint's length is counted as heard_text::scalars gives it.
            row["prompt_chars"] = heard_text::scalars(hint).size();
            row["early_parts"] = heard.earlyParts;
            if (heard.release) row["release_secs"] = *heard.release;
            if (heard.reading) {
                // On "use" the judged text is written; otherwise the live text stays and the
                // verdict's text follows "keep: ".
                const auto verdict = Refiner::judge(liveText, heard.reading->text, hint, audioSeconds);
                const bool use = verdict.kind == RefinerVerdict::Kind::use;
                row["second"] = heard.reading->text;
                row["model_secs"] = heard.reading->seconds;
                row["text"] = use ? verdict.text : liveText;
                row["verdict"] = use ? std::string("use") : "keep: " + verdict.text;
                ++written;
            } else {
                // Without a second reading the live text stands and the take counts as failed.
                row["text"] = liveText;
                row["verdict"] = "unanswered";
                ++failed;
            }
        }
        appender->write(row);
        RunOutput::progress(progress, written + failed);
    }

    // 10: the summary.
    out << std::endl << "wrote " << written << ", failed " << failed << " -> " << outPath << std::endl;
    // 0 when any row was heard this run or OUT already held finished ids; a run whose every take
    // failed with nothing done before returns 1.
    return written > 0 || !done.empty() ? 0 : 1;
}

}  // namespace murmelo::CorpusRun
