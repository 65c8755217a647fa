#pragma once
// The command-line verbs as data: each row says how the verb is recognised and what runs. The
// entry point tests ranges of this table at fixed points of its start-up; the first match wins.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

enum class VerbForm {
    flag,            // any argument equals the verb
    flagWithValues,  // the verb and at least `valueCount` arguments after it
    optionalValues,  // the verb alone; the argument after it is read when there is one
    firstArgument,   // the first argument after the program path equals the verb
};

struct VerbCall {
    const std::vector<std::string>& arguments;  // the list the verb was found in
    size_t position;                            // where the verb stands in it
    std::vector<std::string> values;            // the required values, in order
    std::optional<std::string> optionalValue;   // for optional-value verbs: the argument after the verb
};

struct Verb {
    int number;           // position in the test order
    std::string name;
    VerbForm form;
    int valueCount = 0;
    bool commandLineOnly = false;  // tested only in command-line mode
    std::function<int(const VerbCall&)> run;
};

// Find the first verb numbered in [from, to] that matches `arguments`. `commandLineMode` gates the
// command-line-only verbs. `arguments` is the list the verb is searched in (the full list for the
// verbs tested before the argument capture, the arguments without the program path after it).
struct VerbMatch {
    const Verb* verb;
    size_t position;
    std::vector<std::string> values;
    std::optional<std::string> optionalValue;
};
std::optional<VerbMatch> matchVerb(const std::vector<Verb>& table, int from, int to,
                                   const std::vector<std::string>& arguments, bool commandLineMode);

// The product's verb table, in test order.
const std::vector<Verb>& verbTable();

}  // namespace murmelo
