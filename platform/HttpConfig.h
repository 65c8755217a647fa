#pragma once
// Where each outside service lives: one base address per service, read from an environment variable
// (a test may set it directly instead). Only https, or plain http to 127.0.0.1 or ::1, is accepted.
// This build holds no real address unless it is configured with MURMELO_REAL_ADDRESSES, so a request
// whose address was never set fails loudly instead of leaving the machine.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class HttpConfig {
public:
    enum class Service {
        openAI,     // the transcription provider and one polish provider
        anthropic,  // the other polish provider
        billing,    // the transcription provider's account site (its billing page)
        gateway,    // the maker's AI gateway (name check, served polish)
        hub,        // the maker's account hub (sign-in, renewal, the account page)
        hearing,    // the maker's hearing server (second hearings of a take, forget requests)
        seats,      // the maker's AI-plans server (Improve, proofreading, linking the plans)
        feedback,   // the maker's feedback service (reports, snapshots, rewards)
        update,     // the maker's update feed (the feed file and the archives it names)
    };
    static const std::vector<Service>& services();
    static std::string_view name(Service service);      // "openai"
    static std::string_view variable(Service service);  // "MURMELO_OPENAI_API_URL"
    static constexpr std::string_view kCAFileVariable = "MURMELO_HTTP_CA_FILE";

    // The base address in force, without a trailing slash, or nothing when none is set or the one set is
    // refused (a console line says which variable to set, every time: a forgotten override is loud).
    static std::optional<std::string> baseAddress(Service service);
    // The base address followed by `path` ("/v1/models"), or nothing when there is no usable address.
    static std::optional<std::string> url(Service service, std::string_view path);
    // Why `address` cannot be a base address, or nothing when it can.
    static std::optional<std::string> refusal(std::string_view address);

    // A CA bundle for https peers made at test time; nothing means the system's own.
    static std::optional<std::string> caFile();

    // ---- script face (tests) ----
    // Overrides the environment; false (and nothing changes) for an address `refusal` refuses.
    static bool setBaseAddress(Service service, std::string address);
    static void setCAFile(std::optional<std::string> path);
    // Back to the environment and the built-in addresses.
    static void reset();
};

}  // namespace platform
