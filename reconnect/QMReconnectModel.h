#pragma once
// The reconnect window's model: one status per item, the items whose fix is running, and the label
// each item last had while connected. It checks the items one at a time, runs one item's fix and
// checks again, tells whether everything required is connected, and words each row's second line.
// Everything runs on the main loop; several refreshes may be in flight and meet only where they wait
// for a check or an action. Observers hear of a change of the statuses or the running fixes only when
// something really changed, so a periodic refresh over unchanged items redraws nothing.
#include "reconnect/QMReconnectItem.h"
#include "reconnect/QMReconnectProduct.h"
#include "reconnect/QMReconnectStatus.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace murmelo {

class QMReconnectModel {
public:
    using Observer = std::function<void()>;

    // Every item starts "checking"; nothing is acting.
    QMReconnectModel(QMReconnectProduct product, std::vector<QMReconnectItem> items,
                     std::optional<std::string> movedFrom, std::map<std::string, std::string> lastConnected = {});
    ~QMReconnectModel();
    QMReconnectModel(const QMReconnectModel&) = delete;
    QMReconnectModel& operator=(const QMReconnectModel&) = delete;

    const std::map<std::string, QMReconnectStatus>& statuses() const;
    const std::set<std::string>& acting() const;
    const std::vector<QMReconnectItem>& items() const;
    const QMReconnectProduct& product() const;
    // The earlier Mac's name after a move: none when the record named no Mac, "" when it named an
    // empty one; none too for a window opened from the menu.
    const std::optional<std::string>& movedFrom() const;
    // Per item id, the label of its last connected status; only ever gains or changes keys.
    const std::map<std::string, std::string>& lastConnected() const;

    // Called after every published change (statuses or acting). Returns a token for removal.
    int observe(Observer observer);
    void removeObserver(int token);

    // Checks the items in order, one at a time, skipping those whose fix is running; `done` runs on
    // the main loop when the last check has answered.
    void refresh(std::function<void()> done = {});
    // Runs one item's fix: marks it acting, reports "reconnect_item_tapped", awaits its action, then
    // refreshes everything and reports "reconnect_item_fixed" when the item is now connected.
    void run(const QMReconnectItem& item, std::function<void()> done = {});

    // Every required item has a stored connected status (an empty list: true).
    bool allConnected() const;
    // The row's second line: "Checking…", the status's label, "Previously " + the stored label with
    // its first character lower-cased (an empty one counts as none), "Optional" or "Ready to set up on
    // this Mac".
    std::string subtitle(const QMReconnectItem& item) const;

private:
    struct State;
    static void step(std::shared_ptr<State> state, size_t index, std::function<void()> done);
    static void publish(const std::shared_ptr<State>& state);
    // Checks and actions hold the state, so one that answers after the model is gone changes only it.
    std::shared_ptr<State> state_;
};

}  // namespace murmelo
