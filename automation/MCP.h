#pragma once
// The Model Context Protocol server: an assistant on this Mac starts "murmelo --mcp" as its tool
// server and talks JSON-RPC 2.0 over standard input and output, one message per line. Through nine
// tools it reads and changes the formatting switches, the corrections, the vocabulary and the
// per-app rules in "formatting.json", and searches the dictation history. It never talks to a
// running copy of the app: the app sees a changed file through its own watch.
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace murmelo {

class MCP {
public:
    // The newest revision this server speaks; the answer to a client that asks for none we know.
    static constexpr const char* protocolVersion = "2026-06-18";
    // Every revision a client may ask for and get back.
    static const std::vector<std::string>& protocolVersions();

    // Reads standard input a line at a time until it ends, answering each request on standard
    // output. Only protocol lines are written there; console lines go to standard error.
    static void serve();
    static void serve(std::istream& in, std::ostream& out);

    // One line of input in, the answer line out (without its line end), or nothing when the line
    // gets no answer: not JSON, not an object, no text "method", a notification, or an answer that
    // cannot be written as JSON. The answer carries the request's id exactly as it was written.
    static std::optional<std::string> handle(std::string_view line);

    // One member of a line's top-level object: its name, decoded, and its value's own text.
    struct Member {
        std::string key;
        std::string_view value;
    };
    // The members of a line that holds exactly one JSON object (RFC 8259, strings of valid UTF-8,
    // nesting within the depth every reader of outside JSON allows), in order, repeats kept; nothing
    // for any other line. Numbers of any size pass, since none is turned into a value.
    static std::optional<std::vector<Member>> members(std::string_view line);

    // The nine tool descriptors, built afresh on every call.
    static std::vector<nlohmann::json> tools();
    // Runs one tool and answers its text; a refusal is an ordinary answer text.
    static std::string call(const std::string& name, const nlohmann::json& arguments);

    // Prints "FAIL mcp/<check>[: detail]" for each failed check and, when all passed, the line
    // "mcp selftest OK (<n> tools, 3 decoys caught)". Reads the configuration, writes nothing.
    static bool selftest();

    // Places where a test swaps an old or wrong rule into the real code, to show the self-test
    // catches it. Unset in the product.
    struct Seams {
        // Changes the tool list after it is built (a decoy adds a destructive tool).
        std::function<void(std::vector<nlohmann::json>&)> adjustTools;
        // Which names "set_preference" accepts; unset: the five formatting switches.
        std::function<bool(const std::string&)> acceptsPreference;
    };
    static Seams& seams();

private:
    // JSON-RPC error codes.
    static constexpr int methodNotFound = -32601;
    static constexpr int invalidRequest = -32600;
    static constexpr int invalidParams = -32602;
    struct Answer {
        // The request's id as its own JSON text, written back byte for byte: a number of any size or
        // form keeps every digit, a text keeps its escapes. "null" for an id that is not a text, a
        // number or null (the answer is then an invalid-request error).
        std::string id;
        std::optional<nlohmann::json> result;
        std::optional<std::string> error;
        int code = methodNotFound;  // the error's code
    };
    // The answer a line asks for, or nothing.
    static std::optional<Answer> answerFor(std::string_view line);
    // The compact answer text ({"jsonrpc", "id", and "result" or "error"}), or nothing when it
    // cannot be serialised.
    static std::optional<std::string> encode(const Answer& answer);
    // Writes one answer line and flushes at once; writes nothing when it cannot be serialised.
    static void respond(const Answer& answer, std::ostream& out);
    static std::string versionFor(const nlohmann::json& params);
};

}  // namespace murmelo
