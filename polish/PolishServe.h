#pragma once
// Who polishes a finished dictation: the person's AI plans linked to this Mac, the person's own
// provider key, or nobody. Read afresh on every call, so a link that connects or a key that is saved
// takes effect on the next dictation.
namespace murmelo {

class PolishServe {
public:
    enum class Route { seats, key, none };

    // The plans when the AI-plans link is connected; else the own key when its settings are
    // complete; else nobody. Read on the main thread.
    static Route route();
    // The same precedence for callers that already know both facts.
    static Route pick(bool served, bool key);
};

}  // namespace murmelo
