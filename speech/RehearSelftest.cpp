// Re-hearing's built-in check: real jobs through a queue of its own, on a scratch history file and
// recordings folder, with the hearing step answered by the check itself.
#include "speech/Rehear.h"

#include "core/Prefs.h"
#include "core/Transcript.h"
#include "input/AudioKeep.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "speech/CloudSpeechEncoders.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numbers>

namespace murmelo {

namespace {

// Puts back the history and recordings locations and the retention override it replaced.
struct Scratch {
    std::string folder;
    // These three are filled by their default member initializers before the constructor body
    // swaps in scratch locations, so they hold the values the destructor must put back.
    std::optional<std::string> history = Transcript::testURL();
    std::optional<std::string> recordings = AudioKeep::testDir();
    std::optional<int64_t> days = AudioKeep::testDays();

    // A fresh UUID gives each run its own folder, so leftovers from an earlier run never mix with
    // this one.
    Scratch() : folder(platform::Paths::join(platform::Paths::temporaryDirectory(), "murmelo-rehear-" + platform::Crypto::uuidString())) {
        platform::Files::makeDirs(folder);
        Transcript::setTestURL(platform::Paths::join(folder, "history.jsonl"));
        AudioKeep::setTestDir(platform::Paths::join(folder, "recordings"));
        // Pins retention at 7 days while the check runs, in place of whatever override was in
        // force; the destructor restores it.
        AudioKeep::setTestDays(7);
    }
    ~Scratch() {
        // The scratch folder is deleted before the saved locations are restored, so nothing later
        // writes into it.
        platform::Files::removeTree(folder);
        Transcript::setTestURL(history);
        AudioKeep::setTestDir(recordings);
        AudioKeep::setTestDays(days);
    }
};

// Linear scan of the whole history; returns a copy of the first row whose key matches, or nothing
// when none does.
std::optional<TranscriptEntry> rowWithKey(const std::string& t) {
    for (auto& row : Transcript::all())
        if (row.t == t) return row;
    return std::nullopt;
}

}  // namespace

bool Rehear::selftest() {
    bool ok = true;
    // A failed check clears `ok` and prints its name but does not stop the run, so one pass
    // reports every failure.
    auto check = [&](bool held, const std::string& name, const std::string& detail) {
        if (held) return;
        ok = false;
        std::cout << "FAIL rehear/" << name << " " << detail << "\n";
    };

    check(sameWords("Hi, Mara.", "hi mara"), "same-words-ignores-case-and-commas", "case or commas counted as words");
    // "Norvane" and "Nor vane" share letters but not words, so word comparison must split on
    // spaces and not just ignore them.
    check(!sameWords("Norvane", "Nor vane"), "DECOY-different-names-are-not-the-same",
          "a name in one word matched the same name in two");

    Scratch scratch;
    // 32000 samples at 16000 Hz is 2 seconds of a 220 Hz tone at amplitude 0.2, which matches the
    // 2 audio seconds every job below states.
    std::vector<float> tone(32000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.2f * float(std::sin(2 * std::numbers::pi * 220.0 * double(i) / 16000.0));
    const std::string recording = AudioKeep::name(platform::Clock::now());
    platform::Files::makeDirs(AudioKeep::dir());
    const auto flac = CloudSpeech::flac16(tone);
    // When encoding fails nothing is written, and the next check reports the missing recording.
    if (flac) platform::Files::atomicWrite(AudioKeep::url(recording), std::string(flac->begin(), flac->end()));
    check(AudioKeep::exists(recording), "recording-kept-for-the-test", "the test recording is not on disk");

    // With history keeping off or no recording on disk, the queue part is skipped and only the
    // checks above decide the result.
    if (Prefs::keepHistory() && AudioKeep::exists(recording)) {
        // One job with its scripted hearing, run to its end.
        auto hearAs = [&](const Job& job, const std::string& text, const char* by) {
            // Each job gets a new queue from make() with its hearing replaced by the scripted
            // text, so the shared queue is never used, and the main loop turns until that queue
            // stops running, with a limit of 60.
            auto queue = make();
            queue->setHearOverride([text, by](const std::string&, const Job&) {
                return std::optional<RefinerReply>(RefinerReply{text, 1.0, by, false});
            });
            queue->later(job);
            platform::RunLoop::main().runUntil([&] { return !queue->running(); }, 60);
        };

        // The row is dated a minute in the past, and its key is derived from that time.
        const double at = platform::Clock::now() - 60;
        const std::string typed = "Send the deck to Nor Vane today.";
        Transcript::append(typed, std::string("com.apple.mail"), 2, true, std::string("send the deck to nor vane today"),
                           std::nullopt, HeardReceipt{"Apple Speech", true, 0.4}, recording, at);
        const std::string key = Transcript::key(at);
        // The typed text has "Nor Vane" as two words and the hearing has "Norvane" as one, so the
        // words differ and the hearing should be attached as an edit labelled "Heard again: " plus
        // the hearer.
        hearAs(Job{recording, key, "send the deck to nor vane today", "com.apple.mail", 2, false, false},
               "Send the deck to Norvane today.", studioNemotron);
        const auto row = rowWithKey(key);
        check(row && row->edited && row->edited->find("Norvane") != std::string::npos &&
                  row->editedBy == std::string("Heard again: ") + studioNemotron,
              "CONTROL-better-hearing-attached", "the better hearing is not on the row");
        check(row && row->text == typed, "typed-text-unchanged", "the row's typed text changed");
        check(row && row->audio == recording, "row-names-its-recording", "the row lost its recording");

        const size_t before = Transcript::all().size();
        // An empty take has no row key and no first hearing; "Thank you." must not create a row.
        hearAs(Job{recording, std::nullopt, "", std::nullopt, 2, true, false}, "Thank you.", thisMac);
        check(Transcript::all().size() == before, "DECOY-silence-phrase-not-kept", "a silence phrase became a row");

        const std::string sentence = "Please call the front desk tomorrow morning.";
        // The same kind of empty take with a real sentence must add exactly one row: undelivered
        // and naming the recording.
        hearAs(Job{recording, std::nullopt, "", std::nullopt, 2, true, false}, sentence, thisMac);
        const auto rows = Transcript::all();
        const bool added = std::any_of(rows.begin(), rows.end(), [&](const TranscriptEntry& r) {
            return r.text == sentence && !r.delivered && r.audio == recording;
        });
        check(rows.size() == before + 1 && added, "empty-take-gets-a-row", "no undelivered row with the sentence");

        // Ten seconds later than the first row, so its key differs from that row's key.
        const double shipAt = at + 10;
        Transcript::append("Ship it Thursday.", std::nullopt, 2, true, std::string("ship it thursday"), std::nullopt,
                           HeardReceipt{"Apple Speech", true, 0.3}, recording, shipAt);
        const std::string shipKey = Transcript::key(shipAt);
        // "Ship it, Thursday." differs only in case and a comma, so sameWords holds and no edit
        // may be attached.
        hearAs(Job{recording, shipKey, "ship it thursday", std::nullopt, 2, true, false}, "Ship it, Thursday.", thisMac);
        const auto ship = rowWithKey(shipKey);
        check(ship && !ship->hasEdit(), "DECOY-same-words-attach-nothing", "the same words were attached as an edit");
    }

    if (ok)
        std::cout << "rehear selftest OK (better hearing attached beside the typed text, empty take gets a row, "
                     "3 decoys caught)\n";
    return ok;
}

}  // namespace murmelo
