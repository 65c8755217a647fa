// The name check's built-in self-test: the privacy screen, the length test, the key terms, the request,
// the classes of gateway refusals and the health tracker. It sends nothing.
#include "platform/HttpConfig.h"
#include "speech/NameCheck.h"

#include <functional>
#include <iostream>

namespace murmelo {

namespace {

using Names = std::vector<std::string>;

bool holds(const std::string& body, const std::string& part) { return body.find(part) != std::string::npos; }

// The request is built against a loopback address that nothing is sent to, then the address in force
// before is put back.
std::optional<platform::HttpRequest> offlineRequest(const std::vector<std::string>& terms, const std::string& token) {
    using platform::HttpConfig;
    const auto before = HttpConfig::baseAddress(HttpConfig::Service::gateway);
    HttpConfig::setBaseAddress(HttpConfig::Service::gateway, "http://127.0.0.1:9");
    auto r = NameCheck::request({0x66, 0x4c, 0x61, 0x43}, true, terms, token, 2);
    if (before)
        HttpConfig::setBaseAddress(HttpConfig::Service::gateway, *before);
    else
        HttpConfig::reset();
    return r;
}

}  // namespace

bool NameCheck::selftest() {
    bool ok = true;
    auto check = [&](const std::string& name, bool passed) {
        if (!passed) std::cout << "FAIL namecheck: " << name << "\n";
        ok = ok && passed;
    };

    // ---- the privacy screen ----
    const std::pair<const char*, Names> screens[] = {
        {"please charge the deposit to 4111 1111 1111 1111 exp 09/27", {"long_number"}},
        {"rename the settings window and ship the build", {}},
        {"send the $2,500 deposit", {"long_number", "money"}},
        {"reservation V474363 is confirmed", {"long_number"}},
        {"ask the pediatrician about it", {"health"}},
        {"the board meeting moved", {"finance"}},
        {"my verification code is ready", {"codes"}},
        {"the spinning icon is fine", {}},
        {"pin the window to the left side", {}},
        {"my PIN is ready", {"codes"}},
        {"enter your pin before the door opens", {"codes"}},
        {"my number is 123-45-6789 for the form", {"long_number"}},
        {"send twenty dollars to Sam", {"money"}},
        {"it ends four one one one five two", {"long_number"}},
        {"what is my account number again", {"codes"}},
        {"   ", {"no_text"}},
    };
    for (const auto& [text, want] : screens) check(std::string("screen ") + text, screen(text) == want);

    // ---- the length test ----
    check("plausible one word for ten", !plausible("Norvane", "we shipped the new Norvane build to the team this week"));
    check("plausible full answer",
          plausible("We shipped the new Norvane build to the team this week",
                    "we shipped the new nor vain build to the team this week"));
    check("plausible short dictation", plausible("Yes.", "yes"));

    // ---- key terms ----
    const Names vocabulary = {"Norvane",
                              "Murmelo",
                              "Murmelo Pro Studio Edition For Teams And Schools Worldwide",
                              "[Draft] Plan",
                              "norvane",
                              "Ada\nLovelace",
                              "4111 1111 1111 1111"};
    const auto terms = keyterms(vocabulary, "the nor vane team ships murmel oh today", keytermCount);
    check("keyterms first is a heard name", !terms.empty() && (terms[0] == "Norvane" || terms[0] == "Murmelo"));
    check("keyterms drop long and bracketed", std::find(terms.begin(), terms.end(), vocabulary[2]) == terms.end() &&
                                                  std::find(terms.begin(), terms.end(), vocabulary[3]) == terms.end());
    check("keyterms company once", std::count_if(terms.begin(), terms.end(), [](const std::string& t) {
                                       return t == "Norvane" || t == "norvane";
                                   }) == 1);
    check("keyterms line break is a space", std::find(terms.begin(), terms.end(), "Ada Lovelace") != terms.end());
    check("keyterms no card number",
          std::none_of(terms.begin(), terms.end(), [](const std::string& t) { return holds(t, "1111"); }));
    Names many;
    for (int i = 0; i < 300; ++i) many.push_back("Name" + std::to_string(i));
    check("keyterms limit", keyterms(many, "", keytermCount).size() == 100);

    // ---- the request ----
    const std::string token = "selftest-account-token";
    const auto r = offlineRequest({"Norvane"}, token);
    check("request built", r.has_value());
    if (r) {
        check("request path", r->url == "http://127.0.0.1:9/v1/speech/transcribe" && r->method == "POST");
        check("request account header", platform::findHeader(r->headers, "x-norvane-account") == token);
        check("request product header", platform::findHeader(r->headers, "x-product") == std::string(product));
        check("request no provider key", !platform::findHeader(r->headers, "xi-api-key"));
        check("request keyterms part",
              holds(r->body, "Content-Disposition: form-data; name=\"keyterms\"\r\n\r\nNorvane\r\n"));
        check("request file name", holds(r->body, "filename=\"dictation.flac\""));
        check("request token not in body", !holds(r->body, token));
    }

    // ---- classes of gateway refusals ----
    using F = CloudSpeech::Failure;
    const std::tuple<int, const char*, F> classes[] = {
        {401, R"({"ok":false,"code":"sign_in"})", F::auth},
        {403, R"({"ok":false,"code":"not_offered"})", F::auth},
        {429, R"({"ok":false,"code":"cap"})", F::quota},
        {503, R"({"ok":false,"code":"provider_quota"})", F::quota},
        {503, R"({"ok":false,"code":"provider_error"})", F::server},
        {504, R"({"ok":false,"code":"timeout"})", F::timeout},
        {413, R"({"ok":false,"code":"too_long"})", F::rejected},
    };
    for (const auto& [status, body, want] : classes)
        check("class " + std::to_string(status) + " " + body, classify(status, std::string_view(body)) == want);

    // ---- the health tracker (a tracker of its own, never the shared one) ----
    {
        Health h;
        const double t = 1'800'000'000;
        check("health fresh is good", h.good(t, "aaaaaaaaaaaa"));
        h.failed(F::timeout, "aaaaaaaaaaaa", t);
        check("health cools down", !h.good(t + 60, "aaaaaaaaaaaa"));
        check("health good after the cool-down", h.good(t + 181, "aaaaaaaaaaaa"));
        h.failed(F::quota, "aaaaaaaaaaaa", t);
        check("health pauses the sign-in", !h.good(t + 3600, "aaaaaaaaaaaa"));
        check("health other sign-in good", h.good(t + 3600, "bbbbbbbbbbbb"));
        h.reset();
        h.setPath(false);
        check("health without a path", !h.good(t, "aaaaaaaaaaaa"));
    }

    // ---- the time allowance ----
    check("timeout", timeout(0) == 1 && timeout(25) == 2 && timeout(100) == 4);

    if (ok) std::cout << "namecheck: selftest ok\n";
    return ok;
}

}  // namespace murmelo
