/*
 * Keeps the reconnect window's statuses, running fixes and last connected labels in a State shared
 * by the model and every pending check or action. refresh and run both go through step, which
 * walks the items by index and waits for each check's answer before starting the next one. Every
 * answer and every action completion passes through onceOnMain, so it takes effect on the main
 * loop at most once. publish tells a copy of the observers, and only when a status or the acting
 * set really changed.
 */
#include "reconnect/QMReconnectModel.h"

#include "reconnect/QMReconnectWizard.h"
#include "platform/RunLoop.h"

#include <cctype>
#include <utility>

namespace murmelo {

// Owned jointly by the model and every pending continuation; statuses gets an entry per item id at
// construction, and nextToken starts at 1, so the first observer receives token 1.
struct QMReconnectModel::State {
    QMReconnectProduct product;
    std::vector<QMReconnectItem> items;
    std::optional<std::string> movedFrom;
    std::map<std::string, std::string> lastConnected;
    std::map<std::string, QMReconnectStatus> statuses;
    std::set<std::string> acting;
    std::map<int, Observer> observers;
    int nextToken = 1;
};

namespace {
// Continuations that run once and on the main loop, whoever answers and however often.
std::function<void(QMReconnectStatus)> onceOnMain(std::function<void(QMReconnectStatus)> next) {
    // The flag is shared by the returned function and all its copies, so a second call from any
    // copy, or a check that answers twice, is dropped.
    auto used = std::make_shared<bool>(false);
    return [used, next = std::move(next)](QMReconnectStatus status) {
        // The flag is read and set only inside deliver, which always runs on the main thread, so
        // it needs no lock; of two answers posted from other threads, the first to reach the main
        // loop wins.
        auto deliver = [used, next, status] {
            if (*used) return;
            *used = true;
            next(status);
        };
        // An answer already on the main thread is delivered at once, inside the caller's stack;
        // any other is posted to run later.
        if (platform::RunLoop::isMainThread())
            deliver();
        else
            platform::RunLoop::main().post(deliver);
    };
}

// The same guard for actions, which report completion with no value.
std::function<void()> onceOnMain(std::function<void()> next) {
    auto used = std::make_shared<bool>(false);
    return [used, next = std::move(next)] {
        auto deliver = [used, next] {
            if (*used) return;
            *used = true;
            next();
        };
        if (platform::RunLoop::isMainThread())
            deliver();
        else
            platform::RunLoop::main().post(deliver);
    };
}
}  // namespace

QMReconnectModel::QMReconnectModel(QMReconnectProduct product, std::vector<QMReconnectItem> items,
                                   std::optional<std::string> movedFrom, std::map<std::string, std::string> lastConnected)
    : state_(std::make_shared<State>()) {
    state_->product = std::move(product);
    state_->items = std::move(items);
    state_->movedFrom = std::move(movedFrom);
    state_->lastConnected = std::move(lastConnected);
    // Items that share an id share one status entry, because insert_or_assign keeps a single key.
    for (const auto& item : state_->items) state_->statuses.insert_or_assign(item.id, QMReconnectStatus::checking());
}

QMReconnectModel::~QMReconnectModel() {
    // A check that answers later must not reach a view that went with this model.
    state_->observers.clear();
}

const std::map<std::string, QMReconnectStatus>& QMReconnectModel::statuses() const { return state_->statuses; }
const std::set<std::string>& QMReconnectModel::acting() const { return state_->acting; }
const std::vector<QMReconnectItem>& QMReconnectModel::items() const { return state_->items; }
const QMReconnectProduct& QMReconnectModel::product() const { return state_->product; }
const std::optional<std::string>& QMReconnectModel::movedFrom() const { return state_->movedFrom; }
const std::map<std::string, std::string>& QMReconnectModel::lastConnected() const { return state_->lastConnected; }

int QMReconnectModel::observe(Observer observer) {
    // Tokens only grow, so a removed token is never handed out again, and erasing it a second time
    // does nothing.
    const int token = state_->nextToken++;
    state_->observers.emplace(token, std::move(observer));
    return token;
}

void QMReconnectModel::removeObserver(int token) { state_->observers.erase(token); }

void QMReconnectModel::publish(const std::shared_ptr<State>& state) {
    // A copy: an observer may add or remove observers while it is told.
    const auto observers = state->observers;
    for (const auto& [token, observer] : observers)
        if (observer) observer();
}

void QMReconnectModel::refresh(std::function<void()> done) { step(state_, 0, std::move(done)); }

// An asynchronous loop: each call handles one item, and the next call comes from inside that
// item's answer, so checks never overlap within one refresh. Example with items A (acting), B (no
// check) and C: indexes 0 and 1 are skipped, C's check runs, and its answer calls step with index
// 3, which runs done.
void QMReconnectModel::step(std::shared_ptr<State> state, size_t index, std::function<void()> done) {
    // An item whose fix is running keeps its row; an item without a check has nothing to say.
    while (index < state->items.size() &&
           (state->acting.count(state->items[index].id) > 0 || !state->items[index].check))
        ++index;
    // An empty list, or one with nothing to check, ends here at once, and done runs synchronously.
    if (index >= state->items.size()) {
        if (done) done();
        return;
    }
    // A copy: the answer may come after the list it was read from is gone.
    const QMReconnectItem::Check check = state->items[index].check;
    // The id is copied as well, because the continuation looks the status up by id rather than
    // through the item.
    const std::string id = state->items[index].id;
    // The continuation captures the State, not the model, and resumes at index + 1.
    check(onceOnMain(std::function<void(QMReconnectStatus)>([state, index, id, done](QMReconnectStatus status) {
        const auto stored = state->statuses.find(id);
        // A missing entry counts as a change; equality compares both the kind and the label.
        const bool changed = stored == state->statuses.end() || !(stored->second == status);
        // Recorded on every connected answer, even an unchanged one, and without a publish; a
        // missing label is stored as "", which subtitle treats as none.
        if (status.isConnected()) state->lastConnected[id] = status.label().value_or("");
        if (changed) {
            state->statuses.insert_or_assign(id, status);
            publish(state);
        }
        // Runs whether or not the status changed; a check that never answers stops this refresh,
        // and its done never runs.
        step(state, index + 1, done);
    })));
}

void QMReconnectModel::run(const QMReconnectItem& item, std::function<void()> done) {
    auto state = state_;
    const std::string id = item.id;
    // A second run of an item that is already acting publishes nothing; the first completion to
    // arrive erases the id, and later ones find it gone and publish nothing.
    if (state->acting.insert(id).second) publish(state);
    QMReconnectWizard::emit("reconnect_item_tapped");
    // The action may call its completion from any thread or more than once; it still finishes
    // once, on the main loop.
    auto after = onceOnMain(std::function<void()>([state, id, done] {
        // The id leaves acting before the refresh, so step checks this item too instead of
        // skipping it.
        if (state->acting.erase(id) > 0) publish(state);
        // A full refresh from index 0; the fixed event depends on the item's stored status after
        // every check has answered.
        step(state, 0, [state, id, done] {
            const auto status = state->statuses.find(id);
            if (status != state->statuses.end() && status->second.isConnected())
                QMReconnectWizard::emit("reconnect_item_fixed");
            if (done) done();
        });
    }));
    // An item without an action completes at once, synchronously.
    if (item.action)
        item.action(after);
    else
        after();
}

bool QMReconnectModel::allConnected() const {
    for (const auto& item : state_->items) {
        if (item.isOptional) continue;
        const auto status = state_->statuses.find(item.id);
        // An item with no stored status counts as not connected; optional items never block the
        // result.
        if (status == state_->statuses.end() || !status->second.isConnected()) return false;
    }
    return true;
}

std::string QMReconnectModel::subtitle(const QMReconnectItem& item) const {
    const auto status = state_->statuses.find(item.id);
    if (status == state_->statuses.end() || status->second.kind() == QMReconnectStatus::Kind::checking)
        return "Checking\u2026";
    // Any label wins before the stored one, including a needsAction explanation.
    if (status->second.label()) return *status->second.label();
    // An empty stored label says nothing worth a "Previously".
    if (const auto stored = state_->lastConnected.find(item.id);
        stored != state_->lastConnected.end() && !stored->second.empty()) {
        std::string label = stored->second;
        // Only the first byte is lowered: "Connected" gives "Previously connected", while a
        // multi-byte UTF-8 first letter stays as it is; the cast keeps tolower defined for bytes
        // above 127.
        label[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(label[0])));
        return "Previously " + label;
    }
    return item.isOptional ? "Optional" : "Ready to set up on this Mac";
}

}  // namespace murmelo
