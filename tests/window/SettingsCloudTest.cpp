// The settings view's cloud cards: the OpenAI key and the cloud note over every engine, key and pause,
// the pause ageing on the clock, the credit amount reading and ledger, the keep-dictations switch, the
// forget flow when the history will not go, and the provider credentials card against a provider on
// 127.0.0.1 that records which key reached which provider.
#include "window/SettingsPane.h"

#include "core/Prefs.h"
#include "core/Stats.h"
#include "core/Transcript.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "platform/Task.h"
#include "platform/URLOpener.h"
#include "polish/Polish.h"
#include "speech/CloudCredits.h"
#include "speech/CloudSpeechConfig.h"
#include "speech/CloudSpeechPause.h"
#include "speech/CloudSpeechUsage.h"
#include "speech/RazodiZedurid.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TestHome.h"
#include "tests/window/WindowFixture.h"
#include "tests/window/PaneLookup.h"
#include "window/MurmeloStore.h"
#include "window/MurmeloWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace murmelo::test {
namespace {

using Answer = LoopbackServer::Answer;

class SettingsCloud : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        token_ = platform::NotificationCenter::defaultCenter().addObserver(
            MurmeloWindow::configChanged, [this](const platform::Notification&) { ++configPosts_; });
        store_ = MurmeloStore::make();
    }
    void TearDown() override {
        platform::Task::waitAll();
        platform::NotificationCenter::defaultCenter().removeObserver(token_);
        SettingsPane::notice = nullptr;
        SettingsPane::confirm = nullptr;
        WindowTest::TearDown();
    }
    std::unique_ptr<SettingsPane> pane(SettingsPane::Section s = SettingsPane::Section::settings) {
        auto p = std::make_unique<SettingsPane>(*store_, s, false);
        p->resize(1000, 700);
        p->show();
        QApplication::processEvents();
        return p;
    }
    static void saveCloudKey(const std::string& key) {
        CloudSpeech::Config c = CloudSpeech::config();
        c.key = key;
        ASSERT_TRUE(CloudSpeech::save(c));
    }
    static void writeUsage(double usd, int64_t calls) {
        CloudSpeech::Usage u = CloudSpeech::Usage::fresh();
        u.usd = usd;
        u.calls = calls;
        ASSERT_TRUE(u.save());
    }
    std::shared_ptr<MurmeloStore> store_;
    uint64_t token_ = 0;
    int configPosts_ = 0;
};

const char* const kAutoNoKey =
    "The second pass runs right here with Whisper large-v3. Add an OpenAI key to use the cloud when this Mac is busy "
    "or warm.";
const char* const kCloudNoKey =
    "Add an OpenAI key to send the second pass to the cloud. Until then, it runs right here with Whisper large-v3.";
const char* const kQuota =
    "The OpenAI account behind this key is out of credits, so your words are being read right here on this Mac. "
    "Murmelo asks the account again in a few hours, or the moment you save a new key.";
const char* const kRefused =
    "OpenAI did not accept this key, so your words are being read right here on this Mac. Murmelo asks the account "
    "again in a few hours, or the moment you save a new key.";
const char* const kCloudUsage =
    "Your words go to the cloud on every dictation. This month: $1.23 of your $10 limit across 7 dictations. Past the "
    "limit, the second pass runs right here.";
const char* const kAutoUsage =
    "Your words go to the cloud when this Mac is busy or warm, and are read right here otherwise. This month: $1.23 "
    "of your $10 limit across 7 dictations. Past the limit, the second pass runs right here.";
const char* const kAutoHead =
    "The moment you let go, your Mac Studio hears the recording again with its best model and your dictionary, free, "
    "and its words are typed when they arrive in time.";
const char* const kCloudHead =
    "Every dictation goes to your Mac Studio, which hears it again with its best model and your dictionary, free.";
const char* const kBackup = " An OpenAI key is saved as the backup.";
const char* const kHere = " If the Studio does not answer, the second pass runs right here.";

TEST_F(SettingsCloud, TheCloudNoteCoversEveryRow) {
    saveCloudKey("sk-cloud-1");
    writeUsage(1.234, 7);
    const CloudSpeech::Pause quota{"quota", kNow, CloudSpeech::fingerprint("sk-cloud-1")};
    const std::optional<CloudSpeech::Pause> none;
    const std::string last = " Last: " + RazodiZedurid::shared().lastNote() + ".";
    struct Row {
        bool served;
        SpeechEngine engine;
        bool hasKey;
        std::optional<CloudSpeech::Pause> pause;
        std::string text;
    };
    const std::vector<Row> rows = {
        {false, SpeechEngine::automatic, false, none, kAutoNoKey},
        {false, SpeechEngine::cloud, false, quota, kCloudNoKey},  // a pause is not read without a key
        {false, SpeechEngine::cloud, true, quota, kQuota},
        {false, SpeechEngine::automatic, true, CloudSpeech::Pause{"auth", kNow, "x"}, kRefused},
        {false, SpeechEngine::cloud, true, CloudSpeech::Pause{"rate", kNow, "x"}, kRefused},
        {false, SpeechEngine::cloud, true, none, kCloudUsage},
        {false, SpeechEngine::automatic, true, none, kAutoUsage},
        {true, SpeechEngine::automatic, false, none, std::string(kAutoHead) + kHere + last},
        {true, SpeechEngine::automatic, true, none, std::string(kAutoHead) + kBackup + last},
        {true, SpeechEngine::cloud, true, quota, std::string(kCloudHead) + kHere + last},
        {true, SpeechEngine::cloud, false, none, std::string(kCloudHead) + kHere + last},
    };
    for (const auto& r : rows)
        EXPECT_EQ(SettingsPane::cloudSpeechNote(r.served, r.engine, r.hasKey, r.pause), r.text)
            << r.served << " " << int(r.engine) << " " << r.hasKey << r.pause.has_value();
}

TEST_F(SettingsCloud, APauseCountsForSixHoursOnTheClockAndNeverOnThisMacOnly) {
    const CloudSpeech::Pause pause{"quota", kNow, CloudSpeech::fingerprint("k")};
    EXPECT_EQ(SettingsPane::livePause(SpeechEngine::cloud, pause, kNow + 21599), pause);
    EXPECT_EQ(SettingsPane::livePause(SpeechEngine::cloud, pause, kNow + 21600), std::nullopt);
    EXPECT_EQ(SettingsPane::livePause(SpeechEngine::onDevice, pause, kNow), std::nullopt);
    EXPECT_EQ(SettingsPane::livePause(SpeechEngine::automatic, std::nullopt, kNow), std::nullopt);

    // On screen: the button and the refusal go at the first redraw after six hours, with no notice.
    Prefs::setSpeechEngine(SpeechEngine::cloud);
    saveCloudKey("sk-cloud-1");
    CloudSpeech::pause(CloudSpeech::Failure::quota, "sk-cloud-1", kNow);
    auto p = pane();
    EXPECT_NE(shown(*p, "tryCloudNow"), nullptr);
    EXPECT_EQ(label(*p, "cloudSpeechNote"), kQuota);
    platform::Clock::advance(21600);
    p->setInstantText(!p->mirrors().instantText);  // any change redraws
    drain();
    EXPECT_EQ(shown(*p, "tryCloudNow"), nullptr);
    EXPECT_EQ(label(*p, "cloudSpeechNote").rfind("Your words go to the cloud on every dictation.", 0), 0u);
}

TEST_F(SettingsCloud, TryingTheCloudAgainLiftsThePauseOnce) {
    Prefs::setSpeechEngine(SpeechEngine::cloud);
    saveCloudKey("sk-cloud-1");
    writeUsage(1.234, 7);
    CloudSpeech::pause(CloudSpeech::Failure::quota, "sk-cloud-1", kNow);
    auto p = pane();
    auto* again = shown<QPushButton>(*p, "tryCloudNow");
    ASSERT_NE(again, nullptr);
    again->click();
    drain();
    EXPECT_EQ(shown(*p, "tryCloudNow"), nullptr);
    EXPECT_EQ(events("refine.cloud.resumed"), 1);
    EXPECT_EQ(label(*p, "cloudSpeechNote"), kCloudUsage);
    EXPECT_EQ(CloudSpeech::currentPause(kNow), std::nullopt);
    EXPECT_GE(configPosts_, 1);
}

TEST_F(SettingsCloud, TheCloudBlockIsAbsentOnThisMacOnly) {
    Prefs::setSpeechEngine(SpeechEngine::onDevice);
    auto p = pane();
    for (const char* name : {"keyRow:cloudSpeech", "cloudSpeechNote", "cloudCredit", "tryCloudNow"})
        EXPECT_EQ(shown(*p, name), nullptr) << name;
    p->chooseEngine(SpeechEngine::automatic);
    drain();
    EXPECT_EQ(label(*p, "cloudSpeechNote"), kAutoNoKey);
    EXPECT_EQ(shown<QLineEdit>(*p, "field:cloudSpeech")->placeholderText().toStdString(), "Paste your OpenAI API key");
}

TEST_F(SettingsCloud, SavingTheOpenAIKeyTrimsItLiftsAPauseAndNeverShowsItBack) {
    Prefs::setSpeechEngine(SpeechEngine::cloud);
    saveCloudKey("sk-old");
    CloudSpeech::pause(CloudSpeech::Failure::auth, "sk-old", kNow);
    auto p = pane();
    auto* field = shown<QLineEdit>(*p, "field:cloudSpeech");
    auto* save = shown<QPushButton>(*p, "save:cloudSpeech");
    ASSERT_TRUE(field && save);
    field->setText("  \n\t ");
    EXPECT_FALSE(save->isEnabled()) << "white space only";
    field->setText(" sk-new-123\n");
    ASSERT_TRUE(save->isEnabled());
    save->click();
    drain();
    EXPECT_EQ(CloudSpeech::config().key, "sk-new-123");
    EXPECT_EQ(CloudSpeech::currentPause(kNow), std::nullopt);
    EXPECT_TRUE(p->entries().cloudSpeechKey.empty());
    auto* after = shown<QLineEdit>(*p, "field:cloudSpeech");
    EXPECT_TRUE(after->text().isEmpty());
    EXPECT_EQ(after->placeholderText().toStdString(), "An OpenAI key is saved. Type a new one to replace it.");
    EXPECT_EQ(configPosts_, 1);
    const auto mode = platform::Files::mode(CloudSpeech::configURL());
    ASSERT_TRUE(mode.has_value());
    EXPECT_EQ(*mode & 0777, 0600);
}

TEST_F(SettingsCloud, CreditAmountsReadOnlyAsPlainPositiveDecimals) {
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {"10", 10},         {" $ 12.50 ", 12.5},   {"$5", 5},        {"\t7.25\t", 7.25},
        {".5", 0.5},        {"10,50", std::nullopt}, {"ten", std::nullopt}, {"0", std::nullopt},
        {"0.00", std::nullopt}, {"-5", std::nullopt}, {"1e3", std::nullopt}, {"", std::nullopt},
        {"$", std::nullopt}, {"1.2.3", std::nullopt}, {"1 000", std::nullopt}, {"12\n", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(SettingsPane::creditAmount(text), want) << "'" << text << "'";
}

TEST_F(SettingsCloud, RecordingACreditAddsTheRestAndEmptiesTheField) {
    Prefs::setSpeechEngine(SpeechEngine::cloud);
    CloudCredits old;
    old.added = 10;
    old.spent = 4;
    old.since = kNow - 86400;
    old.save(CloudCredits::url());
    auto p = pane();
    auto* amount = shown<QLineEdit>(*p, "field:credit");
    auto* record = shown<QPushButton>(*p, "recordCredit");
    ASSERT_TRUE(amount && record);
    amount->setText("10,00");
    EXPECT_FALSE(record->isEnabled());
    amount->setText(" $20 ");
    ASSERT_TRUE(record->isEnabled());
    record->click();
    drain();
    const CloudCredits now = CloudCredits::load(CloudCredits::url());
    EXPECT_DOUBLE_EQ(now.added, 26);
    EXPECT_DOUBLE_EQ(now.spent, 0);
    EXPECT_EQ(now.since, kNow);
    EXPECT_TRUE(p->entries().credit.empty());
    EXPECT_TRUE(shown<QLineEdit>(*p, "field:credit")->text().isEmpty());
    EXPECT_EQ(label(*p, "creditsLine"), now.line());
    EXPECT_EQ(configPosts_, 0) << "a credit is not a setting";
}

TEST_F(SettingsCloud, TheKeepSwitchShowsWhatTheOwnerStored) {
    auto p = pane();
    ASSERT_TRUE(p->mirrors().keepDictations);
    p->setKeepDictations(false);
    EXPECT_EQ(p->mirrors().keepDictations, RazodiZedurid::keepDictations());
    EXPECT_FALSE(RazodiZedurid::keepDictations());
    drain();
    auto* box = shown<QCheckBox>(*p, "switch:Keep my dictations to improve Murmelo");
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(configPosts_, 1);

    platform::Task::waitAll();
}

TEST_F(SettingsCloud, AHistoryThatWillNotGoIsNotReportedForgotten) {
    writeHistory({row("2027-01-15T07:00:00Z", "today")});
    store_->reload();
    std::vector<std::string> notices;
    SettingsPane::notice = [&](const std::string& title, const std::string&) { notices.push_back(title); };
    SettingsPane::confirm = [](const std::string&, const std::string&, const std::string&, const std::string&) {
        return true;
    };
    auto p = pane();
    const std::string folder = Transcript::url().substr(0, Transcript::url().rfind('/'));
    ::chmod(folder.c_str(), 0500);  // the file cannot be unlinked from a folder we may not write
    const bool forgot = p->forgetAll();
    ::chmod(folder.c_str(), 0700);
    if (::geteuid() == 0) GTEST_SKIP() << "root deletes regardless of the folder's mode";
    EXPECT_FALSE(forgot);
    EXPECT_TRUE(platform::Files::exists(Transcript::url()));
    EXPECT_EQ(notices, std::vector<std::string>{"Could not delete the history"});
    EXPECT_EQ(events("history.forgotten"), 0);
}

// ---------------------------------------------------------------- provider credentials

const std::string kAnthropicKey = "sk-ant-ONLY-FOR-ANTHROPIC";
const std::string kOpenAIKey = "sk-oai-ONLY-FOR-OPENAI";

std::string modelList(const std::vector<std::string>& ids) {
    nlohmann::json data = nlohmann::json::array();
    for (const auto& id : ids) data.push_back({{"id", id}});
    return nlohmann::json{{"data", data}}.dump();
}

class Credentials : public SettingsCloud {
protected:
    void SetUp() override {
        SettingsCloud::SetUp();
        platform::Http::reset();
        platform::HttpConfig::reset();
        ASSERT_TRUE(platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::anthropic, server.url()));
        ASSERT_TRUE(platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::openAI, server.url()));
    }
    void TearDown() override {
        server.release();
        platform::Task::waitAll();
        platform::HttpConfig::reset();
        SettingsCloud::TearDown();
    }
    // The card's work ends on a worker; its result comes back through the main loop.
    static void settle() {
        platform::Task::waitAll();
        drain();
        QApplication::processEvents();
    }
    // Which provider each request was meant for, by the header its key rode in, and that key.
    std::vector<std::pair<std::string, std::string>> keysSent() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& r : server.requests()) {
            if (auto k = platform::findHeader(r.headers, "x-api-key")) out.emplace_back("anthropic", *k);
            if (auto b = platform::findHeader(r.headers, "authorization")) out.emplace_back("openai", b->substr(7));
        }
        return out;
    }
    void type(SettingsPane& p, const std::string& key) {
        auto* field = shown<QLineEdit>(p, "field:cloudKey");
        ASSERT_NE(field, nullptr);
        field->setText(QString::fromStdString(key));
    }
    LoopbackServer server;
};

TEST_F(Credentials, FirstUseOffersNothingToFetchOrTest) {
    auto p = pane(SettingsPane::Section::style);
    EXPECT_EQ(p->mirrors().cloudProvider, "anthropic");
    EXPECT_FALSE(shown<QPushButton>(*p, "fetchModels")->isEnabled());
    EXPECT_FALSE(shown<QPushButton>(*p, "testCloud")->isEnabled());
    EXPECT_EQ(shown(*p, "remove:cloudKey"), nullptr);
    EXPECT_EQ(label(*p, "cloudKeyNote"),
              "Without a key, the cloud engine, your own-key polish and every transform fall back to doing nothing.");
    EXPECT_EQ(SettingsPane::modelOptions("", {}), std::vector<std::string>{""});
    EXPECT_EQ(SettingsPane::modelOptions("old", {"b", "a"}), (std::vector<std::string>{"old", "b", "a"}));
    EXPECT_EQ(SettingsPane::modelOptions("a", {"b", "a"}), (std::vector<std::string>{"b", "a"}));
    type(*p, "   ");
    EXPECT_FALSE(shown<QPushButton>(*p, "save:cloudKey")->isEnabled());
}

TEST_F(Credentials, SaveFetchChooseTestAndRemove) {
    server.respond("/v1/models", [](const LoopbackServer::Request&) {
        return Answer::ok(modelList({"claude-a", "claude-c", "claude-b"}));
    });
    server.on("/v1/messages", Answer::ok(R"({"content":[{"type":"text","text":"pong"}]})"));
    auto p = pane(SettingsPane::Section::style);
    type(*p, "\n " + kAnthropicKey + " \n");
    shown<QPushButton>(*p, "save:cloudKey")->click();
    drain();
    EXPECT_EQ(Polish::partialConfig(), (Polish::Config{"anthropic", kAnthropicKey, ""}));
    EXPECT_TRUE(p->entries().cloudKey.empty());
    EXPECT_EQ(label(*p, "cloudStatus"), "Saved. Fetch the models next.");
    EXPECT_EQ(shown<QLineEdit>(*p, "field:cloudKey")->placeholderText().toStdString(),
              "A key is saved. Type a new one to replace it.");
    EXPECT_NE(shown(*p, "remove:cloudKey"), nullptr);
    EXPECT_FALSE(shown<QPushButton>(*p, "testCloud")->isEnabled()) << "no model yet";

    shown<QPushButton>(*p, "fetchModels")->click();
    EXPECT_TRUE(p->entries().cloudBusy);
    settle();
    EXPECT_FALSE(p->entries().cloudBusy);
    EXPECT_EQ(p->entries().cloudModels, (std::vector<std::string>{"claude-c", "claude-b", "claude-a"}));
    EXPECT_EQ(label(*p, "cloudStatus"), "3 models available. Pick one.");

    p->chooseCloudModel("claude-b");
    EXPECT_EQ(Polish::partialConfig(), (Polish::Config{"anthropic", kAnthropicKey, "claude-b"}));
    drain();
    shown<QPushButton>(*p, "testCloud")->click();
    settle();
    EXPECT_EQ(label(*p, "cloudStatus"), "It works. Cleanup and transforms can reach the provider.");

    shown<QPushButton>(*p, "remove:cloudKey")->click();
    drain();
    EXPECT_FALSE(platform::Files::exists(Polish::configPath()) && !Polish::partialConfig().key.empty());
    EXPECT_EQ(label(*p, "cloudStatus"), "Removed.");
    EXPECT_EQ(shown(*p, "remove:cloudKey"), nullptr);
    EXPECT_TRUE(p->mirrors().cloudModel.empty());
    EXPECT_TRUE(p->entries().cloudModels.empty());
    EXPECT_EQ(p->mirrors().cloudProvider, "anthropic");
    for (const auto& [provider, key] : keysSent()) EXPECT_EQ(key, kAnthropicKey);
}

TEST_F(Credentials, RefusalsAndSilenceShowTheirLines) {
    ASSERT_TRUE(Polish::save({"openai", kOpenAIKey, "gpt-x"}));
    server.on("/v1/chat/completions", Answer::withStatus(401, R"({"error":{"message":"Incorrect API key"}})"));
    server.on("/v1/models", Answer::ok(R"({"object":"list"})"));
    auto p = pane(SettingsPane::Section::style);
    ASSERT_EQ(p->mirrors().cloudProvider, "openai");
    p->testCloud();
    settle();
    EXPECT_EQ(label(*p, "cloudStatus"), "The provider refused it (HTTP 401). Incorrect API key");
    p->fetchModels();
    settle();
    EXPECT_EQ(label(*p, "cloudStatus"),
              "The provider returned no models. The key may be wrong or have no access.");
    EXPECT_EQ(p->mirrors().cloudModel, "gpt-x") << "a failed fetch leaves the choice alone";
    EXPECT_EQ(SettingsPane::modelOptions(p->mirrors().cloudModel, p->entries().cloudModels),
              std::vector<std::string>{"gpt-x"});
}

TEST_F(Credentials, AnAnswerAfterThePaneWentAwayTouchesNothing) {
    ASSERT_TRUE(Polish::save({"anthropic", kAnthropicKey, ""}));
    server.on("/v1/models", Answer::ok(modelList({"m"})).heldUntilReleased());
    {
        auto p = pane(SettingsPane::Section::style);
        p->fetchModels();
        ASSERT_TRUE(server.waitForHeld(1));
    }
    server.release();
    settle();  // the late answer is posted to a pane that is gone: it must be dropped, not crash
    EXPECT_EQ(server.requests().size(), 1u);
    auto again = pane(SettingsPane::Section::style);
    EXPECT_TRUE(again->entries().cloudModels.empty()) << "a fetched list lives only as long as its pane";
    EXPECT_FALSE(again->entries().cloudBusy);
}

TEST_F(Credentials, AKeyNeverTravelsToAProviderItWasNotSavedFor) {
    server.respond("/v1/models", [](const LoopbackServer::Request&) { return Answer::ok(modelList({"m1"})); });
    ASSERT_TRUE(Polish::save({"anthropic", kAnthropicKey, "claude-b"}));
    auto p = pane(SettingsPane::Section::style);
    p->chooseCloudProvider("openai");
    drain();
    // Switching the picker alone changes nothing on disk, and the Anthropic key no longer counts.
    EXPECT_EQ(Polish::partialConfig(), (Polish::Config{"anthropic", kAnthropicKey, "claude-b"}));
    EXPECT_FALSE(p->cloudHasKey());
    EXPECT_FALSE(shown<QPushButton>(*p, "fetchModels")->isEnabled());
    EXPECT_EQ(shown<QLineEdit>(*p, "field:cloudKey")->placeholderText().toStdString(), "Paste your API key");
    p->fetchModels();
    p->testCloud();
    settle();
    p->chooseCloudModel("gpt-typed");
    EXPECT_EQ(Polish::partialConfig().provider, "anthropic") << "a model for another provider is not stored";
    EXPECT_TRUE(server.requests().empty());

    type(*p, kOpenAIKey);
    p->saveCloudKey();
    EXPECT_EQ(Polish::partialConfig(), (Polish::Config{"openai", kOpenAIKey, "gpt-typed"}));
    p->fetchModels();
    settle();
    p->chooseCloudProvider("anthropic");  // the OpenAI key stays with OpenAI
    p->fetchModels();
    settle();
    const auto sent = keysSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (std::pair<std::string, std::string>{"openai", kOpenAIKey}));
}

}  // namespace
}  // namespace murmelo::test
