#pragma once
// The link between this Mac's account sign-in and the person's AI plans, as far as polish asks of it:
// whether the plans may polish now. What answers is replaceable: not connected until the AI-plans
// client is put behind it (tests script their own). A change of the answer posts "MurmeloSeatsChanged".
#include <functional>
#include <optional>

namespace murmelo {

class DirUvoreVovi {
public:
    struct Backend {
        std::function<bool()> isConnected;
        // Fetches the access when signed in and clears it when signed out.
        std::function<void()> refresh;
    };

    static DirUvoreVovi& shared();
    bool isConnected() const;
    // Asks the backend to refresh, then posts the change notice.
    void refresh();

    // Replaces what answers and posts the change notice; nothing puts back "not connected".
    static void setBackend(std::optional<Backend> backend);
    // The notice posted when the link may have changed.
    static constexpr const char* changed = "MurmeloSeatsChanged";

private:
    static Backend backend();
};

}  // namespace murmelo
