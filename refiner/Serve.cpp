// "murmelo-refiner serve --model <name>": reads one JSON request per line until its input ends, hears
// one request at a time, and answers on "@@KQ " lines. A "cancel" drops a request still waiting and
// keeps the running one from answering.
#include "refiner/Engine.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace refiner {
namespace {

struct Job {
    bool load = false;
    std::string model;
    Request request;
};

class Server {
public:
    explicit Server(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}

    [[noreturn]] void run() {
        std::thread([this] { work(); }).detach();
        std::string line;
        int steps = 0;
        while (std::getline(std::cin, line)) {
            engine_->inputLine(line);
            const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
            if (j.is_discarded() || !j.is_object()) continue;
            const std::string op = text(j, "op");
            if (op == "load") {
                push({true, text(j, "model"), {}});
            } else if (op == "refine") {
                Request r{text(j, "id"), text(j, "audio"), text(j, "prompt"), text(j, "language"), steps++,
                          std::make_shared<std::atomic<bool>>(false)};
                engine_->arrived(r);
                push({false, {}, r});
            } else if (op == "cancel") {
                cancel(text(j, "id"));
            }
        }
        // The app has gone or closed our input: nothing more will be asked. What was asked is answered.
        std::unique_lock<std::mutex> g(m_);
        cv_.wait(g, [this] { return jobs_.empty() && !busy_; });
        std::_Exit(0);
    }

private:
    static std::string text(const nlohmann::json& j, const char* key) {
        const auto it = j.find(key);
        return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
    }

    void push(Job job) {
        std::lock_guard<std::mutex> g(m_);
        jobs_.push_back(std::move(job));
        cv_.notify_all();
    }

    void cancel(const std::string& id) {
        std::lock_guard<std::mutex> g(m_);
        for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
            if (!it->load && it->request.id == id) {
                jobs_.erase(it);
                return;
            }
        }
        if (running_ && running_->id == id) running_->suppressed->store(true);
    }

    void work() {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> g(m_);
                cv_.wait(g, [this] { return !jobs_.empty(); });
                job = std::move(jobs_.front());
                jobs_.pop_front();
                running_ = job.load ? std::nullopt : std::optional<Request>(job.request);
                busy_ = true;
            }
            if (job.load) engine_->load(job.model);
            else engine_->refine(job.request);
            std::lock_guard<std::mutex> g(m_);
            running_.reset();
            busy_ = false;
            cv_.notify_all();
        }
    }

    std::unique_ptr<Engine> engine_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Job> jobs_;
    std::optional<Request> running_;
    bool busy_ = false;
};

}  // namespace
}  // namespace refiner

int main(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) != "serve") {
        std::fprintf(stderr, "usage: murmelo-refiner serve --model <name>\n");
        return 2;
    }
    // The helper reads no "--model" until the app's load request arrives: that request decides.
    const char* script = std::getenv("MURMELO_REFINER_SCRIPT");
    auto engine = script && *script ? refiner::makeScriptedEngine(script) : refiner::makeSphinxEngine();
    refiner::Server(std::move(engine)).run();
}
