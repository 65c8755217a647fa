#pragma once
// What hears a request: the PocketSphinx engine, or the scripted one tests choose.
#include <atomic>
#include <memory>
#include <string>

namespace refiner {

struct Request {
    std::string id;
    std::string audio;
    std::string prompt;
    std::string language;
    int step = 0;                                        // 0 for the first refine request read, 1 for the next...
    std::shared_ptr<std::atomic<bool>> suppressed;       // set by a cancel while it runs
};

class Engine {
public:
    virtual ~Engine() = default;
    // Answers a "load" with state events.
    virtual void load(const std::string& model) = 0;
    // Answers a "refine" with at most one reply (none when it was cancelled meanwhile).
    virtual void refine(const Request& request) = 0;
    // Called by the reader as each refine request arrives, before it is queued.
    virtual void arrived(const Request&) {}
    // Every input line, as read (the scripted engine logs them).
    virtual void inputLine(const std::string&) {}
};

std::unique_ptr<Engine> makeSphinxEngine();
// The engine a script file describes (see Script.h), or none when the variable is unset.
std::unique_ptr<Engine> makeScriptedEngine(const std::string& scriptPath);

}  // namespace refiner
