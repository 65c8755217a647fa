#pragma once
// The one client of the accuracy helper, `murmelo-refiner`: a separate program that hears a finished
// take a second time. Refiner finds and launches it for a model, follows its state, hands it audio
// through scratch files, matches each answer to its request by id, bounds every request by a time
// limit, withdraws requests by tag and notices when the helper ends. Every request is answered exactly
// once: with a Reply, or with none (failure, time limit, withdrawal, no helper).
//
// Threads: `q` owns the process, the pending table, ids, tags and the read buffer; `writeQ` does every
// write to the helper's input so a slow reader never holds up `q`; the state is read under its own
// lock from any thread and `onState` runs on the main loop.
#include "core/Prefs.h"
#include "platform/SerialQueue.h"
#include "speech/RefinerJudge.h"
#include "speech/RefinerLines.h"
#include "speech/RefinerReply.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class HelperProcess;
}

namespace murmelo {

class Refiner : public std::enable_shared_from_this<Refiner> {
public:
    using Reply = RefinerReply;
    using State = RefinerState;
    using Done = std::function<void(std::optional<Reply>)>;

    static Refiner& shared();
    // A separate client with its own helper (tests; the shared one serves the app).
    static std::shared_ptr<Refiner> make();
    ~Refiner();

    static constexpr const char* defaultModel = Prefs::defaultAccuracyModel;

    void start(const std::string& model);
    void stop();
    State state() const;
    bool isReady() const;
    // Called on the main loop after each real change of state.
    void setOnState(std::function<void(const State&)> hook);
    double lastLoadSeconds() const;
    // Blocks until the state is settled (off, missing, ready, failed) or `timeout` seconds have passed;
    // for the command line, never the main thread.
    State waitUntilSettled(double timeout);

    // Hears 16 kHz mono samples through a scratch file; `done` runs exactly once.
    void refine(const std::vector<float>& samples, const std::string& prompt, const std::string& language,
                double timeout, const std::optional<std::string>& tag, Done done);
    // Hears an existing audio file; `done` runs exactly once.
    void refine(const std::string& audioPath, const std::string& prompt, const std::string& language, double timeout,
                const std::optional<std::string>& tag, Done done);
    // Withdraws the latest request made under `tag` while it still waits.
    void cancel(const std::string& tag);

    static double timeout(double audioSeconds);
    static std::string whisperLanguage(const std::string& localeIdentifier);
    static std::optional<std::string> helperURL();
    static std::string scratch();
    static void purgeScratch(double olderThanSeconds);

    // The judge of a second hearing (RefinerJudge.h): pure, callable from any thread.
    using Verdict = RefinerVerdict;
    static Verdict judge(std::string_view live, std::string_view second, std::string_view prompt, double audioSeconds) {
        return RefinerJudge::judge(live, second, prompt, audioSeconds);
    }
    static const std::set<std::string>& silencePhrases() { return RefinerJudge::silencePhrases(); }
    static std::vector<std::string> words(std::string_view text) { return RefinerJudge::words(text); }
    static bool selftest() { return RefinerJudge::selftest(); }

    // The fewest samples worth a hearing (0.25 s at 16 kHz).
    static constexpr size_t minimumSamples = 4000;

private:
    Refiner();
    void startLocked(const std::string& model);
    void send(const nlohmann::json& request);
    void ingest(const std::string& bytes);
    void handle(const nlohmann::json& message);
    void answer(const std::string& id, std::optional<Reply> reply);
    void died();
    void failPending();
    void set(const State& s);

    platform::SerialQueue q_{"com.norvane.murmelo.refiner"};
    platform::SerialQueue writeQ_{"com.norvane.murmelo.refiner.write"};
    // Touched only on q_.
    std::shared_ptr<platform::HelperProcess> proc_;
    std::shared_ptr<platform::HelperProcess> input_;  // the same process: its input pipe's owner
    RefinerLines buffer_;
    std::map<std::string, Done> pending_;
    uint64_t nextID_ = 0;
    std::map<std::string, std::string> tagged_;
    std::string wantedModel_ = defaultModel;
    uint64_t generation_ = 0;
    bool stopping_ = false;

    mutable std::mutex stateLock_;
    State state_;
    std::function<void(const State&)> onState_;
    double lastLoadSeconds_ = 0;
};

}  // namespace murmelo
