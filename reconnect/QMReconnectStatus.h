#pragma once
// What a connection's check found: working (with the short label remembered as its last connected
// label), needing the person's action (with an optional explanation that can steer the fix button's
// title), or not answered yet.
#include <optional>
#include <string>

namespace murmelo {

class QMReconnectStatus {
public:
    enum class Kind { connected, needsAction, checking };

    static QMReconnectStatus connected(std::string label);
    static QMReconnectStatus needsAction(std::optional<std::string> label = std::nullopt);
    static QMReconnectStatus checking();

    Kind kind() const { return kind_; }
    // connected: its label; needsAction: its optional text; checking: none.
    const std::optional<std::string>& label() const { return label_; }
    bool isConnected() const { return kind_ == Kind::connected; }

    // Same case and equal texts (two absent texts are equal).
    bool operator==(const QMReconnectStatus&) const = default;

private:
    QMReconnectStatus(Kind kind, std::optional<std::string> label) : kind_(kind), label_(std::move(label)) {}
    Kind kind_;
    std::optional<std::string> label_;
};

}  // namespace murmelo
