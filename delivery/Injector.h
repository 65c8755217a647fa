#pragma once
// The one way text goes from Murmelo into another application: typed as synthetic key events that carry
// Unicode strings, or put on the general pasteboard and pasted with Command-V, after which the person's
// clipboard comes back (PasteRestore). Automatic mode types short text and pastes long text. A remote
// viewer in front always gets a paste, and its clipboard waits until the viewer has read it.
#include "core/PrefsEnums.h"
#include "platform/Events.h"

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmelo {

// The settings pane's title of each insertion mode, in picker order.
std::string title(InjectionMode mode);

class Injector {
public:
    class PasteRestore;

    // In the automatic mode, text of more than this many characters (grapheme clusters) is pasted.
    static constexpr int pasteThreshold = 200;
    // At most this many UTF-16 units ride on one synthetic key event.
    static constexpr int chunkSize = 16;
    // The pause between typed chunks when a paste had to fall back to typing.
    static constexpr double pastePace = 0.003;

    // Notification names (default centre). `undelivered` carries the text as its object.
    static constexpr const char* inserted = "MurmeloInjectorInserted";
    static constexpr const char* undelivered = "MurmeloInjectorUndelivered";

    // `auto` becomes paste above the threshold and type otherwise; the other modes come back unchanged.
    static InjectionMode route(std::string_view text, InjectionMode mode);
    // Delivers the text to the front application. Empty text does nothing at all.
    static void insert(std::string_view text, InjectionMode mode);

    // Receives each (key-down, key-up) pair instead of it being posted (tests collect the events).
    using PostHook = std::function<void(const platform::SyntheticKey& down, const platform::SyntheticKey& up)>;
    // Types the text in chunks of key-down/key-up pairs: to the HID tap (no pid) or to one process.
    // `pace` seconds pass before every chunk but the first. Blocks the calling thread for the whole text.
    static void typeText(std::string_view text, std::optional<pid_t> toPid, double pace, const PostHook& post = nullptr);
    // Pastes with the clipboard given back, or types paced when the clipboard may not be touched.
    static void pasteText(std::string_view text);
    // Pastes into the remote viewer in front; its clipboard comes back after the viewer read it.
    static void pasteIntoRemoteViewer(std::string_view text);

    // UTF-16 units in chunks of at most `size`, never ending a chunk inside a surrogate pair.
    static std::vector<std::u16string> textChunks(const std::u16string& units, int size);
    // Plain consecutive chunks of `size` elements, the last one shorter.
    template <class T>
    static std::vector<T> chunks(const T& units, int size) {
        std::vector<T> out;
        if (size < 1 || units.empty()) return out;
        for (size_t start = 0; start < units.size(); start += static_cast<size_t>(size)) {
            const size_t end = std::min(start + static_cast<size_t>(size), units.size());
            out.emplace_back(units.begin() + static_cast<std::ptrdiff_t>(start), units.begin() + static_cast<std::ptrdiff_t>(end));
        }
        return out;
    }

    // Whether a remote paste's restore is still waiting (tests).
    static bool hasPendingRemote();

    static bool selftest();
};

}  // namespace murmelo
