/*
 * Hears kept recordings a second time, one job at a time, and may attach the better text to the
 * history. `later` queues at most one job per recording, up to `cap`, and posts `pump` when
 * nothing is running. `run` waits for the kept audio to reach disk, and `hear` picks the override,
 * the server (when the first hearing has text) or this Mac. `finished` applies the answer and
 * pumps again, so the queue drains serially on the main loop. The queue, the running flag and the
 * hooks are guarded by `m_`; each hook is copied out under the lock and called after it is
 * released.
 */
#include "speech/Rehear.h"

#include "core/Prefs.h"
#include "core/Stats.h"
#include "core/Transcript.h"
#include "input/AudioKeep.h"
#include "platform/CaseReset.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"
#include "speech/EarlyRefine.h"
#include "speech/HeardText.h"
#include "speech/Hint.h"
#include "speech/RazodiZedurid.h"
#include "speech/Refiner.h"

namespace murmelo {

// By default the judge sees the same hint the hearing was sent.
std::function<std::string(const std::string&)> Rehear::judgedPrompt = [](const std::string& sent) { return sent; };

Rehear& Rehear::shared() {
    // Lives for the whole process: a hearing may still answer onto the main loop at exit.
    // Test cases that share a process each get a fresh queue: a job of one case may still be waiting
    // on a clock the next case has replaced. The old queue lives on for whatever still answers it.
    static auto* one = [] {
        // The pointer is never deleted, so the instance outlives late answers at exit.
        auto* made = new std::shared_ptr<Rehear>(make());
        // A reset swaps in a new instance. Closures still holding the old shared_ptr keep the old
        // one alive.
        platform::CaseReset::add([made] { *made = make(); });
        return made;
    }();
    return **one;
}

// Instances are owned by shared_ptr from the start, which `shared_from_this` in the callbacks
// requires.
std::shared_ptr<Rehear> Rehear::make() { return std::shared_ptr<Rehear>(new Rehear()); }

std::vector<std::string> Rehear::words(std::string_view text) { return Refiner::words(text); }

// The comparison ignores case and punctuation, so "Hello, there." equals "hello there".
bool Rehear::sameWords(std::string_view a, std::string_view b) { return words(a) == words(b); }

std::string Rehear::lastNote() const {
    std::lock_guard<std::mutex> g(m_);
    return lastNote_;
}
void Rehear::setLastNote(std::string note) {
    std::lock_guard<std::mutex> g(m_);
    lastNote_ = std::move(note);
}
bool Rehear::running() const {
    std::lock_guard<std::mutex> g(m_);
    return running_;
}
std::vector<Rehear::Job> Rehear::queue() const {
    std::lock_guard<std::mutex> g(m_);
    return {queue_.begin(), queue_.end()};
}
void Rehear::setVocabulary(Vocabulary v) {
    std::lock_guard<std::mutex> g(m_);
    vocabulary_ = std::move(v);
}
void Rehear::setFormat(Format f) {
    std::lock_guard<std::mutex> g(m_);
    format_ = std::move(f);
}
void Rehear::setIdle(Idle i) {
    std::lock_guard<std::mutex> g(m_);
    idle_ = std::move(i);
}
void Rehear::setHearOverride(HearOverride h) {
    std::lock_guard<std::mutex> g(m_);
    hearOverride_ = std::move(h);
}
void Rehear::setLocal(std::optional<Local> local) {
    std::lock_guard<std::mutex> g(m_);
    local_ = std::move(local);
}

// The injected hearer wins when set. Otherwise the default calls Refiner::shared() each time it is
// used, after the lock is released.
Rehear::Local Rehear::local() const {
    {
        std::lock_guard<std::mutex> g(m_);
        if (local_) return *local_;
    }
    return Local{[] { return Refiner::shared().isReady(); },
                 [](const std::vector<float>& samples, const std::string& prompt, const std::string& language,
                    double timeout, std::function<void(std::optional<RefinerReply>)> done) {
                     Refiner::shared().refine(samples, prompt, language, timeout, std::nullopt, std::move(done));
                 }};
}

void Rehear::later(Job job) {
    // A manual request for a recording no longer kept is dropped without a stats record.
    if (job.manual && !AudioKeep::exists(job.recording)) return;
    bool start = false;
    {
        std::lock_guard<std::mutex> g(m_);
        // A newer job for the same recording replaces the waiting one and moves to the back.
        std::erase_if(queue_, [&](const Job& waiting) { return waiting.recording == job.recording; });
        queue_.push_back(job);
        while (queue_.size() > cap) queue_.pop_front();
        // The running flag is set under the same lock, so only one caller posts `pump` while jobs
        // are in flight.
        if (!running_ && !queue_.empty()) start = running_ = true;
    }
    Stats::record(job.manual ? "rehear.asked" : "rehear.queued");
    if (start) platform::RunLoop::main().post([self = shared_from_this()] { self->pump(); });
}

void Rehear::now(const TranscriptEntry& row) {
    if (!row.audio || !AudioKeep::exists(row.audio)) return;
    later(Job{*row.audio, row.t, row.original(), row.app, row.seconds, true, true});
}

void Rehear::pump() {
    std::optional<Job> next;
    {
        std::lock_guard<std::mutex> g(m_);
        if (queue_.empty()) {
            // The flag is cleared under the lock when the queue empties, so the next `later`
            // starts a new pump.
            running_ = false;
            return;
        }
        next = queue_.front();
        queue_.pop_front();
    }
    run(*next);
}

void Rehear::run(const Job& job) {
    // The recording may still be on its way to disk: wait for the queued writes off the main loop.
    platform::Task::detached([self = shared_from_this(), job] {
        AudioKeep::flush();
        platform::RunLoop::main().post([self, job] {
            if (!AudioKeep::exists(job.recording)) {
                Stats::record("rehear.nofile");
                self->pump();
                return;
            }
            self->hear(job, AudioKeep::url(job.recording),
                       [self, job](std::optional<Heard> heard) { self->finished(job, std::move(heard)); });
        });
    });
}

void Rehear::finished(const Job& job, std::optional<Heard> heard) {
    if (heard) {
        apply(job, *heard);
    } else {
        setLastNote("no hearer answered for " + job.recording);
        Stats::record("rehear.unanswered");
    }
    // `pump` is called whether or not there was an answer, so a failed job never stalls the queue.
    pump();
}

void Rehear::hear(const Job& job, const std::string& url, Then then) {
    HearOverride override;
    Vocabulary vocabulary;
    {
        std::lock_guard<std::mutex> g(m_);
        override = hearOverride_;
        vocabulary = vocabulary_;
    }
    auto self = shared_from_this();
    if (override) {
        platform::Task::detached([self, override, url, job, then] {
            // The override's answer carries an empty prompt, so the judge's prompt-echo check
            // never fires for it.
            auto reply = override(url, job);
            platform::RunLoop::main().post([reply, then] {
                then(reply ? std::optional<Heard>(Heard{*reply, ""}) : std::nullopt);
            });
        });
        return;
    }
    const double start = platform::Clock::now();
    std::vector<std::string> vocab = vocabulary ? vocabulary() : std::vector<std::string>{};
    // With no first text there is nothing to send to the server, so only this Mac is tried.
    if (heard_text::trim(job.raw).empty()) {
        hearHere(job, url, std::move(vocab), start, std::move(then));
        return;
    }
    // The kept FLAC goes to the server unchanged, never decoded here.
    platform::Task::detached([self, url, job, vocab, start, then] {
        std::optional<RazodiZedurid::Heard> answer;
        if (const auto bytes = platform::Files::read(url)) {
            const std::vector<uint8_t> flac(bytes->begin(), bytes->end());
            answer = RazodiZedurid::shared().hear(flac, job.raw, vocab, studioTimeout, "nemotron", true, false);
        }
        platform::RunLoop::main().post([self, url, job, vocab, start, then, answer] {
            // When the server gives nothing, hearing falls back to this Mac with the same start
            // time.
            if (!answer) {
                self->hearHere(job, url, vocab, start, then);
                return;
            }
            const bool nemotron = answer->hearer && *answer->hearer == "nemotron";
            RefinerReply reply{answer->text, platform::Clock::now() - start, nemotron ? studioNemotron : studioWhisper,
                               false};
            // The hint is rebuilt from the vocabulary and the first text so that the judge can
            // catch it read back.
            then(Heard{reply, Hint::build(vocab, job.raw)});
        });
    });
}

void Rehear::hearHere(const Job& job, const std::string& url, std::vector<std::string> vocabulary, double start,
                      Then then) {
    // Automatic jobs not marked for local hearing end here with no answer.
    if (!job.localToo && !job.manual) {
        then(std::nullopt);
        return;
    }
    platform::Task::detached([self = shared_from_this(), url, job, vocabulary, start, then] {
        auto samples = EarlyRefine::load16k(url);
        platform::RunLoop::main().post([self, job, vocabulary, start, then, samples = std::move(samples)] {
            if (!samples) {
                then(std::nullopt);
                return;
            }
            // The samples are shared, not copied, by each retry closure.
            self->waitQuiet(1, std::make_shared<const std::vector<float>>(*samples), job, vocabulary, start, then);
        });
    });
}

void Rehear::waitQuiet(int check, std::shared_ptr<const std::vector<float>> samples, const Job& job,
                       std::vector<std::string> vocabulary, double start, Then then) {
    Idle idle;
    {
        std::lock_guard<std::mutex> g(m_);
        idle = idle_;
    }
    const Local here = local();
    // The Mac is quiet when no idle hook is set or it reports idle, and the local hearer is ready.
    auto quiet = [&] { return (!idle || idle()) && here.ready && here.ready(); };
    // A live take always comes first: each check that finds the Mac busy waits a second on the clock.
    for (; check < quietChecks; ++check) {
        if (!quiet()) {
            platform::RunLoop::main().postAfter(quietPause, [self = shared_from_this(), check, samples, job,
                                                             vocabulary, start, then] {
                self->waitQuiet(check + 1, samples, job, vocabulary, start, then);
            });
            return;
        }
    }
    // A Mac still busy after the retries gives no answer rather than waiting longer.
    if (!quiet()) {
        then(std::nullopt);
        return;
    }
    const std::string prompt = Hint::build(vocabulary, job.raw);
    here.refine(*samples, prompt, Refiner::whisperLanguage(Prefs::localeID()), localTimeout,
                [then, prompt](std::optional<RefinerReply> reply) {
                    // The reply may arrive off the main loop, so it is posted back before `then`.
                    platform::RunLoop::main().post([then, prompt, reply] {
                        if (!reply) {
                            then(std::nullopt);
                            return;
                        }
                        RefinerReply r = *reply;
                        r.by = thisMac;
                        then(Heard{r, prompt});
                    });
                });
}

void Rehear::apply(const Job& job, const Heard& heard) {
    const std::string first = heard_text::trim(job.raw);
    const std::string second = heard_text::trim(heard.reply.text);
    // Judged against the hint the hearing was given, so a hint read back from silence is caught.
    const auto verdict = Refiner::judge(first, second, judgedPrompt(heard.prompt), job.seconds);
    if (verdict.kind == RefinerVerdict::Kind::keep) {
        setLastNote("kept the first hearing (" + verdict.text + ")");
        Stats::record("rehear.kept");
        return;
    }
    const std::string& used = verdict.text;
    // A text with the same words as the first hearing writes nothing, even if its punctuation or
    // case differ.
    if (words(used) == words(first)) {
        setLastNote("heard the same words again");
        Stats::record("rehear.same");
        return;
    }
    Format format;
    {
        std::lock_guard<std::mutex> g(m_);
        format = format_;
    }
    const std::string formatted = format ? format(used, job.app) : used;
    // A formatter that returns empty cancels the write without a note.
    if (formatted.empty()) return;
    const std::string label = std::string("Heard again: ") + heard.reply.by;

    bool wrote = false;
    // Jobs with a time attach an edit to that row; jobs without one append a new row.
    if (job.t) {
        auto rowOf = [&]() -> std::optional<TranscriptEntry> {
            for (auto& row : Transcript::all())
                if (row.t == *job.t) return row;
            return std::nullopt;
        };
        if (!job.manual) {
            // An existing edit, the person's or an earlier re-hearing's, wins over an automatic one.
            if (const auto row = rowOf(); row && row->hasEdit()) {
                Stats::record("rehear.edit.kept");
                return;
            }
        }
        const auto row = rowOf();
        // The row's current text is the before side; if the row is gone, the formatted text stands
        // in on both sides.
        wrote = Transcript::attachEdit(*job.t, row ? row->text : formatted, formatted, label);
    } else {
        wrote = Transcript::append(formatted, job.app, job.seconds, false, used, std::nullopt,
                                   HeardReceipt{label, heard.reply.onMac, std::nullopt}, job.recording,
                                   platform::Clock::now());
    }
    // Only a hearing that reached the history is reported as better.
    if (!wrote) {
        setLastNote("nothing attached for " + job.recording);
        return;
    }
    // The note counts the words of the judged text, not of the formatted one.
    setLastNote(label + ", " + std::to_string(words(used).size()) + " words");
    Stats::record("rehear.better");
    platform::NotificationCenter::defaultCenter().post(changed);
}

}  // namespace murmelo
