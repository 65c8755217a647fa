// Words taught in the maker's other apps: the one reader of the taught inbox on this Mac. Each look
// refreshes the spellings offered to the hearing server and, while learning is on, adds the sure taught
// fixes to the person's dictionary, settles every decided record, counts the added words in the
// name-use ledger and tells the person once.
#pragma once

#include "dictionary/QMVoiceDictionary.h"
#include "format/FormatterConfig.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class FolderWatch;
}

namespace murmelo {

class VoiceTaught {
public:
    using Taught = QMVoiceDictionary::Taught;

    struct Decided {
        std::vector<Taught> added;                      // records whose pair was added, in input order
        std::vector<std::optional<std::string>> outcomes;  // one per input record
    };

    static VoiceTaught& shared();
    ~VoiceTaught();

    // Creates the inbox folder, takes one look, and watches the folder's write events.
    void start();
    // One look. The inbox listing, the settling and the ledger write run on the component's queue (each
    // can wait on the file system or a lock), the decisions on the main loop; a look asked for while one
    // runs is taken once it has ended.
    void take();
    bool watching() const { return source_ != nullptr; }

    // The spellings offered to the hearing server; none before the first look. Any thread.
    static std::optional<std::vector<QMVoiceDictionary::Correction>> spellings();

    static Decided apply(const std::vector<Taught>& records, FormatterConfig& config,
                         const std::function<bool(const std::string&)>& isEnglishWord,
                         const std::function<bool(const QMVoiceLearn::Pair&)>& seenHere, double now);
    static std::string product(const std::string& source);
    static bool selftest();

    // The inbox and the ledger this component works on (the voice folder's, unless a run points elsewhere).
    static std::function<std::filesystem::path()> inbox;
    static std::function<std::filesystem::path()> ledger;

    // Tests: wait until the queue is idle.
    static void flush();

private:
    VoiceTaught() = default;
    void decide(std::vector<QMVoiceDictionary::Listed> pending, double now);
    void finish();

    std::unique_ptr<platform::FolderWatch> source_;
    bool taking_ = false;
    bool again_ = false;
    std::optional<std::vector<Substitution>> spellOf_;  // main loop only
};

}  // namespace murmelo
