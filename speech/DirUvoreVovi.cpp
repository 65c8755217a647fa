#include "speech/DirUvoreVovi.h"

#include <mutex>

#include "platform/NotificationCenter.h"

namespace murmelo {

namespace {
std::mutex& lock() {
    static auto* m = new std::mutex;
    return *m;
}
std::optional<DirUvoreVovi::Backend>& installed() {
    static auto* b = new std::optional<DirUvoreVovi::Backend>;
    return *b;
}
}  // namespace

DirUvoreVovi& DirUvoreVovi::shared() {
    static auto* link = new DirUvoreVovi;
    return *link;
}

DirUvoreVovi::Backend DirUvoreVovi::backend() {
    std::lock_guard g(lock());
    return installed().value_or(Backend{});
}

bool DirUvoreVovi::isConnected() const {
    auto b = backend();
    return b.isConnected && b.isConnected();
}

void DirUvoreVovi::refresh() {
    auto b = backend();
    if (b.refresh) b.refresh();
    platform::NotificationCenter::defaultCenter().post(changed);
}

void DirUvoreVovi::setBackend(std::optional<Backend> backend) {
    {
        std::lock_guard g(lock());
        installed() = std::move(backend);
    }
    platform::NotificationCenter::defaultCenter().post(changed);
}

}  // namespace murmelo
