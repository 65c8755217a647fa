#pragma once
// "--shadow [count] [--general] [--longform]": the comparison bench. Replays the newest recordings the
// Zidor Flow app kept through our on-device recognition and formatting, scores each stage against that
// app's texts and the text the person kept, and prints the report. Reads the other app's database
// without ever writing it; the only files written are the recordings, in a private scratch folder that
// is removed at the end.
#include "core/PrefsEnums.h"
#include "format/Shadow.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace murmelo::ShadowBench {

struct Utterance {
    std::string id;
    std::string timestamp;
    std::string app;
    std::string asrText;
    std::string formattedText;
    std::string editedText;
    std::string audio;  // a whole WAV file
    const std::string& gold() const { return editedText.empty() ? formattedText : editedText; }
};

// The newest utterances with audio and a delivered text, at most `limit` (a negative limit: all);
// empty on any failure.
std::vector<Utterance> corpus(int32_t limit, const std::string& store);
// The final texts the recogniser gave for the file, in order; nothing when the file cannot be read or
// no format or converter suits the recogniser.
std::optional<std::vector<std::string>> transcribe(const std::string& wav, const std::vector<std::string>& vocabulary,
                                                   TranscriberKind kind, const std::string& locale);
// One row per utterance that could be scored, in corpus order; progress lines on `progress`.
std::vector<Shadow::Row> run(int32_t limit, std::optional<TranscriberKind> kind, std::ostream& progress);

// Watches the scratch folder and each recording as it is written (tests prove their permissions).
extern std::function<void(const std::string& path)> onWritten;

// The verb; `position` is where "--shadow" stands in `arguments`.
int verb(const std::vector<std::string>& arguments, size_t position, std::ostream& out, std::ostream& progress);

}  // namespace murmelo::ShadowBench
