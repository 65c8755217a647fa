#pragma once
// What a second hearing answers, and the states of the accuracy helper.
#include <string>

namespace murmelo {

// One second hearing's answer. Every hearing path (this Mac's helper, the cloud, the hearing server)
// answers one of these or nothing.
struct RefinerReply {
    std::string text;
    double seconds = 0;
    std::string by = "Whisper";
    bool onMac = true;
    bool operator==(const RefinerReply&) const = default;
};

// The accuracy helper's state: equal by case and by the payload that case carries.
struct RefinerState {
    enum class Kind { off, missing, starting, loading, downloading, ready, failed };
    Kind kind = Kind::off;
    double progress = 0;  // downloading: fraction 0 to 1
    std::string text;     // ready: the model; failed: the reason

    static RefinerState off() { return {}; }
    static RefinerState missing() { return {Kind::missing, 0, {}}; }
    static RefinerState starting() { return {Kind::starting, 0, {}}; }
    static RefinerState loading() { return {Kind::loading, 0, {}}; }
    static RefinerState downloading(double p) { return {Kind::downloading, p, {}}; }
    static RefinerState ready(std::string model) { return {Kind::ready, 0, std::move(model)}; }
    static RefinerState failed(std::string reason) { return {Kind::failed, 0, std::move(reason)}; }

    bool operator==(const RefinerState& o) const {
        if (kind != o.kind) return false;
        if (kind == Kind::downloading) return progress == o.progress;
        if (kind == Kind::ready || kind == Kind::failed) return text == o.text;
        return true;
    }
    // Off, missing, ready and failed do not move without a new start.
    bool settled() const {
        return kind == Kind::off || kind == Kind::missing || kind == Kind::ready || kind == Kind::failed;
    }
    // "ready large-v3", "failed: reason", "downloading 0.25": for logs and test messages.
    std::string describe() const;
};

}  // namespace murmelo
