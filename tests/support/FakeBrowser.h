#pragma once
// The person's default browser in sign-in tests. Given the hub's authorize address (through the URL
// opener, as the app opens it) it asks the hub with a real GET that does not follow redirects, then goes
// where the hub sends it: to the loopback listener on 127.0.0.1 (a real GET, whose status and page it
// keeps) or, for a link of the app's own scheme, to `handOff` on the main loop (the app's URL handler).
// It runs on a thread of its own, as a browser does, and never touches product state itself.
#include "platform/Http.h"
#include "platform/RunLoop.h"
#include "platform/URLOpener.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace murmelo::test {

class FakeBrowser {
public:
    struct Visit {
        std::string url;
        int status = 0;
        std::string body;
    };
    struct State {
        std::mutex lock;
        std::vector<Visit> visits;   // every page it fetched, in order
        std::vector<std::string> handedOff;
        int busy = 0;
        // Where a link of the app's scheme goes (main loop); none: dropped.
        std::function<void(const std::string& link)> handOff;
        // Changes the address the hub sent it to before it goes there (a tampered return).
        std::function<std::string(const std::string&)> alter;
    };

    FakeBrowser() : state_(std::make_shared<State>()) {}
    ~FakeBrowser() { platform::URLOpener::setBrowser(nullptr); }

    // Becomes the browser the URL opener hands web addresses to.
    void install() {
        auto s = state_;
        platform::URLOpener::setBrowser([s](const std::string& url) { visit(s, url); });
    }
    void setHandOff(std::function<void(const std::string&)> handOff) {
        std::lock_guard<std::mutex> hold(state_->lock);
        state_->handOff = std::move(handOff);
    }
    void setAlter(std::function<std::string(const std::string&)> alter) {
        std::lock_guard<std::mutex> hold(state_->lock);
        state_->alter = std::move(alter);
    }
    std::vector<Visit> visits() const {
        std::lock_guard<std::mutex> hold(state_->lock);
        return state_->visits;
    }
    std::vector<std::string> handedOff() const {
        std::lock_guard<std::mutex> hold(state_->lock);
        return state_->handedOff;
    }
    bool idle() const {
        std::lock_guard<std::mutex> hold(state_->lock);
        return state_->busy == 0;
    }
    // Opens `url` as a person would type it in (no opener involved).
    void open(const std::string& url) { visit(state_, url); }

    // The hub's redirect as the browser follows it: the Location of a 3xx answer, resolved on `origin`.
    static std::optional<std::string> redirectOf(const platform::HttpResult& result, const std::string& origin) {
        if (!result.answered()) return std::nullopt;
        const int status = result.response.status;
        if (status < 300 || status > 399) return std::nullopt;
        auto location = result.response.header("Location");
        if (!location) return std::nullopt;
        if (location->rfind("/", 0) == 0) return origin + *location;
        return location;
    }

private:
    static platform::HttpSession& session() {
        static auto* s = new platform::HttpSession({"fake.browser", true, false});
        return *s;
    }
    static std::string originOf(const std::string& url) {
        const auto scheme = url.find("://");
        if (scheme == std::string::npos) return url;
        const auto slash = url.find('/', scheme + 3);
        return slash == std::string::npos ? url : url.substr(0, slash);
    }
    static void visit(const std::shared_ptr<State>& s, const std::string& url) {
        {
            std::lock_guard<std::mutex> hold(s->lock);
            ++s->busy;
        }
        std::thread([s, url] {
            std::string where = url;
            for (int hop = 0; hop < 5; ++hop) {
                if (where.rfind("http://", 0) != 0 && where.rfind("https://", 0) != 0) {
                    std::function<void(const std::string&)> handOff;
                    {
                        std::lock_guard<std::mutex> hold(s->lock);
                        s->handedOff.push_back(where);
                        handOff = s->handOff;
                    }
                    if (handOff) platform::RunLoop::main().post([handOff, where] { handOff(where); });
                    break;
                }
                platform::HttpRequest request;
                request.url = where;
                request.timeout = 20;
                const auto result = session().sendAndWait(std::move(request));
                {
                    std::lock_guard<std::mutex> hold(s->lock);
                    s->visits.push_back({where, result.answered() ? result.response.status : 0,
                                         result.answered() ? result.response.body : ""});
                }
                auto next = redirectOf(result, originOf(where));
                if (!next) break;
                std::function<std::string(const std::string&)> alter;
                {
                    std::lock_guard<std::mutex> hold(s->lock);
                    alter = s->alter;
                }
                where = alter ? alter(*next) : *next;
            }
            std::lock_guard<std::mutex> hold(s->lock);
            --s->busy;
        }).detach();
    }

    std::shared_ptr<State> state_;
};

}  // namespace murmelo::test
