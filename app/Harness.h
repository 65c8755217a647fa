#pragma once
// What command-line verbs share: waiting for asynchronous work while the main loop keeps turning,
// a box stamped with the time of a first result, a JSON-lines reader, the one-line JSON printer,
// and the argument readers (numbers in the C locale).
#include "core/NumberText.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmelo {

class TimingBox {
public:
    std::optional<double> first() const;
    void setFirst(std::optional<double> t);
    // Stamp the current time only when no time is stamped yet: the first call wins.
    void noteResult();

private:
    mutable std::mutex mutex_;
    std::optional<double> first_;
};

// Run `body` in a task and wait for its value on the main thread, turning the main loop in 0.02 s
// slices so that everything the body hands to the main thread still runs. No time limit of its own.
template <class T>
T blocking(std::function<T()> body) {
    auto box = std::make_shared<TimingBox>();
    auto slot = std::make_shared<std::optional<T>>();
    platform::Task::detached([box, slot, body = std::move(body)] {
        T value = body();
        *slot = std::move(value);  // stored before the stamp, so the waiter sees it whenever it sees the stamp
        box->noteResult();
    });
    while (!box->first()) platform::RunLoop::main().runFor(0.02);
    return std::move(**slot);
}

// One JSON object per readable line, in file order; anything else is skipped without a word.
std::vector<nlohmann::json> rows(const std::string& path);

// The compact one-line form `out` prints: keys sorted, no spaces, "/" written as "\/".
std::string outLine(const nlohmann::json& dict);
// Print `dict` as one JSON line on standard output and end the process with status 0.
[[noreturn]] void out(const nlohmann::json& dict);

using NumberText::printed;
using NumberText::shortestDecimal;

// Applies the command-line desktop set-up the environment names (platform/DesktopSetup.h); false after
// printing "murmelo: " and the problem on standard error.
bool desktopSetupFromEnvironment();

namespace Args {
// The argument right after position `flagIndex`, if any.
std::optional<std::string> valueAfter(const std::vector<std::string>& args, size_t flagIndex);
std::optional<std::string> lowerValueAfter(const std::vector<std::string>& args, size_t flagIndex);
// The first argument after `flagIndex` that does not begin with "--".
std::optional<std::string> firstNonFlagAfter(const std::vector<std::string>& args, size_t flagIndex);
// Position of an argument equal to `flag`.
std::optional<size_t> find(const std::vector<std::string>& args, std::string_view flag);
bool has(const std::vector<std::string>& args, std::string_view flag);
// The value after `flag` when `flag` is present and something follows it.
std::optional<std::string> option(const std::vector<std::string>& args, std::string_view flag);

// Numbers as plain decimal text in the C locale; leading white space or any trailing character
// makes the text unparsable.
std::optional<long long> parseInt(std::string_view text);
std::optional<double> parseDouble(std::string_view text);
std::optional<float> parseFloat(std::string_view text);
}  // namespace Args

}  // namespace murmelo
