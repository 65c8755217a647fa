#pragma once
// "--cloud-classify <status> [<body file>]": how an answer of the cloud transcription service is
// classed, for a developer at the command line.
#include <ostream>
#include <string>
#include <vector>

namespace murmelo::CloudSpeech {

// `values` are the arguments after the verb. Prints one line; returns the exit status (0, or 2 on usage).
int classifyCLI(const std::vector<std::string>& values, std::ostream& out);

}  // namespace murmelo::CloudSpeech
