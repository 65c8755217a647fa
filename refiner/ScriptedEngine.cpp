// The scripted engine: exact texts and faults for tests, chosen by MURMELO_REFINER_SCRIPT naming a
// JSON file. The format is described in refiner/README.md ("The test script").
#include "refiner/Engine.h"
#include "refiner/Output.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>

namespace refiner {
namespace {

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
    return s;
}

[[noreturn]] void hangForever() {
    for (;;) ::pause();
}

class ScriptedEngine : public Engine {
public:
    explicit ScriptedEngine(nlohmann::json script) : script_(std::move(script)) {
        if (script_.contains("log") && script_["log"].is_string()) log_ = script_["log"];
        if (script_.contains("began") && script_["began"].is_string()) began_ = script_["began"];
    }

    void inputLine(const std::string& line) override { appendLine(log_, line); }

    void arrived(const Request& r) override {
        // Breaking our input is done by the reader, which owns it.
        if (step(r.step).value("closeInput", false)) {
            ::close(0);
        }
    }

    void load(const std::string& model) override {
        const nlohmann::json s = script_.value("load", nlohmann::json::object());
        if (!writeRawParts(s, "") && !ends(s)) {
            stateEvent("loading");
            stateEvent("ready", {{"loadSecs", 0.0}, {"model", model}});
        }
        end(s);
    }

    void refine(const Request& r) override {
        // A request read may still wait behind another, where a cancel drops it unheard; this one is
        // running now, so a cancel from here on only keeps it from answering.
        appendLine(began_, r.id);
        const nlohmann::json s = step(r.step);
        if (s.contains("delay") && s["delay"].is_number())
            std::this_thread::sleep_for(std::chrono::duration<double>(s["delay"].get<double>()));
        // A reply that comes only after the app has given up on it.
        if (s.value("waitCancel", false))
            while (!r.suppressed->load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Raw output is written even after a cancel: it is the fault being played.
        const bool raw = writeRawParts(s, r.id);
        const bool explicitReply = s.contains("text") || s.contains("noText");
        if (!raw && (explicitReply || !ends(s)) && !r.suppressed->load()) {
            nlohmann::json reply{{"id", r.id}, {"secs", s.value("secs", 0.0)}};
            if (!s.value("noText", false)) reply["text"] = s.value("text", std::string("scripted"));
            writeMessage(reply);
        }
        end(s);
    }

private:
    static void appendLine(const std::string& path, const std::string& line) {
        if (path.empty()) return;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return;
        const std::string out = line + "\n";
        (void)!::write(fd, out.data(), out.size());
        ::close(fd);
    }

    // The step for the n-th refine request; past the list the last step repeats.
    nlohmann::json step(int n) const {
        const auto it = script_.find("steps");
        if (it == script_.end() || !it->is_array() || it->empty()) return nlohmann::json::object();
        const auto& steps = *it;
        const auto& s = steps[std::min<size_t>(static_cast<size_t>(n), steps.size() - 1)];
        return s.is_object() ? s : nlohmann::json::object();
    }

    // "lines" (each written with its newline, one write each) and "writes" (written exactly as given,
    // one write each) stand in for the normal answer; "{id}" becomes the request's id.
    static bool writeRawParts(const nlohmann::json& s, const std::string& id) {
        bool any = false;
        for (const char* key : {"lines", "writes"}) {
            const auto it = s.find(key);
            if (it == s.end() || !it->is_array()) continue;
            any = true;
            for (const auto& part : *it) {
                if (!part.is_string()) continue;
                std::string bytes = replaceAll(part.get<std::string>(), "{id}", id);
                if (std::string(key) == "lines") bytes += "\n";
                writeRaw(bytes);
                std::this_thread::sleep_for(std::chrono::milliseconds(s.value("pauseMs", 0)));
            }
        }
        return any;
    }

    // Whether the step ends the program's answering (exit, abort or hang): then nothing else is said
    // unless the step asks for it.
    static bool ends(const nlohmann::json& s) {
        return s.contains("exit") || s.value("abort", false) || s.value("hang", false);
    }

    static void end(const nlohmann::json& s) {
        if (s.value("closeOutput", false)) ::close(1);
        if (s.contains("exit") && s["exit"].is_number_integer()) ::_exit(s["exit"].get<int>());
        if (s.value("abort", false)) std::abort();
        if (s.value("hang", false)) hangForever();
    }

    nlohmann::json script_;
    std::string log_;
    std::string began_;
};

}  // namespace

std::unique_ptr<Engine> makeScriptedEngine(const std::string& scriptPath) {
    std::ifstream in(scriptPath);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    nlohmann::json script = nlohmann::json::parse(text, nullptr, false);
    if (!in || script.is_discarded() || !script.is_object()) script = {{"load", {{"lines", {"@@KQ {\"event\":\"state\",\"state\":\"failed\",\"error\":\"the test script could not be read\"}"}}}}};
    return std::make_unique<ScriptedEngine>(std::move(script));
}

}  // namespace refiner
