/*
 * Adapts the shared dead-mic rules to the app's meter readings and learned microphone levels,
 * sorts exceptions into mic faults and others, and words the warning. Watch wraps a
 * QMVoiceMic::Watch whose copy of the rule carries the requested sound window. Meter readings are
 * scaled and turned into dB before the shared watch sees them, and tick passes straight through.
 * The floor comes from what VoiceGate learned for the named mic. selftest swaps in a bench learned
 * level and feeds watches synthetic readings every 0.025 s.
 */
#include "input/SilentMic.h"

#include "input/DictationError.h"
#include "input/MicRoute.h"
#include "platform/DomainError.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>

namespace murmelo::SilentMic {

float floorDB(const std::optional<std::string>& mic) {
    // With no mic name, no learned level is looked up and the unlearned floor is used.
    if (!mic) return unlearnedDB;
    return floorDB(VoiceGate::learned(*mic));
}

// The self-test expects -42.5 dB over 25 takes to give -82.5, -20 over 25 takes to give ceilingDB,
// and 2 takes to give unlearnedDB.
float floorDB(const VoiceGate::Learned& l) { return QMVoiceMic::floorDB(rule, l.db, l.takes); }

Watch::Watch(double start, int window)
    : shared([&] {
          QMVoiceMic::Rule r = rule;
          // A window below 1 becomes 1, so each single reading decides; the self-test's click
          // control runs in that mode.
          r.soundWindow = window > 1 ? window : 1;
          return r;
      }(),
             start) {}

void Watch::observe(float meter, double at, const std::function<float()>& floorFn) {
    // Readings are divided by meterScale before VoiceGate::db, so the shared rule sees dB; floorFn
    // is passed on unread.
    shared.observe(VoiceGate::db(meter / meterScale), at, floorFn);
}

QMVoiceMic::Action tick(Watch& w, double now, bool running, bool showing) {
    return QMVoiceMic::tick(w.shared, now, running, showing);
}

bool isMicFault(const std::exception& error) {
    if (const auto* d = dynamic_cast<const DictationError*>(&error))
        return d->errorCase() == DictationError::Case::noConverter || d->errorCase() == DictationError::Case::micUnavailable;
    if (const auto* p = dynamic_cast<const platform::DomainError*>(&error)) {
        const std::string& dom = p->domain();
        // 19 is the length of the core audio prefix, so any domain starting with it matches, like
        // the avfaudio domain in the self-test.
        return dom == platform::kOSStatusErrorDomain || dom == "AVFoundationErrorDomain" ||
               dom.compare(0, 19, "com.apple.coreaudio") == 0;
    }
    return false;
}

std::string words(const std::optional<std::string>& mic) {
    if (!mic || mic->empty()) return "No sound from your mic";
    // The self-test expects bareName to drop a trailing route label, so a Bluetooth suffix never
    // reaches the words.
    std::string name = MicRoute::bareName(*mic);
    // Characters are grapheme clusters: a name is never cut inside one.
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(name);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status)) {
        it->setText(u);
        int count = 0;
        int32_t cut25 = 0;
        // Each boundary ends one grapheme cluster; cut25 keeps the UTF-16 offset after the 25th.
        for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) {
            ++count;
            if (count == 25) cut25 = p;
        }
        // A name of 26 clusters or fewer stays whole; a longer one keeps 25 plus an ellipsis.
        // Example: the self-test's 43-character interface name becomes "A Very Long Studio Interf"
        // and the ellipsis. If the break iterator cannot be made, the name is used uncut.
        if (count > 26) {
            std::string head;
            u.tempSubString(0, cut25).toUTF8String(head);
            name = head + "\u2026";
        }
    }
    return "No sound from " + name;
}

namespace {

// Turns dBFS into a meter reading for the tests: linear amplitude times 12, capped at 1. Example:
// -40 dBFS gives 0.12; anything above about -21.6 dBFS saturates at 1.
float meterOf(float dbfs) { return std::min(std::pow(10.0f, dbfs / 20.0f) * 12.0f, 1.0f); }

// Feeds readings every 0.025 s and reports each verdict.
struct Feeder {
    Watch w;
    float floorValue;
    double t;
    std::vector<QMVoiceMic::Verdict> verdicts;
    std::vector<double> times;
    // t starts one step early so that the first reading lands exactly at firstAt.
    Feeder(int window, float f, double firstAt = 0.05) : w(0, window), floorValue(f), t(firstAt - 0.025) {}
    void run(double seconds, float dbfs) {
        // Rounded so that 6 s gives exactly 240 readings despite floating-point division.
        const int n = int(std::lround(seconds / 0.025));
        for (int i = 0; i < n; ++i) one(dbfs);
    }
    void one(float dbfs) {
        t += 0.025;
        w.observe(meterOf(dbfs), t, [&] { return floorValue; });
        // The verdict is taken at the reading's own time, right after it is observed.
        verdicts.push_back(w.verdict(t));
        times.push_back(t);
    }
    bool allFine() const {
        for (auto v : verdicts)
            if (v != QMVoiceMic::Verdict::fine) return false;
        return true;
    }
    std::optional<double> firstSilent() const {
        for (size_t i = 0; i < verdicts.size(); ++i)
            if (verdicts[i] == QMVoiceMic::Verdict::silent) return times[i];
        return std::nullopt;
    }
};

std::string answersText(const std::vector<QMVoiceMic::Action>& a) {
    std::string s = "[";
    for (size_t i = 0; i < a.size(); ++i) s += (i ? ", " : "") + std::string(QMVoiceMic::name(a[i]));
    return s + "]";
}

}  // namespace

bool selftest() {
    using QMVoiceMic::Action;
    using QMVoiceMic::Verdict;
    std::vector<std::string> failures;
    const auto previous = VoiceGate::benchLearned();
    // The bench level is swapped in so floors do not depend on what this machine learned; the
    // previous value is put back before results print.
    VoiceGate::setBenchLearned(VoiceGate::Learned{-42.5f, 25});
    const float floorValue = floorDB(std::string("DJI Mic 3 TX-Zidor"));

    {
        Feeder f(soundWindow, floorValue);
        f.run(6.0, -120);
        const auto first = f.firstSilent();
        if (!first) failures.push_back("a dead mic did not read as silent");
        else if (*first > startGraceSeconds + windowSeconds + 0.3 + 0.05) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "a dead mic took %.1f s to fire", *first);
            failures.push_back(buf);
        }
    }
    {
        Feeder f(soundWindow, floorValue);
        f.run(1.4, -120);
        f.run(5.0, -40);
        if (!f.allFine()) failures.push_back("a quiet Bluetooth start fired");
    }
    auto clicks = [&](int window) {
        Feeder f(window, floorValue);
        for (int i = 0; i < 6; ++i) {
            // 39 silent readings, then one -30 dBFS click, six times over. With the normal sound
            // window the dead mic must still end silent. With a window of 1, each click must reset
            // the verdict, showing the decoy could have failed.
            f.run(0.975, -120);
            f.one(-30);
        }
        return f;
    };
    if (clicks(soundWindow).verdicts.back() != Verdict::silent) failures.push_back("clicks on a dead mic hid it");
    if (!clicks(1).allFine())
        failures.push_back("inert control: single readings did not reset on clicks, so the click decoy proves nothing");
    {
        Feeder f(soundWindow, floorValue);
        f.run(2, -40);
        f.run(4, -120);
        if (f.verdicts.back() != Verdict::silent) failures.push_back("a mic that died mid-take did not fire");
    }
    auto roomPause = [&](float fl) {
        // At the learned -82.5 floor, the -62 dBFS pause sits above the line and must stay fine. A
        // floor 12 dB under the usual level, -54.5, puts the pause below the line, so it must
        // fire.
        Feeder f(soundWindow, fl);
        f.run(1, -40);
        f.run(8, -62);
        f.run(1, -41);
        return f;
    };
    if (!roomPause(floorValue).allFine()) failures.push_back("an 8 s pause at the room's -62 dBFS fired");
    if (roomPause(-42.5f - 12.0f).allFine())
        failures.push_back("inert control: a 12 dB line did not fire on the room pause, so the decoy proves nothing");
    {
        Feeder f(soundWindow, floorValue);
        f.run(6, -60);
        f.run(2, -42);
        if (!f.allFine()) failures.push_back("a 6 s opening pause at room level fired");
    }
    {
        Feeder f(soundWindow, floorValue);
        f.run(6, -62.5f);
        if (!f.allFine()) failures.push_back("a soft take 20 dB under his usual fired");
    }
    {
        Feeder f(soundWindow, floorValue);
        f.run(1, -40);
        f.run(2, -120);
        f.run(2, -40);
        if (!f.allFine()) failures.push_back("a 2 s dropout fired");
    }
    {
        // No readings ever arrive. Before markRunning the watch stays fine however late it is
        // checked. After it, the self-test expects fine 2.5 s later and nothing arriving by 3.1 s.
        Watch w(0);
        const bool fineAt10 = w.verdict(10) == Verdict::fine;
        w.markRunning(10);
        const bool fineLater = w.verdict(12.5) == Verdict::fine;
        if (!fineAt10 || !fineLater) failures.push_back("a slow engine start read as a dead mic");
        if (w.verdict(13.1) != Verdict::nothingArriving)
            failures.push_back("no buffers after the engine ran did not read as nothing arriving at " +
                               std::to_string(int(noAudioSeconds)) + " s");
    }
    {
        // The session's wiring: ticks every 0.5 s, the chip counted as showing after a warn.
        Watch w(0);
        double t = -0.025, nextTick = 0.5;
        bool showing = false;
        std::vector<Action> answers;
        auto read = [&](float dbfs) {
            t += 0.025;
            // Runs every due 0.5 s tick before observing the reading; the 1e-9 margin absorbs
            // drift from summing 0.025 steps.
            while (nextTick <= t + 1e-9) {
                const Action a = tick(w, nextTick, true, showing);
                if (a == Action::warn) showing = true;
                if (a == Action::dismiss) showing = false;
                if (a != Action::none) answers.push_back(a);
                nextTick += 0.5;
            }
            w.observe(meterOf(dbfs), t, [&] { return floorValue; });
        };
        auto runFor = [&](double seconds, float dbfs) {
            const int n = int(std::lround(seconds / 0.025));
            for (int i = 0; i < n; ++i) read(dbfs);
        };
        runFor(6, -120);
        // The click after 6 s of silence must neither prevent the warning nor clear it.
        read(-30);
        runFor(1, -120);
        if (answers != std::vector<Action>{Action::warn})
            failures.push_back("wiring: a dead mic with a click gave " + answersText(answers) + ", not one warning");
        runFor(2, -40);
        if (answers != std::vector<Action>{Action::warn, Action::dismiss})
            failures.push_back("wiring: speech after the warning gave " + answersText(answers) + ", not a dismissal");
        // 2 s of silence after the dismissal must not warn yet; the next 2 s must.
        runFor(2, -120);
        if (answers.size() != 2) failures.push_back("wiring: 2 s of silence after recovery warned again too soon");
        runFor(2, -120);
        if (answers != std::vector<Action>{Action::warn, Action::dismiss, Action::warn})
            failures.push_back("wiring: silence returning did not warn again (" + answersText(answers) + ")");
    }
    {
        const bool faults = isMicFault(DictationError(DictationError::Case::micUnavailable)) &&
                            isMicFault(platform::DomainError("com.apple.coreaudio.avfaudio", -10868)) &&
                            isMicFault(platform::DomainError(platform::kOSStatusErrorDomain, -50));
        if (!faults) failures.push_back("a mic fault was not counted as one");
        const bool others = isMicFault(DictationError(DictationError::Case::micDenied)) ||
                            isMicFault(DictationError(DictationError::Case::noCompatibleFormat)) ||
                            isMicFault(platform::DomainError("kAFAssistantErrorDomain", 1110));
        if (others) failures.push_back("a permission, model or speech error was counted as a mic fault");
    }
    if (std::fabs(floorValue - -82.5f) > 0.01f) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "the DJI's floor is %.2f, not -82.5", double(floorValue));
        failures.push_back(buf);
    }
    if (floorDB(VoiceGate::Learned{-20.0f, 25}) != ceilingDB) failures.push_back("a hot mic's floor rose above the ceiling");
    if (floorDB(VoiceGate::Learned{-42.5f, 2}) != unlearnedDB) failures.push_back("a mic with 2 takes used a learned floor");
    if (words(std::string("DJI Mic 3 TX-Zidor (Bluetooth)")) != "No sound from DJI Mic 3 TX-Zidor" ||
        words(std::nullopt) != "No sound from your mic" ||
        words(std::string("A Very Long Studio Interface Name USB Audio")) != "No sound from A Very Long Studio Interf\u2026")
        failures.push_back("the words do not name the mic plainly");

    VoiceGate::setBenchLearned(previous);
    for (const auto& f : failures) std::cout << "FAIL silent-mic: " << f << std::endl;
    if (failures.empty())
        std::cout << "PASS silent-mic: a dead mic warns within " << int(windowSeconds)
                  << " s of the 1.5 s start grace and a mic that dies mid-take is caught; an 8 s room pause, a 6 s "
                     "opening pause, a soft take and a quiet Bluetooth start stay quiet; clicks neither hide a dead mic "
                     "nor clear the warning (single-reading control reproduced); speech dismisses and silence re-arms; "
                     "the 12 dB line's false alarm reproduced; mic faults exclude permission and model errors"
                  << std::endl;
    return failures.empty();
}

}  // namespace murmelo::SilentMic
