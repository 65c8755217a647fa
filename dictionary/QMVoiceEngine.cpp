/*
 * Runs each engine part's checks in the order given and gathers the names of failed checks through
 * one reporter shared by all parts. It then prints one verdict line. Parts without a check
 * operation are listed together on a NOT MEASURED line, printed before the verdict.
 */
#include "dictionary/QMVoiceEngine.h"

#include "dictionary/QMVoiceAnswer.h"
#include "dictionary/QMVoiceDictionary.h"
#include "dictionary/QMVoiceLearn.h"
#include "dictionary/QMVoiceNames.h"
#include "dictionary/QMVoiceRequest.h"

#include <cstdio>

namespace murmelo {

// Starts empty, so until the application sets it the microphone part is listed as not measured.
QMVoiceEngine::CheckRun QMVoiceEngine::micChecks;

std::vector<QMVoiceEngine::Part> QMVoiceEngine::parts() {
    return {{"QMVoiceNames", [](const Reporter& r) { QMVoiceNames::checks(r); }},
            {"QMVoiceLearn", [](const Reporter& r) { QMVoiceLearn::checks(r); }},
            {"QMVoiceDictionary", [](const Reporter& r) { QMVoiceDictionary::checks(r); }},
            {"QMVoiceRequest", [](const Reporter& r) { QMVoiceRequest::checks(r); }},
            {"QMVoiceAnswer", [](const Reporter& r) { QMVoiceAnswer::checks(r); }},
            {"QMVoiceMic", micChecks}};
}

bool QMVoiceEngine::run(const std::vector<Part>& parts, const Printer& printer) {
    // Without a printer, each line goes to standard output and is flushed at once.
    const Printer print = printer ? printer : [](const std::string& line) {
        std::fputs((line + "\n").c_str(), stdout);
        std::fflush(stdout);
    };
    std::vector<std::string> failed;
    // The reporter holds `failed` by reference, so it is only usable while this call runs.
    const Reporter reporter = [&](const std::string& name, bool passed) {
        if (!passed) failed.push_back(name);
    };
    std::string missing;
    for (const auto& part : parts) {
        if (part.checks) part.checks(reporter);
        else missing += (missing.empty() ? "" : ", ") + part.name;
    }
    if (!missing.empty()) print("NOT MEASURED: voice-engine checks of " + missing + " are not part of this build");
    if (failed.empty()) {
        print("PASS voice-engine v" + std::to_string(version));
        return true;
    }
    std::string line = "FAIL voice-engine: ";
    // Names join with "; ", so failed checks "a" and "b" print "FAIL voice-engine: a; b".
    for (std::size_t i = 0; i < failed.size(); ++i) line += (i ? "; " : "") + failed[i];
    print(line);
    return false;
}

bool QMVoiceEngine::selftest(const Printer& printer) { return run(parts(), printer); }

}  // namespace murmelo
