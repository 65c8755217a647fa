/*
 * Routes a polish of the person's text to one of three answerers and turns every outcome into an
 * Answer or a Refusal. improve picks the AI plans through Seats when access is stored, else
 * `served` for a signed-in account, else a sign-in refusal; a plans failure of notOnList drops to
 * `served`. `served` sends plain polishes to the gateway through ask, request and read. It hands
 * over to ownKey only for spoken edits the gateway offers or for limits the gateway named. read is
 * the one place a gateway reply is classified, so ask and the self-test reach the same verdicts.
 * The application fills builtIns, produceByOwnKey and seatsLine; every use below tests the hook
 * before calling it.
 */
#include "polish/ServedPolish.h"

#include "format/Formatter.h"
#include "format/UnicodeText.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "platform/JsonText.h"
#include "polish/Polish.h"
#include "speech/NameCheck.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace murmelo {

std::function<std::vector<ServedPolish::BuiltIn>()> ServedPolish::builtIns;
std::function<std::optional<std::string>(const ServedPolish::BuiltIn&, const std::string&,
                                         const std::optional<std::string>&)>
    ServedPolish::produceByOwnKey;
std::function<std::string(const Seats::Failure&)> ServedPolish::seatsLine;

namespace {

using unicode_text::trimWhitespace;

platform::HttpSession& session() {
    // One ephemeral session for every gateway call, made on first use (the static's initialisation is
    // safe when first uses race). It never follows a redirect, so the account token in a header
    // reaches no other address and a redirect comes back as the answer itself. Never destroyed: its
    // worker may still be finishing a late answer when static objects go away.
    static auto* s = new platform::HttpSession(platform::HttpSessionConfig{"murmelo.served", true, false});
    return *s;
}

// The configured gateway address when the token may travel to it: https, or http to loopback only.
std::optional<std::string> gatewayBase() {
    auto base = NameCheck::gateway();
    // An unset address, or one that HttpConfig::refusal objects to, yields nothing, and then no
    // gateway call is made.
    if (!base || platform::HttpConfig::refusal(*base)) return std::nullopt;
    return base;
}

bool blank(const std::string& text) { return trimWhitespace(std::string_view(text)).empty(); }

// The match is exact. For example, "warm" goes as it is, while "Warm" or "shout" goes as "keep".
std::string styleSent(const std::string& style) {
    const auto& known = ServedPolish::styles;
    return std::find(known.begin(), known.end(), style) != known.end() ? style : "keep";
}

// Both the polish request and the offer check carry these two headers; the account token travels
// only here, never in the body.
void addAccountHeaders(platform::HttpRequest& r, const std::string& account) {
    r.headers.push_back({"x-product", NameCheck::product});
    r.headers.push_back({"x-norvane-account", account});
}

ServedPolish::Refusal refusal(std::string code, std::string line) { return {std::move(code), std::move(line)}; }

// A call that produced no HTTP answer is read as offline. An answer of any status, 3xx included,
// goes to read with its body.
ServedPolish::Polished send(platform::HttpRequest request) {
    platform::HttpResult r = session().sendAndWait(std::move(request));
    if (!r.answered()) return ServedPolish::read(std::nullopt, std::nullopt);
    return ServedPolish::read(r.response.status, r.response.body);
}

// These are the gateway limits that may move a plain polish onto the own key; see
// continuesOnOwnKey.
bool isLimitCode(const std::string& code) {
    return code == "person_month" || code == "person_day" || code == "resting";
}

// These codes show the gateway's cleaned message. Any other code that read does not handle by name
// gets noAnswerLine.
bool showsMessage(const std::string& code) {
    return isLimitCode(code) || code == "busy" || code == "too_long" || code == "paused" ||
           code == "account_unavailable";
}

}  // namespace

// The count is in grapheme clusters, so an e followed by a combining accent counts as one
// character.
int ServedPolish::characters(std::string_view text) { return unicode_text::graphemeCount(unicode_text::u16(text)); }

std::optional<platform::HttpRequest> ServedPolish::requestTo(const std::string& base, const std::string& text,
                                                            const std::string& style, const std::string& account) {
    // An empty base yields nothing rather than a relative URL.
    if (base.empty()) return std::nullopt;
    platform::HttpRequest r;
    r.method = "POST";
    r.url = base + "/v1/polish";
    r.headers.push_back({"content-type", "application/json"});
    addAccountHeaders(r, account);
    try {
        r.body = nlohmann::json{{"text", text}, {"style", styleSent(style)}}.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // text that is not UTF-8 cannot be a JSON string
    }
    // The polish request takes the class timeout of 30 seconds; the offer check sets offerTimeout
    // instead.
    r.timeout = timeout;
    return r;
}

std::optional<platform::HttpRequest> ServedPolish::request(const std::string& text, const std::string& style,
                                                           const std::string& account) {
    auto base = gatewayBase();
    if (!base) return std::nullopt;
    return requestTo(*base, text, style, account);
}

std::string ServedPolish::cleanMessage(const std::string& message) {
    // One line of the gateway's words, never a page of them: line breaks become single spaces.
    const icu::UnicodeString m = unicode_text::u16(message);
    icu::UnicodeString joined;
    // The loop walks code points, so surrogate pairs are copied whole. Each newline scalar becomes
    // one space, and CR LF becomes a single space: "a\r\nb" gives "a b", while "a\n\nb" gives "a
    // b".
    for (int32_t i = 0; i < m.length();) {
        const UChar32 c = m.char32At(i);
        const int32_t next = m.moveIndex32(i, 1);
        if (unicode_text::isNewlineScalar(c)) {
            joined.append(UChar32(' '));
            if (c == '\r' && next < m.length() && m.charAt(next) == '\n') {
                i = next + 1;
                continue;
            }
        } else {
            joined.append(c);
        }
        i = next;
    }
    // Only spaces and tabs at the two ends are trimmed; inner runs stay as they are.
    int32_t start = 0, end = joined.length();
    auto spaceOrTab = [](UChar c) { return c == ' ' || c == '\t'; };
    while (start < end && spaceOrTab(joined.charAt(start))) ++start;
    while (end > start && spaceOrTab(joined.charAt(end - 1))) --end;
    const icu::UnicodeString line = joined.tempSubStringBetween(start, end);
    // The length is measured after joining and trimming, so 240 graphemes pass and 241 fall back,
    // as does an empty message.
    if (line.isEmpty() || unicode_text::graphemeCount(line) > maxMessageCharacters) return noAnswerLine;
    std::string out = unicode_text::u8(line);
    // A message already containing "unchanged" is kept as it is. Otherwise the suffix is added, so
    // "Try tomorrow." becomes "Try tomorrow. Your text is unchanged.".
    if (out.find("unchanged") == std::string::npos) out += unchangedSuffix;
    return out;
}

ServedPolish::Polished ServedPolish::read(std::optional<int> status, const std::optional<std::string>& body) {
    // A missing body, an unparseable one or a non-object all become an empty object, so the
    // lookups below only ever meet an object.
    nlohmann::json j = body ? platform::JsonText::parse(*body) : nlohmann::json();
    if (j.is_discarded() || !j.is_object()) j = nlohmann::json::object();

    const auto ok = j.find("ok");
    const auto text = j.find("text");
    // Success needs all of these: status 200, ok exactly true, no code member and a non-blank
    // string text. Anything short falls through to a refusal.
    if (status == 200 && ok != j.end() && ok->is_boolean() && ok->get<bool>() && !j.contains("code") &&
        text != j.end() && text->is_string() && !blank(text->get<std::string>()))
        return text->get<std::string>();

    const auto codeMember = j.find("code");
    std::string code;
    // A string code is kept as received. Without one, any HTTP answer counts as "server" and no
    // answer at all as "offline".
    if (codeMember != j.end() && codeMember->is_string())
        code = codeMember->get<std::string>();
    else
        code = status ? "server" : "offline";

    std::string line;
    // These codes have fixed lines and ignore any message the gateway sent.
    if (code == "sign_in") {
        line = signInLine;
    } else if (code == "use_plans") {
        line = usePlansLine;
    } else if (code == "kept") {
        line = keptLine;
    } else if (showsMessage(code)) {
        const auto message = j.find("message");
        line = cleanMessage(message != j.end() && message->is_string() ? message->get<std::string>() : std::string());
    } else {
        line = noAnswerLine;
    }
    return refusal(std::move(code), std::move(line));
}

// Both conditions must hold: a limit with no key, or a key with any other code, keeps the refusal.
bool ServedPolish::continuesOnOwnKey(const Refusal& r, bool hasOwnKey) { return hasOwnKey && isLimitCode(r.code); }

ServedPolish::Polished ServedPolish::ask(const std::string& text, const std::string& style,
                                         const std::optional<std::string>& account) {
    // The local checks run first, so an empty, overlong or accountless text never reaches the
    // network. Blank text gets the code "empty" with the no-answer line.
    if (blank(text)) return refusal("empty", noAnswerLine);
    if (characters(text) > maxCharacters) return refusal("too_long", tooLongLine);
    if (!account || account->empty()) return refusal("sign_in", signInLine);
    // Without a gateway the token may travel to, nothing is sent: as if no answer came.
    if (!gatewayBase()) return read(std::nullopt, std::nullopt);
    auto r = request(text, style, *account);
    // The gateway was just checked, so a missing request here comes from the body encoding, and it
    // is reported as the sign-in refusal.
    if (!r) return refusal("sign_in", signInLine);
    return send(std::move(*r));
}

// A missing gateway, an empty token, a failed call, a non-200 status, a non-object body or an
// "offered" that is not literally true each give false.
bool ServedPolish::offered(const std::string& account) {
    auto base = gatewayBase();
    if (!base || account.empty()) return false;
    platform::HttpRequest r;
    r.method = "GET";
    r.url = *base + "/v1/polish/me";
    addAccountHeaders(r, account);
    r.timeout = offerTimeout;
    platform::HttpResult answer = session().sendAndWait(std::move(r));
    if (!answer.answered() || answer.response.status != 200) return false;
    const nlohmann::json j = platform::JsonText::parse(answer.response.body);
    if (j.is_discarded() || !j.is_object()) return false;
    const auto it = j.find("offered");
    return it != j.end() && it->is_boolean() && it->get<bool>();
}

std::string ServedPolish::plainSeatsLine(const Seats::Failure& failure) {
    using K = Seats::Failure::Kind;
    // The kinds without a line of their own fall through to noAnswerLine after the switch.
    switch (failure.kind) {
        case K::signedOut: return signInLine;
        case K::notOnList: return "Polish is not set up for this account yet. Your text is unchanged.";
        case K::refused: return keptLine;
        case K::limit: return "Your AI plans are resting. Your text is unchanged.";
        case K::busy:
        case K::slow:
        case K::offline:
        case K::server: break;
    }
    return noAnswerLine;
}

ServedPolish::Result ServedPolish::ownKey(const std::string& text, const std::optional<std::string>& instruction) {
    std::optional<BuiltIn> polish;
    // The first transform marked asksImprove is taken. With no hook, or no such transform, the
    // result is a "server" refusal.
    if (builtIns)
        for (auto& t : builtIns())
            if (t.asksImprove) {
                polish = std::move(t);
                break;
            }
    if (!polish) return refusal("server", noAnswerLine);
    std::optional<std::string> produced;
    if (produceByOwnKey) produced = produceByOwnKey(*polish, text, instruction);
    // A blank answer would replace the person's words with nothing.
    if (!produced || blank(*produced)) return refusal("own_key", ownKeyLine);
    // The seat "key" tells the caller that the own key answered.
    return Answer{std::move(*produced), "key"};
}

ServedPolish::Result ServedPolish::served(const std::string& text, const std::string& style, const std::string& account,
                                          const std::optional<std::string>& spoken) {
    // Whether a provider config exists decides both fallbacks below.
    const bool hasOwnKey = Polish::config().has_value();
    if (spoken) {
        // The gateway never receives an instruction; without a key the offer is not even asked.
        if (hasOwnKey && offered(account)) return ownKey(text, spoken);
        return refusal("spoken_edit", spokenEditLine);
    }
    Polished r = ask(text, style, account);
    // A gateway text becomes an Answer with the seat "served".
    if (auto* polished = std::get_if<std::string>(&r)) return Answer{std::move(*polished), "served"};
    auto& refused = std::get<Refusal>(r);
    // Only a named limit with a key switches to the own key, and it goes without an instruction
    // because this branch has none.
    if (continuesOnOwnKey(refused, hasOwnKey)) return ownKey(text, std::nullopt);
    return refused;
}

ServedPolish::Result ServedPolish::improve(const std::string& text, const std::string& style,
                                           const std::optional<std::vector<Seats::ThreadTurn>>& thread,
                                           const std::optional<std::string>& instruction) {
    const auto account = NameCheck::account();
    std::optional<std::string> spoken;
    if (instruction) {
        // A blank instruction counts as none, so "  " gives a plain polish rather than a spoken
        // edit.
        std::string trimmed = trimWhitespace(std::string_view(*instruction));
        if (!trimmed.empty()) spoken = std::move(trimmed);
    }
    // The plans win whenever Seats::access() is true, even for a signed-in account.
    const Route route = Seats::access() ? Route::plans : account ? Route::served : Route::signIn;
    if (route == Route::signIn) return refusal("sign_in", signInLine);
    if (route == Route::served) return served(text, style, *account, spoken);

    // Only the plans request receives the thread and the formatter vocabulary.
    const auto request = MacSeatsCall::improve(text, style, Formatter::load().vocabulary, thread, spoken);
    Seats::Result r = Seats::polish(request, MacSeatsCall::improveTimeout);
    if (r.answer) return Answer{r.answer->text, r.answer->seat};
    // A notOnList failure goes through the gateway once more, or asks the person to sign in; any
    // other plans failure is final.
    if (r.failure.kind == Seats::Failure::Kind::notOnList) {
        if (!account) return refusal("sign_in", signInLine);
        return served(text, style, *account, spoken);
    }
    // Every other plans failure becomes a refusal coded "plans", with the application's line or
    // plainSeatsLine's line.
    return refusal("plans", seatsLine ? seatsLine(r.failure) : plainSeatsLine(r.failure));
}

}  // namespace murmelo
