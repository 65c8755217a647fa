#pragma once
// The person's own-key polish: the provider settings file, and the register test both guards share
// (does a model's answer read like a reply to the dictation instead of a rewrite of it).
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Cancellation.h"
#include "platform/HttpMessage.h"

namespace murmelo {

class Polish {
public:
    // The person's own provider settings. Complete when key and model are both set; a provider other
    // than "anthropic" or "openai" is kept as written but builds no request.
    struct Config {
        std::string provider = "anthropic";
        std::string key;
        std::string model;
        bool operator==(const Config&) const = default;
    };

    // "~/.murmelo/cloud.json": one object of three text members, owner-only.
    static std::string configPath();
    // The settings, read afresh; nothing when the file is missing, unreadable, not three text
    // members, or the key or the model is empty.
    static std::optional<Config> config();
    static bool isConfigured() { return config().has_value(); }
    // The file's values as stored (empty key or model included); the defaults when it cannot be read.
    static Config partialConfig();
    // Replaces the file owner-only from its first byte; false, with any earlier file left as it was,
    // when the file or its owner-only folder cannot be ensured.
    static bool save(const Config& config);
    // Deletes the file; true when no file is left.
    static bool clearConfig();

    // The punctuate lane's system instruction (713 characters) and the rewrite lane's (700).
    static const std::string& instruction();
    static const std::string& rewriteInstruction();

    // The provider request carrying the model, the token limit, `system` and `text`; nothing when the key
    // or model is empty, the provider is not "anthropic" or "openai", or no base address is configured.
    // The key rides only in a header.
    static std::optional<platform::HttpRequest> buildRequest(const std::string& text, const Config& config, double timeout,
                                                           const std::string& system = instruction());
    // The answer text of a provider's reply body; nothing for a body of another shape.
    static std::optional<std::string> extractText(std::string_view body, std::string_view provider);

    // ---- the passes over the network ----
    // Each is a blocking call made from a worker (never the main thread): it sends one request, waits at
    // most `timeout` seconds on the Clock or until `cancel`, never retries, and never throws.

    // The provider's model ids, newest first (descending text order); empty on any failure.
    static std::vector<std::string> listModels(const Config& config, double timeout = 10,
                                               const platform::Cancellation& cancel = platform::Cancellation());
    // Nothing when one test call gave text; otherwise the one plain line the settings pane shows.
    static std::optional<std::string> probe(const Config& config, double timeout = 12,
                                            const platform::Cancellation& cancel = platform::Cancellation());
    // The connection test's line for the provider's answer (status and body): nothing when it answered
    // with text, else one line for the settings pane, any echo of the key masked.
    static std::optional<std::string> probeLine(int status, std::string_view body, const Config& config);
    // The punctuate lane: kept only with exactly the dictated words in their order.
    static std::optional<std::string> clean(const std::string& text, double timeout = 6,
                                            const platform::Cancellation& cancel = platform::Cancellation());
    // The rewrite lane: kept only when it reads like a rewrite of plausible length.
    static std::optional<std::string> rewrite(const std::string& text, double timeout = 8,
                                              const platform::Cancellation& cancel = platform::Cancellation());

    // The model-list request ("/v1/models?limit=100" for "anthropic", "/v1/models" for "openai"); nothing
    // with an empty key, another provider or no base address. The model is not needed.
    static std::optional<platform::HttpRequest> modelsRequest(const Config& config, double timeout);
    // The "data" array of a model-list answer when it is an array of objects, else nothing.
    static std::optional<std::vector<std::string>> modelIds(std::string_view body);

    // Long and medium dashes replaced by commas, with the commas and spaces they leave tidied.
    static std::string stripDashes(std::string_view text);
    // `text` with every occurrence of `key` replaced by "[key]", in one left-to-right pass: what is
    // written in place of a key is never searched again. An empty key masks nothing.
    static std::string maskKey(std::string_view text, std::string_view key);
    // The same words (the tokenizer's) in the same order; punctuation, case and spacing may differ.
    static bool sameWords(const std::string& a, const std::string& b);
    // A rewrite's word count is plausible for its source: a short source (6 words or fewer) allows up to
    // three times max(words, 4); a longer one between a quarter and twice its words.
    static bool plausibleLength(const std::string& rewrite, const std::string& source);
    static bool plausibleRewrite(const std::string& rewrite, const std::string& source) {
        return !readsLikeAnAnswer(rewrite) && plausibleLength(rewrite, source);
    }

    // The offline self-test: prints "FAIL polish/<check>" per failure, then the PASS line or "FAIL polish".
    static bool selftest();
    // Where a provider's request goes: the configured base address and the path. The self-test, which
    // sends nothing, builds its requests against a placeholder address through the same builder.
    using AddressOf = std::optional<std::string> (*)(std::string_view provider, std::string_view path);
    static std::optional<platform::HttpRequest> buildRequestTo(AddressOf address, const std::string& text, const Config& config,
                                                             double timeout, const std::string& system);

    // Tested as prefixes of the trimmed, lower-cased answer, in this order.
    static constexpr std::array<std::string_view, 17> answerOpenings = {
        "certainly", "sure!", "sure,", "of course", "here is", "here's", "here are", "i have rewritten",
        "i've rewritten", "i have removed", "i've removed", "rewritten:", "revised:", "sure thing", "absolutely",
        "got it", "understood"};
    // Looked for anywhere in the last `answerTail` characters.
    static constexpr std::array<std::string_view, 5> answerClosings = {
        "let me know if", "hope this helps", "would you like me to", "let me know what you think", "feel free to"};
    static constexpr int answerTail = 120;

    // True for an empty answer, one that opens like a reply, or one that ends on an offer.
    static bool readsLikeAnAnswer(std::string_view text);
};

}  // namespace murmelo
