#pragma once
// Hears kept recordings again after delivery, with more time than the finish deadline allows: the
// person's Mac Studio through the hearing server, else Whisper on this Mac through the accuracy
// helper once the Mac is quiet. A better hearing is attached to the take's history row as an edit;
// the text typed into the other app is never touched. A take that produced nothing gets a new,
// undelivered row when the hearing finds words. Jobs run one at a time; every change of state and of
// the history happens on the main loop, and only the waits for the hearers run off it.
#include "speech/RefinerReply.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

struct TranscriptEntry;

class Rehear : public std::enable_shared_from_this<Rehear> {
public:
    struct Job {
        std::string recording;           // the kept recording's file name
        std::optional<std::string> t;    // the history row's key; none for a take that has no row
        std::string raw;                 // the first hearing, before formatting; empty for an empty take
        std::optional<std::string> app;  // bundle identifier the take was meant for
        double seconds = 0;              // audio seconds
        bool localToo = false;           // Whisper on this Mac may hear it as well
        bool manual = false;             // the person asked for it
        bool operator==(const Job&) const = default;
    };

    using Vocabulary = std::function<std::vector<std::string>()>;
    using Format = std::function<std::string(const std::string& text, const std::optional<std::string>& app)>;
    using Idle = std::function<bool()>;
    using HearOverride = std::function<std::optional<RefinerReply>(const std::string& url, const Job& job)>;

    // This Mac's hearer: whether it is ready, and one request whose answer comes exactly once from
    // any thread. The accuracy helper unless a test puts its own in.
    struct Local {
        std::function<bool()> ready;
        std::function<void(const std::vector<float>& samples, const std::string& prompt, const std::string& language,
                           double timeout, std::function<void(std::optional<RefinerReply>)> done)>
            refine;
    };

    static constexpr size_t cap = 30;
    static constexpr int quietChecks = 120;
    static constexpr double quietPause = 1.0;
    static constexpr double studioTimeout = 150.0;
    static constexpr double localTimeout = 30.0;
    static constexpr const char* changed = "MurmeloRehearChanged";
    static constexpr const char* studioNemotron = "Nemotron on your Mac Studio";
    static constexpr const char* studioWhisper = "Whisper on your Mac Studio";
    static constexpr const char* thisMac = "Whisper on this Mac";
    static constexpr const char* firstNote = "nothing heard again yet";

    static Rehear& shared();
    // A queue of its own (tests and the self-test); the application uses shared().
    static std::shared_ptr<Rehear> make();

    // Main loop only.
    void later(Job job);
    void now(const TranscriptEntry& row);

    static std::vector<std::string> words(std::string_view text);
    static bool sameWords(std::string_view a, std::string_view b);

    std::string lastNote() const;
    void setLastNote(std::string note);
    bool running() const;
    std::vector<Job> queue() const;

    void setVocabulary(Vocabulary v);
    void setFormat(Format f);
    void setIdle(Idle i);
    void setHearOverride(HearOverride h);
    void setLocal(std::optional<Local> local);  // none: the shared accuracy helper

    // The prompt a hearing's answer is judged against: the hint the hearing was sent. A decoy puts
    // back an empty prompt to show the self-test catches a hint read back from a silent recording.
    static std::function<std::string(const std::string& sent)> judgedPrompt;

    static bool selftest();

private:
    Rehear() = default;
    struct Heard {
        RefinerReply reply;
        std::string prompt;  // the hint the hearer was sent
    };
    using Then = std::function<void(std::optional<Heard>)>;

    void pump();
    void run(const Job& job);
    void hear(const Job& job, const std::string& url, Then then);
    void hearHere(const Job& job, const std::string& url, std::vector<std::string> vocabulary, double start, Then then);
    void waitQuiet(int check, std::shared_ptr<const std::vector<float>> samples, const Job& job,
                   std::vector<std::string> vocabulary, double start, Then then);
    void apply(const Job& job, const Heard& heard);
    void finished(const Job& job, std::optional<Heard> heard);
    Local local() const;

    mutable std::mutex m_;
    Vocabulary vocabulary_;
    Format format_;
    Idle idle_;
    HearOverride hearOverride_;
    std::optional<Local> local_;
    std::deque<Job> queue_;
    bool running_ = false;
    std::string lastNote_ = firstNote;
};

}  // namespace murmelo
