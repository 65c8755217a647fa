#pragma once
// Polish of a text the person picked (a selection to improve, a message being written) without asking
// them which service to use: their AI plans when access to them is stored on this Mac, else the maker's
// gateway for a signed-in account, else a request to sign in. Every outcome is either the polished text
// with who answered it, or a refusal whose line tells the person that their text is unchanged.
//
// The person's own provider key is spent in two cases only: a spoken edit the gateway offers to the
// account, and a plain polish the gateway turned away with one of the limits it names. A gateway that is
// down, refuses for another reason or sends the person to their plans never spends the key.
//
// Every call is a blocking call made from a worker (never the main thread); each network step has its
// own time limit and nothing is retried. Besides one HTTP session it keeps no state.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/HttpMessage.h"
#include "speech/Seats.h"

namespace murmelo {

class ServedPolish {
public:
    struct Answer {
        std::string text;  // as received
        std::string seat;  // the plans' seat, "served" for the gateway, "key" for the own key
        bool operator==(const Answer&) const = default;
    };

    struct Refusal {
        // The gateway's code as received, or one of ours: "empty", "too_long", "sign_in", "offline",
        // "server", "plans", "spoken_edit", "own_key".
        std::string code;
        std::string line;  // shown to the person
        bool operator==(const Refusal&) const = default;
    };

    enum class Route { plans, served, signIn };

    // A polished text or why there is none.
    using Polished = std::variant<std::string, Refusal>;
    using Result = std::variant<Answer, Refusal>;

    // The longest text sent to the gateway, in characters as the person sees them.
    static constexpr int maxCharacters = 6000;
    // The gateway polish's time limit; the offer check's is shorter.
    static constexpr double timeout = 30;
    static constexpr double offerTimeout = 6;
    // The styles the gateway takes; any other goes as "keep".
    static constexpr std::array<std::string_view, 5> styles = {"keep", "short", "active", "lift", "warm"};

    static constexpr const char* noAnswerLine = "Polish did not answer. Your text is unchanged.";
    static constexpr const char* tooLongLine = "That selection is too long to polish at once, and your text is unchanged.";
    static constexpr const char* spokenEditLine =
        "Spoken edits run on your own AI key. Your text is unchanged; tap twice and say nothing for a polish.";
    static constexpr const char* signInLine =
        "Sign in to your Norvane account in Settings, under General, to polish. Your text is unchanged.";
    static constexpr const char* usePlansLine = "Your AI plans did not answer. Your text is unchanged.";
    static constexpr const char* keptLine = "Polish kept your text as you wrote it.";
    static constexpr const char* ownKeyLine = "Your AI key did not answer. Your text is unchanged.";
    static constexpr const char* unchangedSuffix = " Your text is unchanged.";
    // A gateway message longer than this (after its line breaks are joined) is not shown.
    static constexpr int maxMessageCharacters = 240;

    // The whole route choice. `thread` goes only to the AI plans; `instruction` is a spoken edit,
    // absent or blank for a plain polish.
    static Result improve(const std::string& text, const std::string& style,
                          const std::optional<std::vector<Seats::ThreadTurn>>& thread,
                          const std::optional<std::string>& instruction);
    // The gateway alone, without any fallback; `account` is the account token.
    static Polished ask(const std::string& text, const std::string& style, const std::optional<std::string>& account);
    // Whether the gateway offers polish to this account; false on any failure.
    static bool offered(const std::string& account);
    // The gateway polish request; nothing when there is no usable gateway address (https, or http to
    // loopback only: the account token rides in a header) or the body cannot be encoded.
    static std::optional<platform::HttpRequest> request(const std::string& text, const std::string& style,
                                                        const std::string& account);
    // The gateway's answer: `status` absent when no HTTP answer came, `body` absent when nothing came.
    static Polished read(std::optional<int> status, const std::optional<std::string>& body);
    // True when there is an own key and the gateway named one of its limits.
    static bool continuesOnOwnKey(const Refusal& refusal, bool hasOwnKey);

    // Offline: builds requests and reads canned answers; prints one PASS or FAIL line.
    static bool selftest();

    // ---- what the text transforms lend (set by the application; unset, there is no built-in
    // Polish transform, so the own key is never reached) ----
    struct BuiltIn {
        std::string id;
        bool asksImprove = false;  // true for the built-in Polish transform
    };
    // The built-in transforms.
    static std::function<std::vector<BuiltIn>()> builtIns;
    // Runs a transform on `source` with the own key; the text only when the provider's answer was
    // applied, else nothing.
    static std::function<std::optional<std::string>(const BuiltIn&, const std::string& source,
                                                    const std::optional<std::string>& instruction)>
        produceByOwnKey;
    // The person's line for an AI-plans failure; unset, the plain lines below answer.
    static std::function<std::string(const Seats::Failure&)> seatsLine;
    // The lines used while `seatsLine` is unset.
    static std::string plainSeatsLine(const Seats::Failure& failure);

    // The request against `base` (the self-test's placeholder, or the configured address).
    static std::optional<platform::HttpRequest> requestTo(const std::string& base, const std::string& text,
                                                          const std::string& style, const std::string& account);
    // A gateway message as the person may see it, or `noAnswerLine`.
    static std::string cleanMessage(const std::string& message);
    // Characters as the person sees them (grapheme clusters).
    static int characters(std::string_view text);

private:
    static Result ownKey(const std::string& text, const std::optional<std::string>& instruction);
    static Result served(const std::string& text, const std::string& style, const std::string& account,
                         const std::optional<std::string>& spoken);
};

}  // namespace murmelo
