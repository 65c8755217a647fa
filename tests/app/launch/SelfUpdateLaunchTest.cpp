// The self-update of the launched app, end to end, as a person meets it: the app installed in
// ~/Applications, a feed over https on this machine announcing a newer build of this tree, signed by
// the configured team and countersigned by a notary the system trusts. The app's first check stages
// it while a dictation is held, so the install waits; quitting installs it; the app opened again runs
// the new version. A tampered archive offered next leaves the installed copy byte for byte as it was.
#include "tests/app/launch/AppProcess.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/CodeSignature.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/HttpConfig.h"
#include "platform/LocalMessages.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/PropertyList.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/LoopbackTls.h"
#include "tests/support/TestHome.h"

namespace murmelo::test {
namespace {

namespace fs = std::filesystem;
namespace cs = platform::CodeSignature;

std::string sh(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Every file and link of a tree with its bytes' digest or its target.
std::string treePrint(const std::string& root) {
    std::string out;
    std::error_code ec;
    std::vector<std::string> lines;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const auto st = it->symlink_status();
        std::string line = it->path().lexically_relative(root).string();
        if (fs::is_symlink(st)) line += " -> " + fs::read_symlink(it->path()).string();
        else if (fs::is_regular_file(st)) line += " " + platform::Crypto::sha256Hex(platform::Files::read(it->path()).value_or(""));
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// How long one step of the other process may take before the run counts as failed. The steps move the
// whole app through a download, a digest, an unpack, a signature check and a copy; a sanitizer build's
// app is hundreds of megabytes, and on a busy two-core machine one step can take minutes. The bound only
// reports a step that never comes: a process that ends early ends the wait with it.
constexpr double kStep = 600;

// Polls a condition another process makes true (no timer of ours is waited out).
bool within(double seconds, const std::function<bool()>& done) {
    for (double t = 0; t < seconds; t += 0.05) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

class SelfUpdate : public ::testing::Test {
protected:
    LoopbackServer server;
    std::unique_ptr<LoopbackTls> tls;
    cs::SigningKey team{platform::Crypto::ed25519Generate().privateKey, MURMELO_UPDATE_TEAM_ID};
    platform::Crypto::Ed25519Key notary = platform::Crypto::ed25519Generate();
    std::string work, installed, executable, notaryFile, updaterLog;

    void SetUp() override {
        tls = std::make_unique<LoopbackTls>(server.port());
        work = home() + "/work";
        fs::create_directories(work);
        // The app as it ships: this build's executable without its debugging sections, which only
        // make the archives slow to move.
        executable = work + "/Murmelo";
        const auto stripped = platform::Process::run("/usr/bin/strip", {"--strip-debug", "-o", executable, MURMELO_EXECUTABLE});
        ASSERT_TRUE(stripped.started && stripped.status == 0);
        notaryFile = work + "/notary.pub";
        platform::Files::atomicWrite(notaryFile, platform::Crypto::base64(notary.publicKey), 0644);
        installed = home() + "/Applications/Murmelo.app";
        makeBundle(installed, "1.0.0", "1");
        updaterLog = home() + "/Library/Logs/Murmelo/updater.log";
    }

    void makeBundle(const std::string& bundle, const std::string& version, const std::string& build) const {
        fs::create_directories(bundle + "/Contents/MacOS");
        fs::create_directories(bundle + "/Contents/Resources");
        const nlohmann::json info = {{"CFBundleExecutable", "Murmelo"},
                                     {"CFBundleIdentifier", "com.norvane.murmelo"},
                                     {"CFBundleName", "Murmelo"},
                                     {"CFBundleShortVersionString", version},
                                     {"CFBundleVersion", build}};
        platform::Files::atomicWrite(bundle + "/Contents/Info.plist", platform::PropertyList::serialize(info, false), 0644);
        fs::copy_file(executable, bundle + "/Contents/MacOS/Murmelo");
        fs::permissions(bundle + "/Contents/MacOS/Murmelo", fs::perms(0755));
        platform::Files::atomicWrite(bundle + "/Contents/Resources/build.txt", version + " (" + build + ")", 0644);
    }

    // A newer build in `name`/Murmelo.app, signed and notarised; `tamper` runs after both. Its archive.
    std::string release(const std::string& name, const std::string& version, const std::string& build,
                        const std::function<void(const std::string&)>& tamper = {}) const {
        const std::string dir = work + "/" + name;
        makeBundle(dir + "/Murmelo.app", version, build);
        EXPECT_EQ(cs::sign(dir + "/Murmelo.app", team), std::nullopt);
        EXPECT_EQ(cs::notarize(dir + "/Murmelo.app", notary.privateKey), std::nullopt);
        if (tamper) tamper(dir + "/Murmelo.app");
        // Compressed at the fastest level: a sanitizer build's executable is hundreds of megabytes that
        // shrink about five times in seconds, and moving them through the app's instrumented download,
        // digest and unpack is what made this run long on a busy machine.
        const auto zipped = platform::Process::run("/bin/sh", {"-c", "cd " + sh(dir) + " && zip -qry1 ../" + name + ".zip Murmelo.app"});
        EXPECT_TRUE(zipped.started && zipped.status == 0);
        return platform::Files::read(work + "/" + name + ".zip").value_or("");
    }

    void announce(const std::string& version, int build, const std::string& archive) {
        const std::string path = "/murmelo/Murmelo-" + version + ".zip";
        server.on(path, LoopbackServer::Answer::ok(archive));
        server.on("/murmelo/appcast.json",
                  LoopbackServer::Answer::ok(nlohmann::json{{"version", version},
                                                            {"build", build},
                                                            {"url", tls->url(path)},
                                                            {"sha256", platform::Crypto::sha256Hex(archive)}}
                                                 .dump()));
    }

    std::vector<std::string> environment(const std::optional<std::string>& scenario) const {
        std::vector<std::string> env = {"MURMELO_UPDATE_FEED_URL=" + tls->url(),
                                        "MURMELO_HTTP_CA_FILE=" + tls->caFile(),
                                        std::string(cs::kNotaryKeyVariable) + "=" + notaryFile};
        env.push_back(scenario ? "MURMELO_DESKTOP_SCENARIO=" + *scenario : "MURMELO_DESKTOP_SCENARIO=");
        return env;
    }

    // A dictation whose key stays down until the file `letGo` exists.
    std::string scenario(const std::string& letGo) const {
        nlohmann::json s = nlohmann::json::parse(R"({
            "app": {"name": "TextEdit", "bundleId": "com.apple.TextEdit", "bundlePath": "/System/Applications/TextEdit.app", "field": ""},
            "grants": ["ListenEvent", "Accessibility", "Microphone", "SpeechRecognition"],
            "defaults": {"accuracyPass": false},
            "microphone": {"startsAt": "keyDown"},
            "speech": {"backend": "scripted",
                       "results": [{"text": "open the window please", "start": 0.2, "end": 2.6, "final": true, "atFinalize": true}]},
            "holdKey": "rightOption",
            "schedule": {"from": "ready", "press": 0.5, "release": 1.0, "waitForField": 60, "settle": 0.5}
        })");
        s["microphone"]["file"] = std::string(MURMELO_SOURCE_DIR) + "/tests/fixtures/speech/open-the-window.wav";
        s["schedule"]["releaseWhen"] = letGo;
        const std::string path = work + "/dictate.json";
        platform::Files::atomicWrite(path, s.dump(2), 0644);
        return path;
    }

    // Asks the running copy for a check, the way another process does; true once it has heard.
    static bool askForCheck() {
        return within(kStep, [] { return platform::LocalMessages::post("qmupdate.murmelo.checkForUpdates") > 0; });
    }

    std::string log() const { return platform::Files::read(updaterLog).value_or(""); }
};

TEST_F(SelfUpdate, TheFirstCheckStagesTheBuildADictationHoldsItQuittingInstallsItAndATamperedOneChangesNothing) {
    const std::string newer = release("newer", "1.0.1", "2");
    announce("1.0.1", 2, newer);
    const std::string letGo = work + "/let-go";
    const std::string appExe = installed + "/Contents/MacOS/Murmelo";
    {
        AppProcess app("first", environment(scenario(letGo)), appExe);
        ASSERT_TRUE(app.waitFor("desktop: hold key rightOption down at", kStep)) << app.output();
        // The first check, while the dictation is held: downloaded, verified and staged, not installed.
        ASSERT_TRUE(askForCheck());
        ASSERT_TRUE(app.waitFor("[QMUpdate] holding v1.0.1: installing now would end live work", kStep))
            << app.output() << log();
        const std::string staged = home() + "/tmp/QMUpdate-murmelo-1.0.1-2/Murmelo.app";
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(staged)));
        EXPECT_NE(log().find("v1.0.1 ready. Holding while this Mac is in use"), std::string::npos) << log();
        EXPECT_NE(platform::Files::read(installed + "/Contents/Resources/build.txt"), "1.0.1 (2)");
        // The person lets go: the words are typed, the desktop quits the app, and the quit installs.
        platform::Files::atomicWrite(letGo, "", 0644);
        EXPECT_EQ(app.waitExit(kStep), 0) << app.output();
        EXPECT_NE(app.output().find("desktop: typed \"Open the window please.\""), std::string::npos) << app.output();
    }
    ASSERT_TRUE(within(kStep, [&] { return log().find(" shim: done\n") != std::string::npos; })) << log();
    EXPECT_NE(log().find(", no relaunch\n"), std::string::npos) << log();
    EXPECT_NE(log().find(" shim: installed " + installed + " (build 2)\n"), std::string::npos) << log();
    EXPECT_FALSE(fs::is_symlink(installed));
    EXPECT_EQ(treePrint(installed), treePrint(work + "/newer/Murmelo.app")) << "the installed copy is the new build";

    // Opened again, the app runs the new version and says so; then a tampered build is refused.
    AppProcess again("again", environment(std::nullopt), appExe);
    ASSERT_TRUE(again.waitFor("running v1.0.1 after a swap; update took ", kStep)) << again.output() << log();
    const std::string before = treePrint(installed);
    const std::string tampered = release("tampered", "1.0.2", "3", [](const std::string& bundle) {
        platform::Files::append(bundle + "/Contents/Resources/build.txt", "!");
    });
    announce("1.0.2", 3, tampered);
    ASSERT_TRUE(askForCheck());
    ASSERT_TRUE(again.waitFor("update to v1.0.2 failed: code signature invalid", kStep)) << again.output() << log();
    EXPECT_EQ(again.terminate(), 0) << again.output();
    EXPECT_EQ(treePrint(installed), before) << "the installed copy is unchanged, byte for byte";
    size_t spawned = 0;
    for (size_t at = log().find("swap shell spawned"); at != std::string::npos; at = log().find("swap shell spawned", at + 1))
        ++spawned;
    EXPECT_EQ(spawned, 1u) << log();
}

}  // namespace
}  // namespace murmelo::test
