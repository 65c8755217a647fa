#pragma once
// The link between this Mac's account sign-in and the person's AI plans: whether AI-plans requests
// may be sent now, and one status line for the settings pane. What polish and the cards ask is
// replaceable: not connected until the launch puts the link state behind it (tests script their own).
// A change of the state posts "MurmeloSeatsChanged". Main loop only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "speech/Seats.h"

namespace murmelo {

class DirUvoreVovi {
public:
    struct Backend {
        std::function<bool()> isConnected;
        // Confirms or links the access when signed in and clears it when signed out.
        std::function<void()> refresh;
    };

    struct State {
        enum class Kind { connected, signedOut, checking, notSetUp, unreachable };
        Kind kind = Kind::signedOut;
        std::string email;  // `connected` only
        bool operator==(const State& o) const { return kind == o.kind && (kind != Kind::connected || email == o.email); }
        std::string line() const;
        static State connected(std::string email) { return {Kind::connected, std::move(email)}; }
        static State of(Kind kind) { return {kind, {}}; }
    };

    // What the link state reads and sends; the real account sign-in and AI-plans client by default.
    // The two requests block and run off the main loop.
    struct Link {
        std::function<bool()> signedIn;
        std::function<std::optional<std::string>()> token;
        std::function<std::optional<SeatsAccess>()> access;
        std::function<void(const std::optional<SeatsAccess>&)> save;
        std::function<std::optional<std::string>()> defaultURL;
        std::function<std::variant<std::string, Seats::Failure>(const SeatsAccess&)> whoami;
        std::function<std::variant<SeatsAccess, Seats::Failure>(const std::string& url, const std::string& token)> link;
        static Link real();
    };

    static DirUvoreVovi& shared();
    explicit DirUvoreVovi(Link link);
    ~DirUvoreVovi();
    DirUvoreVovi(const DirUvoreVovi&) = delete;
    DirUvoreVovi& operator=(const DirUvoreVovi&) = delete;

    // Through the backend: what the rest of the system asks.
    bool isConnected() const;
    void refresh();

    // The link state itself (what the launch puts behind the backend).
    const State& state() const { return state_; }
    std::string line() const { return state_.line(); }
    bool linked() const;
    void refreshLink();
    void signedOut();
    // How many refreshes and sign-outs there were; a refresh lands only while it is unchanged.
    uint64_t generation() const { return generation_; }

    // Replaces what answers and posts the change notice; nothing puts back "not connected".
    static void setBackend(std::optional<Backend> backend);
    static bool hasBackend();
    // The notice posted when the link changed.
    static constexpr const char* changed = "MurmeloSeatsChanged";
    // A stored access older than this is linked afresh instead of only confirmed.
    static constexpr double renewAfter = 604800;
    // The first 8 bytes of the SHA-256 of the token's bytes as 16 lowercase hexadecimal digits.
    static std::string fingerprint(std::string_view accountToken);

private:
    static Backend backend();
    void setState(State next);
    static void post();
    void confirmed(uint64_t generation, const std::string& fp, std::variant<std::string, Seats::Failure> answer,
                   std::optional<SeatsAccess> access, const std::string& token);
    void linkedAnswer(uint64_t generation, const std::string& fp, const std::string& token,
                      std::variant<SeatsAccess, Seats::Failure> answer);
    void startLink(uint64_t generation, const std::string& fp, const std::string& token,
                   std::optional<SeatsAccess> access);

    Link link_;
    State state_;
    uint64_t generation_ = 0;
    std::shared_ptr<bool> task_;  // the running refresh's cancel flag
    std::optional<std::string> confirmedFor_;
    std::shared_ptr<DirUvoreVovi*> self_;
};

}  // namespace murmelo
