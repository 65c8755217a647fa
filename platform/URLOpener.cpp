/*
 * Records and answers URL opens from one mutex-guarded State. open logs every URL, answers
 * ordinary ones with the scripted answer and passes them to the test's browser, and sends the
 * app's own links to LinkHandOff. Reveals are only recorded. reset returns everything, the browser
 * included, to its defaults.
 */
#include "platform/URLOpener.h"

#include "platform/LinkHandOff.h"
#include "platform/URLComponents.h"

#include <mutex>

namespace platform::URLOpener {
namespace {
std::mutex& mu() {
    static std::mutex m;
    return m;
}
struct State {
    bool answer = true;
    std::vector<std::string> opened;
    std::vector<std::vector<std::string>> revealed;
    std::function<void(const std::string&)> browser;
};
State& st() {
    static State s;
    return s;
}
}  // namespace

bool open(const std::string& url) {
    {
        // The browser is copied out and called after the lock is released, so a browser that calls
        // back into this opener (opened, setAnswer) does not deadlock on mu().
        std::function<void(const std::string&)> browser;
        bool answer = false;
        {
            std::lock_guard<std::mutex> g(mu());
            st().opened.push_back(url);
            // Own-scheme links are logged too, but they ignore the scripted answer and the
            // browser.
            if (!isOwnSchemeLink(url)) {
                answer = st().answer;
                // When the answer is false, the browser is never handed the URL.
                if (answer) browser = st().browser;
            }
        }
        // isOwnSchemeLink reads no shared state, so parsing again outside the lock gives the same
        // result.
        if (!isOwnSchemeLink(url)) {
            if (browser) browser(url);
            return answer;
        }
    }
    // The app's own links go to its running copy, which is started first when none runs.
    return LinkHandOff::open({url}, LinkHandOff::appExecutable());
}

bool isOwnSchemeLink(const std::string& url) {
    const auto parts = URLComponents::parse(url);
    // Only lower case is compared; the parser lower-cases the scheme, which is how "MURMELO:x"
    // matches as well.
    return parts && parts->scheme && *parts->scheme == "murmelo";
}

void setAnswer(bool answer) {
    std::lock_guard<std::mutex> g(mu());
    st().answer = answer;
}

void setBrowser(std::function<void(const std::string& url)> browser) {
    std::lock_guard<std::mutex> g(mu());
    st().browser = std::move(browser);
}

void revealInFileViewer(const std::vector<std::string>& paths) {
    std::lock_guard<std::mutex> g(mu());
    st().revealed.push_back(paths);
}

std::vector<std::vector<std::string>> revealed() {
    std::lock_guard<std::mutex> g(mu());
    return st().revealed;
}

std::vector<std::string> opened() {
    std::lock_guard<std::mutex> g(mu());
    return st().opened;
}

void reset() {
    std::lock_guard<std::mutex> g(mu());
    // Assigning a fresh State drops the browser and both logs and sets the answer back to true.
    st() = State{};
}

}  // namespace platform::URLOpener
