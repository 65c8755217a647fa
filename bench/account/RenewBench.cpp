// One token renewal round trip: the request built and sent to a loopback hub, the answer read on the
// hub session's queue, the new token written to the keychain stand-in under the renewal lock, and the
// result delivered on the main loop. For reference only; nothing leaves 127.0.0.1.
#include "account/NorvaneAccountGate.h"
#include "account/NorvanePro.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Keychain.h"
#include "platform/RunLoop.h"
#include "tests/support/LoopbackServer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

using murmelo::NorvanePro;
using murmelo::test::LoopbackServer;

std::string tokenIssuedNow() {
    const double now = platform::Clock::now();
    const nlohmann::json claims = {{"iat", now}, {"exp", now + 86400}};
    return platform::Crypto::base64url(claims.dump()) + ".sig";
}

void BM_RenewalRoundTrip(benchmark::State& state) {
    char folder[] = "/tmp/murmelo-account-bench-XXXXXX";
    if (!::mkdtemp(folder)) return state.SkipWithError("no scratch home");
    ::setenv("HOME", folder, 1);
    platform::RunLoop::main();
    murmelo::NorvaneAccountGate::openForTheRunningApp();
    NorvanePro::setProduct("murmelo");
    NorvanePro::setURLScheme("murmelo");
    LoopbackServer hub;
    if (!NorvanePro::setHub(hub.url())) return state.SkipWithError("hub address refused");
    const std::string renewed = tokenIssuedNow();
    hub.on("/native/renew", LoopbackServer::Answer::ok(nlohmann::json{{"account_token", renewed}}.dump()));
    if (!NorvanePro::kcSave("token", tokenIssuedNow())) return state.SkipWithError("keychain refused");
    for (auto _ : state) {
        bool done = false;
        NorvanePro::RenewResult result;
        NorvanePro::renewToken([&](NorvanePro::RenewResult r) {
            result = r;
            done = true;
        });
        if (!platform::RunLoop::main().runUntil([&] { return done; }, 10) || !(result == NorvanePro::RenewResult::renewed())) {
            state.SkipWithError("the renewal did not come back renewed");
            break;
        }
    }
    platform::Files::removeTree(folder);
}
BENCHMARK(BM_RenewalRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
