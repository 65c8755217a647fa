// Links from another program reaching the running app: with the app running in the scratch HOME, a
// link with a wrong key leaves the refusal line and changes nothing; a start and then a stop link
// with the key from the key file begin and end one dictation; the key shows in no console line.
#include "tests/app/launch/AppProcess.h"

#include "app/Automation.h"
#include "core/Stats.h"
#include "platform/Files.h"
#include "platform/LinkHandOff.h"
#include "platform/Privacy.h"
#include "platform/URLOpener.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace murmelo::test {
namespace {

int64_t counted(const std::string& id) {
    const auto text = platform::Files::read(Stats::realFile());
    if (!text) return 0;
    const auto j = nlohmann::json::parse(*text, nullptr, false);
    if (j.is_discarded() || !j.contains("counts") || !j["counts"].contains(id)) return 0;
    return j["counts"][id].get<int64_t>();
}

// Waits for the app to have counted an event (it writes the counters as it goes).
bool waitCount(const std::string& id, int64_t n) {
    for (int i = 0; i < 1200; ++i) {
        if (counted(id) >= n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(LinkProcess, KeyedLinksBeginAndEndOneDictationAndAWrongKeyIsRefused) {
    // The person has let the app listen (grants are kept under the home folder the app shares).
    for (const char* s : {platform::Privacy::microphone, platform::Privacy::accessibility,
                          platform::Privacy::inputMonitoring, platform::Privacy::speechRecognition})
        platform::Privacy::Script::set(s, platform::Privacy::State::granted);
    AppProcess app("links");
    ASSERT_TRUE(app.waitFor("Murmelo: hold key "));
    // The launch wrote the key; the app listens once it has launched.
    std::string key;
    for (int i = 0; i < 1200 && !platform::Files::exists(platform::LinkHandOff::socketPath()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    key = platform::Files::read(Automation::keyFile()).value_or("");
    ASSERT_EQ(key.size(), 64u);
    std::string wrong = key;
    wrong[5] = wrong[5] == '0' ? '1' : '0';

    ASSERT_TRUE(platform::URLOpener::open("murmelo://start-dictation?key=" + wrong));
    ASSERT_TRUE(app.waitFor("Murmelo: refused a start-dictation link without the right key"));
    EXPECT_EQ(counted("automation.start"), 0);

    ASSERT_TRUE(platform::URLOpener::open("murmelo://start-dictation?key=" + key + "&source=process-test"));
    EXPECT_TRUE(waitCount("automation.start", 1));
    ASSERT_TRUE(platform::URLOpener::open("murmelo://stop-dictation?key=" + key));
    EXPECT_TRUE(waitCount("automation.stop", 1)) << "dictation.error: " << counted("dictation.error");
    EXPECT_EQ(app.terminate(), 0) << app.output();
    EXPECT_EQ(counted("automation.start"), 1);
    EXPECT_EQ(counted("dictation.started"), 1);
    EXPECT_EQ(app.count("refused a"), 1);
    EXPECT_EQ(app.output().find(key), std::string::npos) << "the key is never written out";
}

}  // namespace
}  // namespace murmelo::test
